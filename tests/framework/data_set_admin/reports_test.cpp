// The registry's reports: their lines as the temporary report receives
// them.
#include <gmock/gmock.h>

#include "tests/framework/data_set_admin/admin_fixture.h"

namespace kpr::testing {
namespace {

using namespace data_set_admin;
using ::testing::Contains;
using ::testing::HasSubstr;

// Captures what the report functions receive instead of printing: TMPADDLINE stores its second
// argument, converted to UTF-8, in lines, and TMPREPORT records a width, then calls its first
// argument so the report body runs and fills lines.
class Reports : public AdminTest {
 protected:
  std::vector<std::string> lines;  // UTF-8
  // Stays 0 when no report reached TMPREPORT.
  int width = 0;

  void SetUp() override {
    AdminTest::SetUp();
    functions::add("TMPADDLINE", [this](std::span<Value> a) {
      lines.push_back(cp::to_utf8(arg(a, 1).text()));
      return Value();
    });
    functions::add("TMPREPORT", [this](std::span<Value> a) {
      // The width is read from nested elements of the second argument before the body runs, so it
      // is set even if the body adds no line.
      width = to_int(at(at(arg(a, 2), 1), 3).number());
      arg(a, 1).call();
      return Value();
    });
  }
  // Matches the text anywhere in a line, not only at its start.
  bool has(const std::string& text) const {
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(text) != l.npos; });
  }
};

TEST_F(Reports, AllSetsWithTheirGroupsAndWhatAGroupLacks) {
  // Removing one member file leaves the ledger group incomplete, so the report lists that file
  // under the UWAGA line.
  fs::remove(host("C:\\TQ\\DEMO\\KPR\\KPRKSO.DBF"));
  con->script_keys({key::Down, key::Enter});
  SETDRVRRPT();
  EXPECT_TRUE(has("Oddział: DEMO Główny katalog: C:\\TQ\\DEMO\\"));
  EXPECT_TRUE(has("Zestaw danych: Księga przychodów i rozchodów"));
  EXPECT_TRUE(has("Dla modułów: Ksi"));
  EXPECT_TRUE(has("   UWAGA - grupa danych jest niekompletna, brakujące zbiory:"));
  EXPECT_TRUE(has("C:\\TQ\\DEMO\\KPR\\KPRKSO.DBF"));
  EXPECT_EQ(width, 120);
}

TEST_F(Reports, UnassignedGroups) {
  con->script_keys({key::Down, key::Down, key::Enter});
  SETDRVRRPT();
  // The demo registry has no class outside a set, so the report's only line says so.
  EXPECT_THAT(lines, Contains("Brak nie przyporządkowanych grup danych"));
  {
    Registry r;
    // Class 50 uses a path no set refers to, so it is expected as the report's single line.
    ASSERT_TRUE(append_row(area(kClasses), {{"CLASS", Value(50)}, {"NAME", Value("STARA")}, {"TYPE", Value("15_KPR")},
                                            {"PATH", Value("C:\\TQ\\BRAK\\")}}));
  }
  lines.clear();
  con->script_keys({key::Down, key::Down, key::Enter});
  SETDRVRRPT();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_THAT(lines[0], HasSubstr("STARA"));
  EXPECT_THAT(lines[0], HasSubstr("C:\\TQ\\BRAK\\"));
}

TEST_F(Reports, SetRegisterPrintsItsGroups) {
  Registry r;
  ASSERT_TRUE(find_number(area(kHeads), "SET", 1));
  // 'W' prints the current set's register and Esc leaves it.
  con->script_keys({'W', key::Esc});
  EWIITEM();
  EXPECT_EQ(width, 110);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0], "Zestaw danych: Księga przychodów i rozchodów");
  EXPECT_TRUE(has("Księga podatkowa - dane"));
  EXPECT_TRUE(has("C:\\TQ\\DEMO\\KPR\\"));
}

TEST_F(Reports, NextAndPreviousSetOfTheBranchInTheGroupRegister) {
  Registry r;
  // Set 2 has a group and set 3 has none; the expected titles show 'N' reaching set 2 and 'P'
  // returning to set 1, with set 3 skipped.
  ASSERT_TRUE(append_row(area(kHeads), {{"SET", Value(2)}, {"NAME", Value("Drugi")}, {"SYSTEMS", Value("15")},
                                        {"SYMBOL", Value("ZZ")}, {"SETGROUP", Value("DEMO")}}));
  ASSERT_TRUE(append_row(area(kItems), {{"SET", Value(2)}, {"CLASS", Value(1)}, {"TYPE", Value("15_KPR")}}));
  // A set without groups is passed over.
  ASSERT_TRUE(append_row(area(kHeads), {{"SET", Value(3)}, {"NAME", Value("Pusty")}, {"SYSTEMS", Value("")},
                                        {"SYMBOL", Value("ZY")}, {"SETGROUP", Value("DEMO")}}));
  ASSERT_TRUE(find_number(area(kHeads), "SET", 1));
  // "Następny", print; "Poprzedni", print.
  con->script_keys({'N', 'W', 'P', 'W', key::Esc});
  EWIITEM();
  // Only the title lines are kept, in printed order.
  std::vector<std::string> titles;
  for (const auto& l : lines)
    if (l.starts_with("Zestaw danych: ")) titles.push_back(l);
  EXPECT_THAT(titles, ::testing::ElementsAre("Zestaw danych: Drugi", "Zestaw danych: Księga przychodów i rozchodów"));
}

}  // namespace
}  // namespace kpr::testing
