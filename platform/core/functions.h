// The function registry: every function that is found by a name built at
// run time (register callbacks, report callbacks, start hooks) or called from
// expression text is registered here by its subsystem, explicitly, from one
// registration function of that subsystem.
//
// Expression text read from files (index keys, filters, report standards,
// generator algorithms, key macros) may reach only the functions registered
// with Reach::Expressions: the text, date and number functions and the
// program functions that keys, filters and algorithms need; never anything
// that writes files, runs programs or deletes data.
#pragma once

#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/value.h"

namespace kpr {

using NativeFn = std::function<Value(std::span<Value> args)>;

// The same function's text result appended to a buffer, for a key or a
// condition that joins several texts into one: no text of its own is built
// per call. Answers false, with the buffer untouched, for arguments it does
// not take; the function itself then answers (its error, as a rule).
using TextAppender = bool (*)(std::span<const Value> args, std::string& out);

enum class Reach {
  Program,      // callable by name from the program only
  Expressions,  // callable from expression text too
};

struct FunctionEntry {
  std::string name;  // upper case
  NativeFn fn;
  Reach reach = Reach::Program;
  TextAppender append = nullptr;  // only for functions whose value is a text
};

namespace functions {

// Registers (or replaces) a function. A replaced function loses the
// appender of the one it replaces.
void add(std::string_view name, NativeFn fn, Reach reach = Reach::Program);
// A function with a text value that can also append its value to a buffer.
void add(std::string_view name, NativeFn fn, TextAppender append, Reach reach);
// The entry of that name, or null.
const FunctionEntry* find(std::string_view name);
// Only functions that expression text may call.
const FunctionEntry* find_for_expression(std::string_view name);
bool exists(std::string_view name);
// Calls by name; a missing function raises the "no function" error.
Value call(std::string_view name, std::span<Value> args = {});

// Every registered function, and the registry put back to such a list, for
// a process that must take back what a run registered or replaced.
std::vector<FunctionEntry> all();
void replace_all(std::vector<FunctionEntry> entries);

}  // namespace functions

// Argument access for native functions: missing arguments read as nil.
inline const Value& arg(std::span<const Value> a, size_t i1) {
  static const Value nil;
  return i1 >= 1 && i1 <= a.size() ? a[i1 - 1] : nil;
}

}  // namespace kpr
