/*
 * Runs the form register over one already open table. run connects each of the screen's hooks to
 * an engine event through BLCHANGE, then calls NFORM with the window, the table, the scope and the
 * commands' help topics. frame, field_value, set_field_value, entry and read_form serve the
 * screens' own entry forms.
 */
#include "ledger/reference_screen.h"

#include "platform/console/console.h"
#include "platform/core/functions.h"
#include "platform/table/work_area.h"
#include "ui/registers/form_register.h"
#include "ui/forms.h"
#include "ui/forms/get.h"
#include "ui/screen/screen.h"

namespace kpr::reference_screen {

namespace {

// Wraps a function in a block that always answers nil, the form every event handler here takes.
Value hook(std::function<void(std::span<Value>)> fn) {
  return Value::block([fn = std::move(fn)](std::span<Value> a) -> Value {
    fn(a);
    return {};
  });
}

}  // namespace

void frame(std::string_view title) {
  frame_header(Value(title));
  Console& c = console();
  c.box(3, 0, 23, 79, kFrameDoubleFilled, public_attr("C_S"));
}

// n counts from 1; a list that is not an array, or an n outside 1 to its size, gives nil.
Value field_value(const Value& fields, size_t n) {
  if (!fields.is_array() || n < 1 || n > fields.arr().size()) return {};
  return at(at(fields, n), kFfValue);
}

void set_field_value(Value& fields, size_t n, const Value& v) {
  // A list that is not an array, or an n out of range, is left alone.
  if (!fields.is_array() || n < 1 || n > fields.arr().size()) return;
  Value f = at(fields, n);
  at_ref(f, kFfValue) = v;
}

Value entry(int row, int col, std::shared_ptr<Value> cell, std::string name, std::string picture,
            std::function<bool()> check) {
  Value g = new_get(row, col, cell_block(std::move(cell)), std::move(name), std::move(picture));
  // The check ignores the block's arguments; its answer is the after-check's verdict.
  if (check) as_get(g)->post = Value::block([check](std::span<Value>) { return Value(check()); });
  return g;
}

bool read_form(const std::vector<Value>& gets) {
  Value form = Value::array();
  for (const Value& g : gets) form.arr().push_back(g);
  READMODAL(form, 0, 0, true);
  // Both the form's exit state and the last key are checked, and Escape in either one counts as
  // not confirmed.
  return last_form_exit_state() != exit_state::Escape && console().last_key() != key::Esc;
}

void run(const Screen& s) {
  const Value fields = s.fields;
  // The table is open already: the open event only selects it, in its
  // first order at its first record.
  const int table_area = s.table;
  BLCHANGE(Value(form_event::Open), Value(), hook([table_area](std::span<Value> a) {
             table::select(table_area);
             table::Area& t = table::current();
             if (t.used()) {
               if (t.order_count() >= 1) t.set_order(1);
               t.go_top();
             }
             // a[2] receives whether the table is in use.
             if (a.size() > 2) a[2] = Value(t.used());
           }));
  const bool hide_search = s.hide_search;
  const bool own_print = bool(s.print);
  BLCHANGE(Value(form_event::Assign), hook([fields, hide_search, own_print](std::span<Value> a) {
             // The engine receives a deep copy of the screen's fields in a[1].
             if (a.size() > 1) a[1] = deep_copy(fields);
             // The command runs the print event only with the standard
             // print on; the screen's print takes its place.
             if (own_print) SETSTDPRINT(Value(true));
             if (!hide_search) return;
             DELMENU(1);
             DELMENU(7);
           }));
  auto headings = s.headings;
  BLCHANGE(Value(form_event::Draw), Value(), hook([headings](std::span<Value>) {
             if (headings) headings();
           }));
  auto form = s.form;
  // a[1] is the row, a[2] the mode and a[3] the field list. The list is copied out, changed by the
  // form and written back, and the form's answer goes to a[4]. With fewer than five arguments, or
  // no form, nothing changes.
  BLCHANGE(Value(form_event::Get), Value(), hook([form](std::span<Value> a) {
             if (a.size() < 5 || !form) return;
             Value list = a[3];
             a[4] = Value(form(to_int(a[1].number()), to_int(a[2].number()), list));
             a[3] = list;
           }));
  if (s.after_write) {
    auto after = s.after_write;
    BLCHANGE(Value(form_event::Replace), Value(), Value(), hook([after](std::span<Value>) { after(); }));
  }
  if (s.after_change) {
    auto after = s.after_change;
    for (int event : {form_event::Append, form_event::Update})
      BLCHANGE(Value(event), Value(), Value(), hook([after](std::span<Value>) { after(); }));
  }
  if (s.print) {
    auto print = s.print;
    BLCHANGE(Value(form_event::Print), Value(), hook([print](std::span<Value>) { print(); }));
  }
  // The table is closed by the screen.
  BLCHANGE(Value(form_event::Close), Value(), hook([](std::span<Value>) {}));

  // Ten help topics, one for each command, with the seventh left empty; the last is the screen's
  // end topic.
  const Value topics = make_array({Value("EW_KSZUK"), Value("EW_KNAST"), Value("EW_KPOPRZ"), Value("EW_KDOPISZ"),
                                   Value("EW_KAKTUAL"), Value("EW_KKASUJ"), Value(""), Value("EW_KWYDRUK"),
                                   Value("EW_FSPEC"), Value(s.end_topic)});
  std::vector<Value> a(24);
  // The window runs from the top row to the bottom row, between columns 1 and 78.
  a[0] = Value(s.top), a[1] = Value(1), a[2] = Value(s.bottom), a[3] = Value(78);
  a[4] = Value(s.table);
  a[5] = Value(1);
  // With no scope, a block that always answers true shows every record.
  a[6] = s.scope.is_nil() ? Value::block([](std::span<Value>) { return Value(true); }) : s.scope;
  a[7] = Value(true);
  a[8] = Value(1);
  a[9] = topics;
  a[10] = Value(true);
  NFORM(a);
}

}  // namespace kpr::reference_screen
