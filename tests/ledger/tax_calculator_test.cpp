#include "ledger/tax/tax_calculator.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "data/table_access.h"
#include "demo/demo_installation.h"
#include "framework/data_sets/data_sets.h"
#include "framework/startup/startup.h"
#include "framework/users/users.h"
#include "ledger/tax/tax_tables.h"
#include "platform/text/codepage.h"
#include "print/printers/control_codes.h"
#include "print/reports/output_menu.h"
#include "print/printers/printer_config.h"
#include "tests/ledger/other_workstation.h"
#include "tests/ledger/sums_fixture.h"
#include "ui/help/help.h"
#include "ui/lists/browse.h"

using namespace kpr;
using ::testing::HasSubstr;

namespace {

constexpr const char* kDemoLedger = "C:\\TQ\\DEMO\\KPR\\";
constexpr const char* kOtherLedger = "C:\\TQ\\FILIA\\KPR\\";

// The demo installation with the user logged in and the demo data set
// current, and fixture T: an accounting year 2024 processed in June.
struct TaxCalculator : kpr::testing_support::SumsFixture {
  std::string demo_set;  // the demo data set's name (code page 852)

  void SetUp() override {
    SumsFixture::SetUp();
    demo::DemoSettings settings;
    settings.root = root.string();
    std::string error;
    ASSERT_NE(demo::lay_out(settings, error), demo::Outcome::Failed) << error;
    register_data_set_functions();
    register_tax_table_functions();
    register_tax_calculator_functions();
    register_browse_functions();
    USER_SYSTEM(15);
    Value user = default_user_record();
    at_ref(user, ur::Number) = Value(" 0");
    at_ref(user, ur::Recno) = Value(1);
    H_SETGET(user);
    choose_set(1, 1);
    demo_set = at(SETDRVRTAKE(), dsd::SetName).text();
    ASSERT_EQ(SETDRVRPATH("15_KPR"), kDemoLedger);

    vars::set("MEMMC", Value("202401"));
    vars::set("MEMMM", Value("06"));
    scale_row("2024", 0, 120000, 0, 12);
    scale_row("2024", 120000, 0, 14400, 32);
    close(kpr_table::TaxScale);
    // Fixture T's definitions in place of the demo's.
    table::Area& d = open(kpr_table::RevenueCostRanges);
    for (d.go_top(); !d.eof(); d.skip()) d.delete_record();
    d.commit();
    for (auto [kind, sub, from, to] : {std::tuple{"D", " ", "07000", "08999"}, std::tuple{"K", " ", "10000", "14999"},
                                       std::tuple{"O", "D", "20000", "20999"}, std::tuple{"O", "P", "21000", "21999"}})
      definition(kind, sub, "DEMO", demo_set, from, to, 100);
    close(kpr_table::RevenueCostRanges);
    register_row("07001", {{1, 25000}, {2, 25000}, {3, 25000}, {4, 25000}, {5, 25000}, {6, 25000}});
    register_row("10001", {{3, 20000}});
    register_row("20001", {{6, 2000}});
    register_row("21001", {{6, 500}});
    register_row("00000", {{1, 5000}, {6, 4000}});
    close(kpr_table::ColumnRegister);
    book_line("00000", 1, 5000);
    book_line("00000", 6, 4000);
    close(kpr_table::Book);
  }
  void TearDown() override {
    reset_data_sets();
    reset_users();
    SumsFixture::TearDown();
  }

  void choose_set(int branch, int set) {
    for (int id : {20, 21, 22, 23}) ASSERT_TRUE(VANTOPEN(id));
    Value all = Value::block([](std::span<Value>) { return Value(true); });
    Value d;
    ASSERT_TRUE(SETDRVRREAD(d, branch, set, Value(), all, all));
    SETDRVRNEW(d);
    for (int id : {20, 21, 22, 23}) VANTCLOSE(Value(id));
  }

  void append(int id, std::initializer_list<std::pair<const char*, Value>> fields) {
    table::Area& a = table::area(id);
    ASSERT_TRUE(a.append_blank());
    for (const auto& [name, v] : fields) a.put(name, v);
    a.commit();
  }

  // A second branch FILIA with the set "Drugi" (number 2), its ledger in
  // its own directory, allowed to the user when `allowed`.
  void second_set(bool allowed) {
    for (int id : {20, 21, 22, 23}) ASSERT_TRUE(VANTOPEN(id));
    append(23, {{"SETGROUP", Value("FILIA")}, {"NAME", Value("Filia")}, {"GROUP", Value(2)},
                {"PATH", Value("C:\\TQ\\FILIA\\")}});
    append(20, {{"SET", Value(2)}, {"NAME", Value("Drugi")}, {"SYSTEMS", Value("15")}, {"SETGROUP", Value("FILIA")}});
    append(22, {{"CLASS", Value(900)}, {"NAME", Value("Ksiega filii")}, {"TYPE", Value("15_KPR")},
                {"PATH", Value(kOtherLedger)}});
    append(21, {{"SET", Value(2)}, {"CLASS", Value(900)}, {"TYPE", Value("15_KPR")}});
    for (int id : {20, 21, 22, 23}) VANTCLOSE(Value(id));
    ASSERT_TRUE(OPENUSER());
    table::Area& uz = table::area(kUsersTable);
    uz.go_to(1);
    ASSERT_TRUE(uz.lock_record());
    uz.put("SETS", Value(allowed ? "1 2" : "1"));
    uz.put("GROUPS", Value("1 2"));
    uz.commit();
    VANTCLOSE(Value(kUsersTable));
    std::filesystem::create_directories(root / "C" / "TQ" / "FILIA" / "KPR");
    ASSERT_TRUE(ARCHOPEN(kpr_table::ColumnRegister, {}, "APE", {}, Value(kOtherLedger)));
    table::Area& kso = table::area(kpr_table::ColumnRegister);
    ASSERT_TRUE(kso.append_blank());
    kso.put("KONTO", Value("07001"));
    kso.put("WN02", Value(1000.0));
    kso.commit();
    VANTCLOSE(Value(kpr_table::ColumnRegister));
    definition("D", " ", "FILIA", "Drugi", "07000", "08999", 100);
    close(kpr_table::RevenueCostRanges);
  }

  // The calculation as KALKPOD runs it, the definitions and scale open.
  std::optional<std::vector<SummaryLine>> calculate(int month, bool inventory) {
    EXPECT_TRUE(ARCHOPENALL({kpr_table::RevenueCostRanges, kpr_table::TaxScale}));
    auto lines = calculate_tax(month, inventory);
    close(kpr_table::RevenueCostRanges);
    close(kpr_table::TaxScale);
    return lines;
  }

  // "description|value" of the line whose description starts with the text.
  static std::string line(const std::vector<SummaryLine>& lines, const std::string& utf8) {
    const std::string want = cp::from_utf8(utf8);
    for (const SummaryLine& l : lines)
      if (l.description.starts_with(want)) return utf8 + "|" + std::string(alltrim(l.value));
    return utf8 + "|missing";
  }

  void set_every_share(double percent) {
    table::Area& a = open(kpr_table::RevenueCostRanges);
    ASSERT_TRUE(a.lock_file());
    for (a.go_top(); !a.eof(); a.skip()) a.put("PROCENT", Value(percent));
    a.commit();
    close(kpr_table::RevenueCostRanges);
  }

  void expect_start_set_current() {
    EXPECT_EQ(SETDRVRPAR(1).number(), 1);
    EXPECT_EQ(SETDRVRPATH("15_KPR"), kDemoLedger);
  }
};

TEST_F(TaxCalculator, FixtureT) {
  struct Case {
    int month;
    bool inventory;
    double share;
    std::vector<std::string> want;
  } cases[] = {
      {6, true, 100, {"Przychody|150,000.00", "Koszty|21,000.00", "Dochód|129,000.00", "Dochód po odliczeniach|127,000.00",
                      "Podatek - 32%|16,640.00", "Odliczenia od podatku|500.00", "Podatek po odliczeniach|16,140.00"}},
      {6, false, 100, {"Koszty|20,000.00", "Podatek - 32%|16,960.00", "Podatek po odliczeniach|16,460.00"}},
      {5, true, 100, {"Koszty|20,000.00", "Podatek - 12%|12,600.00"}},
      {6, true, 50, {"Przychody|75,000.00", "Koszty|10,500.00", "Dochód po odliczeniach|63,500.00",
                     "Podatek - 12%|7,620.00", "Podatek po odliczeniach|7,370.00"}},
  };
  for (const Case& c : cases) {
    set_every_share(c.share);
    auto lines = calculate(c.month, c.inventory);
    ASSERT_TRUE(lines.has_value());
    for (const std::string& w : c.want)
      EXPECT_EQ(line(std::vector<SummaryLine>(lines->begin(), lines->begin() + 16), w.substr(0, w.find('|'))), w)
          << c.month << " " << c.inventory << " " << c.share;
  }
  // The branch summary follows line 16 under its branch heading.
  set_every_share(100);
  auto lines = calculate(6, true);
  ASSERT_GT(lines->size(), 18u);
  EXPECT_EQ((*lines)[16].description, " ");
  EXPECT_EQ(std::string(rtrim((*lines)[17].description)), "DEMO");
  EXPECT_EQ((*lines)[17].value, std::string(rtrim(demo_set)));
  EXPECT_EQ((*lines)[14].description, padr(cp::from_utf8(">>Źródła przychodów"), 25));
  expect_start_set_current();
}

TEST_F(TaxCalculator, ScreenAndTheMissingScale) {
  // Month 06 with the inventory: the form confirmed, the lines browsed.
  con->script_keys({key::PgDn});
  con->script_keys({key::Esc});
  KALKPOD();
  EXPECT_THAT(con->shown_with("Wyliczenie podatku"), HasSubstr("Za miesiąc: 06"));
  EXPECT_THAT(con->shown_with("Podatek po odliczeniach"), HasSubstr("16,140.00"));
  EXPECT_THAT(con->shown_with("Podatek po odliczeniach"), HasSubstr("F2 - wydruk"));

  table::Area& sp = open(kpr_table::TaxScale);
  ASSERT_TRUE(sp.lock_file());
  for (sp.go_top(); !sp.eof(); sp.skip()) sp.delete_record();
  sp.commit();
  close(kpr_table::TaxScale);
  boxes.clear();
  con->script_keys({key::Enter});
  KALKPOD();
  EXPECT_TRUE(shown("Brak skali podatkowej dla roku: 2024"));
  EXPECT_TRUE(shown("Skalę dopisuje się w: Administracja -> Tabele pomocnicze"_cp));
}

// A month the calculator has no sums for is refused with a word, not by
// a silent field.
TEST_F(TaxCalculator, TheMonthFieldSaysWhyItRefusesAMonth) {
  for (const char* month : {"13", "31", "00"}) {
    boxes.clear();
    con->script_text(month);         // the full field is left: refused
    con->script_keys({key::Enter});  // the box
    con->script_keys({key::Esc});
    KALKPOD();
    EXPECT_EQ(con->script_left(), 0u) << month;
    EXPECT_TRUE(shown("Nieprawidłowy numer miesiąca.;Podaj miesiąc od 01 do 12."_cp)) << month;
    EXPECT_EQ(con->shown_with("Podatek po odliczeniach"), "") << month;
  }
}

TEST_F(TaxCalculator, BranchesAndDataSets) {
  const std::string failed = cp::from_utf8("Podczas obliczeń wystapił błąd.");
  // An undefined branch: its message, then the calculation ends.
  definition("D", " ", "NIEMA", "Cokolwiek", "07000", "08999", 100);
  close(kpr_table::RevenueCostRanges);
  con->script_keys({key::Enter, key::Enter});
  EXPECT_FALSE(calculate(6, true).has_value());
  EXPECT_TRUE(shown(cp::from_utf8("Niezdefiniowany oddział: NIEMA")));
  EXPECT_TRUE(shown(failed));
  expect_start_set_current();
  table::Area& d = open(kpr_table::RevenueCostRanges);
  ASSERT_TRUE(d.lock_file());
  d.go_bottom();
  d.delete_record();
  d.commit();
  close(kpr_table::RevenueCostRanges);

  // A second set the user may use adds its register under its heading.
  second_set(true);
  boxes.clear();
  auto lines = calculate(6, true);
  ASSERT_TRUE(lines.has_value());
  EXPECT_EQ(line(*lines, "Przychody"), "Przychody|151,000.00");
  bool heading = false;
  for (size_t i = 16; i < lines->size(); ++i)
    if (std::string(rtrim((*lines)[i].description)) == "FILIA" && (*lines)[i].value == "Drugi") {
      heading = true;
      EXPECT_EQ(std::string(alltrim((*lines)[i + 2].value)), "1,000.00");
    }
  EXPECT_TRUE(heading);
  EXPECT_TRUE(boxes.empty());
  expect_start_set_current();

  // Its register held exclusively by another workstation: the question
  // names it as the program names files. "Rezygnacja" ends the calculation
  // with its failure and the start's set current again; "Ponowić dostęp"
  // once the other has let go adds the register.
  const std::string question(
      "UWAGA!;Zbiór chwilowo niedostępny;C:\\TQ\\FILIA\\KPR\\KPRKSO.DBF;jest w użyciu na innym stanowisku.;"
      "Można zaczekać, aż zostanie tam zamknięty,;i ponowić dostęp albo zrezygnować."_cp);
  auto holding_the_register = [] {
    table::close_all();
    return ARCHOPEN(kpr_table::ColumnRegister, {}, "X", {}, Value(kOtherLedger));
  };
  vars::set("PRNTF", Value(1));
  {
    kpr::testing_support::OtherWorkstation other(holding_the_register);
    ASSERT_TRUE(other.held());
    boxes.clear();
    con->script_pause(2);
    con->script_keys({key::Right, key::Enter});  // "Rezygnacja"
    con->script_keys({key::Enter});              // the calculation's failure
    EXPECT_FALSE(calculate(6, true).has_value());
    EXPECT_EQ(con->script_left(), 0u);
    EXPECT_EQ(boxes, (std::vector<std::string>{question, failed}));
    expect_start_set_current();
  }
  {
    kpr::testing_support::OtherWorkstation other(holding_the_register);
    ASSERT_TRUE(other.held());
    kpr::testing_support::ReleaseAtBox let_go(other, question);
    boxes.clear();
    con->script_pause(2);
    con->script_keys({key::Enter});  // "Ponowić dostęp"
    auto again = calculate(6, true);
    EXPECT_EQ(con->script_left(), 0u);
    EXPECT_EQ(let_go.boxes(), 1);
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(line(*again, "Przychody"), "Przychody|151,000.00");
    expect_start_set_current();
  }

  // The same set no longer allowed to the user counts as undefined.
  ASSERT_TRUE(OPENUSER());
  table::area(kUsersTable).go_to(1);
  ASSERT_TRUE(table::area(kUsersTable).lock_record());
  table::area(kUsersTable).put("SETS", Value("1"));
  table::area(kUsersTable).commit();
  VANTCLOSE(Value(kUsersTable));
  boxes.clear();
  con->script_keys({key::Enter, key::Enter});
  EXPECT_FALSE(calculate(6, true).has_value());
  EXPECT_TRUE(shown("Niezdefiniowany zestaw: Drugi"));
  EXPECT_TRUE(shown(failed));
  expect_start_set_current();
}

}  // namespace

// F1 on the calculator's month form, on the month and on the question
// that ends it ("Z remanentem"), opens the texts the demo ships under the
// topics the form names.
TEST_F(TaxCalculator, F1OnTheMonthFormShowsItsTexts) {
  register_help_functions();
  SETHELPING(true);
  HLPINIT();
  ASSERT_TRUE(VANTOPEN(1, Value(), "AP"));  // the help texts
  con->script({Event::fkey(1), Event::key(key::Esc)});  // on the month
  con->script_keys({key::Down});
  con->script({Event::fkey(1), Event::key(key::Esc)});  // on "Z remanentem"
  con->script_keys({key::Esc});
  KALKPOD();
  EXPECT_EQ(con->script_left(), 0u);
  EXPECT_NE(con->shown_with("Miesiąc (01 do 12), do którego kalkulator sumuje przychody i koszty"), "");
  const std::string inventory = con->shown_with("Spacja włącza [X] lub wyłącza [ ] uwzględnienie remanentu");
  EXPECT_NE(inventory.find("Z remanentem: [X]"), std::string::npos) << inventory;
}

// F2 in the list opens the output menu; its "Ekran" shows the calculator's
// print with the chosen month; Esc leaves the viewer, the menu and the list.
TEST_F(TaxCalculator, F2PrintsTheLinesThroughTheOutputMenu) {
  register_report_functions();
  PRNCONFGET(prn::AutoFeed, Value(true));
  PRNCONFGET(prn::ThroughDevice, Value(false));
  WINCHNG2FILE();
  con->script_keys({key::PgDn, key::F2, key::Enter});
  con->script_pause(1);
  con->script_keys({key::Esc, key::Esc, key::Esc});
  KALKPOD();
  EXPECT_NE(con->shown_with("Ekran"), "");
  const std::string viewer = con->shown_with("KALKULATOR PODATKOWY");
  EXPECT_THAT(viewer, HasSubstr("WYLICZENIE DO MIESIĄCA: 2024/06"));
  EXPECT_THAT(viewer, HasSubstr("Podatek - 32%"));
}
