// The window of a list (pick-list or list register) as its caller's named
// variables describe it: X_WP/X_KP top-left, X_WK/X_KK bottom-right, X_LIN
// screen rows per record, PR the row of the current record.
#pragma once

#include <string_view>

namespace kpr::list_window {

// A number variable, or the fallback when it is not a number.
int num_var(std::string_view name, int fallback = 0);

struct Win {
  int wp, kp, wk, kk, lin, il, wkl;  // il records fit; wkl is the last row used
};
Win win();
int pr();
void set_pr(int p);

// Moves the current table by n records when the list goes on there, as
// `inside` tells of the record reached; otherwise goes back where it was
// and answers false.
bool skip_within(long n, bool (*inside)());

}  // namespace kpr::list_window
