// Run-time error objects and the way a failing operation asks what to do.
//
// A failing operation builds an ErrorObject and calls raise_error(). The
// answer comes from the innermost handler: a local trap (try_execute) ends
// the operation by unwinding with the error; the global handler (installed
// by the framework at start-up) may tell the operation to retry, to go on
// with a default, or to go on with a substitute value, exactly as the
// failing operation allows. With no handler installed the error unwinds as
// an ErrorException, so nothing goes on silently.
#pragma once

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "platform/core/value.h"

namespace kpr {

// General codes the program reacts to.
namespace gen {
inline constexpr int Arg = 1;
inline constexpr int Bound = 2;
inline constexpr int StrOverflow = 3;
inline constexpr int NumOverflow = 4;
inline constexpr int ZeroDiv = 5;
inline constexpr int NumErr = 6;
inline constexpr int Syntax = 7;
inline constexpr int CompTooComplex = 8;
inline constexpr int Mem = 11;
inline constexpr int NoFunc = 12;
inline constexpr int NoMethod = 13;
inline constexpr int NoVar = 14;
inline constexpr int NoAlias = 15;
inline constexpr int NoVarMethod = 16;
inline constexpr int BadAlias = 17;
inline constexpr int DupAlias = 18;
inline constexpr int Create = 20;
inline constexpr int Open = 21;
inline constexpr int Close = 22;
inline constexpr int Read = 23;
inline constexpr int Write = 24;
inline constexpr int Print = 25;
inline constexpr int Unsupported = 30;
inline constexpr int Limit = 31;
inline constexpr int Corruption = 32;
inline constexpr int DataType = 33;
inline constexpr int DataWidth = 34;
inline constexpr int NoTable = 35;
inline constexpr int NoOrder = 36;
inline constexpr int Shared = 37;
inline constexpr int Unlocked = 38;
inline constexpr int ReadOnly = 39;
inline constexpr int AppendLock = 40;
inline constexpr int Lock = 41;
}  // namespace gen

struct ErrorObject {
  int severity = 2;          // 1 warning, 2 error, 3 catastrophic
  int gen_code = 0;          // general code (namespace gen)
  std::string subsystem = "BASE";
  int sub_code = 0;
  int os_code = 0;           // DOS-style code (32 = sharing violation)
  std::string description;
  std::string filename;
  std::string operation;
  Value args;                // array of the operation's arguments, or nil
  bool can_default = false;
  bool can_retry = false;
  bool can_substitute = false;
  int tries = 0;
  // Where the error arose, for the report's call stack.
  std::string function;
  int line = 0;
};
using ErrorRef = std::shared_ptr<ErrorObject>;

// The handler's answer. Retry only when the error allows it, Default only
// when can_default, Substitute only when can_substitute.
struct ErrorAnswer {
  enum Kind { Retry, Default, Substitute } kind = Default;
  Value value;
};

// Thrown to unwind to a local trap, or out of the program when no handler
// takes the error.
class ErrorException : public std::exception {
 public:
  explicit ErrorException(ErrorRef e);
  const char* what() const noexcept override { return what_.c_str(); }
  const ErrorRef& error() const { return err_; }

 private:
  ErrorRef err_;
  std::string what_;
};

// Thrown to end the module (the fatal path of the global handler, a failed
// login): unwinds to main(), which exits with the code.
class ModuleExit : public std::exception {
 public:
  explicit ModuleExit(int code) : code_(code) {}
  int code() const { return code_; }
  const char* what() const noexcept override { return "module exit"; }

 private:
  int code_;
};

using ErrorHandler = std::function<ErrorAnswer(const ErrorRef&)>;

// Installs the global handler and answers the previous one.
ErrorHandler set_error_handler(ErrorHandler h);
const ErrorHandler& error_handler();

// Asks the innermost handler. Never returns an answer the error does not
// allow: such an answer unwinds as ErrorException instead.
ErrorAnswer raise_error(const ErrorRef& e);

// Convenience for the common "build and raise" case.
ErrorAnswer raise_error(int gen_code, std::string description, std::string operation = {},
                        int sub_code = 0, bool can_default = false, bool can_retry = false,
                        bool can_substitute = false, std::string subsystem = "BASE");

// The runtime's argument error of a function or an operator (general code
// Arg, its subcode, the operation and its arguments). The handler may
// substitute a result, which is answered; it may not default.
Value raise_argument_error(int sub_code, std::string operation, std::span<const Value> args);

// The zero divisor of "/", "%" and MOD: the handler may substitute a result
// (and may not default).
Value raise_zero_divisor(int sub_code, std::string operation, const Value& a, const Value& b);

// The local trap: runs fn with every error unwinding to here. Answers the
// error object, or nullptr when fn finished. While it runs, the global
// handler is not asked.
ErrorRef try_execute(const std::function<void()>& fn);

// The last runtime function entered, kept for the error report's call stack.
struct CallFrame {
  const char* function;
  int line;
};
class CallStackEntry {
 public:
  CallStackEntry(const char* function, int line);
  ~CallStackEntry();
  CallStackEntry(const CallStackEntry&) = delete;
  CallStackEntry& operator=(const CallStackEntry&) = delete;
};
std::vector<CallFrame> call_stack();  // innermost first

}  // namespace kpr
