#include "framework/text_services.h"

#include "platform/core/functions.h"

namespace kpr {

namespace {

// Writes back into the caller's variable when it was passed by reference.
void store(std::span<Value> a, size_t i1, Value v) {
  if (a.size() >= i1) a[i1 - 1] = std::move(v);
}


int int_of(const Value& v) { return to_int(v.number()); }

void add(std::string_view name, NativeFn fn) { functions::add(name, std::move(fn), Reach::Program); }

using PathTest = bool (*)(std::string_view);
using PathCount = int (*)(std::string_view);
using PathEnum = int (*)(std::string_view, int, std::string&);
using KeyNameOp = bool (*)(std::string_view, std::string_view);

}  // namespace

void register_framework_text_functions() {
  add("CPXCHANGE", [](std::span<Value> a) {
    int added = 0;
    Value r(CPXCHANGE(text_of(arg(a, 1)), int_of(arg(a, 2)), int_of(arg(a, 3)), &added));
    store(a, 4, Value(added));
    return r;
  });

  for (auto [name, fn] : {std::pair<const char*, PathTest>{"WIN_REGKEYEXIST", WIN_REGKEYEXIST},
                          {"WIN_REGKEYEMPTY", WIN_REGKEYEMPTY},
                          {"WIN_REGDELVALUE", WIN_REGDELVALUE},
                          {"WIN_REGDELETEKEY", WIN_REGDELETEKEY},
                          {"WIN_REGCLEARKEY", WIN_REGCLEARKEY}})
    add(name, [fn](std::span<Value> a) { return Value(fn(text_of(arg(a, 1)))); });
  for (auto [name, fn] : {std::pair<const char*, PathCount>{"WIN_REGCOUNTKEYS", WIN_REGCOUNTKEYS},
                          {"WIN_REGCOUNTVALUES", WIN_REGCOUNTVALUES},
                          {"SDREGCOUNTKEYS", SDREGCOUNTKEYS},
                          {"SDREGCOUNTVALUES", SDREGCOUNTVALUES}})
    add(name, [fn](std::span<Value> a) { return Value(fn(text_of(arg(a, 1)))); });
  for (auto [name, fn] : {std::pair<const char*, PathEnum>{"WIN_REGENUMKEY", WIN_REGENUMKEY},
                          {"WIN_REGENUMVALUE", WIN_REGENUMVALUE},
                          {"SDREGENUMKEYEX", SDREGENUMKEYEX},
                          {"SDREGENUMVALUE", SDREGENUMVALUE}})
    add(name, [fn](std::span<Value> a) {
      std::string name = text_of(arg(a, 3));
      int code = fn(text_of(arg(a, 1)), int_of(arg(a, 2)), name);
      store(a, 3, Value(name));
      return Value(code);
    });
  for (auto [name, fn] : {std::pair<const char*, KeyNameOp>{"SDREGDELETEVALUE", SDREGDELETEVALUE},
                          {"SDREGDELETEKEY", SDREGDELETEKEY},
                          {"SDREGCLEARKEY", SDREGCLEARKEY}})
    add(name, [fn](std::span<Value> a) { return Value(fn(text_of(arg(a, 1)), text_of(arg(a, 2)))); });
  add("WIN_REGCLEARVANTKEY", [](std::span<Value> a) {
    return Value(WIN_REGCLEARVANTKEY(text_of(arg(a, 1)), text_of(arg(a, 2)), text_of(arg(a, 3))));
  });
  add("GETKEYSTATE", [](std::span<Value> a) { return Value(GETKEYSTATE(int_of(arg(a, 1)))); });
  add("CHKREGRESULT", [](std::span<Value> a) { return Value(CHKREGRESULT(arg(a, 1).logical())); });

  add("READTEXTFILE", [](std::span<Value> a) {
    return Value(READTEXTFILE(text_of(arg(a, 1)), arg(a, 2), arg(a, 3).logical()));
  });
  add("FREADLINE", [](std::span<Value> a) {
    Value line;
    int code = FREADLINE(int_of(arg(a, 1)), line, arg(a, 3), arg(a, 5));
    store(a, 2, std::move(line));
    return Value(code);
  });
  add("DIREXIST", [](std::span<Value> a) { return Value(DIREXIST(arg(a, 1))); });
  add("KILLFILE", [](std::span<Value> a) { return Value(KILLFILE(text_of(arg(a, 1)))); });
  add("QEVFRENAME", [](std::span<Value> a) { return Value(QEVFRENAME(text_of(arg(a, 1)), text_of(arg(a, 2)))); });
  add("CLEARDIR", [](std::span<Value> a) { return Value(CLEARDIR(text_of(arg(a, 1)))); });
  add("MSCARRAY", [](std::span<Value>) { return MSCARRAY(); });
  add("MWORKAREA", [](std::span<Value>) { return Value(MWORKAREA()); });
}

}  // namespace kpr
