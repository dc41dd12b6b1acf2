// The demo installation through two year closes, a backup of its whole data
// set and a restore into a new folder: every closed year comes back byte
// for byte, and the restored installation opens an archived year, whose
// main menu shows its book with the totals it was closed with.
#include <gtest/gtest.h>

#include "data/table_access.h"
#include "demo/demo_installation.h"
#include "ledger/archive_years.h"
#include "ledger/closes/period_close.h"
#include "ledger/ledger_parameters.h"
#include "ledger/ledger_tables.h"
#include "ledger/menus.h"
#include "ledger/module_entry.h"
#include "ledger/tax/tax_calculator.h"
#include "ledger/year_state.h"
#include "platform/core/dates.h"
#include "platform/core/variables.h"
#include "platform/table/work_area.h"
#include "platform/text/codepage.h"
#include "platform/text/mem.h"
#include "tests/archive/archive_fixture.h"

namespace kpr::testing_support {
namespace {

using namespace kpr::key;
using Files = std::map<std::string, std::string>;

class ClosedYearsWhole : public ArchiveTest {
 protected:
  void SetUp() override {
    ArchiveTest::SetUp();
    demo::DemoSettings s;
    s.root = root_.string();
    std::string error;
    ASSERT_EQ(demo::lay_out(s, error), demo::Outcome::Created) << error;
    register_program_functions();
    set_ledger_identity();
    use_demo_set_in(demo::kDataSetDirectory);
    archive_ui::remember_drive("E");
  }
  // The year in use is the program's: the next test starts in the
  // current year again, its tables closed.
  void TearDown() override {
    table::close_all();
    SETARCHIWUM(Value(false));
    ArchiveTest::TearDown();
  }

  // The year starting `start` in the current data set, its last month
  // closed: revenue in column 07 and costs in column 10 in March, in the
  // book and in the register alike.
  void keep_year(const std::string& start, double revenue, double costs) {
    const fs::path parameters = paths::to_host("C:\\TQ\\DEMO\\KPR\\QevKPRme.mem");
    std::vector<mem::Variable> vars;
    ASSERT_TRUE(bool(mem::parse(file_bytes(parameters), vars)));
    for (auto& v : vars) {
      if (v.name == "MEMMC") v.value = Value(start);
      if (v.name == "MEMMM") v.value = Value("13");
    }
    std::string image;
    ASSERT_TRUE(bool(mem::serialize(vars, image)));
    put_file(parameters, image);
    ASSERT_TRUE(KPRINITMEM());
    SETCURRMC(Value(start));
    const int year = std::atoi(start.substr(0, 4).c_str());
    ASSERT_TRUE(ARCHOPEN(kpr_table::Book, {}, "APE"));
    table::Area& book = table::area(kpr_table::Book);
    for (auto [code, amount] : {std::pair{"07000", revenue}, std::pair{"10000", costs}}) {
      ASSERT_TRUE(book.append_blank());
      book.put("KONTO", Value(code));
      book.put("MM", Value("03"));
      book.put("NRDOW", Value(std::string("D/") + code));
      book.put("STR", Value("W"));
      book.put("WARTOSC", Value::num(amount, 2));
      const Date d = make_date(year, 3, 15);
      book.put("DATA_K", Value(d));
      book.put("DATA_DOW", Value(d));
      book.put("DATA_OP", Value(d));
    }
    book.commit();
    VANTCLOSE(Value(kpr_table::Book));
    ASSERT_TRUE(ARCHOPEN(kpr_table::ColumnRegister, {}, "APE"));
    table::Area& reg = table::area(kpr_table::ColumnRegister);
    reg.set_order(1);
    for (auto [code, amount] : {std::pair{"07000", revenue}, std::pair{"10000", costs}}) {
      if (!reg.seek(Value(code), false)) {
        ASSERT_TRUE(reg.append_blank());
        reg.put("KONTO", Value(code));
      }
      reg.put("WN03", Value::num(amount, 2));
    }
    reg.commit();
    VANTCLOSE(Value(kpr_table::ColumnRegister));
  }

  // The income summary of the year in use, as its box shows it.
  std::string summary() {
    if (!ARCHOPEN(kpr_table::ColumnRegister)) return "no register";
    const std::string text = income_summary_text(income_summary_lines(13, true));
    VANTCLOSE(Value(kpr_table::ColumnRegister));
    return text;
  }

  // The year close: no closing inventory ("Zamknięcie"), the question, the
  // new year as proposed, the carry, the closing message.
  void close_year() {
    con->script_keys({Enter, Enter, PgDn, Enter, Enter});
    ASSERT_TRUE(KPRZAMR());
    ASSERT_FALSE(ISARCHIWUM());
  }

  static Files tree(const fs::path& dir) {
    Files out;
    for (auto& e : fs::recursive_directory_iterator(dir))
      if (e.is_regular_file()) out[fs::relative(e.path(), dir).string()] = file_bytes(e.path());
    return out;
  }
};

TEST_F(ClosedYearsWhole, TwoClosedYearsComeBackAndTheirBookOpensWithItsTotals) {
  keep_year("202301", 1234.56, 400.10);
  const std::string summary_2023 = summary();
  close_year();
  EXPECT_EQ(text_var("MEMMC"), "202401");
  keep_year("202401", 2000.00, 999.99);
  const std::string summary_2024 = summary();
  close_year();
  EXPECT_EQ(text_var("MEMMC"), "202501");
  const fs::path years = paths::to_host("C:\\TQ\\DEMO\\KPR\\ARCH\\");
  ASSERT_TRUE(fs::is_directory(years / "202301"));
  ASSERT_TRUE(fs::is_directory(years / "202401"));
  table::close_all();

  // The whole data set ("Całość"), then the same data set in new folders.
  con->script_keys({Left, Enter, PgDn, Esc});
  ASSERT_TRUE(MODULEARCHIVE({}, "", "", "E", &catalogue, &control));
  EXPECT_FALSE(box("Archiwacja zakończona poprawnie!").empty());
  use_demo_set_in("C:\\TQ\\NOWY\\");
  con->shown.clear();
  con->script_keys({Enter, Enter, Enter, Enter, Esc});
  ASSERT_TRUE(MODULERESTORE({}, &restored));
  EXPECT_FALSE(box("Odtwarzanie poprawne!").empty());
  const Files closed = tree(years);
  EXPECT_EQ(tree(paths::to_host("C:\\TQ\\NOWY\\KPR\\ARCH\\")), closed);
  // Every table of the year and its parameter file, in each year.
  for (const char* year : {"202301/", "202401/"})
    for (const char* name : {"KPRROCZ.DBF", "KPRKSO.DBF", "DEFPLK.DBF", "PATHDEF.DBF", "KPRSP.DBF", "KPRPKO.DBF",
                             "QevKPRme.mem"})
      EXPECT_TRUE(closed.count(std::string(year) + name)) << year << name;

  // The restored installation: its current year, then 2023 chosen from
  // the year list; its main menu, "1 Księga", "7 Zestawienie przychodów i
  // rozchodów", the box left, back, and out of the module.
  ASSERT_TRUE(KPRINITMEM());
  EXPECT_EQ(text_var("MEMMC"), "202501");
  con->script_keys({Down, Enter});
  WYBROK();
  ASSERT_TRUE(ISARCHIWUM());
  EXPECT_EQ(text_var("MEMMC"), "202301");
  EXPECT_EQ(summary(), summary_2023);
  EXPECT_NE(summary_2023.find("1,234.56"), std::string::npos) << summary_2023;
  con->shown.clear();
  con->script_text("17");
  con->script_keys({Esc, Esc});
  con->script_text("0");
  con->script_keys({Enter});
  MENUAD(true, -1, 0, 0);
  // The year's totals, as it was closed.
  const std::string shown = box("Obroty narastające");
  for (const char* row : {"+Razem przychody........................    1,234.56",
                          "-Razem koszty...........................      400.10",
                          "Razem (dochód)..........................      834.46"})
    EXPECT_NE(shown.find(row), std::string::npos) << row << "\n" << shown;
  EXPECT_NE(shown.find("Qev KPR [2023/13 arch.]"), std::string::npos) << shown;
  // And 2024 likewise.
  con->script_keys({Down, Down, Enter});
  WYBROK();
  EXPECT_EQ(text_var("MEMMC"), "202401");
  EXPECT_EQ(summary(), summary_2024);
}

}  // namespace
}  // namespace kpr::testing_support
