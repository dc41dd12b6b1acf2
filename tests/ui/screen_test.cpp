/*
 * Checks the screen toolkit against the in-memory console `con` of UiTest: saved regions, the
 * frame and its header rows, the percentage bar and progress boxes, the message prompts and status
 * line, framed windows, and saved key bindings. The tests judge results by the screen's text,
 * bytes and colour attributes, and by what reached the terminal. Tests that replace registered
 * functions or global settings put them back before they end. Plain tests at the end cover text
 * division and the numbered and named value stores.
 */
#include <gmock/gmock.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <fstream>

#include "framework/module_identity.h"
#include "platform/core/cp852.h"
#include "platform/core/text_functions.h"
#include "platform/core/functions.h"
#include "tests/ui/ui_fixture.h"
#include "ui/screen/screen.h"
#include "ui/screen/text_wrap.h"
#include "ui/ui_functions.h"
#include "ui/forms/value_stores.h"
#include "tests/file_bytes.h"

namespace kpr {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using testing::UiTest;

class ScreenTest : public UiTest {};

TEST_F(ScreenTest, SavedRegionComesBackAndAnythingElseIsRefused) {
  con->write(2, 3, "ABC");
  Value saved = SSCREEN(2, 3, 2, 5);
  con->write(2, 3, "xyz");
  std::string changed = con->screen_dump();
  EXPECT_FALSE(RSCREEN(Value("ABC")));
  // An array built by hand with the same coordinates and text is refused too; only what SSCREEN
  // returned restores.
  EXPECT_FALSE(RSCREEN(make_array({2, 3, 2, 5, "ABC"})));
  EXPECT_EQ(con->screen_dump(), changed);
  EXPECT_TRUE(RSCREEN(saved));
  EXPECT_EQ(con->screen_text(2).substr(3, 3), "ABC");
}

TEST_F(ScreenTest, FrameHeaderRowsCarryModuleTitleCaptionDataSetAndBranch) {
  GCFGNSS("Qev KPR");
  vars::set("S", Value(std::string("»Qev s.c.«"_cp)));
  // Stand-ins for the data-set choice and the list register; the real
  // entries (when registered) come back at the end.
  std::vector<FunctionEntry> before;
  // The entries are copied before being replaced, so they can be put back at the end.
  for (const char* name : {"SETDRVRPAR", "MW_LINIA"})
    if (const FunctionEntry* e = functions::find(name)) before.push_back(*e);
  int bar_row = 0;
  functions::add("SETDRVRPAR", [](std::span<Value> a) {
    return a[0].number() == 2 ? Value("  Dane  firmy  ABC  ") : Value("CENTRALA ");
  });
  functions::add("MW_LINIA", [&](std::span<Value> a) {
    bar_row = int(a[0].number());
    return Value();
  });
  // Whatever lay there before (a menu left by the caller), the frame
  // clears what it encloses.
  con->write(10, 0, std::string(80, 'Q'));
  RAMA(Value(std::string("Księga"_cp)));
  // Byte B3 of the code page is the side border; the 78 columns between the borders are blanked.
  EXPECT_EQ(con->screen_bytes(10), "\xB3" + std::string(78, ' ') + "\xB3");
  std::string row0 = con->screen_bytes(0), row1 = con->screen_bytes(1);
  // The widths add up to 80: 8 for the module name, 61 for the centred caption, 1 space, and 10
  // bytes for the S value.
  EXPECT_EQ(row0, "Qev KPR " + padc("Księga"_cp, 61) + " " + std::string("»Qev s.c.«"_cp));
  // The doubled spaces of the data-set name collapse and the branch loses its trailing space; the
  // left part gets 63 columns and " Oddział:CENTRALA" takes the remaining 17.
  EXPECT_EQ(row1, padr("Zestaw danych:Dane firmy ABC", 80 - 17) + std::string(" Oddział:CENTRALA"_cp));
  EXPECT_EQ(con->screen_cell(0, 0).attr, standard_attr(vars::get("C_K").text()));
  EXPECT_EQ(con->screen_text(3).substr(0, 3), "┌");
  EXPECT_EQ(con->screen_bytes(23).substr(79), "\xD9");
  EXPECT_EQ(bar_row, 2);

  vars::set("MEMMEMO", true);
  std::string caption = caption_text();
  // With MEMMEMO set, the caption is 10 characters long and ends in 'k'.
  EXPECT_EQ(caption.size(), 10u);
  EXPECT_EQ(caption.back(), 'k');
  functions::add("SETDRVRPAR", [](std::span<Value>) { return Value(); });
  functions::add("MW_LINIA", [](std::span<Value>) { return Value(); });
  for (const auto& e : before) functions::add(e.name, e.fn, e.reach);
  GCFGNSS("");
}

TEST_F(ScreenTest, BarShowsTheWholePercentageCutToOneHundred) {
  struct Case {
    double total, done;
    std::string text;
    int filled;
  } cases[] = {{10, 20, "100%", 53}, {0, 5, "0%", 0}, {-3, 5, "0%", 0}, {4, 1, "25%", 13}, {3, 2, "67%", 35}};
  const Attr done_attr = standard_attr(vars::get("C_I1").text());
  const Attr rest_attr = standard_attr(vars::get("C_S").text());
  for (const auto& c : cases) {
    draw_bar(10, 5, 53, c.total, c.done);
    std::string row = con->screen_text(10).substr(5);
    EXPECT_EQ(bar_percent_text(c.total, c.done), c.text);
    // The percentage is written over the bar from its middle.
    EXPECT_EQ(row.find(c.text), std::string("░").size() * 26) << c.text;
    for (int i = 0; i < 53; ++i)
      ASSERT_EQ(con->screen_cell(10, 5 + i).attr, i < c.filled ? done_attr : rest_attr) << c.text << " " << i;
  }
}

TEST_F(ScreenTest, ProgressBoxShowsItsLinesAndBar) {
  ODOMETER1("Indeksowanie bieżącego zbioru"_cp, "Indeks: KPR.NTX", 10, 11, true);
  std::string dump = con->screen_dump();
  EXPECT_THAT(dump, HasSubstr("Indeksowanie bieżącego zbioru"));
  EXPECT_THAT(dump, HasSubstr("Indeks: KPR.NTX"));
  EXPECT_THAT(dump, HasSubstr("100%"));
  // 60 columns wide, centred, with a double frame inside a blank border.
  EXPECT_EQ(con->screen_text(10).substr(10, 7), " ╔═");
  // A zero total on row 20 shows the default "Przetwarzanie" line and 0%.
  ODOMETERYY(20, 0, 0);
  EXPECT_EQ(con->screen_text(20).substr(7, 13), "Przetwarzanie");
  EXPECT_THAT(con->screen_text(20), HasSubstr("0%"));
}

// The work behind a progress box waits for no key: each box reaches the
// terminal whole as it is drawn, also when the box before it was drawn
// long enough ago that the terminal drew its first stroke by itself.
TEST_F(ScreenTest, EveryProgressBoxReachesTheTerminalAsItIsDrawn) {
  struct Case {
    const char* name;
    std::function<void(int)> draw;
    std::string text;
  } cases[] = {
      {"ODOMETER0", [](int n) { ODOMETER0("Przeliczanie " + std::to_string(n)); }, "Przeliczanie "},
      {"ODOMETER1", [](int n) { ODOMETER1("Kopiowanie", "tabela " + std::to_string(n), 10, n); }, "tabela "},
      {"ODOMETER2",
       [](int n) { ODOMETER2("Kopiowanie", "grupa", 10, n, "plik " + std::to_string(n), 10, n); }, "plik "},
      {"ODOMETERYY", [](int n) { ODOMETERYY(20, 10, n, "Etap " + std::to_string(n)); }, "Etap "},
  };
  for (const Case& c : cases)
    for (int n = 1; n <= 2; ++n) {
      c.draw(n);
      // `shows` checks what reached the terminal, not just the screen buffer; `shown_dump` is
      // printed when the check fails.
      EXPECT_TRUE(con->shows(c.text + std::to_string(n))) << c.name << " " << n << "\n" << con->shown_dump();
      // The clock is advanced 0.6 s between draws, so the next box comes after the gap the test
      // describes.
      con->work(0.6);
    }
}

TEST_F(ScreenTest, UwagaQuestionAnswersTOrNAndRestoresTheStatusLine) {
  con->write(24, 0, "STATUS");
  struct Case {
    std::vector<int> keys;
    std::string start, answer;
  } cases[] = {{{key::Esc}, "T", "N"}, {{'x', 't'}, "N", "T"}, {{key::Enter}, "N", "N"}, {{key::Enter, 'n'}, "", "N"}};
  for (const auto& c : cases) {
    for (int k : c.keys) con->script(Event::key(k));
    std::string answer = c.start;
    UWAGA("Kontynuować ?"_cp, false, &answer);
    EXPECT_EQ(answer, c.answer);
    EXPECT_EQ(con->screen_text(24).substr(0, 6), "STATUS");
    // No scripted key is left over, so each case consumes exactly the keys it was given.
    EXPECT_EQ(con->script_left(), 0u);
  }
}

TEST_F(ScreenTest, UwagaWithPauseRingsAndWaitsThePauseSetting) {
  vars::set("PRNPRZER", 2);
  double start = con->clock();
  UWAGA("Koniec zbioru.");
  EXPECT_EQ(con->bells(), 1);
  // With PRNPRZER at 2, the pause lasts 2 s plus 2/18.2 ≈ 0.11 s, about 2.11 s in all, on the
  // console clock.
  EXPECT_NEAR(con->clock() - start, 2 + 2 / 18.2, 0.01);
  EXPECT_EQ(vars::get("ZN").number(), 0);
}

TEST_F(ScreenTest, KomuwagaNearTheTopShowsAtMostRowsMinusTwoLines) {
  std::string text;
  // There are 40 lines of 80 characters each ("L", a number, 76 x's and a space). Opened at row 2,
  // the box shows L0 through L22, which is 23 lines, and leaves row 0 as it was.
  for (int i = 0; i < 40; ++i) text += "L" + std::to_string(i) + std::string(76, 'x') + " ";
  con->write(0, 0, "GORA");
  con->script_keys({key::Enter});
  KOMUWAGA(2, Value(text), 0.0);
  std::string shown = con->shown.front();
  EXPECT_THAT(shown, HasSubstr("L22x"));
  EXPECT_THAT(shown, ::testing::Not(HasSubstr("L23x")));
  EXPECT_EQ(con->screen_text(0).substr(0, 4), "GORA");
}

TEST_F(ScreenTest, KomuwagaTakesATextFirstArgumentThroughTheRegistry) {
  register_ui_functions();
  std::vector<Value> args{Value("Uwaga na dane"), Value(0)};
  con->script_keys({key::Enter});
  // Called by name, a text first argument is shown as the message itself, inside a double frame.
  functions::call("KOMUWAGA", args);
  EXPECT_THAT(con->shown.front(), HasSubstr("Uwaga na dane"));
  EXPECT_THAT(con->shown.front(), HasSubstr("════"));
}

TEST_F(ScreenTest, CmtCentresOnTheStatusLineAndKeepsTheCursor) {
  con->set_cursor(5, 7);
  CMT(Value("abc"));
  // "abc" is centred on the 80-column status line: (80 − 3) / 2 = 38.5, written from column 38. A
  // non-text value blanks the line, and the cursor stays at 5,7 both times.
  EXPECT_EQ(con->screen_text(24).substr(38, 3), "abc");
  EXPECT_EQ(con->row(), 5);
  EXPECT_EQ(con->col(), 7);
  CMT(Value(1));
  EXPECT_EQ(con->screen_text(24), std::string(80, ' '));
}

TEST_F(ScreenTest, CzekajWaitsForAKeyOnTheStatusLineAndClearsIt) {
  con->script_keys({'x'});
  // CZEKAJ returns the key pressed, shows its text with the prompt appended, and blanks row 24
  // afterwards.
  EXPECT_EQ(CZEKAJ("Wydruk gotowy"), 'x');
  EXPECT_THAT(con->shown.front(), HasSubstr("Wydruk gotowy - Naciśnij dowolny klawisz..."));
  EXPECT_EQ(con->screen_text(24), std::string(80, ' '));
  con->script_keys({key::Enter});
  KOMENT("Tekst", 0.0, false, 10, 3);
  // KOMENT given row 10 and column 3 shows the text indented by three spaces.
  EXPECT_THAT(con->shown.back(), HasSubstr("\n   Tekst"));
}

TEST_F(ScreenTest, WindowSavesClearsAndFrames) {
  con->write(5, 5, "ABCDEFGH");
  // WINDOW returns what it covered. With style 2 it draws a double frame in the C_R1 colour and
  // clears the inside, and `restore` puts the saved text back.
  std::string saved = WINDOW(4, 4, 8, 12, Value(2));
  EXPECT_EQ(con->screen_text(4).substr(4, 3), "╔");
  EXPECT_EQ(con->screen_cell(4, 4).attr, standard_attr(vars::get("C_R1").text()));
  EXPECT_EQ(con->screen_bytes(5).substr(5, 7), "       ");
  con->restore(4, 4, 8, 12, saved);
  EXPECT_EQ(con->screen_text(5).substr(5, 8), "ABCDEFGH");
}

TEST_F(ScreenTest, SavedKeyBindingsComeBack) {
  Value old = Value::block([](std::span<Value>) { return Value(1); });
  con->set_key(key::F5, old);
  // Both keys get the new block; the returned value holds their previous bindings.
  Value saved = SAVESETKEY({key::F5, key::F6}, Value::block([](std::span<Value>) { return Value(2); }));
  EXPECT_EQ(con->key_binding(key::F6)().number(), 2);
  RESTSETKEY(saved);
  EXPECT_TRUE(con->key_binding(key::F5).same(old));
  // RESTSETKEY gives F5 its old block back and leaves F6, which had no binding before, unbound.
  EXPECT_TRUE(con->key_binding(key::F6).is_nil());
}

TEST(TextDivision, WrapsTrimsAndAligns) {
  EXPECT_THAT(TXTDIV(Value("Ala ma kota i psa"), Value(7)), ElementsAre("Ala ma", "kota i", "psa"));
  // With width 7, mode 1 centres each line, mode 2 pads on the right and mode 3 aligns to the
  // right. A word longer than the width is cut into 5-character pieces, and CR LF ends a line.
  EXPECT_THAT(TXTDIV(Value("Ala ma kota"), Value(7), 1), ElementsAre("Ala ma ", " kota  "));
  EXPECT_THAT(TXTDIV(Value("Ala ma kota"), Value(7), 2), ElementsAre("Ala ma ", "kota   "));
  EXPECT_THAT(TXTDIV(Value("Ala ma kota"), Value(7), 3), ElementsAre(" Ala ma", "   kota"));
  EXPECT_THAT(TXTDIV(Value("Dlugiewyrazenie x"), Value(5)), ElementsAre("Dlugi", "ewyra", "zenie", "x"));
  EXPECT_THAT(TXTDIV(Value("a\r\nb"), Value(5)), ElementsAre("a", "b"));
  EXPECT_THAT(TXTDIV(Value("12345\r\nb"), Value(5)), ElementsAre("12345", "b"));
  // That byte pair becomes two spaces and does not break the line; a non-text value or a width of
  // 0 gives no lines.
  EXPECT_THAT(TXTDIV(Value("ab\x8d\ncd"), Value(10)), ElementsAre("ab  cd"));
  EXPECT_TRUE(TXTDIV(Value(5), Value(5)).empty());
  EXPECT_TRUE(TXTDIV(Value("abc"), Value(0)).empty());
}

TEST(TextDivision, ExtractsTheFirstLine) {
  std::string t = "Ala ma kota   i psa";
  EXPECT_EQ(TXTEXTRLINE(t, 11), "Ala ma kota");
  // The string passed in keeps only the remainder, with the spaces before "i" dropped.
  EXPECT_EQ(t, "i psa");
}

TEST(ValueStores, NumberedSlots) {
  TRACEINIT();
  EXPECT_FALSE(TRACEEXIST(1));
  TRACESET(3, Value("x"));
  EXPECT_TRUE(TRACEEXIST(3));
  EXPECT_EQ(TRACEGET(3).text(), "x");
  // Given only a value, TRACESET takes slot 50, the one after the 49 slots the store starts with;
  // slot 60 stretches the store, and slots 59 and 61 stay empty.
  EXPECT_EQ(TRACESET(Value(5)), 50u);
  EXPECT_EQ(TRACESET(60, Value(6)), 60u);
  EXPECT_TRUE(TRACEEXIST(60));
  EXPECT_FALSE(TRACEEXIST(59));
  EXPECT_FALSE(TRACEEXIST(61));
  TRACEINIT();
  EXPECT_FALSE(TRACEEXIST(3));
  EXPECT_EQ(trace_slots().arr().size(), 49u);
}

TEST(ValueStores, LastTraceFileHoldsTheSlotsAsTypedText) {
  namespace fs = std::filesystem;
  fs::path old = fs::current_path();
  fs::path dir = fs::temp_directory_path() / ("kpr_trace_" + std::to_string(getpid()));
  fs::create_directories(dir);
  fs::current_path(dir);
  TRACEINIT();
  TRACESET(1, Value("ab"));
  TRACESET(2, Value(15));
  EXPECT_TRUE(trace_write_last());
  std::string bytes = test_files::file_bytes(dir / "LAST_TRC.CFG");
  // The file holds "A49 " followed by a type letter, length and text for each slot: "C2 ab" and
  // "N2 15", then one "U" for each of the 47 empty slots (49 − 2).
  EXPECT_EQ(bytes, "A49 C2 abN2 15" + std::string(47, 'U'));
  // The old directory is restored before the scratch directory is removed.
  fs::current_path(old);
  fs::remove_all(dir);
  TRACEINIT();
}

TEST(ValueStores, NamedValues) {
  TR35INIT();
  TR35SET(Value("KLUCZ"), Value(1));
  TR35SET(Value("KLUCZ "), Value(2));
  TR35SET(Value("KLUCZ"), Value(3));
  EXPECT_EQ(TR35GET(Value("KLUCZ")).number(), 3);
  EXPECT_EQ(TR35GET(Value("KLUCZ ")).number(), 2);
  // TR35 keys match exactly: a trailing space makes a separate key, a lowercase name finds
  // nothing, a repeated SET overwrites the value, CLEAR removes a single key and INIT removes them
  // all.
  EXPECT_FALSE(TR35EXIST(Value("klucz")));
  TR35CLEAR(Value("KLUCZ"));
  EXPECT_FALSE(TR35EXIST(Value("KLUCZ")));
  EXPECT_TRUE(TR35EXIST(Value("KLUCZ ")));
  TR35INIT();
  EXPECT_FALSE(TR35EXIST(Value("KLUCZ ")));
}

}  // namespace
}  // namespace kpr
