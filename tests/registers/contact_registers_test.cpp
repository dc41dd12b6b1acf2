// The customer's contact persons, conversations and contact history, and the
// country and postcode tables, on the in-memory console over tiny tables.
#include "registers/contacts/contacts.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "data/table_access.h"
#include "data/table_catalogue.h"
#include "framework/change_register/change_register.h"
#include "framework/print_channel/print_channel.h"
#include "platform/core/cp852.h"
#include "platform/core/dates.h"
#include "platform/core/text_functions.h"
#include "platform/text/codepage.h"
#include "print/printers/device_output.h"
#include "print/printers/printer_config.h"
#include "print/reports/line_report.h"
#include "registers/customers_table.h"
#include "tests/registers/registers_fixture.h"
#include "tests/ui/register_test_fixture.h"
#include "ui/forms/value_stores.h"
#include "ui/registers/list_register.h"
#include "ui/registers/register_dispatcher.h"

namespace kpr {
namespace {

using testing_support::RegistersFixture;
namespace fs = std::filesystem;
// kPersons is used only as a plain table id: SetUp opens and closes it with the other tables, and
// the person tests add rows to it and read its columns.
constexpr int kPersons = 17;

// Fixture for the contact registers. Each test starts with freshly created customer, conversation
// and contact-history tables, and the helpers below add rows and read columns without disturbing a
// table that the code under test has left open.
class ContactRegisters : public RegistersFixture {
 protected:
  void SetUp() override {
    RegistersFixture::SetUp();
    // EWGRCLEAR runs here and again in TearDown, so anything a test registers through EWGRADD
    // cannot carry over into the next test.
    EWGRCLEAR();
    TRACEINIT();
    MW_LINIA(Value(2));
    // Every rights check passes during a test; TearDown puts back a block that answers false.
    functions::add("USER_RIGHT", [](std::span<Value>) { return Value(true); });
    // The user string has a leading space; " 7" is the exact text later expected in NR_UZYTK and
    // ZMIENIL.
    functions::add("USER_STR", [](std::span<Value>) { return Value(" 7"); });
    using namespace customer_table;
    // Only these three tables are created, from the customer-side structure; the path is the
    // prepared definition's directory text followed by its file name.
    for (int id : {Customers, Conversations, ContactHistory}) {
      const Value def = VANTPREPARE(VANTFILE(id));
      table::create(at(def, td::DirVar).text() + at(def, td::File).text(),
                    table::fields_from_value(customer_side_structure(id)));
    }
    // Each of the seven ids is opened and closed at once, so a table that cannot be opened stops
    // SetUp here, and the failure message names the id.
    for (int id : {Customers, Conversations, ContactHistory, CustomerKinds, kPersons, Countries, Postcodes}) {
      ASSERT_TRUE(VANTOPEN(id, {}, "AP")) << id;
      VANTCLOSE(Value(id));
    }
  }
  // All tables are closed before the rights block is reset, so the next test's create never meets
  // a file that is still open.
  void TearDown() override {
    table::close_all();
    EWGRCLEAR();
    functions::add("USER_RIGHT", [](std::span<Value>) { return Value(false); });
    RegistersFixture::TearDown();
  }

  // add appends one record, writes the given fields and commits it. A table the test already holds
  // open stays open; otherwise it is opened with "P" only for this call and closed again.
  void add(int id, std::initializer_list<std::pair<const char*, Value>> fields) {
    const bool was_open = table::area(id).used();
    if (!was_open) {
      ASSERT_TRUE(VANTOPEN(id, {}, "P"));
    }
    table::Area& a = table::area(id);
    ASSERT_TRUE(a.append_blank());
    for (const auto& [name, value] : fields) a.put(name, value);
    a.commit();
    if (!was_open) VANTCLOSE(Value(id));
  }
  // Postcode and city default to empty, so most tests give only the symbol.
  void customer(const char* symbol, const char* postcode = "", const char* city = "") {
    add(customer_table::Customers, {{"KLIENT", Value(symbol)}, {"KOD_POCZ", Value(postcode)}, {"MIASTO", Value(city)}});
  }
  // The day is a day of a fixed month and year; the conversation and history tests use it to order
  // and seek rows.
  void talk(int id, const char* symbol, int day, const char* text) {
    add(id, {{"KLIENT", Value(symbol)}, {"DATA", Value(make_date(2024, 3, day))}, {"SKROT", Value(text)}});
  }
  // column reads one field of every record in natural record order, right-trimmed and converted to
  // UTF-8. An empty table gives an empty vector.
  std::vector<std::string> column(int id, const char* field) {
    std::vector<std::string> out;
    const bool was_open = table::area(id).used();
    if (!was_open) {
      EXPECT_TRUE(VANTOPEN(id, {}, "P"));
    }
    table::Area& a = table::area(id);
    // The record and the active order are saved and restored around the scan, so a register or
    // seek that left the area positioned keeps its position for later checks.
    const uint32_t here = a.recno();
    const int order = a.order();
    a.set_order(0);
    // rtrim removes the padding of fixed-width character fields, so a stored "NOWAK" padded to the
    // field width compares equal to the literal.
    for (a.go_top(); !a.eof(); a.skip(1)) out.push_back(std::string(rtrim(cp::to_utf8(text_of(a.get(field))))));
    a.set_order(order);
    a.go_to(here);
    if (!was_open) VANTCLOSE(Value(id));
    return out;
  }
  // Prints a report of a table into a print file: within the current
  // customer as the sub-registers print, or the whole table; answers the
  // file as UTF-8.
  std::string print_file(const char* report, int id, bool within_customer) {
    table::select(id);
    PrivateScope names;
    // All four names are declared with the report name inside a PrivateScope, so they exist only
    // while print_file runs.
    for (const char* n : {"NZ", "NT", "ZB", "ZBS"}) names.declare(n, Value(report));
    const fs::path out = fs::current_path() / "OUT.PRN";
    // The old print file is removed first, so a print that writes nothing cannot be read as an
    // earlier test's output.
    fs::remove(out);
    PRNCONFGET(prn::AutoFeed, Value(true));
    EXPECT_TRUE(USTAW_SETPRN(Value("OUT.PRN")));
    // With within_customer the sub-registers' print action is called; otherwise WYDRUKUJ prints
    // the selected table.
    if (within_customer)
      contact_print_action("WYDRUKI", false).call();
    else
      WYDRUKUJ();
    // The channel is closed and the print destination restored before reading, so the file is
    // complete and later prints do not go to OUT.PRN.
    close_print_channel();
    restore_print_destination({});
    std::ifstream in(out, std::ios::binary);
    // The file is read in binary mode and converted to UTF-8, so the tests can search it for
    // Polish literals.
    return cp::to_utf8(std::string((std::istreambuf_iterator<char>(in)), {}));
  }
  static std::string row(const std::string& dump, int r) { return kpr::testing::dump_row(dump, r); }
  // A sub-register as a register of the dispatcher, whose hot keys are
  // bound while it runs.
  template <typename Register>
  void run(Register r) {
    // The sub-register is wrapped in a block that calls it with four empty arguments and false,
    // added under id -50, and run through EWGRDO with that same id.
    EWGRADD(-50, Value::block([r](std::span<Value>) { return Value(r({}, {}, {}, {}, false)); }), Value("Rejestr"));
    EWGRDO(Value(-50));
  }
  // The newest screen that contains the text wins, because the search runs from the end of shown;
  // the result is empty if no screen matches.
  std::string last_with(std::string_view text) const {
    for (auto it = con->shown.rbegin(); it != con->shown.rend(); ++it)
      if (it->find(text) != std::string::npos) return *it;
    return {};
  }
};

// Each customer has one conversation. The register shows only the current customer's
// conversations, and N moves it to the next customer.
TEST_F(ContactRegisters, PageDownFollowsTheCustomerAndStopsAtTheLast) {
  customer("ALFA");
  customer("BETA");
  talk(customer_table::Conversations, "ALFA", 1, "Oferta dla Alfy");
  talk(customer_table::Conversations, "BETA", 2, "Reklamacja Bety");
  // Następny to BETA, Następny again past the last customer, Esc.
  con->script({Event::key('N'), Event::key('N'), Event::key(key::Esc)});
  EXPECT_TRUE(STDEWIRO());
  const std::string first = con->shown_with("Oferta dla Alfy");
  ASSERT_NE(first, "");
  // Row 13 of the first screen holds the column headings of the conversation list.
  EXPECT_NE(row(first, 13).find("Data     Skrócona treść rozmowy                   Osoba           Sym Pr Zm"),
            std::string::npos)
      << row(first, 13);
  // ALFA's screen must not contain BETA's conversation, which shows that the list is limited to
  // one customer.
  EXPECT_EQ(first.find("Reklamacja Bety"), std::string::npos);
  const std::string second = con->shown_with("Reklamacja Bety");
  ASSERT_NE(second, "");
  EXPECT_EQ(second.find("Oferta dla Alfy"), std::string::npos);
  // Row 4 of the second screen names the customer that N moved to.
  EXPECT_NE(row(second, 4).find("BETA"), std::string::npos) << row(second, 4);
  // One warning: "Koniec zbioru.".
  EXPECT_EQ(con->bells(), 1);
  // It stayed on the last customer, whose symbol is traced.
  EXPECT_EQ(std::string(rtrim(text_of(TRACEGET(3)))), "BETA");
  EXPECT_EQ(TRACEGET(1).number(), 33);

  // The contact history's title names the customer it shows.
  TRACESET(3, Value(padr("ALFA", 15)));
  // shown is cleared so that front() is the first screen of this run and not a screen from the
  // conversation register.
  con->shown.clear();
  con->script({Event::key('N'), Event::key(key::Esc)});
  EXPECT_TRUE(STDEWIHI());
  EXPECT_NE(row(con->shown.front(), 0).find("EWIDENCJA KONTAKTÓW Z KLIENTEM: ALFA"), std::string::npos);
  EXPECT_NE(row(con->shown.back(), 0).find("EWIDENCJA KONTAKTÓW Z KLIENTEM: BETA"), std::string::npos)
      << row(con->shown.back(), 0);
}

// First run: the unknown name triggers the question, "TAK" opens the person form, and Esc abandons
// it. Second run: the form is completed and written with PgDn.
TEST_F(ContactRegisters, AnUnknownPersonIsOfferedAndEscInItsFormKeepsTheName) {
  customer("ALFA");
  // Dopisz: date as it is, the short text, the name NOWAK, "TAK" to adding
  // the person, Esc in the person's form, then the symbol; Esc ends.
  con->script({Event::key('D'), Event::key(key::Enter)});
  con->script_text("Telefon w sprawie umowy");
  con->script({Event::key(key::Enter)});
  con->script_text("NOWAK");
  con->script({Event::key(key::Enter), Event::key(key::Enter), Event::key(key::Esc), Event::key(key::Enter)});
  con->script({Event::key(key::Esc)});
  EXPECT_TRUE(STDEWIRO());
  EXPECT_TRUE(shown(std::string("Nieznane nazwisko;Czy dopisać nową osobę do kontaktu?"_cp)));
  // The person's form opened with the name preset.
  EXPECT_NE(con->shown_with("Osoba: NOWAK"), "");
  // The conversation is still written with the typed name, even though no person was saved;
  // NR_UZYTK holds the user string from USER_STR.
  EXPECT_EQ(column(customer_table::Conversations, "NAZWISKO"), (std::vector<std::string>{"NOWAK"}));
  EXPECT_EQ(column(customer_table::Conversations, "NR_UZYTK"), (std::vector<std::string>{" 7"}));
  // Escaping the person form writes no person record.
  EXPECT_EQ(column(kPersons, "NAZWISKO"), (std::vector<std::string>{}));

  // "TAK" and the person's form written (PgDn): the person is the
  // customer's, under the name the form ended with.
  con->script({Event::key('D'), Event::key(key::Enter)});
  con->script_text("Druga rozmowa");
  con->script({Event::key(key::Enter)});
  con->script_text("ZIELINSKI");
  con->script({Event::key(key::Enter), Event::key(key::Enter), Event::key(key::Enter)});
  con->script_text("Kierownik");
  con->script({Event::key(key::PgDn), Event::key(key::Enter), Event::key(key::Esc)});
  EXPECT_TRUE(STDEWIRO());
  // The person is stored under the current customer's symbol, with the position typed into the
  // form.
  EXPECT_EQ(column(kPersons, "NAZWISKO"), (std::vector<std::string>{"ZIELINSKI"}));
  EXPECT_EQ(column(kPersons, "STANOW"), (std::vector<std::string>{"Kierownik"}));
  EXPECT_EQ(column(kPersons, "KLIENT"), (std::vector<std::string>{"ALFA"}));
  // Both conversations exist, in record order: the first run's name comes first.
  EXPECT_EQ(column(customer_table::Conversations, "NAZWISKO"), (std::vector<std::string>{"NOWAK", "ZIELINSKI"}));
}

// Three persons, two of them ALFA's. Tab in the name field opens a browse limited to the current
// customer.
TEST_F(ContactRegisters, TabInTheNameFieldPicksOneOfTheCustomersPersons) {
  customer("ALFA");
  customer("BETA");
  add(kPersons, {{"KLIENT", Value("ALFA")}, {"NAZWISKO", Value("Kowalski")}, {"STANOW", Value("Prezes")}});
  add(kPersons, {{"KLIENT", Value("ALFA")}, {"NAZWISKO", Value("Nowak")}});
  add(kPersons, {{"KLIENT", Value("BETA")}, {"NAZWISKO", Value("Zalewski")}});
  // Dopisz: the date, a short text, Tab on the name, Down to the second
  // person, Enter; the name is known, so nothing is asked; the symbol; Esc.
  con->script({Event::key('D'), Event::key(key::Enter)});
  con->script_text("Spotkanie");
  // Down and Enter pick ALFA's second person. The remaining Enters pass the name and the symbol,
  // and Esc ends the register.
  con->script({Event::key(key::Enter), Event::key(key::Tab), Event::key(key::Down), Event::key(key::Enter),
               Event::key(key::Enter), Event::key(key::Enter), Event::key(key::Esc)});
  EXPECT_TRUE(STDEWIRO());
  // The browse screen is found by its "Stanowisko" heading. It lists ALFA's first person and none
  // of BETA's.
  const std::string browse = con->shown_with("Stanowisko");
  ASSERT_NE(browse, "");
  EXPECT_NE(browse.find("Kowalski"), std::string::npos);
  EXPECT_EQ(browse.find("Zalewski"), std::string::npos);
  // A name picked from the browse is a known person, so the add-person question never appears.
  EXPECT_FALSE(shown(std::string("Nieznane nazwisko;Czy dopisać nową osobę do kontaktu?"_cp)));
  // The field's picture keeps names in capitals.
  EXPECT_EQ(column(customer_table::Conversations, "NAZWISKO"), (std::vector<std::string>{"NOWAK"}));
}

// KODYKL fills the postcode table from the customers. Each code appears once, with the city of the
// first customer that has it, so "Warszawa" from A is kept and B's "Wawa" is dropped.
TEST_F(ContactRegisters, PostcodesComeFromTheCustomersOnceWithTheFirstCity) {
  customer("A", "00-001", "Warszawa");
  customer("B", "00-001", "Wawa");
  customer("C", "30-001", std::string("Kraków"_cp).c_str());
  // C and D share both code and city, which still gives only one row.
  customer("D", "30-001", std::string("Kraków"_cp).c_str());
  ASSERT_TRUE(VANTOPEN(customer_table::Postcodes, {}, "P"));
  KODYKL();
  EXPECT_EQ(column(customer_table::Postcodes, "KOD_POCZ"), (std::vector<std::string>{"00-001", "30-001"}));
  EXPECT_EQ(column(customer_table::Postcodes, "MIASTO"), (std::vector<std::string>{"Warszawa", "Kraków"}));
  // A second import adds nothing.
  KODYKL();
  EXPECT_EQ(column(customer_table::Postcodes, "KOD_POCZ").size(), 2u);
  // No area is left open under alias "KL" after the import.
  EXPECT_EQ(table::area_of("KL"), 0);
  VANTCLOSE(Value(customer_table::Postcodes));

  // From the postcode register's special functions; the register closes
  // its table when it ends.
  customer("E", "40-001", "Katowice");
  // F opens the special functions, Enter picks the import, and Esc ends the postcode register.
  con->script({Event::key('F'), Event::key(key::Enter), Event::key(key::Esc)});
  KODYPOCZT();
  EXPECT_NE(con->shown_with("Pobranie kodów z ewidencji klientów"), "");
  // The list shows the new code at once: code at column 3, city at 14.
  const std::string after = last_with("Katowice");
  ASSERT_NE(after, "");
  bool on_its_row = false;
  // A row counts only if it starts with the frame edge followed by the code and the city at their
  // columns; |= keeps the result true once any row matches.
  for (const std::string& r : kpr::testing::dump_rows(after)) on_its_row |= r.find("│  40-001     Katowice") == 0;
  EXPECT_TRUE(on_its_row) << after;
  // Only E's new code is added; the two codes imported earlier are not repeated.
  EXPECT_EQ(column(customer_table::Postcodes, "KOD_POCZ"), (std::vector<std::string>{"00-001", "30-001", "40-001"}));
  // The register closes its table on exit, so no area is left under alias "KODP".
  EXPECT_EQ(table::area_of("KODP"), 0);
}

// Country codes must be unique. Adding an existing code, or changing a record to another record's
// code, shows "Duplikat" and changes nothing; an update that keeps the record's own code goes
// through.
TEST_F(ContactRegisters, TheCountryFormRefusesAnotherRecordsCode) {
  add(customer_table::Countries, {{"KODKRAJU", Value("PL")}, {"OPIS", Value("POLSKA")}});
  add(customer_table::Countries, {{"KODKRAJU", Value("DE")}, {"OPIS", Value("NIEMCY")}});
  // Each case gives the key script, the expected codes after sorting, and whether "Duplikat" must
  // appear.
  struct Case {
    const char* name;
    std::vector<Event> keys;
    std::vector<std::string> codes;
    bool refused;
  };
  const std::vector<Case> cases = {
      // Dopisz "PL": refused; Esc.
      {"adding an existing code", {Event::key('D'), Event::key('P'), Event::key('L'), Event::key(key::Enter),
                                   Event::key(key::Enter), Event::key(key::Esc), Event::key(key::Esc)},
       {"DE", "PL"}, true},
      // Aktualizuj the first row (DE, in code order) to "PL": refused.
      {"changing to another record's code", {Event::key('A'), Event::key('P'), Event::key('L'), Event::key(key::Enter),
                                             Event::key(key::Enter), Event::key(key::Esc), Event::key(key::Esc)},
       {"DE", "PL"}, true},
      // Aktualizuj DE keeping its own code, a new name.
      {"keeping its own code", {Event::key('A'), Event::key(key::Enter), Event::key('X'), Event::key(key::Enter),
                                Event::key(key::Esc)},
       {"DE", "PL"}, false},
  };
  // The cases run one after another on the same table, so each case starts from the rows the
  // earlier cases left.
  for (const Case& c : cases) {
    // boxes is cleared so that "Duplikat" can only come from the current case.
    boxes.clear();
    for (const Event& e : c.keys) con->script(e);
    KODYKRAJU();
    EXPECT_EQ(shown("Duplikat"), c.refused) << c.name;
    std::vector<std::string> codes = column(customer_table::Countries, "KODKRAJU");
    // The codes are sorted so the check does not depend on record order.
    std::sort(codes.begin(), codes.end());
    EXPECT_EQ(codes, c.codes) << c.name;
    EXPECT_EQ(table::area_of("KRAJP"), 0) << c.name;
  }
  // Only the third case changed a name: X typed over the first letter of DE's "NIEMCY" gives
  // "XIEMCY", and POLSKA is unchanged.
  EXPECT_EQ(column(customer_table::Countries, "OPIS"), (std::vector<std::string>{"POLSKA", "XIEMCY"}));
}

// Three conversations, two of them BETA's. The report printed within the customer must contain
// BETA's two rows and not ALFA's.
TEST_F(ContactRegisters, TheConversationReportPrintsOnlyTheCurrentCustomer) {
  customer("ALFA");
  customer("BETA");
  talk(customer_table::Conversations, "ALFA", 1, "Oferta dla Alfy");
  talk(customer_table::Conversations, "BETA", 2, "Reklamacja Bety");
  talk(customer_table::Conversations, "BETA", 3, "Druga rozmowa z Beta");
  // Areas 33 and 34 are both opened and, under order 1, positioned on BETA before printing. Only
  // the first seek's result is asserted.
  ASSERT_TRUE(VANTOPENALL(make_array({33, 34}), ""));
  table::Area& k = table::area(33);
  k.set_order(1);
  ASSERT_TRUE(k.seek(Value("BETA"), false));
  table::Area& ro = table::area(34);
  ro.set_order(1);
  ro.seek(Value(padr("BETA", 15)), true);
  table::select(34);
  const std::string printed = print_file("RO", 34, true);
  // The report title names the customer it was limited to.
  EXPECT_NE(printed.find("ROZMOWY Z KLIENTEM: BETA"), std::string::npos) << printed;
  EXPECT_NE(printed.find("Data     Skrócona treść rozmowy"), std::string::npos) << printed;
  EXPECT_NE(printed.find("Reklamacja Bety"), std::string::npos);
  EXPECT_NE(printed.find("Druga rozmowa z Beta"), std::string::npos);
  EXPECT_EQ(printed.find("Oferta dla Alfy"), std::string::npos);
}

// F2 on an empty list's phantom row only warns. On a real row, F2 lets the description be typed
// and stored, and the row is marked with the user string.
TEST_F(ContactRegisters, FullTextNeedsARowAndCtrlWMarksTheChange) {
  customer("ALFA");
  // F2 on the phantom row of an empty list.
  con->script({Event::key(key::F2), Event::key(key::Enter), Event::key(key::Esc)});
  // run is used instead of a direct call, so that F2, a hot key of the sub-register, is bound
  // while the register runs.
  run(STDEWIHI);
  EXPECT_TRUE(shown("Nie wprowadzony rekord!"));

  talk(customer_table::ContactHistory, "ALFA", 5, "Wizyta");
  // F2, a word, Ctrl+W: the text stored and the row marked by user 7.
  con->script({Event::key(key::F2)});
  con->script_text("Opis");
  con->script({Event::key(key::CtrlEnd), Event::key(key::Esc)});
  run(STDEWIHI);
  // The editor's title names the date of the contact being described.
  EXPECT_NE(con->shown_with("Opis kontaktu z dnia 2024.03.05"), "");
  EXPECT_EQ(column(customer_table::ContactHistory, "ZMIENIL"), (std::vector<std::string>{" 7"}));
  EXPECT_EQ(column(customer_table::ContactHistory, "TRESC"), (std::vector<std::string>{"Opis"}));
}

TEST_F(ContactRegisters, AChangedShortTextIsRegisteredUnderItsPaddedName) {
  // The change register on, for every table.
  table::create("\\TQ\\INSTAL\\REJZMIA.dbf",
                {{"NAZWAZB", 'C', 8}, {"SYMBOL", 'C', 20}, {"MAG", 'C', 3}, {"POZYCJA", 'C', 4}, {"DATA_ZM", 'D', 8},
                 {"GODZ_ZM", 'C', 8}, {"UZYTKC", 'C', 2}, {"POLE", 'C', 20}, {"INFO", 'C', 40}, {"PRZED", 'C', 40},
                 {"PO", 'C', 40}});
  std::ofstream(install / "listaZbA.txt", std::ios::binary) << "";
  // ZMIAINI must succeed after the table and the list file exist, or no change would be
  // registered.
  ASSERT_TRUE(ZMIAINI());
  customer("ALFA");
  talk(customer_table::ContactHistory, "ALFA", 5, "Wizyta");
  // Aktualizuj: the date kept, the short text cleared and typed anew, the
  // name and symbol kept. The change mark (ZMIENIL) changes too, unnamed.
  con->script({Event::key('A'), Event::key(key::Enter), Event::key(key::CtrlY)});
  con->script_text("Telefon");
  con->script({Event::key(key::Enter), Event::key(key::Enter), Event::key(key::Enter), Event::key(key::Esc)});
  EXPECT_TRUE(STDEWIHI());
  EXPECT_EQ(column(customer_table::ContactHistory, "SKROT"), (std::vector<std::string>{"Telefon"}));
  EXPECT_EQ(column(customer_table::ContactHistory, "ZMIENIL"), (std::vector<std::string>{" 7"}));
  // Reading the table with dbfread in cp852 checks the file as written to disk. Exactly one row is
  // expected: the short text, but not ZMIENIL, even though ZMIENIL also changed.
  const std::string rows = python(install, "import dbfread\n"
                                           "for r in dbfread.DBF('REJZMIA.dbf', encoding='cp852'):\n"
                                           "    print(repr(r['POLE']) + '|' + r['PRZED'] + '|' + r['PO'])\n");
  EXPECT_EQ(rows, "'SKROT'|Wizyta|Telefon\n");
  // The register is reset so that the direct hook calls below start from a clean state.
  reset_change_register();

  // Seen by the hook alone: a new row names the short text, a change only
  // the four edited fields, padded to eight.
  Value added[] = {Value("D"), Value::array()};
  const Value entry = at(functions::call("RZ_RO", added), 1);
  EXPECT_EQ(at(entry, 1).text(), "SKROT");
  EXPECT_EQ(at(entry, 2).text(), "");
  // Three changes go in and two entries come out: ZMIENIL is dropped. NAZWISKO already has eight
  // letters and stays as it is, while DATA is padded with four spaces and keeps its new date as
  // the third element.
  Value changes = make_array({make_array({Value("NAZWISKO"), Value("NOWAK"), Value("KOWALSKI")}),
                              make_array({Value("ZMIENIL"), Value(""), Value(" 7")}),
                              make_array({Value("DATA"), Value(make_date(2024, 3, 5)), Value(make_date(2024, 3, 6))})});
  Value changed[] = {Value("A"), changes};
  const Value entries = functions::call("RZ_HI", changed);
  ASSERT_EQ(entries.arr().size(), 2u);
  EXPECT_EQ(at(at(entries, 1), 1).text(), "NAZWISKO");
  EXPECT_EQ(at(at(entries, 2), 1).text(), "DATA    ");
  EXPECT_EQ(at(at(entries, 2), 3).date(), make_date(2024, 3, 6));
}

// Under order 1, the key built by contact_history_key from the padded symbol and a date finds that
// customer's row for that day. A day with no row, such as ALFA's day 10, is not found.
TEST_F(ContactRegisters, TheHistorySearchFindsTheDayInDescendingOrder) {
  customer("ALFA");
  customer("BETA");
  talk(customer_table::ContactHistory, "ALFA", 1, "Pierwszy");
  talk(customer_table::ContactHistory, "ALFA", 9, "Dziewiaty");
  talk(customer_table::ContactHistory, "ALFA", 20, "Dwudziesty");
  talk(customer_table::ContactHistory, "BETA", 9, "Beta dziewiaty");
  ASSERT_TRUE(VANTOPEN(customer_table::ContactHistory, {}, "P"));
  table::Area& hi = table::area(customer_table::ContactHistory);
  hi.set_order(1);
  ASSERT_TRUE(hi.seek(Value(contact_history_key(padr("ALFA", 15), Value(make_date(2024, 3, 9)))), false));
  EXPECT_EQ(std::string(rtrim(text_of(hi.get("SKROT")))), "Dziewiaty");
  ASSERT_TRUE(hi.seek(Value(contact_history_key(padr("BETA", 15), Value(make_date(2024, 3, 9)))), false));
  EXPECT_EQ(std::string(rtrim(text_of(hi.get("SKROT")))), "Beta dziewiaty");
  EXPECT_FALSE(hi.seek(Value(contact_history_key(padr("ALFA", 15), Value(make_date(2024, 3, 10)))), false));
  VANTCLOSE(Value(customer_table::ContactHistory));

  // Through the register: Szukaj with the day it proposes, today's, among
  // days before and after it.
  const Date now = today();
  add(customer_table::ContactHistory, {{"KLIENT", Value("ALFA")}, {"DATA", Value(Date{now.jd - 3})}, {"SKROT", Value("Przedwczoraj")}});
  add(customer_table::ContactHistory, {{"KLIENT", Value("ALFA")}, {"DATA", Value(now)}, {"SKROT", Value("Dzisiaj")}});
  add(customer_table::ContactHistory, {{"KLIENT", Value("ALFA")}, {"DATA", Value(Date{now.jd + 3})}, {"SKROT", Value("Pojutrze")}});
  add(customer_table::ContactHistory, {{"KLIENT", Value("BETA")}, {"DATA", Value(now)}, {"SKROT", Value("Beta dzisiaj")}});
  con->script({Event::key('S'), Event::key(key::Enter), Event::key(key::Esc)});
  EXPECT_TRUE(STDEWIHI());
  // The area is read after the register returns, so the check relies on the record where the
  // search left it.
  EXPECT_EQ(std::string(rtrim(text_of(table::area(customer_table::ContactHistory).get("SKROT")))), "Dzisiaj");
}

// Each person takes four rows of text plus a separator. The frame top is on row 3, the first
// person's name on row 4, the separator on row 8 (name row + 4), and the second person's name on
// row 9.
TEST_F(ContactRegisters, EachPersonTakesFiveRowsUnderItsLine) {
  customer("ALFA");
  add(kPersons, {{"KLIENT", Value("ALFA")}, {"NAZWISKO", Value("Kowalski")}, {"STANOW", Value("Prezes")},
                 {"TELEFON", Value("123")}, {"TEMAT", Value("Umowy")}});
  add(kPersons, {{"KLIENT", Value("ALFA")}, {"NAZWISKO", Value("Nowak")}, {"TELEX", Value("n@alfa.pl")}});
  con->script({Event::key(key::Esc)});
  EXPECT_TRUE(STDEWIKLOS());
  const std::string dump = con->shown_with("KOWALSKI");
  ASSERT_NE(dump, "");
  EXPECT_NE(row(dump, 0).find("KLIENT ALFA - OSOBY DO KONTAKTU"), std::string::npos) << row(dump, 0);
  EXPECT_NE(row(dump, 3).find("┌──"), std::string::npos) << row(dump, 3);
  EXPECT_NE(row(dump, 3).find("──┐"), std::string::npos);
  // The name in its full width, then the position.
  EXPECT_NE(row(dump, 4).find("Osoba: KOWALSKI" + std::string(22, ' ') + "   Stanowisko: Prezes"), std::string::npos)
      << row(dump, 4);
  EXPECT_NE(row(dump, 5).find("Telefony: 123"), std::string::npos);
  EXPECT_NE(row(dump, 7).find("   Uwagi: "), std::string::npos);
  EXPECT_NE(row(dump, 7).find("Temat: Umowy"), std::string::npos);
  EXPECT_NE(row(dump, 8).find("├"), std::string::npos) << row(dump, 8);
  EXPECT_NE(row(dump, 8).find("┤"), std::string::npos);
  EXPECT_NE(row(dump, 9).find("Osoba: NOWAK"), std::string::npos) << row(dump, 9);
  // The TELEX field is shown under the label "E-mail", two rows below the name.
  EXPECT_NE(row(dump, 11).find("  E-mail: n@alfa.pl"), std::string::npos);

  // Szukaj: a person of this customer by the start of the name, in any case.
  add(kPersons, {{"KLIENT", Value("BETA")}, {"NAZWISKO", Value("Nowicki")}});
  con->script({Event::key('S')});
  con->script_text("nowa");
  con->script({Event::key(key::Enter), Event::key(key::Esc)});
  EXPECT_TRUE(STDEWIKLOS());
  table::Area& persons = table::area(kPersons);
  EXPECT_EQ(std::string(rtrim(text_of(persons.get("NAZWISKO")))), "Nowak");
  EXPECT_EQ(std::string(rtrim(text_of(persons.get("KLIENT")))), "ALFA");
}

}  // namespace
}  // namespace kpr

namespace kpr {
namespace {

// Area 33 is put on BETA, so the person report, printed within the customer, shows only BETA's
// person. The country and postcode reports print their whole tables.
TEST_F(ContactRegisters, ThePersonAndCodeReportsPrintTheirHeadingsAndRows) {
  customer("ALFA");
  customer("BETA");
  add(kPersons, {{"KLIENT", Value("ALFA")}, {"NAZWISKO", Value("Zalewski")}});
  add(kPersons, {{"KLIENT", Value("BETA")}, {"NAZWISKO", Value("Kowalski")}, {"TELEX", Value("k@beta.pl")},
                 {"TEMAT", Value("Umowy")}});
  add(customer_table::Countries, {{"KODKRAJU", Value("PL")}, {"OPIS", Value("POLSKA")}});
  add(customer_table::Postcodes, {{"KOD_POCZ", Value("00-001")}, {"MIASTO", Value("WARSZAWA")}});
  ASSERT_TRUE(VANTOPENALL(make_array({33, kPersons, customer_table::Countries, customer_table::Postcodes}), ""));
  table::Area& k = table::area(33);
  k.set_order(1);
  ASSERT_TRUE(k.seek(Value("BETA"), false));
  struct Case {
    const char* report;
    int table;
    bool within_customer;
    std::vector<std::string> present, absent;
  };
  const std::vector<Case> cases = {
      {"KLOS", kPersons, true,
       {"OSOBY DO KONTAKTU Z KLIENTEM: BETA", "Nazwisko", "Stanowisko", "Telefony", "E-mail", " Uwagi", "Temat",
        "Kowalski", "k@beta.pl", "Umowy"},
       {"Zalewski"}},
      {"KRAJP", customer_table::Countries, false, {"TABELA KODÓW KRAJÓW", "Kod Kraj", std::string(60, '-'), "POLSKA"}, {}},
      {"KODP", customer_table::Postcodes, false, {"TABELA KODÓW POCZTOWYCH", "Miasto", "00-001", "WARSZAWA"}, {}},
  };
  for (const Case& c : cases) {
    // Each table is switched to order 1 and moved to its top before printing, so the report starts
    // from the first record.
    table::Area& t = table::area(c.table);
    t.set_order(1);
    t.go_top();
    const std::string printed = print_file(c.report, c.table, c.within_customer);
    for (const std::string& text : c.present) EXPECT_NE(printed.find(text), std::string::npos) << c.report << ": " << text << "\n" << printed;
    for (const std::string& text : c.absent) EXPECT_EQ(printed.find(text), std::string::npos) << c.report << ": " << text;
  }
}

}  // namespace
}  // namespace kpr
