#include "ui/help/key_macros.h"

#include <string>
#include <vector>

#include "framework/module_identity.h"
#include "platform/console/console.h"
#include "platform/core/error.h"
#include "platform/core/functions.h"
#include "platform/core/text_functions.h"
#include "platform/core/variables.h"
#include "platform/expr/expr.h"
#include "platform/text/mem.h"
#include "ui/help/help_editor.h"
#include "ui/screen/alert.h"

namespace kpr {
namespace {

constexpr int kFirst = 2, kLast = 12;

// The public list of that name (shared: changes reach the variable),
// created or widened when needed.
Value list(std::string_view name) {
  Value* v = vars::find(name);
  if (!v || !v->is_array() || v->arr().size() < size_t(kLast)) {
    Value fresh = Value::array(size_t(kLast));
    if (v && v->is_array())
      for (size_t i = 1; i <= v->arr().size() && i <= size_t(kLast); ++i) at_ref(fresh, i) = at(*v, i);
    vars::set(name, fresh);
    return fresh;
  }
  return *v;
}

std::string definition(int n) {
  const Value s = at(list("TKLAWSTRING"), size_t(n));
  return s.is_text() ? s.text() : std::string();
}

// Types what the compiled definition of key n answers; one that runs past
// its budget, or is stopped with Esc, types nothing and says so.
Value type_macro(int n) {
  Value result;
  try {
    result = at(list("TKLAWBLOCK"), size_t(n))();
  } catch (const expr::Stopped& s) {
    MYALERT(s.message());
    return {};
  }
  if (result.is_text() && !result.text().empty()) console().keyboard(result.text());
  return {};
}

std::string file_or_default(const Value& file) {
  return file.is_text() && !alltrim(file.text()).empty() ? file.text() : PATHDEF();
}

std::string memvar(int n) { return "DEFMEM" + std::to_string(n); }

}  // namespace

int macro_key_code(int n) { return key::function_key(n); }

void create_macro_lists() {
  Value strings = list("TKLAWSTRING");
  list("TKLAWBLOCK");
  Value callbacks = list("TKLAWEVAL");
  for (int n = kFirst; n <= kLast; ++n) {
    if (!at(strings, size_t(n)).is_text()) at_ref(strings, size_t(n)) = std::string();
    if (!at(callbacks, size_t(n)).is_block())
      at_ref(callbacks, size_t(n)) = Value::block([n](std::span<Value>) { return type_macro(n); });
  }
}

void compile_macro(int n) {
  create_macro_lists();
  const std::string text = definition(n);
  Value block;
  if (text.empty()) {
    block = Value::block([](std::span<Value>) -> Value { return std::string(); });
  } else if (text.front() == '{' && text.back() == '}') {
    // The macro file lies where others can write it: its text may only
    // compute a value, within the budget, at the start as when the key is
    // pressed. One that runs past the budget types itself as written.
    expr::Compiled c = expr::compile_value(text);
    if (c.ok()) {
      Value result;
      try {
        ErrorRef failed = try_execute([&] { result = c.block(); });
        if (!failed && result.is_block()) block = result;
      } catch (const expr::Stopped&) {
      }
    }
  }
  if (!block.is_block())
    block = Value::block([n](std::span<Value>) -> Value { return definition(n); }, text);
  Value blocks = list("TKLAWBLOCK");
  at_ref(blocks, size_t(n)) = block;
}

void READTKLAW(const Value& file) {
  create_macro_lists();
  for (int n = kFirst; n <= kLast; ++n) vars::set(memvar(n), std::string());
  mem::Names definitions;
  for (int n = kFirst; n <= kLast; ++n) definitions.exact.push_back(memvar(n));
  mem::restore(file_or_default(file), definitions);
  Value strings = list("TKLAWSTRING");
  // The file is read at the start, before the login: its definitions run
  // on one budget together, not each on its own, so eleven costly ones
  // hold the start up as long as one may.
  expr::SharedBudget start;
  for (int n = kFirst; n <= kLast; ++n) {
    Value v = vars::get(memvar(n));
    at_ref(strings, size_t(n)) = v.is_text() ? v.text() : std::string();
    compile_macro(n);
  }
}

bool SAVETKLAW(const Value& file) {
  create_macro_lists();
  for (int n = kFirst; n <= kLast; ++n) vars::set(memvar(n), definition(n));
  const std::string name = file_or_default(file);
  if (functions::exists("VARSAVE")) {
    std::vector<Value> args{Value(name), Value("defmem*")};
    return functions::call("VARSAVE", args).logical();
  }
  return bool(mem::save(name, "defmem*"));
}

void DEFF() {
  create_macro_lists();
  std::vector<EntryField> fields;
  for (int n = kFirst; n <= kLast; ++n) {
    EntryField f;
    f.label = (n < 10 ? " F" : "F") + std::to_string(n) + ": ";
    f.value = padr(definition(n), 40);
    f.topic = Value("_KLAWFUN");
    fields.push_back(std::move(f));
  }
  const bool ok = entry_box("Podaj definicje klawiszy funkcyjnych:", fields);
  Value strings = list("TKLAWSTRING");
  for (int n = kFirst; n <= kLast; ++n) at_ref(strings, size_t(n)) = std::string(rtrim(fields[size_t(n - kFirst)].value));
  if (!ok) return;
  for (int n = kFirst; n <= kLast; ++n) compile_macro(n);
  SAVETKLAW();
}

void CZYT_DEF_KLAW() {
  create_macro_lists();
  const Value callbacks = list("TKLAWEVAL");
  for (int n = kFirst; n <= kLast; ++n) console().set_key(macro_key_code(n), at(callbacks, size_t(n)));
}

void ZER_DEF_KLAW() {
  for (int n = kFirst; n <= kLast; ++n) console().set_key(macro_key_code(n), Value());
}

void register_macro_functions() {
  functions::add("READTKLAW", [](std::span<Value> a) -> Value {
    READTKLAW(arg(a, 1));
    return {};
  });
  functions::add("SAVETKLAW", [](std::span<Value> a) -> Value { return SAVETKLAW(arg(a, 1)); });
  functions::add("DEFF", [](std::span<Value>) -> Value {
    DEFF();
    return {};
  });
  functions::add("CZYT_DEF_KLAW", [](std::span<Value>) -> Value {
    CZYT_DEF_KLAW();
    return {};
  });
  functions::add("ZER_DEF_KLAW", [](std::span<Value>) -> Value {
    ZER_DEF_KLAW();
    return {};
  });
}

}  // namespace kpr
