// The list register engine.
#include "ui/registers/list_register.h"
#include "ui/registers/change_journal.h"

#include <algorithm>
#include <array>
#include <memory>
#include <vector>

#include "framework/data_sets/locking.h"
#include "platform/console/console.h"
#include "platform/core/cp852.h"
#include "platform/core/functions.h"
#include "platform/core/variables.h"
#include "platform/table/work_area.h"
#include "ui/screen/alert.h"
#include "ui/screen/colors.h"
#include "ui/help/key_macros.h"
#include "ui/screen/menu.h"
#include "ui/lists/pick_list.h"
#include "ui/registers/register_dispatcher.h"
#include "ui/screen/screen.h"
#include "ui/lists/list_window.h"

namespace kpr {

namespace {

constexpr const char* kPrefixes[10] = {"Ds_", "Szuk", "grup", "nag", "Str_", "Rp_", "Us_", "Gt_", "Sp_", "Kas_"};

// What one running list register keeps besides its named variables.
struct Run {
  // Passed as the fourth argument to every CONTROL callback, and as the only argument to STARTEWID
  // and FUNC_C; it is copied back after each call, so a callback may replace it.
  Value cargo;
  Value end_condition;  // compiled E_F, nil when always true
  std::string end_text;  // the E_F it was compiled from; callbacks may change it
  // Screen cells saved in start() just right of the window on its top and bottom rows; the arrow
  // markers restore them when no record lies beyond that edge.
  std::string pod_s1, pod_s2;
  // Cleared at the top of each EWIDENGR loop, set through SETMWEWID, and handed to ENDEWID.
  bool save_position = false;
  // One entry per CONTROL slot 1..10: the function name it was resolved from and the lookup
  // result.
  std::array<std::pair<std::string, const FunctionEntry*>, 10> callbacks;
  Value func_c;  // the compiled command function
};

// Stack of running registers; sessions push in their constructor and pop in their destructor, so
// back() is always the innermost live one.
std::vector<Run*>& runs() {
  static std::vector<Run*> s;
  return s;
}
// With no session running, a shared default Run is returned, so CONTROL and friends still have
// somewhere to keep cargo and caches.
Run& run() {
  static Run none;
  return runs().empty() ? none : *runs().back();
}

// Row of the command bar, shared by every register rather than kept per run; MW_LINIA changes it.
int g_command_row = 2;

using list_window::num_var;
using list_window::pr;
using list_window::set_pr;
using list_window::Win;
using list_window::win;

// Screen row for offset p. Example: wp 4, lin 2, p 3 gives row 10.
int row_of(int p) { return win().wp + p * win().lin; }

// An unused area or one at eof/bof is outside the list before any scope or end condition is
// evaluated.
bool in_list() {
  table::Area& a = table::current();
  if (!a.used() || a.eof() || a.bof()) return false;
  return list_register_in_list();
}

// Delegates to list_window::skip_within with in_list as the test for each record.
bool skip_in_list(long n) { return list_window::skip_within(n, in_list); }

// CONTROL slot 1 draws one record; the letter names the mode the drawing happens in.
void draw(int row, std::string_view letter, bool highlighted) {
  CONTROL(1, Value(row), Value(letter), Value(highlighted));
}

// Is there a record of the list `n` records away?
bool exists_at(long n) {
  table::Area& a = table::current();
  uint32_t here = a.recno();
  bool ok = skip_in_list(n);
  // The probe moves the area, so it goes back to the saved record whether or not the skip
  // succeeded.
  a.go_to(here);
  return ok;
}

// `first` is the record on the window's first row, counted from the current
// one.
void upper_arrow(long first) {
  Win w = win();
  // A single-row window gets no arrow markers.
  if (w.il <= 1) return;
  // The record one above the window's first row. Example: first -2 probes -3.
  if (exists_at(first - 1))
    console().write(w.wp, w.kk + 1, "«"_cp, public_attr("C_I", "N/W"));
  else
    console().restore(w.wp, w.kk + 1, w.wp, w.kk + 1, run().pod_s1);
}
// The first row's record lies pr() records above the current one.
void upper_arrow() { upper_arrow(-pr()); }
void lower_arrow() {
  Win w = win();
  if (w.il <= 1) return;
  // Probes the record just below the last row. Example: il 10, pr() 3 probes 7 records ahead.
  if (exists_at(w.il - pr()))
    console().write(w.wkl, w.kk + 1, "»"_cp, public_attr("C_I", "N/W"));
  else
    console().restore(w.wkl, w.kk + 1, w.wkl, w.kk + 1, run().pod_s2);
}

// Clears the window and redraws il rows starting pr() records above the current one, so the
// current record keeps its row.
void page_at_pr() {
  CZPOL();
  WYSCAL(-pr(), win().wp, win().il);
}

void warn_end() { UWAGA("Koniec zbioru."); }
void warn_begin() { UWAGA("Początek zbioru."_cp); }

// Nil when no script function of that name is defined.
Value call_if(std::string_view name, std::vector<Value> args = {}) {
  if (!functions::exists(name)) return {};
  return functions::call(name, args);
}

// First character of the command's AM_K label; empty when the label is not text or is empty, as
// for commands the constructor disabled with 0.
std::string command_letter(int command) {
  Value am_k = vars::get("AM_K");
  const Value& label = at(am_k, size_t(command));
  return label.is_text() && !label.text().empty() ? label.text().substr(0, 1) : std::string();
}

// Saves the command-bar and status rows and puts them back.
class RowsSaver {
 public:
  // The rows are taken on construction and put back on destruction, so every return from PFDOPISZ
  // and PFAKTUAL restores them.
  RowsSaver() : bar_(SSCREEN(g_command_row, 0, g_command_row, 79)), status_(SSCREEN(24, 0, 24, 79)) {}
  ~RowsSaver() {
    RSCREEN(bar_);
    RSCREEN(status_);
  }

 private:
  Value bar_, status_;
};

// Blanks the command row and the status row, then shows the highlighted "Esc" followed by the
// text.
void esc_prompt(std::string_view text) {
  Console& c = console();
  c.clear(g_command_row, 0, g_command_row, c.max_col());
  c.write(g_command_row, 1, "Esc", public_attr("C_I", "N/W"));
  c.write(g_command_row, 4, text);
  c.clear(24, 0, 24, c.max_col());
}

void commit_then_unlock() {
  // Written first, released after: nobody may read the record between the
  // two half-written.
  table::commit_all();
  table::current().unlock();
}

// FUNSPECX entries are arrays of label, closure and an optional access level; entries the level
// allows go to a menu whose 1-based choice picks the closure. A block FUNSPECX is run by
// run_list_command instead, so it is skipped here.
void special_functions() {
  vars::set("F", Value("F"));
  Value fx = vars::get("FUNSPECX");
  if (fx.is_array()) {
    Value labels = Value::array();
    std::vector<Value> closures;
    for (const Value& e : fx.arr()) {
      if (!e.is_array()) continue;
      // An entry without a third element has no level to check and is always offered.
      if (e.arr().size() < 3 || level_allows(at(e, 3))) {
        labels.arr().push_back(at(e, 1));
        closures.push_back(at(e, 2));
      }
    }
    if (closures.empty()) {
      MYALERT("Nie posiadasz uprawnień do funkcji specjalnych!"_cp);
      return;
    }
    int n = choose_one("Funkcje specjalne", labels);
    // Zero or any out-of-range choice runs nothing.
    if (n >= 1 && n <= int(closures.size())) closures[size_t(n - 1)].call();
  } else if (!fx.is_block()) {
    call_if("FUNSPEC");
  }
}

}  // namespace

// A block in S_F decides alone. Otherwise E_F text is compared with the cached text and recompiled
// only when it changed; blank text or a failed compile leaves nil, and nil or any non-logical
// result counts as in the list.
bool list_register_in_list() {
  Value s = vars::get("S_F");
  if (s.is_block()) return ISINSCOPE(s);
  Run& r = run();
  Value e = vars::get("E_F");
  std::string text = e.is_text() ? e.text() : std::string();
  if (text != r.end_text) {
    r.end_text = text;
    r.end_condition = Value();
    if (text.find_first_not_of(' ') != std::string::npos) {
      try {
        r.end_condition = table::compile_expression(text);
      } catch (...) {
      }
    }
  }
  const Value& cond = r.end_condition;
  if (!cond.is_block()) return true;
  Value ok = cond.call();
  return !ok.is_logical() || ok.logical();
}

// Slots 1..10 select AM_P names; anything else returns nil. The cargo goes in as the fourth
// argument and is read back, so the callback can replace it.
Value CONTROL(int slot, const Value& a, const Value& b, const Value& c) {
  if (slot < 1 || slot > 10) return {};
  Run& r = run();
  auto& cache = r.callbacks[size_t(slot - 1)];
  Value am_p = vars::get("AM_P");
  std::string name = at(am_p, size_t(slot)).is_text() ? at(am_p, size_t(slot)).text() : std::string();
  // Looked up again when the AM_P name changed or the last lookup found nothing, so a function
  // defined later is still picked up.
  if (cache.first != name || !cache.second) cache = {name, functions::find(name)};
  if (!cache.second) return {};
  Value args[4] = {a, b, c, r.cargo};
  Value result = cache.second->fn(std::span<Value>(args, 4));
  r.cargo = args[3];
  return result;
}

// Returns the previous row; a non-number argument only reads it.
int MW_LINIA(const Value& row) {
  int old = g_command_row;
  if (row.is_number()) g_command_row = to_int(row.number());
  return old;
}

// Returns the previous flag; a non-logical argument only reads it.
bool SETMWEWID(const Value& flag) {
  bool old = run().save_position;
  if (flag.is_logical()) run().save_position = flag.logical();
  return old;
}

// --- Keys ----------------------------------------------------------------------

namespace {
// The order matters: SECUNSETT saves bindings in this order and SECSETT restores them by position.
const std::vector<int>& navigation_keys() {
  static const std::vector<int> k{key::Up, key::WheelForward, key::Down, key::WheelBackward, key::PgUp,
                                  key::PgDn, key::Home,        key::End,  key::F10};
  return k;
}
// The highlight is removed before moving and drawn again after, so the marker follows the current
// record.
Value nav_action(int code) {
  return Value::block([code](std::span<Value>) {
    ZGAS_REK();
    switch (code) {
      case key::Up:
      case key::WheelForward: LUP(); break;
      case key::Down:
      case key::WheelBackward: LDOWN(); break;
      case key::PgUp: LPGUP(); break;
      case key::PgDn: LPGDN(); break;
      case key::Home: LHOME(); break;
      case key::End: LEND(); break;
      case key::F10: ODTW_STR(); break;
    }
    ZAPL_REK();
    return Value();
  });
}
}  // namespace

// Defaults are cleared by ZER_DEF_KLAW before the keys are bound; UNSETT undoes the steps in
// reverse order.
void SETT() {
  ZER_DEF_KLAW();
  for (int k : navigation_keys()) console().set_key(k, nav_action(k));
  SET_T();
}

void UNSETT() {
  for (int k : navigation_keys()) console().set_key(k, Value());
  UNSET_T();
  CZYT_DEF_KLAW();
}

// Called without an array, it binds the three keys to a TABKLAW forwarder and returns their old
// bindings; called with that array, it puts them back.
Value SETTABKLAW(const Value& saved) {
  static const int keys[] = {key::Tab, key::CtrlF1, key::AltF1};
  Console& c = console();
  if (saved.is_array()) {
    for (size_t i = 0; i < 3; ++i) c.set_key(keys[i], at(saved, i + 1));
    return {};
  }
  Value old = Value::array();
  // Checks for TABKLAW each time the key is pressed, not when the binding is made.
  Value hook = Value::block([](std::span<Value> a) {
    if (!functions::exists("TABKLAW")) return Value();
    return functions::call("TABKLAW", a);
  });
  for (int k : keys) old.arr().push_back(c.set_key(k, hook));
  return old;
}

namespace {
// Holds bindings between SECUNSETT and SECSETT; nil means nothing is saved.
Value& secured() {
  static Value s;
  return s;
}
}  // namespace

void SECUNSETT() {
  secured() = Value::array();
  for (int k : navigation_keys()) secured().arr().push_back(console().set_key(k, Value()));
}

void SECSETT() {
  if (!secured().is_array()) return;
  size_t i = 1;
  for (int k : navigation_keys()) console().set_key(k, at(secured(), i++));
  // Cleared after restoring, so a second SECSETT does nothing.
  secured() = Value();
}

// Slot 7 is called first so its callback may update the cargo that is then returned.
Value GETSELFCARGO(const Value& mode) {
  CONTROL(7, mode);
  return run().cargo;
}

// --- Drawing ----------------------------------------------------------------------

void ZAPL_REK() {
  // At bof the area moves to the top first, so a record can be highlighted.
  table::Area& a = table::current();
  if (a.bof()) a.go_top();
  if (in_list()) {
    vars::set("IL_REK", Value(1));
    Win w = win();
    std::string before = KOLOR1();
    // WS_WYS is true only while the highlighted record is drawn.
    vars::set("WS_WYS", Value(true));
    if (w.il > 1) console().write(row_of(pr()), w.kp, ">");
    draw(row_of(pr()), "Z", true);
    console().set_colour(before);
    vars::set("WS_WYS", Value(false));
  } else {
    // Outside the list, slot 4 is called instead and IL_REK drops to 0.
    CONTROL(4);
    vars::set("IL_REK", Value(0));
  }
}

void ZGAS_REK() {
  // Nothing is removed outside the list or in a single-row window.
  if (!in_list() || win().il <= 1) return;
  console().write(row_of(pr()), win().kp, " ");
  draw(row_of(pr()), "Z", false);
}

void CZPOL() {
  Win w = win();
  console().clear(w.wp, w.kp, w.wkl, w.kk);
}

// Draws up to count records at start_row, beginning offset records from the current one, then
// returns to the current record and refreshes the lower arrow.
void WYSCAL(int offset, int start_row, int count) {
  Win w = win();
  table::Area& a = table::current();
  uint32_t here = a.recno();
  // When the offset cannot be reached, pr() becomes 0 and drawing starts wherever the skip
  // stopped.
  if (offset != 0 && !skip_in_list(offset)) set_pr(0);
  if (start_row == w.wp) upper_arrow(0);
  int drawn = 0;
  int row = start_row;
  while (drawn < count && row <= w.wkl && in_list()) {
    draw(row, "S", false);
    ++drawn;
    row += w.lin;
    // The next record is fetched only when another row remains to be drawn.
    if (drawn < count && !skip_in_list(1)) break;
  }
  // Rows filled from the window top. Example: wp 4, lin 2, start_row 8, drawn 3 gives (8-4)/2+3 =
  // 5.
  int held = (start_row - w.wp) / w.lin + drawn;
  // PEL_STR is reset by a full redraw but only grows on a partial one.
  if (start_row == w.wp || held > num_var("PEL_STR")) vars::set("PEL_STR", Value(held));
  a.go_to(here);
  lower_arrow();
}

// Shows record on the last row when il-1 list records precede it; otherwise counts its position
// from the list start.
void WYSW_STR(uint32_t record) {
  Win w = win();
  table::Area& a = table::current();
  a.go_to(record);
  // Succeeds only when il-1 list records precede it.
  if (skip_in_list(-(w.il - 1))) {
    set_pr(w.il - 1);
    a.go_to(record);
    page_at_pr();
    return;
  }
  SCOPEHOME(vars::get("S_F"));
  int p = 0;
  while (a.recno() != record && skip_in_list(1)) ++p;
  // If the record was never reached, or lies outside the list, the display starts from the list
  // start with pr() 0.
  if (a.recno() != record || !in_list()) {
    SCOPEHOME(vars::get("S_F"));
    p = 0;
  }
  set_pr(p);
  page_at_pr();
}

// Slot 5 is told "S" before the page is redrawn.
void ODTW_STR() {
  CONTROL(5, Value("S"));
  page_at_pr();
}

// --- Navigation -----------------------------------------------------------------------

void LDOWN() {
  // At the end of the list it only warns; the position is kept.
  if (!skip_in_list(1)) {
    warn_end();
    return;
  }
  Win w = win();
  // On the last row the window scrolls up by one record and the new record is drawn on that row.
  if (pr() + 1 > w.il - 1) {
    set_pr(w.il - 1);
    console().scroll(w.wp, w.kp, w.wkl, w.kk, w.lin);
    draw(row_of(pr()), "S", false);
    upper_arrow();
  } else {
    set_pr(pr() + 1);
  }
  lower_arrow();
}

void LUP() {
  table::Area& a = table::current();
  uint32_t here = a.recno();
  // A raw skip is used; both the bof case and the out-of-list case return to the starting record.
  a.skip(-1);
  if (a.bof()) {
    a.go_to(here);
    warn_begin();
    return;
  }
  if (!in_list()) {
    warn_begin();
    a.go_to(here);
    return;
  }
  Win w = win();
  if (pr() - 1 < 0) {
    set_pr(0);
    console().scroll(w.wp, w.kp, w.wkl, w.kk, -w.lin);
    draw(row_of(0), "S", false);
    // One more record is shown, capped at il.
    vars::set("PEL_STR", Value(std::min(w.il, num_var("PEL_STR") + 1)));
    lower_arrow();
  } else {
    set_pr(pr() - 1);
  }
  upper_arrow();
}

void LPGDN() {
  Win w = win();
  table::Area& a = table::current();
  uint32_t here = a.recno();
  // Returns to the starting record, then jumps to the list end.
  auto fail = [&] {
    warn_end();
    a.go_to(here);
    LEND();
  };
  // A single-row window jumps 15 records at once.
  if (w.il == 1) {
    if (skip_in_list(15))
      page_at_pr();
    else
      fail();
    return;
  }
  // Not yet on the last row: only moves there, with no redraw.
  if (pr() < w.il - 1) {
    if (!skip_in_list(w.il - 1 - pr())) return fail();
    set_pr(w.il - 1);
    upper_arrow();
    lower_arrow();
  } else {
    // Already on the last row: moves a full page and redraws.
    if (!skip_in_list(w.il - 1)) return fail();
    set_pr(w.il - 1);
    page_at_pr();
  }
}

void LPGUP() {
  Win w = win();
  auto fail = [] {
    warn_begin();
    LHOME();
  };
  // A single-row window jumps back 15 records at once.
  if (w.il == 1) {
    if (skip_in_list(-15))
      page_at_pr();
    else
      fail();
    return;
  }
  // Not on the first row: only moves there, with no redraw.
  if (pr() > 0) {
    skip_in_list(-pr());
  } else if (skip_in_list(-(w.il - 1))) {
    set_pr(0);
    page_at_pr();
    // After a full page back, every row holds a record.
    vars::set("PEL_STR", Value(w.il));
  } else {
    return fail();
  }
  set_pr(0);
}

void LHOME() {
  set_pr(0);
  vars::set("IL_REK", Value(1));
  // IL_REK is 0 when SCOPEHOME reports failure or the first record is not in the list.
  if (!SCOPEHOME(vars::get("S_F")) || !in_list()) vars::set("IL_REK", Value(0));
  CZPOL();
  WYSCAL(0, win().wp, win().il);
}

// Walks to the list end coarse to fine. Example: 234 records left gives 2 steps of 100, 3 of 10
// and 4 of 1, returning 234; jumped sees each step.
long SKEND(const std::function<void(long)>& jumped) {
  long passed = 0;
  for (long step : {100L, 10L, 1L})
    while (skip_in_list(step)) {
      passed += step;
      if (jumped) jumped(step);
    }
  return passed;
}

void LEND() {
  Win w = win();
  Value s = vars::get("S_F");
  // Nil or blank S_F: goes to the last record, then walks back to the last one in the list.
  if (s.is_nil() || (s.is_text() && s.text().find_first_not_of(' ') == std::string::npos)) {
    table::current().go_bottom();
    while (!table::current().eof() && !in_list() && !table::current().bof()) table::current().skip(-1);
    // On the last row, unless the whole list is shorter than the window:
    // then below the records that precede it, not alone at the top.
    int p = 0;
    while (p < w.il - 1 && exists_at(-(p + 1))) ++p;
    // Example: il 10 but only 3 records in the list gives pr() 2.
    set_pr(p);
  } else {
    long passed = SKEND();
    // Example: pr() 2, passed 4, il 10 gives 6; a longer jump stops at the last row.
    set_pr(int(std::min<long>(w.il - 1, pr() + passed)));
  }
  page_at_pr();
}

// --- Commands ----------------------------------------------------------------------------

bool DODAJREK() {
  // A non-logical RECAL counts as true and selects ADDRECALL.
  Value recal = vars::get("RECAL");
  bool reuse = !recal.is_logical() || recal.logical();
  return reuse ? ADDRECALL(true) : ADDREC(true);
}

// Repeats appends until Esc, or once only when the variable Dopi exists, then shows the last
// appended record.
void PFDOPISZ() {
  RowsSaver rows;
  Console& c = console();
  table::Area& a = table::current();
  vars::set("F", Value("D"));
  // NUREK follows the last appended record; WYSW_STR shows it at the end.
  uint32_t nurek = a.recno();
  vars::set("NUREK", Value(long(nurek)));
  esc_prompt("- rezygnacja z dopisywania ");
  Win w = win();
  // Starts on the row below the records shown. Example: PEL_STR 4 gives pr() 4.
  if (num_var("IL_REK") > 0) set_pr(std::min(num_var("PEL_STR"), w.il));
  Value saved_tab = SETTABKLAW();
  const bool once = vars::exists("Dopi");
  do {
    // Below the last row, the window scrolls up and entry continues on the last row.
    if (pr() > w.il - 1) {
      c.scroll(w.wp, w.kp, w.wkl, w.kk, w.lin);
      set_pr(w.il - 1);
      upper_arrow();
    }
    vars::set("BLAD", Value(0));
    CONTROL(7, Value("D"));
    CONTROL(8, Value(row_of(pr())), Value("D"));
    vars::set("WSK_REPL", Value(false));
    // Esc skips the rest; slot 9 must accept the entry before the record is added.
    if (c.last_key() != key::Esc && CONTROL(9, Value("D")).logical() && DODAJREK()) {
      vars::set("IL_REK", Value(1));
      // The journal is made before slot 6 writes the fields and written after the commit.
      ChangeJournal journal("D");
      CONTROL(6, Value("D"));
      commit_then_unlock();
      journal.write();
      vars::set("WSK_REPL", Value(true));
      draw(row_of(pr()), "D", false);
      set_pr(pr() + 1);
      nurek = a.recno();
      vars::set("NUREK", Value(long(nurek)));
    } else {
      // A lock the entry form took for the append goes with the append.
      a.unlock();
    }
    if (once) break;
  } while (c.last_key() != key::Esc);
  SETTABKLAW(saved_tab);
  c.clear(24, 0, 24, c.max_col());
  // pr() stepped past the last appended row, so it is pulled back one.
  set_pr(std::max(0, pr() - 1));
  WYSW_STR(nurek);
}

void PFAKTUAL() {
  RowsSaver rows;
  Console& c = console();
  vars::set("F", Value("A"));
  esc_prompt("- rezygnacja z aktualizacji");
  vars::set("BLAD", Value(0));
  // Without the record lock, BLAD is 1 and no callback runs.
  if (!LOCKREC(true, true, false)) {
    vars::set("BLAD", Value(1));
    return;
  }
  CONTROL(7, Value("A"));
  Value saved_tab = SETTABKLAW();
  // The form repeats until Esc or until slot 9 accepts it.
  for (;;) {
    CONTROL(8, Value(row_of(pr())), Value("A"));
    if (c.last_key() == key::Esc) {
      table::current().unlock();
      break;
    }
    if (CONTROL(9, Value("A")).logical()) {
      ChangeJournal journal("A");
      CONTROL(6, Value("A"));
      // Taken after slot 6 stores the fields, before the commit.
      journal.difference();
      commit_then_unlock();
      journal.write();
      vars::set("WSK_REPL", Value(true));
      page_at_pr();
      break;
    }
  }
  SETTABKLAW(saved_tab);
}

// Returns true only when the record was deleted.
bool PFKASUJ() {
  vars::set("F", Value("K"));
  table::Area& a = table::current();
  vars::set("BLAD", Value(0));
  if (!LOCKREC(true, true, false)) {
    vars::set("BLAD", Value(1));
    return false;
  }
  // The confirmation menu draws over rows 3..6, so they are saved and restored around it.
  Value saved = SSCREEN(3, 65, 6, 78);
  int choice = VACHOICE(3, 65, make_array({Value("Kasowanie"), Value("Rezygnacja")}), 2);
  RSCREEN(saved);
  bool deleted = false;
  if (choice == 1) {
    // The following record is noted before deleting, since the deleted one can no longer be used
    // to find it.
    uint32_t here = a.recno();
    a.skip(1);
    uint32_t next = a.recno();
    bool next_eof = a.eof();
    a.go_to(here);
    // Slot 10 must approve the delete.
    if (CONTROL(10, Value(row_of(pr())), Value("K")).logical()) {
      ChangeJournal("K").write();
      CZYSCREK();
      a.delete_record();
      a.commit();
      vars::set("WSK_REPL", Value(true));
      deleted = true;
      // The record after the deleted one takes its row; past the end of
      // the list the one before it does.
      if (next_eof) {
        a.go_bottom();
      } else {
        a.go_to(next);
        if (!in_list()) a.skip(-1);
      }
      // Still standing on the deleted record, the area steps back once.
      if (!a.eof() && a.recno() == here && a.deleted()) a.skip(-1);
      int start;
      if (in_list()) {
        // When the row went to the record before, pr() moves up one.
        if (next_eof || a.recno() != next) set_pr(std::max(0, pr() - 1));
        start = pr();
      } else {
        set_pr(0);
        vars::set("IL_REK", Value(0));
        start = 0;
      }
      Win w = win();
      // Only the rows from start down are cleared and redrawn.
      console().clear(row_of(start), w.kp, w.wkl, w.kk);
      WYSCAL(0, row_of(start), w.il - start);
    }
  }
  // Reached on every path after a successful lock, whatever was chosen.
  a.unlock();
  return deleted;
}

void PFSZUKAJ() {
  Value status = SSCREEN(24, 0, 24, 79);
  vars::set("F", Value("S"));
  // Without a SZUK variable, slot 2 searches and the window redraws from the top; otherwise
  // SZUK_EW is called.
  if (!vars::exists("SZUK")) {
    console().clear(24, 0, 24, console().max_col());
    CONTROL(2, Value(row_of(pr())), Value("S"));
    set_pr(0);
    CZPOL();
    WYSCAL(0, win().wp, win().il);
  } else {
    call_if("SZUK_EW");
  }
  RSCREEN(status);
}

void PFGRUPA() {
  vars::set("F", Value("G"));
  CONTROL(3);
  table::Area& a = table::current();
  // Slot 3 may set a new filter; the current record is checked against it.
  if (!a.filter_text().empty()) {
    // A record the new filter hides is left for the one before it.
    Value ok = table::compile_expression(a.filter_text()).call();
    if (!ok.logical()) a.skip(-1);
  }
  if (!in_list()) {
    LHOME();
  } else {
    page_at_pr();
  }
}

void PFWYDRUK() {
  // The screen is kept in EKR_PW, and whatever that variable holds after WYDRUK is restored.
  vars::set("EKR_PW", SSCREEN());
  vars::set("F", Value("W"));
  call_if("WYDRUK", {vars::get("NT")});
  RSCREEN(vars::get("EKR_PW"));
}

// --- The register --------------------------------------------------------------------------

struct ListRegisterSession::State {
  // Held inline, so runs() can keep its address for the whole session.
  Run run;
  // Behind a pointer so the destructor can drop the privates before the Run.
  std::unique_ptr<PrivateScope> scope = std::make_unique<PrivateScope>();
};

ListRegisterSession::ListRegisterSession(const ListRegisterArgs& args) : state_(std::make_unique<State>()) {
  Run& r = state_->run;
  runs().push_back(&r);
  PrivateScope& scope = *state_->scope;
  scope.declare("X_WP", Value(args.top));
  scope.declare("X_KP", Value(args.left));
  scope.declare("X_WK", Value(args.bottom));
  scope.declare("X_KK", Value(args.right));
  scope.declare("SELS", args.area);
  scope.declare("S_F", args.scope.is_nil() ? Value("") : args.scope);
  // An empty or non-text end condition becomes ".T.".
  Value end = args.end_condition.is_text() && !args.end_condition.text().empty() ? args.end_condition : Value(".T.");
  try {
    r.end_condition = table::compile_expression(end.text());
    // A condition that does not yield a logical is treated like one that fails to compile.
    if (!r.end_condition.call().is_logical()) throw 0;
  } catch (...) {
    end = Value(".T.");
    // Nil means always true to list_register_in_list.
    r.end_condition = Value();
  }
  r.end_text = end.text();
  scope.declare("E_F", end);
  scope.declare("NT", Value(args.short_name));
  scope.declare("RECAL", args.recycle.is_logical() ? args.recycle : Value(true));
  scope.declare("FUNC_C", args.command_function);
  // At least one row per record.
  int lin = args.rows_per_record.is_number() ? std::max(1, to_int(args.rows_per_record.number())) : 1;
  scope.declare("X_LIN", Value(lin));
  Value help = args.help_topics;
  if (!help.is_array())
    help = make_array({Value("_L_SZUKAJ"), Value("_L_NASTĘPN"_cp), Value("_L_POPRZED"), Value("_L_DOPISZ"),
                       Value("_L_AKTUALI"), Value("_L_KASUJ"), Value("_L_GRUPA"), Value("_L_WYDRUKU"),
                       Value("_L_F-SPEC"), Value("_L_ZAKOŃCZ"_cp)});
  scope.declare("EWGRHELP", help);
  scope.declare("MW_K", Value(1));
  scope.declare("PR", Value(0));
  scope.declare("IL_REK", Value(0));
  scope.declare("X_IL", Value(0));
  scope.declare("X_WKL", Value(0));
  scope.declare("PEL_STR", Value(0));
  scope.declare("POD_S1", Value(""));
  scope.declare("POD_S2", Value(""));
  scope.declare("WS_WYS", Value(false));
  scope.declare("F", Value(" "));
  scope.declare("MW_POCZ", Value(0));
  scope.declare("MW_ODST", Value(1));
  scope.declare("WSK_REPL", Value(false));
  scope.declare("WSK_KON", Value(true));
  scope.declare("BLAD", Value(0));
  scope.declare("NUREK", Value(0));
  Value am_p = Value::array();
  // Callback names are each prefix plus the short name. Example: short name "ABC" gives "Ds_ABC"
  // for slot 1.
  for (const char* p : kPrefixes) am_p.arr().push_back(Value(std::string(p) + args.short_name));
  scope.declare("AM_P", am_p);
  Value am_k = make_array({Value("Szukaj"), Value("Następny"_cp), Value("Poprzedni"), Value("Dopisz"),
                           Value("Aktualizuj"), Value("Kasuj"), Value("Grupa"), Value("Wydrukuj"), Value("F-spec"),
                           Value("Zakończ"_cp)});
  // Without level 4, labels 4, 5 and 6 become 0.
  if (!level_allows(Value(4)))
    for (size_t i : {4u, 5u, 6u}) at_ref(am_k, i) = Value(0);
  scope.declare("AM_K", am_k);
  set_form_register_running(false);
}

ListRegisterSession::~ListRegisterSession() {
  // The register's privates go before its state, as they came after it.
  state_->scope.reset();
  // Pushed in the constructor; the Run is gone after this, so no pointer to it stays on the stack.
  runs().pop_back();
}

void ListRegisterSession::start() {
  Run& r = state_->run;
  // SELS may name the area by number or by alias.
  Value area = vars::get("SELS");
  if (area.is_number())
    table::select(to_int(area.number()));
  else if (area.is_text())
    table::select(area.text());
  // STARTEWID gets the cargo and may replace it.
  if (functions::exists("STARTEWID")) {
    Value cargo[1] = {r.cargo};
    functions::call("STARTEWID", std::span<Value>(cargo, 1));
    r.cargo = cargo[0];
  }
  bool restored = STARTGREWID();

  // USTZERO
  Win w = win();
  vars::set("PEL_STR", Value(0));
  CONTROL(4);
  r.pod_s1 = console().save(w.wp, w.kk + 1, w.wp, w.kk + 1);
  r.pod_s2 = console().save(w.wkl, w.kk + 1, w.wkl, w.kk + 1);
  vars::set("X_IL", Value(w.il));
  vars::set("X_WKL", Value(w.wkl));
  Value go_top = vars::get("GO_TOP");
  // A restored position, or GO_TOP explicitly false, keeps the record when the area is not at eof;
  // otherwise the list starts from the top.
  if ((restored || (go_top.is_logical() && !go_top.logical())) && !table::current().eof()) {
    // pr() is clamped into 0..il-1.
    set_pr(std::clamp(pr(), 0, w.il - 1));
    page_at_pr();
  } else {
    LHOME();
  }
  CONTROL(5, Value("M"));
  call_if("SETEXIT", {Value(1)});
}

// Returns the command for ENDEWID. Commands 4, 5 and 6 are built in; any other command goes to a
// non-empty FUNC_C when one is set, and its numeric result replaces the command, with 0 when it is
// missing or not numeric.
int run_list_command(int command) {
  Run& r = run();
  if (command == 4) {
    PFDOPISZ();
  } else if (command == 5) {
    // Updating needs a shown record.
    if (num_var("IL_REK") > 0) PFAKTUAL();
  } else if (command == 6) {
    ZAPL_REK();
    // ZAPL_REK refreshes IL_REK before the check.
    if (num_var("IL_REK") > 0) PFKASUJ();
  } else if (Value fc = vars::get("FUNC_C"); fc.is_text() && !fc.text().empty()) {
    if (!functions::exists(fc.text())) {
      command = 0;
    } else {
      std::vector<Value> a{r.cargo};
      Value res = functions::call(fc.text(), a);
      r.cargo = a[0];
      command = res.is_number() ? to_int(res.number()) : 0;
    }
  } else if (command == 2 || command == 3) {
    std::string letter = command == 2 ? "N" : "P";
    vars::set("F", Value(letter));
    Value pgdnup = vars::get("PGDNUP");
    // A PGDNUP block takes over paging; variables PgDn or PgUp route it to PGDN_UP instead.
    if (pgdnup.is_block()) {
      pgdnup(Value(letter));
    } else if (!vars::exists(command == 2 ? "PgDn" : "PgUp")) {
      // A single-row window moves one record rather than a page.
      if (command == 2)
        win().il == 1 ? LDOWN() : LPGDN();
      else
        win().il == 1 ? LUP() : LPGUP();
    } else {
      call_if("PGDN_UP", {Value(letter)});
    }
  } else if (command == 1) {
    PFSZUKAJ();
  } else if (command == 7) {
    PFGRUPA();
  } else if (command == 8) {
    PFWYDRUK();
  } else if (command == 9) {
    Value fx = vars::get("FUNSPECX");
    if (fx.is_block()) {
      vars::set("F", Value("F"));
      Value res = fx.call();
      // The block's numeric result replaces the command; anything else gives 0.
      command = res.is_number() ? to_int(res.number()) : 0;
    } else {
      special_functions();
    }
  }
  return command;
}

// Runs one register from creation to exit; the session's destructor restores the previous run on
// return.
void EWIDENGR(const ListRegisterArgs& args) {
  ListRegisterSession session(args);
  Run& r = run();
  session.start();

  Console& c = console();
  for (;;) {
    // Each round starts with no saved-position request and F blank.
    r.save_position = false;
    vars::set("F", Value(" "));
    CursorShape shape = c.set_cursor_shape(CursorShape::Off);
    ZAPL_REK();
    c.clear(g_command_row, 0, g_command_row, c.max_col());
    SETT();
    Win ww = win();
    int command = HACHOICE(g_command_row, num_var("MW_POCZ"), num_var("MW_ODST"), vars::get("AM_K"),
                           num_var("MW_K", 1), vars::get("EWGRHELP"),
                           make_array({Value(ww.wp), Value(ww.kp), Value(ww.wkl), Value(ww.kk)}));
    UNSETT();
    c.set_cursor_shape(shape);
    // MW_K keeps the last positive choice so the menu reopens on it.
    vars::set("MW_K", Value(command > 0 ? command : num_var("MW_K", 1)));
    Value kon = vars::get("WSK_KON");
    // WSK_KON false skips one command: it is reset to true and ENDEWID still sees the choice.
    if (kon.is_logical() && !kon.logical()) {
      vars::set("WSK_KON", Value(true));
    } else {
      vars::set("WSK_REPL", Value(false));
      ZGAS_REK();
      if (command > 0) call_if("STARTFUN", {Value(command_letter(command))});
      // 10 and 0 leave before ENDEWID.
      if (command == 10 || command == 0) break;
      command = run_list_command(command);
    }
    ENDEWID(command, Value(r.save_position));
    // A non-positive result from a command also ends the register.
    if (command <= 0) break;
    std::string letter = command_letter(command);
    if (!letter.empty()) call_if("ENDFUN", {Value(letter)});
  }
}

// Arguments 1..12 in order; non-numeric coordinates become 0 and a non-text short name becomes
// empty.
ListRegisterArgs list_register_args(std::span<Value> a) {
  auto n = [a](size_t i) { return arg(a, i).is_number() ? to_int(arg(a, i).number()) : 0; };
  ListRegisterArgs l;
  l.top = n(1), l.left = n(2), l.bottom = n(3), l.right = n(4);
  l.area = arg(a, 5), l.scope = arg(a, 6), l.end_condition = arg(a, 7);
  l.short_name = arg(a, 8).is_text() ? arg(a, 8).text() : std::string();
  l.recycle = arg(a, 9), l.command_function = arg(a, 10), l.rows_per_record = arg(a, 11);
  l.help_topics = arg(a, 12);
  return l;
}

// Exposes the engine to scripts; the KY names are aliases for the same movements.
void register_list_register_functions() {
  using Args = std::span<Value>;
  auto add = [](std::string_view n, NativeFn f) { functions::add(n, std::move(f)); };
  auto n = [](Args a, size_t i) { return arg(a, i).is_number() ? to_int(arg(a, i).number()) : 0; };
  add("EWIDENGR", [](Args a) {
    EWIDENGR(list_register_args(a));
    return Value();
  });
  add("CONTROL", [n](Args a) { return CONTROL(n(a, 1), arg(a, 2), arg(a, 3), arg(a, 4)); });
  add("MW_LINIA", [](Args a) { return Value(MW_LINIA(arg(a, 1))); });
  add("SETMWEWID", [](Args a) { return Value(SETMWEWID(arg(a, 1))); });
  add("SETT", [](Args) { SETT(); return Value(); });
  add("UNSETT", [](Args) { UNSETT(); return Value(); });
  add("ZAPL_REK", [](Args) { ZAPL_REK(); return Value(); });
  add("ZGAS_REK", [](Args) { ZGAS_REK(); return Value(); });
  add("LUP", [](Args) { LUP(); return Value(); });
  add("LDOWN", [](Args) { LDOWN(); return Value(); });
  add("LPGUP", [](Args) { LPGUP(); return Value(); });
  add("LPGDN", [](Args) { LPGDN(); return Value(); });
  add("LHOME", [](Args) { LHOME(); return Value(); });
  add("LEND", [](Args) { LEND(); return Value(); });
  add("KY1", [](Args) { LHOME(); return Value(); });
  add("KY3", [](Args) { LPGDN(); return Value(); });
  add("KY5", [](Args) { LUP(); return Value(); });
  add("KY6", [](Args) { LEND(); return Value(); });
  add("KY18", [](Args) { LPGUP(); return Value(); });
  add("KY24", [](Args) { LDOWN(); return Value(); });
  add("SKEND", [](Args) { return Value(SKEND()); });
  add("WYSCAL", [n](Args a) { WYSCAL(n(a, 1), n(a, 2), n(a, 3)); return Value(); });
  add("WYSW_STR", [n](Args a) { WYSW_STR(uint32_t(std::max(0, n(a, 1)))); return Value(); });
  add("ODTW_STR", [](Args) { ODTW_STR(); return Value(); });
  add("CZPOL", [](Args) { CZPOL(); return Value(); });
  add("PFDOPISZ", [](Args) { PFDOPISZ(); return Value(); });
  add("PFAKTUAL", [](Args) { PFAKTUAL(); return Value(); });
  add("PFKASUJ", [](Args) { return Value(PFKASUJ()); });
  add("PFSZUKAJ", [](Args) { PFSZUKAJ(); return Value(); });
  add("PFGRUPA", [](Args) { PFGRUPA(); return Value(); });
  add("PFWYDRUK", [](Args) { PFWYDRUK(); return Value(); });
  add("SETTABKLAW", [](Args a) { return SETTABKLAW(arg(a, 1)); });
  add("SECUNSETT", [](Args) { SECUNSETT(); return Value(); });
  add("SECSETT", [](Args) { SECSETT(); return Value(); });
  add("GETSELFCARGO", [](Args a) { return GETSELFCARGO(arg(a, 1)); });
  add("DODAJREK", [](Args) { return Value(DODAJREK()); });
}

}  // namespace kpr
