// The registry's functions by name.
#include "framework/rights/rights_registry.h"
#include "platform/core/functions.h"

namespace kpr {

namespace {
// Arguments are counted from 1, as arg takes them, and each text argument goes through text_of.
std::string text_arg(std::span<Value> a, size_t i) { return text_of(arg(a, i)); }
}  // namespace

// Each entry binds a name to a lambda over the argument span; procedures answer a nil Value, so
// every registered function returns something.
void register_rights_registry_functions() {
  using Args = std::span<Value>;
  functions::add("VANT_SOU", [](Args a) { return VANT_SOU(text_arg(a, 1)); });
  functions::add("SOUSET", [](Args) { SOUSET(); return Value(); });
  functions::add("GETUSERPESEL", [](Args) { return Value(GETUSERPESEL()); });
  functions::add("CHECKIDFUN", [](Args a) {
    return Value(CHECKIDFUN(text_arg(a, 1), text_arg(a, 2), text_arg(a, 3), text_arg(a, 4)));
  });
  functions::add("PASSWORD", [](Args a) {
    Value typed = PASSWORD(text_arg(a, 1));
    // Any answer of PASSWORD that is not text becomes an empty string.
    return typed.is_text() ? typed : Value(std::string());
  });
  functions::add("LOGINPASSWD", [](Args a) { return Value(LOGINPASSWD(text_arg(a, 1))); });
  functions::add("GETPASSWD", [](Args a) { return Value(GETPASSWD(text_arg(a, 1))); });
  functions::add("EMPTYPASSWD", [](Args a) { return Value(EMPTYPASSWD(arg(a, 1))); });
  functions::add("NEWPASSWD", [](Args) { NEWPASSWD(); return Value(); });
  functions::add("LOGIN", [](Args) { return Value(LOGIN()); });
  functions::add("USTEWSOU", [](Args) { USTEWSOU(); return Value(); });
  functions::add("SOUINIT", [](Args) { SOUINIT(); return Value(); });
  functions::add("SOUEWID", [](Args) { SOUEWID(); return Value(); });
  // A first argument that is not a number runs FGEWID with 0.
  functions::add("FGEWID", [](Args a) { FGEWID(arg(a, 1).is_number() ? to_int(arg(a, 1).number()) : 0); return Value(); });
  functions::add("GETVANTUZ", [](Args) { GETVANTUZ(); return Value(); });
  functions::add("TESTUZ", [](Args a) { return Value(TESTUZ(text_arg(a, 1))); });
  functions::add("TESTUZ0", [](Args a) { return Value(TESTUZ0(text_arg(a, 1))); });
  functions::add("UZGR", [](Args a) {
    // The seventh argument gives the order, 1 when it is not a number; UZINGR, which takes no
    // mode, reads its order from the sixth.
    return Value(UZGR(arg(a, 1), text_arg(a, 2), text_arg(a, 3), text_arg(a, 4), text_arg(a, 5), text_arg(a, 6),
                      arg(a, 7).is_number() ? to_int(arg(a, 7).number()) : 1));
  });
  functions::add("UZINGR", [](Args a) {
    UZINGR(arg(a, 1), text_arg(a, 2), text_arg(a, 3), text_arg(a, 4), text_arg(a, 5),
           arg(a, 6).is_number() ? to_int(arg(a, 6).number()) : 1);
    return Value();
  });
  functions::add("FUNCINGROUP", [](Args a) {
    // Takes arguments 1, 2 and 4, the ones the check list's TAB block passes; the third is not
    // read.
    return FUNCINGROUP(to_int(arg(a, 1).number()), to_int(arg(a, 2).number()), arg(a, 4));
  });
}

}  // namespace kpr
