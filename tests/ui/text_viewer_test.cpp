#include <gmock/gmock.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "platform/core/builtins.h"
#include "platform/text/paths.h"
#include "tests/ui/ui_fixture.h"
#include "ui/screen/text_viewer.h"
#include "ui/ui_functions.h"

namespace kpr {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;

class TextViewerTest : public testing::ScratchRootTest {
 protected:
  void SetUp() override {
    ScratchRootTest::SetUp();
    register_core_functions();
    register_ui_functions();
  }
  // Writes C:\<name> and answers its host path.
  std::string write(const std::string& name, const std::string& bytes) {
    fs::path p = root_ / "C" / name;
    std::ofstream(p, std::ios::binary) << bytes;
    return p.string();
  }
  // Every line of the file walking forwards, and the starts walking back
  // from the end must be the same starts.
  std::vector<std::string> lines_of(const std::string& bytes) {
    TextLines f;
    EXPECT_TRUE(f.open(write("t.txt", bytes)));
    std::vector<std::string> out;
    std::vector<uint64_t> starts;
    if (f.empty()) return out;
    std::optional<uint64_t> p = 0;
    while (p) {
      starts.push_back(*p);
      out.push_back(f.read(*p));
      p = f.next_start(*p);
    }
    std::vector<uint64_t> back{f.last_start()};
    while (auto q = f.previous_start(back.back())) back.push_back(*q);
    std::reverse(back.begin(), back.end());
    EXPECT_EQ(back, starts);
    return out;
  }


};

TEST_F(TextViewerTest, LinesAreReadExactlyWithEitherLineEnd) {
  const std::string long1500(1500, 'x');
  std::string numbered;
  for (int i = 0; i < 1500; ++i) numbered += char('a' + i % 26);
  struct Case {
    std::string bytes;
    std::vector<std::string> lines;
  } cases[] = {
      {"", {}},
      {"jeden\ndwa\ntrzy", {"jeden", "dwa", "trzy"}},
      {"jeden\r\ndwa\r\ntrzy\r\n", {"jeden", "dwa", "trzy"}},
      {"a\r\n\r\nb\n\nc\n", {"a", "", "b", "", "c"}},
      {"\n", {""}},
      {numbered + "\nkoniec\n", {numbered.substr(0, 1024), numbered.substr(1024), "koniec"}},
      {std::string(1024, 'y') + "\r\nz", {std::string(1024, 'y'), "z"}},
      {std::string(1024, 'y') + "\nz", {std::string(1024, 'y'), "z"}},
      {std::string(2048, 'w') + "\r\n", {std::string(1024, 'w'), std::string(1024, 'w')}},
      {std::string(1025, 'v') + "\r\n", {std::string(1024, 'v'), "v"}},
      {"p\n" + long1500, {"p", long1500.substr(0, 1024), long1500.substr(1024)}},
  };
  for (const auto& c : cases) EXPECT_EQ(lines_of(c.bytes), c.lines) << c.bytes.substr(0, 40);
}

TEST_F(TextViewerTest, ViewerShowsLfOnlyLinesAndTheRestOfALongLine) {
  std::string long_line;
  for (int i = 0; i < 150; ++i) long_line += "0123456789"[i % 10] + std::string(9, char('A' + i % 26));
  ASSERT_EQ(long_line.size(), 1500u);
  write("RAPORT.TXT", "pierwszy\n" + long_line + "\nostatni\n");
  // Down to the long line, Down to its rest; 110 columns right stop
  // where the longest line shown ends.
  con->script_keys({key::Down, key::Down});
  for (int i = 0; i < 110; ++i) con->script_keys({key::Right});
  con->script_keys({key::Esc});
  VIEWTXT("\\raport.txt", 3, 1, 22, 78);
  const std::string& first = con->shown.front();
  EXPECT_THAT(first, HasSubstr("pierwszy"));
  EXPECT_THAT(first, HasSubstr(long_line.substr(0, 78)));
  // The rest starts with the 1025th byte, nothing lost.
  EXPECT_THAT(first, HasSubstr(long_line.substr(1024, 78)));
  EXPECT_THAT(first, HasSubstr("ostatni"));
  // The view moved right in steps of 10 only while a line shown (the
  // first 1024 bytes of the long line) was 10 longer than the offset: the
  // last view starts at 1021.
  const std::string& last = con->shown.back();
  EXPECT_THAT(last, HasSubstr("\n " + long_line.substr(1020, 4) + "\n"));
  EXPECT_THAT(last, Not(HasSubstr(long_line.substr(1010, 11))));
  EXPECT_THAT(last, Not(HasSubstr("ostatni")));
  EXPECT_THAT(last, HasSubstr("Strzałki,PgUp,PgDn,Home,End, F2-szukaj, F3-ponów, Esc-wyjście"));
}

// A print whose first line is a short title: Right on the first screen
// shows the wide lines' columns beyond the window.
TEST_F(TextViewerTest, RightMovesTheViewWhileAnyLineShownGoesOnBeyondIt) {
  std::string wide = std::string(70, '.') + "KWOTA 1,234.56";
  write("KTR.PRN", "Tytul\r\n" + wide + "\r\n");
  con->script_keys({key::Right, key::Esc});
  VIEWTXT("\\ktr.prn", 3, 1, 22, 78);
  EXPECT_THAT(con->shown.front(), Not(HasSubstr("KWOTA 1,234.56")));
  EXPECT_THAT(con->shown.back(), HasSubstr("KWOTA 1,234.56"));
}

TEST_F(TextViewerTest, SearchIgnoresCaseUnlessAsked) {
  std::string text;
  for (int i = 1; i <= 40; ++i) text += "wiersz " + std::to_string(i) + (i == 30 ? " ZNALEZIONY" : "") + "\r\n";
  write("LOG.TXT", text);
  // F2, the text in lower case, OK with PgDn: the match becomes the first
  // line shown.
  con->script_keys({key::F2});
  con->script_text("znaleziony");
  con->script_keys({key::PgDn, key::Esc});
  VIEWTXT("\\LOG.TXT", 3, 1, 12, 78);
  std::string after = con->shown.back();
  EXPECT_THAT(after, HasSubstr("wiersz 30 ZNALEZIONY"));
  EXPECT_THAT(after, Not(HasSubstr("wiersz 29")));
  con->shown.clear();
  // With the case-sensitive box checked the lower-case text is not found;
  // the warning waits the standard pause for a key.
  vars::set("PRNPRZER", 1);
  con->script_keys({key::F2});
  con->script_text("znaleziony");
  con->script_keys({key::Down, key::Down, key::Space, key::PgDn, key::Space, key::Esc});
  VIEWTXT("\\LOG.TXT", 3, 1, 12, 78);
  EXPECT_NE(con->shown_with("Brak: znaleziony"), "");
}

TEST_F(TextViewerTest, BackwardSearchMovesTheCursorUpToTheMatch) {
  std::string text;
  for (int i = 1; i <= 8; ++i) text += "linia " + std::to_string(i) + (i == 2 ? " cel" : "") + "\n";
  write("B.TXT", text);
  // End, then F2 backwards: "cel", uncheck " w przód", OK; F3 once more
  // finds nothing before it.
  con->script_keys({key::End, key::F2});
  con->script_text("cel");
  con->script_keys({key::Down, key::Space, key::PgDn});
  con->script_keys({key::Esc});
  VIEWTXT("\\B.TXT", 3, 1, 22, 78);
  // The match is shown in the highlighted colour on its row (row 3 + 1).
  EXPECT_EQ(con->screen_cell(4, 1).attr, con->enhanced());
}

TEST_F(TextViewerTest, EmptyFileStaysEmptyWhateverTheKeys) {
  write("PUSTY.TXT", "");
  con->script_keys({key::Down, key::PgDn, key::End, key::Up, key::Home, key::Right, key::F3});
  con->script_text("x");
  con->script_keys({key::PgDn, key::Esc});
  VIEWTXT("\\PUSTY.TXT", 3, 1, 22, 78);
  for (int r = 3; r <= 22; ++r) EXPECT_EQ(con->screen_text(r).find_first_not_of(' '), std::string::npos) << r;
}

TEST_F(TextViewerTest, MissingFileSaysSoAndReturns) {
  con->script_keys({key::Enter});
  VIEWTXT("\\BRAK.TXT", 3, 1, 22, 78);
  EXPECT_NE(con->shown_with("Brak dostępu do zbioru: \\BRAK.TXT"), "");
}

TEST_F(TextViewerTest, ViewFileFramesTheViewerAndPutsTheScreenBack) {
  write("W.TXT", "zawartosc\n");
  con->write(10, 10, "POD SPODEM");
  const std::string before = con->screen_dump();
  con->script_keys({key::Esc});
  VIEWFILE("\\W.TXT");
  EXPECT_THAT(con->shown.front(), HasSubstr("Przeglądanie zbioru: \\W.TXT"));
  EXPECT_THAT(con->shown.front(), HasSubstr("zawartosc"));
  EXPECT_EQ(con->screen_dump(), before);
}

}  // namespace
}  // namespace kpr
