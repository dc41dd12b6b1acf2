// The report written for an unexpected error: seven sections (the company
// and rights, the error, its arguments, the call stack, the open tables,
// the environment and the screen), each line ended by CR LF, sections
// separated by 70 "*". The error log table keeps it in its memo and
// "ERRORS.TXT" collects it, each report followed by a form feed.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/core/error.h"
#include "platform/core/value.h"

namespace kpr {

// What the handler saw when the error arrived.
struct ErrorScene {
  std::optional<int> last_key;
  std::optional<int> row, col;
  std::vector<CallFrame> stack;     // innermost first, from the handler's caller outwards
  std::vector<std::string> screen;  // the rows of the screen, code page 852
};

// The scene now: the console's last key, cursor and screen, and the call
// stack without its innermost `skip` frames.
ErrorScene capture_error_scene(size_t skip = 0);

// The seven sections.
std::string error_report(const ErrorObject& e, const ErrorScene& scene);

// The fields of the error log row.
std::string error_log_code(const ErrorObject& e);       // ERROR, before cutting
std::string error_log_location(const ErrorObject& e);   // LOCATION
std::string error_log_operation(const ErrorObject& e);  // OPERATION, before cutting

// The call stack of the error message: up to 10 levels, each ";" + name
// padded to 22 + "(" + line + ")" padded to 6.
std::string message_call_stack(const std::vector<CallFrame>& stack);

// CALLSTACK / FRMCALLSTACK: the levels from the caller outwards, at most
// 10, name padded to 12 and "(" + line + ")" padded to 6, joined by ";" or
// by CR LF.
std::string CALLSTACK();
std::string FRMCALLSTACK();

}  // namespace kpr
