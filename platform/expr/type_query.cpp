// TYPE() of expression text, and the functions the compiler itself offers to
// expression text.
#include <memory>

#include "platform/core/builtins.h"
#include "platform/core/error.h"
#include "platform/core/functions.h"
#include "platform/expr/expr.h"
#include "platform/expr/nodes.h"

namespace kpr::expr {

namespace {
constexpr int kSubType = 1121;
}  // namespace

std::string type_of(std::string_view text) {
  Compiled c = compile(text);
  if (!c.ok()) return c.error && c.error->gen_code == gen::NoFunc ? "UI" : "U";
  Value result;
  ErrorRef e = try_execute([&] { result = c.block.call(); });
  if (e) return e->gen_code == gen::NoVar || e->gen_code == gen::NoAlias ? "U" : "UE";
  return std::string(1, result.type_letter());
}

void register_functions() {
  register_core_functions();
  functions::add(
      "TYPE",
      [](std::span<Value> a) -> Value {
        if (!arg(a, 1).is_text())
          return raise_argument_error(kSubType, "TYPE", std::span<const Value>(a.data(), a.size()));
        return type_of(a[0].text());
      },
      Reach::Expressions);
  // EVAL(block, args...): the arguments reach the block by reference.
  functions::add(
      "EVAL",
      [](std::span<Value> a) -> Value {
        if (a.empty() || !a[0].is_block()) {
          auto e = std::make_shared<ErrorObject>();
          e->gen_code = gen::NoMethod;
          e->sub_code = 1004;
          e->description = "No exported method";
          e->operation = "EVAL";
          e->args = a.empty() ? make_array({}) : make_array({a[0]});
          e->can_substitute = true;
          return raise_error(e).value;
        }
        // A value-only text may run its own blocks only: one from a
        // variable may assign, or be the program's own.
        if (detail::in_values_only_run()) {
          const auto* runner = a[0].block_ref()->fn.target<detail::BodyRunner>();
          if (!runner || !runner->body->values_only) {
            auto e = std::make_shared<ErrorObject>();
            e->gen_code = gen::NoFunc;
            e->sub_code = 1001;
            e->description = "EVAL of a code block from outside a value-only expression";
            e->operation = "EVAL";
            e->args = make_array({a[0]});
            return raise_error(e).value;
          }
        }
        return a[0].call(a.subspan(1));
      },
      Reach::Expressions);
}

}  // namespace kpr::expr
