/*
 * Tests the ledger's picker functions and its field and text helpers, built on SumsFixture. Each
 * test fills a table (column definitions, the column register, users, batch headers) or lays out
 * the demo installation, then sets up a field whose value lives in a shared cell. It scripts keys,
 * calls the function, and checks the answer, the field's new value and the screens the probe
 * console recorded. Other tests cover the user-number check, amount texts made from the MEMWAR
 * picture, the trial-directory test and the multi-month choice.
 */
#include "ledger/ledger_pickers.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <memory>

#include "data/table_access.h"
#include "framework/users/users.h"
#include "ledger/batches/batch_directories.h"
#include "platform/core/cp852.h"
#include "platform/core/dates.h"
#include "platform/text/codepage.h"
#include "demo/demo_installation.h"
#include "registers/registers.h"
#include "tests/ledger/sums_fixture.h"
#include "tests/ledger/user_rows.h"
#include "ui/lists/browse.h"
#include "ui/forms/field_checks.h"

using namespace kpr;
using ::testing::HasSubstr;
using ::testing::Not;
using kpr::testing::dump_rows;

namespace {

// get and set both capture the same shared cell, so a picker writing the field changes what
// value() reads. reset_field replaces both cell and field together.
struct LedgerPickers : kpr::testing_support::SumsFixture {
  std::shared_ptr<Value> cell;
  FieldAccess field;

  void SetUp() override {
    SumsFixture::SetUp();
    register_ledger_picker_functions();
    register_browse_functions();
    // This SETDRVRPATH answers the ledger directory for any argument, not only the code the
    // fixture's version checks.
    functions::add("SETDRVRPATH", [](std::span<Value>) -> Value { return Value("C:\\KPR\\"); });
    reset_field(13);
  }

  // A field of the width given, holding `text`.
  void reset_field(int width, const std::string& text = {}) {
    // The text is padded to the field's width, so "07" at width 13 gains 11 spaces; value() trims
    // them off again.
    cell = std::make_shared<Value>(Value(padr(text, width)));
    field = FieldAccess{};
    field.get = [c = cell] { return *c; };
    field.set = [c = cell](const Value& v) { *c = v; };
    field.prompt = "Kolumna";
  }
  std::string value() const { return std::string(rtrim(cell->text())); }

  // The row of the dump holding the text, "" when none does.
  static std::string row_with(const std::string& dump, const std::string& text) {
    for (const std::string& r : dump_rows(dump))
      if (r.find(text) != std::string::npos) return r;
    return {};
  }
  // The part of a row from the text on, without the window's right frame.
  static std::string from(const std::string& row, const std::string& text) {
    size_t p = row.find(text);
    if (p == std::string::npos) return {};
    std::string rest = row.substr(p);
    // Box-drawing characters take three bytes in UTF-8, so each edge is compared as a three-byte
    // suffix.
    for (const char* edge : {"║", "╗", "╝"})
      if (rest.size() >= 3 && rest.compare(rest.size() - 3, 3, edge) == 0) rest.resize(rest.size() - 3);
    return std::string(rtrim(rest));
  }

  // The records are committed and the table closed before returning, so a picker must open it
  // itself.
  void definitions(std::initializer_list<std::pair<const char*, std::string_view>> rows) {
    table::Area& d = open(kpr_table::ColumnDefinitions);
    for (auto [code, name] : rows) {
      ASSERT_TRUE(d.append_blank());
      d.put("KONTO", Value(code));
      d.put("NAZWA", Value(std::string(name)));
    }
    d.commit();
    close(kpr_table::ColumnDefinitions);
  }

  void users(std::initializer_list<std::pair<const char*, const char*>> rows) {
    kpr::testing_support::add_users(rows);
  }
};

// The codes beginning with the typed "07" are listed, and Down then Enter picks the second, 07001.
// The table is closed again after the call, since it was closed before.
TEST_F(LedgerPickers, DefinitionsPickerListsTheCodesThatBeginWithTheTypedText) {
  definitions({{"07", "Sprzedaż"_cp}, {"07001", "Sprzedaż towarów"_cp}, {"08", "Pozostałe"_cp}, {"10", "Zakup"}});
  reset_field(13, "07");
  con->script_keys({key::Down, key::Enter});
  EXPECT_TRUE(TABDEFPLK(field));
  EXPECT_EQ(value(), "07001");
  const std::string dump = con->shown.front();
  EXPECT_THAT(dump, HasSubstr("Definicja kolumn"));
  EXPECT_NE(row_with(dump, "07      Sprzedaż"), "");
  EXPECT_NE(row_with(dump, "07001   Sprzedaż towarów"), "");
  EXPECT_THAT(dump, Not(HasSubstr("Pozostałe")));
  EXPECT_THAT(dump, Not(HasSubstr("Zakup")));
  EXPECT_FALSE(table::area(kpr_table::ColumnDefinitions).used()) << "opened for the call only";

  // Nothing begins with 09: no list, a tone, nothing chosen.
  reset_field(13, "09");
  con->shown.clear();
  EXPECT_FALSE(TABDEFPLK(field));
  EXPECT_TRUE(con->shown.empty());
  EXPECT_EQ(value(), "09");
}

TEST_F(LedgerPickers, ColumnPickerShowsTheBalanceAndTabSwitchesToTheNameOrder) {
  vars::set("MEMMC", Value("202401"));
  vars::set("MEMMM", Value("03"));
  // The balance shown for 07002, 25.00, is set against its rows of 30 and 5; 07001 shows 100.00.
  register_row("07001", {{1, 100}});
  register_row("07002", {{2, 30}}, {{3, 5}});
  register_row("10001", {});
  table::Area& k = open(kpr_table::ColumnRegister);
  for (auto [code, name] : {std::pair{"07001", "Sprzedaż towarów"_cp}, std::pair{"07002", "Alfa"_cp},
                            std::pair{"10001", "Zakup towarów handlowych i materiałów według cen"_cp}}) {
    k.set_order(1);
    ASSERT_TRUE(k.seek(Value(code)));
    k.put("NAZWA", Value(std::string(name)));
  }
  k.commit();
  close(kpr_table::ColumnRegister);

  reset_field(13, "07");
  // Tab switches to the name order, where Alfa comes first, so Enter takes 07002.
  con->script_keys({key::Tab, key::Enter});
  EXPECT_TRUE(TABKONTO(field));
  EXPECT_EQ(value(), "07002") << "the first record of the name order";

  const std::string first = con->shown.front();
  EXPECT_THAT(first, HasSubstr("Kolumna - Tab zmiana uporządkowania"));
  EXPECT_THAT(first, HasSubstr("»Kolumna«"));
  // Each row ends at the list window's edge.
  EXPECT_EQ(from(row_with(first, "Saldo"), "Kolumna"), "Kolumna " + padr("Nazwa", 30) + "        Saldo    │");
  EXPECT_EQ(from(row_with(first, "07001"), "07001"),
            "07001   " + cp::to_utf8(padr("Sprzedaż towarów"_cp, 30)) + "       100.00   │");
  EXPECT_EQ(from(row_with(first, "07002"), "07002"), "07002   " + padr("Alfa", 30) + "        25.00   │");
  EXPECT_THAT(first, Not(HasSubstr("10001")));
  EXPECT_NE(row_with(first, std::string("══════════")), "") << "a line under the list";

  // After Tab: the name order over every column, the other marker.
  const std::string after = con->shown.back();
  EXPECT_THAT(after, HasSubstr("» Nazwa «"));
  EXPECT_THAT(after, Not(HasSubstr("»Kolumna«")));
  auto rows = dump_rows(after);
  size_t alfa = 0, sales = 0;
  for (size_t i = 0; i < rows.size(); ++i) {
    if (rows[i].find("07002   Alfa") != std::string::npos) alfa = i;
    if (rows[i].find("07001   Sprzedaż") != std::string::npos) sales = i;
  }
  ASSERT_GT(alfa, 0u);
  EXPECT_EQ(sales, alfa + 1);
  EXPECT_EQ(table::area(kpr_table::ColumnRegister).used(), false);
}

// The register is left open by the test, and 10001's long name is cut to fit with "...". Esc
// answers false and leaves the field as typed, and the register stays open because it was open
// before the call.
TEST_F(LedgerPickers, LongNamesAreCutAndEscChoosesNothing) {
  register_row("10001", {});
  table::Area& k = open(kpr_table::ColumnRegister);
  k.go_top();
  k.put("NAZWA", Value(std::string("Zakup towarów handlowych i materiałów według cen"_cp)));
  k.commit();
  reset_field(13, "1");
  con->script_keys({key::Esc});
  EXPECT_FALSE(TABKONTO(field));
  EXPECT_EQ(value(), "1");
  EXPECT_NE(row_with(con->shown.front(), "10001   Zakup towarów handlowych i ... "), "");
  EXPECT_TRUE(table::area(kpr_table::ColumnRegister).used()) << "an open register stays open";
}

TEST_F(LedgerPickers, CustomerPickerShowsTheListEvenForOneCustomer) {
  // The demo installation's customers, wherever its data set keeps them.
  demo::DemoSettings settings;
  settings.root = root.string();
  std::string error;
  ASSERT_EQ(demo::lay_out(settings, error), demo::Outcome::Created) << error;
  std::string customers_dir;
  for (const auto& e : std::filesystem::recursive_directory_iterator(root / "C" / "TQ" / "DEMO"))
    if (e.path().filename() == "KLIENCI.DBF") customers_dir = e.path().parent_path().string();
  ASSERT_FALSE(customers_dir.empty());
  // The path after root/C is prefixed with "C:" and given backslashes: a directory at
  // root/C/TQ/DEMO/X becomes C:\TQ\DEMO\X\.
  std::string family = "C:" + customers_dir.substr((root / "C").string().size()) + "/";
  std::replace(family.begin(), family.end(), '/', '\\');
  functions::add("SETDRVRPATH", [family](std::span<Value>) -> Value { return Value(family); });
  // Even a single customer beginning with "ORA" is shown in a list, where Enter takes ORANGE; area
  // 33 is closed again afterwards.
  reset_field(15, "ORA");
  con->script_keys({key::Enter});
  EXPECT_TRUE(TABKLIENT(field));
  EXPECT_EQ(value(), "ORANGE");
  const std::string dump = con->shown.front();
  EXPECT_THAT(dump, HasSubstr("Klienci z Kartoteki klientów"));
  EXPECT_THAT(dump, HasSubstr("Orange Polska S.A."));
  EXPECT_THAT(dump, Not(HasSubstr("ORLEN")));
  EXPECT_FALSE(table::area(33).used()) << "opened for the call only";
  EXPECT_THAT(row_with(dump, "Klient"), HasSubstr("Numer kolumny"));
}

// With no header table open, TABDOWOD answers false. After OPENDOW_PK the two headers go in out of
// order, and the list is in number order, so Enter on its first row takes PK1 although the field
// held PK2.
TEST_F(LedgerPickers, HeaderPickerListsEveryHeaderOfTheOpenBatch) {
  std::filesystem::create_directories(ledger_dir / "PACZ");
  reset_field(10);
  EXPECT_FALSE(TABDOWOD(field)) << "no header table open";
  ASSERT_TRUE(OPENDOW_PK(Value("AP"), Value("C:\\KPR\\PACZ\\")));
  table::Area& h = table::area(kHeaderArea);
  for (auto [number, day] : {std::pair{"PK2", 7}, std::pair{"PK1", 4}}) {
    ASSERT_TRUE(h.append_blank());
    h.put("NRDOW", Value(number));
    h.put("DATA_DOW", Value(make_date(2024, 3, day)));
  }
  h.commit();
  reset_field(10, "PK2");
  con->script_keys({key::Enter});
  EXPECT_TRUE(TABDOWOD(field));
  EXPECT_EQ(value(), "PK1") << "every header, in number order";
  const std::string dump = con->shown.front();
  EXPECT_NE(row_with(dump, "PK1        " + dtoc(make_date(2024, 3, 4))), "");
  EXPECT_NE(row_with(dump, "PK2        "), "");
  EXPECT_EQ(from(row_with(dump, " DATA PK"), "PK"), padr("PK", 10) + " DATA PK       │");  // to the edge
}

TEST_F(LedgerPickers, UserNumberFieldCheck) {
  users({{" 0", "ADMIN"}, {" 5", "ANNA"}, {"12", "JAN"}});
  Value entries = Value::array();
  con->script_keys({key::Esc});
  // A first WYB_NRUZYT call, left with Esc, fills entries with the users' numbers for SPR_ZN to
  // check against.
  WYB_NRUZYT(entries);
  struct Case {
    std::string typed;
    bool accepted;
    std::string stored;
  };
  // Accepted numbers are deduplicated, sorted and right-aligned to two characters, so "12 5 "
  // becomes " 5 12". A double space or the unknown 7 is refused with the field left as typed, and
  // blanks pass. No case shows a box.
  const std::vector<Case> cases = {
      {"5 12 5", true, " 5 12"},
      {"12 5 ", true, " 5 12"},
      {"5  12", false, "5  12"},
      {"7", false, "7"},
      {"12 0", true, " 0 12"},
      {"", true, ""},
  };
  for (const Case& c : cases) {
    reset_field(45, c.typed);
    boxes.clear();
    EXPECT_EQ(SPR_ZN(field, entries), c.accepted) << c.typed;
    EXPECT_EQ(cell->text(), padr(c.stored, 45)) << c.typed;
    EXPECT_TRUE(boxes.empty()) << "no message: " << c.typed;
  }
}

TEST_F(LedgerPickers, AmountTexts) {
  struct Case {
    const char* picture;
    double amount;
    bool short_picture;
    std::string text;
  };
  // N2SFK formats with the MEMWAR picture itself; N2SFKK uses a 15-character picture. That is "
  // 9,999,999.99" for the shorter picture and "9999,999,999.99" for the longer, as the two checks
  // after the loop show.
  const std::vector<Case> cases = {
      {"9,999,999.99", 1234.5, false, "    1,234.50"},
      {"9,999,999.99", 1234.5, true, "       1,234.50"},
      {"99,999,999,999.99", 1234567.891, true, "   1,234,567.89"},
      {"99,999,999,999.99", -5, false, "            -5.00"},
  };
  for (const Case& c : cases) {
    vars::set("MEMWAR", Value(c.picture));
    Value amount = Value::num(c.amount, 2);
    EXPECT_EQ(c.short_picture ? N2SFKK(amount) : N2SFK(amount), c.text) << c.picture << " " << c.amount;
  }
  vars::set("MEMWAR", Value("9,999,999.99"));
  EXPECT_EQ(transform(Value::num(1234567.89, 2), "   9,999,999.99"), N2SFKK(Value::num(1234567.89, 2)));
  vars::set("MEMWAR", Value("99,999,999,999.99"));
  EXPECT_EQ(transform(Value::num(1234567.89, 2), "9999,999,999.99"), N2SFKK(Value::num(1234567.89, 2)));
}

TEST_F(LedgerPickers, UsersAreListedOnceAndTheChosenNumbersAnswered) {
  Value entries = Value::array();
  // Without a users table the opener reports it in a box, dismissed by Enter, and the answer is
  // empty with no choice list shown.
  con->script_keys({key::Enter});  // the opener's report of the missing table
  EXPECT_EQ(WYB_NRUZYT(entries), "") << "no users table";
  EXPECT_TRUE(entries.arr().empty());
  EXPECT_THAT(con->shown.back(), Not(HasSubstr("Wybierz")));
  con->shown.clear();

  // Number 5 appears twice but is listed once, with the first name only. Down, Space, Down, Space
  // marks 5 and 12, answered as "5 12" padded to 50, and the users table is closed again
  // afterwards.
  users({{" 0", "ADMIN"}, {" 5", "ANNA"}, {"12", "JAN"}, {" 5", "ANNA2"}});
  con->script_keys({key::Down, key::Space, key::Down, key::Space, key::Enter});
  const std::string chosen = WYB_NRUZYT(entries);
  EXPECT_EQ(chosen, padr("5 12", 50));
  ASSERT_EQ(entries.arr().size(), 3u);
  const std::string dump = con->shown.front();
  EXPECT_THAT(dump, HasSubstr("Wybierz użytkownika :"));
  EXPECT_THAT(dump, HasSubstr(" 0 ADMIN"));
  EXPECT_THAT(dump, HasSubstr(" 5 ANNA"));
  EXPECT_THAT(dump, HasSubstr("12 JAN"));
  EXPECT_THAT(dump, Not(HasSubstr("ANNA2")));
  EXPECT_FALSE(table::area(3).used());
}

// A directory counts as holding something when it has a file or a subdirectory; an empty or
// missing directory does not.
TEST_F(LedgerPickers, TrialDirectoryHoldsSomethingOrNot) {
  std::filesystem::create_directories(ledger_dir / "PROBA" / "PUSTY");
  EXPECT_FALSE(PROBAEXIST(Value("C:\\KPR\\PROBA\\PUSTY\\")));
  EXPECT_TRUE(PROBAEXIST(Value("C:\\KPR\\PROBA\\"))) << "a subdirectory counts";
  std::ofstream(ledger_dir / "PROBA" / "PUSTY" / "WYDRUK.TXT") << "x";
  EXPECT_TRUE(PROBAEXIST(Value("C:\\KPR\\PROBA\\PUSTY\\")));
  EXPECT_FALSE(PROBAEXIST(Value("C:\\KPR\\BRAK\\")));
}

TEST_F(LedgerPickers, MonthsAreAnsweredAsTwoDigitNumbers) {
  // Two Downs reach March, where Space marks it; Down and Space mark April, and Enter answers "03
  // 04".
  con->script_keys({key::Down, key::Down, key::Space, key::Down, key::Space, key::Enter});
  EXPECT_EQ(WYB_MC_MULTI(), "03 04");
  EXPECT_THAT(con->shown.front(), HasSubstr("Wybierz miesiąc:"));
  EXPECT_THAT(con->shown.front(), HasSubstr("marzec"));
}

}  // namespace

// Enter with nothing marked takes the month under the cursor; Esc takes
// none, marked or not.
TEST_F(LedgerPickers, EnterAloneTakesTheMonthUnderTheCursor) {
  // Each case's keys are scripted and WYB_MC_MULTI runs once. In "marked ones win", January is
  // marked while the cursor rests on March, and only "01" is answered.
  struct Case {
    const char* what;
    std::vector<int> keys;
    std::string months;
  } cases[] = {
      {"Enter on March", {key::Down, key::Down, key::Enter}, "03"},
      {"Enter on January", {key::Enter}, "01"},
      {"marked ones win", {key::Space, key::Down, key::Down, key::Enter}, "01"},
      {"Esc", {key::Down, key::Esc}, ""},
      {"Esc after marking", {key::Space, key::Esc}, ""},
  };
  for (const Case& c : cases) {
    for (int k : c.keys) con->script_keys({k});
    EXPECT_EQ(WYB_MC_MULTI(), c.months) << c.what;
  }
}
