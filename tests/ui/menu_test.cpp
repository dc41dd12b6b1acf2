/*
 * Tests the vertical menu (VACHOICE), the horizontal menu (HACHOICE) and MENUPION on a scripted
 * console. Each test first queues keys, mouse events or resizes on con, then runs a menu and
 * checks the 1-based number it returns, which is 0 after Esc, and what it drew. con->shown holds
 * the screens displayed while the menu was open. screen_text and screen_cell read the screen after
 * the menu returned.
 */
#include <gmock/gmock.h>

#include "platform/core/cp852.h"
#include "tests/ui/ui_fixture.h"
#include "ui/screen/menu.h"
#include "ui/screen/screen.h"

namespace kpr {
namespace {

using ::testing::HasSubstr;
using testing::UiTest;

class MenuTest : public UiTest {
 protected:
  void TearDown() override {
    // SETKBUFFER fills a buffer of preset keys that menus read before scripted keys, so any key
    // left unread here would be taken by the next test's first menu.
    SETKBUFFER("");
    UiTest::TearDown();
  }
  // The first letters a, b and g differ, so each letter selects exactly one item.
  Value labels = make_array({"Alfa", "Beta", "Gamma"});
};

TEST_F(MenuTest, UpOnTheFirstItemGoesToTheLastAndDownOnTheLastToTheFirst) {
  // Item 1 is current by default, so Up wraps to item 3. In the second call the fourth argument
  // starts on item 3, and Down wraps to 1.
  con->script_keys({key::Up, key::Enter});
  EXPECT_EQ(VACHOICE(3, 2, labels), 3);
  con->script_keys({key::Down, key::Enter});
  EXPECT_EQ(VACHOICE(3, 2, labels, 3), 1);
}

TEST_F(MenuTest, LetterTakesTheItemAtOnceAndAnUnknownLetterChangesNothing) {
  con->script_keys({'x', 'g'});
  // 'x' matches no label and is ignored. 'g' takes Gamma at once with no Enter, and script_left()
  // being 0 shows both keys were consumed.
  EXPECT_EQ(VACHOICE(3, 2, labels), 3);
  EXPECT_EQ(con->script_left(), 0u);
}

TEST_F(MenuTest, CtrlLetterIsNotTakenForTheCursorKeyOfTheSameCode) {
  // Ctrl+C shares code 3 with PgDn.
  con->script({Event::ctrl_key('C'), Event::key(key::Enter)});
  // Ctrl+C is not treated as PgDn, so the cursor stays on item 1. A real PgDn then reaches the
  // last item, 3.
  EXPECT_EQ(VACHOICE(3, 2, labels), 1);
  con->script({Event::key(key::PgDn), Event::key(key::Enter)});
  EXPECT_EQ(VACHOICE(3, 2, labels), 3);
}

TEST_F(MenuTest, EmptyLabelsKeepTheCallersNumbering) {
  con->script_keys({key::Down, key::Enter});
  // Items 1 and 3 are not real labels, yet the result 4 for Druga keeps the caller's positions
  // instead of renumbering to 2.
  EXPECT_EQ(VACHOICE(3, 2, make_array({"", "Pierwsza", Value(7), "Druga"})), 4);
  con->script_keys({key::Esc});
  EXPECT_EQ(VACHOICE(3, 2, labels), 0);
}

// The column between the frame and the labels and the one after the
// longest label belong to the menu, while it is active and afterwards.
TEST_F(MenuTest, TheMenuCoversWhatLiesBeneathItsFrame) {
  // Every cell is filled with Q, so any cell the menu does not cover stays visible as Q.
  for (int r = 0; r < Console::kRows; ++r) con->write(r, 0, std::string(Console::kCols, 'Q'));
  con->script_keys({key::Enter});
  VACHOICE(3, 10, labels);
  const std::string open = con->shown.front(), after = con->screen_dump();
  // The frame is at column 10, then one padding column, then "Alfa" padded to Gamma's width of 5,
  // one more padding column and the frame at 18. That makes 19 columns, and 19 + 61 = 80.
  EXPECT_EQ(testing::dump_row(open, 4), "QQQQQQQQQQ║ Alfa  ║" + std::string(61, 'Q'));
  EXPECT_EQ(testing::dump_row(open, 6), "QQQQQQQQQQ║ Gamma ║" + std::string(61, 'Q'));
  // After the menu returns, the frame turns single-line and the padding columns still cover the
  // Q's.
  EXPECT_EQ(testing::dump_row(after, 5), "QQQQQQQQQQ│ Beta  │" + std::string(61, 'Q'));
}

// A key pressed while the terminal is too small waits for it to be large
// enough again and then takes its item; the menu is on the display again.
TEST_F(MenuTest, AKeyTypedWhileTheDisplayIsTooSmallIsTakenOnceItIsLargeAgain) {
  con->script_resize(20, 60);
  con->script_keys({'g'});
  con->script_resize(25, 80);
  EXPECT_EQ(VACHOICE(3, 10, labels), 3);
  EXPECT_FALSE(con->display_too_small());
  // display_text is what the terminal shows and screen_text is the screen held in memory. Equality
  // proves the menu was redrawn after the resize.
  EXPECT_EQ(con->display_text(6), con->screen_text(6));
  EXPECT_THAT(con->display_text(6), HasSubstr("Gamma"));
}

TEST_F(MenuTest, VerticalMenuDrawsItsFrameAndTitleAndStaysInactive) {
  con->script_keys({key::Enter});
  EXPECT_EQ(VACHOICE(3, 10, labels, 2, Value("Menu")), 2);
  std::string open = con->shown.front();
  EXPECT_EQ(con->screen_text(3).substr(0, 10), std::string(10, ' '));
  // While open: double frame with the title, cut to the label width - 2,
  // centred over the labels.
  EXPECT_THAT(open, HasSubstr("╔═ Men ═╗"));
  EXPECT_THAT(open, HasSubstr("║ Alfa  ║"));
  // Afterwards: single frame, the chosen item in C_I.
  EXPECT_THAT(con->screen_text(3), HasSubstr("┌─ Men ─┐"));
  // Column 12 is the first label character. Row 5, Beta, was chosen and is drawn in C_I; row 4,
  // Alfa, is drawn in C_R.
  EXPECT_EQ(con->screen_cell(5, 12).attr, standard_attr(vars::get("C_I").text()));
  EXPECT_EQ(con->screen_cell(4, 12).attr, standard_attr(vars::get("C_R").text()));
}

TEST_F(MenuTest, HorizontalItemsThatDoNotFitBeforeColumn81AreLeftOut) {
  Array ten;
  for (int i = 0; i < 10; ++i) ten.push_back(Value(std::string(1, char('A' + i)) + "123456789"));
  Value l = Value::array(ten);
  // Offsets 0, 11, ... 66 fit (66 + 10 + 1 <= 81 - 4); 77 does not.
  auto items = horizontal_items(l, {}, 4, 1);
  ASSERT_EQ(items.size(), 7u);
  EXPECT_EQ(items.back().col_offset, 66);
  // End goes to the last item drawn, the seventh, not to the tenth label.
  con->script_keys({key::End, key::Enter});
  EXPECT_EQ(HACHOICE(2, 4, 1, l), 7);
  // The seventh item starts at column 4 + 66 = 70.
  EXPECT_EQ(con->screen_text(2).substr(70), "G123456789");
  EXPECT_THAT(con->screen_text(2), ::testing::Not(HasSubstr("H1")));
}

TEST_F(MenuTest, HorizontalMenuWrapsAndTakesLetters) {
  con->script_keys({key::Left, key::Enter});
  EXPECT_EQ(HACHOICE(2, 0, 2, make_array({"Szukaj", "Dopisz", "Zakończ"_cp})), 3);
  con->script_keys({'d'});
  EXPECT_EQ(HACHOICE(2, 0, 2, make_array({"Szukaj", "Dopisz", "Zakończ"_cp})), 2);
}

TEST_F(MenuTest, MouseClickMakesAnItemCurrentAndDoubleClickTakesIt) {
  vars::set("DODMOUSEBTN", 1002);
  vars::set("DODMOUSEDBL", 1006);
  vars::set("DODMOUSEDBLREV", 1007);
  // The frame's top is row 3, so row 5 is Beta. A single left click only makes it current, and
  // Enter takes it.
  con->script({Event::click(key::LeftDown, 5, 13), Event::key(key::Enter)});
  EXPECT_EQ(VACHOICE(3, 10, labels), 2);
  con->script({Event::click(key::LeftDouble, 6, 13)});
  EXPECT_EQ(VACHOICE(3, 10, labels), 3);
  // A right double click leaves the menu like Esc: the result is 0 and last_key() reports Esc.
  con->script({Event::click(key::RightDouble, 6, 13)});
  EXPECT_EQ(VACHOICE(3, 10, labels), 0);
  EXPECT_EQ(con->last_key(), key::Esc);
}

TEST_F(MenuTest, BoundKeyIsCalledWithTheCurrentItem) {
  int seen = 0;
  con->set_key(key::F5, Value::block([&](std::span<Value> a) {
    seen = int(a[0].number());
    return Value();
  }));
  // Down makes Beta current, F5 passes 2 to the block, and Esc closes the menu with 0.
  con->script_keys({key::Down, key::F5, key::Esc});
  EXPECT_EQ(VACHOICE(3, 2, labels), 0);
  EXPECT_EQ(seen, 2);
}

TEST_F(MenuTest, PresetKeysGoOneToEachVerticalMenu) {
  // Each menu takes one preset key: B gives 2, then A gives 1. The buffer is then empty, so the
  // scripted Esc gives 0.
  SETKBUFFER("BA");
  EXPECT_EQ(VACHOICE(3, 2, labels), 2);
  EXPECT_EQ(VACHOICE(3, 2, labels), 1);
  con->script_keys({key::Esc});
  EXPECT_EQ(VACHOICE(3, 2, labels), 0);
}

TEST_F(MenuTest, MenupionStartsOnTheLetterAndGivesBackTheChosenLetter) {
  std::string letter = "N";
  con->script_keys({key::Enter});
  // The starting letter N puts the cursor on Nie, item 2.
  EXPECT_EQ(MENUPION(5, 5, letter, "Tak Nie"), 2);
  EXPECT_EQ(letter, "N");
  con->script_keys({key::Esc});
  MENUPION(5, 5, letter, "Tak Nie");
  // After Esc, letter holds the Esc character, code 27.
  EXPECT_EQ(letter, std::string(1, char(27)));
}

}  // namespace
}  // namespace kpr
