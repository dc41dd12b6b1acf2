/*
 * Runs a check list in a message box. It sizes the box from the item labels and the footer lines,
 * writes the footer under the list rows, and hands the items to list_choose with a handler that
 * changes the marks kept inside the items. Each item is a Value array read 1-based by flag:
 * element 1 is the label, 2 says whether it can be chosen and 3 is the mark. set_mark writes
 * element 3 in place, so the caller's items hold the marks after the call. DLGALERTEPILOG runs
 * after list_choose returns and before the chosen number (or 0) is answered.
 */
#include "ui/lists/check_list.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "platform/console/console.h"
#include "platform/core/cp852.h"
#include "platform/core/text_functions.h"
#include "ui/lists/list_chooser.h"
#include "ui/screen/alert.h"

namespace kpr {

namespace {

// An array item shows its first element; a plain value or an empty array is shown as itself.
std::string label_of(const Value& item) {
  const Value& l = item.is_array() && !item.arr().empty() ? item.arr()[0] : item;
  return text_of(l);
}

// Reads 1-based element i; a non-array, an array shorter than i or a non-logical element gives the
// fallback. For example, the two-element item {"x", .F.} gives the fallback for i = 3.
bool flag(const Value& item, size_t i, bool fallback) {
  if (!item.is_array() || item.arr().size() < i) return fallback;
  const Value& v = item.arr()[i - 1];
  return v.is_logical() ? v.logical() : fallback;
}

void set_mark(Value& item, bool marked) {
  if (!item.is_array()) return;
  // Short arrays grow to three elements so the mark always lands in element 3; non-array items are
  // never marked.
  if (item.arr().size() < 3) item.arr().resize(3);
  item.arr()[2] = Value(marked);
}

std::string aligned(const std::string& line, int width, int align) {
  if (align == 1) return padl(line, width);
  if (align == 2) return padr(line, width);
  return padc(line, width);
}

}  // namespace

// Empty or non-array items end the call at once with 0, before any box is opened.
int QEVMCHOICE(const Value& row, const Value& col, const Value& items, const Value& title, const Value& footer,
               const Value& tab_action, bool trim, int align) {
  if (!items.is_array() || items.arr().empty()) return 0;
  Array& list = items.arr();
  const int n = int(list.size());
  std::vector<std::string> footer_lines;
  // The footer text splits at every ';': "a;b" gives "a" and "b", and a trailing ';' adds an empty
  // line.
  if (footer.is_text() && !footer.text().empty()) {
    size_t p = 0;
    for (;;) {
      size_t semi = footer.text().find(';', p);
      footer_lines.push_back(footer.text().substr(p, semi == std::string::npos ? std::string::npos : semi - p));
      if (semi == std::string::npos) break;
      p = semi + 1;
    }
  }
  footer_lines.push_back(replicate("─"_cp, 20));
  footer_lines.push_back("+ = zaznacz wszystko");
  footer_lines.push_back("- = cofnij wszystko");
  if (trim)
    for (auto& l : footer_lines) l = std::string(alltrim(l));

  int width = 0;
  // The extra 2 columns leave room for the two-character mark prefix that label puts before every
  // label.
  for (const Value& it : list) width = std::max(width, int(label_of(it).size()) + 2);
  for (const auto& l : footer_lines) width = std::max(width, int(l.size()));
  // One row more than the footer lines, so a blank row separates the list from the footer.
  const int footer_rows = int(footer_lines.size()) + 1;

  BoxScope scope;
  std::optional<int> top, left;
  if (row.is_number()) top = to_int(row.number());
  if (col.is_number()) left = to_int(col.number());
  AlertBox box = MYALERTBOX(text_of(title), BoxKind::List, n + footer_rows, width, {}, trim, align,
                            top, left);
  Console& c = console();
  // The footer rows are taken from the bottom of the choice area. With choice_bottom 12 and 3
  // footer lines, list_bottom is 8, row 9 stays blank and the footer lines go to rows 10, 11 and
  // 12.
  const int list_bottom = std::max(box.choice_top, box.choice_bottom - footer_rows);
  const int list_width = box.choice_right - box.choice_left + 1;
  for (size_t i = 0; i < footer_lines.size(); ++i)
    c.write(list_bottom + 2 + int(i), box.choice_left, aligned(footer_lines[i], list_width, align));

  std::vector<bool> selectable;
  for (const Value& it : list) selectable.push_back(flag(it, 2, true));
  ListState s{box.choice_top, box.choice_left, list_bottom, box.choice_right, n, 1, 1};
  auto label = [&](int i) {
    const Value& it = list[size_t(i - 1)];
    // The mark is read anew on every redraw, so a Space or +/- shows up in the next round without
    // rebuilding anything.
    return std::string(flag(it, 3, false) ? "ű "_cp : "  ") + label_of(it);
  };
  auto handler = [&](ListState& st, int mode, const Event& e) -> int {
    if (mode == kListIdle) return kListGoOn;
    if (mode == kListNothing) return kListLeave;
    Value& it = list[size_t(st.current - 1)];
    switch (e.code) {
      case key::Space:
        // Items whose element 2 is false keep their mark; the flag defaults to true when element 2
        // is absent.
        if (flag(it, 2, true)) set_mark(it, !flag(it, 3, false));
        return kListGoOn;
      case '+':
      case '-':
        for (Value& each : list)
          if (flag(each, 2, true)) set_mark(each, e.code == '+');
        return kListGoOn;
      case key::Tab: {
        if (!tab_action.is_block()) return kListGoOn;
        // The screen row passed is the list's top plus the current entry's offset from the first
        // shown entry.
        Value answer = tab_action(Value(st.current), Value(st.top + st.row()), Value(e.code), it);
        // A numeric answer is clamped into the ListAnswer range 0 to 3; any other answer keeps the
        // list going.
        return answer.is_number() ? std::clamp(to_int(answer.number()), 0, 3) : kListGoOn;
      }
      case key::Enter: return kListChoose;
      case key::Esc: return kListLeave;
      default: return kListGoOn;
    }
  };
  int chosen = list_choose(s, label, selectable, handler, 1, 0);
  DLGALERTEPILOG();
  return chosen;
}

}  // namespace kpr
