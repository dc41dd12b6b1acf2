#include "platform/core/variables.h"

#include <algorithm>
#include <deque>
#include <map>
#include <set>
#include <unordered_map>

#include "platform/core/wildcard.h"

namespace kpr {

std::string upper_name(std::string_view s) {
  std::string r(s);
  for (auto& c : r)
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  return r;
}

bool name_matches(std::string_view p, std::string_view n) { return wildcard_match(p, n, true); }

namespace {

struct Private {
  std::string name;  // upper case
  Value value;
};

struct Store {
  std::unordered_map<std::string, Value> publics;
  // Privates in declaration order; a name's visible private is its last one.
  std::deque<Private> privates;  // deque: references stay valid as it grows
  std::unordered_map<std::string, std::vector<size_t>> index;  // name -> positions
};

Store& store() {
  static Store s;
  return s;
}

Value* find_upper(const std::string& n) {
  auto& s = store();
  auto it = s.index.find(n);
  if (it != s.index.end() && !it->second.empty()) return &s.privates[it->second.back()].value;
  auto p = s.publics.find(n);
  return p == s.publics.end() ? nullptr : &p->second;
}

}  // namespace

PrivateScope::PrivateScope() : mark_(store().privates.size()) {}

PrivateScope::~PrivateScope() {
  auto& s = store();
  while (s.privates.size() > mark_) {
    auto& v = s.index[s.privates.back().name];
    if (!v.empty()) v.pop_back();
    s.privates.pop_back();
  }
}

Value& PrivateScope::declare(std::string_view name, Value initial) {
  auto& s = store();
  std::string n = upper_name(name);
  auto& positions = s.index[n];
  if (!positions.empty() && positions.back() >= mark_) {
    Value& v = s.privates[positions.back()].value;
    v = std::move(initial);
    return v;
  }
  positions.push_back(s.privates.size());
  s.privates.push_back({n, std::move(initial)});
  return s.privates.back().value;
}

namespace vars {

Value* find(std::string_view name) { return find_upper(upper_name(name)); }
bool exists(std::string_view name) { return find(name) != nullptr; }
Value get(std::string_view name) {
  Value* v = find(name);
  return v ? *v : Value();
}

Value& set(std::string_view name, Value v) {
  std::string n = upper_name(name);
  if (Value* p = find_upper(n)) {
    *p = std::move(v);
    return *p;
  }
  return store().publics[n] = std::move(v);
}

Value& declare_public(std::string_view name, Value initial) {
  auto [it, fresh] = store().publics.try_emplace(upper_name(name), std::move(initial));
  (void)fresh;
  return it->second;
}

void release(std::string_view name) {
  auto& s = store();
  std::string n = upper_name(name);
  auto it = s.index.find(n);
  if (it != s.index.end() && !it->second.empty()) {
    // A released private stays declared (its function still owns it) but
    // holds nothing, as RELEASE does.
    s.privates[it->second.back()].value = Value();
    return;
  }
  s.publics.erase(n);
}

std::vector<std::string> matching(std::string_view pattern) {
  auto& s = store();
  std::set<std::string> names;
  for (auto& [n, v] : s.publics)
    if (name_matches(pattern, n)) names.insert(n);
  for (auto& p : s.privates)
    if (name_matches(pattern, p.name)) names.insert(p.name);
  return {names.begin(), names.end()};
}

void reset() {
  auto& s = store();
  s.publics.clear();
  s.privates.clear();
  s.index.clear();
}

}  // namespace vars
}  // namespace kpr
