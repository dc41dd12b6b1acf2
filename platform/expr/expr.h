// The expression compiler: index keys, FOR and WHILE conditions, filters,
// scopes, report options, key macros and generator algorithms are texts in
// the family's expression notation. Each is compiled once into a tree of
// closures and then evaluated per record without parsing again.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/core/error.h"
#include "platform/core/value.h"

namespace kpr::expr {

// The notation: numbers, texts in "...", '...' and [...], .T./.F., NIL,
// arrays {a, b}, code blocks {|a, b| ...}; names (a field of the current
// area, else a named variable), FIELD->X, ALIAS->X, M->X; the operators of
// platform/expr/operators.h with the runtime's precedence; calls of
// functions registered for expressions; IIF()/IF() running only the chosen
// branch. ":=" assigns a block parameter, a field or a variable, and only
// inside a code block (a block literal, or a compile_block body). The
// macro operator "&" is not supported: such text does not compile.

// Compiles an expression text into a code block that evaluates it. Failures
// (syntax errors, names of functions that expression text may not reach)
// come back as an error object with a clear description, never as a crash;
// the block is nil then.
struct Compiled {
  Value block;    // a code block, or nil on failure
  ErrorRef error; // set on failure
  bool ok() const { return block.is_block(); }
};
Compiled compile(std::string_view text);

// Compiles a text that may only compute a value: ":=" is refused
// everywhere, inside block literals too. For texts from shared files that
// nothing needs to assign (generator algorithms); evaluated under the step
// budget below. While such a text runs, whatever text a function it calls
// compiles (TYPE, a search's expression) is compiled value-only too, and
// EVAL runs no code block but those compiled value-only: a block from
// elsewhere (a variable's) could assign.
Compiled compile_value(std::string_view text);

// Text that comes from shared files (user forms, report filters and
// standards, and the generator's algorithms through compile_value) is
// evaluated under a budget: every function call and block run is a step,
// every kilobyte of text an operator or function reads, or the evaluation
// makes or copies, one more, and one evaluation (the outermost call of the
// block, with everything it calls) may take kStepBudget steps and make
// 256 MB of texts and arrays. Past them, or when the stop check (the screen
// toolkit's: Esc typed) answers true during a long evaluation, the
// evaluation ends with Stopped. Stopped is no error object: no local trap
// and no handler turns it into a value, so the run that evaluates ends.
inline constexpr uint64_t kStepBudget = 1000000;
Compiled compile_shared(std::string_view text);
// The steps of an evaluation from now on (kStepBudget unless set); answers
// the previous. For the fuzz targets, whose sanitizers make a step slow. A
// smaller budget also lowers the bytes an evaluation may make, from 256 MB
// to 256 bytes a step; a larger one keeps 256 MB.
uint64_t set_step_budget(uint64_t steps);

// While one lives, the budgeted evaluations on its thread share one budget
// of steps: each starts with the steps those before it used, so texts from
// a shared file that run one after another at one moment (the key macros
// of a start) take together what one evaluation may take. Once one of them
// is stopped by the operator, the rest stop at their first look at the
// budget. Nested, the outermost one holds.
class SharedBudget {
 public:
  SharedBudget();
  ~SharedBudget();
  SharedBudget(const SharedBudget&) = delete;
  SharedBudget& operator=(const SharedBudget&) = delete;
  // The steps the evaluations took so far.
  uint64_t used() const { return used_; }

 private:
  uint64_t used_ = 0;
  bool mine_ = false;
};

class Stopped : public std::runtime_error {
 public:
  enum Reason { Budget, Operator };
  Stopped(Reason reason, std::string expression);
  Reason reason() const { return reason_; }
  const std::string& expression() const { return expression_; }
  // The message box's text naming the expression, and that nothing was
  // written (the runs that evaluate budgeted text write nothing then).
  std::string message() const;
  static constexpr size_t kShownExpression = 200;

 private:
  Reason reason_;
  std::string expression_;
};

// Looked at now and then (a few times a second) while an evaluation under a
// budget runs long; true stops it.
void set_stop_check(bool (*check)());

// Compiles "{|params| text}" (S2B): a code block with parameters.
Compiled compile_block(std::string_view text, std::string_view params);

// The type letter of the text's value (TYPE()/XTYPE): "U" for an unknown
// name or a syntax error, "UE" for an error while evaluating, "UI" for a
// name of a function expression text may not call.
std::string type_of(std::string_view text);

// Registers the standard functions expression text may call, and the
// compiler's own functions, in the function registry.
void register_functions();

}  // namespace kpr::expr
