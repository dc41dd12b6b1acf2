// The administration of the registry by name.
#include "framework/data_set_admin/admin_support.h"
#include "framework/data_set_admin/data_set_admin.h"
#include "platform/core/functions.h"

namespace kpr {

// Registers the administration entry points by name. Each lambda unpacks the argument span and
// wraps the native result in a Value.
void register_data_set_admin_functions() {
  using Args = std::span<Value>;
  auto add = [](std::string_view name, NativeFn fn) { functions::add(name, std::move(fn)); };
  // arg counts arguments from 1, while a[] counts from 0: a[0] is the first argument and a[2] the
  // third.
  auto text = [](Args a, size_t i) { return text_of(arg(a, i)); };
  // Wraps a function without result so that it answers nil.
  auto nothing = [](void (*fn)()) {
    return [fn](Args) {
      fn();
      return Value();
    };
  };
  add("SETDRVRSET", nothing(SETDRVRSET));
  add("SETDRVRMG", [text](Args a) { return Value(SETDRVRMG(text(a, 1))); });
  // Only a logical true first argument asks for true; a missing or non-logical one counts as
  // false.
  add("VERIFYALL", [](Args a) { return Value(VERIFYALL(arg(a, 1).is_logical() && arg(a, 1).logical())); });
  add("VERIFYSET", [](Args) { return Value(VERIFYSET()); });
  add("CREATEFILES", [text](Args a) { return Value(CREATEFILES(text(a, 1), text(a, 2), arg(a, 3), text(a, 4))); });
  add("FINDFILES", [text](Args a) {
    Value missing;
    const bool all = FINDFILES(text(a, 1), arg(a, 2), &missing);
    // The list of missing files is written back to the third argument only when the caller passed
    // one, by reference.
    if (a.size() >= 3) a[2] = missing;
    return Value(all);
  });
  add("SPR__PATH", [text](Args a) {
    std::string dir = text(a, 1);
    const bool ok = SPR__PATH(dir);
    // The directory in its stored form goes back into the first argument, so a caller passing by
    // reference sees what was kept.
    if (!a.empty()) a[0] = Value(dir);
    return Value(ok);
  });
  add("SPR_PATH", [text](Args a) {
    std::string path = text(a, 1);
    const bool ok = SPR_PATH(path, text(a, 2));
    if (!a.empty()) a[0] = Value(path);
    return Value(ok);
  });
  add("SETDRVRRPT", nothing(SETDRVRRPT));
  add("INSYSTEMS", [](Args a) { return Value(INSYSTEMS(arg(a, 1))); });
  add("SETDRVRUSER", [](Args) { return Value(SETDRVRUSER()); });
  add("INTEGRGROUP", [](Args a) { return Value(INTEGRGROUP(arg(a, 1), arg(a, 2))); });
  add("EWIGROUP", nothing(EWIGROUP));
  add("EWIHEAD", nothing(EWIHEAD));
  add("EWIITEM", nothing(EWIITEM));
  add("EWICLASS", nothing(EWICLASS));
}

// Clears the verification marks that the registers show as "!".
void reset_data_set_admin() { data_set_admin::marks() = data_set_admin::Marks{}; }

}  // namespace kpr
