// The registry's reports through the real temporary report: each reaches
// the output menu, and "Zbiór" writes its lines into the print file; a
// report with nothing to show says so.
#include <gmock/gmock.h>

#include "print/reports/output_menu.h"
#include "tests/file_bytes.h"
#include "tests/framework/data_set_admin/admin_fixture.h"

namespace kpr::testing {
namespace {

using ::testing::HasSubstr;

class ReportsOutput : public AdminTest {
 protected:
  void SetUp() override {
    AdminTest::SetUp();
    register_report_functions();
  }
  // Chooses the report's entry of "Raporty" (the keys that reach it), then
  // "Zbiór" in the output menu with its proposed name; the box naming the
  // file and the menu are left. The print file's lines in UTF-8.
  std::vector<std::string> printed(std::initializer_list<int> entry) {
    fs::remove(work / "WYDRUK.PRN");
    con->script_keys(entry);
    con->script_keys({key::Down, key::Down, key::Enter, key::Enter});
    // The print run looks for Esc between lines: the box naming the file
    // and the menu's Esc come later.
    con->script_pause(1);
    con->script_keys({key::Enter, key::Esc});
    SETDRVRRPT();
    EXPECT_EQ(con->script_left(), 0u);
    std::vector<std::string> lines;
    const std::string bytes = test_files::file_bytes(work / "WYDRUK.PRN");
    for (size_t p = 0, e; p < bytes.size(); p = e + 2) {
      e = bytes.find("\r\n", p);
      if (e == std::string::npos) e = bytes.size();
      lines.push_back(cp::to_utf8(bytes.substr(p, e - p)));
    }
    return lines;
  }
  // A line of the print file that begins with the text, as worded.
  static bool holds(const std::vector<std::string>& lines, const std::string& text) {
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.starts_with(text); });
  }
  bool menu_shown() const {
    return std::any_of(alerts.begin(), alerts.end(), [](const std::string& a) { return a.find("Wydruk zapisano") != a.npos; });
  }
};

TEST_F(ReportsOutput, EachReportReachesThePrintFileWithTheRegistrysRows) {
  struct Case {
    const char* report;
    std::initializer_list<int> entry;
    std::vector<std::string> rows;
  } cases[] = {
      {"Zestawy danych dla oddziału",
       {key::Enter},
       {"Oddział: DEMO Główny katalog: C:\\TQ\\DEMO\\", " Symbol: KPR Zestaw danych: Księga przychodów i rozchodów",
        " Dla modułów: Ksi", "  Księga podatkowa - dane        Księga podatkowa - dane        C:\\TQ\\DEMO\\KPR\\"}},
      {"Wszystkie zestawy danych",
       {key::Down, key::Enter},
       {"Oddział: DEMO Główny katalog: C:\\TQ\\DEMO\\", " Symbol: KPR Zestaw danych: Księga przychodów i rozchodów",
        " Dla modułów: Ksi", "  Klienci                        Klienci                        C:\\TQ\\DEMO\\KLIENCI\\"}},
      {"Zawartość grup danych",
       {key::Down, key::Down, key::Down, key::Enter},
       {"15_KPR Księga podatkowa - dane", "   KPRROCZ.DBF    Wymagany", "   QevKPRme.mem   Nie wymagany"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.report);
    alerts.clear();
    const auto lines = printed(c.entry);
    EXPECT_TRUE(menu_shown());
    ASSERT_FALSE(lines.empty()) << "no print file";
    for (const auto& row : c.rows) EXPECT_TRUE(holds(lines, row)) << row << "\n" << ::testing::PrintToString(lines);
    // One page: no line asked for a page of its own.
    EXPECT_FALSE(std::any_of(lines.begin(), lines.end(), [](const std::string& l) { return l.find("Str. 2") != l.npos; }));
  }
}

TEST_F(ReportsOutput, AnEmptyRegistrySaysSo) {
  // No branch and no data set in the registry.
  table::close_all();
  for (const char* f : {"SETGROUP.DBF", "SETGGROU.NTX", "SETGNUM.NTX", "SETHEADS.DBF", "SETHNAME.NTX", "SETHSET.NTX"})
    fs::remove(install / f);
  // Made afresh, empty.
  { Registry r; }
  ASSERT_TRUE(fs::exists(install / "SETGROUP.DBF"));
  for (std::initializer_list<int> entry : {std::initializer_list<int>{key::Enter},
                                           std::initializer_list<int>{key::Down, key::Enter}}) {
    alerts.clear();
    con->script_keys(entry);
    con->script_keys({key::Enter});
    SETDRVRRPT();
    EXPECT_EQ(con->script_left(), 0u) << ::testing::PrintToString(alerts);
    EXPECT_THAT(alerts, ::testing::Contains("Brak danych do wydruku"));
    EXPECT_FALSE(std::any_of(alerts.begin(), alerts.end(), [](const std::string& a) { return a == "Ekran"; }));
    EXPECT_FALSE(fs::exists(work / "WYDRUK.PRN"));
  }
}

}  // namespace
}  // namespace kpr::testing
