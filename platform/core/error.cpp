#include "platform/core/error.h"

#include <vector>


namespace kpr {

namespace {
ErrorHandler g_handler;
// Per thread: a trap set on a helper thread keeps its errors from the
// handler, which belongs to the thread driving the screen; each thread
// has its own call stack.
thread_local int g_trap_depth = 0;
thread_local std::vector<CallFrame> g_frames;

std::string describe(const ErrorObject& e) {
  std::string s = e.subsystem + "/" + std::to_string(e.sub_code) + " (" + std::to_string(e.gen_code) + ") " +
                  e.description;
  if (!e.operation.empty()) s += ": " + e.operation;
  if (!e.filename.empty()) s += " [" + e.filename + "]";
  return s;
}
}  // namespace

ErrorException::ErrorException(ErrorRef e) : err_(std::move(e)), what_(describe(*err_)) {}

ErrorHandler set_error_handler(ErrorHandler h) {
  auto old = std::move(g_handler);
  g_handler = std::move(h);
  return old;
}

const ErrorHandler& error_handler() { return g_handler; }

ErrorAnswer raise_error(const ErrorRef& e) {
  if (e->function.empty() && !g_frames.empty()) {
    e->function = g_frames.back().function;
    e->line = g_frames.back().line;
  }
  if (g_trap_depth > 0 || !g_handler) throw ErrorException(e);
  ErrorAnswer a = g_handler(e);
  bool allowed = (a.kind == ErrorAnswer::Retry && e->can_retry) ||
                 (a.kind == ErrorAnswer::Default && e->can_default) ||
                 (a.kind == ErrorAnswer::Substitute && e->can_substitute);
  if (!allowed) throw ErrorException(e);
  if (a.kind == ErrorAnswer::Retry) ++e->tries;
  return a;
}

ErrorAnswer raise_error(int gen_code, std::string description, std::string operation, int sub_code,
                        bool can_default, bool can_retry, bool can_substitute, std::string subsystem) {
  auto e = std::make_shared<ErrorObject>();
  e->gen_code = gen_code;
  e->description = std::move(description);
  e->operation = std::move(operation);
  e->sub_code = sub_code;
  e->can_default = can_default;
  e->can_retry = can_retry;
  e->can_substitute = can_substitute;
  e->subsystem = std::move(subsystem);
  return raise_error(e);
}

Value raise_argument_error(int sub_code, std::string operation, std::span<const Value> args) {
  auto e = std::make_shared<ErrorObject>();
  e->gen_code = gen::Arg;
  e->sub_code = sub_code;
  e->description = "Argument error";
  e->operation = std::move(operation);
  e->args = Value::array(Array(args.begin(), args.end()));
  e->can_substitute = true;
  return raise_error(e).value;
}

Value raise_zero_divisor(int sub_code, std::string operation, const Value& a, const Value& b) {
  auto e = std::make_shared<ErrorObject>();
  e->gen_code = gen::ZeroDiv;
  e->sub_code = sub_code;
  e->description = "Zero divisor";
  e->operation = std::move(operation);
  e->args = make_array({a, b});
  e->can_substitute = true;
  return raise_error(e).value;
}

ErrorRef try_execute(const std::function<void()>& fn) {
  ++g_trap_depth;
  size_t frames = g_frames.size();
  try {
    fn();
  } catch (const ErrorException& ex) {
    --g_trap_depth;
    g_frames.resize(frames);
    return ex.error();
  } catch (...) {
    --g_trap_depth;
    g_frames.resize(frames);
    throw;
  }
  --g_trap_depth;
  return nullptr;
}

CallStackEntry::CallStackEntry(const char* function, int line) { g_frames.push_back({function, line}); }
CallStackEntry::~CallStackEntry() {
  if (!g_frames.empty()) g_frames.pop_back();
}

std::vector<CallFrame> call_stack() { return {g_frames.rbegin(), g_frames.rend()}; }

}  // namespace kpr
