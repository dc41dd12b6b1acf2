// The customer register on the in-memory console: the card template, adding
// through the administration menu with the account proposal and the symbol
// check, the duplicate questions, the required fields, adding from another
// module, the credit-limit row and the web address.
#include "registers/customer_register.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "data/table_access.h"
#include "data/table_catalogue.h"
#include "data/table_opener.h"
#include "framework/module_identity.h"
#include "ledger/menus.h"
#include "platform/core/cp852.h"
#include "platform/core/dates.h"
#include "platform/core/settings.h"
#include "platform/core/text_functions.h"
#include "registers/customer_card_checks.h"
#include "registers/customers_table.h"
#include "tests/registers/customer_register_tables.h"
#include "tests/registers/registers_fixture.h"
#include "tests/ui/register_test_fixture.h"
#include "ui/registers/list_register.h"
#include "ui/screen/alert.h"
#include "ui/registers/register_dispatcher.h"
#include "ui/forms/value_stores.h"

namespace kpr {
namespace {

using testing_support::RegistersFixture;
namespace fs = std::filesystem;

// The card template's rows 4 to 23 as NAGKL draws them; row r is compared with entry r − 4.
const char* const kStandard[] = {
    "│ Symbol:                 Dostawca:     Odbiorca:    Inny:                     │",
    "│ NIP:                Branża:                        Centrala:                 │",
    "├──────────────────────────────────────────────────────────────────────────────┤",
    "│ Nazwa                                            Gmina                       │",
    "│                                                 Powiat                       │",
    "│                                            Województwo                       │",
    "│ Kod              Miasto                        Kraj                          │",
    "│ Ulica                                                                        │",
    "│ Telefony                                          Fax                        │",
    "│ E-mail                        WWW                                            │",
    "├──────────────────────────────────────────────────────────────────────────────┤",
    "│ Bank/konto                               /                                   │",
    "│ Numer PESEL                                                                  │",
    "│ Numer REGON           ILN:                    Konto księgowe                 │",
    "├──────────────────────────────────────────────────────────────────────────────┤",
    "│ Rozrachunki:[ ]    Faktury:[ ]        Cena na WZ:[ ]              Zgoda:[ ]  │",
    "│ Ilość reklam.:                                                Waluta:        │",
    "│                                                                              │",
    "│ Uwagi:                                             Dod:    Zespół:           │",
    "└──────────────────────────────────────────────────────────────────────────────┘"};
// The other-data view's rows from 15 on; row r corresponds to entry r − 15, so rows 18, 19 and 23
// are entries 3, 4 and 8.
const char* const kOther[] = {
    "│ Oświadczenie odbiorcy       z dnia          do dnia                          │",
    "│ Odliczenie PFRON            z dnia          do dnia                          │",
    "│ Zakład Pracy Chronionej                                                      │",
    "├──────────────────────────────────────────────────────────────────────────────┤",
    "│                                                                              │",
    "│ Adres wysyłkowy:  Kod   -        Miasto                                      │",
    "│   Ulica:                                                                     │",
    "│ Notatki:                                                                     │",
    "└──────────────────────────────────────────────────────────────────────────────┘"};

// USER_RIGHT is replaced so that right n is granted when user_level is n or below. Level 1
// therefore has right 1, while level 2 lacks it but keeps right 2.
class CustomerRegister : public RegistersFixture {
 protected:
  void SetUp() override {
    RegistersFixture::SetUp();
    EWGRCLEAR();
    TRACEINIT();
    MW_LINIA(Value(2));
    // The lambda captures this, so TearDown must replace it before the fixture goes away.
    functions::add("USER_RIGHT", [this](std::span<Value> a) { return Value(user_level <= int(arg(a, 1).number())); });
    functions::add("USER_STR", [](std::span<Value>) { return Value(" 1"); });
    vars::declare_public("MKLNRKLI") = Value(5);
    vars::declare_public("MKLPOLA") = Value(std::string());
    vars::declare_public("MKLWAL") = Value("ZLN");
    make_tables();
  }
  void TearDown() override {
    EWGRCLEAR();
    // After the test, USER_RIGHT is replaced by one that always refuses, so no later call reaches
    // the captured fixture.
    functions::add("USER_RIGHT", [](std::span<Value>) { return Value(false); });
    RegistersFixture::TearDown();
  }

  void make_tables() { testing_support::make_customer_register_tables(); }
  // Opens, appends one committed row and closes again, so every call leaves the customers table
  // closed.
  void add_customer(const std::string& symbol, const std::string& nip, const std::string& account) {
    ASSERT_TRUE(VANTOPEN(customer_table::Customers, {}, "P"));
    table::Area& a = table::area(customer_table::Customers);
    ASSERT_TRUE(a.append_blank());
    a.put("KLIENT", Value(symbol));
    a.put("NIP", Value(nip));
    a.put("NUMER_K", Value(account));
    a.commit();
    VANTCLOSE(Value(customer_table::Customers));
  }
  // Reads one trimmed field from every row in record order (order 0), then closes the table. This
  // lets it be used after calls that close tables themselves.
  std::vector<std::string> rows_of(int id, const char* field) {
    std::vector<std::string> out;
    EXPECT_TRUE(VANTOPEN(id, {}, "P"));
    table::Area& a = table::area(id);
    a.set_order(0);
    for (a.go_top(); !a.eof(); a.skip(1)) out.push_back(std::string(rtrim(a.get(field).text())));
    VANTCLOSE(Value(id));
    return out;
  }
  // The rows of a screen dump.
  static std::string row(const std::string& dump, int r) { return kpr::testing::dump_row(dump, r); }

  int user_level = 1;
};

// NAGKL draws the title on row 0 and the standard card template below it.
TEST_F(CustomerRegister, CardTemplateInBothViews) {
  functions::call("NAGKL");
  std::string dump = con->screen_dump();
  EXPECT_NE(row(dump, 0).find("EWIDENCJA KLIENTÓW"), std::string::npos) << row(dump, 0);
  // Every template row must match exactly, including its frame characters.
  for (int r = 4; r <= 23; ++r) EXPECT_EQ(row(dump, r), kStandard[r - 4]) << r;
}

// The first "HURT" is written with the proposed account. The second "HURT" is refused with the
// repeated-value message, so only one row is stored.
TEST_F(CustomerRegister, AddingFromTheMenuProposesTheAccountAndRefusesASecondSymbol) {
  set_standalone_installation(true);
  UST_EWD();
  // Dopisz: "HURT", written with PgDn; Dopisz again: "HURT" refused; Esc
  // leaves the form, Esc the register.
  con->script({Event::key('D')});
  con->script_text("HURT");
  con->script({Event::key(key::Enter), Event::key(key::PgDn)});
  con->script({Event::key('D')});
  con->script_text("HURT");
  con->script({Event::key(key::Enter), Event::key(key::Enter), Event::key(key::Esc), Event::key(key::Esc)});
  // EWGRDO runs the register item that UST_EWD set up, and it plays back the whole script.
  EWGRDO(Value(-3));
  EXPECT_EQ(con->script_left(), 0u);
  const std::string first = con->shown_with("HURT");
  EXPECT_NE(row(first, 0).find("EWIDENCJA KLIENTÓW"), std::string::npos);
  // The proposal at row 17, column 63, right after the label.
  EXPECT_NE(con->shown_with("Konto księgowe 08001"), "");
  // Only one customer row exists after the refused second symbol.
  EXPECT_EQ(rows_of(customer_table::Customers, "KLIENT"), (std::vector<std::string>{"HURT"}));
  EXPECT_EQ(rows_of(customer_table::Customers, "NUMER_K"), (std::vector<std::string>{"08001"}));
  EXPECT_TRUE(shown(std::string("Powtórzenie wartości pola!"_cp)));
}

// The register opens on the traced customer BETA. 'N' moves to GAMMA, and the view toggle shows
// the other data, then the standard card again.
TEST_F(CustomerRegister, StartsOnTheTracedCustomerPagesAndTogglesTheView) {
  add_customer("ALFA", "111", "01001");
  add_customer("BETA", "222", "02001");
  add_customer("GAMMA", "333", "07001");
  // The trace's entry 3 holds the symbol, padded to 15, on which the register starts.
  TRACESET(3, Value(padr("BETA", 15)));
  // Następny, Ctrl+F2 there and back, Esc.
  con->script({Event::key('N'), Event::key(key::CtrlF1 - 1), Event::key(key::CtrlF1 - 1), Event::key(key::Esc)});
  set_standalone_installation(true);
  UST_EWD();
  EWGRDO(Value(-3));
  ASSERT_GE(con->shown.size(), 4u);
  EXPECT_NE(row(con->shown[0], 4).find("Symbol: BETA"), std::string::npos) << con->shown[0];
  EXPECT_NE(row(con->shown[1], 4).find("Symbol: GAMMA"), std::string::npos) << con->shown[1];
  // The other-data view: its labels, with a customer's (empty) values.
  const std::string other = con->shown[2];
  for (const char* label : {"│ Oświadczenie odbiorcy   [ ] z dnia", "│ Odliczenie PFRON        [ ] z dnia",
                            "│ Zakład Pracy Chronionej [ ]", "│ Adres wysyłkowy:  Kod   -        Miasto",
                            "│   Ulica:", "│ Notatki:"})
    EXPECT_NE(other.find(label), std::string::npos) << label;
  // The other-data view's rule, blank and bottom rows must match the template exactly.
  for (int r : {18, 19, 23}) EXPECT_EQ(row(other, r), kOther[r - 15]) << r;
  EXPECT_NE(row(con->shown[3], 15).find("Bank/konto"), std::string::npos);
  // After the register is left, no area is still open under the alias KL.
  EXPECT_EQ(table::area_of("KL"), 0);

  // For a traced symbol that no longer exists, STDEWIKL reports it and starts on the first
  // customer, ALFA. It also writes ALFA back into the trace.
  TRACESET(3, Value(padr("ZZZ", 15)));
  con->script({Event::key(key::Enter), Event::key(key::Esc)});
  EXPECT_TRUE(STDEWIKL());
  EXPECT_EQ(boxes.back(), std::string("Brak klienta ZZZ;Nastąpi przejście do pierwszego klienta."_cp));
  // The trace's entry 1 must read 33 after this run.
  EXPECT_EQ(TRACEGET(1).number(), 33);
  EXPECT_EQ(std::string(rtrim(TRACEGET(3).text())), "ALFA");
}

// Saving a card leaves nothing of the kind's drop-down beside "Inny:", and
// the other data's dates (the year in two digits) leave "do dnia" whole,
// shown and edited.
TEST_F(CustomerRegister, TheCardKeepsItsLabelsWholeAfterSavingAndInTheOtherData) {
  // The format has four-digit years, yet the other-data view shows the dates with two. The setting
  // must still read the same afterwards.
  settings().date_format = "yyyy.mm.dd";
  add_customer("ALFA", "111", "01001");
  ASSERT_TRUE(VANTOPEN(customer_table::Customers, {}, "P"));
  table::Area& a = table::area(customer_table::Customers);
  a.go_top();
  a.put("OSWODB", Value(true));
  a.put("OSWDATA", Value(make_date(2024, 1, 1)));
  a.put("OSWDATADO", Value(make_date(2024, 12, 31)));
  a.commit();
  VANTCLOSE(Value(customer_table::Customers));
  // Aktualizuj, saved with PgDn; Ctrl+F2; Aktualizuj there, left with Esc.
  con->script({Event::key('A'), Event::key(key::PgDn)});
  con->script({Event::key(key::CtrlF1 - 1), Event::key('A'), Event::key(key::Esc), Event::key(key::Esc)});
  set_standalone_installation(true);
  UST_EWD();
  EWGRDO(Value(-3));
  EXPECT_EQ(con->script_left(), 0u);
  ASSERT_GE(con->shown.size(), 5u);
  // The third screen is the card shown again after saving; "Inny:" must be followed by spaces,
  // with no leftover bracket of the drop-down.
  const std::string saved = con->shown[2];
  EXPECT_NE(row(saved, 4).find("Inny:  "), std::string::npos) << saved;
  EXPECT_EQ(row(saved, 4).find("Inny:["), std::string::npos) << saved;
  const std::string dates = "│ Oświadczenie odbiorcy   [X] z dnia 24.01.01 do dnia 24.12.31";
  for (size_t i : {3u, 4u}) EXPECT_EQ(row(con->shown[i], 15).rfind(dates, 0), 0u) << con->shown[i];
  EXPECT_EQ(row(con->shown[3], 16).rfind("│ Odliczenie PFRON        [ ] z dnia   .  .   do dnia   .  .  ", 0), 0u)
      << con->shown[3];
  // The card must not change the global date format while showing two-digit years.
  EXPECT_EQ(settings().date_format, "yyyy.mm.dd");
}

// Right 2 governs "Kasuj": level 3 lacks it and the menu shows no "Kasuj", while level 2 gets it.
TEST_F(CustomerRegister, DeletingNeedsRightTwo) {
  add_customer("ALFA", "", "");
  // Raising the level above 2 removes right 2; "Dopisz" stays on the menu.
  user_level = 3;
  con->script({Event::key(key::Esc)});
  EXPECT_TRUE(STDEWIKL());
  EXPECT_EQ(row(con->shown.front(), 2).find("Kasuj"), std::string::npos) << row(con->shown.front(), 2);
  EXPECT_NE(row(con->shown.front(), 2).find("Dopisz"), std::string::npos);
  user_level = 2;
  con->shown.clear();
  con->script({Event::key(key::Esc)});
  EXPECT_TRUE(STDEWIKL());
  EXPECT_NE(row(con->shown.front(), 2).find("Kasuj"), std::string::npos);
}

TEST_F(CustomerRegister, WithoutAStandAloneInstallationTheItemOpensNothing) {
  set_standalone_installation(false);
  UST_EWD();
  EWGRDO(Value(-3));
  EXPECT_EQ(con->script_left(), 0u);
  EXPECT_TRUE(boxes.empty());
}


// SPRKLNIP looks for another customer with the same NIP and asks what to do. Enter keeps the
// duplicate (true), while Right and Enter choose "Zmień numer" (false).
TEST_F(CustomerRegister, DuplicateQuestions) {
  add_customer("ALFA", "111-222", "01001");
  add_customer("BETA", "333", "02001");
  ASSERT_TRUE(VANTOPEN(customer_table::Customers, {}, "P"));
  table::select(customer_table::Customers);
  table::Area& kl = table::current();
  kl.set_order(1);
  kl.go_top();
  const uint32_t alfa = kl.recno();
  const std::string nip_box = std::string("Uwaga - Duplikat!!!;Klient ALFA;ma ten sam numer NIP.");
  // This Enter answers the duplicate question with its first choice.
  con->script({Event::key(key::Enter)});  // "Zapisz duplikat"
  EXPECT_TRUE(SPRKLNIP("111-222", 0));
  con->script({Event::key(key::Right), Event::key(key::Enter)});  // "Zmień numer"
  EXPECT_FALSE(SPRKLNIP("111-222", 0));
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0], nip_box);
  // Passing ALFA's own record number makes it skip itself, so no question is asked.
  EXPECT_TRUE(SPRKLNIP("111-222", alfa));  // its own NIP
  EXPECT_TRUE(SPRKLNIP("444", 0));
  // Neither the own-record call nor the unknown NIP opened a box.
  EXPECT_EQ(boxes.size(), 2u);
  con->script({Event::key(key::Right), Event::key(key::Enter)});
  EXPECT_FALSE(SPRNKONTA("01001", 0));
  // SPRNKONTA quotes the account padded to 13 characters in its duplicate message.
  EXPECT_EQ(boxes.back(), "Uwaga - Duplikat!!!;Klient ALFA;ma ten sam numer konta:;01001        ");
  EXPECT_TRUE(SPRNKONTA("01001", alfa));
  // The checks must leave the customers table on its order and record.
  EXPECT_EQ(kl.order(), 1);
  EXPECT_EQ(kl.recno(), alfa);
}

// NPUSTE fails only for a code listed in MKLPOLA whose value is blank after trimming, and shows
// one box each time. MAILOK returns true for every address here and only warns.
TEST_F(CustomerRegister, RequiredFieldsAndMailWarning) {
  // Required-field codes are separated by spaces; KRAJ is not one of them, even though UE_KRAJ
  // contains it.
  vars::set("MKLPOLA", Value("NIP NRRACH UE_KRAJ"));
  struct Case {
    Value value;
    const char* code;
    bool passes;
  };
  // Three failing cases: NIP of spaces, empty NRRACH and empty UE_KRAJ. Each one gets an Enter to
  // dismiss its box.
  for (const Case& c : {Case{Value("   "), "NIP", false}, Case{Value(""), "NRRACH", false},
                        Case{Value(""), "KRAJ", true}, Case{Value("PL"), "UE_KRAJ", true},
                        Case{Value(""), "UE_KRAJ", false}, Case{Value("1"), "NIP", true}}) {
    if (!c.passes) con->script({Event::key(key::Enter)});
    EXPECT_EQ(NPUSTE(c.value, c.code), c.passes) << c.code;
  }
  // Exactly one "Pole musi być wypełnione!" box for each of the three failures.
  EXPECT_EQ(boxes, std::vector<std::string>(3, std::string("Pole musi być wypełnione!"_cp)));
  boxes.clear();
  con->script({Event::key(key::Enter)});
  // The three calls together open just one warning box, and none of them fails.
  EXPECT_TRUE(MAILOK(Value("jan@example")));
  EXPECT_TRUE(MAILOK(Value("jan@example.pl")));
  EXPECT_TRUE(MAILOK(Value("")));
  EXPECT_EQ(boxes, std::vector<std::string>{std::string("Błędny adres mailowy"_cp)});
}

// LIM4NEWKL writes a limit row to table 29 from MKLLIMF, MKLLIMK and MKLLIMT. In this test it
// writes one for the recipient and none for the supplier.
TEST_F(CustomerRegister, CreditLimitRowOfANewRecipient) {
  vars::declare_public("MKLLIMF") = Value("GOT");
  vars::declare_public("MKLLIMK") = Value(5000);
  vars::declare_public("MKLLIMT") = Value(14);
  Value recipient = Value::array(kl_buffer::Size), supplier = Value::array(kl_buffer::Size);
  at_ref(recipient, kl_buffer::Symbol) = Value("ODB");
  at_ref(recipient, kl_buffer::Recipient) = Value(true);
  at_ref(supplier, kl_buffer::Symbol) = Value("DOST");
  at_ref(supplier, kl_buffer::Supplier) = Value(true);
  // The buffers are arrays of kl_buffer::Size entries; only the symbol and the recipient or
  // supplier flag are filled.
  LIM4NEWKL(recipient);
  LIM4NEWKL(supplier);
  ASSERT_TRUE(VANTOPEN(29, {}, "P"));
  table::Area& limits = table::area(29);
  // Only ODB's row exists.
  ASSERT_EQ(limits.reccount(), 1u);
  limits.go_top();
  EXPECT_EQ(std::string(rtrim(limits.get("KLIENT").text())), "ODB");
  EXPECT_EQ(limits.get("FORMAZAP").text(), "GOT");
  EXPECT_DOUBLE_EQ(limits.get("LIMIT").number(), 5000);
  EXPECT_DOUBLE_EQ(limits.get("DNZWLOKI").number(), 14);
  VANTCLOSE(Value(29));

  // With MKLLIMF empty no row is written.
  vars::set("MKLLIMF", Value(std::string()));
  LIM4NEWKL(recipient);
  // A data set without the group of the limits keeps its customers anyway.
  vars::set("MKLLIMF", Value("GOT"));
  // Without the "06_DO1" group directory no row is written and nothing fails. The directory is
  // restored, so the table can be read below.
  group_dirs.erase("06_DO1");
  LIM4NEWKL(recipient);
  group_dirs["06_DO1"] = "C:\\KL\\";
  EXPECT_EQ(rows_of(29, "KLIENT"), (std::vector<std::string>{"ODB"}));
}

// Conversation and contact rows follow a customer's symbol only when an existing customer is
// renamed. A new customer's write leaves the blank-symbol rows alone.
TEST_F(CustomerRegister, ContactRowsFollowOnlyASymbolThatChanges) {
  for (int id : {customer_table::Conversations, customer_table::ContactHistory}) {
    ASSERT_TRUE(VANTOPEN(id, {}, "P"));
    table::Area& a = table::area(id);
    for (const char* symbol : {"", "ALFA"}) {
      ASSERT_TRUE(a.append_blank());
      a.put("KLIENT", Value(symbol));
    }
    a.commit();
    VANTCLOSE(Value(id));
  }
  add_customer("ALFA", "", "");
  ASSERT_TRUE(VANTOPEN(customer_table::Customers, {}, "P"));
  table::select(customer_table::Customers);
  table::Area& kl = table::current();
  // A new customer: the blank rows stay nobody's.
  ASSERT_TRUE(kl.append_blank());
  Value buffer = load_customer(true);
  kl.set_order(0);
  kl.go_bottom();
  at_ref(buffer, kl_buffer::Symbol) = Value("NOWY");
  EXPECT_TRUE(write_customer(buffer));
  EXPECT_EQ(rows_of(customer_table::Conversations, "KLIENT"), (std::vector<std::string>{"", "ALFA"}));
  // ALFA renamed: its rows go along.
  table::select(customer_table::Customers);
  kl.set_order(1);
  // load_customer(false) reads ALFA as an existing customer. Renaming it to ALFA2 changes KLIENT
  // in both contact tables.
  ASSERT_TRUE(kl.seek(Value("ALFA"), false));
  buffer = load_customer(false);
  at_ref(buffer, kl_buffer::Symbol) = Value("ALFA2");
  EXPECT_TRUE(write_customer(buffer));
  EXPECT_EQ(rows_of(customer_table::Conversations, "KLIENT"), (std::vector<std::string>{"", "ALFA2"}));
  EXPECT_EQ(rows_of(customer_table::ContactHistory, "KLIENT"), (std::vector<std::string>{"", "ALFA2"}));
  // The rename does not fill the country, which stays empty.
  EXPECT_EQ(std::string(rtrim(kl.get("KRAJ").text())), "");
}

// RKB_DOP_KL adds a customer from outside the register. It takes the symbol in, gives the name
// back, restores the caller's screen and current area, and writes no limit row even with MKLLIMF
// set.
TEST_F(CustomerRegister, AddingFromAnotherModule) {
  add_customer("ALFA", "", "");
  ASSERT_TRUE(VANTOPEN(customer_table::Customers, {}, "P"));
  ASSERT_TRUE(VANTOPEN(customer_table::Conversations, {}, "P"));
  table::Area& ro = table::area(customer_table::Conversations);
  ASSERT_TRUE(ro.append_blank());
  ro.commit();
  vars::declare_public("MKLLIMF") = Value("GOT");
  table::select(customer_table::Customers);
  // The caller's text must be back on row 0 after the card closes.
  console().write(0, 0, "caller's screen");
  // A recipient (Space on its box), down to the first name line, a name,
  // PgDn.
  con->script({Event::key(key::Down), Event::key(key::Down), Event::key(' '), Event::key(key::Down),
               Event::key(key::Down), Event::key(key::Down), Event::key(key::Down), Event::key(key::Down)});
  con->script_text("NOWA FIRMA");
  con->script({Event::key(key::PgDn)});
  Value symbol("NOWY"), name;
  // The card is written with the typed name and the proposed account 14001.
  EXPECT_TRUE(RKB_DOP_KL(symbol, name));
  EXPECT_EQ(std::string(rtrim(symbol.text())), "NOWY");
  EXPECT_EQ(std::string(rtrim(name.text())), "NOWA FIRMA");
  EXPECT_NE(con->shown.front().find("│ Symbol: NOWY"), std::string::npos) << con->shown.front();
  EXPECT_EQ(table::current_area(), customer_table::Customers);
  EXPECT_EQ(row(con->screen_dump(), 0).substr(0, 15), "caller's screen");
  EXPECT_EQ(rows_of(customer_table::Conversations, "KLIENT"), (std::vector<std::string>{""}));
  // No row in table 29, although MKLLIMF is set.
  EXPECT_EQ(rows_of(29, "KLIENT"), std::vector<std::string>{});  // no limit row on this road
  ASSERT_TRUE(VANTOPEN(customer_table::Customers, {}, "P"));
  table::Area& kl = table::area(customer_table::Customers);
  kl.set_order(1);
  ASSERT_TRUE(kl.seek(Value("NOWY"), false));
  EXPECT_TRUE(kl.get("ODBIORCA").logical());
  EXPECT_EQ(std::string(rtrim(kl.get("NUMER_K").text())), "14001");
  ASSERT_TRUE(VANTOPEN(customer_table::Customers, {}, "P"));
  table::select(customer_table::Customers);

  // Esc leaves the card and Enter dismisses the error. RKB_DOP_KL returns false and INNY is not
  // stored.
  con->script({Event::key(key::Esc), Event::key(key::Enter)});
  symbol = Value("INNY");
  EXPECT_FALSE(RKB_DOP_KL(symbol, name));
  EXPECT_EQ(boxes.back(), std::string("Błąd podczas dopisania klienta."_cp));
  EXPECT_EQ(rows_of(customer_table::Customers, "KLIENT"), (std::vector<std::string>{"ALFA", "NOWY"}));
}

// Called from a form in a box (the batch line's "Dopisanie"), the card
// takes the whole screen as from the register: every row of it shows, the
// way through its fields goes on past the name, and the box is back as it
// was afterwards.
TEST_F(CustomerRegister, AddingFromAFormInABoxUsesTheWholeScreen) {
  // The card is opened while a dialog box is on screen. The box's depth, tag and exact screen
  // contents must come back unchanged.
  ASSERT_TRUE(VANTOPEN(customer_table::Customers, {}, "P"));
  table::select(customer_table::Customers);
  Console& c = console();
  DialogOptions box;
  // A dialog box of 5 rows by 76 columns at row 9, column 2, tagged with kDialogTag.
  box.rows = 5, box.cols = 76, box.top = 9, box.left = 2, box.title = "DOPISYWANIE POZYCJI:";
  box.tag = std::string(kDialogTag);
  c.open_dialog(box);
  c.write(1, 0, "Klient: NOWAK");
  // This snapshot is compared with the screen after RKB_DOP_KL returns.
  const std::string box_before = c.screen_dump();
  // A recipient, the first name line, then Enter on to the postcode and
  // the street, which must take what is typed.
  con->script({Event::key(key::Down), Event::key(key::Down), Event::key(' '), Event::key(key::Down),
               Event::key(key::Down), Event::key(key::Down), Event::key(key::Down), Event::key(key::Down)});
  con->script_text("NOWAK SP");
  // Four Enter presses move from the name past the fields to the one that gets "WARSZAWA", which
  // is stored in MIASTO.
  con->script({Event::key(key::Enter), Event::key(key::Enter), Event::key(key::Enter), Event::key(key::Enter)});
  con->script_text("WARSZAWA");
  con->script({Event::key(key::PgDn)});
  Value symbol("NOWAK"), name;
  EXPECT_TRUE(RKB_DOP_KL(symbol, name));
  ASSERT_FALSE(con->shown.empty());
  const std::string card = con->shown.front();
  for (const char* label : {"│ Symbol: NOWAK", "│ Ulica", "│ Bank/konto", "│ Uwagi:", "└──────"})
    EXPECT_NE(card.find(label), std::string::npos) << label << "\n" << card;
  // The caller's dialog is still the only one open and is again the current window.
  EXPECT_EQ(c.dialog_depth(), 1);
  EXPECT_EQ(c.window_tag(), std::string(kDialogTag));
  EXPECT_EQ(c.screen_dump(), box_before);
  ASSERT_TRUE(VANTOPEN(customer_table::Customers, {}, "P"));
  table::Area& kl = table::area(customer_table::Customers);
  kl.set_order(1);
  ASSERT_TRUE(kl.seek(Value("NOWAK"), false));
  EXPECT_EQ(std::string(rtrim(kl.get("NAZWA1").text())), "NOWAK SP");
  EXPECT_EQ(std::string(rtrim(kl.get("MIASTO").text())), "WARSZAWA");
  c.close_dialog();
}

// A stub xdg-open placed first on PATH logs each argument in brackets and one line per call. The
// log shows what open_customer_web_address passed.
TEST_F(CustomerRegister, WebAddressOpensOnlyHttpThroughAnArgumentVector) {
  const fs::path bin = root / "bin";
  fs::create_directories(bin);
  const fs::path log = root / "opened.txt";
  // The stub appends "[arg]" for each argument, then a newline.
  std::ofstream(bin / "xdg-open") << "#!/bin/sh\nfor a in \"$@\"; do printf '[%s]' \"$a\" >> '" << log.string()
                                   << "'; done\necho >> '" << log.string() << "'\n";
  fs::permissions(bin / "xdg-open", fs::perms::owner_all);
  const std::string saved_path = getenv("PATH") ? getenv("PATH") : "";
  // PATH is restored after the cases.
  setenv("PATH", (bin.string() + ":" + saved_path).c_str(), 1);
  struct Case {
    const char* www;
    bool opened;
  };
  for (const Case& c : {Case{"www.example.com", true}, Case{"https://example.com/x y", true},
                        Case{"ftp://example.com", false}, Case{"-h", false}, Case{"", false}})
    EXPECT_EQ(open_customer_web_address(c.www), c.opened) << c.www;
  setenv("PATH", saved_path.c_str(), 1);
  std::ifstream in(log);
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Exactly two calls, each with one argument.
  EXPECT_EQ(all, "[http://www.example.com]\n[https://example.com/x y]\n");
}


// SPRKODP fills the city from a known postcode and offers to add an unknown one. SPRKRAJP adds an
// unknown country only with right 1 and refuses a code that already exists.
TEST_F(CustomerRegister, PostcodesAndCountries) {
  ASSERT_TRUE(VANTOPEN(customer_table::Postcodes, {}, "P"));
  table::Area& codes = table::area(customer_table::Postcodes);
  ASSERT_TRUE(codes.append_blank());
  codes.put("KOD_POCZ", Value("00-950"));
  codes.put("MIASTO", Value("WARSZAWA"));
  codes.commit();
  VANTCLOSE(Value(customer_table::Postcodes));
  Value buffer = Value::array(kl_buffer::Size);
  at_ref(buffer, kl_buffer::City) = Value(std::string(20, ' '));
  // A known postcode fills the city with no question asked.
  EXPECT_TRUE(SPRKODP(Value("00-950"), buffer));
  EXPECT_EQ(std::string(rtrim(at(buffer, kl_buffer::City).text())), "WARSZAWA");
  EXPECT_TRUE(boxes.empty());

  // An unknown postcode: "TAK", the city, PgDn.
  con->script({Event::key(key::Enter), Event::key(key::Enter)});
  con->script_text("KRAKOW");
  con->script({Event::key(key::PgDn)});
  // Answering "TAK" and typing the city adds 31-001 to the postcodes and puts KRAKOW into the
  // buffer.
  EXPECT_TRUE(SPRKODP(Value("31-001"), buffer));
  EXPECT_EQ(boxes.front(), std::string("Brak kodu pocztowego! Czy dopisać?"_cp));
  EXPECT_EQ(std::string(rtrim(at(buffer, kl_buffer::City).text())), "KRAKOW");
  EXPECT_EQ(rows_of(customer_table::Postcodes, "KOD_POCZ"), (std::vector<std::string>{"00-950", "31-001"}));

  // An unknown country without right 1 is refused.
  boxes.clear();
  user_level = 2;
  con->script({Event::key(key::Enter)});
  // At level 2, without right 1, the unknown country is only reported and SPRKRAJP returns false.
  EXPECT_FALSE(SPRKRAJP(Value("XX"), buffer));
  EXPECT_EQ(boxes, std::vector<std::string>{"Brak takiego kodu kraju!"});

  // With right 1 it is added: "TAK", the code as typed, a name.
  boxes.clear();
  user_level = 1;
  con->script({Event::key(key::Enter), Event::key(key::Enter)});
  con->script_text("KRAINA");
  con->script({Event::key(key::PgDn)});
  // With right 1, the code is kept as typed and the country name goes into the buffer's country
  // entry.
  EXPECT_TRUE(SPRKRAJP(Value("XX"), buffer));
  EXPECT_EQ(boxes.front(), std::string("Brak kodu kraju! Czy dopisać?"_cp));
  EXPECT_EQ(std::string(rtrim(at(buffer, kl_buffer::Country).text())), "KRAINA");
  EXPECT_EQ(rows_of(customer_table::Countries, "KODKRAJU"), (std::vector<std::string>{"XX"}));

  // A code that exists already is a duplicate in that form.
  boxes.clear();
  con->script({Event::key(key::Enter)});
  con->script_text("XX");
  con->script({Event::key(key::Enter), Event::key(key::Esc)});
  // Typing the existing XX in the add form gives "Duplikat". Esc then abandons the add, so only
  // one XX row is stored.
  EXPECT_FALSE(SPRKRAJP(Value("YY"), buffer));
  EXPECT_NE(std::find(boxes.begin(), boxes.end(), "Duplikat"), boxes.end()) << ::testing::PrintToString(boxes);
  EXPECT_EQ(rows_of(customer_table::Countries, "KODKRAJU"), (std::vector<std::string>{"XX"}));
  EXPECT_EQ(con->script_left(), 0u);
}

// POLAKL's chooser stores the marked entries as whole codes. Marking the 12th adds UE_KRAJ, and
// the plain KRAJ stays optional.
TEST_F(CustomerRegister, RequiredFieldChooserKeepsWholeCodes) {
  vars::set("MKLPOLA", Value("NIP"));
  // Down to "Kraj-skrót" (12th) and mark it with Space, then Enter.
  std::vector<Event> keys;
  // Eleven Down presses from the first entry reach the 12th.
  for (int i = 0; i < 11; ++i) keys.push_back(Event::key(key::Down));
  keys.push_back(Event::key(' '));
  keys.push_back(Event::key(key::Enter));
  for (const Event& e : keys) con->script({e});
  POLAKL();
  EXPECT_EQ(customer_parameter_text("MKLPOLA"), "NIP UE_KRAJ");
  // KRAJ is not a required code, since only whole codes count.
  EXPECT_TRUE(NPUSTE(Value(""), "KRAJ"));
}


// Another workstation holds a lock on record 1. Storing the description asks "Treść nie
// zapisana.": Tak retries and stores, Nie leaves the old text. The consent button neither changes
// ZGODA nor asks anything.
TEST_F(CustomerRegister, DescriptionAndConsentUnderAnotherWorkstationsLock) {
  add_customer("ALFA", "", "");
  ASSERT_TRUE(VANTOPEN(customer_table::Customers, {}, "P"));
  table::select(customer_table::Customers);
  table::Area& kl = table::current();
  kl.go_to(1);
  vars::set("PRNTR", Value(1));
  // hold starts another workstation that opens KLIENCI and locks record 1. holding reports whether
  // both the open and the lock succeeded.
  auto hold = [] {
    return std::make_unique<testing::OtherWorkstation>([](const std::function<void(bool)>& holding) {
      table::close_all();
      holding(table::use("C:\\KL\\KLIENCI.DBF", "KL", false) && table::current().lock_record(1));
      return 0;
    });
  };
  // The other workstation lets go when the question comes up.
  std::unique_ptr<testing::OtherWorkstation> other;
  // Each box text is recorded. When the not-stored question comes up, the lock is released, so the
  // retry answered with "Tak" can succeed.
  functions::add("MYALERT", [this, &other](std::span<Value> a) -> Value {
    boxes.push_back(arg(a, 1).is_text() ? arg(a, 1).text() : std::string());
    if (other && boxes.back().starts_with(std::string("Treść nie zapisana."_cp))) other->release();
    return MYALERT_fn(a);
  });
  const std::string not_stored = std::string("Treść nie zapisana.;Czy próbować ponownie ?"_cp);

  // "Tak" once the lock is gone stores the description.
  other = hold();
  ASSERT_TRUE(other->holding());
  con->script_text("Opis");
  con->script({Event::key(key::CtrlEnd)});
  con->script_pause(2);
  con->script({Event::key(key::Esc), Event::key(key::Enter)});
  // NOTES edits the OPIS field of alias KL; the first save fails under the held lock, and "Tak"
  // then stores it.
  NOTES("KL", "OPIS", "Opis klienta");
  EXPECT_NE(std::find(boxes.begin(), boxes.end(), not_stored), boxes.end());
  EXPECT_EQ(std::string(rtrim(kl.get("OPIS").text())), "Opis");
  EXPECT_TRUE(kl.locked_records().empty());
  EXPECT_EQ(con->script_left(), 0u) << ::testing::PrintToString(boxes);

  // "Nie" leaves it as it was.
  boxes.clear();
  other = hold();
  ASSERT_TRUE(other->holding());
  con->script_text("X");
  con->script({Event::key(key::CtrlEnd)});
  con->script_pause(2);
  // Right and Enter answer "Nie", so OPIS keeps "Opis" from the first round.
  con->script({Event::key(key::Esc), Event::key(key::Right), Event::key(key::Enter)});
  NOTES("KL", "OPIS", "Opis klienta");
  EXPECT_NE(std::find(boxes.begin(), boxes.end(), not_stored), boxes.end());
  EXPECT_EQ(std::string(rtrim(kl.get("OPIS").text())), "Opis");
  EXPECT_EQ(con->script_left(), 0u) << ::testing::PrintToString(boxes);

  // The consent button under a held lock changes nothing and asks nothing.
  boxes.clear();
  other = hold();
  ASSERT_TRUE(other->holding());
  const bool consent = kl.get("ZGODA").logical();
  // After the pause, the key presses choose the consent button under the held lock. The one box
  // that opens names the user WEZ_UZYT returns.
  con->script({Event::key(key::Right), Event::key(key::Right), Event::key(key::Enter)});
  con->script_pause(2);
  functions::add("WEZ_UZYT", [](std::span<Value>) { return Value("ADMIN"); });
  STDANEOSOB();
  EXPECT_EQ(other->release(), 0);
  EXPECT_EQ(kl.get("ZGODA").logical(), consent);
  ASSERT_EQ(boxes.size(), 1u) << ::testing::PrintToString(boxes);
  // The lock is still held when STDANEOSOB returns and is released only here, so the only box is
  // the information naming ADMIN.
  EXPECT_NE(boxes[0].find(std::string("Identyfikator wprowadzającego: ADMIN;Zgłoszono sprzeciw"_cp)), std::string::npos);
  EXPECT_EQ(con->script_left(), 0u);
}


// The card's final check of its account number and the append hold the
// customers table: another workstation between its own check and append
// (holding the table) is waited for, and the number it took meanwhile
// brings the duplicate question, so no number is stored twice.
TEST_F(CustomerRegister, TheAccountNumberIsCheckedAndAppendedUnderTheTablesLock) {
  // ALFA holds 14000, and the card is about to append 14001.
  add_customer("ALFA", "", "14000");
  vars::set("PRNTF", Value(1));
  vars::set("PRNTR", Value(1));
  // The other workstation holds the table and appends 14001 when let go.
  std::unique_ptr<testing::OtherWorkstation> other =
      std::make_unique<testing::OtherWorkstation>([](const std::function<void(bool)>& holding) {
        // The other workstation locks the whole customers table and reports that. Once released,
        // it appends OBCY with 14001 and exits with 0.
        table::close_all();
        const bool held = VANTOPEN(customer_table::Customers, {}, "P") &&
                          table::area(customer_table::Customers).lock_file();
        holding(held);
        table::Area& kl = table::area(customer_table::Customers);
        if (!held || !kl.append_blank()) return 1;
        kl.put("KLIENT", Value("OBCY"));
        kl.put("NUMER_K", Value("14001"));
        kl.commit();
        kl.unlock();
        table::close_all();
        return 0;
      });
  ASSERT_TRUE(other->holding());
  // Whichever wait comes first gives up after its second and asks; the
  // other workstation finishes meanwhile.
  functions::add("MYALERT", [this, &other](std::span<Value> a) -> Value {
    // The first box starting with "UWAGA!;" is a wait prompt. Releasing there lets the other
    // workstation append 14001 before the card checks its number.
    boxes.push_back(arg(a, 1).is_text() ? arg(a, 1).text() : std::string());
    if (other && boxes.back().starts_with("UWAGA!;")) {
      EXPECT_EQ(other->release(), 0);
      other.reset();
    }
    return MYALERT_fn(a);
  });
  ASSERT_TRUE(VANTOPEN(customer_table::Customers, {}, "P"));
  table::select(customer_table::Customers);
  // The card with the number proposed when its symbol was typed: PgDn, the
  // wait, "Ponowić dostęp"; "Zmień numer" at the question, then Esc and
  // the message.
  Value buffer = load_customer(true);
  // The card's account is set to 14001, the number the other workstation will take.
  at_ref(buffer, kl_buffer::Account) = Value("14001");
  con->script({Event::key(key::PgDn)});
  con->script_pause(2);
  con->script({Event::key(key::Enter), Event::key(key::Right), Event::key(key::Enter), Event::key(key::Esc),
               Event::key(key::Enter)});
  Value symbol("NOWY"), name;
  // The duplicate question names OBCY. "Zmień numer" and Esc abandon the card, so RKB_DOP_KL
  // returns false.
  EXPECT_FALSE(RKB_DOP_KL(symbol, name, buffer));
  EXPECT_NE(std::find(boxes.begin(), boxes.end(),
                      std::string("Uwaga - Duplikat!!!;Klient OBCY;ma ten sam numer konta:;14001        ")),
            boxes.end())
      << ::testing::PrintToString(boxes);
  // No 14001 is stored twice: only ALFA's and OBCY's rows exist.
  EXPECT_EQ(rows_of(customer_table::Customers, "NUMER_K"), (std::vector<std::string>{"14000", "14001"}));
  EXPECT_EQ(rows_of(customer_table::Customers, "KLIENT"), (std::vector<std::string>{"ALFA", "OBCY"}));
  EXPECT_EQ(con->script_left(), 0u);
}

// MKLKBR set to "T" makes the card check the branch. An unknown symbol can be added with a
// description when the user has right 1.
TEST_F(CustomerRegister, MissingBranchAddedFromTheCard) {
  vars::declare_public("MKLKBR") = Value("T");
  ASSERT_TRUE(VANTOPEN(customer_table::Customers, {}, "P"));
  table::select(customer_table::Customers);
  // Down to the branch, "XY" refused as missing, "Tak", a description;
  // Enter again takes the symbol now there; PgDn writes.
  con->script({Event::key(key::Down), Event::key(key::Down), Event::key(key::Down), Event::key(key::Down),
               Event::key(key::Down)});
  // XY is typed into the branch field, reached by five Down presses.
  con->script_text("XY");
  con->script({Event::key(key::Enter), Event::key(key::Enter)});
  con->script_text("HURTOWNIE");
  con->script({Event::key(key::Enter), Event::key(key::Enter), Event::key(key::PgDn)});
  Value symbol("NOWY"), name;
  EXPECT_TRUE(RKB_DOP_KL(symbol, name));
  EXPECT_NE(std::find(boxes.begin(), boxes.end(), std::string("Brak symbolu XY w tabeli BRANŻ.;Dopisać ten symbol ?"_cp)),
            boxes.end()) << ::testing::PrintToString(boxes);
  EXPECT_EQ(rows_of(customer_table::Branches, "OPIS"), (std::vector<std::string>{"HURTOWNIE"}));
  EXPECT_EQ(rows_of(customer_table::Customers, "BRANZA"), (std::vector<std::string>{"XY"}));
  EXPECT_EQ(con->script_left(), 0u);

  // Without right 1 the symbol is only reported.
  boxes.clear();
  // Without right 1, DODBRANZE only reports the missing symbol and returns false.
  user_level = 2;
  con->script({Event::key(key::Enter)});
  EXPECT_FALSE(DODBRANZE("ZZ"));
  EXPECT_EQ(boxes, std::vector<std::string>{std::string("Brak symbolu ZZ w tabeli BRANŻ"_cp)});
}

}  // namespace
}  // namespace kpr
