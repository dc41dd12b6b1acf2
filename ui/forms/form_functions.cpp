// The form engine's and the controls' functions in the function registry,
// under the names the program calls them by.
#include <optional>
#include <string>

#include "platform/core/functions.h"
#include "ui/screen/colour_dialog.h"
#include "ui/forms.h"

namespace kpr {
namespace {

using Args = std::span<Value>;

// Argument indexes are 1-based, as by_ref's a[i - 1] shows. A non-number, nil included, gives the
// fallback, so GETNEW's missing row and column fall back to the cursor.
int num(Args a, size_t i, int fallback = 0) { return arg(a, i).is_number() ? to_int(arg(a, i).number()) : fallback; }
// Any argument that is not text reads as the empty string.
std::string text(Args a, size_t i) { return arg(a, i).is_text() ? arg(a, i).text() : std::string(); }
// Anything not logical gives nullopt, so the callee can tell an omitted flag apart from false.
std::optional<bool> opt_logical(Args a, size_t i) {
  return arg(a, i).is_logical() ? std::optional<bool>(arg(a, i).logical()) : std::nullopt;
}

// A variable passed by reference: a value callback as it is, otherwise a
// callback over the caller's argument slot for the length of the call.
Value by_ref(Args a, size_t i) {
  // A block from the caller already reads and writes the variable itself, so it is passed on
  // unchanged.
  if (arg(a, i).is_block()) return arg(a, i);
  // An index outside the argument list gets a block that ignores writes and always reads nil.
  if (i < 1 || i > a.size()) return Value::block([](std::span<Value>) { return Value(); });
  Value* slot = &a[i - 1];
  // Called with a value, the block stores it in the slot. Called with none, it only reads. Either
  // way it returns the slot's current value, the same get/set convention as variable_block in
  // get.cpp.
  return Value::block([slot](std::span<Value> v) -> Value {
    if (!v.empty()) *slot = v[0];
    return *slot;
  });
}

// Every function in this file is registered with program reach.
void add(std::string_view name, NativeFn fn) { functions::add(name, std::move(fn), Reach::Program); }

template <class F>
Value with_get(Args a, size_t i, F f) {
  // A non-get argument makes f skip and the function return nil, so each wrapped function quietly
  // does nothing on a wrong argument.
  BGet* g = as_get(arg(a, i));
  if (!g) return {};
  return f(*g);
}

// The variable is argument 1 here and is taken by reference. Strictness is read with logical()
// directly, with no default as there is for the orders and prefix.
ComboTable combo_display_args(Args a) {
  ComboTable t;
  t.var = by_ref(a, 1);
  t.value_cb = arg(a, 2);
  t.key_cb = arg(a, 3);
  t.value_order = num(a, 4);
  t.scope_order = num(a, 5);
  t.prefix = text(a, 6);
  t.strict = arg(a, 7).logical();
  t.description_cb = arg(a, 8);
  t.field_name = text(a, 9);
  return t;
}

// Argument 1 is the get itself, taken by CBDBEDIT's with_get, so the table starts at argument 2.
ComboTable combo_edit_args(Args a) {
  ComboTable t;
  t.var = by_ref(a, 2);
  t.value_cb = arg(a, 3);
  t.key_cb = arg(a, 4);
  t.columns = arg(a, 5);
  t.lookup_order = num(a, 6);
  t.browse_order = num(a, 7);
  // The edit form has no scope order of its own and scopes by the browse order.
  t.scope_order = t.browse_order;
  t.prefix = text(a, 8);
  t.strict = arg(a, 9).logical();
  t.not_in_list = arg(a, 10);
  t.description_cb = arg(a, 11);
  t.prefix_in_lookup = arg(a, 12).logical();
  return t;
}

void register_engine() {
  add("GETSYSPREPARE", [](Args) { GETSYSPREPARE(); return Value(); });
  add("GETNEW", [](Args a) {
    Console& c = console();
    return new_get(num(a, 1, c.row()), num(a, 2, c.col()), arg(a, 3), text(a, 4), text(a, 5), text(a, 6));
  });
  add("NORMALGET", [](Args a) { return NORMALGET(arg(a, 1), text(a, 2), text(a, 3), arg(a, 4), arg(a, 5)); });
  add("ALERTGET", [](Args a) {
    return ALERTGET(arg(a, 1), text(a, 2), text(a, 3), arg(a, 4), arg(a, 5), arg(a, 6), arg(a, 7), arg(a, 8),
                    arg(a, 9), num(a, 10), num(a, 11));
  });
  add("GETCARGOPREPARE", [](Args a) {
    return GETCARGOPREPARE(arg(a, 1), arg(a, 2), arg(a, 3), arg(a, 4), arg(a, 5), arg(a, 6));
  });
  // Only arguments 1, 2, 3 and 5 are passed on; the fourth position is not read.
  add("READMODAL", [](Args a) { return Value(READMODAL(arg(a, 1), num(a, 2), num(a, 3), arg(a, 5).logical())); });
  // With no arguments GETACTIVE is called without one; otherwise argument 1 is handed over.
  add("GETACTIVE", [](Args a) { return a.empty() ? GETACTIVE() : GETACTIVE(arg(a, 1)); });
  add("SETNEXTPOS", [](Args a) { SETNEXTPOS(num(a, 1)); return Value(); });
  add("GETFROMLIST", [](Args a) { return GETFROMLIST(num(a, 1)); });
  add("READEXIT", [](Args a) { return Value(READEXIT(opt_logical(a, 1))); });
  add("READINSERT", [](Args a) { return Value(READINSERT(opt_logical(a, 1))); });
  add("READKILL", [](Args) { READKILL(); return Value(); });
  add("UPDATED", [](Args) { return Value(UPDATED()); });
  add("RANGECHECK", [](Args a) {
    // Argument 2 is not read; the range bounds are arguments 3 and 4.
    return with_get(a, 1, [&](BGet& g) { return Value(RANGECHECK(g, arg(a, 3), arg(a, 4))); });
  });
  // The program calls this under the double-underscore name, and it maps to SETFORMAT.
  add("__SETFORMAT", [](Args a) { SETFORMAT(arg(a, 1)); return Value(); });
  add("GETPREVALIDATE", [](Args a) { return with_get(a, 1, [](BGet& g) { return Value(GETPREVALIDATE(g)); }); });
  add("GETPOSTVALIDATE", [](Args a) { return with_get(a, 1, [](BGet& g) { return Value(GETPOSTVALIDATE(g)); }); });
  add("GETAPPLYKEY", [](Args a) {
    return with_get(a, 1, [&](BGet& g) {
      int code = num(a, 2);
      // When the console's last event has the requested code, it is reused whole, so whatever else
      // it carries is kept. Otherwise a bare key event is built from the code alone.
      const Event& last = console().last();
      GETAPPLYKEY(g, last.code == code ? last : Event::key(code));
      return Value();
    });
  });
  add("GETDOSETKEY", [](Args a) {
    // Here the get is the second argument, and the first is passed through to GETDOSETKEY.
    return with_get(a, 2, [&](BGet& g) {
      GETDOSETKEY(arg(a, 1), g);
      return Value();
    });
  });
  add("GETREADER", [](Args a) {
    return with_get(a, 1, [](BGet& g) {
      GETREADER(g);
      return Value();
    });
  });
}

void register_controls() {
  add("BUTTONNEW", [](Args a) {
    // The button kind defaults to a push button when argument 6 is not a number.
    return BUTTONNEW(arg(a, 1), arg(a, 2), arg(a, 3), num(a, 4), num(a, 5), num(a, 6, button::Push), arg(a, 7),
                     arg(a, 8), arg(a, 9), arg(a, 10), arg(a, 11));
  });
  add("BUTTONOK", [](Args a) { return BUTTONOK(arg(a, 1), arg(a, 2), num(a, 3), num(a, 4), arg(a, 5)); });
  add("BUTTONCANCEL", [](Args a) { return BUTTONCANCEL(arg(a, 1), arg(a, 2), num(a, 3), num(a, 4), arg(a, 5)); });
  add("WRITEDISPLAY", [](Args a) { return WRITEDISPLAY(arg(a, 1)); });
  add("DDARNEW", [](Args a) { return DDARNEW(num(a, 1)); });
  // DDARADD and DDARDEFAULT return their array argument, so calls can be nested.
  add("DDARADD", [](Args a) { DDARADD(arg(a, 1), arg(a, 2), arg(a, 3)); return arg(a, 1); });
  add("DDARDEFAULT", [](Args a) { DDARDEFAULT(arg(a, 1), num(a, 2)); return arg(a, 1); });
  add("DDARPOSITION", [](Args a) { return Value(DDARPOSITION(arg(a, 1), arg(a, 2))); });
  add("DDARDISPLAY", [](Args a) { return Value(DDARDISPLAY(arg(a, 1), by_ref(a, 2))); });
  add("DDARDESC", [](Args a) { return Value(DDARDESC(arg(a, 1), arg(a, 2))); });
  add("DDAREDIT", [](Args a) {
    return with_get(a, 1, [&](BGet& g) {
      DDAREDIT(g, arg(a, 2), by_ref(a, 3));
      return Value();
    });
  });
  add("DDDBDISPLAY", [](Args a) {
    return Value(DDDBDISPLAY(by_ref(a, 1), arg(a, 2), arg(a, 3), num(a, 4), num(a, 5), text(a, 6)));
  });
  add("DDDBEDIT", [](Args a) {
    return with_get(a, 1, [&](BGet& g) {
      DDDBEDIT(g, by_ref(a, 2), arg(a, 3), arg(a, 4), num(a, 5), num(a, 6), text(a, 7));
      return Value();
    });
  });
  // The skip count is converted with long() rather than num, and the result goes back as a number.
  add("DDSKIP", [](Args a) { return Value(double(DDSKIP(long(arg(a, 1).number()), arg(a, 2), text(a, 3)))); });
  add("CBDBDISPLAY", [](Args a) { return Value(CBDBDISPLAY(combo_display_args(a))); });
  add("CBDBEDIT", [](Args a) {
    return with_get(a, 1, [&](BGet& g) { return Value(CBDBEDIT(g, combo_edit_args(a))); });
  });
  add("NOTINLIST", [](Args a) { return Value(NOTINLIST(arg(a, 1))); });
}

void register_colour_dialog() {
  add("KOLOR", [](Args) { KOLOR(); return Value(); });
  add("MYCOLOR", [](Args a) { return Value(MYCOLOR(num(a, 1), num(a, 2), text(a, 3), text(a, 4))); });
}

}  // namespace

// Calls the three registration groups in turn: engine, controls, then the colour dialog.
void register_form_functions() {
  register_engine();
  register_controls();
  register_colour_dialog();
}

}  // namespace kpr
