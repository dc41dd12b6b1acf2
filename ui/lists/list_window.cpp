/*
 * Reads a list window's geometry and current row from the caller's named variables, and moves the
 * current record only within the list. win derives the record count that fits; skip_within moves
 * all-or-nothing.
 */
#include "ui/lists/list_window.h"

#include <algorithm>

#include "platform/core/variables.h"
#include "platform/table/work_area.h"

namespace kpr::list_window {

int num_var(std::string_view name, int fallback) {
  Value v = vars::get(name);
  return v.is_number() ? to_int(v.number()) : fallback;
}

Win win() {
  Win w;
  w.wp = num_var("X_WP");
  w.kp = num_var("X_KP");
  w.wk = num_var("X_WK");
  w.kk = num_var("X_KK");
  w.lin = std::max(1, num_var("X_LIN", 1));
  w.il = std::max(1, (w.wk - w.wp + 1) / w.lin);
  // With wp 5, wk 14 and lin 3: il is 10 / 3 = 3 and wkl is 5 + 9 - 1 = 13.
  w.wkl = w.wp + w.il * w.lin - 1;
  return w;
}

int pr() { return num_var("PR"); }
void set_pr(int p) { vars::set("PR", Value(p)); }

bool skip_within(long n, bool (*inside)()) {
  table::Area& a = table::current();
  uint32_t here = a.recno();
  a.skip(n);
  if (a.eof() || a.bof() || !inside()) {
    a.go_to(here);
    return false;
  }
  return true;
}

}  // namespace kpr::list_window
