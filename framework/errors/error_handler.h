// framework/errors/: the global error handler, local traps, error texts and the report of an unexpected error.
//
// The module's global error handler and the local traps.
//
// A few errors are expected and answered so that the failing operation
// goes on: division by zero gives 0; a table another workstation holds and
// a refused append lock give false with the network-error flag set; a
// printer error lets the user retry, send the print to a file or leave.
// Every other error is written to the error log table (ERRORLOG), shown
// with its call stack, optionally appended to "ERRORS.TXT", and ends the
// module: the tables are committed and closed and ModuleExit carries a
// non-zero exit code to main().
#pragma once

#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "framework/errors/error_report.h"
#include "platform/core/error.h"
#include "platform/core/value.h"

namespace kpr {

// The exit code of a module ended by an error.
inline constexpr int kErrorExitCode = 1;

// An error object as the program passes it around (ERREXECUTE's result).
class ErrorValue : public Object {
 public:
  explicit ErrorValue(ErrorRef e) : error(std::move(e)) {}
  std::string class_name() const override { return "ERROR"; }
  ErrorRef error;
};
Value error_value(ErrorRef e);
// The error behind such a value; null for anything else.
ErrorRef error_of(const Value& v);

// Installs DEFERROR as the global handler.
void ERRORSYS();
ErrorAnswer DEFERROR(const ErrorRef& e);

// Runs the block with the arguments under a local trap. On success
// `result` receives the block's value and null is answered; on an error
// `result` becomes nil and the error is answered.
ErrorRef ERREXECUTE(Value& result, const Value& block, std::span<Value> args = {});
// Compiles "{|params| text}" under the trap; nil when the text is not text,
// is empty or does not compile. The error, if any, goes to *error.
Value S2B(const Value& text, std::string_view params = {}, ErrorRef* error = nullptr);

// Appends the error's row to ERRORLOG (table 13) with the report in its
// memo. False when the table cannot be opened.
bool ERRORTODBF(const ErrorObject& e, const ErrorScene& scene);
// Appends the report and a form feed to "ERRORS.TXT" in the current
// directory.
bool ERRORTOFILE(const ErrorObject& e, const ErrorScene& scene);
// The same with the report already made.
bool write_error_log(const ErrorObject& e, const std::string& report);
bool append_error_text(const std::string& report);

void register_error_handler_functions();

}  // namespace kpr
