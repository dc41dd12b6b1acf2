// The pick-list over a scoped table and its incremental search.
#include "ui/lists/pick_list.h"

#include <algorithm>
#include <vector>

#include "platform/core/cp852.h"
#include "platform/core/functions.h"
#include "platform/core/text_functions.h"
#include "platform/core/variables.h"
#include "platform/expr/expr.h"
#include "platform/table/work_area.h"
#include "ui/screen/alert.h"
#include "ui/lists/browse.h"
#include "ui/screen/colors.h"
#include "ui/help/help_calls.h"
#include "ui/screen/screen.h"
#include "ui/lists/list_window.h"

namespace kpr {

// --- Scopes ------------------------------------------------------------------

std::string scope_prefix(const Value& scope) {
  // A block is called; a text is compiled and evaluated, and a failed compile gives nil; any other
  // value is used as it is. search_text then gives the prefix to compare with index keys.
  Value v = scope;
  if (scope.is_block()) {
    v = scope.call();
  } else if (scope.is_text()) {
    expr::Compiled c = expr::compile(scope.text());
    v = c.ok() ? c.block.call() : Value();
  }
  return search_text(v);
}

namespace {

bool scope_empty(const Value& scope) {
  return scope.is_nil() || (scope.is_text() && alltrim(scope.text()).empty());
}

}  // namespace

bool ISINSCOPE(const Value& scope) {
  if (scope_empty(scope)) return true;
  table::Area& a = table::current();
  // With a non-empty scope, no open table, end of file or a deleted record is outside the scope.
  if (!a.used() || a.eof() || a.deleted()) return false;
  // A prefix test, whatever SET EXACT says.
  return current_key_text().starts_with(scope_prefix(scope));
}

bool SCOPEHOME(const Value& scope) {
  table::Area& a = table::current();
  if (!a.used()) return false;
  // Without a scope or without an index order the list starts at the top record; an empty table
  // answers false.
  if (scope_empty(scope) || a.order() == 0) {
    a.go_top();
    return !a.eof();
  }
  // Otherwise the scope's prefix is sought in the current order, and the seek's result is the
  // answer.
  return a.seek(Value(scope_prefix(scope)), false);
}

// --- Mouse hits --------------------------------------------------------------

int MOUSEINLIST(int top, int left, int bottom, int right, int row, int col) {
  if (row < top || row > bottom || col < left || col > right) return 0;
  return row - top + 1;
}

int HITTEST(int top, int left, int bottom, int right, int row, int col, int current_row, int rows_per_record) {
  int r = MOUSEINLIST(top, left, bottom, right, row, col);
  if (r == 0) return 0;
  int per = std::max(1, rows_per_record);
  // Answers how many records to move from the current row: with top 5, row 9, 2 rows per record
  // and current row 1, r is 5 and the move is 4 / 2 - 1 = 1 record down.
  return (r - 1) / per - current_row;
}

bool MOUSEINDOWN(int row, int col, int arrow_row, int arrow_col) { return row == arrow_row && col == arrow_col; }
bool MOUSEINUP(int row, int col, int arrow_row, int arrow_col) { return row == arrow_row && col == arrow_col; }

bool MOUSEINESC(int row, int col) {
  // The key bar row comes from MW_LINIA when that function exists, otherwise it is row 2.
  int bar = functions::exists("MW_LINIA") ? to_int(functions::call("MW_LINIA").number()) : 2;
  return row == bar && col >= 1 && col <= 29;
}

// --- The list ----------------------------------------------------------------

namespace {

using list_window::num_var;
using list_window::pr;
using list_window::set_pr;
using list_window::Win;
using list_window::win;

// What one running list keeps besides its named variables.
struct ListContext {
  Value end_condition;  // compiled E_F
  // These hold the screen cells saved at the two arrow positions; draw_arrows puts them back when
  // no arrow is due.
  std::string pod_s1, pod_s2;  // cells under the arrows
  // -1 means the list has no search field, so SZUKLIT's show writes nothing.
  int search_row = -1;
  Value cargo;
};
// One context per running EWIDTAB, so nested lists keep separate state. ctx falls back to a static
// empty context when no list is running.
std::vector<ListContext>& contexts() {
  static std::vector<ListContext> stack;
  return stack;
}
ListContext& ctx() {
  static ListContext none;
  return contexts().empty() ? none : contexts().back();
}

int mouse_setting(std::string_view name, int fallback) {
  Value v = vars::get(name);
  return v.is_number() ? to_int(v.number()) : fallback;
}


bool in_list() {
  table::Area& a = table::current();
  if (!a.used() || a.eof()) return false;
  // A record belongs to the list only when it exists and ISE_F accepts it.
  return ISE_F();
}

bool skip_in_list(long n) { return list_window::skip_within(n, in_list); }

bool first_of_list() {
  Value s = vars::get("S_F");
  bool ok = SCOPEHOME(s);
  return ok && in_list();
}

void draw_line(int row, std::string_view letter, bool highlighted) {
  std::string name = "Ds_" + text_var("NT");
  // Lines are drawn by the caller's function "Ds_" plus NT, which gets the row, the letter ("S" on
  // page draws, "Z" on highlight changes), the highlight flag and the cargo. With no such function
  // nothing is drawn.
  if (!functions::exists(name)) return;
  std::vector<Value> args{Value(row), Value(letter), Value(highlighted), ctx().cargo};
  functions::call(name, args);
}

void clear_window() {
  Win w = win();
  console().clear(w.wp, w.kp, w.wkl, w.kk);
}

void draw_arrows() {
  Win w = win();
  // Arrows only appear when more than one record fits in the window.
  if (w.il <= 1) return;
  Console& c = console();
  table::Area& a = table::current();
  uint32_t here = a.recno();
  Attr hi = public_attr("C_I", "N/W");
  // A record before the first row, one after the last?
  skip_in_list(-pr());
  bool before = skip_in_list(-1);
  a.go_to(here);
  int below = 0;
  while (below < w.il - 1 - pr() && skip_in_list(1)) ++below;
  // A record after the last row needs il - 1 - PR records below the current one and then one more.
  bool after = below == w.il - 1 - pr() && skip_in_list(1);
  a.go_to(here);
  if (before)
    c.write(w.wp, w.kk + 1, "«"_cp, hi);
  else
    c.restore(w.wp, w.kk + 1, w.wp, w.kk + 1, ctx().pod_s1);
  if (after)
    c.write(w.wkl, w.kk + 1, "»"_cp, hi);
  else
    c.restore(w.wkl, w.kk + 1, w.wkl, w.kk + 1, ctx().pod_s2);
}

// The page that shows the current record at row PR.
void draw_page() {
  Win w = win();
  table::Area& a = table::current();
  uint32_t here = a.recno();
  int p = std::clamp(pr(), 0, w.il - 1);
  int back = 0;
  while (back < p && skip_in_list(-1)) ++back;
  set_pr(back);
  clear_window();
  for (int i = 0; i < w.il; ++i) {
    // Drawing stops at the first step that would leave the list, and the rows below stay cleared.
    if (i > 0 && !skip_in_list(1)) break;
    if (!in_list()) break;
    draw_line(w.wp + i * w.lin, "S", false);
  }
  a.go_to(here);
  draw_arrows();
}

void highlight() {
  table::Area& a = table::current();
  // At the beginning of the file the record is set to the top before the check.
  if (a.bof()) a.go_top();
  if (!in_list()) {
    // IL_REK tells the caller whether a current list record is shown: 0 when none, 1 otherwise.
    vars::set("IL_REK", Value(0));
    return;
  }
  vars::set("IL_REK", Value(1));
  Win w = win();
  Console& c = console();
  // KOLOR1's answer is kept so the colour can be set back after the highlighted line is drawn.
  std::string before = KOLOR1();
  int row = w.wp + pr() * w.lin;
  if (w.il > 1) c.write(row, w.kp, ">");
  draw_line(row, "Z", true);
  c.set_colour(before);
}

void normal() {
  if (!in_list()) return;
  Win w = win();
  int row = w.wp + pr() * w.lin;
  if (w.il > 1) console().write(row, w.kp, " ");
  draw_line(row, "Z", false);
}

void warn_end() { UWAGA("Koniec zbioru."); }
void warn_begin() { UWAGA("Początek zbioru."_cp); }

void lend();

void ldown() {
  if (!skip_in_list(1)) {
    warn_end();
    return;
  }
  Win w = win();
  // Stepping past the last row scrolls: the new record stays on the last row and the page is
  // redrawn. Otherwise only PR and the arrows change.
  if (pr() + 1 > w.il - 1) {
    set_pr(w.il - 1);
    draw_page();
  } else {
    set_pr(pr() + 1);
    draw_arrows();
  }
}

void lup() {
  if (!skip_in_list(-1)) {
    warn_begin();
    return;
  }
  // Stepping above the top row keeps the new record on row 0 and redraws the page around it.
  if (pr() - 1 < 0) {
    set_pr(0);
    draw_page();
  } else {
    set_pr(pr() - 1);
    draw_arrows();
  }
}

void lhome() {
  set_pr(0);
  vars::set("IL_REK", Value(first_of_list() ? 1 : 0));
  draw_page();
}

// From the current record to the last of the list by jumps of 100, 10 and
// 1; answers the records passed.
long skend() {
  long passed = 0;
  // With 234 records to the end this passes 2 jumps of 100, 3 of 10 and 4 of 1. A jump that would
  // leave the list fails as a whole, so the smaller steps take the rest.
  for (long step : {100L, 10L, 1L})
    while (skip_in_list(step)) passed += step;
  return passed;
}

void lend() {
  Win w = win();
  // Without a scope the last record of the table is the end, so the list goes there directly.
  if (scope_empty(vars::get("S_F"))) {
    table::current().go_bottom();
    set_pr(w.il - 1);
  } else {
    long passed = skend();
    // PR moves down by the records passed but never past the last row: with PR 1, 2 passed and il
    // 5, PR becomes 3.
    set_pr(int(std::min<long>(w.il - 1, pr() + passed)));
  }
  draw_page();
}

void lpgdn() {
  Win w = win();
  table::Area& a = table::current();
  uint32_t here = a.recno();
  if (w.il == 1) {
    // In a one-record window a page is 15 records. skip_in_list fails as a whole when fewer
    // remain, so the list warns and goes to the end.
    if (!skip_in_list(15)) {
      warn_end();
      a.go_to(here);
      lend();
    } else {
      draw_page();
    }
    return;
  }
  if (pr() < w.il - 1) {
    // Not on the last row: the move only goes to the page's last row, without scrolling.
    if (skip_in_list(w.il - 1 - pr())) {
      set_pr(w.il - 1);
      draw_arrows();
      return;
    }
  } else if (skip_in_list(w.il - 1)) {
    set_pr(w.il - 1);
    draw_page();
    return;
  }
  warn_end();
  a.go_to(here);
  lend();
}

void lpgup() {
  Win w = win();
  if (w.il == 1) {
    if (!skip_in_list(-15)) {
      warn_begin();
      lhome();
    } else {
      draw_page();
    }
    return;
  }
  // Not on the top row: the move goes to the page's top record without scrolling.
  if (pr() > 0) {
    skip_in_list(-pr());
    set_pr(0);
    draw_arrows();
    return;
  }
  // On the top row: a full page back fails when fewer than il - 1 records lie before, and then the
  // list warns and goes home.
  if (skip_in_list(-(w.il - 1))) {
    set_pr(0);
    draw_page();
  } else {
    warn_begin();
    lhome();
  }
}

// Moves by a number of records, one at a time.
void move_by(int n) {
  // Goes through ldown and lup so that each step scrolls and warns as a key press would.
  for (int i = 0; i < n; ++i) ldown();
  for (int i = 0; i > n; --i) lup();
}

// The order of these names is the order of the arguments given to the EWTABACT block. After the
// call, each changed argument is written back to the variable of that name while the variable
// still exists.
constexpr const char* kListVars[] = {"X_WP", "X_KP", "X_WK", "X_KK", "S_F", "E_F", "NT", "FUN_U",
                                     "PR", "X_LIN", "LEN_S", "X_KI", "EKR90", "ZM_S", "ZM_SS"};

}  // namespace

bool ISE_F() {
  Value s = vars::get("S_F");
  // A block scope is its own end test: the current key must start with its prefix.
  if (s.is_block()) return ISINSCOPE(s);
  Value& cond = ctx().end_condition;
  if (!cond.is_block()) return true;
  Value r = cond.call();
  // A condition that answers something other than a logical value counts as true.
  return !r.is_logical() || r.logical();
}

int POMTAB() {
  Console& c = console();
  // The whole screen is saved here and restored when the list ends.
  Value screen = SSCREEN();
  Value topic = vars::get("EWGRHELP_T");
  help::show_line(help::item(topic));
  draw_page();
  // The mouse codes that click, double-click and reverse double-click come from DODMOUSE
  // variables, with the usual buttons as defaults.
  const int primary = mouse_setting("DODMOUSEBTN", key::LeftDown);
  const int primary_double = mouse_setting("DODMOUSEDBL", key::LeftDouble);
  const int reverse_double = mouse_setting("DODMOUSEDBLREV", key::RightDouble);
  Input mask = c.set_event_mask(Input::All);
  int answer = 0;
  int last = 0;
  while (true) {
    // The highlight is not redrawn after a bare mouse move, so moving the mouse does not redraw
    // the current line.
    if (last != key::MouseMove) highlight();
    Event e = c.wait(0, Input::All);
    last = e.code;
    // The highlight comes off before every event is handled, because any move may change the
    // current record.
    normal();
    Win w = win();
    int mrow = mouse_row_in_window(), mcol = mouse_col_in_window();
    if (e.code == primary || e.code == primary_double) {
      if (MOUSEINDOWN(mrow, mcol, w.wkl, w.kk + 1)) {
        ldown();
      } else if (MOUSEINUP(mrow, mcol, w.wp, w.kk + 1)) {
        lup();
      } else if (MOUSEINLIST(w.wp, w.kp, w.wkl, w.kk, mrow, mcol)) {
        move_by(HITTEST(w.wp, w.kp, w.wkl, w.kk, mrow, mcol, pr(), w.lin));
        // A double click pushes Enter, so the next round reads Enter and that ends the list unless
        // FUN_U handles it.
        if (e.code == primary_double) c.push_key(key::Enter);
      }
    } else {
      switch (e.code) {
        case key::Home: lhome(); break;
        case key::PgDn: lpgdn(); break;
        case key::Up:
        case key::WheelForward: lup(); break;
        case key::End: lend(); break;
        case key::PgUp: lpgup(); break;
        case key::Down:
        case key::WheelBackward: ldown(); break;
        case key::F1: help::show_text(help::item(topic)); break;
        case key::ShiftF1:
          if (topic.is_text()) {
            help::edit(topic);
            help::show_line(help::item(topic));
          }
          break;
        case key::Tab:
        case key::AltF1: {
          std::string nt = text_var("NT");
          // A PodTab variable makes Tab call "Tab_" plus NT; otherwise the EWTABACT block gets the
          // list variables in kListVars order.
          if (vars::exists("PodTab")) {
            if (functions::exists("Tab_" + nt)) functions::call("Tab_" + nt);
          } else if (Value tab = vars::get("EWTABACT"); tab.is_block()) {
            std::vector<Value> args;
            for (const char* n : kListVars) args.push_back(vars::get(n));
            tab.call(args);
            for (size_t i = 0; i < args.size(); ++i)
              if (vars::exists(kListVars[i])) vars::set(kListVars[i], args[i]);
          }
          break;
        }
        default: break;
      }
    }
    // A reverse double click inside the list chooses at once, before any exit function is asked.
    if (e.code == reverse_double && MOUSEINLIST(w.wp, w.kp, w.wkl, w.kk, mrow, mcol)) {
      answer = 1;
      break;
    }
    std::string exit = text_var("FUN_U");
    if (!exit.empty() && functions::exists(exit)) {
      std::vector<Value> args{Value(pr())};
      Value r = functions::call(exit, args);
      // An exit function's answer ends the list unless it is 2, which is also used for
      // non-numbers. While FUN_U names an existing function, Enter and Esc end the list only
      // through that answer.
      int k = r.is_number() ? to_int(r.number()) : 2;
      if (k != 2) {
        answer = k;
        break;
      }
      continue;
    }
    if (e.code == key::Enter) {
      answer = 1;
      break;
    }
    if (e.code == key::Esc) {
      answer = 0;
      break;
    }
  }
  c.set_event_mask(mask);
  RSCREEN(screen);
  return answer;
}

int SZUKLIT(int /*pr*/) {
  Console& c = console();
  int k = c.last_key();
  std::string typed = text_var("ZM_S");
  int length = num_var("LEN_S");
  bool changed = false;
  switch (k) {
    // The key is the console's last key. Enter and Esc answer 1 and 0, which POMTAB takes as the
    // list's answer.
    case key::Enter: return 1;
    case key::Esc: return 0;
    case key::Home:
    case key::PgDn:
    case key::Up:
    case key::End:
    case key::PgUp:
    case key::Down:
      // Navigation clears the typed text and puts back the screen strip saved in EKR90, so the
      // field disappears.
      if (!typed.empty()) {
        vars::set("ZM_S", Value(""));
        Value saved = vars::get("EKR90");
        if (saved.is_object()) RSCREEN(saved);
      }
      return 2;
    case key::Backspace:
      if (typed.empty()) return 2;
      typed.pop_back();
      changed = true;
      break;
    default:
      // Codes 32 to 228 are appended while the text is shorter than LEN_S, and mouse events are
      // not typed. Characters go through upper852 unless the variable UPPER holds a logical value.
      if (k >= 32 && k <= 228 && int(typed.size()) < length && !c.last().mouse()) {
        unsigned char ch = static_cast<unsigned char>(k);
        if (!vars::get("UPPER").is_logical()) ch = upper852(ch);
        typed.push_back(char(ch));
        changed = true;
      }
  }
  if (!changed) return 2;
  vars::set("ZM_S", Value(typed));
  Win w = win();
  int field_row = ctx().search_row;
  int x = num_var("X_KI");
  std::string zm_ss = text_var("ZM_SS");
  auto show = [&](const std::string& t) {
    if (field_row >= 0) c.write(field_row, x, zm_ss + padr(t, length), public_attr("C_I", "N/W"));
  };
  if (typed.empty()) {
    Value saved = vars::get("EKR90");
    if (saved.is_object()) RSCREEN(saved);
    return 2;
  }
  show(typed);
  table::Area& a = table::current();
  uint32_t start = a.recno();
  int start_pr = pr();
  // The target includes the scope prefix, because index keys of a scoped list begin with it:
  // prefix "AB" and typed "C" give "ABC".
  std::string target = scope_prefix(vars::get("S_F")) + typed;
  auto key_part = [&] { return std::string(kpr::left(current_key_text(), long(target.size()))); };
  while (pr() > 0 && key_part() > target && skip_in_list(-1)) set_pr(pr() - 1);
  while (pr() < w.il - 1 && key_part() < target && skip_in_list(1)) set_pr(pr() + 1);
  if (key_part() == target) return 2;
  // Failing the page, the target is sought in the index and the page is redrawn around the record
  // found, which must still be in the list.
  if (a.order() > 0 && a.seek(Value(target), false) && in_list()) {
    draw_page();
    return 2;
  }
  // No match: the list beeps, drops the last typed character and returns to the record and row
  // from before the key.
  c.tone(100, 1);
  typed.pop_back();
  vars::set("ZM_S", Value(typed));
  a.go_to(start);
  set_pr(start_pr);
  if (typed.empty()) {
    Value saved = vars::get("EKR90");
    if (saved.is_object()) RSCREEN(saved);
  } else {
    show(typed);
  }
  return 2;
}

int EWIDTAB(const PickListArgs& args) {
  Console& c = console();
  table::Area& a = table::current();
  if (!a.used()) return 0;
  PrivateScope scope;
  int top = args.top, left = args.left, bottom = args.bottom, right = args.right;
  bool has_header = !args.header.empty();
  bool dialog = args.dialog;
  // The dialog window starts one row above the list (two with a header) and one column to its
  // left. List coordinates then become relative to it: top 5 and left 10 with a header give dtop 3
  // and dleft 9, so the list starts at row 2, column 1.
  if (dialog) {
    // The window's own coordinates: the list with its frame, header and
    // search row.
    int dtop = top - 1 - (has_header ? 1 : 0), dleft = left - 1;
    int rows = bottom - dtop + 2 + (args.search ? 1 : 0), cols = right - dleft + 2;
    // A list that draws its own frame needs no second edge around it.
    DLGALERTPROLOG(std::max(0, dtop), std::max(0, dleft), rows, cols, Value(colour_or("C_S", "W/N")), false,
                   "Win VANT", false, true, !args.frame);
    top -= dtop, bottom -= dtop, left -= dleft, right -= dleft;
  }
  contexts().push_back({});
  struct Pop {
    bool dialog;
    // Runs on every return, including the "Brak pozycji." one, so the context stack and the dialog
    // are always unwound.
    ~Pop() {
      contexts().pop_back();
      if (dialog) DLGALERTEPILOG();
    }
  } pop{dialog};

  scope.declare("X_WP", Value(top));
  scope.declare("X_KP", Value(left));
  scope.declare("X_WK", Value(bottom));
  scope.declare("X_KK", Value(right));
  scope.declare("S_F", args.scope.is_nil() ? Value("") : args.scope);
  std::string ef = args.end_condition.empty() ? std::string(".T.") : args.end_condition;
  expr::Compiled comp = expr::compile(ef);
  // The end condition is evaluated once here on the current record; a failed compile or a
  // non-logical result makes it ".T.".
  if (!comp.ok() || !comp.block.call().is_logical()) ef = ".T.", comp = expr::compile(ef);
  ctx().end_condition = comp.block;
  scope.declare("E_F", Value(ef));
  scope.declare("NT", Value(args.short_name));
  // A search list with no exit function of its own gets "Szuklit" as FUN_U.
  std::string fun_u = args.exit_function.empty() && args.search ? std::string("Szuklit") : args.exit_function;
  scope.declare("FUN_U", Value(fun_u));
  scope.declare("PR", Value(std::max(0, args.row)));
  scope.declare("F_RAM", Value(args.frame));
  scope.declare("NAGL", Value(args.header));
  scope.declare("MEN", Value(args.keys_line));
  scope.declare("FL_SZ", Value(args.search));
  scope.declare("LEN_S", Value(args.search_length));
  scope.declare("X_KI", Value(args.search_column));
  scope.declare("X_LIN", Value(std::max(1, args.rows_per_record)));
  scope.declare("ZM_S", Value(""));
  scope.declare("EKR90", Value());
  scope.declare("IL_REK", Value(0));
  scope.declare("EWGRHELP_T", args.help_topic);
  scope.declare("EWTABACT", args.tab_action);

  if (args.keys_line) {
    int bar = functions::exists("MW_LINIA") ? to_int(functions::call("MW_LINIA").number()) : 2;
    c.clear(bar, 0, bar, c.max_col());
    c.write(bar, 0, "Strzałki, Home, End, PgUp ,PgDn - przeglądanie    Esc - koniec przeglądania"_cp);
  }

  // The frame: nothing to show ends here.
  uint32_t start = a.recno();
  bool start_in = in_list();
  // A list with no first record restores the starting record, warns and answers 0.
  if (!first_of_list()) {
    a.go_to(start);
    UWAGA("Brak pozycji.");
    return 0;
  }
  Win w = win();
  if (args.frame) {
    int count = 1;
    while (count < w.il && skip_in_list(1)) ++count;
    vars::set("X_WK", Value(w.wp + count * w.lin - 1));
    w = win();
  }
  vars::set("X_IL", Value(w.il));
  vars::set("X_WKL", Value(w.wkl));
  // The cells under the arrow positions are saved before anything is drawn, so draw_arrows can put
  // them back.
  ctx().pod_s1 = c.save(w.wp, w.kk + 1, w.wp, w.kk + 1);
  ctx().pod_s2 = c.save(w.wkl, w.kk + 1, w.wkl, w.kk + 1);
  c.clear(w.wp, w.kp, w.wk, w.kk);
  if (has_header) c.write(w.wp - 1, w.kp, args.header);
  if (args.frame) c.box(w.wp - 1 - (has_header ? 1 : 0), w.kp - 1, w.wkl + 1, w.kk + 1, kFrameSingle);
  if (args.search) {
    ctx().search_row = w.wkl + 1;
    int len = args.search_length + int(text_var("ZM_SS").size());
    // EKR90 holds the screen under the search field, LEN_S plus the ZM_SS text wide, on the row
    // just below the list.
    vars::set("EKR90", SSCREEN(w.wkl + 1, args.search_column, w.wkl + 1, args.search_column + std::max(0, len - 1)));
  }
  // Start on the current record when it belongs, else on the first; the
  // last record of the list lands on the last row.
  if (start_in) a.go_to(start);
  else first_of_list();
  uint32_t from = a.recno();
  int following = 0;
  while (following < w.il && skip_in_list(1)) ++following;
  a.go_to(from);
  // When fewer records follow than rows remain below PR, PR moves down so the last record lands on
  // the last row. With il 5, PR 1 and one record following, PR becomes 3.
  if (following < w.il - 1 - pr()) set_pr(std::min(w.il - 1, w.il - 1 - following));

  int answer = POMTAB();
  if (args.search) {
    // The search strip is put back after the list, on top of POMTAB's own screen restore.
    Value saved = vars::get("EKR90");
    if (saved.is_object()) RSCREEN(saved);
  }
  return answer;
}

}  // namespace kpr
