#include "ui/screen/text_viewer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "framework/errors/error_texts.h"
#include "framework/print_channel/print_channel.h"
#include "platform/console/console.h"
#include "platform/core/cp852.h"
#include "platform/core/functions.h"
#include "platform/core/text_functions.h"
#include "platform/table/io_errors.h"
#include "platform/text/paths.h"
#include "ui/screen/alert.h"
#include "ui/help/help_editor.h"
#include "ui/screen/screen.h"

namespace kpr {

// --- TextLines ---------------------------------------------------------------

TextLines::~TextLines() {
  if (fd_ >= 0) ::close(fd_);
}

bool TextLines::open(const std::string& host_path) {
  int fd = paths::open_inside(host_path, O_RDONLY);
  if (fd < 0) return false;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    int e = S_ISDIR(st.st_mode) ? EISDIR : errno;
    ::close(fd);
    errno = e;
    return false;
  }
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
  size_ = uint64_t(st.st_size);
  return true;
}

std::string TextLines::bytes(uint64_t at, uint64_t count) const {
  if (fd_ < 0 || at >= size_) return {};
  count = std::min(count, size_ - at);
  std::string out(size_t(count), '\0');
  size_t got = 0;
  while (got < out.size()) {
    ssize_t n = ::pread(fd_, out.data() + got, out.size() - got, off_t(at + got));
    if (n <= 0) break;
    got += size_t(n);
  }
  out.resize(got);
  return out;
}

// A line's text is at most kMaxLine bytes; its end (LF or CR LF) belongs to
// it when it follows right after. Anything else after a full 1024 bytes is
// the start of the next line.
std::string TextLines::read(uint64_t start, uint64_t* next) const {
  std::string b = bytes(start, kMaxLine + 2);
  size_t lf = b.find('\n');
  std::string text;
  uint64_t after;
  if (lf != std::string::npos && lf <= kMaxLine) {
    text = b.substr(0, lf);
    after = start + lf + 1;
    if (!text.empty() && text.back() == '\r') text.pop_back();
  } else if (lf == kMaxLine + 1 && b[kMaxLine] == '\r') {
    text = b.substr(0, kMaxLine);
    after = start + kMaxLine + 2;
  } else {
    text = b.substr(0, std::min<size_t>(b.size(), kMaxLine));
    after = start + text.size();
  }
  if (next) *next = after;
  return text;
}

std::optional<uint64_t> TextLines::next_start(uint64_t start) const {
  uint64_t next = 0;
  read(start, &next);
  if (next >= size_ || next <= start) return std::nullopt;
  return next;
}

std::optional<uint64_t> TextLines::previous_start(uint64_t start) const {
  if (start == 0 || start > size_) return std::nullopt;
  // The line before ends at `start`: with its own LF, or cut at 1024 bytes.
  const bool ended = bytes(start - 1, 1) == "\n";
  uint64_t scan = ended ? start - 1 : start;  // the text before the line end
  // The physical line (between two LFs) the previous line belongs to.
  uint64_t line_start = 0;
  for (uint64_t p = scan; p > 0;) {
    uint64_t from = p > 4096 ? p - 4096 : 0;
    std::string b = bytes(from, p - from);
    size_t lf = b.rfind('\n');
    if (lf != std::string::npos) {
      line_start = from + lf + 1;
      break;
    }
    p = from;
  }
  uint64_t length = scan - line_start;
  if (ended && length > 0 && bytes(scan - 1, 1) == "\r") --length;
  // Pieces of 1024 bytes: the previous line is the last piece.
  uint64_t pieces = length == 0 ? 1 : (length + kMaxLine - 1) / kMaxLine;
  uint64_t candidate = line_start + (pieces - 1) * kMaxLine;
  // A line of exactly 1024 bytes and a CR that ends it: the reading keeps
  // both together, and so must the step back.
  uint64_t next = 0;
  read(candidate, &next);
  while (next < start && next > candidate) {
    candidate = next;
    read(candidate, &next);
  }
  return candidate;
}

uint64_t TextLines::last_start() const {
  if (size_ == 0) return 0;
  return previous_start(size_).value_or(0);
}

// --- The viewer --------------------------------------------------------------

namespace {

struct SearchSettings {
  std::string text = std::string(20, ' ');
  bool forwards = true;
  bool case_sensitive = false;
};

class Viewer {
 public:
  Viewer(const TextLines& f, Rect r) : f_(f), r_(r) { load(); }

  void run();

 private:
  int rows() const { return r_.rows(); }
  void load();
  void draw();
  void down();
  void up();
  void page_down();
  void page_up();
  void home();
  void end();
  bool ask_search();
  void search();

  const TextLines& f_;
  Rect r_;
  uint64_t top_ = 0;
  int cur_ = 0;
  int offset_ = 1;
  std::vector<uint64_t> starts_;
  std::vector<std::string> texts_;
  SearchSettings find_;
};

void Viewer::load() {
  starts_.clear();
  texts_.clear();
  if (f_.empty()) {
    cur_ = 0;
    return;
  }
  uint64_t p = top_;
  for (int i = 0; i < rows(); ++i) {
    uint64_t next = 0;
    texts_.push_back(f_.read(p, &next));
    starts_.push_back(p);
    if (next >= f_.size() || next <= p) break;
    p = next;
  }
  cur_ = std::clamp(cur_, 0, int(starts_.size()) - 1);
}

void Viewer::draw() {
  Console& c = console();
  const int width = r_.cols();
  for (int i = 0; i < rows(); ++i) {
    std::string shown = size_t(i) < texts_.size() ? std::string(substr(texts_[size_t(i)], offset_, width)) : "";
    Attr a = (i == cur_ && !texts_.empty()) ? c.enhanced() : c.standard();
    c.write(r_.top + i, r_.left, padr(shown, width), a);
  }
  c.set_cursor(r_.top + cur_, r_.left);
}

void Viewer::down() {
  if (starts_.empty()) return;
  if (cur_ + 1 < int(starts_.size())) {
    ++cur_;
  } else if (f_.next_start(starts_.back())) {
    top_ = *f_.next_start(top_);
    load();
  }
}

void Viewer::up() {
  if (starts_.empty()) return;
  if (cur_ > 0) {
    --cur_;
  } else if (auto p = f_.previous_start(top_)) {
    top_ = *p;
    load();
  }
}

void Viewer::page_down() {
  if (starts_.empty()) return;
  int moved = 0;
  for (; moved < rows() && f_.next_start(starts_.back()); ++moved) {
    top_ = *f_.next_start(top_);
    load();
  }
  if (moved < rows()) cur_ = int(starts_.size()) - 1;
}

void Viewer::page_up() {
  if (starts_.empty()) return;
  int moved = 0;
  for (; moved < rows(); ++moved) {
    auto p = f_.previous_start(top_);
    if (!p) break;
    top_ = *p;
  }
  if (moved < rows()) cur_ = 0;
  load();
}

void Viewer::home() {
  top_ = 0;
  cur_ = 0;
  load();
}

void Viewer::end() {
  if (f_.empty()) return;
  top_ = f_.last_start();
  for (int i = 1; i < rows(); ++i) {
    auto p = f_.previous_start(top_);
    if (!p) break;
    top_ = *p;
  }
  cur_ = rows();
  load();
}

bool Viewer::ask_search() {
  std::vector<EntryField> fields(3);
  fields[0].label = std::string("Łańcuch "_cp);
  fields[0].value = padr(find_.text, 20);
  fields[1].label = std::string(" w przód"_cp);
  fields[1].check = true;
  fields[1].checked = find_.forwards;
  fields[2].label = std::string(" rozróżniaj małe/duże"_cp);
  fields[2].check = true;
  fields[2].checked = find_.case_sensitive;
  bool ok = entry_box("Szukanie", fields);
  find_.text = fields[0].value;
  find_.forwards = fields[1].checked;
  find_.case_sensitive = fields[2].checked;
  return ok;
}

void Viewer::search() {
  const std::string text(rtrim(find_.text));
  if (text.empty() || starts_.empty()) return;
  const std::string needle = find_.case_sensitive ? text : upper852(text);
  uint64_t pos = starts_[size_t(cur_)];
  long searched = 0;
  bool found = false;
  for (;;) {
    auto p = find_.forwards ? f_.next_start(pos) : f_.previous_start(pos);
    if (!p) break;
    pos = *p;
    ++searched;
    if (searched % 100 == 0) CMT(Value("Przeszukano: " + std::to_string(searched)));
    std::string line = f_.read(pos);
    if (!find_.case_sensitive) upper852_in_place(line);
    if (line.find(needle) != std::string::npos) {
      found = true;
      break;
    }
  }
  CMT(Value("Przeszukano: " + std::to_string(searched)));
  if (!found) {
    UWAGA("Brak: " + text);
    return;
  }
  auto shown = std::find(starts_.begin(), starts_.end(), pos);
  if (!find_.forwards && shown != starts_.end()) {
    cur_ = int(shown - starts_.begin());
    return;
  }
  top_ = pos;
  cur_ = 0;
  load();
}

void Viewer::run() {
  Console& c = console();
  for (;;) {
    draw();
    CMT(Value("Strzałki,PgUp,PgDn,Home,End, F2-szukaj, F3-ponów, Esc-wyjście"_cp));
    Event e = c.wait(0, Input::All);
    switch (e.code) {
      case key::Esc: return;
      case key::Left: offset_ = std::max(1, offset_ - 10); break;
      case key::Right:
        // While a line shown goes on 10 characters past the offset: the
        // current line may be a short title over a wide page.
        if (std::any_of(texts_.begin(), texts_.end(), [&](const std::string& t) { return int(t.size()) >= offset_ + 10; }))
          offset_ += 10;
        break;
      case key::Down:
      case key::WheelBackward: down(); break;
      case key::Up:
      case key::WheelForward: up(); break;
      case key::PgDn: page_down(); break;
      case key::PgUp: page_up(); break;
      case key::Home: home(); break;
      case key::End: end(); break;
      case key::F2:
        if (ask_search()) search();
        break;
      case key::F3:
        if (!rtrim(find_.text).empty() || ask_search()) search();
        break;
      default: break;
    }
  }
}

}  // namespace

void VIEWTXT(std::string_view name, int top, int left, int bottom, int right) {
  flush_print_channel();  // a print file being printed shows all printed so far
  TextLines f;
  if (!f.open(paths::to_host(name))) {
    int code = table::dos_code(errno);
    MYALERT(std::string("Brak dostępu do zbioru: "_cp) + std::string(name) + ";" + ERRDOSDESC(code));
    return;
  }
  Viewer(f, Rect{top, left, bottom, right}).run();
}

void VIEWFILE(std::string_view name) {
  // A preview asked from a box (the tax calculator's F2) takes the whole
  // screen, not the box's window.
  OwnScreenWindow own;
  Console& c = console();
  std::string saved = c.save(0, 0, Console::kRows - 1, Console::kCols - 1);
  const int row = c.row(), col = c.col();
  frame_header(Value(std::string("Przeglądanie zbioru: "_cp) + std::string(name)));
  const int bar_row = 2;  // the command-bar row the title rows leave
  c.box(bar_row, 0, c.max_row() - 1, c.max_col(), kFrameSingle, public_attr("C_S"));
  VIEWTXT(name, bar_row + 1, 1, c.max_row() - 2, c.max_col() - 1);
  c.restore(0, 0, Console::kRows - 1, Console::kCols - 1, saved);
  c.set_cursor(row, col);
}

void register_viewer_functions() {
  functions::add("VIEWFILE", [](std::span<Value> a) -> Value {
    VIEWFILE(arg(a, 1).text());
    return {};
  });
  functions::add("VIEWTXT", [](std::span<Value> a) -> Value {
    auto n = [&](size_t i, int d) { return arg(a, i).is_number() ? to_int(arg(a, i).number()) : d; };
    VIEWTXT(arg(a, 1).text(), n(2, 0), n(3, 0), n(4, Console::kRows - 2), n(5, Console::kCols - 1));
    return {};
  });
}

}  // namespace kpr
