/*
 * Builds the launcher's dialog fields as objects of the screen toolkit, made by calling its
 * registered functions by name. Each field reads and writes one element of a shared store array
 * through callback blocks. check_box and drop_down hand a display block and an action block to
 * BUTTONNEW. text_field gives ALERTGET an element getter/setter. run passes the collected fields
 * to MYALERT, and afterwards the callers read their results from the store's elements.
 */
#include "framework/launcher/launcher_dialogs.h"

#include "platform/core/functions.h"

namespace kpr::launcher_dialogs {

namespace {
// Button-type numbers, passed to BUTTONNEW as its sixth argument.
constexpr int kCheckBox = 3, kDropDown = 4;
}

Value call(std::string_view name, std::initializer_list<Value> args) {
  // A missing toolkit function is not an error: nothing runs and nil comes back.
  if (!functions::exists(name)) return {};
  std::vector<Value> a(args);
  return functions::call(name, std::span<Value>(a));
}

Value element_block(Value store, size_t n) {
  // One block is both getter and setter. With no argument it returns element n; with an argument
  // it first stores that value, then returns it.
  return Value::block([store, n](std::span<Value> a) mutable -> Value {
    Value& v = at_ref(store, n);
    if (!a.empty()) v = a[0];
    return v;
  });
}

Value check_box(Value store, size_t n, std::string label, int row, int col) {
  Value shown = Value::block([store, n, label](std::span<Value>) {
    // Rebuilt on every redraw from the current element. A true element with label " Clock" shows
    // "[X] Clock".
    return Value(std::string(at(store, n).logical() ? "[X]" : "[ ]") + label);
  });
  // The action flips the element's logical value and returns nil.
  Value toggle = Value::block([store, n](std::span<Value>) mutable -> Value {
    Value& v = at_ref(store, n);
    v = Value(!v.logical());
    return {};
  });
  return call("BUTTONNEW", {shown, toggle, Value(), Value(row), Value(col), Value(kCheckBox)});
}

Value drop_down(Value store, size_t n, std::string prompt, const std::vector<std::pair<std::string, Value>>& items,
                int row, int col) {
  // The list is built once, and its entries keep the order of `items`.
  Value list = call("DDARNEW", {Value(1)});
  for (const auto& [label, value] : items) call("DDARADD", {list, Value(label), value});
  Value var = element_block(store, n);
  Value shown = Value::block([list, var, prompt](std::span<Value>) {
    Value shown_value = call("DDARDISPLAY", {list, var});
    return Value(prompt + text_of(shown_value));
  });
  Value edit = Value::block([list, var](std::span<Value> a) -> Value {
    if (!a.empty()) call("DDAREDIT", {a[0], list, var});
    return {};
  });
  // The element's current value, read through the block, is passed as BUTTONNEW's ninth argument.
  return call("BUTTONNEW", {shown, edit, Value(), Value(row), Value(col), Value(kDropDown), Value(), Value(),
                            var.call()});
}

Value text_field(Value store, size_t n, std::string prompt, std::string picture, int row, int col, Value post) {
  // The field is named after its element: n = 3 gives "POLE3".
  return call("ALERTGET", {element_block(store, n), Value("POLE" + std::to_string(n)), Value(picture), Value(), post,
                           Value(prompt), Value(), Value(), Value(), Value(row), Value(col)});
}

bool run(std::string_view title, Array fields) {
  // Only a MYALERT result of exactly 1 counts as confirmed.
  return call("MYALERT", {Value(std::string(title)), Value::array(std::move(fields))}).number() == 1;
}

}  // namespace kpr::launcher_dialogs
