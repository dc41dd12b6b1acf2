#include <gtest/gtest.h>

#include <functional>

#include "platform/console/memory_console.h"

namespace kpr {
namespace {

TEST(ConsoleScreen, WriteClipsAtTheEdgeAndMovesTheCursor) {
  ScopedMemoryConsole con;
  Console& c = console();
  EXPECT_EQ(&c, &con.get());
  EXPECT_EQ(c.rows(), 25);
  EXPECT_EQ(c.cols(), 80);
  c.write(2, 76, "Księga"_cp, 0x1E);
  EXPECT_EQ(c.screen_text(2).substr(76), "Księ");
  EXPECT_EQ(c.screen_cell(2, 79), (Cell{static_cast<unsigned char>("ę"_cp[0]), 0x1E}));
  EXPECT_EQ(c.row(), 2);
  EXPECT_EQ(c.col(), 82);
  c.write(-1, 0, "x");  // off the screen: nothing drawn
  c.write(24, 0, "status");
  EXPECT_EQ(c.screen_bytes(24).substr(0, 6), "status");
  EXPECT_EQ(c.screen_cell(24, 0).attr, 0x07);
}

TEST(ConsoleScreen, TextAtTheCursorUsesTheCurrentColour) {
  ScopedMemoryConsole con;
  Console& c = console();
  c.set_colour("GR+/B,W+/R");
  c.set_cursor(5, 10);
  c.write("ab");
  c.write("cd", c.enhanced());
  EXPECT_EQ(c.screen_text(5).substr(10, 4), "abcd");
  EXPECT_EQ(c.screen_cell(5, 10).attr, 0x1E);
  EXPECT_EQ(c.screen_cell(5, 12).attr, 0x4F);
}

TEST(ConsoleScreen, FrameWithAndWithoutFill) {
  ScopedMemoryConsole con;
  Console& c = console();
  c.write(1, 1, "xxxx");
  c.box(0, 0, 3, 5, kFrameSingle, 0x07);
  EXPECT_EQ(c.screen_text(0).substr(0, 6 * 3), "┌────┐");
  EXPECT_EQ(c.screen_text(1).substr(0, 1 * 3 + 4), "│xxxx");  // no fill keeps the inside
  EXPECT_EQ(c.screen_text(3).substr(0, 6 * 3), "└────┘");
  std::string filled(kFrameDouble);
  filled += ' ';
  c.box(0, 0, 3, 5, filled, 0x70);
  EXPECT_EQ(c.screen_text(0).substr(0, 6 * 3), "╔════╗");
  EXPECT_EQ(c.screen_text(1).substr(0, 3 + 4 + 3), "║    ║");
  EXPECT_EQ(c.screen_cell(2, 3).attr, 0x70);
  EXPECT_EQ(c.row(), 1);
  EXPECT_EQ(c.col(), 1);
}

TEST(ConsoleScreen, SaveAndRestoreKeepBytesAndColours) {
  ScopedMemoryConsole con;
  Console& c = console();
  c.write(3, 3, "Żółw"_cp, 0x1F);
  std::string saved = c.save(3, 3, 4, 6);
  ASSERT_EQ(saved.size(), 2u * 2 * 4);
  EXPECT_EQ(saved[0], "Ż"_cp[0]);
  EXPECT_EQ(static_cast<unsigned char>(saved[1]), 0x1F);
  c.clear(0, 0, 24, 79, 0x00);
  EXPECT_EQ(c.screen_cell(3, 3), (Cell{' ', 0x00}));
  c.restore(3, 3, 4, 6, saved);
  EXPECT_EQ(c.screen_text(3).substr(3, 7), "Żółw");
  EXPECT_EQ(c.screen_cell(3, 6).attr, 0x1F);
  EXPECT_EQ(c.screen_cell(4, 3).attr, 0x07);  // the saved blank row came back as it was
  // Restoring elsewhere moves the picture.
  c.restore(10, 0, 11, 3, saved);
  EXPECT_EQ(c.screen_text(10).substr(0, 7), "Żółw");
}

TEST(ConsoleScreen, ScrollUpDownAndClear) {
  ScopedMemoryConsole con;
  Console& c = console();
  for (int r = 0; r < 4; ++r) c.write(r, 0, std::string(1, char('a' + r)));
  c.scroll(0, 0, 3, 0, 1);
  EXPECT_EQ(c.screen_bytes(0)[0], 'b');
  EXPECT_EQ(c.screen_bytes(2)[0], 'd');
  EXPECT_EQ(c.screen_bytes(3)[0], ' ');
  c.scroll(0, 0, 3, 0, -2);
  EXPECT_EQ(c.screen_bytes(0)[0], ' ');
  EXPECT_EQ(c.screen_bytes(2)[0], 'b');
  c.scroll(0, 0, 24, 79, 0, 0);
  EXPECT_EQ(c.screen_bytes(2)[0], ' ');
}

TEST(ConsoleScreen, DumpShowsControlBytesAsPcGlyphs) {
  ScopedMemoryConsole con;
  Console& c = console();
  c.write(0, 0, std::string("\x10\x1f\x7f", 3));
  EXPECT_EQ(c.screen_text(0).substr(0, 9), "►▼⌂");
  EXPECT_EQ(c.find_on_screen("▼"), (std::pair{0, 1}));
  EXPECT_FALSE(c.find_on_screen("nothing"));
}

TEST(ConsoleDialogs, OverlayTakesDrawingAndClosingRestoresTheScreen) {
  ScopedMemoryConsole con;
  Console& c = console();
  c.set_colour("W/B");
  c.clear_window();
  c.write(12, 30, "beneath", 0x1E);
  const std::string before = c.screen_dump();
  const std::string attrs12 = c.screen_attrs(12);

  DialogOptions o;
  o.rows = 5, o.cols = 20, o.title = "Uwaga"_cp, o.tag = "dlg";
  int h = c.open_dialog(o);
  EXPECT_GT(h, 1);
  EXPECT_EQ(c.rows(), 5);
  EXPECT_EQ(c.cols(), 20);
  EXPECT_EQ(c.window_tag(), "dlg");
  auto d = c.dialogs();
  ASSERT_EQ(d.size(), 1u);
  // Centred with its caption row above it: 6 rows in 25 -> caption on row 9.
  EXPECT_EQ(d[0].top, 10);
  EXPECT_EQ(d[0].left, 30);
  EXPECT_EQ(d[0].title, "Uwaga"_cp);
  c.write(0, 0, "w oknie");
  c.write(4, 18, "xyz");  // clipped at the dialog's edge
  EXPECT_EQ(c.dialog_text(1, 0).substr(0, 7), "w oknie");
  EXPECT_EQ(c.dialog_text(1, 4).substr(18), "xy");
  EXPECT_EQ(c.screen_bytes(10).substr(30, 7), "w oknie");
  EXPECT_EQ(c.screen_bytes(9).substr(30, 6), " Uwaga");
  EXPECT_EQ(c.screen_bytes(12).substr(30, 7), "       ");  // covered
  // Its edge one cell around the window and the caption.
  EXPECT_EQ(c.screen_bytes(12)[29], '\xB3');
  EXPECT_EQ(c.screen_bytes(12)[50], '\xB3');
  EXPECT_EQ(c.screen_bytes(8).substr(29, 22), "\xDA" + std::string(20, '\xC4') + "\xBF");

  // A second dialog without title bar, placed; the first stays below it.
  DialogOptions placed;
  placed.rows = 2, placed.cols = 4, placed.top = 11, placed.left = 31, placed.title_bar = false;
  c.open_dialog(placed);
  EXPECT_EQ(c.dialog_depth(), 2);
  c.write(0, 0, "TOP!");
  EXPECT_EQ(c.screen_bytes(11).substr(31, 4), "TOP!");
  // The upper one's edge lies over the lower one's cells.
  EXPECT_EQ(c.screen_bytes(10).substr(30, 6), "\xDA" + std::string(4, '\xC4') + "\xBF");
  c.close_dialog();
  EXPECT_EQ(c.dialog_depth(), 1);
  EXPECT_EQ(c.screen_bytes(11).substr(31, 4), "    ");
  EXPECT_EQ(c.screen_bytes(10).substr(30, 7), "w oknie");

  c.close_dialog();
  EXPECT_EQ(c.dialog_depth(), 0);
  EXPECT_EQ(c.window_tag(), "");
  EXPECT_EQ(c.screen_dump(), before);
  EXPECT_EQ(c.screen_attrs(12), attrs12);
  EXPECT_EQ(c.rows(), 25);
  c.close_dialog();  // nothing open: nothing happens
  EXPECT_EQ(c.screen_dump(), before);
}

// A dialog's edge must be visible over a screen full of menu text: a single
// line one cell around its cells and caption, in the dialog's own colours,
// and nothing of the text beneath inside it.
TEST(ConsoleDialogs, DialogHasAFrameInItsOwnColours) {
  ScopedMemoryConsole con;
  Console& c = console();
  for (int r = 0; r < 25; ++r) c.write(r, 0, std::string(80, 'M'));
  c.set_colour("W+/B");
  const Attr own = c.standard();
  struct Case {
    bool title_bar;
    int top_edge;  // screen row of the upper edge
  } cases[] = {{true, 4}, {false, 5}};
  for (const Case& k : cases) {
    DialogOptions o;
    o.rows = 3, o.cols = 10, o.top = 6, o.left = 20, o.title_bar = k.title_bar, o.title = "Win VANT";
    c.open_dialog(o);
    SCOPED_TRACE(k.title_bar);
    // Code page 852 line drawing: corners, horizontal and vertical lines.
    const std::string h(10, '\xC4');
    EXPECT_EQ(c.screen_bytes(k.top_edge).substr(19, 12), "\xDA" + h + "\xBF");
    for (int r = k.top_edge + 1; r < 9; ++r) {
      const std::string row = c.screen_bytes(r);
      EXPECT_EQ(row[19], '\xB3') << r;
      EXPECT_EQ(row[30], '\xB3') << r;
      EXPECT_EQ(row.substr(20, 10).find('M'), std::string::npos) << r;
    }
    EXPECT_EQ(c.screen_bytes(9).substr(19, 12), "\xC0" + h + "\xD9");
    for (int col = 19; col <= 30; ++col) {
      EXPECT_EQ(c.screen_cell(k.top_edge, col).attr, own);
      EXPECT_EQ(c.screen_cell(9, col).attr, own);
    }
    EXPECT_EQ(c.screen_bytes(k.top_edge - 1).substr(19, 12), std::string(12, 'M'));
    EXPECT_EQ(c.screen_bytes(10).substr(19, 12), std::string(12, 'M'));
    c.close_dialog();
  }
}

// The edge never takes the screen's two header rows or its status line,
// and a window opened without an edge (a list against its field) has none.
TEST(ConsoleDialogs, TheEdgeLeavesTheHeaderRowsAndTheStatusLineAlone) {
  ScopedMemoryConsole con;
  Console& c = console();
  for (int r = 0; r < 25; ++r) c.write(r, 0, std::string(80, 'M'));
  // A window meant to cover the screen below the header stays where it
  // is asked: its caption on header row 1 has no edge beside it.
  DialogOptions tall;
  tall.rows = 22, tall.cols = 10, tall.top = 2, tall.left = 20, tall.title = "Win VANT", tall.fit = false;
  c.open_dialog(tall);
  EXPECT_EQ(c.screen_bytes(0), std::string(80, 'M'));
  EXPECT_EQ(c.screen_bytes(1).substr(19, 12), "M Win VANT M");
  EXPECT_EQ(c.screen_bytes(24), std::string(80, 'M'));
  EXPECT_EQ(c.screen_bytes(2)[19], '\xB3');
  EXPECT_EQ(c.screen_bytes(23)[30], '\xB3');
  c.close_dialog();
  // Any other window is moved and shortened to keep its edge whole between
  // them: the edge on rows 2 and 23, the caption on row 3.
  tall.fit = true;
  c.open_dialog(tall);
  EXPECT_EQ(c.screen_bytes(0), std::string(80, 'M'));
  EXPECT_EQ(c.screen_bytes(1), std::string(80, 'M'));
  EXPECT_EQ(c.screen_bytes(24), std::string(80, 'M'));
  const std::string h(10, '\xC4');
  EXPECT_EQ(c.screen_bytes(2).substr(19, 12), "\xDA" + h + "\xBF");
  EXPECT_EQ(c.screen_bytes(3).substr(19, 12), "\xB3 Win VANT \xB3");
  EXPECT_EQ(c.screen_bytes(23).substr(19, 12), "\xC0" + h + "\xD9");
  c.close_dialog();

  DialogOptions list;
  list.rows = 3, list.cols = 6, list.top = 10, list.left = 10, list.title_bar = false, list.edge = false;
  c.open_dialog(list);
  for (int r : {9, 10, 12, 13}) {
    EXPECT_EQ(c.screen_bytes(r)[9], 'M') << r;
    EXPECT_EQ(c.screen_bytes(r)[16], 'M') << r;
  }
  EXPECT_EQ(c.screen_bytes(9).substr(9, 8), std::string(8, 'M'));
  EXPECT_EQ(c.screen_bytes(13).substr(9, 8), std::string(8, 'M'));
}

TEST(ConsoleDialogs, CursorIsPerWindow) {
  ScopedMemoryConsole con;
  Console& c = console();
  c.set_cursor(20, 5);
  DialogOptions o;
  o.rows = 3, o.cols = 10, o.top = 2, o.left = 4;
  c.open_dialog(o);
  EXPECT_EQ(c.row(), 0);
  EXPECT_EQ(c.col(), 0);
  c.set_cursor(1, 2);
  c.close_dialog();
  EXPECT_EQ(c.row(), 20);
  EXPECT_EQ(c.col(), 5);
}

TEST(ConsoleWindow, MainWindowDataIsKept) {
  ScopedMemoryConsole con;
  Console& c = console();
  c.set_title("Księga przychodów"_cp);
  c.set_icon("kpr.ico");
  c.set_position(10, 20);
  c.set_font("Courier New", 18, 9);
  EXPECT_EQ(c.main_window().title, "Księga przychodów"_cp);
  EXPECT_EQ(c.main_window().icon, "kpr.ico");
  EXPECT_EQ(c.main_window().x, 10);
  EXPECT_EQ(c.desktop_rows(), 25);
  EXPECT_EQ(c.desktop_cols(), 80);
  EXPECT_EQ(c.desktop_width_px(), 80 * 9);
}

// What reaches the terminal: the screen as of each refresh (the program's,
// a wait's, a sleep's) and of the first change drawn long enough after the
// last one, as the terminal draws by itself; a box cleared and written with
// no refresh after it shows cleared.
TEST(ConsoleTerminal, ShowsTheScreenAsOfEachRefreshNotEachWrite) {
  ScopedMemoryConsole con;
  MemoryConsole& c = *con;
  c.write(3, 0, "pierwszy");
  EXPECT_FALSE(c.shows("pierwszy"));
  c.refresh();
  EXPECT_TRUE(c.shows("pierwszy"));
  EXPECT_EQ(c.shown_changes(), 1);
  c.refresh();
  EXPECT_EQ(c.shown_changes(), 1) << "a refresh that changes nothing is no change";

  c.work(0.2);
  c.clear(3, 0, 3, 20);  // long after the last drawing: drawn as it stands
  c.write(3, 0, "drugi");
  EXPECT_FALSE(c.shows("pierwszy"));
  EXPECT_FALSE(c.shows("drugi")) << c.shown_dump();
  EXPECT_TRUE(c.screen_text(3).starts_with("drugi"));

  struct Case {
    const char* how;
    std::function<void()> refresh;
  } cases[] = {
      {"a wait", [&] { c.inkey(-1); }},
      {"a sleep", [&] { c.sleep(0.01); }},
      {"the program's refresh", [&] { c.refresh(); }},
  };
  for (const Case& k : cases) {
    const std::string text = std::string("przez ") + k.how;
    c.write(5, 0, text);
    EXPECT_FALSE(c.shows(text)) << k.how;
    k.refresh();
    EXPECT_TRUE(c.shows(text)) << k.how << "\n" << c.shown_dump();
    EXPECT_TRUE(c.shows("drugi")) << k.how;
  }
}

}  // namespace
}  // namespace kpr
