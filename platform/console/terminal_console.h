// The console on a real terminal through ncurses: the 25 x 80 screen is drawn
// at the terminal's top left with Unicode characters (code page 852 and the
// PC glyphs of the control bytes) and 16 colours where the terminal has them
// (8 colours with bold for the bright ones otherwise); keys, modifiers and
// the mouse come from the terminal's byte stream through KeyDecoder. A
// terminal smaller than the screen shows one line saying so (Console).
#pragma once

#include <memory>

#include "platform/console/console.h"

namespace kpr {

class TerminalConsole : public Console {
 public:
  // Takes over the terminal on standard input and output; throws
  // std::runtime_error when they are not a terminal.
  TerminalConsole();
  ~TerminalConsole() override;

  double clock() const override;
  void sleep(double seconds) override;
  void bell() override;
  void refresh() override;
  void leave_terminal() override;
  void take_terminal_back() override;
  // Also hands the text to the terminal's clipboard (OSC 52), where the
  // terminal accepts it; reading stays within the program.
  void set_clipboard(std::string_view cp852) override;

 protected:
  std::optional<Event> fetch(double seconds) override;
  std::optional<Event> fetch_peek() override;
  void discard_typed_ahead() override;
  void title_changed() override;
  void touched() override;
  void display_restored() override;

 private:
  struct Impl;
  void read_input(int first_wait_ms);
  std::unique_ptr<Impl> impl_;
};

}  // namespace kpr
