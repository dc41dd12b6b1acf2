// Named variables: publics that live until exit and privates that live until
// the function that declared them returns. A private hides any variable of
// the same name for the functions it calls, as the register engines and the
// reports expect of the variables their callers create. Names compare
// without regard to case.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/core/value.h"

namespace kpr {

// Declares privates; they are released, newest first, when the scope ends.
class PrivateScope {
 public:
  PrivateScope();
  ~PrivateScope();
  PrivateScope(const PrivateScope&) = delete;
  PrivateScope& operator=(const PrivateScope&) = delete;

  // Creates (or, when this scope already declared it, resets) a private.
  Value& declare(std::string_view name, Value initial = {});

 private:
  size_t mark_;
};

namespace vars {

// The visible variable of that name (newest private, else public), or null.
Value* find(std::string_view name);
bool exists(std::string_view name);
// The variable's value, or nil when it does not exist.
Value get(std::string_view name);
// Assigns the visible variable; creates a public when none exists.
Value& set(std::string_view name, Value v);
// Creates the public when it does not exist yet (an existing one keeps its
// value, as a repeated PUBLIC declaration does) and answers it.
Value& declare_public(std::string_view name, Value initial = false);
// Removes the visible variable of that name (RELEASE).
void release(std::string_view name);
// Names (upper case) of the visible variables that match a pattern with "*"
// and "?" wildcards, compared without case; each name once.
std::vector<std::string> matching(std::string_view pattern);
// Drops every variable; for tests.
void reset();

}  // namespace vars

// Upper case of a name (ASCII letters only: names are identifiers).
std::string upper_name(std::string_view s);
// "*" and "?" wildcard match of a name, without regard to case.
bool name_matches(std::string_view pattern, std::string_view name);

// The text of a named variable; "" when it is missing or not a text.
inline std::string text_var(std::string_view name) { return text_of(vars::get(name)); }

}  // namespace kpr
