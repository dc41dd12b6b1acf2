/*
 * Runs administration menu items over the close fixture and checks the session's processing month
 * afterwards. Each test replaces the driver functions the item reaches with local stubs. It then
 * builds a menu, finds the item by its help key and calls its action with a MenuCall.
 */
#include <gtest/gtest.h>

#include "ledger/menus.h"
#include "tests/ledger/close_fixture.h"

using namespace kpr;

namespace {

struct DataSetChange : kpr::testing_support::CloseFixture {};

TEST_F(DataSetChange, TheNewDataSetsYearHeadsTheYearList) {
  // The second data set keeps its year from 2023.
  bool second = true;
  // While second is true, the path stub answers with the second data set's directories, so the
  // parameters saved next belong to that set.
  functions::add("SETDRVRPATH", [&second](std::span<Value> a) -> Value {
    const std::string type = arg(a, 1).is_text() ? arg(a, 1).text() : std::string();
    const std::string base = second ? "C:\\KPR2\\" : "C:\\KPR\\";
    if (type == "15_KPR") return Value(base);
    if (type == "AR_KPR") return Value(base + "AR_KPR\\");
    return Value("");
  });
  std::filesystem::create_directories(root / "C" / "KPR2" / "AR_KPR");
  std::filesystem::create_directories(ledger_dir / "AR_KPR");
  vars::set("MEMMC", Value("202301"));
  vars::set("MEMMM", Value("05"));
  ASSERT_TRUE(KPRVARSAVE());
  second = false;
  vars::set("MEMMC", Value("202401"));
  vars::set("MEMMM", Value("03"));
  SETCURRMC(Value("202401"));
  // The first data set works in 2024, so its archive list starts with 202401.
  ASSERT_EQ(GETARCHDIR().front(), "202401");

  // The data set choice only flips the path stub back to the second set and reports success.
  functions::add("SETDRVRGET", [&second](std::span<Value>) -> Value {
    second = true;
    return true;
  });
  LedgerMenu m = build_menu("MENUAD");
  bool ran = false;
  for (auto& item : m.items)
    if (item.help == "AD_WYB_ZDA" && item.action) {
      MenuCall call{false, item.text, 6};
      item.action(call);
      ran = true;
    }
  ASSERT_TRUE(ran);
  // After the change, the session reads the second set's parameters, so 2023 heads both the
  // variable and the archive list.
  EXPECT_EQ(vars::get("MEMMC").text(), "202301");
  EXPECT_EQ(GETARCHDIR().front(), "202301");
  // Resets the choice stub so that it no longer switches sets.
  functions::add("SETDRVRGET", [](std::span<Value>) -> Value { return {}; });
}

}  // namespace

namespace {

// A restore that brought back the parameter file (closed through
// November): the session takes its processing month, so the next posting
// goes to December and nothing saves March over it.
TEST_F(DataSetChange, ARestoreReadsTheParametersAgain) {
  vars::set("MEMMC", Value("202401"));
  vars::set("MEMMM", Value("12"));
  ASSERT_TRUE(KPRVARSAVE());
  vars::set("MEMMM", Value("03"));
  // The restore stub reports success, so the menu item goes on to read the parameter file saved
  // with month 12, replacing the session's 03.
  functions::add("MODULERESTORE", [](std::span<Value>) -> Value { return true; });
  LedgerMenu m = build_menu("AD_OPERZB");
  bool ran = false;
  for (auto& item : m.items)
    if (item.help == "AD_ODTW_ZB" && item.action) {
      MenuCall call{false, item.text, 5};
      item.action(call);
      ran = true;
    }
  ASSERT_TRUE(ran);
  EXPECT_EQ(vars::get("MEMMM").text(), "12");
  EXPECT_EQ(vars::get("MEMMC").text(), "202401");
}

}  // namespace
