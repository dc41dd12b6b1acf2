#include "framework/settings/workstation_settings.h"

#include <memory>
#include <string>
#include <vector>

#include "framework/errors/error_texts.h"
#include "framework/module_identity.h"
#include "platform/core/cp852.h"
#include "platform/core/error.h"
#include "platform/core/functions.h"
#include "platform/core/ui_bridge.h"
#include "platform/core/variables.h"
#include "platform/text/mem.h"
#include "platform/text/paths.h"

namespace kpr {

namespace {

// The five settings and the publics they feed, with their defaults.
struct Setting {
  const char* dod;
  const char* pub;
  Value deflt;
};
const Setting kSettings[] = {
    {"DODBELL", "PRNBELL", Value(1)},   {"DODPRZER", "PRNPRZER", Value(2)}, {"DODTF", "PRNTF", Value(5)},
    {"DODTR", "PRNTR", Value(5)},       {"DODMTEWID", "FLAGMTEWID", Value(false)},
};

// The codes the mouse dialog's radio buttons stand for (left and right
// button released).
constexpr int key_left_up = 1003, key_right_up = 1005;

void set_mouse_defaults() {
  vars::set("DODMOUSEBTN", 1002);
  vars::set("DODMOUSEBTNREV", 1004);
  vars::set("DODMOUSEMOVE", true);
  vars::set("DODMOUSEDBL", 1006);
  vars::set("DODMOUSEDBLREV", 1007);
  vars::declare_public("DODEXCDIR", std::string());
  vars::declare_public("DODEXCOPEN", true);
}

// The forms are built from the screen toolkit's fields, found by name: the
// framework lies below the toolkit. Without the toolkit (tools, tests of the
// framework alone) a dialog ends as if cancelled.
namespace form {

// The kinds of controls the toolkit knows.
constexpr int kCheckBox = 3, kRadio = 5, kStatic = 7;

bool toolkit_ready() {
  for (const char* name : {"ALERTGET", "BUTTONNEW", "BUTTONOK", "BUTTONCANCEL", "MYALERT"})
    if (!functions::exists(name)) return false;
  return true;
}

Value call(std::string_view name, std::vector<Value> args) { return functions::call(name, std::span<Value>(args)); }

Value cell_block(const std::shared_ptr<Value>& cell) {
  return Value::block([cell](std::span<Value> a) -> Value {
    if (!a.empty()) *cell = a[0];
    return *cell;
  });
}

Value number_field(const std::shared_ptr<Value>& cell, const char* name, const char* picture, std::string prompt,
                   const char* unit, int row) {
  return call("ALERTGET", {cell_block(cell), Value(name), Value(picture), Value(), Value(), Value(std::move(prompt)),
                           Value(unit), Value(), Value(), Value(row), Value(0)});
}

// label + "[X]" or "[ ]"; Space or a click turns it over.
Value check_box(const std::shared_ptr<bool>& on, std::string label, int row, int col) {
  Value shown = Value::block([on, label](std::span<Value>) { return Value(label + (*on ? "[X]" : "[ ]")); });
  Value turn = Value::block([on](std::span<Value>) -> Value {
    *on = !*on;
    return {};
  });
  return call("BUTTONNEW", {shown, turn, Value(), Value(row), Value(col), Value(kCheckBox)});
}

// label + "(*)" while the choice holds this button's value.
Value radio(const std::shared_ptr<int>& choice, int value, std::string label, int row, int col) {
  Value shown = Value::block(
      [choice, value, label](std::span<Value>) { return Value(label + (*choice == value ? "(*)" : "( )")); });
  Value choose = Value::block([choice, value](std::span<Value>) -> Value {
    *choice = value;
    return {};
  });
  return call("BUTTONNEW", {shown, choose, Value(), Value(row), Value(col), Value(kRadio)});
}

Value static_text(std::string text, int row) {
  Value label = Value::block([text = std::move(text)](std::span<Value>) { return Value(text); });
  return call("BUTTONNEW", {label, Value(), Value(), Value(row), Value(0), Value(kStatic)});
}

// OK and "Przerwij" under the fields; true when the form was confirmed.
bool run(std::string_view title, Array fields, int buttons_row) {
  fields.push_back(call("BUTTONOK", {Value(), Value(), Value(buttons_row), Value(6)}));
  fields.push_back(call("BUTTONCANCEL", {Value(), Value(), Value(buttons_row), Value(12)}));
  return call("MYALERT", {Value(std::string(title)), Value::array(std::move(fields))}).number() == 1;
}

int number_in(const Value& v, int deflt) { return v.is_number() ? to_int(v.number()) : deflt; }

}  // namespace form

// "Podaj parametry dodatkowe": the error beeps and pause and the lock
// waits; the registers' own windows only in the modules that have them.
bool additional_parameters_form(AdditionalParameters& p) {
  if (!form::toolkit_ready()) return false;
  auto bell = std::make_shared<Value>(Value::num(p.bell, 0, 1));
  auto pause = std::make_shared<Value>(Value::num(p.pause, 0, 2));
  auto file_wait = std::make_shared<Value>(Value::num(p.file_wait, 0, 2));
  auto record_wait = std::make_shared<Value>(Value::num(p.record_wait, 0, 2));
  auto own_windows = std::make_shared<bool>(p.own_windows);
  Array fields{
      form::number_field(bell, "DODBELL", "9", std::string("Ilość sygnałów po błędzie  "_cp), "", 0),
      form::number_field(pause, "DODPRZER", "99", std::string("Długość przerwy po błędzie "_cp), " s.", 1),
      form::number_field(file_wait, "DODTF", "99", std::string("Czas oczekiwania na zbiór  "_cp), " s.", 2),
      form::number_field(record_wait, "DODTR", "99", "Czas oczekiwania na rekord ", " s.", 3),
  };
  const int module = USER_SYSTEM();
  const bool registers_module = module == 3 || module == 4 || module == 13;
  if (registers_module) fields.push_back(form::check_box(own_windows, std::string("Ewidencje wielowątkowe "_cp), 4, 0));
  if (!form::run("Podaj parametry dodatkowe", std::move(fields), registers_module ? 6 : 5)) return false;
  p.bell = form::number_in(*bell, p.bell);
  p.pause = form::number_in(*pause, p.pause);
  p.file_wait = form::number_in(*file_wait, p.file_wait);
  p.record_wait = form::number_in(*record_wait, p.record_wait);
  p.own_windows = *own_windows;
  return true;
}

// "Parametry obsługi myszki": which button is the active one and whether
// mouse movement is followed.
bool mouse_parameters_form(bool& right_button_active, bool& handle_movement) {
  if (!form::toolkit_ready()) return false;
  auto button = std::make_shared<int>(right_button_active ? key_right_up : key_left_up);
  auto movement = std::make_shared<bool>(handle_movement);
  Array fields{
      form::static_text("Aktywny przycisk myszki", 0),
      form::radio(button, key_left_up, " Lewy: ", 1, 0),
      form::radio(button, key_right_up, "Prawy: ", 2, 0),
      form::check_box(movement, std::string("Obsługa ruchu myszki: "_cp), 4, 0),
  };
  if (!form::run("Parametry obsługi myszki"_cp, std::move(fields), 6)) return false;
  right_button_active = *button == key_right_up;
  handle_movement = *movement;
  return true;
}

int number_of(const char* name, int deflt) {
  const Value& v = vars::get(name);
  return v.is_number() ? to_int(v.number()) : deflt;
}

}  // namespace

void CZYT_DOD_PAR() {
  PrivateScope scope;
  for (const Setting& s : kSettings) scope.declare(s.dod, s.deflt);
  set_mouse_defaults();
  if (!paths::find_existing(kWorkstationFile)) return;
  // Only the settings: anything else in the file (a DIRINST that would move
  // the users table before the login) stays out.
  mem::restore(kWorkstationFile, mem::Names::prefix("DOD"));
  for (const Setting& s : kSettings) {
    Value v = vars::get(s.dod);
    if (v.type() == s.deflt.type()) vars::set(s.pub, v);
  }
  if (vars::get("DODMOUSEBTN").number() == 1004) {
    vars::set("DODMOUSEBTNREV", 1002);
    vars::set("DODMOUSEDBL", 1007);
    vars::set("DODMOUSEDBLREV", 1006);
  }
}

bool apply_additional_parameters(const AdditionalParameters& p) {
  vars::set("PRNBELL", p.bell);
  vars::set("PRNPRZER", p.pause);
  vars::set("PRNTF", p.file_wait);
  vars::set("PRNTR", p.record_wait);
  vars::set("FLAGMTEWID", p.own_windows);
  PrivateScope scope;
  scope.declare("DODBELL", p.bell);
  scope.declare("DODPRZER", p.pause);
  scope.declare("DODTF", p.file_wait);
  scope.declare("DODTR", p.record_wait);
  scope.declare("DODMTEWID", p.own_windows);
  return VARSAVE(kWorkstationFile, "DOD*");
}

void SETUPN() {
  AdditionalParameters p;
  p.bell = number_of("PRNBELL", 1);
  p.pause = number_of("PRNPRZER", 2);
  p.file_wait = number_of("PRNTF", 5);
  p.record_wait = number_of("PRNTR", 5);
  p.own_windows = vars::get("FLAGMTEWID").logical();
  if (additional_parameters_form(p)) apply_additional_parameters(p);
}

bool apply_mouse_parameters(bool right_button_active, bool handle_movement) {
  vars::set("DODMOUSEBTN", right_button_active ? key_right_up : key_left_up);
  vars::set("DODMOUSEBTNREV", right_button_active ? key_left_up : key_right_up);
  vars::set("DODMOUSEDBL", right_button_active ? 1007 : 1006);
  vars::set("DODMOUSEDBLREV", right_button_active ? 1006 : 1007);
  vars::set("DODMOUSEMOVE", handle_movement);
  return VARSAVE(kWorkstationFile, "DODM*");
}

void SETMOUSEPAR() {
  bool right = vars::get("DODMOUSEBTN").number() == 1005 || vars::get("DODMOUSEBTN").number() == 1004;
  bool move = vars::get("DODMOUSEMOVE").logical();
  if (mouse_parameters_form(right, move)) apply_mouse_parameters(right, move);
}

bool VARSAVE(std::string_view file, std::string_view pattern) {
  std::string p = pattern.empty() ? std::string("*") : std::string(pattern);
  for (;;) {
    mem::Result r;
    ErrorRef e = try_execute([&] { r = mem::save(file, p); });
    if (!e && r) return true;
    if (!e) {
      e = std::make_shared<ErrorObject>();
      e->gen_code = r.status == mem::Result::OpenFailed ? gen::Create : gen::Write;
      e->description = r.status == mem::Result::OpenFailed ? "Create error" : "Write error";
      e->filename = std::string(file);
      e->os_code = r.dos_code;
    }
    int answer = ui_bridge::alert(ERRDESC(*e) + ERRDOS(*e), {std::string("Powtórz"_cp), std::string("Zaniechaj")});
    if (answer != 1) return false;
  }
}

void register_workstation_functions() {
  functions::add("CZYT_DOD_PAR", [](std::span<Value>) -> Value {
    CZYT_DOD_PAR();
    return {};
  });
  functions::add("SETUPN", [](std::span<Value>) -> Value {
    SETUPN();
    return {};
  });
  functions::add("SETMOUSEPAR", [](std::span<Value>) -> Value {
    SETMOUSEPAR();
    return {};
  });
  functions::add("VARSAVE", [](std::span<Value> a) -> Value { return VARSAVE(arg(a, 1).text(), arg(a, 2).text()); });
}

}  // namespace kpr
