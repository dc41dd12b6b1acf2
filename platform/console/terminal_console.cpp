#include "platform/console/terminal_console.h"

#define NCURSES_NOMACROS 1
#define NCURSES_WIDECHAR 1
#include <curses.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <thread>

#include "platform/console/key_decoder.h"
#include "platform/text/codepage.h"

namespace kpr {

namespace {

// The PC's colour numbers (blue 1, green 2, red 4) in curses' order.
constexpr short kCursesColour[8] = {COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN, COLOR_CYAN,
                                    COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};

// How long the rest of an escape sequence may take after its ESC; longer,
// and the ESC was the Esc key.
constexpr int kEscapeWaitMs = 40;
// Mouse reporting: every motion, SGR coordinates.
constexpr const char* kMouseOn = "\033[?1000h\033[?1003h\033[?1006h";
constexpr const char* kMouseOff = "\033[?1006l\033[?1003l\033[?1000l";

}  // namespace

struct TerminalConsole::Impl {
  SCREEN* screen = nullptr;
  bool colour = false;
  bool sixteen = false;
  std::array<bool, 257> pair_ready{};
  std::array<Cell, size_t(Console::kRows) * Console::kCols> shown{};
  bool redraw_all = true;
  bool dirty = true;
  bool drawing = false;
  double last_draw = -1;
  KeyDecoder decoder;
  // The terminal's new size after a resize, not yet told to the console.
  std::optional<std::pair<int, int>> resized;
  std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();

  void colour_of(Attr a, attr_t& attrs, short& pair) {
    const int fg = attr_fg(a), bg = attr_bg(a);
    attrs = A_NORMAL;
    pair = 0;
    if (!colour) {  // a light background reads as reverse video
      if ((bg & 7) > (fg & 7)) attrs |= A_REVERSE;
      if (fg & 8) attrs |= A_BOLD;
      return;
    }
    if (sixteen) {
      pair = short(1 + fg + 16 * bg);
      if (!pair_ready[size_t(pair)]) {
        init_pair(pair, short(kCursesColour[fg & 7] + (fg & 8)), short(kCursesColour[bg & 7] + (bg & 8)));
        pair_ready[size_t(pair)] = true;
      }
      return;
    }
    pair = short(1 + (fg & 7) + 8 * (bg & 7));
    if (!pair_ready[size_t(pair)]) {
      init_pair(pair, kCursesColour[fg & 7], kCursesColour[bg & 7]);
      pair_ready[size_t(pair)] = true;
    }
    if (fg & 8) attrs |= A_BOLD;
  }
};

TerminalConsole::TerminalConsole() : impl_(std::make_unique<Impl>()) {
  if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO))
    throw std::runtime_error("Program wymaga terminala: wejście lub wyjście nie jest terminalem.");  // host text
  // Wide characters need the environment's character set; only LC_CTYPE, so
  // that number formatting stays as the program expects.
  const char* ctype = std::setlocale(LC_CTYPE, nullptr);
  if (!ctype || !std::strcmp(ctype, "C") || !std::strcmp(ctype, "POSIX")) std::setlocale(LC_CTYPE, "");
  impl_->screen = newterm(nullptr, stdout, stdin);
  if (!impl_->screen) throw std::runtime_error("Nieznany rodzaj terminala (zmienna TERM).");
  set_term(impl_->screen);
  raw();
  noecho();
  nonl();
  keypad(stdscr, FALSE);  // sequences are decoded here, with their modifiers
  meta(stdscr, TRUE);
  intrflush(stdscr, FALSE);
  if (has_colors()) {
    start_color();
    impl_->colour = true;
    impl_->sixteen = COLORS >= 16 && COLOR_PAIRS > 256;
  }
  std::fputs(kMouseOn, stdout);
  std::fflush(stdout);
  int rows = 0, cols = 0;
  getmaxyx(stdscr, rows, cols);
  display_resized(rows, cols);
  refresh();
}

TerminalConsole::~TerminalConsole() {
  if (!impl_->screen) return;
  std::fputs(kMouseOff, stdout);
  std::fflush(stdout);
  curs_set(1);
  endwin();
  delscreen(impl_->screen);
}

void TerminalConsole::leave_terminal() {
  refresh();
  std::fputs(kMouseOff, stdout);
  std::fflush(stdout);
  curs_set(1);
  endwin();
}

void TerminalConsole::take_terminal_back() {
  Impl& m = *impl_;
  std::fputs(kMouseOn, stdout);
  std::fflush(stdout);
  // The child left the terminal in its own state: the next update restores
  // ours and draws every cell.
  reset_prog_mode();
  m.redraw_all = true;
  ::clearok(stdscr, TRUE);
  int rows = 0, cols = 0;
  getmaxyx(stdscr, rows, cols);
  display_resized(rows, cols);
  refresh();
}

double TerminalConsole::clock() const {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - impl_->start).count();
}

void TerminalConsole::sleep(double seconds) {
  refresh();
  if (seconds > 0) std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

void TerminalConsole::bell() {
  ::beep();
  std::fflush(stdout);
}

void TerminalConsole::refresh() {
  Impl& m = *impl_;
  if (m.drawing) return;
  m.drawing = true;
  if (display_too_small()) {
    // One line instead of a screen cut at the terminal's edges; everything
    // is drawn anew once the terminal is large enough.
    werase(stdscr);
    mvwaddstr(stdscr, 0, 0, display_text(0).c_str());
    curs_set(0);
    wnoutrefresh(stdscr);
    doupdate();
    m.redraw_all = true;
    m.dirty = false;
    m.last_draw = clock();
    m.drawing = false;
    return;
  }
  for (int r = 0; r < kRows; ++r)
    for (int c = 0; c < kCols; ++c) {
      const Cell x = screen_cell(r, c);
      Cell& was = m.shown[size_t(r) * kCols + size_t(c)];
      if (!m.redraw_all && was == x) continue;
      was = x;
      wchar_t wc[2] = {static_cast<wchar_t>(x.ch ? cp::to_unicode(x.ch) : U' '), 0};
      attr_t attrs;
      short pair;
      m.colour_of(x.attr, attrs, pair);
      cchar_t cc;
      setcchar(&cc, wc, attrs, pair, nullptr);
      mvwadd_wch(stdscr, r, c, &cc);
    }
  m.redraw_all = false;
  auto [cr, cc] = screen_cursor();
  // A hidden cursor stands where the program put it too (on a button, say):
  // a terminal that cannot hide it must not show it after the last text
  // drawn, perhaps outside the box.
  const bool inside = cr >= 0 && cr < kRows && cc >= 0 && cc < kCols;
  if (inside) wmove(stdscr, cr, cc);
  if (cursor_shape() != CursorShape::Off && inside) {
    curs_set(cursor_shape() == CursorShape::Insert ? 2 : 1);
  } else {
    curs_set(0);
  }
  wnoutrefresh(stdscr);
  doupdate();
  m.dirty = false;
  m.last_draw = clock();
  m.drawing = false;
}

void TerminalConsole::touched() {
  impl_->dirty = true;
  if (clock() - impl_->last_draw > kDrawInterval) refresh();
}

namespace {
// Terminals that would show an operating-system command as text.
bool takes_osc() {
  const char* term = std::getenv("TERM");
  return term && std::strcmp(term, "linux") && std::strcmp(term, "dumb");
}

std::string base64(std::string_view in) {
  static constexpr char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  size_t i = 0;
  for (; i + 2 < in.size(); i += 3) {
    unsigned v = unsigned(static_cast<unsigned char>(in[i])) << 16 | unsigned(static_cast<unsigned char>(in[i + 1])) << 8 |
                 static_cast<unsigned char>(in[i + 2]);
    out += kDigits[v >> 18 & 63], out += kDigits[v >> 12 & 63], out += kDigits[v >> 6 & 63], out += kDigits[v & 63];
  }
  if (i < in.size()) {
    unsigned v = unsigned(static_cast<unsigned char>(in[i])) << 16;
    if (i + 1 < in.size()) v |= unsigned(static_cast<unsigned char>(in[i + 1])) << 8;
    out += kDigits[v >> 18 & 63], out += kDigits[v >> 12 & 63];
    out += i + 1 < in.size() ? kDigits[v >> 6 & 63] : '=';
    out += '=';
  }
  return out;
}
}  // namespace

void TerminalConsole::set_clipboard(std::string_view cp852) {
  Console::set_clipboard(cp852);
  if (!takes_osc()) return;
  std::fprintf(stdout, "\033]52;c;%s\007", base64(cp::to_utf8(cp852, cp::Controls::Keep)).c_str());
  std::fflush(stdout);
}

void TerminalConsole::title_changed() {
  if (!takes_osc()) return;
  // Control characters of the title must not reach the terminal: they
  // would end the title sequence and act as commands.
  std::string title;
  for (char ch : cp::to_utf8(main_window().title, cp::Controls::Keep))
    if (static_cast<unsigned char>(ch) >= 0x20 && ch != 0x7f) title += ch;
  std::fprintf(stdout, "\033]0;%s\007", title.c_str());
  std::fflush(stdout);
}

void TerminalConsole::read_input(int first_wait_ms) {
  Impl& m = *impl_;
  std::string bytes;
  auto take = [&](int ch) {
    if (ch == KEY_RESIZE) {
      int rows = 0, cols = 0;
      getmaxyx(stdscr, rows, cols);
      m.resized = {rows, cols};
      m.redraw_all = true;
      ::clearok(stdscr, TRUE);
    } else if (ch >= 0 && ch <= 255) {
      bytes += static_cast<char>(ch);
    }
  };
  wtimeout(stdscr, first_wait_ms);
  int ch = wgetch(stdscr);
  if (ch == ERR) return;
  take(ch);
  wtimeout(stdscr, 0);
  while ((ch = wgetch(stdscr)) != ERR) take(ch);
  m.decoder.feed(bytes, clock());
  while (m.decoder.incomplete()) {
    wtimeout(stdscr, kEscapeWaitMs);
    ch = wgetch(stdscr);
    if (ch == ERR) {
      m.decoder.expire(clock());
      break;
    }
    bytes.clear();
    take(ch);
    wtimeout(stdscr, 0);
    while ((ch = wgetch(stdscr)) != ERR) take(ch);
    m.decoder.feed(bytes, clock());
  }
}

void TerminalConsole::display_restored() {
  impl_->redraw_all = true;
  ::clearok(stdscr, TRUE);
}

namespace {
// A resize waiting to be told, as the console's Resized event.
std::optional<Event> take_resize(std::optional<std::pair<int, int>>& resized) {
  if (!resized) return std::nullopt;
  Event e{key::Resized, 0, 0, resized->first, resized->second};
  resized.reset();
  return e;
}
}  // namespace

std::optional<Event> TerminalConsole::fetch(double seconds) {
  Impl& m = *impl_;
  if (auto r = take_resize(m.resized)) return r;
  if (auto e = m.decoder.next()) return e;
  if (m.dirty) refresh();
  const double deadline = clock() + seconds;
  for (;;) {
    int wait_ms = 0;
    if (seconds == 0) wait_ms = -1;
    if (seconds > 0) wait_ms = std::max(0, int((deadline - clock()) * 1000 + 0.5));
    read_input(wait_ms);
    if (auto r = take_resize(m.resized)) return r;
    if (auto e = m.decoder.next()) return e;
    if (seconds < 0 || (seconds > 0 && clock() >= deadline)) return std::nullopt;
  }
}

std::optional<Event> TerminalConsole::fetch_peek() {
  if (!impl_->resized && !impl_->decoder.ready()) read_input(0);
  if (impl_->resized) return Event{key::Resized, 0, 0, impl_->resized->first, impl_->resized->second};
  return impl_->decoder.peek();
}

void TerminalConsole::discard_typed_ahead() {
  read_input(0);
  impl_->decoder.clear();
}

}  // namespace kpr
