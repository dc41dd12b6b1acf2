// The form register's commands on records: adding until Esc, updating and
// deleting under the record lock, each written and committed before the
// lock goes; finding, and the miscellaneous menu with group, filter and
// order.
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "framework/data_sets/locking.h"
#include "platform/console/console.h"
#include "platform/core/cp852.h"
#include "platform/core/text_functions.h"
#include "platform/core/variables.h"
#include "platform/expr/expr.h"
#include "platform/table/work_area.h"
#include "ui/screen/alert.h"
#include "ui/lists/browse.h"
#include "ui/screen/colors.h"
#include "ui/registers/form_register.h"
#include "ui/registers/change_journal.h"
#include "ui/forms.h"
#include "ui/registers/list_register.h"
#include "ui/screen/screen.h"

namespace kpr {

using namespace form_register;

namespace {

// Passes the selected entry, the form row, the mode, the active part's fields and true to the Get
// event. When the handler leaves an array in the fields slot, that array becomes the part's
// fields. The event's result is returned unchanged. Its callers pass mode 1 when adding and mode 2
// when updating.
bool fire_get(int row, int mode) {
  std::vector<Value> a{Value(main_selected()), Value(row), Value(mode), active().fields, Value(true)};
  bool ok = run_form_event(form_event::Get, a);
  if (a[3].is_array()) active().fields = a[3];
  return ok;
}

// Works like fire_get without the row. Here the fields travel in slot 2, so that is the slot read
// back after the Replace event.
bool fire_replace(int mode) {
  std::vector<Value> a{Value(main_selected()), Value(mode), active().fields, Value(true)};
  bool ok = run_form_event(form_event::Replace, a);
  if (a[2].is_array()) active().fields = a[2];
  return ok;
}

// The command-bar and status rows, put back when the command ends.
class RowsSaver {
 public:
  // row_ is read by bar_'s initializer, so row_ must stay declared before bar_. Both saved rows
  // span columns 0 to 79, and the destructor puts them back on every way out of the action, the
  // early returns included.
  RowsSaver()
      : row_(MW_LINIA()), bar_(SSCREEN(row_, 0, row_, 79)), status_(SSCREEN(24, 0, 24, 79)) {}
  ~RowsSaver() {
    RSCREEN(bar_);
    RSCREEN(status_);
  }

 private:
  int row_;
  Value bar_, status_;
};

// Clears the status row 24 and the command-bar row, then writes "Esc" in the highlight colour at
// column 1 and the text right after it at column 4.
void esc_prompt(std::string_view text) {
  Console& c = console();
  int row = MW_LINIA();
  c.clear(24, 0, 24, c.max_col());
  c.clear(row, 0, row, c.max_col());
  c.write(row, 1, "Esc", public_attr("C_I", "N/W"));
  c.write(row, 4, text);
}

void commit_then_unlock() {
  // Written first, released after: nobody may read the record half-written.
  table::commit_all();
  table::current().unlock();
}

// The edited value lives in a shared cell, so the get block and the post block read the same
// value. The post block, made only when check is a block, runs check on what was typed. ok is true
// only when the alert returns 1 and the last key was not Esc. The cell's text is returned either
// way.
Value one_field_form(const std::string& prompt, const std::string& initial, const Value& check, bool& ok) {
  auto cell = std::make_shared<Value>(Value(initial));
  Value post;
  if (check.is_block())
    post = Value::block([cell, check](std::span<Value>) { return check(*cell); });
  Value g = ALERTGET(cell_block(cell), "NewS_F", "", Value(), post);
  AlertArgs a;
  a.text = Value(prompt);
  a.choices = make_array({g});
  ok = MYALERT(a) == 1 && console().last_key() != key::Esc;
  return *cell;
}

// A single-choice box with an entry pre-selected; the entry chosen, 0 on Esc.
int choice_box(std::string_view text, const Value& labels, int preselected) {
  // The alert starts on the entry held by selector, which it reads through the pointer.
  Value selector(preselected);
  AlertArgs box;
  box.text = Value(text);
  box.choices = labels;
  box.selector = &selector;
  return MYALERT(box);
}

// Gives the width of the input field for a key. It is 20 with no table in use or at eof; otherwise
// it is the current key's length, at least 1.
int key_length() {
  table::Area& t = table::current();
  if (!t.used() || t.eof()) return 20;
  return std::max<int>(1, int(current_key_text().size()));
}

}  // namespace

namespace form_register {

// --- Adding, updating, deleting ----------------------------------------------------

Value action_append(std::span<Value>) {
  Instance& s = now();
  RowsSaver rows;
  Console& c = console();
  // "D" matches the kind given to the journal below.
  vars::set("F", Value("D"));
  esc_prompt("- rezygnacja z dopisywania");
  Part& p = active();
  // Kept so that the highlight returns to its old row when Esc ends the command before any record
  // is added.
  const int row_before = p.row;
  bool added = false;
  do {
    // BLAD is reset on each pass, so it reflects only the current attempt.
    vars::set("BLAD", Value(0));
    fire(form_event::Current);
    // The runner places the form of a new record (mode 1) itself, and
    // sets the row it is on.
    bool ok = fire_get(0, 1) && c.last_key() != key::Esc;
    // Stays false unless this pass commits a record.
    vars::set("WSK_REPL", Value(false));
    if (ok && (p.reuse ? ADDRECALL(true) : ADDREC(true))) {
      s.valid = 1;
      // The journal is made before the Replace event and written only after commit and unlock, so
      // it is written after the lock is released.
      ChangeJournal journal("D");
      fire_replace(1);
      commit_then_unlock();
      journal.write();
      vars::set("WSK_REPL", Value(true));
      // The new record stays on the form's row, the records before it
      // above it as far as they go: drawn from the new record on, the
      // page would hide every record before it.
      added = true;
      fire(form_event::Redisplay);
    }
  } while (p.repeat && c.last_key() != key::Esc);
  c.clear(24, 0, 24, c.max_col());
  if (!added) p.row = row_before;
  // Both parts are redrawn when refresh is set or the positions part is active.
  if (s.refresh || !header_active()) {
    with_part(0, [] { fire(form_event::Redisplay); });
    if (s.has_header) with_part(1, [] { fire(form_event::Redisplay); });
  } else {
    // The header part alone: a form left with Esc must not stay on its page
    // as if it were a record.
    with_part(1, [] { fire(form_event::Redisplay); });
  }
  return {};
}

Value action_update(std::span<Value>) {
  RowsSaver rows;
  Console& c = console();
  vars::set("F", Value("A"));
  Part& p = active();
  // Taken before the prompt, from the highlighted row.
  const int form_row = screen_row(p, p.row);
  esc_prompt("- rezygnacja z aktualizacji");
  vars::set("BLAD", Value(0));
  // When the record cannot be locked, BLAD becomes 1 and no form opens. RowsSaver still puts the
  // rows back.
  if (!LOCKREC(true, true, false)) {
    vars::set("BLAD", Value(1));
    return {};
  }
  fire(form_event::Current);
  if (fire_get(form_row, 2) && c.last_key() != key::Esc) {
    ChangeJournal journal("A");
    fire_replace(2);
    // The difference is taken after the Replace event, against the journal made before it.
    journal.difference();
    commit_then_unlock();
    journal.write();
    vars::set("WSK_REPL", Value(true));
    fire(form_event::Redisplay);
  } else {
    // On Esc or a refused Get, the lock is released with nothing committed.
    table::current().unlock();
  }
  return {};
}

Value action_delete(std::span<Value> a) {
  Instance& s = now();
  Part& p = active();
  table::Area& t = table::current();
  vars::set("F", Value("K"));
  vars::set("BLAD", Value(0));
  bool ok = false;
  if (LOCKREC(true, true, false)) {
    // Entry 1 is preselected. Esc returns 0, which counts as refusing.
    ok = choice_box("", make_array({Value("Kasowanie"), Value("Rezygnacja")}), 1) == 1;
    if (ok) {
      // Before the delete, notes whether a record follows and which record it is, then returns to
      // the doomed record.
      uint32_t here = t.recno();
      t.skip(1);
      const bool next_eof = t.eof();
      const uint32_t next = t.recno();
      t.go_to(here);
      // Written while the record to be deleted is still current.
      ChangeJournal("K").write();
      CZYSCREK();
      t.delete_record();
      t.commit();
      vars::set("WSK_REPL", Value(true));
      bool stepped_back = false;
      // When no record follows, the cursor moves to the bottom and the highlight steps up a row.
      if (next_eof) {
        t.go_bottom();
        stepped_back = true;
      } else {
        t.go_to(next);
        // When the following record lies outside the scope, the cursor steps back one record
        // instead.
        if (!in_scope()) {
          t.skip(-1);
          stepped_back = true;
        }
      }
      // Landing on the deleted record itself means stepping back once more.
      if (!t.eof() && t.recno() == here && t.deleted()) t.skip(-1);
      if (in_scope()) {
        // The highlight moves up only when the cursor stepped back, and never above row 0. An
        // emptied scope resets the row and marks the register not valid.
        if (stepped_back) p.row = std::max(0, p.row - 1);
      } else {
        p.row = 0;
        s.valid = 0;
      }
    }
    // Reached after any successful lock, whether the user confirmed the delete or refused it.
    t.unlock();
  } else {
    vars::set("BLAD", Value(1));
  }
  // The caller learns through its third argument whether the record was deleted.
  if (a.size() > 2) a[2] = Value(ok);
  redisplay();
  return {};
}

// --- Find, miscellaneous, group, filter, order ---------------------------------------

Value action_find(std::span<Value>) {
  active().row = 0;
  load_values();
  redisplay();
  if (header_active()) positions_to_scope_start(now().refresh);
  return {};
}

Value action_miscellaneous(std::span<Value> a) {
  Value scope = a.empty() ? active().scope : a[0];
  // A scope whose value is not logical is a key prefix. Such a scope offers Grupa, and a logical
  // one offers Filtr.
  const bool text = !scope_value(scope).is_logical();
  int choice = choice_box("", make_array({Value(text ? "Grupa" : "Filtr"), Value("Porządek"_cp)}), 1);
  Value fields = a.size() > 2 ? a[2] : active().fields;
  if (choice == 1) {
    std::vector<Value> g{scope, Value(main_selected()), fields, Value(true), Value()};
    run_form_event(form_event::Group, g);
  } else if (choice == 2) {
    std::vector<Value> o{scope, Value(), Value(main_selected()), fields, Value(true)};
    run_form_event(form_event::Order, o);
  }
  // Slot 4 becomes true when either entry was chosen and false on Esc.
  if (a.size() > 3) a[3] = Value(choice > 0);
  return {};
}

Value action_filter(std::span<Value> a) {
  Part& p = active();
  bool ok = false;
  // Rejects the input, with an alert, unless the trimmed text is non-empty and is a logical
  // expression.
  Value check = Value::block([](std::span<Value> v) {
    std::string text(alltrim(v.empty() ? std::string() : v[0].text()));
    bool good = !text.empty() && expr::type_of(text) == "L";
    if (!good) MYALERT("Błędny warunek filtru"_cp);
    return Value(good);
  });
  Value typed = one_field_form(std::string("Wprowadź warunek filtru"_cp), std::string(size_t(key_length()), ' '), check, ok);
  if (ok) {
    std::string text(alltrim(typed.text()));
    // The compiled condition becomes the scope. F_SCOPEHOME then finds the first record that meets
    // it, and the page starts there at row 0.
    p.scope = table::compile_expression(text);
    F_SCOPEHOME(p.scope);
    p.row = 0;
    redisplay();
  }
  if (a.size() > 3) a[3] = Value(ok);
  return {};
}

Value action_group(std::span<Value> a) {
  // Arguments: scope, fields, ok, prompt.
  Part& p = active();
  Value scope = a.empty() ? p.scope : a[0];
  Value v = scope_value(scope);
  // A logical scope is handled as a filter. The ok result comes back in f[3] because f has four
  // slots.
  if (v.is_logical()) {
    Value f[] = {scope, Value(main_selected()), a.size() > 1 ? a[1] : p.fields, Value(true)};
    action_filter(f);
    if (a.size() > 2) a[2] = f[3];
    return {};
  }
  std::string prompt = a.size() > 3 && a[3].is_text() ? a[3].text() : std::string("Wprowadź początek wyrażenia kluczowego"_cp);
  std::string initial = blank_text(v) ? std::string() : search_text(v);
  // The current prefix is the starting text, padded to at least the key's width.
  initial = padr(initial, long(std::max<size_t>(initial.size(), size_t(key_length()))));
  bool ok = false;
  Value typed = one_field_form(prompt, initial, Value(), ok);
  if (ok) {
    std::string prefix(alltrim(typed.text()));
    // The typed prefix becomes a block returning text, so the scope functions treat it as a key
    // prefix.
    p.scope = Value::block([prefix](std::span<Value>) { return Value(prefix); });
    F_SCOPEHOME(p.scope);
    p.row = 0;
    redisplay();
  }
  if (a.size() > 2) a[2] = Value(ok);
  return {};
}

Value action_order(std::span<Value> a) {
  // Arguments: scope, order labels, fields, ok.
  Part& p = active();
  table::Area& t = table::current();
  // Without a labels array from the caller, the table's own order keys 1 to order_count are
  // offered.
  Value labels = a.size() > 1 && a[1].is_array() ? a[1] : Value::array();
  if (labels.arr().empty())
    for (int i = 1; i <= t.order_count(); ++i) labels.arr().push_back(Value(t.order_key(i)));
  bool ok = false;
  if (!labels.arr().empty()) {
    // The current order is preselected. When no order is set, entry 1 is preselected.
    int choice = choice_box("Wybierz porządek wyświetlania:"_cp, labels, std::max(1, t.order()));
    if (choice > 0) {
      t.set_order(choice);
      // A block returning "" is blank to blank_text, so the new order is shown with no scope
      // limit.
      p.scope = Value::block([](std::span<Value>) { return Value(""); });
      redisplay();
      ok = true;
    }
  }
  if (a.size() > 3) a[3] = Value(ok);
  return {};
}

}  // namespace form_register

}  // namespace kpr
