#include "platform/console/memory_console.h"

#include <algorithm>

#include "platform/text/codepage.h"

namespace kpr {

namespace {
constexpr double kMaxIdleTime = 24 * 3600;
constexpr long kMaxIdleLooks = 1000000;
}  // namespace

void MemoryConsole::script(const Event& e) { script_.push_back(Item{e, 0}); }

void MemoryConsole::script(std::initializer_list<Event> events) {
  for (const Event& e : events) script(e);
}

void MemoryConsole::script_keys(std::initializer_list<int> codes) {
  for (int c : codes) script(Event::key(c));
}

void MemoryConsole::script_text(std::string_view utf8) {
  for (char b : cp::from_utf8(utf8)) script(Event::key(static_cast<unsigned char>(b)));
}

void MemoryConsole::script_pause(double seconds) {
  if (seconds > 0) script_.push_back(Item{Event{}, seconds});
}

size_t MemoryConsole::script_left() const {
  size_t n = 0;
  for (const Item& i : script_) n += i.pause > 0 ? 0 : 1;
  return n;
}

void MemoryConsole::sleep(double seconds) {
  refresh();
  if (seconds > 0) now_ += seconds;
}

// The terminal's rules (terminal_console.cpp): a refresh draws what
// changed; a change made long enough after the last drawing draws too; a
// look for keys draws what is waiting to be drawn.
void MemoryConsole::refresh() {
  bool changed = false;
  for (int r = 0; r < kRows; ++r) {
    std::string bytes = screen_bytes(r), attrs = screen_attrs(r);
    if (bytes == shown_bytes_[size_t(r)] && attrs == shown_attrs_[size_t(r)]) continue;
    shown_bytes_[size_t(r)] = std::move(bytes);
    shown_attrs_[size_t(r)] = std::move(attrs);
    changed = true;
  }
  dirty_ = false;
  last_draw_ = clock();
  if (!changed) return;
  ++shown_changes_;
  shown_changed();
}

void MemoryConsole::touched() {
  dirty_ = true;
  if (clock() - last_draw_ > kDrawInterval) refresh();
}

std::string MemoryConsole::shown_text(int row) const {
  if (row < 0 || row >= kRows) return {};
  const std::string& bytes = shown_bytes_[size_t(row)];
  return cells_text(bytes.empty() ? std::string(kCols, ' ') : bytes);
}

std::string MemoryConsole::shown_dump() const {
  std::string out;
  for (int r = 0; r < kRows; ++r) {
    std::string t = shown_text(r);
    while (!t.empty() && t.back() == ' ') t.pop_back();
    out += t;
    if (r + 1 < kRows) out += '\n';
  }
  return out;
}

bool MemoryConsole::shows(std::string_view utf8) const {
  for (int r = 0; r < kRows; ++r)
    if (shown_text(r).find(utf8) != std::string::npos) return true;
  return false;
}

std::optional<Event> MemoryConsole::fetch(double seconds) {
  if (dirty_) refresh();
  double left = seconds;  // < 0 only looks, 0 for ever
  for (;;) {
    if (script_.empty()) {
      if (left == 0) exhausted("waits for a key");
      if (left < 0) {
        if (++idle_looks_ > kMaxIdleLooks) exhausted("keeps looking for a key");
        return std::nullopt;
      }
      now_ += left;
      idle_time_ += left;
      if (idle_time_ > kMaxIdleTime) exhausted("keeps waiting for a key");
      return std::nullopt;
    }
    Item& front = script_.front();
    if (front.pause <= 0) {
      Event e = front.event;
      script_.pop_front();
      idle_time_ = 0, idle_looks_ = 0;
      return e;
    }
    if (left < 0) return std::nullopt;
    if (left > 0 && front.pause > left) {
      now_ += left;
      front.pause -= left;
      return std::nullopt;
    }
    now_ += front.pause;
    if (left > 0) left = std::max(left - front.pause, 1e-9);
    script_.pop_front();
  }
}

void MemoryConsole::exhausted(const char* why) const {
  throw ScriptExhausted(std::string("The test's script of keys ran out while the program ") + why + ". Screen:\n" +
                        screen_dump());
}

std::optional<Event> MemoryConsole::fetch_peek() {
  if (script_.empty() || script_.front().pause > 0) return std::nullopt;
  return script_.front().event;
}

ScopedMemoryConsole::ScopedMemoryConsole() {
  auto fresh = std::make_unique<MemoryConsole>();
  mine_ = fresh.get();
  previous_ = install_console(std::move(fresh));
}

ScopedMemoryConsole::~ScopedMemoryConsole() { install_console(std::move(previous_)); }

}  // namespace kpr
