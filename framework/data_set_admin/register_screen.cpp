/*
 * Runs a list register over one table through the engine's EWIDENGR browser and hooks it with two
 * callbacks named after the screen's short name. The "nag" callback repaints the title and
 * headings and rewrites the command labels in AM_K. The "FC_" callback reads each command from
 * MW_K and hands 1 to 9 to run_command. When a command does not end the register, the callback
 * puts back the screen, the selected area, the order and the record, then asks the browser to
 * redraw. The other helpers build the engine's dialog pieces: value cells wrapped in get/set
 * blocks, fields, buttons, check blocks and the OK/cancel dialog.
 */
#include "framework/data_set_admin/register_screen.h"

#include "framework/data_set_admin/admin_support.h"
#include "framework/module_identity.h"
#include "platform/console/console.h"
#include "platform/core/cp852.h"
#include "platform/core/functions.h"
#include "platform/core/text_functions.h"
#include "platform/core/variables.h"
#include "platform/table/work_area.h"

namespace kpr::data_set_admin {

namespace {

// Screen rows in use: the title, the headings, then the browser's rows from 5 to 22 inclusive.
constexpr int kTitleRow = 3, kHeadingRow = 4, kFirstRow = 5, kLastRow = 22;

// Reads a variable as an int; a variable that is unset or not a number gives 0, which the command
// callback treats as no valid command.
int number_var(const char* name) {
  Value v = vars::get(name);
  return v.is_number() ? to_int(v.number()) : 0;
}

void draw_frame(const RegisterScreen& s) {
  Console& c = console();
  c.clear(kTitleRow, 0, kHeadingRow, 79);
  // Centres the title on an 80-column line: a 20-character title starts at column 30, and a title
  // too long to centre starts at column 0.
  c.write(kTitleRow, std::max(0, int(40 - s.title.size() / 2)), s.title);
  c.write(kHeadingRow, 2, s.headings);
}

// The register's own commands in place of the engine's first three; add,
// update and delete stay as the engine offers them to this user.
void set_commands(const RegisterScreen& s) {
  Value am_k = vars::get("AM_K");
  // AM_K needs at least ten entries, commands 1 to 9 plus the end command; otherwise the engine's
  // own bar is left as it is.
  if (!am_k.is_array() || am_k.arr().size() < 10) return;
  for (size_t i = 1; i <= 9; ++i) {
    // Commands past the end of the screen's list count as empty, so a six-entry list leaves
    // commands 7 to 9 unoffered.
    const std::string label = i <= s.commands.size() ? s.commands[i - 1] : std::string();
    // kEngine leaves that slot as the engine set it; an empty label stores 0, so the command is
    // not offered.
    if (label != kEngine) at_ref(am_k, i) = label.empty() ? Value(0) : Value(label);
  }
  // The edited copy is written back so that the engine sees the new labels.
  vars::set("AM_K", am_k);
}

}  // namespace

void run_register(const RegisterScreen& s) {
  Console& c = console();
  // The whole screen and the selected work area are saved first, because the browser and the
  // callbacks both change them.
  const std::string saved = c.save(0, 0, c.max_row(), c.max_col());
  const int previous = table::current_area();
  // The callbacks keep their own copy: they stay registered after the
  // register ends.
  auto screen = std::make_shared<const RegisterScreen>(s);
  // Repaints the frame and reapplies the command labels whenever the engine calls it by this name.
  functions::add("nag" + s.short_name, [screen](std::span<Value>) {
    draw_frame(*screen);
    set_commands(*screen);
    return Value();
  });
  functions::add("FC_" + s.short_name, [screen](std::span<Value>) {
    // A command outside 1 to 9, or any command when run_command is unset, goes back to the engine
    // unchanged for it to handle.
    const int command = number_var("MW_K");
    if (command < 1 || command > 9 || !screen->run_command) return Value(command);
    Console& con = console();
    // The screen and the current record are saved before the command, because the command may open
    // other screens and move the row.
    const std::string before = con.save(0, 0, con.max_row(), con.max_col());
    table::Area& t = table::area(screen->table);
    const uint32_t record = t.recno();
    // A true result returns 0 to the engine; as the header states, true ends the register.
    if (screen->run_command(command)) return Value(0);
    // Otherwise the register is put back: screen, selected area, order and record. If that record
    // is at eof or deleted, the first row is shown instead.
    con.restore(0, 0, con.max_row(), con.max_col(), before);
    table::select(screen->table);
    t.set_order(screen->order);
    t.go_to(record);
    if (t.eof() || t.deleted()) t.go_top();
    draw_frame(*screen);
    // Asks the browser to redraw from the current record number.
    call("WYSW_STR", {Value(long(t.recno()))});
    return Value(command);
  });
  table::select(s.table);
  table::Area& t = table::area(s.table);
  // The requested order is capped at the number of orders the table has.
  t.set_order(std::min(s.order, t.order_count()));
  t.go_top();
  c.clear(kTitleRow, 0, kLastRow, 79);
  draw_frame(s);
  // Topics stay nil when the screen names none, so the engine keeps its own help.
  Value topics;
  if (!s.help_topics.empty()) {
    topics = Value::array();
    for (const std::string& t : s.help_topics) topics.arr().push_back(Value(t));
  }
  // An unset scope is passed as "", meaning all rows; the FC_ callback is passed by name. The
  // restore below runs after this call returns.
  call("EWIDENGR", {Value(kFirstRow), Value(1), Value(kLastRow), Value(78), Value(s.table),
                    s.scope.is_nil() ? Value("") : s.scope, Value(), Value(s.short_name), Value(false),
                    Value("FC_" + s.short_name), Value(), topics});
  // The callbacks stay registered after this point; only the screen and the area are restored.
  c.restore(0, 0, c.max_row(), c.max_col(), saved);
  table::select(previous);
}

bool choose_modules(std::string& chosen, const Value& current) {
  Array entries;
  // Each module of the family becomes a name/number pair in the chooser's list.
  for (const auto& m : family_modules()) entries.push_back(make_array({Value(m.name), Value(m.number)}));
  // The current choice goes in the fifth argument, padded to 255 characters. MYALERT receives the
  // vector's span, and its answer is read back from that same slot.
  std::vector<Value> a{Value(std::string("Przyporządkowane moduły:"_cp)), Value::array(std::move(entries)), Value(),
                       Value(), Value(padr(text_of(current), 255))};
  // With no MYALERT, or when it answers 0, the function returns false and chosen is left
  // untouched.
  if (!functions::exists("MYALERT") || functions::call("MYALERT", std::span<Value>(a)).number() == 0) return false;
  // A non-text fifth slot gives an empty choice, which is still reported as true.
  chosen = a[4].is_text() ? std::string(alltrim(a[4].text())) : std::string();
  return true;
}

Value cell_block(const std::shared_ptr<Value>& cell) {
  // The block is both getter and setter: called with an argument, it stores it first; either way
  // it returns the cell's value. The captured pointer keeps the cell alive as long as the block
  // exists.
  return Value::block([cell](std::span<Value> a) -> Value {
    if (!a.empty()) *cell = a[0];
    return *cell;
  });
}

Value dialog_field(const std::shared_ptr<Value>& cell, std::string_view name, std::string picture,
                   std::string prompt, int row, int col, Value pre, Value post, std::string_view topic) {
  // An empty topic is passed as nil; pre and post are passed on as given.
  return call("ALERTGET", {cell_block(cell), Value(std::string(name)), Value(std::move(picture)), std::move(pre),
                           std::move(post), Value(std::move(prompt)), Value(),
                           topic.empty() ? Value() : Value(std::string(topic)), Value(), Value(row), Value(col)});
}

Value push_button(std::string label, std::function<void()> action, int row, int col, std::string_view topic) {
  // The block calls the action, drops any result and always answers nil.
  Value act = Value::block([action = std::move(action)](std::span<Value>) -> Value {
    action();
    return {};
  });
  return call("BUTTONNEW", {Value(std::move(label)), act, topic.empty() ? Value() : Value(std::string(topic)),
                            Value(row), Value(col)});
}

bool run_dialog(std::string_view title, Array fields, int buttons_row) {
  // OK and cancel are appended after the caller's fields, at columns 6 and 12 of buttons_row.
  fields.push_back(call("BUTTONOK", {Value(), Value(), Value(buttons_row), Value(6)}));
  fields.push_back(call("BUTTONCANCEL", {Value(), Value(), Value(buttons_row), Value(12)}));
  Value r = call("MYALERT", {Value(std::string(title)), Value::array(std::move(fields))});
  // Only a numeric 1 counts as confirmed; any other answer, including one that is not a number,
  // gives false.
  return r.is_number() && r.number() == 1;
}

Value check(std::function<bool()> fn) {
  // Wraps a predicate as an engine block that answers its boolean.
  return Value::block([fn = std::move(fn)](std::span<Value>) -> Value { return Value(fn()); });
}

std::string cell_text(const std::shared_ptr<Value>& cell) {
  // A cell that holds no text reads as empty, so a cleared or never-set field fails a check for a
  // non-empty value.
  return cell->is_text() ? std::string(alltrim(cell->text())) : std::string();
}

}  // namespace kpr::data_set_admin
