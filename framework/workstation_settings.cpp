#include "framework/workstation_settings.h"

#include <string>

#include "framework/error_texts.h"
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

void set_mouse_defaults() {
  vars::set("DODMOUSEBTN", 1002);
  vars::set("DODMOUSEBTNREV", 1004);
  vars::set("DODMOUSEMOVE", true);
  vars::set("DODMOUSEDBL", 1006);
  vars::set("DODMOUSEDBLREV", 1007);
  vars::declare_public("DODEXCDIR", std::string());
  vars::declare_public("DODEXCOPEN", true);
}

// The form of the additional parameters ("Podaj parametry dodatkowe") needs
// the form engine; until it exists the dialog ends as if cancelled.
bool additional_parameters_form_placeholder(AdditionalParameters&) { return false; }
// The same for "Parametry obsługi myszki".
bool mouse_parameters_form_placeholder(bool&, bool&) { return false; }

int number_of(const char* name, int deflt) {
  const Value& v = vars::get(name);
  return v.is_number() ? int(v.number()) : deflt;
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
  if (additional_parameters_form_placeholder(p)) apply_additional_parameters(p);
}

bool apply_mouse_parameters(bool right_button_active, bool handle_movement) {
  vars::set("DODMOUSEBTN", right_button_active ? 1005 : 1003);
  vars::set("DODMOUSEBTNREV", right_button_active ? 1003 : 1005);
  vars::set("DODMOUSEDBL", right_button_active ? 1007 : 1006);
  vars::set("DODMOUSEDBLREV", right_button_active ? 1006 : 1007);
  vars::set("DODMOUSEMOVE", handle_movement);
  return VARSAVE(kWorkstationFile, "DODM*");
}

void SETMOUSEPAR() {
  bool right = vars::get("DODMOUSEBTN").number() == 1005 || vars::get("DODMOUSEBTN").number() == 1004;
  bool move = vars::get("DODMOUSEMOVE").logical();
  if (mouse_parameters_form_placeholder(right, move)) apply_mouse_parameters(right, move);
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
