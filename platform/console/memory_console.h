// The in-memory console for tests: the keys and mouse events the "user"
// gives come from a script, time is a virtual clock that waits advance
// without sleeping, and a wait for ever with the script used up throws
// ScriptExhausted (with the screen in the message) instead of hanging. So
// does a loop that keeps waiting with a time-out, or keeps looking, long
// after the script ran out (a day of virtual time, a million looks).
//
// It also keeps what a terminal would show: the screen as of each refresh
// (the program's own, a wait's, a sleep's) and of the changes a terminal
// draws by itself (Console::kDrawInterval), not as of each cell written.
#pragma once

#include <array>
#include <deque>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>

#include "platform/console/console.h"

namespace kpr {

class MemoryConsole : public Console {
 public:
  MemoryConsole() = default;

  // The script: events arrive in order, each as soon as something waits.
  void script(const Event& e);
  void script(std::initializer_list<Event> events);
  void script_keys(std::initializer_list<int> codes);
  // Types a UTF-8 text (converted to code page 852), one key per character.
  void script_text(std::string_view utf8);
  // Nothing arrives for that many seconds: a wait with a shorter time-out
  // times out, a longer one (or one for ever) lets the clock run on.
  void script_pause(double seconds);
  // The display takes a new size (rows x columns) at this point of the
  // script.
  void script_resize(int rows, int cols) { script(Event{key::Resized, 0, 0, rows, cols}); }
  // Events not yet taken (pauses not counted).
  size_t script_left() const;

  double clock() const override { return now_; }
  void sleep(double seconds) override;
  void bell() override { ++bells_; }
  int bells() const { return bells_; }
  // The desktop size in cells (MYALERT-style geometry depends on it).
  void set_desktop(int rows, int cols) { desktop_rows_ = rows, desktop_cols_ = cols; }
  // Time passes while the program works without waiting or sleeping:
  // nothing is refreshed meanwhile.
  void work(double seconds) {
    if (seconds > 0) now_ += seconds;
  }

  // --- What a terminal shows ----------------------------------------------
  void refresh() override;
  // A row as the terminal shows it (UTF-8, trailing blanks kept), the whole
  // of it (rows joined by "\n", trailing blanks cut), and whether a text
  // appears on it.
  std::string shown_text(int row) const;
  std::string shown_dump() const;
  bool shows(std::string_view utf8) const;
  // How many refreshes changed what the terminal shows.
  long shown_changes() const { return shown_changes_; }

 protected:
  std::optional<Event> fetch(double seconds) override;
  std::optional<Event> fetch_peek() override;
  void touched() override;
  // What the terminal shows has just changed.
  virtual void shown_changed() {}

 private:
  struct Item {
    Event event;
    double pause = 0;  // > 0: a pause, not an event
  };
  std::deque<Item> script_;
  [[noreturn]] void exhausted(const char* why) const;
  double now_ = 0;
  int bells_ = 0;
  // Time waited and looks made on an empty script since the last event.
  double idle_time_ = 0;
  long idle_looks_ = 0;
  // The terminal's screen: code-page-852 bytes and attributes per row.
  std::array<std::string, kRows> shown_bytes_, shown_attrs_;
  bool dirty_ = true;
  double last_draw_ = 0;
  long shown_changes_ = 0;
};

// Installs a fresh in-memory console for the life of a test and puts the
// previous console back afterwards.
class ScopedMemoryConsole {
 public:
  ScopedMemoryConsole();
  ~ScopedMemoryConsole();
  ScopedMemoryConsole(const ScopedMemoryConsole&) = delete;
  ScopedMemoryConsole& operator=(const ScopedMemoryConsole&) = delete;
  MemoryConsole& operator*() const { return *mine_; }
  MemoryConsole* operator->() const { return mine_; }
  MemoryConsole& get() const { return *mine_; }

 private:
  MemoryConsole* mine_;
  std::unique_ptr<Console> previous_;
};

}  // namespace kpr
