// The exit question.
#include <string>
#include <vector>

#include "framework/module_identity.h"
#include "framework/startup/startup.h"
#include "framework/startup/startup_placeholders.h"
#include "platform/console/console.h"
#include "platform/core/cp852.h"
#include "platform/core/functions.h"
#include "platform/core/ui_bridge.h"

namespace kpr {
namespace {

// Asks the users subsystem for the current identity and clears that user's logged-in mark for this
// system.
void clear_logged_user_mark() {
  Value ident = call_subsystem("USER_IDENT", placeholders::users, {});
  call_subsystem("REGCLEARLOGGEDUSER", placeholders::users, {ident, Value(USER_SYSTEM())});
}

}  // namespace

// Refuses to end the module while register screens are still open. It lists their titles instead,
// and the operator can bring one of them to the front.
bool KONIECPRACY() {
  Value open = call_subsystem("EWGROPENTITLES", placeholders::register_screens, {});
  if (open.is_array() && !open.arr().empty()) {
    // The list box answers the chosen title's position; its window comes
    // to the front.
    Value args[] = {Value("Przed wyjściem z programu należy zamknąć nastepujące ewidencje:"_cp), open, Value(),
                    Value(), Value(0)};
    // The answer is a 1-based position in the list. Without MYALERT it is 0, so no window is
    // brought forward.
    int chosen = functions::exists("MYALERT") ? to_int(functions::call("MYALERT", args).number()) : 0;
    if (chosen > 0 && size_t(chosen) <= open.arr().size())
      call_subsystem("EWGRTOFRONT", placeholders::register_screens, {open.arr()[size_t(chosen) - 1]});
    return false;
  }
  // The window geometry is saved before either way of ending.
  SETWINPROPERTY();
  // Under the launcher no question is asked.
  if (IS_SHELL()) {
    clear_logged_user_mark();
    return true;
  }
  int answer = ui_bridge::alert(std::string("Koniec pracy modułu "_cp) + GCFGNSS() + " ?", {"Tak", "Nie"});
  // Only the first button, "Tak", lets the module end; any other answer keeps it running.
  if (answer != 1) return false;
  clear_logged_user_mark();
  return true;
}

}  // namespace kpr
