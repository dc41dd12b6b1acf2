// The start-up's functions by name, and the framework's empty hooks that
// other modules of the family fill.
#include <string>
#include <vector>

#include "framework/startup/startup.h"
#include "platform/core/functions.h"

namespace kpr {
namespace {

using Args = std::span<Value>;

int num(Args a, size_t i, int fallback) { return arg(a, i).is_number() ? to_int(arg(a, i).number()) : fallback; }
std::string text(Args a, size_t i) { return arg(a, i).is_text() ? arg(a, i).text() : std::string(); }

std::vector<std::string> lines_of(const Value& v) {
  std::vector<std::string> out;
  if (v.is_array())
    for (const Value& l : v.arr()) out.push_back(l.is_text() ? l.text() : std::string());
  return out;
}

void add(std::string_view name, NativeFn fn) { functions::add(name, std::move(fn)); }

// Both position helpers write their first two arguments back.
void position_helper(std::string_view name, void (*fn)(int&, int&, const Value&)) {
  add(name, [fn](Args a) -> Value {
    int row = num(a, 1, 0), col = num(a, 2, 0);
    fn(row, col, arg(a, 3));
    if (a.size() >= 1) a[0] = row;
    if (a.size() >= 2) a[1] = col;
    return {};
  });
}

}  // namespace

void register_startup_functions() {
  add("STARTER", [](Args a) { return Value(STARTER(arg(a, 1), arg(a, 2), arg(a, 3))); });
  add("GETSTARTERMODE", [](Args) { return Value(GETSTARTERMODE()); });
  add("SAMBA", [](Args a) { return Value(SAMBA(arg(a, 1))); });
  add("DASTA", [](Args a) { return Value(DASTA(arg(a, 1))); });
  add("INITMODULE", [](Args a) { INITMODULE(text(a, 1), text(a, 2)); return Value(); });
  add("GETWINPROPERTY", [](Args a) { return GETWINPROPERTY(arg(a, 1)); });
  add("SETWINPROPERTY", [](Args a) { return Value(SETWINPROPERTY(arg(a, 1))); });
  add("CHECKREG", [](Args) { return Value(CHECKREG()); });
  add("GETARCHOS", [](Args) { return Value(GETARCHOS()); });
  add("READMSGFROMPRNT", [](Args) { return Value(READMSGFROMPRNT()); });
  add("WRITEMSGTOCHLD", [](Args a) { return Value(WRITEMSGTOCHLD(num(a, 1, -1))); });
  add("GETINSTANCEFLAG", [](Args) { return Value(GETINSTANCEFLAG()); });
  add("KEYWINVANT", [](Args) { return Value(KEYWINVANT()); });
  add("IS_SHELL", [](Args) { return Value(IS_SHELL()); });
  add("IAMSHELL", [](Args) { return Value(IAMSHELL()); });
  add("GETLOGGEDTIME", [](Args) { return Value(GETLOGGEDTIME()); });
  add("GETRUNTIME", [](Args) { return Value(GETRUNTIME()); });
  add("RAMA0", [](Args a) { RAMA0(arg(a, 1), arg(a, 2)); return Value(); });
  add("QEVINFO", [](Args) { QEVINFO(); return Value(); });
  add("INFOPROGRAMU", [](Args) { QEVINFO(); return Value(); });
  add("INFO", [](Args a) {
    return INFO(lines_of(arg(a, 1)), num(a, 2, 0), num(a, 3, 0), num(a, 4, 0), arg(a, 5));
  });
  add("USTAW_SETPRN", [](Args a) { return Value(USTAW_SETPRN(arg(a, 1), arg(a, 2))); });
  add("KONIECPRACY", [](Args) { return Value(KONIECPRACY()); });
  position_helper("MENUDATA", MENUDATA);
  position_helper("CHECKMENUPOS", CHECKMENUPOS);
  add("QUITPROGRAM", [](Args) -> Value { QUITPROGRAM(); });
  add("KBDSLEEP", [](Args a) { KBDSLEEP(arg(a, 1)); return Value(); });

  // Hooks of the launcher and of other modules; empty in a module.
  add("SETDATA", [](Args) { return Value(std::string()); });
  add("NEWPROGRAM", [](Args) { return Value(true); });
  add("SETCLOCK", [](Args) { return Value(false); });
  for (const char* name : {"VANT_GENER", "VANT_RAK", "VANT_IW", "MSGEXCLAMATION", "SETCONT", "SETKEYB", "SETALT",
                           "SETDISPLAY", "SETSAVER"})
    add(name, [](Args) { return Value(); });
}

}  // namespace kpr
