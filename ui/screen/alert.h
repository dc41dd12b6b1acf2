// The one message box of the system and the dialog windows it runs in.
//
// MYALERT shows, by the form of its arguments, a timed message, a message
// with a row of buttons, a single-choice list or a multi-choice list, each
// in a modal dialog window laid over the screen, and answers the button or
// entry chosen in the caller's numbering (empty labels count too), 0 for
// Esc.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "framework/print_channel/print_channel.h"
#include "platform/console/console.h"
#include "platform/core/value.h"
#include "ui/lists/chooser_string.h"

namespace kpr {

// The arguments of MYALERT by position.
struct AlertArgs {
  Value text;            // ";" breaks lines
  Value choices;         // nil: one button; number: seconds; array: labels
  Value heading;         // a line above a list
  Value start;           // button highlighted first, or the all label of a multi-choice list
  Value* selector = nullptr;  // nil: buttons; number: single-choice list; text: multi-choice result
  Value help;            // a topic, or one topic per label
  std::optional<int> top, left;  // screen position; centred when missing
  bool trim = true;
  int align = 0;         // 0 centred, 1 right, 2 left
  bool title_bar = true;
};

int MYALERT(AlertArgs a);
// MYALERT(text): the message with the button "Naciśnij ENTER lub ESC".
int MYALERT(std::string_view text);
// MYALERT(text, {labels}, default): a row of buttons.
int MYALERT(std::string_view text, const std::vector<std::string>& buttons, int first = 1);
// The registry form: the twelve positional arguments, the fifth written
// back for a multi-choice list.
Value MYALERT_fn(std::span<Value> args);

// CHOOSER(current, -, -, -, entries, text, all): a multi-choice list of
// chooser entries; answers the new string, or the current one after Esc.
std::string CHOOSER(const std::string& current, const Value& entries, const Value& text, const Value& all = {});

// The geometry MYALERTBOX works out and the window it opened.
struct AlertBox {
  int rows = 0, cols = 0;  // the dialog window
  int choice_top = 0, choice_left = 0, choice_bottom = 0, choice_right = 0;  // inside the window
  std::vector<std::string> lines;  // the message lines as written
};
enum class BoxKind { Buttons, List, Form, Timed };
// MYALERTBOX: computes the box for the text and a choice area of `rows` x
// `width` (cut to what fits), opens the dialog window, writes the message
// (and the heading above the choice area).
AlertBox MYALERTBOX(std::string_view text, BoxKind kind, int rows, int width, const Value& heading = {},
                    bool trim = true, int align = 0, std::optional<int> top = std::nullopt,
                    std::optional<int> left = std::nullopt, bool title_bar = true);

// DLGALERTPROLOG: opens a dialog window (centred when top or left is < 0)
// in the colour given, else C_K, with its edge unless told otherwise (moved
// and shortened to keep it whole unless told otherwise); DLGALERTEPILOG closes the last one, puts
// the colour back and keeps the key that closed it as the last key.
int DLGALERTPROLOG(int top, int left, int rows, int cols, const Value& colour = {}, bool title_bar = true,
                   std::string_view title = "Win VANT", bool resizable = false, bool modal = true,
                   bool edge = true, bool fit = true);
void DLGALERTEPILOG();
// The colours of the screen beneath every open box (the current colours
// when none is open).
std::string colours_beneath_boxes();
// The tag that tells the dialog windows of the boxes from the main window.
inline constexpr std::string_view kDialogTag = "BWVGCRT";

// What every box saves around itself: cursor, colour (C_K while it runs),
// cursor shape (off), the output device (the screen), the status line
// (cleared) and the help topics of the enclosing box; all are put back when
// the scope ends.
class BoxScope {
 public:
  explicit BoxScope(const Value& help_topics = {});
  ~BoxScope();
  BoxScope(const BoxScope&) = delete;
  BoxScope& operator=(const BoxScope&) = delete;

 private:
  int row_, col_;
  std::string colour_;
  CursorShape shape_;
  ScreenDeviceScope device_;
  std::string status_;
  Value topics_;
};
// The help topics of the box that is open (nil outside boxes).
const Value& current_box_topics();

// PREPLABELS: the hook called before boxes are built; the labels unchanged.
Value PREPLABELS(const Value& labels);

// The vertical scroll bar beside lists (VSCROLLBAR): when there are more
// entries than rows from top to bottom, "«" or "*" on top, "»" or "*" at the
// bottom, "░" between and "█" at the position; otherwise the column is
// cleared. The cursor stays.
void VSCROLLBAR(int top, int column, int bottom, int count, int current, int row);

// The placeholder of a menu item or button whose action is built later: a
// box naming the item.
void announce_later(std::string_view item_text);

}  // namespace kpr
