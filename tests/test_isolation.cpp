// Every test binary links this file: each test, and each test suite, starts
// from the function registry, the public variables and the environment
// variables the one before it found. A test registers a subsystem's
// functions and puts in stand-ins, often closures over the fixture or over
// the test's own locals, declares the module's publics, and points
// CUPS_SERVER, HOME, PATH and the like somewhere of its own; run in one
// process with other tests, those would reach the tests after it (and call
// into a fixture long gone). CI runs each test in a process of its own, but
// a whole binary must pass too, in any order.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <map>
#include <string>
#include <vector>

#include "platform/core/functions.h"
#include "platform/core/variables.h"

extern char** environ;

namespace {

using Environment = std::map<std::string, std::string>;

Environment environment_now() {
  Environment e;
  for (char** v = environ; v && *v; ++v) {
    const std::string entry = *v;
    const size_t eq = entry.find('=');
    if (eq != std::string::npos && eq > 0) e.emplace(entry.substr(0, eq), entry.substr(eq + 1));
  }
  return e;
}

void put_back(const Environment& before) {
  for (const auto& [name, value] : environment_now())
    if (!before.contains(name)) ::unsetenv(name.c_str());
  for (const auto& [name, value] : before) {
    const char* now = ::getenv(name.c_str());
    if (!now || value != now) ::setenv(name.c_str(), value.c_str(), 1);
  }
}

// The public variables (between tests no private is declared).
using Publics = std::vector<std::pair<std::string, kpr::Value>>;

Publics publics_now() {
  Publics p;
  for (const std::string& name : kpr::vars::matching("*")) p.emplace_back(name, kpr::vars::get(name));
  return p;
}

void put_back(const Publics& before) {
  kpr::vars::reset();
  for (const auto& [name, value] : before) kpr::vars::set(name, value);
}

struct Saved {
  std::vector<kpr::FunctionEntry> functions;
  Environment environment;
  Publics publics;

  void take() {
    functions = kpr::functions::all();
    environment = environment_now();
    publics = publics_now();
  }
  void give_back() {
    kpr::functions::replace_all(std::move(functions));
    put_back(environment);
    put_back(publics);
  }
};

class PutBack : public ::testing::EmptyTestEventListener {
  Saved suite_, test_;

  // Before the suite's own set-up and after its tear-down; before each
  // fixture is made and after it is gone.
  void OnTestSuiteStart(const ::testing::TestSuite&) override { suite_.take(); }
  void OnTestSuiteEnd(const ::testing::TestSuite&) override { suite_.give_back(); }
  void OnTestStart(const ::testing::TestInfo&) override { test_.take(); }
  void OnTestEnd(const ::testing::TestInfo&) override { test_.give_back(); }
};

const bool listening = [] {
  ::testing::UnitTest::GetInstance()->listeners().Append(new PutBack);
  return true;
}();

}  // namespace
