// Runs the terminal console for the tmux test: draws Polish letters, frames
// and PC glyphs, then writes every event it reads to the log file given as
// its argument, one line each: code, modifiers, row, column. The key "c"
// puts a text on the clipboard.
#include <cstdio>
#include <memory>

#include "platform/console/terminal_console.h"

int main(int argc, char** argv) {
  using namespace kpr;
  if (argc < 2) return 2;
  std::FILE* log = std::fopen(argv[1], "a");
  if (!log) return 2;
  install_console(std::make_unique<TerminalConsole>());
  Console& c = console();
  c.set_colour("W+/B,N/W");
  c.clear_window();
  c.box(0, 0, 5, 40, kFrameDouble);
  c.write(1, 2, "Zażółć gęślą jaźń"_cp);
  c.write(2, 2, "ĄĆĘŁŃÓŚŹŻ"_cp, c.enhanced());
  c.box(3, 2, 4, 12, kFrameSingle, make_attr(14, 4));
  c.write(3, 14, "\x10\x1f\xb0\xdb");
  c.write(24, 0, "status line");
  c.set_title("Księga"_cp);
  c.set_event_mask(Input::All);
  c.set_cursor_shape(CursorShape::Off);
  // Hidden, the cursor still stands where it was put, not after the last
  // text drawn.
  c.set_cursor(2, 30);
  c.refresh();
  std::fprintf(log, "ready\n");
  std::fflush(log);
  for (;;) {
    Event e = c.wait(0);
    std::fprintf(log, "%d %u %d %d\n", e.code, e.mods, e.mouse() ? e.row : -1, e.mouse() ? e.col : -1);
    std::fflush(log);
    if (e.code == 'q') break;
    if (e.code == 'c') c.set_clipboard("Żółw;\r\nnr 1"_cp);
  }
  install_console(nullptr);
  return 0;
}
