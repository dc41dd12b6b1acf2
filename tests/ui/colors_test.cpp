#include <gmock/gmock.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "tests/ui/ui_fixture.h"
#include "ui/screen/colors.h"
#include "tests/file_bytes.h"

namespace kpr {
namespace {

namespace fs = std::filesystem;
using testing::UiTest;

// Each test runs in a directory of its own: "COLOR.CFG" lives in the
// current directory.
class ColorsTest : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    old_ = fs::current_path();
    dir_ = fs::temp_directory_path() / ("kpr_colors_" + std::to_string(getpid()));
    fs::create_directories(dir_);
    fs::current_path(dir_);
  }
  void TearDown() override {
    fs::current_path(old_);
    fs::remove_all(dir_);
    colour_roles() = default_colour_roles();
    UiTest::TearDown();
  }
  void write_cfg(const std::string& text) { std::ofstream(dir_ / "COLOR.CFG", std::ios::binary) << text; }

  fs::path old_, dir_;
};

TEST_F(ColorsTest, MissingFileGivesTheDefaultColours) {
  UST_KOLORC();
  EXPECT_EQ(colour_roles(), default_colour_roles());
  EXPECT_EQ(vars::get("C_S").text(), "N+/W*, W+/N, N/N, N/N, N/BG*");
  EXPECT_EQ(vars::get("C_1").text(), "B+/W*, W+/N, N/N, N/N, N/BG*");
  EXPECT_EQ(vars::get("C_I").text(), "N/BG*, N+/W*, N/N, N/N, N+/W*");
  EXPECT_EQ(vars::get("C_I1").text(), "W+/N, N+/W*, N/N, N/N, N+/W*");
  EXPECT_EQ(vars::get("C_R").text(), "B+/W, W+/N, N/N, N/N, N/BG*");
  EXPECT_EQ(vars::get("C_R1").text(), "N/W, W+/N, N/N, N/N, N/BG*");
  EXPECT_EQ(vars::get("C_K").text(), "B+/W, W+/N, N/N, N/N, N/BG*");
  EXPECT_EQ(vars::get("C_H").text(), "B/GR*, W+/N, N/N, N/N, N/BG*");
  // The normal colour is set.
  EXPECT_EQ(con->standard(), parse_colour("N+/W*"));
}

TEST_F(ColorsTest, FileLinesAreReadAsTheSchemeSays) {
  struct Case {
    std::string file;
    ColourRoles expected;
  };
  const ColourRoles d = default_colour_roles();
  ColourRoles eight = {"W/N", "W+/N", "N/W", "W/B", "GR+/B", "W/R", "B/W", "N/G"};
  ColourRoles empty_fourth = eight;
  empty_fourth[3] = d[3];
  ColourRoles both_nw = eight;
  both_nw[2] = "W+/W";
  both_nw[3] = "N/W";
  Case cases[] = {
      {"W/N, W+/N, N/W, W/B, GR+/B, W/R, B/W, \r\n", d},                       // seven fields
      {"W/N, W+/N, N/W, W/B, GR+/B, W/R, B/W, N/G, \r\n", eight},              // as written
      {"W/N,W+/N,N/W,W/B,GR+/B,W/R,B/W,N/G\n", eight},                          // no trailing comma
      {"W/N, W+/N, N/W, , GR+/B, W/R, B/W, N/G, \r\n", empty_fourth},           // empty keeps
      {"W/N, W+/N, N/W, N/W, GR+/B, W/R, B/W, N/G, \r\n", both_nw},             // both N/W
      {"W/N, W+/N, N/W, W/B, GR+/B, W/R, B/W, N/G, \r\n;N/N,N/N,N/N,N/N,N/N,N/N,N/N,N/N\r\n", eight},
      {"N/N,N/N,N/N,N/N,N/N,N/N,N/N,N/N\r\n  W/N, W+/N, N/W, W/B, GR+/B, W/R, B/W, N/G, \r\nx,y\r\n", eight},
      {"", d},
  };
  for (const auto& c : cases) {
    colour_roles() = d;
    write_cfg(c.file);
    read_color_cfg();
    EXPECT_EQ(colour_roles(), c.expected) << c.file;
  }
}

TEST_F(ColorsTest, WrittenFileIsOneLineAndReadsBack) {
  colour_roles() = {"W/N", "W+/N", "N/W", "W/B", "GR+/B", "W/R", "B/W", "N/G"};
  ASSERT_TRUE(write_color_cfg());
  std::string bytes = test_files::file_bytes(dir_ / "COLOR.CFG");
  EXPECT_EQ(bytes, "W/N, W+/N, N/W, W/B, GR+/B, W/R, B/W, N/G, \r\n");
  ColourRoles back = default_colour_roles();
  EXPECT_TRUE(parse_color_cfg(bytes, back));
  EXPECT_EQ(back, colour_roles());
}

TEST_F(ColorsTest, SettersSetTheirStringAndAnswerThePreviousColour) {
  build_colour_strings();
  KOLORS();
  std::string before = con->colour_string();
  EXPECT_EQ(KOLORUW(), before);
  EXPECT_EQ(con->standard(), parse_colour("B+/W"));
  KOLORR1();
  EXPECT_EQ(con->standard(), parse_colour("N/W"));
  EXPECT_EQ(COLORGET(), "N/BG*, W+/N");
}

}  // namespace
}  // namespace kpr
