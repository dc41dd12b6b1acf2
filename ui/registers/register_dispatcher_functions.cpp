// The dispatcher and the list register as the program finds them by name.
#include <algorithm>

#include "data/dictionary.h"
#include "platform/core/functions.h"
#include "ui/registers.h"

namespace kpr {

// Makes the dispatcher's functions callable by name: each lambda receives the caller's arguments
// as a span of Values, reads them 1-based through arg, calls the C++ function and wraps its
// result, returning nil for functions that give nothing back. Key arguments pass through one
// shared converter. The eight entry readers are generated from a small table rather than written
// out one by one. The list register's own names are added at the end, so one call registers both.
void register_register_functions() {
  using Args = std::span<Value>;
  auto add = [](std::string_view n, NativeFn f) { functions::add(n, std::move(f)); };
  // A key that is not a number, such as nil or text, becomes key 0 instead of raising an error, so
  // every key-taking function below gets an int.
  auto key = [](Args a) { return arg(a, 1).is_number() ? to_int(arg(a, 1).number()) : 0; };
  add("EWGRADD", [key](Args a) {
    EWGRADD(key(a), arg(a, 2), arg(a, 3), arg(a, 4), arg(a, 5), arg(a, 6));
    return Value();
  });
  add("HKEYADD", [key](Args a) {
    HKEYADD(key(a), arg(a, 2), arg(a, 3), arg(a, 4), arg(a, 5), arg(a, 6));
    return Value();
  });
  add("EWGRCLEAR", [](Args) { EWGRCLEAR(); return Value(); });
  add("HKEYDEL", [key](Args a) { return HKEYDEL(key(a)); });
  add("HKEYGET", [](Args) { return HKEYGET(); });
  add("EWGRGET", [](Args) { return EWGRGET(); });
  add("GETHOTKEYS", [](Args) { return GETHOTKEYS(); });
  add("GETACTIONS", [](Args) { return GETACTIONS(); });
  add("EWGRDO", [](Args a) { return EWGRDO(arg(a, 1), arg(a, 2).logical()); });
  add("CONDRIGHT", [key](Args a) { return Value(CONDRIGHT(key(a), arg(a, 2))); });
  add("ENDEWID", [key](Args a) { return Value(ENDEWID(key(a), arg(a, 2))); });
  add("STARTGREWID", [](Args) { return Value(STARTGREWID()); });
  add("SET_T", [](Args) { SET_T(); return Value(); });
  add("UNSET_T", [](Args) { UNSET_T(); return Value(); });
  add("EWGRMACTIONS", [](Args) { return Value(EWGRMACTIONS()); });
  add("EWGRAKTY", [](Args) { return EWGRAKTY(); });
  add("EWGRDESCRIPT", [](Args a) { EWGRDESCRIPT(arg(a, 1)); return Value(); });
  add("FKEYDESC", [](Args a) { return Value(FKEYDESC(arg(a, 1))); });
  add("OFF_MODI", [](Args a) { OFF_MODI(arg(a, 1), arg(a, 2)); return Value(); });
  add("POZYCJA", [](Args) { return Value(POZYCJA()); });
  add("SS_AREA", [](Args) { return SS_AREA(); });
  add("SR_AREA", [](Args a) { SR_AREA(arg(a, 1)); return Value(); });
  add("ISACTIV", [key](Args a) { return Value(ISACTIV(key(a))); });
  add("ISONTOP", [key](Args a) { return Value(ISONTOP(key(a))); });
  add("SETIMAGE", [](Args a) { return SETIMAGE(arg(a, 1)); });
  add("EWGRDEL", [key](Args a) { return EWGRDEL(key(a)); });
  add("HKEYSET", [](Args a) { HKEYSET(arg(a, 1)); return Value(); });
  add("EWGRSET", [](Args a) { EWGRSET(arg(a, 1)); return Value(); });
  // The new key of the change functions is the second argument, read by the same rule: anything
  // but a number gives 0.
  auto n2 = [](Args a) { return arg(a, 2).is_number() ? to_int(arg(a, 2).number()) : 0; };
  add("HKEYCHANGE", [key, n2](Args a) { return HKEYCHANGE(key(a), n2(a), arg(a, 3), arg(a, 4), arg(a, 5), arg(a, 6)); });
  add("EWGRCHANGE", [key, n2](Args a) { return EWGRCHANGE(key(a), n2(a), arg(a, 3), arg(a, 4), arg(a, 5), arg(a, 6)); });
  // One row per reader: its name, whether it reads the hot-key dictionary or the register
  // dictionary, and the entry element it returns, numbered as entry_element numbers them (1
  // action, 2 label, 4 condition).
  struct Accessor {
    const char* name;
    bool hot;
    int element;  // 0: the whole entry
  };
  for (Accessor x : {Accessor{"GETFUNC", true, 0}, Accessor{"GETEWID", false, 0}, Accessor{"GETLABELFUNC", true, 2},
                     Accessor{"GETLABELEWID", false, 2}, Accessor{"GETACTIONFUNC", true, 1},
                     Accessor{"GETACTIONEWID", false, 1}, Accessor{"GETCONDFUNC", true, 4},
                     Accessor{"GETCONDEWID", false, 4}}) {
    add(x.name, [x, key](Args a) {
      Value dict = x.hot ? HKEYGET() : EWGRGET();
      // Element 0 returns a deep copy of the whole entry DICTSCAN finds, so editing the result
      // leaves the dictionary as it was.
      if (x.element == 0) return deep_copy(DICTSCAN(dict, Value(key(a))));
      return entry_element(dict, key(a), x.element);
    });
  }
  // These evaluate the entry's condition rather than return it, so a key with no entry answers
  // false.
  add("EVALCONDFUNC", [key](Args a) { return Value(evaluate_condition(HKEYGET(), key(a))); });
  add("EVALCONDEWID", [key](Args a) { return Value(evaluate_condition(EWGRGET(), key(a))); });
  add("EWGRPROLOG", [](Args) { return Value(EWGRPROLOG()); });
  add("EWGREPILOG", [](Args) { EWGREPILOG(); return Value(); });
  add("F_PGETIMAGE", [](Args a) {
    // The first argument is read straight from the span rather than through arg because it is
    // written back: the caller's variable receives whatever F_PGETIMAGE stored in part. With no
    // arguments the call still runs, on a nil part.
    Value part = a.empty() ? Value() : a[0];
    bool ok = F_PGETIMAGE(&part);
    if (!a.empty()) a[0] = part;
    return Value(ok);
  });
  add("F_NGETIMAGE", [](Args) { return Value(F_NGETIMAGE()); });
  add("F_PSETIMAGE", [](Args) { return Value(F_PSETIMAGE()); });
  add("F_NSETIMAGEEPILOG", [](Args) { F_NSETIMAGEEPILOG(); return Value(); });
  register_list_register_functions();
}

}  // namespace kpr
