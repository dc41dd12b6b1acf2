#include "data/dictionary.h"

#include "framework/settings/typed_value_text.h"
#include "platform/core/functions.h"

namespace kpr {

namespace {

// Index (0-based) of the key's pair, or -1.
long find_key(const Value& d, const Value& key) {
  if (!d.is_array()) return -1;
  const Array& a = d.arr();
  for (size_t i = 0; i < a.size(); ++i)
    if (at(a[i], 1).same(key)) return long(i);
  return -1;
}

}  // namespace


Value DICTNEW() { return Value::array(); }
Value DICTKEY(const Value& pair) { return at(pair, 1); }
Value DICTVALUE(const Value& pair) { return at(pair, 2); }

Value DICTSCAN(const Value& d, const Value& key) {
  long i = find_key(d, key);
  return i < 0 ? Value() : deep_copy(at(d.arr()[size_t(i)], 2));
}

Value DICTPUT(const Value& d, const Value& key, const Value& value) {
  return DICTPUTPAIR(d, make_array({key, value}));
}

Value DICTPUTPAIR(const Value& d, const Value& pair) {
  if (!d.is_array()) return {};
  long i = find_key(d, at(pair, 1));
  Value copy = deep_copy(pair);
  if (i < 0) {
    d.arr().push_back(std::move(copy));
    return {};
  }
  Value old = std::move(d.arr()[size_t(i)]);
  d.arr()[size_t(i)] = std::move(copy);
  return old;  // no longer stored anywhere: the caller's own copy
}

Value DICTCHANGE(const Value& d, const Value& key, const Value& new_key, const Value& new_value) {
  long i = find_key(d, key);
  if (i < 0) return {};
  Value old = std::move(d.arr()[size_t(i)]);
  d.arr()[size_t(i)] = deep_copy(make_array({new_key, new_value}));
  return old;
}

Value DICTREMOVE(const Value& d, const Value& key) {
  long i = find_key(d, key);
  if (i < 0) return {};
  Value old = std::move(d.arr()[size_t(i)]);
  d.arr().erase(d.arr().begin() + i);
  return old;
}

void DICTEVAL(const Value& d, const Value& closure) {
  if (!d.is_array()) return;
  // By index: the closure may change the dictionary while it runs.
  for (size_t i = 0; i < d.arr().size(); ++i) {
    Value pair = d.arr()[i];
    closure(at(pair, 2), at(pair, 1));
  }
}

bool DICTREAD(const std::string& path, Value& d) {
  Value read;
  if (!READARRAY(path, read) || !read.is_array()) return false;
  d = std::move(read);
  return true;
}

bool DICTWRITE(const std::string& path, const Value& d) { return WRITEARRAY(path, d); }

void register_dictionary_functions() {
  functions::add("DICTNEW", [](std::span<Value>) { return DICTNEW(); });
  functions::add("DICTKEY", [](std::span<Value> a) { return DICTKEY(arg(a, 1)); });
  functions::add("DICTVALUE", [](std::span<Value> a) { return DICTVALUE(arg(a, 1)); });
  functions::add("DICTSCAN", [](std::span<Value> a) { return DICTSCAN(arg(a, 1), arg(a, 2)); });
  functions::add("DICTPUT", [](std::span<Value> a) { return DICTPUT(arg(a, 1), arg(a, 2), arg(a, 3)); });
  functions::add("DICTPUTPAIR", [](std::span<Value> a) { return DICTPUTPAIR(arg(a, 1), arg(a, 2)); });
  functions::add("DICTCHANGE", [](std::span<Value> a) {
    return DICTCHANGE(arg(a, 1), arg(a, 2), arg(a, 3), arg(a, 4));
  });
  functions::add("DICTREMOVE", [](std::span<Value> a) { return DICTREMOVE(arg(a, 1), arg(a, 2)); });
  functions::add("DICTEVAL", [](std::span<Value> a) {
    DICTEVAL(arg(a, 1), arg(a, 2));
    return Value();
  });
  functions::add("DICTREAD", [](std::span<Value> a) {
    if (!arg(a, 1).is_text()) return Value(false);
    Value d;
    if (!DICTREAD(arg(a, 1).text(), d)) return Value(false);
    if (a.size() >= 2) a[1] = std::move(d);
    return Value(true);
  });
  functions::add("DICTWRITE", [](std::span<Value> a) {
    return Value(arg(a, 1).is_text() && DICTWRITE(arg(a, 1).text(), arg(a, 2)));
  });
}

}  // namespace kpr
