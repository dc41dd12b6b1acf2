// The subsystems that start-up, exit and the module's menus reach by name
// and that are built later: users and login, branches and data sets, the
// printer set-up and print output, mail parameters, function-key macros
// and the register screens. While no function of that name is registered,
// the subsystem's placeholder answers instead: it shows nothing (the login
// alone says that no user can log in yet) and answers what the absence of
// the subsystem means. When the subsystem lands it only registers its
// functions; nothing here changes.
#pragma once

#include <initializer_list>
#include <span>
#include <string_view>

#include "platform/core/value.h"

namespace kpr {

using Placeholder = Value (*)(std::string_view function, std::span<Value> args);

namespace placeholders {
// UZYTKOWNIK false (with a message), USER_RIGHT false, USER_LEVEL 6,
// USER_STR / USER_IDENT / USER_NAME "", anything else nil.
Value users(std::string_view function, std::span<Value> args);
// SETDRVRGET false, SETDRVRPAR "", anything else nil.
Value data_sets(std::string_view function, std::span<Value> args);
// PRNGETCONFIG, PRNCONFGET, ISPRNDEVICE: nothing (the print layer
// registers the real ones).
Value printer_setup(std::string_view function, std::span<Value> args);
// PRNVIEWPRN, WINCHNG2PRN, WINCHNG2FILE: nothing.
Value print_output(std::string_view function, std::span<Value> args);
// READMAILPARAMS: nothing.
Value mail_parameters(std::string_view function, std::span<Value> args);
// READTKLAW, CZYT_DEF_KLAW: nothing.
Value key_macros(std::string_view function, std::span<Value> args);
// EWGRCLEAR / EWGRADD: nothing; the titles of open register windows: {}.
Value register_screens(std::string_view function, std::span<Value> args);
// MAKE_MENU / START_MENU of the launcher: false.
Value launcher(std::string_view function, std::span<Value> args);
}  // namespace placeholders

// Calls the function registered under the name, or the placeholder of its
// subsystem when none is.
Value call_subsystem(std::string_view name, Placeholder placeholder, std::span<Value> args = {});
Value call_subsystem(std::string_view name, Placeholder placeholder, std::initializer_list<Value> args);

}  // namespace kpr
