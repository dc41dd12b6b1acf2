// Keys, conditions and filters come as expression texts; they are compiled
// once here.
#include "platform/core/error.h"
#include "platform/expr/expr.h"
#include "platform/table/work_area.h"

namespace kpr::table {

namespace {

Value compiled_or_raise(std::string_view text, expr::Compiled c) {
  if (!c.ok()) {
    ErrorRef e = c.error;
    if (!e) {
      e = std::make_shared<ErrorObject>();
      e->gen_code = gen::Syntax;
      e->description = "Syntax error";
      e->operation = std::string(text);
    }
    raise_error(e);
    throw ErrorException(e);
  }
  return c.block;
}

}  // namespace

Value compile_expression(std::string_view text) { return compiled_or_raise(text, expr::compile(text)); }

Value compile_stored_expression(std::string_view text) { return compiled_or_raise(text, expr::compile_value(text)); }

}  // namespace kpr::table
