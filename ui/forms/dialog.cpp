// The dialog windows the boxes run in, and what every box saves around it.
#include <vector>

#include "platform/core/cp852.h"
#include "ui/screen/alert.h"
#include "ui/screen/colors.h"
#include "ui/screen/screen.h"

namespace kpr {
namespace {

// The colour that was current when each open dialog window was opened.
std::vector<std::string>& colours_before() {
  // Each DLGALERTPROLOG pushes here and each DLGALERTEPILOG that closes a window pops, so the
  // front entry is the colour beneath the outermost open dialog and the back entry is the one the
  // next close restores.
  static std::vector<std::string> stack;
  return stack;
}

// The help topics of the innermost live BoxScope; each scope keeps the previous value and puts it
// back in its destructor, so nested boxes see their own topics.
Value& box_topics() {
  static Value topics;
  return topics;
}

// The count of live BoxScope objects; the event mask goes back to keys only when the outermost one
// ends.
int open_boxes = 0;

}  // namespace

// Pushes the current colour before changing it, so that the matching DLGALERTEPILOG can put it
// back. A non-empty text colour wins; otherwise the "C_K" colour is used, and when both are empty
// the colour stays as it is. The new window is emptied and the cursor set to 0,0 before the
// console's handle is returned.
int DLGALERTPROLOG(int top, int left, int rows, int cols, const Value& colour, bool title_bar,
                   std::string_view title, bool resizable, bool /*modal: every box is modal*/, bool edge, bool fit) {
  Console& c = console();
  colours_before().push_back(c.colour_string());
  DialogOptions o;
  o.rows = rows;
  o.cols = cols;
  o.top = top;
  o.left = left;
  o.title_bar = title_bar;
  o.title = std::string(title);
  o.tag = std::string(kDialogTag);
  o.resizable = resizable;
  o.edge = edge;
  o.fit = fit;
  std::string col = colour.is_text() && !colour.text().empty() ? colour.text() : colour_or("C_K", "");
  if (!col.empty()) c.set_colour(col);
  int handle = c.open_dialog(o);
  c.clear_window();
  c.set_cursor(0, 0);
  return handle;
}

// With no dialog open this is simply the current colour.
std::string colours_beneath_boxes() {
  return colours_before().empty() ? console().colour_string() : colours_before().front();
}

void DLGALERTEPILOG() {
  Console& c = console();
  // An unpaired call does nothing and leaves the colour stack alone.
  if (c.dialog_depth() == 0) return;
  Event closing = c.last();
  c.close_dialog();
  if (!colours_before().empty()) {
    c.set_colour(colours_before().back());
    colours_before().pop_back();
  }
  // The key that closed the box stays the last key for the caller's tests.
  if (!(c.last() == closing)) {
    c.flush();
    c.push(closing);
    c.wait(-1, Input::All);
  }
}

// Saves the cursor position, the colour, the cursor shape, the bottom status row and the help
// topics; the destructor puts each back. When "C_K" is not set, the current colour string is used,
// so the colour does not change.
BoxScope::BoxScope(const Value& help_topics) {
  Console& c = console();
  row_ = c.row();
  col_ = c.col();
  colour_ = c.set_colour(colour_or("C_K", c.colour_string()));
  shape_ = c.set_cursor_shape(CursorShape::Off);
  status_ = c.save(c.max_row(), 0, c.max_row(), c.max_col());
  topics_ = box_topics();
  box_topics() = help_topics;
  c.clear(c.max_row(), 0, c.max_row(), c.max_col());
  // Mouse events reach the boxes; the callers get keys only.
  c.set_event_mask(Input::All);
  ++open_boxes;
}

BoxScope::~BoxScope() {
  Console& c = console();
  // Decrementing before the test keeps nested scopes on the full mask until the outermost one
  // ends.
  if (--open_boxes == 0) c.set_event_mask(Input::Keys);
  c.restore(c.max_row(), 0, c.max_row(), c.max_col(), status_);
  box_topics() = topics_;
  c.set_cursor_shape(shape_);
  c.set_colour(colour_);
  c.set_cursor(row_, col_);
}

const Value& current_box_topics() { return box_topics(); }

Value PREPLABELS(const Value& labels) { return labels; }

// Draws an arrow or "*" at each end, a track between them and a thumb, and only when count exceeds
// the rows of the column; otherwise the column is cleared. Example: top 5, bottom 14 gives rows
// 10; count 50 and current 25 put the thumb at 6 + int(0.5*7) = 9. The cursor goes back to where
// it was.
void VSCROLLBAR(int top, int column, int bottom, int count, int current, int row) {
  Console& c = console();
  int r = c.row(), col = c.col();
  int rows = bottom - top + 1;
  if (count > rows) {
    Attr a = c.standard();
    c.write(top, column, current > row + 1 ? "«"_cp : "*", a);
    c.write(bottom, column, current - row + rows - 1 < count ? "»"_cp : "*", a);
    for (int i = top + 1; i < bottom; ++i) c.write(i, column, "░"_cp, a);
    int pos = top + 1 + int(double(current) / count * (rows - 3));
    // When current is larger than count, pos can land outside the track, so the thumb is drawn
    // only strictly between the two ends.
    if (pos > top && pos < bottom) c.write(pos, column, "█"_cp, a);
  } else {
    c.clear(top, column, bottom, column);
  }
  c.set_cursor(r, col);
}

}  // namespace kpr
