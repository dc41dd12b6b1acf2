// The toolkit as the rest of the program reaches it: by name, with the
// by-reference arguments written back into the caller's values.
#include <gmock/gmock.h>

#include "platform/core/cp852.h"
#include "platform/core/functions.h"
#include "tests/ui/ui_fixture.h"
#include "ui/screen/alert.h"
#include "ui/ui_functions.h"

namespace kpr {
namespace {

using ::testing::HasSubstr;
using testing::UiTest;

// Every test starts with the toolkit's functions registered, so each one can be reached through
// `functions::call` by the name the rest of the program uses.
class RegistryTest : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    register_ui_functions();
  }
  // The arguments go in as a mutable vector, so the tests can read back what a function wrote into
  // its by-reference slots.
  Value call(std::string_view name, std::vector<Value>& args) { return functions::call(name, args); }
};

// UWAGA's answer starts as "N" and the typed 't' turns it into "T". TXTEXTRLINE with width 8
// returns "pierwsza" and writes the remainder "druga" back into its first slot. MYALCHADD, given
// nil, leaves an array in slot 0 whose first entry holds "K" as its second item.
TEST_F(RegistryTest, ByReferenceArgumentsComeBack) {
  std::vector<Value> uwaga{Value("Dalej ?"), Value(false), Value("N")};
  con->script_keys({'t'});
  call("UWAGA", uwaga);
  EXPECT_EQ(uwaga[2].text(), "T");

  std::vector<Value> menu{Value(3), Value(3), Value("N"), Value("Tak Nie")};
  con->script_keys({key::Up, key::Enter});
  EXPECT_EQ(call("MENUPION", menu).number(), 1);
  EXPECT_EQ(menu[2].text(), "T");

  std::vector<Value> extr{Value("pierwsza druga"), Value(8)};
  EXPECT_EQ(call("TXTEXTRLINE", extr).text(), "pierwsza");
  EXPECT_EQ(extr[0].text(), "druga");

  std::vector<Value> add{Value(), Value("Etykieta"), Value("K")};
  call("MYALCHADD", add);
  ASSERT_TRUE(add[0].is_array());
  EXPECT_EQ(at(at(add[0], 1), 2).text(), "K");
}

TEST_F(RegistryTest, AlertBoxAnswersTheChoiceAreaAndLeavesItsWindowOpen) {
  std::vector<Value> box{Value("Wiersz;drugi"), Value(true), Value(5), Value(20), Value(), Value(),
                         Value(), Value(), Value("Nagłówek"_cp)};
  call("MYALERTBOX", box);
  // The alert's window stays open, at dialog depth 1, until DLGALERTEPILOG closes it.
  EXPECT_EQ(con->dialog_depth(), 1);
  // Two message lines, a separator and the heading row above the area.
  EXPECT_EQ(box[4].number(), 5);
  EXPECT_EQ(box[6].number(), 9);
  // The 20 given as the fourth argument comes back as the area's width between its left and right
  // columns.
  EXPECT_EQ(box[7].number() - box[5].number() + 1, 20);
  std::vector<Value> none;
  call("DLGALERTEPILOG", none);
  EXPECT_EQ(con->dialog_depth(), 0);
}

TEST_F(RegistryTest, ChoosedIsCallableFromExpressionsAndBoxesAreNot) {
  EXPECT_NE(functions::find_for_expression("CHOOSED"), nullptr);
  EXPECT_EQ(functions::find_for_expression("MYALERT"), nullptr);
  std::vector<Value> args{Value("1 2 3"), Value(2)};
  // "2" is one of the words in "1 2 3", so CHOOSED answers true.
  EXPECT_TRUE(call("CHOOSED", args).logical());
}

TEST_F(RegistryTest, SettersAndStoresByName) {
  std::vector<Value> none;
  call("KOLORUW", none);
  EXPECT_EQ(con->standard(), parse_colour("B+/W"));
  std::vector<Value> set{Value(2), Value("x")};
  call("TRACESET", set);
  std::vector<Value> get{Value(2)};
  EXPECT_EQ(call("TRACEGET", get).text(), "x");
  call("TRACEINIT", none);
  // TRACEINIT empties the slots, so slot 2 reads back as nil.
  EXPECT_TRUE(call("TRACEGET", get).is_nil());
}

}  // namespace
}  // namespace kpr
