// The check list: marks toggled one by one, all and none, the answer of
// Enter and Esc, the marks written back, the footer and the Tab action.
#include <gmock/gmock.h>

#include "platform/core/cp852.h"
#include "tests/ui/ui_fixture.h"
#include "ui/lists/check_list.h"

namespace kpr {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using testing::UiTest;

class CheckList : public UiTest {
 protected:
  static Value items() {
    return Value::array({Value::array({Value("G1 Księgowość"_cp), Value(true), Value(false)}),
                         Value::array({Value("G2 Kadry"), Value(true), Value(true)}),
                         Value::array({Value("G3 Magazyn"), Value(true), Value(false)})});
  }
  static std::vector<bool> marks(const Value& items) {
    std::vector<bool> m;
    for (const Value& it : items.arr()) m.push_back(it.arr()[2].logical());
    return m;
  }
};

TEST_F(CheckList, KeysMarkAndTheMarksComeBack) {
  struct Case {
    std::initializer_list<int> keys;
    int answer;
    std::vector<bool> marks;
  } cases[] = {
      {{' ', key::Enter}, 1, {true, true, false}},
      {{key::Down, ' ', key::Enter}, 2, {false, false, false}},
      {{'+', key::Down, key::Down, key::Enter}, 3, {true, true, true}},
      {{'-', key::Esc}, 0, {false, false, false}},
      {{key::F1, key::Esc}, 0, {false, true, false}},
  };
  for (const Case& c : cases) {
    Value list = items();
    con->script_keys(c.keys);
    EXPECT_EQ(QEVMCHOICE(Value(), Value(), list, Value("Grupy"), Value("TAB - lista funkcji."), Value()), c.answer);
    EXPECT_EQ(marks(list), c.marks);
  }
}

TEST_F(CheckList, ShowsTheMarksTheTitleAndTheFooter) {
  Value list = items();
  con->script_keys({key::Esc});
  QEVMCHOICE(Value(), Value(), list, Value("Grupy, do których należy;Adam"_cp), Value("TAB - lista funkcji."),
             Value());
  const std::string& screen = con->shown.front();
  EXPECT_THAT(screen, HasSubstr("  G1 Księgowość"));
  EXPECT_THAT(screen, HasSubstr("ű G2 Kadry"));
  EXPECT_THAT(screen, HasSubstr("Grupy, do których należy"));
  EXPECT_THAT(screen, HasSubstr("TAB - lista funkcji."));
  EXPECT_THAT(screen, HasSubstr("────────────────────"));
  EXPECT_THAT(screen, HasSubstr("+ = zaznacz wszystko"));
  EXPECT_THAT(screen, HasSubstr("- = cofnij wszystko"));
}

TEST_F(CheckList, TabHandsTheItemToTheActionWhoseAnswerGoesOn) {
  Value list = items();
  std::vector<int> seen;
  Value action = Value::block([&](std::span<Value> a) {
    seen.push_back(to_int(a[0].number()));
    seen.push_back(to_int(a[2].number()));
    return Value(1);  // choose
  });
  con->script_keys({key::Down, key::Tab});
  EXPECT_EQ(QEVMCHOICE(Value(), Value(), list, Value("Grupy"), Value(), action), 2);
  EXPECT_THAT(seen, ElementsAre(2, key::Tab));
}

}  // namespace
}  // namespace kpr
