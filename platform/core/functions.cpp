#include "platform/core/functions.h"

#include <unordered_map>

#include "platform/core/error.h"
#include "platform/core/variables.h"

namespace kpr::functions {

namespace {
std::unordered_map<std::string, FunctionEntry>& table() {
  static std::unordered_map<std::string, FunctionEntry> t;
  return t;
}
}  // namespace

void add(std::string_view name, NativeFn fn, Reach reach) {
  std::string n = upper_name(name);
  table()[n] = FunctionEntry{n, std::move(fn), reach};
}

void add(std::string_view name, NativeFn fn, TextAppender append, Reach reach) {
  std::string n = upper_name(name);
  table()[n] = FunctionEntry{n, std::move(fn), reach, append};
}

const FunctionEntry* find(std::string_view name) {
  auto it = table().find(upper_name(name));
  return it == table().end() ? nullptr : &it->second;
}

const FunctionEntry* find_for_expression(std::string_view name) {
  const FunctionEntry* e = find(name);
  return e && e->reach == Reach::Expressions ? e : nullptr;
}

bool exists(std::string_view name) { return find(name) != nullptr; }

std::vector<FunctionEntry> all() {
  std::vector<FunctionEntry> out;
  out.reserve(table().size());
  for (const auto& [name, entry] : table()) out.push_back(entry);
  return out;
}

void replace_all(std::vector<FunctionEntry> entries) {
  table().clear();
  for (FunctionEntry& e : entries) table()[e.name] = std::move(e);
}

Value call(std::string_view name, std::span<Value> args) {
  const FunctionEntry* e = find(name);
  if (!e) {
    auto err = std::make_shared<ErrorObject>();
    err->gen_code = gen::NoFunc;
    err->sub_code = 1001;
    err->description = "Undefined function";
    err->operation = upper_name(name);
    raise_error(err);
    return {};
  }
  return e->fn(args);
}

}  // namespace kpr::functions
