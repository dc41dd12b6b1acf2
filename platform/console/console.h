// The text console every screen is drawn on: a 25 x 80 screen of cells
// (a code-page-852 byte and a colour attribute each), a stack of modal dialog
// windows laid over it, and one stream of key and mouse events. Two backends
// share this class: the terminal (ncurses, terminal_console.h) and an
// in-memory console for tests (memory_console.h).
//
// Coordinates are 0-based rows and columns of the current window: the main
// screen, or the topmost dialog while one is open. Drawing outside the window
// is clipped, never wrapped.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/cp852.h"
#include "platform/core/value.h"

namespace kpr {

// ---------------------------------------------------------------------------
// Key and mouse codes, as the program's key tests know them.

namespace key {
inline constexpr int None = 0;  // nothing arrived before the time-out
inline constexpr int Enter = 13;
inline constexpr int CtrlEnter = 10;
inline constexpr int Esc = 27;
inline constexpr int Tab = 9;
inline constexpr int ShiftTab = 271;
inline constexpr int CtrlTab = 404;
inline constexpr int Backspace = 8;
inline constexpr int CtrlBackspace = 127;
inline constexpr int AltBackspace = 270;
inline constexpr int Del = 7;
inline constexpr int CtrlDel = 403;
inline constexpr int AltDel = 419;
inline constexpr int Ins = 22;
inline constexpr int CtrlIns = 402;
inline constexpr int AltIns = 418;
inline constexpr int Up = 5;
inline constexpr int Down = 24;
inline constexpr int Left = 19;
inline constexpr int Right = 4;
inline constexpr int CtrlUp = 397;
inline constexpr int CtrlDown = 401;
inline constexpr int CtrlLeft = 26;
inline constexpr int CtrlRight = 2;
inline constexpr int AltUp = 408;
inline constexpr int AltDown = 416;
inline constexpr int AltLeft = 411;
inline constexpr int AltRight = 413;
inline constexpr int Home = 1;
inline constexpr int End = 6;
inline constexpr int CtrlHome = 29;
inline constexpr int CtrlEnd = 23;
inline constexpr int AltHome = 407;
inline constexpr int AltEnd = 415;
inline constexpr int PgUp = 18;
inline constexpr int PgDn = 3;
inline constexpr int CtrlPgUp = 31;
inline constexpr int CtrlPgDn = 30;
inline constexpr int AltPgUp = 409;
inline constexpr int AltPgDn = 417;
inline constexpr int AltEnter = 284;
inline constexpr int AltEsc = 257;
inline constexpr int Space = 32;
inline constexpr int CtrlU = 21;
inline constexpr int CtrlY = 25;
inline constexpr int CtrlC = 3;
inline constexpr int CtrlV = 22;
inline constexpr int F1 = 28;
inline constexpr int F2 = -1;
inline constexpr int F3 = -2;
inline constexpr int F4 = -3;
inline constexpr int F5 = -4;
inline constexpr int F6 = -5;
inline constexpr int F7 = -6;
inline constexpr int F8 = -7;
inline constexpr int F9 = -8;
inline constexpr int F10 = -9;
inline constexpr int F11 = -40;
inline constexpr int F12 = -41;
inline constexpr int ShiftF1 = -10;  // Shift+F1 .. Shift+F10: -10 .. -19
inline constexpr int CtrlF1 = -20;   // Ctrl+F1 .. Ctrl+F10: -20 .. -29
inline constexpr int AltF1 = -30;    // Alt+F1 .. Alt+F10: -30 .. -39
inline constexpr int ShiftF11 = -42;
inline constexpr int ShiftF12 = -43;
inline constexpr int CtrlF11 = -44;
inline constexpr int CtrlF12 = -45;
inline constexpr int AltF11 = -46;
inline constexpr int AltF12 = -47;

// Mouse events.
inline constexpr int MouseMove = 1001;
inline constexpr int LeftDown = 1002;
inline constexpr int LeftUp = 1003;
inline constexpr int RightDown = 1004;
inline constexpr int RightUp = 1005;
inline constexpr int LeftDouble = 1006;
inline constexpr int RightDouble = 1007;
inline constexpr int LeftDrag = 1011;  // move with the left button held
inline constexpr int WheelForward = 1014;
inline constexpr int WheelBackward = 1015;
// Not a key: the display changed its size to row x col (backends report it
// through fetch; the console takes it, no widget ever sees it).
inline constexpr int Resized = 1100;
inline constexpr int MouseFirst = 1001;
inline constexpr int MouseLast = 1016;

// Modifier bits carried by every event.
inline constexpr unsigned Shift = 1;
inline constexpr unsigned Ctrl = 2;
inline constexpr unsigned Alt = 4;

// F1 .. F12 (n = 1 .. 12) with the modifiers; Alt wins over Ctrl, Ctrl over
// Shift, as on the PC keyboard.
int function_key(int n, unsigned mods = 0);
// Which function key a code is (1 .. 12), 0 when it is none; the modifiers
// behind it go to *mods when given.
int function_key_number(int code, unsigned* mods = nullptr);
// Alt+letter or Alt+digit: 256 + the PC scan code (Alt+A 286, Alt+1 376);
// 0 for a character that has none.
int alt_key(char c);
// The letter or digit behind an Alt code, 0 when it is none.
char alt_key_char(int code);
// Is the code a mouse event?
inline bool is_mouse(int code) { return code >= MouseFirst && code <= MouseLast; }
}  // namespace key

// One key or mouse event. Codes alone are ambiguous (Ctrl+C and PgDn are both
// 3, Ctrl+V and Ins both 22, Ctrl+Left and Ctrl+Z both 26), so each event
// says which modifiers were held and which letter key made a Ctrl or Alt
// code.
struct Event {
  int code = 0;
  unsigned mods = 0;  // key::Shift | key::Ctrl | key::Alt
  char letter = 0;    // 'A'..'Z' (or a digit) behind a Ctrl+letter or Alt+letter code
  int row = -1;       // screen position of a mouse event
  int col = -1;

  bool mouse() const { return key::is_mouse(code); }
  bool shift() const { return mods & key::Shift; }
  bool ctrl() const { return mods & key::Ctrl; }
  bool alt() const { return mods & key::Alt; }
  // Ctrl+C, Ctrl+V...: the code came from that letter with Ctrl held.
  bool ctrl_letter(char upper) const { return ctrl() && letter == upper; }

  // Constructors for scripts and for the terminal decoder.
  static Event key(int code, unsigned mods = 0) { return Event{code, mods, 0, -1, -1}; }
  static Event ctrl_key(char letter);  // Ctrl+'C' -> code 3, Ctrl held, letter 'C'
  static Event alt_key(char letter);   // Alt+'A' -> code 286, Alt held, letter 'A'
  static Event fkey(int n, unsigned mods = 0) { return Event{key::function_key(n, mods), mods, 0, -1, -1}; }
  static Event click(int code, int row, int col, unsigned mods = 0) { return Event{code, mods, 0, row, col}; }

  friend bool operator==(const Event&, const Event&) = default;
};

// Which events a wait takes. Events of the other kind are dropped while
// waiting, as the runtime's event mask does.
enum class Input : unsigned { Keys = 1, Mouse = 2, All = 3 };

// ---------------------------------------------------------------------------
// Colours.

// A PC text attribute: bits 0-2 foreground (B=1, G=2, R=4), bit 3 bright
// foreground, bits 4-6 background, bit 7 bright background (or blink).
using Attr = std::uint8_t;

inline constexpr Attr make_attr(int fg, int bg) { return Attr((fg & 15) | (bg & 15) << 4); }
inline constexpr int attr_fg(Attr a) { return a & 15; }
inline constexpr int attr_bg(Attr a) { return a >> 4 & 15; }

// The five colours of a colour string: standard, enhanced (highlighted),
// border, background, unselected.
enum ColourSlot { kStandard = 0, kEnhanced = 1, kBorder = 2, kBackground = 3, kUnselected = 4 };
using Colours = std::array<Attr, 5>;
inline constexpr Colours kDefaultColours = {0x07, 0x70, 0x00, 0x00, 0x70};  // "W/N,N/W,N/N,N/N,N/W"

// One colour in letter form ("W+/B", "n/w*", "GR+/N", "BG", "U", "I", "X")
// or number form ("7/0", "15/1"); nullopt for an empty text. Letters combine
// (B, G, R add up); "+" brightens the foreground, "*" the background; a
// missing background is black. Unknown characters are ignored.
std::optional<Attr> parse_colour(std::string_view text);
// A colour string of up to five comma-separated colours; an empty or missing
// position keeps the colour of `base` there.
Colours parse_colours(std::string_view text, const Colours& base = kDefaultColours);
// Letter form: "W+/B", "N/W*".
std::string format_colour(Attr a);
// The five colours joined with "," as the runtime answers the current colour
// ("W/N,N/W,N/N,N/N,N/W").
std::string format_colours(const Colours& c);

// ---------------------------------------------------------------------------
// Screen.

struct Cell {
  unsigned char ch = ' ';
  Attr attr = 0x07;
  friend bool operator==(const Cell&, const Cell&) = default;
};

enum class CursorShape { Off = 0, Normal = 1, Insert = 2 };

// Frame strings: top-left, top, top-right, right, bottom-right, bottom,
// bottom-left, left, and an optional ninth fill character.
inline constexpr std::string_view kFrameSingle = "┌─┐│┘─└│"_cp;
inline constexpr std::string_view kFrameDouble = "╔═╗║╝═╚║"_cp;
// The same frames with blanks inside: a screen that draws one clears what
// it owns, so nothing of the screen beneath shows between its labels.
inline constexpr std::string_view kFrameSingleFilled = "┌─┐│┘─└│ "_cp;
inline constexpr std::string_view kFrameDoubleFilled = "╔═╗║╝═╚║ "_cp;

struct DialogOptions {
  int rows = 0;
  int cols = 0;
  int top = -1;   // screen row of the window's first row; -1 centres
  int left = -1;  // screen column; -1 centres
  // The caption row (a blank and the title) above the window's first row;
  // hidden when the window starts on row 0.
  bool title_bar = true;
  std::string title;      // code page 852
  std::string tag;        // tells dialog windows from the main window
  bool resizable = false;
  // A single line one cell around the window (and its caption) in the
  // window's colours, so its edge shows against the screen beneath. A
  // list that lies against its field, or draws its own frame, goes without.
  bool edge = true;
  // A window with its edge is moved between the header rows and the status
  // line, and shortened when it is taller than the rows between them, so
  // that its edge stays whole; a window meant to cover the screen below
  // the header stays where it is asked.
  bool fit = true;
};

struct DialogInfo {
  int top = 0, left = 0, rows = 0, cols = 0;  // screen position of the window's own cells
  bool title_bar = true;
  std::string title;
  std::string tag;
  bool resizable = false;
  int handle = 0;
};

// Data of the main window; kept, and the title also shown by the terminal.
struct MainWindow {
  std::string title;  // code page 852
  std::string icon;
  std::string font = "Lucida Console";
  int font_height = 16;
  int font_width = 8;
  int x = 0, y = 0;  // position in pixels
  int handle = 1;
};

// Thrown by the in-memory console when a wait for input finds the test's
// script used up: the test gets a clear failure instead of hanging.
class ScriptExhausted : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class Console {
 public:
  static constexpr int kRows = 25;
  static constexpr int kCols = 80;
  static constexpr int kStatusRow = 24;
  // Rows a dialog's edge may take: not the two header rows, not the status
  // line.
  static constexpr int kEdgeFirstRow = 2;
  static constexpr int kEdgeLastRow = kStatusRow - 1;

  Console();
  virtual ~Console();
  Console(const Console&) = delete;
  Console& operator=(const Console&) = delete;

  // --- The current window (main screen or topmost dialog) -----------------
  int rows() const;  // 25 for the main screen
  int cols() const;  // 80 for the main screen
  int max_row() const { return rows() - 1; }
  int max_col() const { return cols() - 1; }

  // Writes code-page-852 text; the cursor ends after the text.
  void write(int row, int col, std::string_view text);  // standard colour
  void write(int row, int col, std::string_view text, Attr attr);
  void write(std::string_view text);  // at the cursor, standard colour
  void write(std::string_view text, Attr attr);
  // Fills a rectangle with blanks (standard colour unless given).
  void clear(int top, int left, int bottom, int right);
  void clear(int top, int left, int bottom, int right, Attr attr);
  // Clears the whole window and puts the cursor at 0, 0.
  void clear_window();
  // Scrolls a rectangle up (rows > 0) or down (rows < 0) and left (cols > 0)
  // or right (cols < 0), blanking what comes in; 0 and 0 clears it.
  void scroll(int top, int left, int bottom, int right, int rows, int cols = 0);
  void scroll(int top, int left, int bottom, int right, int rows, int cols, Attr attr);
  // Draws a frame (8 characters, a 9th fills the inside); the cursor ends
  // inside its top left corner.
  void box(int top, int left, int bottom, int right, std::string_view frame);
  void box(int top, int left, int bottom, int right, std::string_view frame, Attr attr);
  // Saves a rectangle as pairs of bytes (character, attribute), row by row;
  // restore puts such a text back (a short text restores what it holds).
  std::string save(int top, int left, int bottom, int right) const;
  void restore(int top, int left, int bottom, int right, std::string_view saved);
  // A cell of the current window; blank for a position outside it.
  Cell cell(int row, int col) const;
  void set_cell(int row, int col, Cell c);

  // Cursor of the current window and its shape.
  int row() const;
  int col() const;
  void set_cursor(int row, int col);
  CursorShape cursor_shape() const { return cursor_shape_; }
  CursorShape set_cursor_shape(CursorShape s);  // returns the previous one

  // --- Colours ------------------------------------------------------------
  const Colours& colours() const { return colours_; }
  std::string colour_string() const { return format_colours(colours_); }
  // Sets the colour string (empty positions keep their colour); returns the
  // previous string.
  std::string set_colour(std::string_view text);
  void set_colours(const Colours& c) { colours_ = c; }
  Attr standard() const { return colours_[kStandard]; }
  Attr enhanced() const { return colours_[kEnhanced]; }
  bool blink() const { return blink_; }  // with blink on "*" blinks instead of brightening
  bool set_blink(bool on);               // returns the previous setting

  // --- The whole screen as shown (main screen with the dialogs over it) ---
  Cell screen_cell(int row, int col) const;
  std::string screen_bytes(int row) const;  // code page 852, 80 bytes
  std::string screen_text(int row) const;   // UTF-8, trailing blanks kept
  std::string screen_attrs(int row) const;  // 80 attribute bytes
  std::string screen_dump() const;          // UTF-8, rows joined by "\n", trailing blanks cut
  // Where a UTF-8 text appears on the screen, if it does.
  std::optional<std::pair<int, int>> find_on_screen(std::string_view utf8) const;

  // --- Dialog windows -----------------------------------------------------
  // Opens a modal dialog window over the screen; it takes all drawing (in
  // its own 0-based coordinates) until it is closed. The window starts in
  // the standard colour with the cursor at 0, 0. Returns its handle.
  int open_dialog(const DialogOptions& o);
  // Closes the topmost dialog; what was beneath shows again. No-op when none.
  void close_dialog();
  int dialog_depth() const { return int(windows_.size()) - 1; }
  std::vector<DialogInfo> dialogs() const;  // bottom first
  // Tag of the current window ("" for the main window) and its handle.
  std::string window_tag() const;
  int window_handle() const;
  // Cells of an open dialog (level 1 = the lowest) in its own coordinates.
  Cell dialog_cell(int level, int row, int col) const;
  std::string dialog_text(int level, int row) const;  // UTF-8

  // --- Events -------------------------------------------------------------
  // Waits for an event: seconds < 0 only looks, 0 waits for ever, > 0 waits
  // at most that long. Answers key 0 (key::None) when nothing came. The event
  // taken becomes the last event. Key bindings are NOT run here: the widget
  // loops consult them (run_key_binding) so they can look at the modifiers.
  Event wait(double seconds, std::optional<Input> mask = std::nullopt);
  int inkey(double seconds = -1, std::optional<Input> mask = std::nullopt) { return wait(seconds, mask).code; }
  // The next event without taking it (code 0 when none is waiting).
  Event peek(std::optional<Input> mask = std::nullopt);
  int next_key(std::optional<Input> mask = std::nullopt) { return peek(mask).code; }
  const Event& last() const { return last_; }
  int last_key() const { return last_.code; }
  // The event mask used when a wait gives none; returns the previous one.
  Input event_mask() const { return mask_; }
  Input set_event_mask(Input m);
  // Appends to the input queue (read before anything typed later).
  void push(const Event& e);
  void push_key(int code, unsigned mods = 0) { push(Event::key(code, mods)); }
  // Every byte as a key; with semicolon_is_enter a ";" is queued as Enter.
  void push_text(std::string_view cp852, bool semicolon_is_enter = false);
  // The runtime's KEYBOARD: empties the queue, then queues the text with
  // ";" as Enter.
  void keyboard(std::string_view cp852);
  // Empties the input queue (and anything typed ahead).
  void flush();
  // Takes the first key of that code out of everything typed so far (the
  // queue, then what the terminal holds, which joins the queue in order);
  // true when there was one. The other keys stay, in the order typed.
  bool take_typed(int code);
  size_t queued() const { return queue_.size(); }
  // Position of the last mouse event (screen coordinates).
  int mouse_row() const { return mouse_row_; }
  int mouse_col() const { return mouse_col_; }
  // Modifier keys held (as far as the backend knows: with the last event).
  virtual unsigned modifiers() const { return last_.mods; }
  bool shift_held() const { return modifiers() & key::Shift; }
  bool ctrl_held() const { return modifiers() & key::Ctrl; }

  // --- Key bindings (consulted by the widget loops) ------------------------
  using KeyBindings = std::map<int, Value>;
  // Binds an action (a code block) to a key code; nil removes the binding.
  // Returns the previous binding (nil when none).
  Value set_key(int code, Value action);
  Value key_binding(int code) const;
  const KeyBindings& key_bindings() const { return bindings_; }
  void set_key_bindings(KeyBindings b) { bindings_ = std::move(b); }
  // Runs the binding of the event's code with the given arguments; true when
  // there was one.
  bool run_key_binding(const Event& e, std::span<Value> args = {});

  // --- Time and sound -----------------------------------------------------
  // Seconds since the console started (virtual in the in-memory console).
  virtual double clock() const = 0;
  virtual void sleep(double seconds) = 0;
  // The terminal bell plus the pause the tone would have lasted (ticks of
  // 1/18.2 s).
  void tone(double hz, double ticks);
  virtual void bell() = 0;

  // --- Main window data ---------------------------------------------------
  const MainWindow& main_window() const { return main_; }
  void set_title(std::string_view cp852);
  void set_icon(std::string_view icon) { main_.icon = std::string(icon); }
  void set_font(std::string_view name, int height, int width);
  void set_position(int x, int y) { main_.x = x, main_.y = y; }
  // The desktop: in character cells and in pixels.
  int desktop_rows() const { return desktop_rows_; }
  int desktop_cols() const { return desktop_cols_; }
  int desktop_width_px() const { return desktop_cols_ * main_.font_width; }
  int desktop_height_px() const { return desktop_rows_ * main_.font_height; }

  // --- Clipboard (code page 852 text) -------------------------------------
  virtual std::string clipboard() const { return clipboard_; }
  virtual void set_clipboard(std::string_view cp852) { clipboard_ = std::string(cp852); }
  // Puts the clipboard text into the input queue, line ends as Enter.
  void paste();

  // Shows what was drawn (the terminal draws lazily; waits show it anyway).
  virtual void refresh() {}

  // Gives the terminal to a child process (its own screen and keys) and
  // takes it back afterwards, drawing the whole screen anew; nothing to do
  // where no terminal is driven.
  virtual void leave_terminal() {}
  virtual void take_terminal_back() {}

  // --- The display (the terminal's window) --------------------------------
  // Its size in cells; the screen needs kRows x kCols. While it is smaller
  // it shows only the one line kTooSmallText, waits hold back the keys
  // typed (nothing is acted on blind; mouse events are dropped) and give
  // them out, in order, once the display is large enough again and the
  // whole screen is drawn anew.
  int display_rows() const { return display_rows_; }
  int display_cols() const { return display_cols_; }
  bool display_too_small() const { return display_rows_ < kRows || display_cols_ < kCols; }
  // What the display shows on a row (UTF-8, trailing blanks kept up to the
  // display's width).
  std::string display_text(int row) const;
  static constexpr std::string_view kTooSmallText = "Program potrzebuje co najmniej 80 kolumn i 25 wierszy."_cp;

 protected:
  // Backend hooks.
  // The next event from outside, waiting as wait() says; nullopt when
  // nothing came in time.
  virtual std::optional<Event> fetch(double seconds) = 0;
  // The next event from outside without taking it.
  virtual std::optional<Event> fetch_peek() = 0;
  // Forgets what was typed ahead (the in-memory script is the future and
  // stays).
  virtual void discard_typed_ahead() {}
  virtual void title_changed() {}
  // Something on the screen changed.
  virtual void touched() {}
  // A terminal draws what changed at a refresh, and by itself with the
  // first change made this long after it last drew, so that a screen that
  // keeps changing without waiting for keys is seen: such a screen shows
  // as it stood at that change, and a box cleared and then written shows
  // cleared until the next refresh.
  static constexpr double kDrawInterval = 0.05;
  // Code-page-852 screen bytes as UTF-8 (blanks for the zero bytes).
  static std::string cells_text(const std::string& bytes);
  // The display has its new size (a Resized event); the backend that can
  // tell it calls this at start too.
  void display_resized(int rows, int cols);
  // The display is large enough again after being too small: everything
  // must be drawn anew.
  virtual void display_restored() {}

  int desktop_rows_ = kRows;
  int desktop_cols_ = kCols;

  struct Window {
    int top = 0, left = 0, rows = kRows, cols = kCols;
    bool title_bar = false;
    bool resizable = false;
    std::string title, tag;
    bool edge = false;
    Attr edge_attr = 0x07;    // the window's own colours, for its edge
    int handle = 1;
    int cur_row = 0, cur_col = 0;
    std::vector<Cell> cells;
    Cell& at(int r, int c) { return cells[size_t(r) * size_t(cols) + size_t(c)]; }
    const Cell& at(int r, int c) const { return cells[size_t(r) * size_t(cols) + size_t(c)]; }
  };
  const Window& current() const { return windows_.back(); }
  Window& current() { return windows_.back(); }
  // Screen position of the cursor of the current window (for the terminal).
  std::pair<int, int> screen_cursor() const;

 private:
  bool accepts(const Event& e, Input mask) const;
  void take(const Event& e);
  // The first held-back event the mask takes (others are dropped, as a
  // wait drops them), once the display is large enough.
  std::optional<Event> held_event(Input mask, bool take_it);
  // Keeps a key typed while the display is too small; mouse events go.
  void hold(const Event& e);

  int display_rows_ = kRows, display_cols_ = kCols;
  std::vector<Event> held_;  // typed while the display was too small

  std::vector<Window> windows_;
  Colours colours_ = kDefaultColours;
  bool blink_ = true;
  CursorShape cursor_shape_ = CursorShape::Normal;
  std::vector<Event> queue_;
  Event last_;
  Input mask_ = Input::Keys;
  int mouse_row_ = 0, mouse_col_ = 0;
  KeyBindings bindings_;
  MainWindow main_;
  std::string clipboard_;
  int next_handle_ = 2;
};

// The process-wide console. When none was installed, a quiet in-memory
// console stands in (nothing waits on it: a wait for ever fails).
Console& console();
// Installs a console and returns the one it replaces.
std::unique_ptr<Console> install_console(std::unique_ptr<Console> c);

}  // namespace kpr
