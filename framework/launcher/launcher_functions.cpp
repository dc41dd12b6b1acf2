// The launcher's functions in the function registry.
#include "framework/launcher/launcher.h"
#include "platform/core/functions.h"

namespace kpr {
namespace {

using Args = std::span<Value>;

// Arguments are read by 1-based position. num gives `fallback` (default 0) for anything that is
// not a number, including a missing argument.
std::string text(Args a, size_t i) { return text_of(arg(a, i)); }
int num(Args a, size_t i, int fallback = 0) { return arg(a, i).is_number() ? to_int(arg(a, i).number()) : fallback; }

void add(std::string_view name, NativeFn fn) { functions::add(name, std::move(fn)); }

// An action or shell item as the menu keeps it: {kind, module, label, hot
// key, help, directory, command line, Polish letters, clear, pause, line}.
MenuEntry entry_of(const Value& v) {
  MenuEntry e;
  // A non-numeric kind becomes Action and a non-numeric module becomes 0. Elements 1 to 10 fill
  // the fields in order. Element 11 (the line) is not read, so script_line stays 0.
  e.kind = at(v, 1).is_number() ? to_int(at(v, 1).number()) : menu_kind::Action;
  e.module = at(v, 2).is_number() ? to_int(at(v, 2).number()) : 0;
  e.label = text_of(at(v, 3));
  e.hot_key = text_of(at(v, 4));
  e.help = text_of(at(v, 5));
  e.directory = text_of(at(v, 6));
  e.command = text_of(at(v, 7));
  e.polish = at(v, 8).logical();
  e.clear_screen = at(v, 9).logical();
  e.pause = at(v, 10).logical();
  return e;
}

}  // namespace

void register_launcher_functions() {
  add("MAKE_MENU", [](Args a) { return Value(MAKE_MENU(arg(a, 1), arg(a, 2).logical())); });
  add("START_MENU", [](Args) { return Value(START_MENU()); });
  add("MENU_Y", [](Args a) { return Value(MENU_Y(num(a, 1), num(a, 2))); });
  add("MENU_X", [](Args a) { return Value(MENU_X(num(a, 1), num(a, 2))); });
  add("DEF_MENU", [](Args a) {
    // A missing or empty second argument edits the current user's own menu file.
    std::string file = text(a, 2).empty() ? user_menu_file() : text(a, 2);
    std::vector<MenuEntry> items;
    // When the first argument is not an array, the editor starts from an empty item list.
    if (arg(a, 1).is_array())
      for (const Value& v : arg(a, 1).arr()) items.push_back(entry_of(v));
    return Value(DEF_MENU(items, file));
  });
  add("SETPROGRAM", [](Args a) {
    SETPROGRAM(entry_of(arg(a, 1)));
    return Value();
  });
  add("CTRLRUNPRG",
      [](Args a) { return Value(CTRLRUNPRG(num(a, 1), text(a, 2), text(a, 3), text(a, 4))); });
  add("SETSHELL", [](Args) { return Value(SETSHELL()); });
  add("CLEARSHELL", [](Args) { return Value(CLEARSHELL()); });
  add("SHELLINKEY", [](Args) { return Value(SHELLINKEY()); });
  add("WININTERVAL", [](Args) {
    WININTERVAL();
    return Value();
  });
  // The process id is returned as a number value.
  add("GETPROCHANDLER", [](Args a) { return Value(double(GETPROCHANDLER(text(a, 1)))); });
  add("GETACTIVEMODS", [](Args a) {
    Value mods = GETACTIVEMODS();
    // With an array as first argument, each running module is appended to that array and the
    // argument is returned; otherwise the fresh list is returned.
    if (arg(a, 1).is_array()) {
      Array& list = a[0].arr();
      for (const Value& m : mods.arr()) list.push_back(m);
      return a[0];
    }
    return mods;
  });
  add("SETIDENTPROG", [](Args a) {
    SETIDENTPROG(arg(a, 1));
    return Value();
  });
  add("GETIDENTPROG", [](Args) { return GETIDENTPROG(); });
  add("ISACTIVEWINDOW", [](Args) { return Value(ISACTIVEWINDOW()); });
  add("DISPMOD", [](Args) {
    DISPMOD();
    return Value();
  });
  add("PYT_KONIEC", [](Args) { return Value(PYT_KONIEC()); });
  add("REGCLEAR", [](Args) {
    REGCLEAR();
    return Value();
  });
  add("REGADDKEY", [](Args a) { return Value(REGADDKEY(text(a, 1), text(a, 2))); });
  add("REGREADKEY", [](Args a) { return Value(REGREADKEY(text(a, 1))); });
}

}  // namespace kpr
