// Messages and questions on the status line and the warnings and pauses
// built on them.
#include <algorithm>
#include <cctype>

#include "framework/print_channel/print_channel.h"
#include "platform/core/cp852.h"
#include "platform/core/functions.h"
#include "platform/core/variables.h"
#include "ui/screen/colors.h"
#include "ui/screen/screen.h"
#include "platform/core/text_functions.h"
#include "ui/screen/text_wrap.h"

namespace kpr {

// A non-number gives 0, so PRZERWA does not wait while KOMUWAGA, given no wait, waits for a key.
double pause_seconds() {
  Value v = vars::get("PRNPRZER");
  return v.is_number() ? v.number() : 0;
}

void ring_bell() {
  // A registered BELL replaces the built-in tone.
  if (functions::exists("BELL")) {
    functions::call("BELL");
    return;
  }
  console().tone(100, 2);
}

int KOMENT(std::string_view text, std::optional<double> wait, bool bell, std::optional<int> row,
           std::optional<int> col) {
  ScreenDeviceScope screen;
  Console& c = console();
  int r = row.value_or(c.max_row());
  Attr a = public_attr("C_K");
  c.clear(r, 0, r, c.max_col(), a);
  // Centred by default, e.g. a 30-character text on 80 columns starts at column 25.
  int column = col.value_or(std::max(0, (c.cols() - int(text.size())) / 2));
  c.write(r, column, text, a);
  if (bell) ring_bell();
  int answer = 0;
  // Any wait, 0 included, shows a normal cursor while waiting, turns it off afterwards and clears
  // the row.
  if (wait) {
    c.flush();
    CursorShape shape = c.set_cursor_shape(CursorShape::Normal);
    answer = c.inkey(*wait, Input::Keys);
    c.set_cursor_shape(CursorShape::Off);
    (void)shape;
    c.clear(r, 0, r, c.max_col(), a);
  }
  return answer;
}

int CZEKAJ(std::string_view text, bool bell) {
  std::string t(text);
  if (!t.empty()) t += " - ";
  t += "Naciśnij dowolny klawisz..."_cp;
  return KOMENT(t, 0.0, bell);
}

void PRZERWA() {
  Console& c = console();
  c.flush();
  double seconds = pause_seconds();
  // Only a positive pause waits; the key, or 0, goes to the public ZN, and the status line is
  // cleared in either case.
  if (seconds > 0) vars::declare_public("ZN", 0) = Value(c.inkey(seconds, Input::Keys));
  c.clear(c.max_row(), 0, c.max_row(), c.max_col(), public_attr("C_K"));
}

void UWAGA(std::string_view text, bool pause, std::string* answer) {
  Console& c = console();
  // The status row is saved first and put back at the end of both branches.
  Value status = SSCREEN(c.max_row(), 0, c.max_row(), c.max_col());
  Attr a = public_attr("C_K");
  if (pause) {
    KOMENT(text);
    ring_bell();
    PRZERWA();
    RSCREEN(status);
    return;
  }
  std::string current = answer ? *answer : std::string();
  // A preset answer shows only when it is a single letter; otherwise the answer cell starts blank.
  std::string shown = current.size() == 1 && std::isalpha(static_cast<unsigned char>(current[0])) ? current : " ";
  std::string line = std::string(text) + " ";
  // Centred over the text plus the one answer cell.
  int col = std::max(0, (c.cols() - int(line.size()) - 1) / 2);
  int r = c.max_row();
  c.clear(r, 0, r, c.max_col(), a);
  c.write(r, col, line, a);
  int answer_col = std::min(c.max_col(), col + int(line.size()));
  Attr answer_attr = public_attr("C_I");
  for (;;) {
    c.write(r, answer_col, shown, answer_attr);
    c.set_cursor(r, answer_col);
    // Esc answers "N"; Enter ends only when the answer is already "T" or "N" (a preset); T or N in
    // either case ends at once; other keys are ignored.
    int k = c.inkey(0, Input::Keys);
    if (k == key::Esc) {
      current.assign(1, 'N');
      break;
    }
    if (k == key::Enter) {
      if (current == "N" || current == "T") break;
      continue;
    }
    if (k > 0 && k < 256) {
      char up = char(std::toupper(k));
      if (up == 'T' || up == 'N') {
        current.assign(1, up);
        break;
      }
    }
  }
  if (answer) *answer = current;
  RSCREEN(status);
}

void KOMUWAGA(std::optional<int> row, const Value& text, std::optional<double> wait) {
  Console& c = console();
  std::string t = text.is_text() ? text.text() : std::string("U W A G A  !!!");
  // Wrapped to one column less than the width and at most rows - 2 lines, so both rules still fit.
  std::vector<std::string> lines = wrap_lines(t, c.cols() - 1, size_t(std::max(1, c.rows() - 2)));
  int n = int(lines.size());
  int bottom = std::min(row.value_or(c.max_row()), c.max_row());
  // The box ends at the row, clamped to the last one; when it would start above row 0 it starts
  // there and its bottom moves down, e.g. 3 lines at row 2 give top 0 and bottom 4.
  int top = std::max(0, bottom - n - 1);
  bottom = top + n + 1;
  Value saved = SSCREEN(top, 0, bottom, c.max_col());
  Attr a = public_attr("C_K");
  std::string rule;
  for (int i = 0; i < c.cols(); ++i) rule += "═"_cp;
  c.write(top, 0, rule, a);
  for (int i = 0; i < n; ++i) c.write(top + 1 + i, 0, padc(std::string(alltrim(lines[size_t(i)])), size_t(c.cols())), a);
  c.write(bottom, 0, rule, a);
  c.flush();
  ring_bell();
  // A missing wait takes PRNPRZER; 0 waits for a key with the cursor shown, and a negative wait
  // does not wait.
  double seconds = wait.value_or(pause_seconds());
  if (seconds == 0) {
    CursorShape shape = c.set_cursor_shape(CursorShape::Normal);
    c.inkey(0, Input::Keys);
    c.set_cursor_shape(shape);
  } else if (seconds > 0) {
    c.inkey(seconds, Input::Keys);
  }
  RSCREEN(saved);
}

}  // namespace kpr
