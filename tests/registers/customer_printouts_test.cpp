/*
 * Tests the customer printouts: the list lines of one customer, the print-kind menu, the short and
 * full conversation and contact listings, the screen preview, the total lines and the preview
 * headings. Prints go to the file OUT.PRN in the current directory, chosen with USTAW_SETPRN. They
 * are then read back, converted from the code page and compared line by line. The print tests also
 * check that the printed table gets back its index count, order and record, and that the customers
 * are the current area again. The fixture creates and opens the customer, conversation and
 * contact-history tables, opens the kinds table and adds the kinds D and O. Keys scripted on con
 * answer the menus and range dialogs before each print runs.
 */
#include "registers/customer_printouts.h"

#include <gtest/gtest.h>

#include "data/table_access.h"
#include "data/table_catalogue.h"
#include "framework/print_channel/print_channel.h"
#include "framework/startup/startup.h"
#include "platform/core/functions.h"
#include "platform/core/variables.h"
#include "print/printers/device_output.h"
#include "print/reports/line_report.h"
#include "print/printers/printer_config.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include "platform/core/dates.h"
#include "platform/core/settings.h"
#include "platform/text/codepage.h"
#include "registers/currency_rates.h"
#include "registers/customers_table.h"
#include "tests/registers/registers_fixture.h"

using namespace kpr;

namespace {

// The fixture's tables stay open for the whole test, so each print test also checks that the print
// puts the area back as it was.
class CustomerPrintouts : public kpr::testing_support::RegistersFixture {
 protected:
  void SetUp() override {
    RegistersFixture::SetUp();
    using namespace customer_table;
    // CustomerKinds is the one table here that is only opened, not created first.
    for (int id : {Customers, Conversations, ContactHistory, CustomerKinds}) {
      // VANTPREPARE gives the table's definition. Its DirVar and File entries are joined into the
      // path that table::create writes.
      const Value def = VANTPREPARE(VANTFILE(id));
      if (id != CustomerKinds)
        table::create(at(def, td::DirVar).text() + at(def, td::File).text(),
                      table::fields_from_value(customer_side_structure(id)));
      ASSERT_TRUE(VANTOPEN(id, {}, "AP")) << id;
    }
    // Two kinds, D and O. The customer list and the range dialog's kind chooser look their names
    // up in this table.
    kind("D", "Dostawca");
    kind("O", "Odbiorca");
  }
  void kind(const char* code, const char* name) {
    table::Area& r = table::area(customer_table::CustomerKinds);
    ASSERT_TRUE(r.append_blank());
    r.put("KLRODZAJ", Value(code));
    r.put("NAZWA", Value(name));
    r.commit();
  }
  // Returns the area still on the new record, so a caller can put more fields and commit again.
  // NAZWA1 "Firma" and NAZWA2 " Handlowa " are printed as "Firma Handlowa".
  table::Area& customer(const char* symbol, const char* kind) {
    table::Area& k = table::area(customer_table::Customers);
    EXPECT_TRUE(k.append_blank());
    k.put("KLIENT", Value(symbol));
    k.put("KLRODZAJ", Value(kind));
    // The name parts are given odd spacing so the printouts must join them trimmed.
    k.put("NAZWA1", Value("Firma"));
    k.put("NAZWA2", Value(" Handlowa "));
    k.commit();
    return k;
  }
  // Runs a print into the print file "OUT.PRN" with pages of the given
  // length and no paper prompts; answers the file's pages, each from its
  // first column heading on, without blank lines and the end line.
  template <typename Print>
  std::vector<std::vector<std::string>> pages_of(int length, Print print, std::string_view heading = "Klient ") {
    // The print file is removed first, so what is read afterwards comes only from this print.
    const std::filesystem::path out = std::filesystem::current_path() / "OUT.PRN";
    std::filesystem::remove(out);
    PRNCONFGET(prn::Length, Value(length));
    PRNCONFGET(prn::AutoFeed, Value(true));
    EXPECT_TRUE(USTAW_SETPRN(Value("OUT.PRN")));
    print();
    // The channel is closed before the file is read. The print destination is then restored, so
    // the next print starts from the default.
    close_print_channel();
    restore_print_destination({});
    std::ifstream in(out, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    in.close();
    // printed keeps the whole file, including the titles above the heading, for the tests that
    // search for a title.
    printed = cp::to_utf8(text);
    std::filesystem::remove(out);
    // Starts with one page; each form feed opens a new one, so a file with two form feeds yields
    // three entries.
    std::vector<std::vector<std::string>> pages(1);
    bool heading_seen = false;
    std::string line;
    // take converts the collected line from the code page and trims its right end. Lines are kept
    // only from the heading on, and blank lines and the "KONIEC ZESTAWIENIA" line are never kept.
    auto take = [&] {
      std::string l(rtrim(cp::to_utf8(line)));
      line.clear();
      // heading_seen is reset at each form feed, so every page drops the titles printed above its
      // own heading.
      if (l.starts_with(heading)) heading_seen = true;
      if (heading_seen && !l.empty() && !l.starts_with("KONIEC ZESTAWIENIA")) pages.back().push_back(l);
    };
    // Carriage returns are dropped, so CRLF and LF line ends give the same lines.
    for (char ch : text) {
      if (ch == '\f') {
        take();
        pages.emplace_back();
        heading_seen = false;
      } else if (ch == '\n') {
        take();
      } else if (ch != '\r') {
        line += ch;
      }
    }
    // A last line with no newline after it is still taken.
    take();
    return pages;
  }
  // The amount picture and the print currency, the zloty ("PLN").
  void amounts_in_zloty() {
  // MEMWARW is the amount picture used by the total lines. With it, 100 prints as "100.00"
  // right-aligned in its column.
  vars::declare_public("MEMWARW") = Value("999,999.99");
  // Adds a currency row whose SKROT "PLN" is the name NAZWAWALUTY gives for the print currency.
  // The table is closed again afterwards.
  ASSERT_TRUE(VANTOPEN(kCurrenciesTable, {}, "APEX"));
  table::Area& w = table::area(kCurrenciesTable);
  ASSERT_TRUE(w.append_blank());
  w.put("WALUTA", Value("ZLN"));
  w.put("SKROT", Value("PLN"));
  w.commit();
  VANTCLOSE(Value(kCurrenciesTable));
  }
  std::string printed;  // the whole print file of pages_of
  // After a print the table has its own indexes, order and record again,
  // and the customers are the current table as before.
  static void expect_back(table::Area& t, int orders, int order, uint32_t record) {
    EXPECT_EQ(t.order_count(), orders);
    EXPECT_EQ(t.order(), order);
    EXPECT_EQ(t.recno(), record);
    EXPECT_EQ(table::current_area(), customer_table::Customers);
  }
  // Each row is dated in January 2024 on the given day and carries the symbol "AB", which the
  // listings print in their last column.
  void conversation(table::Area& t, const char* symbol, int day, const char* text, const char* memo = "") {
    ASSERT_TRUE(t.append_blank());
    t.put("KLIENT", Value(symbol));
    t.put("DATA", Value(make_date(2024, 1, day)));
    t.put("SKROT", Value(text));
    t.put("SYMB", Value("AB"));
    t.put("TRESC", Value(memo));
    t.commit();
  }
  // Converts list lines from the code page to UTF-8, so they can be compared with the Polish
  // literals.
  static std::vector<std::string> utf8(const std::vector<std::string>& lines) {
    std::vector<std::string> out;
    for (const auto& l : lines) out.push_back(cp::to_utf8(l));
    return out;
  }
};

TEST_F(CustomerPrintouts, TheCustomerListShowsTheStatementsAndEachCustomersOwnKind) {
  table::Area& k = customer("ALFA", "O");
  k.put("OSWODB", Value(true));
  k.put("OSWDATA", Value(make_date(2024, 1, 1)));
  k.put("OSWDATADO", Value(make_date(2024, 12, 31)));
  k.put("PFRON", Value(false));
  k.commit();
  // The kind's name is looked up from the customer's own KLRODZAJ, here O, "Odbiorca".
  const std::vector<std::string> alfa = utf8(customer_list_lines());
  ASSERT_EQ(alfa.size(), 8u);
  EXPECT_EQ(alfa[1], "Firma Handlowa");
  EXPECT_EQ(alfa[4], "Oświadczenie odbiorcy  : TAK  Od dnia 2024.01.01 Do dnia 2024.12.31");
  EXPECT_EQ(alfa[5], "     Odliczenie PFRON  : NIE");
  EXPECT_EQ(alfa[6], "Zakład Pracy Chronionej: NIE");
  EXPECT_EQ(alfa[7], std::string(82, '-'));
  EXPECT_NE(alfa[0].find("O Odbiorca"), std::string::npos) << alfa[0];
  // BETA becomes the current record. Its first line must show its own kind D with "Dostawca", not
  // ALFA's name.
  customer("BETA", "D");
  const std::vector<std::string> beta = utf8(customer_list_lines());
  EXPECT_NE(beta[0].find("D Dostawca"), std::string::npos) << beta[0];
  EXPECT_EQ(beta[0].find("Odbiorca"), std::string::npos) << beta[0];
  // With the recipient statement flag not set, the line prints only NIE, with no dates.
  EXPECT_EQ(beta[4], "Oświadczenie odbiorcy  : NIE");
}

// The number of Down presses picks a menu entry. 0 gives the customers with the report "KL", 1 and
// 2 the conversations "SKROT"/"OPIS", and 3 and 4 the contact history "SKROT"/"OPIS".
TEST_F(CustomerPrintouts, ThePrintKindGivesItsTableAndReportName) {
  struct Case {
    int downs;
    int table;
    const char* report;
  };
  using namespace customer_table;
  // Each case leaves its range dialog with Esc, so confirmed stays false while the table and
  // report name are still returned.
  for (const Case& c : {Case{0, Customers, "KL"}, Case{1, Conversations, "SKROT"}, Case{2, Conversations, "OPIS"},
                        Case{3, ContactHistory, "SKROT"}, Case{4, ContactHistory, "OPIS"}}) {
    for (int i = 0; i < c.downs; ++i) con->script_keys({key::Down});
    // The choice, then Esc in its range dialog.
    con->script_keys({key::Enter, key::Esc});
    // Area 1 is selected first, so the current-area check below shows that TYP_DRUK itself selects
    // the kind's table.
    table::select(1);
    const PrintKind k = TYP_DRUK();
    EXPECT_EQ(k.table, c.table) << c.downs;
    EXPECT_EQ(k.report_name, c.report) << c.downs;
    EXPECT_FALSE(k.confirmed) << c.downs;
    EXPECT_EQ(table::current_area(), c.table) << c.downs;
  }
  const std::string range = con->shown_with("Od klienta :");
  EXPECT_NE(range.find("Do klienta :"), std::string::npos) << range;
  // The labels keep their Polish letters.
  const std::string kinds = con->shown_with("Wybierz typ wydruku:");
  EXPECT_NE(kinds.find("Rozmowy-skrót"), std::string::npos) << kinds;
  EXPECT_NE(kinds.find("Kontakty-skrót"), std::string::npos) << kinds;
  // Esc on the kind menu itself returns table 0.
  con->script_keys({key::Esc});
  EXPECT_EQ(TYP_DRUK().table, 0);
}

// Calls the header and line procedures directly. A customer block is printed when the customer
// differs from the last one printed, and the header forgets that customer.
TEST_F(CustomerPrintouts, TheShortListPrintsACustomersBlockOncePerRunAndAgainOnANewPage) {
  table::Area& k = customer("ALFA", "O");
  k.put("MIASTO", Value("Opole"));
  k.put("NAZWISKO", Value("Nowak"));
  k.commit();
  table::Area& ro = table::area(customer_table::Conversations);
  // ZETA has no row in the customers table, so its block prints "?" in every field.
  for (const char* symbol : {"ALFA", "ALFA", "ZETA"}) {
    ASSERT_TRUE(ro.append_blank());
    ro.put("KLIENT", Value(symbol));
    ro.put("SKROT", Value(std::string("Rozmowa z ") + symbol));
    ro.commit();
  }
  const std::filesystem::path out = std::filesystem::current_path() / "OUT.PRN";
  std::filesystem::remove(out);
  ASSERT_TRUE(USTAW_SETPRN(Value("OUT.PRN")));
  {
    // LW is declared private for the line procedures' duration only; it goes when the scope ends.
    PrivateScope names;
    names.declare("LW", Value(1));
    // Printing goes to the printer device, so the procedures write into the print file. The
    // previous device is put back before the scope ends.
    const OutputDevice device = set_output_device(OutputDevice::Printer);
    table::select(customer_table::Conversations);
    WNAGSKROT();
    // Records 1 and 2 share ALFA's block, while record 3 prints ZETA's block. After the second
    // header, record 3 prints ZETA's block again.
    for (uint32_t r : {1u, 2u, 3u}) {
      ro.go_to(r);
      WLINSKROT();
    }
    // A new page: the header clears the last customer.
    WNAGSKROT();
    ro.go_to(3);
    WLINSKROT();
    set_output_device(device);
  }
  close_print_channel();
  restore_print_destination({});
  std::vector<std::string> lines;
  std::ifstream in(out, std::ios::binary);
  // getline removes the newline; a trailing carriage return is removed by hand. Lines that are
  // blank after trimming are skipped.
  for (std::string l; std::getline(in, l);) {
    if (!l.empty() && l.back() == '\r') l.pop_back();
    if (!std::string(rtrim(l)).empty()) lines.push_back(std::string(rtrim(cp::to_utf8(l))));
  }
  std::filesystem::remove(out);
  std::string all;
  for (const auto& l : lines) all += l + "\n";
  const std::string rule(80, '-');
  // The expected file: the headings, ALFA's block with its two rows, ZETA's block and row, then
  // the new page's headings with ZETA's block repeated.
  std::vector<std::string> expected = {
      "Klient          Nazwa", "    Adres", "    Nazwisko                       Telefon",
      "  Data     Treść skrócona                                                    Smb",
      rule, "ALFA            Firma Handlowa", "      -    Opole", "    Nowak",
      "      .  . Rozmowa z ALFA", "      .  . Rozmowa z ALFA",
      rule, "?               ?", "    ?", "    ?                              ?", "      .  . Rozmowa z ZETA",
      "Klient          Nazwa", "    Adres", "    Nazwisko                       Telefon",
      "  Data     Treść skrócona                                                    Smb",
      rule, "?               ?", "    ?", "    ?                              ?", "      .  . Rozmowa z ZETA"};
  EXPECT_EQ(lines, expected) << all;
}

// Entering "Klienci" and confirming the whole range with PgDn runs the list print into OUT.PRN.
TEST_F(CustomerPrintouts, ThePrintOfTheCustomerListPrintsTheRangeAndPutsTheOrdersBack) {
  customer("ALFA", "O");
  customer("BETA", "D");
  table::Area& k = table::area(customer_table::Customers);
  // Order 2 on record 2 is set before printing, so expect_back can see the print restore both.
  k.set_order(2);
  k.go_to(2);
  const int orders = k.order_count();
  // "Klienci", the whole range.
  con->script_keys({key::Enter, key::PgDn});
  table::select(customer_table::Customers);
  pages_of(66, [] { STD_DRUKKL(); });
  // Every scripted key must be consumed; a leftover means a dialog asked less than the script
  // expects.
  EXPECT_EQ(con->script_left(), 0u);
  EXPECT_NE(printed.find("KLIENCI"), std::string::npos) << printed;
  EXPECT_NE(printed.find("ALFA"), std::string::npos) << printed;
  EXPECT_NE(printed.find("BETA"), std::string::npos) << printed;
  EXPECT_NE(printed.find("Zakład Pracy Chronionej: NIE"), std::string::npos) << printed;
  expect_back(k, orders, 2, 2);
}

// With pages of 20 lines, ALFA's seven rows do not fit on page 1. Page 2 therefore starts with
// ALFA's block again before BETA and ZETA follow.
TEST_F(CustomerPrintouts, TheShortListRepeatsTheCustomerBlockAtTheTopOfEveryPage) {
  // The two-digit year format makes 2024-01-05 print as "24.01.05".
  settings().date_format = "yy.mm.dd";
  table::Area& alfa = customer("ALFA", "O");
  alfa.put("MIASTO", Value("Opole"));
  alfa.put("NAZWISKO", Value("Nowak"));
  alfa.commit();
  customer("BETA", "D");
  table::Area& ro = table::area(customer_table::Conversations);
  for (int day : {1, 2, 3, 4, 5, 6, 7}) conversation(ro, "ALFA", day, "Alfa");
  conversation(ro, "BETA", 8, "Beta");
  conversation(ro, "ZETA", 9, "Zeta");
  // Conversations on order 1, record 2, to check the print restores both on that table.
  ro.set_order(1);
  ro.go_to(2);
  const int orders = ro.order_count();
  table::select(customer_table::Customers);
  // "Rozmowy-skrót", the whole range.
  con->script_keys({key::Down, key::Enter, key::PgDn});
  // The Down key picks "Rozmowy-skrót" and PgDn takes the whole range.
  const auto pages = pages_of(20, [] { STD_DRUKKL(); });
  const std::string rule(80, '-');
  const std::vector<std::string> headings = {
      "Klient          Nazwa", "    Adres", "    Nazwisko                       Telefon",
      "  Data     Treść skrócona                                                    Smb"};
  auto with_headings = [&](std::vector<std::string> rows) {
    rows.insert(rows.begin(), headings.begin(), headings.end());
    return rows;
  };
  const std::vector<std::string> alfa_block = {rule, "ALFA            Firma Handlowa", "      -    Opole",
                                               "    Nowak"};
  // A worked row: row(1, "Alfa") is "  24.01.01 Alfa", 61 spaces (65 minus the text's 4) and "
  // AB", 79 characters in all. Only single-digit days fit the fixed "0".
  auto row = [](int day, const char* text) {
    return "  24.01.0" + std::to_string(day) + " " + std::string(text) + std::string(65 - std::string(text).size(), ' ') +
           " AB";
  };
  std::vector<std::vector<std::string>> expected;
  // Page 1: six lines of titles, the headings, the block and six rows
  // make its 20 lines.
  const size_t first_rows = 6;
  // Page 1 holds ALFA's block and rows 1 to 6; page 2 begins with rows 7 onward.
  std::vector<std::string> page1 = alfa_block;
  for (size_t d = 1; d <= first_rows; ++d) page1.push_back(row(int(d), "Alfa"));
  expected.push_back(with_headings(page1));
  // Page 2: ALFA's block again for the rest of its rows, then BETA's block,
  // then ZETA missing from KL with "?" everywhere.
  std::vector<std::string> page2 = alfa_block;
  // ALFA's block is repeated at the top of page 2 for its last row, day 7.
  for (size_t d = first_rows + 1; d <= 7; ++d) page2.push_back(row(int(d), "Alfa"));
  // BETA has no city or surname, so its address line is just the postcode's dash. Its empty
  // surname line is left out, just as pages_of drops blank lines.
  for (const std::string& l : {rule, std::string("BETA            Firma Handlowa"), std::string("      -"),
                               std::string(""), row(8, "Beta"), rule, std::string("?               ?"),
                               std::string("    ?"), std::string("    ?                              ?"),
                               row(9, "Zeta")})
    if (!l.empty()) page2.push_back(l);
  expected.push_back(with_headings(page2));
  EXPECT_EQ(pages, expected);
  EXPECT_NE(printed.find("ROZMOWY KLIENTÓW"), std::string::npos) << printed;
  EXPECT_NE(printed.find("SKRÓT TREŚCI"), std::string::npos) << printed;
  expect_back(ro, orders, 1, 2);
}

// Each note is printed under its row, wrapped into lines starting with five spaces.
TEST_F(CustomerPrintouts, TheFullListWrapsTheTextAt75UnderEachRow) {
  settings().date_format = "yy.mm.dd";
  customer("ALFA", "O");
  std::string memo;
  // Worked wrap: slowo0 to slowo9 take 10×6 + 9 spaces = 69 characters. Adding " slowo10" would
  // make 77, past 75, so slowo10 starts the second line.
  for (int i = 0; i < 16; ++i) memo += "slowo" + std::to_string(i) + " ";  // 16 words of 7 or 8
  table::Area& hi = table::area(customer_table::ContactHistory);
  conversation(hi, "ALFA", 3, "Pierwszy", memo.c_str());
  // The two contact rows are dated days 3 and 2. The expected page prints day 3 first.
  conversation(hi, "ALFA", 2, "Drugi", "Krotko");
  table::select(customer_table::Customers);
  // "Kontakty-opis", the whole range.
  con->script_keys({key::Down, key::Down, key::Down, key::Down, key::Enter, key::PgDn});
  const auto pages = pages_of(66, [] { STD_DRUKKL(); });
  const std::string rule(80, '-');
  const std::vector<std::string> expected = {
      "Klient          Nazwa", "    Adres", "    Nazwisko                       Telefon",
      "  Data     Treść skrócona                                                    Smb", "     TREŚĆ", rule,
      "ALFA            Firma Handlowa", "      -",
      "  24.01.03 Pierwszy                                                          AB",
      "     slowo0 slowo1 slowo2 slowo3 slowo4 slowo5 slowo6 slowo7 slowo8 slowo9",
      "     slowo10 slowo11 slowo12 slowo13 slowo14 slowo15",
      "  24.01.02 Drugi                                                             AB", "     Krotko"};
  ASSERT_EQ(pages.size(), 1u);
  EXPECT_EQ(pages[0], expected);
  EXPECT_NE(printed.find("KONTAKTY KLIENTÓW"), std::string::npos) << printed;
  EXPECT_NE(printed.find("PEŁNA TREŚĆ"), std::string::npos) << printed;
}

// Tab on "Rodzaj klienta" opens the kinds by name, and Down plus Enter picks Odbiorca. A typed "D"
// is shown with its name once the field is left.
TEST_F(CustomerPrintouts, TheKindOfTheCustomerRangeIsPickedFromTheKindsByName) {
  customer("ALFA", "O");
  customer("BETA", "D");
  struct Case {
    std::vector<int> keys;  // on "Rodzaj klienta"
    const char* typed;
    const char* shown;
    const char* printed;
    const char* left_out;
  };
  // Tab lists the kinds by name; a typed code shows its name on leaving.
  for (const Case& c : {Case{{key::Tab, key::Down, key::Enter}, "", "Rodzaj klienta O  Odbiorca", "ALFA", "BETA"},
                        Case{{}, "D", "Rodzaj klienta D  Dostawca", "BETA", "ALFA"}}) {
    con->shown.clear();
    table::select(customer_table::Customers);
    // "Klienci"; down to "Rodzaj klienta"; the range.
    con->script_keys({key::Enter});
    // Eight Down presses move from the first range field to "Rodzaj klienta".
    for (int i = 0; i < 8; ++i) con->script_keys({key::Down});
    for (int k : c.keys) con->script_keys({k});
    con->script_text(c.typed);
    // Up leaves the kind field, so its code is checked and its name shown. PgDn then runs the
    // print.
    con->script_keys({key::Up, key::PgDn});
    const auto pages = pages_of(66, [] { STD_DRUKKL(); }, "Symbol");
    EXPECT_EQ(con->script_left(), 0u);
    // Blank, the kind is no limit; chosen, its name stands beside it.
    bool blank_shown = false, chosen_shown = false, names_listed = false;
    for (const auto& screen : con->shown) {
      blank_shown |= screen.find("Rodzaj klienta    bez ogr.") != std::string::npos;
      chosen_shown |= screen.find(c.shown) != std::string::npos;
      names_listed |= screen.find(">Dostawca") != std::string::npos && screen.find(" Odbiorca") != std::string::npos;
    }
    EXPECT_TRUE(blank_shown) << c.printed;
    EXPECT_TRUE(chosen_shown) << c.printed;
    // The chooser listing both names appears only in the case that pressed Tab.
    EXPECT_EQ(names_listed, !c.keys.empty()) << c.printed;
    ASSERT_EQ(pages.size(), 1u);
    std::string list;
    for (const auto& l : pages[0]) list += l + "\n";
    EXPECT_NE(list.find(c.printed), std::string::npos) << list;
    EXPECT_EQ(list.find(c.left_out), std::string::npos) << list;
  }
}

// STD_PRZEGKL shows the list on screen with the symbol and address columns. It must leave the
// index count and record as they were.
TEST_F(CustomerPrintouts, ThePreviewOfTheCustomerListShowsSymbolAndAddress) {
  table::Area& a = customer("ALFA", "O");
  a.put("MIASTO", Value("Opole"));
  a.put("ULICA", Value("Polna 1"));
  a.commit();
  customer("BETA", "D");
  table::Area& k = table::area(customer_table::Customers);
  k.set_order(1);
  k.go_to(1);
  const int orders = k.order_count();
  // Enter picks "Klienci", PgDn takes the whole range, and the two Esc presses leave the preview
  // and the menu.
  con->script_keys({key::Enter, key::PgDn, key::Esc, key::Esc});
  table::select(customer_table::Customers);
  STD_PRZEGKL();
  const std::string screen = con->shown_with("KLIENCI");
  ASSERT_NE(screen, "");
  EXPECT_NE(screen.find("Symbol          Adres"), std::string::npos) << screen;
  EXPECT_NE(screen.find("ALFA              -    Opole Polna 1"), std::string::npos) << screen;
  EXPECT_NE(screen.find("BETA"), std::string::npos) << screen;
  EXPECT_EQ(k.order_count(), orders);
  EXPECT_EQ(k.recno(), 1u);
}

// total_line prints "RAZEM" and the print currency's name, then the sums. With true it adds their
// difference: 100.00 − 40.00 = 60.00.
TEST_F(CustomerPrintouts, TheTotalLineNamesThePrintCurrencyAndGivesTheDifference) {
  amounts_in_zloty();
  const std::string currency(alltrim(NAZWAWALUTY(WALWYDRUKU())));
  const Value sums = make_array({Value(100.0), Value(40.0)});
  // Each amount column is eleven characters wide, right-aligned.
  EXPECT_EQ(total_line(sums, true), "RAZEM " + currency + "     100.00      40.00      60.00");
  EXPECT_EQ(total_line(sums, false), "RAZEM " + currency + "     100.00      40.00");
  EXPECT_EQ(currency, "PLN");
}

// Each end callback takes the sums array as its argument and prints a total line. WKONKL2 and
// WKONKL3 print the difference too; WKONKL4 does not.
TEST_F(CustomerPrintouts, TheEndCallbacksPrintTheTotalLineIntoThePrintFile) {
  amounts_in_zloty();
  struct Case {
    const char* callback;
    const char* line;
  };
  for (const Case& c : {Case{"WKONKL2", "Klient RAZEM PLN     100.00      40.00      60.00"},
                        Case{"WKONKL3", "Klient RAZEM PLN     100.00      40.00      60.00"},
                        Case{"WKONKL4", "Klient RAZEM PLN     100.00      40.00"}}) {
    const auto pages = pages_of(66, [&] {
      PrivateScope names;
      names.declare("LW", Value(1));
      const OutputDevice device = set_output_device(OutputDevice::Printer);
      // "Klient" is printed first so pages_of starts collecting at it. The callback's total line
      // then follows it.
      print_report_line("Klient");
      // The report state, the sums, comes last.
      Value args[] = {make_array({Value(100.0), Value(40.0)})};
      functions::call(c.callback, args);
      set_output_device(device);
    }, "Klient");
    std::string all;
    // The page lines are joined with spaces, so the check sees "Klient" followed by the total
    // line.
    for (const auto& page : pages)
      for (const auto& l : page) all += l + " ";
    EXPECT_EQ(std::string(rtrim(all)), c.line) << c.callback;
  }
}

// Each of the three preview headings must reset AILL, AILR, APOCZ and DL from 3 to 1, 18, 5 and 22
// respectively.
TEST_F(CustomerPrintouts, EveryPreviewHeadingPutsTheListBackToItsFirstRow) {
  for (const char* heading : {"ENAGKL", "ENAGSKROT", "ENAGOPIS"}) {
    PrivateScope run;
    for (const char* name : {"AILL", "AILR", "APOCZ", "DL"}) run.declare(name, Value(3));
    table::select(customer_table::Conversations);
    functions::call(heading);
    EXPECT_EQ(vars::get("AILL").number(), 1) << heading;
    EXPECT_EQ(vars::get("AILR").number(), 18) << heading;
    EXPECT_EQ(vars::get("APOCZ").number(), 5) << heading;
    EXPECT_EQ(vars::get("DL").number(), 22) << heading;
  }
}

}  // namespace
