// The colour picker and the colour dialog through scripted keys.
#include <gmock/gmock.h>

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "tests/ui/ui_fixture.h"
#include "ui/screen/colors.h"
#include "ui/screen/colour_dialog.h"

namespace kpr {
namespace {

using ::testing::HasSubstr;

class ColourDialogTest : public testing::UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    char tmpl[] = "/tmp/kpr_colours_XXXXXX";
    dir_ = mkdtemp(tmpl);
    old_dir_ = getcwd(nullptr, 0);
    ASSERT_EQ(chdir(dir_.c_str()), 0);
  }
  void TearDown() override {
    (void)!chdir(old_dir_);
    free(old_dir_);
    std::string cmd = "rm -rf '" + dir_ + "'";
    (void)!std::system(cmd.c_str());
    colour_roles() = default_colour_roles();
    UiTest::TearDown();
  }
  std::string dir_;
  char* old_dir_ = nullptr;
};

TEST_F(ColourDialogTest, PickerMovesWithoutWrappingAndAnswersTheCell) {
  con->script_keys({key::Up, key::Right, key::Left, key::Left, key::Right, key::Enter});
  EXPECT_EQ(MYCOLOR(3, 0, "W+/N", "Tekst"), "W/B");
  ASSERT_FALSE(con->shown.empty());
  EXPECT_THAT(con->shown.front(), HasSubstr(" TEKST "));
  EXPECT_THAT(con->shown.front(), HasSubstr("jasno-biały/czarny"));

  con->script_keys({key::Down, key::Esc});
  EXPECT_EQ(MYCOLOR(3, 0, "GR+/B", "x"), "GR+/B");
  // The screen under the picker comes back.
  EXPECT_EQ(con->screen_text(10).find("X"), std::string::npos);
}

TEST_F(ColourDialogTest, WithoutBlinkingEveryBackgroundHasItsBrightForm) {
  con->set_blink(false);
  con->script_keys({key::Left, key::Left, key::Enter});
  EXPECT_EQ(MYCOLOR(0, 0, "N+/W*", "t"), "N+/GR*");
}

TEST_F(ColourDialogTest, AChangedRoleIsKeptWithoutSavingAfterNie) {
  // First entry (normal text), one row down in the picker, Esc, then "Nie".
  con->script_keys({key::Enter, key::Down, key::Enter, key::Esc, key::Right, key::Enter});
  KOLOR();
  EXPECT_EQ(colour_roles()[RoleNormal], "B/W*");
  EXPECT_NE(access("COLOR.CFG", F_OK), 0);
  EXPECT_EQ(con->script_left(), 0u);
}

TEST_F(ColourDialogTest, TakWritesTheFile) {
  con->script_keys({key::Enter, key::Down, key::Enter, key::Esc, key::Enter});
  KOLOR();
  std::ifstream in("COLOR.CFG", std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  EXPECT_EQ(ss.str().substr(0, 6), "B/W*, ");
}

TEST_F(ColourDialogTest, TheScreenBeneathComesBackWhateverTheEnd) {
  const std::vector<int> ends[] = {{key::Esc}, {key::Enter, key::Down, key::Enter, key::Esc, key::Right, key::Enter}};
  for (const auto& keys : ends) {
    con->clear_window();
    con->write(5, 3, "MENU POD SPODEM");
    const std::string before = con->screen_dump();
    for (int k : keys) con->script_keys({k});
    KOLOR();
    EXPECT_EQ(con->screen_dump(), before);
  }
}

TEST_F(ColourDialogTest, EscWithoutChangesEndsAtOnce) {
  con->script_keys({key::Esc});
  KOLOR();
  EXPECT_EQ(colour_roles(), default_colour_roles());
  EXPECT_EQ(con->script_left(), 0u);
}

}  // namespace
}  // namespace kpr
