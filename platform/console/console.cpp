#include "platform/console/console.h"

#include <algorithm>
#include <cctype>

#include "platform/console/memory_console.h"
#include "platform/core/before_waiting.h"
#include "platform/text/codepage.h"

namespace kpr {

// ---------------------------------------------------------------------------
// Key codes

namespace key {

int function_key(int n, unsigned mods) {
  if (n < 1 || n > 12) return 0;
  if (n <= 10) {
    int base = n == 1 ? 0 : n - 1;  // offset inside a group of ten
    if (mods & Alt) return -30 - base;
    if (mods & Ctrl) return -20 - base;
    if (mods & Shift) return -10 - base;
    return n == 1 ? F1 : -base;
  }
  int twelve = n - 11;  // 0 for F11, 1 for F12
  if (mods & Alt) return AltF11 - twelve;
  if (mods & Ctrl) return CtrlF11 - twelve;
  if (mods & Shift) return ShiftF11 - twelve;
  return F11 - twelve;
}

int function_key_number(int code, unsigned* mods) {
  unsigned m = 0;
  int n = 0;
  if (code == F1) {
    n = 1;
  } else if (code <= -1 && code >= -9) {
    n = -code + 1;
  } else if (code <= -10 && code >= -39) {
    int group = -code / 10;  // 1 Shift, 2 Ctrl, 3 Alt
    m = group == 1 ? Shift : group == 2 ? Ctrl : Alt;
    n = -code % 10 + 1;
  } else if (code <= -40 && code >= -47) {
    static constexpr unsigned kMods[] = {0, 0, Shift, Shift, Ctrl, Ctrl, Alt, Alt};
    m = kMods[-code - 40];
    n = 11 + (-code - 40) % 2;
  }
  if (mods) *mods = n ? m : 0;
  return n;
}

namespace {
// PC scan codes of the letter keys, 'A' to 'Z'.
constexpr int kLetterScan[26] = {30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50,
                                 49, 24, 25, 16, 19, 31, 20, 22, 47, 17, 45, 21, 44};
}  // namespace

int alt_key(char c) {
  unsigned char u = static_cast<unsigned char>(std::toupper(static_cast<unsigned char>(c)));
  if (u >= 'A' && u <= 'Z') return 256 + kLetterScan[u - 'A'];
  if (u >= '1' && u <= '9') return 376 + (u - '1');
  if (u == '0') return 385;
  return 0;
}

char alt_key_char(int code) {
  for (int i = 0; i < 26; ++i)
    if (code == 256 + kLetterScan[i]) return char('A' + i);
  if (code >= 376 && code <= 384) return char('1' + code - 376);
  if (code == 385) return '0';
  return 0;
}

}  // namespace key

Event Event::ctrl_key(char letter) {
  char up = char(std::toupper(static_cast<unsigned char>(letter)));
  return Event{up - 'A' + 1, key::Ctrl, up, -1, -1};
}

Event Event::alt_key(char letter) {
  char up = char(std::toupper(static_cast<unsigned char>(letter)));
  return Event{key::alt_key(up), key::Alt, up, -1, -1};
}

// ---------------------------------------------------------------------------
// Colours

namespace {

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

constexpr std::string_view kColourNames[8] = {"N", "B", "G", "BG", "R", "RB", "GR", "W"};

}  // namespace

std::optional<Attr> parse_colour(std::string_view text) {
  text = trim(text);
  if (text.empty()) return std::nullopt;
  bool bright = false, blink = false, inverse = false, blank = false, underline = false;
  auto part = [&](std::string_view p) {
    int bits = 0, number = -1;
    for (char ch : p) {
      unsigned char c = static_cast<unsigned char>(std::toupper(static_cast<unsigned char>(ch)));
      if (c >= '0' && c <= '9') {
        number = (number < 0 ? 0 : number) * 10 + (c - '0');
        continue;
      }
      switch (c) {
        case 'B': bits |= 1; break;
        case 'G': bits |= 2; break;
        case 'R': bits |= 4; break;
        case 'W': bits |= 7; break;
        case '+': bright = true; break;
        case '*': blink = true; break;
        case 'U': underline = true; break;
        case 'I': inverse = true; break;
        case 'X': blank = true; break;
        default: break;  // 'N' and anything unknown
      }
    }
    return number >= 0 ? (number & 15) : bits;
  };
  size_t slash = text.find('/');
  int fg = part(text.substr(0, slash));
  int bg = slash == std::string_view::npos ? 0 : part(text.substr(slash + 1));
  if (inverse) fg = 0, bg = 7;
  // A colour screen shows underlined text as blue.
  if (underline) fg = (fg & 8) | 1;
  if (bright) fg |= 8;
  if (blink) bg |= 8;
  if (blank) fg = bg;
  return make_attr(fg, bg);
}

Colours parse_colours(std::string_view text, const Colours& base) {
  Colours out = base;
  size_t i = 0;
  while (i < out.size()) {
    size_t comma = text.find(',');
    if (auto a = parse_colour(text.substr(0, comma))) out[i] = *a;
    ++i;
    if (comma == std::string_view::npos) break;
    text.remove_prefix(comma + 1);
  }
  return out;
}

std::string format_colour(Attr a) {
  std::string s(kColourNames[attr_fg(a) & 7]);
  if (attr_fg(a) & 8) s += '+';
  s += '/';
  s += kColourNames[attr_bg(a) & 7];
  if (attr_bg(a) & 8) s += '*';
  return s;
}

std::string format_colours(const Colours& c) {
  std::string s;
  for (size_t i = 0; i < c.size(); ++i) {
    if (i) s += ',';
    s += format_colour(c[i]);
  }
  return s;
}

// ---------------------------------------------------------------------------
// The console

namespace {
constexpr Attr kTitleBarAttr = make_attr(15, 1);  // bright white on blue
}  // namespace

std::string Console::cells_text(const std::string& bytes) {
  std::string b = bytes;
  std::replace(b.begin(), b.end(), '\0', ' ');
  return cp::to_utf8(b, cp::Controls::Glyphs);
}

Console::Console() {
  Window main;
  main.cells.assign(size_t(kRows) * kCols, Cell{' ', standard()});
  windows_.push_back(std::move(main));
}

Console::~Console() = default;

int Console::rows() const { return current().rows; }
int Console::cols() const { return current().cols; }

void Console::write(int row, int col, std::string_view text) { write(row, col, text, standard()); }

void Console::write(int row, int col, std::string_view text, Attr attr) {
  set_cursor(row, col);
  write(text, attr);
}

void Console::write(std::string_view text) { write(text, standard()); }

void Console::write(std::string_view text, Attr attr) {
  Window& w = current();
  int r = w.cur_row, c = w.cur_col;
  if (r >= 0 && r < w.rows) {
    for (char ch : text) {
      if (c >= 0 && c < w.cols) w.at(r, c) = Cell{static_cast<unsigned char>(ch), attr};
      ++c;
    }
  } else {
    c += int(text.size());
  }
  w.cur_col = c;
  touched();
}

void Console::clear(int top, int left, int bottom, int right) { clear(top, left, bottom, right, standard()); }

void Console::clear(int top, int left, int bottom, int right, Attr attr) {
  scroll(top, left, bottom, right, 0, 0, attr);
}

void Console::clear_window() {
  clear(0, 0, rows() - 1, cols() - 1);
  set_cursor(0, 0);
}

void Console::scroll(int top, int left, int bottom, int right, int rows, int cols) {
  scroll(top, left, bottom, right, rows, cols, standard());
}

void Console::scroll(int top, int left, int bottom, int right, int rows, int cols, Attr attr) {
  Window& w = current();
  top = std::max(top, 0), left = std::max(left, 0);
  bottom = std::min(bottom, w.rows - 1), right = std::min(right, w.cols - 1);
  if (top > bottom || left > right) return;
  const Cell blank{' ', attr};
  std::vector<Cell> copy;
  for (int r = top; r <= bottom; ++r)
    for (int c = left; c <= right; ++c) copy.push_back(w.at(r, c));
  const int width = right - left + 1;
  for (int r = top; r <= bottom; ++r)
    for (int c = left; c <= right; ++c) {
      int sr = r + rows, sc = c + cols;
      bool inside = (rows || cols) && sr >= top && sr <= bottom && sc >= left && sc <= right;
      w.at(r, c) = inside ? copy[size_t(sr - top) * width + size_t(sc - left)] : blank;
    }
  touched();
}

void Console::box(int top, int left, int bottom, int right, std::string_view frame) {
  box(top, left, bottom, right, frame, standard());
}

void Console::box(int top, int left, int bottom, int right, std::string_view frame, Attr attr) {
  if (top > bottom || left > right) return;
  auto f = [&](size_t i) { return i < frame.size() ? static_cast<unsigned char>(frame[i]) : ' '; };
  auto put = [&](int r, int c, unsigned char ch) {
    Window& w = current();
    if (r >= 0 && r < w.rows && c >= 0 && c < w.cols) w.at(r, c) = Cell{ch, attr};
  };
  if (frame.size() > 8)
    for (int r = top + 1; r < bottom; ++r)
      for (int c = left + 1; c < right; ++c) put(r, c, f(8));
  for (int c = left + 1; c < right; ++c) put(top, c, f(1)), put(bottom, c, f(5));
  for (int r = top + 1; r < bottom; ++r) put(r, left, f(7)), put(r, right, f(3));
  put(top, left, f(0));
  put(top, right, f(2));
  put(bottom, right, f(4));
  put(bottom, left, f(6));
  set_cursor(top + 1, left + 1);
  touched();
}

std::string Console::save(int top, int left, int bottom, int right) const {
  std::string out;
  for (int r = top; r <= bottom; ++r)
    for (int c = left; c <= right; ++c) {
      Cell x = cell(r, c);
      out += static_cast<char>(x.ch);
      out += static_cast<char>(x.attr);
    }
  return out;
}

void Console::restore(int top, int left, int bottom, int right, std::string_view saved) {
  Window& w = current();
  size_t i = 0;
  for (int r = top; r <= bottom; ++r)
    for (int c = left; c <= right; ++c, i += 2) {
      if (i + 1 >= saved.size()) goto done;
      if (r >= 0 && r < w.rows && c >= 0 && c < w.cols)
        w.at(r, c) = Cell{static_cast<unsigned char>(saved[i]), static_cast<Attr>(saved[i + 1])};
    }
done:
  touched();
}

Cell Console::cell(int row, int col) const {
  const Window& w = current();
  if (row < 0 || row >= w.rows || col < 0 || col >= w.cols) return Cell{' ', standard()};
  return w.at(row, col);
}

void Console::set_cell(int row, int col, Cell x) {
  Window& w = current();
  if (row < 0 || row >= w.rows || col < 0 || col >= w.cols) return;
  w.at(row, col) = x;
  touched();
}

int Console::row() const { return current().cur_row; }
int Console::col() const { return current().cur_col; }

void Console::set_cursor(int row, int col) {
  current().cur_row = row;
  current().cur_col = col;
  touched();
}

CursorShape Console::set_cursor_shape(CursorShape s) {
  CursorShape old = cursor_shape_;
  cursor_shape_ = s;
  touched();
  return old;
}

std::string Console::set_colour(std::string_view text) {
  std::string old = colour_string();
  colours_ = parse_colours(text, colours_);
  return old;
}

bool Console::set_blink(bool on) {
  bool old = blink_;
  blink_ = on;
  touched();
  return old;
}

Cell Console::screen_cell(int row, int col) const {
  for (size_t i = windows_.size() - 1; i >= 1; --i) {
    const Window& w = windows_[i];
    int r = row - w.top, c = col - w.left;
    if (c >= 0 && c < w.cols) {
      if (r >= 0 && r < w.rows) return w.at(r, c);
      if (w.title_bar && r == -1) {
        std::string caption = " " + w.title;
        return Cell{static_cast<unsigned char>(size_t(c) < caption.size() ? caption[size_t(c)] : ' '), kTitleBarAttr};
      }
    }
    // The window's edge: a single line one cell outside its cells (and its
    // caption), in the window's own colours, so the box stands apart from
    // the menus beneath it. The screen's header rows and its status line
    // stay the screen's: the edge never covers them.
    if (!w.edge || row < kEdgeFirstRow || row > kEdgeLastRow) continue;
    const int first = w.title_bar ? -2 : -1;
    if (r < first || r > w.rows || c < -1 || c > w.cols) continue;
    const bool top = r == first, bottom = r == w.rows, left = c == -1, right = c == w.cols;
    if (!top && !bottom && !left && !right) continue;
    unsigned char ch = top      ? (left ? 0xDA : right ? 0xBF : 0xC4)
                       : bottom ? (left ? 0xC0 : right ? 0xD9 : 0xC4)
                                : 0xB3;
    return Cell{ch, w.edge_attr};
  }
  if (row < 0 || row >= kRows || col < 0 || col >= kCols) return Cell{' ', 0x07};
  return windows_[0].at(row, col);
}

std::string Console::screen_bytes(int row) const {
  std::string s;
  for (int c = 0; c < kCols; ++c) s += static_cast<char>(screen_cell(row, c).ch);
  return s;
}

std::string Console::screen_text(int row) const { return cells_text(screen_bytes(row)); }

std::string Console::screen_attrs(int row) const {
  std::string s;
  for (int c = 0; c < kCols; ++c) s += static_cast<char>(screen_cell(row, c).attr);
  return s;
}

std::string Console::screen_dump() const {
  std::string out;
  for (int r = 0; r < kRows; ++r) {
    std::string t = screen_text(r);
    while (!t.empty() && t.back() == ' ') t.pop_back();
    out += t;
    if (r + 1 < kRows) out += '\n';
  }
  return out;
}

std::optional<std::pair<int, int>> Console::find_on_screen(std::string_view utf8) const {
  if (utf8.empty()) return std::nullopt;
  for (int r = 0; r < kRows; ++r) {
    std::string t = screen_text(r);
    size_t at = t.find(utf8);
    if (at == std::string::npos) continue;
    int col = 0;
    for (size_t i = 0; i < at; ++i)
      if ((static_cast<unsigned char>(t[i]) & 0xC0) != 0x80) ++col;
    return std::pair{r, col};
  }
  return std::nullopt;
}

int Console::open_dialog(const DialogOptions& o) {
  Window w;
  w.rows = std::max(o.rows, 1);
  w.cols = std::max(o.cols, 1);
  w.title_bar = o.title_bar;
  w.title = o.title;
  w.tag = o.tag;
  w.resizable = o.resizable;
  const int bar = o.title_bar ? 1 : 0;
  w.top = o.top >= 0 ? o.top : std::max(0, (kRows - w.rows - bar) / 2) + bar;
  w.left = o.left >= 0 ? o.left : std::max(0, (kCols - w.cols) / 2);
  if (o.edge && o.fit) {
    const int first = kEdgeFirstRow + 1 + bar, last = kEdgeLastRow - 1;
    w.rows = std::min(w.rows, last - first + 1);
    w.top = std::clamp(w.top, first, last - w.rows + 1);
  }
  w.handle = next_handle_++;
  w.cells.assign(size_t(w.rows) * size_t(w.cols), Cell{' ', standard()});
  w.edge = o.edge;
  w.edge_attr = standard();
  windows_.push_back(std::move(w));
  touched();
  return windows_.back().handle;
}

void Console::close_dialog() {
  if (windows_.size() <= 1) return;
  windows_.pop_back();
  touched();
}

std::vector<DialogInfo> Console::dialogs() const {
  std::vector<DialogInfo> out;
  for (size_t i = 1; i < windows_.size(); ++i) {
    const Window& w = windows_[i];
    out.push_back(DialogInfo{w.top, w.left, w.rows, w.cols, w.title_bar, w.title, w.tag, w.resizable, w.handle});
  }
  return out;
}

std::string Console::window_tag() const { return current().tag; }
int Console::window_handle() const { return windows_.size() == 1 ? main_.handle : current().handle; }

Cell Console::dialog_cell(int level, int row, int col) const {
  if (level < 1 || level >= int(windows_.size())) return Cell{};
  const Window& w = windows_[size_t(level)];
  if (row < 0 || row >= w.rows || col < 0 || col >= w.cols) return Cell{};
  return w.at(row, col);
}

std::string Console::dialog_text(int level, int row) const {
  if (level < 1 || level >= int(windows_.size())) return {};
  const Window& w = windows_[size_t(level)];
  if (row < 0 || row >= w.rows) return {};
  std::string bytes;
  for (int c = 0; c < w.cols; ++c) bytes += static_cast<char>(w.at(row, c).ch);
  return cells_text(bytes);
}

std::pair<int, int> Console::screen_cursor() const {
  const Window& w = current();
  return {w.top + w.cur_row, w.left + w.cur_col};
}

// --- Events -----------------------------------------------------------------

bool Console::accepts(const Event& e, Input mask) const {
  unsigned need = e.mouse() ? unsigned(Input::Mouse) : unsigned(Input::Keys);
  return unsigned(mask) & need;
}

void Console::take(const Event& e) {
  last_ = e;
  if (e.mouse()) mouse_row_ = e.row, mouse_col_ = e.col;
}

std::optional<Event> Console::held_event(Input mask, bool take_it) {
  if (display_too_small()) return std::nullopt;
  while (!held_.empty() && !accepts(held_.front(), mask)) held_.erase(held_.begin());
  if (held_.empty()) return std::nullopt;
  Event e = held_.front();
  if (take_it) {
    held_.erase(held_.begin());
    take(e);
  }
  return e;
}

void Console::hold(const Event& e) {
  // A click on the one line of text points at nothing of the screen.
  if (!e.mouse()) held_.push_back(e);
}

void Console::display_resized(int rows, int cols) {
  const bool was_small = display_too_small();
  display_rows_ = rows, display_cols_ = cols;
  if (was_small && !display_too_small()) display_restored();
  touched();
}

std::string Console::display_text(int row) const {
  if (row < 0 || row >= display_rows_) return {};
  const size_t width = size_t(std::max(0, display_cols_));
  if (display_too_small()) {
    std::string line = row == 0 ? std::string(kTooSmallText.substr(0, std::min(width, kTooSmallText.size()))) : "";
    return cp::to_utf8(line + std::string(width - line.size(), ' '));
  }
  return row < kRows ? screen_text(row) : std::string(width, ' ');
}

Event Console::wait(double seconds, std::optional<Input> mask) {
  const Input m = mask.value_or(mask_);
  while (!queue_.empty()) {
    Event e = queue_.front();
    queue_.erase(queue_.begin());
    if (accepts(e, m)) {
      take(e);
      return e;
    }
  }
  if (auto e = held_event(m, true)) return *e;
  // Nothing waits for us while we wait for the operator.
  if (seconds >= 0) before_waiting();
  refresh();
  const double deadline = clock() + seconds;
  for (;;) {
    double left = seconds;
    if (seconds > 0) {
      left = deadline - clock();
      if (left <= 0) left = -1;  // time is up: one last look
    }
    std::optional<Event> e = fetch(left);
    if (!e) return Event{};
    if (e->code == key::Resized) {
      display_resized(e->row, e->col);
      if (auto h = held_event(m, true)) return *h;
      refresh();
    } else if (display_too_small()) {
      hold(*e);
    } else if (accepts(*e, m)) {
      take(*e);
      return *e;
    }
    if (left < 0) return Event{};
  }
}

Event Console::peek(std::optional<Input> mask) {
  const Input m = mask.value_or(mask_);
  while (!queue_.empty() && !accepts(queue_.front(), m)) queue_.erase(queue_.begin());
  if (!queue_.empty()) return queue_.front();
  for (;;) {
    if (auto h = held_event(m, false)) return *h;
    std::optional<Event> e = fetch_peek();
    if (!e) return Event{};
    if (e->code != key::Resized && !display_too_small() && accepts(*e, m)) return *e;
    fetch(-1);
    if (e->code == key::Resized) {
      display_resized(e->row, e->col);
      refresh();
    } else if (display_too_small()) {
      hold(*e);
    }
    // an event of the other kind is dropped, as a wait would
  }
}

Input Console::set_event_mask(Input m) {
  Input old = mask_;
  mask_ = m;
  return old;
}

void Console::push(const Event& e) { queue_.push_back(e); }

void Console::push_text(std::string_view cp852, bool semicolon_is_enter) {
  for (char ch : cp852) push(Event::key(semicolon_is_enter && ch == ';' ? key::Enter : static_cast<unsigned char>(ch)));
}

void Console::keyboard(std::string_view cp852) {
  flush();
  push_text(cp852, true);
}

bool Console::take_typed(int code) {
  // What the terminal holds now, behind what is queued; bounded, so that a
  // flood of input is looked through a part at a time.
  constexpr int kMostTaken = 4096;
  for (int n = 0; n < kMostTaken; ++n) {
    std::optional<Event> e = fetch(-1);
    if (!e) break;
    if (e->code == key::Resized) {
      display_resized(e->row, e->col);
      refresh();
    } else if (display_too_small()) {
      hold(*e);
    } else {
      queue_.push_back(*e);
    }
  }
  for (std::vector<Event>* typed : {&held_, &queue_}) {
    auto it = std::find_if(typed->begin(), typed->end(), [&](const Event& e) { return !e.mouse() && e.code == code; });
    if (it != typed->end()) {
      typed->erase(it);
      return true;
    }
  }
  return false;
}

void Console::flush() {
  queue_.clear();
  discard_typed_ahead();
}

Value Console::set_key(int code, Value action) {
  Value old = key_binding(code);
  if (action.is_nil())
    bindings_.erase(code);
  else
    bindings_[code] = std::move(action);
  return old;
}

Value Console::key_binding(int code) const {
  auto it = bindings_.find(code);
  return it == bindings_.end() ? Value() : it->second;
}

bool Console::run_key_binding(const Event& e, std::span<Value> args) {
  auto it = bindings_.find(e.code);
  if (it == bindings_.end()) return false;
  Value action = it->second;  // the action may rebind its own key
  action.call(args);
  return true;
}

void Console::tone(double, double ticks) {
  bell();
  if (ticks > 0) sleep(ticks / 18.2);
}

void Console::set_title(std::string_view cp852) {
  main_.title = std::string(cp852);
  title_changed();
}

void Console::set_font(std::string_view name, int height, int width) {
  main_.font = std::string(name);
  if (height > 0) main_.font_height = height;
  if (width > 0) main_.font_width = width;
}

void Console::paste() {
  std::string text = clipboard();
  for (size_t i = 0; i < text.size(); ++i) {
    unsigned char b = static_cast<unsigned char>(text[i]);
    if (b == '\r') {
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
      push_key(key::Enter);
    } else if (b == '\n') {
      push_key(key::Enter);
    } else if (b == '\t' || b >= 32) {
      push_key(b);
    }
  }
}

// --- The process-wide console ----------------------------------------------

namespace {
std::unique_ptr<Console>& installed() {
  static std::unique_ptr<Console> c;
  return c;
}
}  // namespace

Console& console() {
  auto& c = installed();
  if (!c) c = std::make_unique<MemoryConsole>();
  return *c;
}

std::unique_ptr<Console> install_console(std::unique_ptr<Console> c) {
  std::unique_ptr<Console> old = std::move(installed());
  installed() = std::move(c);
  return old;
}

}  // namespace kpr
