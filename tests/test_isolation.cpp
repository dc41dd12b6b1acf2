// Every test binary links this file: each test starts from the function
// registry the test before it found. A test registers a subsystem's functions
// and puts in stand-ins, often closures over the fixture or over the test's
// own locals; run in one process with other tests, those would reach the
// tests after it (and call into a fixture long gone). CI runs each test in a
// process of its own, but a whole binary must pass too, in any order.
#include <gtest/gtest.h>

#include <vector>

#include "platform/core/functions.h"

namespace {

class FunctionsPutBack : public ::testing::EmptyTestEventListener {
  std::vector<kpr::FunctionEntry> before_;

  // Before the fixture is made and after it is gone.
  void OnTestStart(const ::testing::TestInfo&) override { before_ = kpr::functions::all(); }
  void OnTestEnd(const ::testing::TestInfo&) override { kpr::functions::replace_all(std::move(before_)); }
};

const bool listening = [] {
  ::testing::UnitTest::GetInstance()->listeners().Append(new FunctionsPutBack);
  return true;
}();

}  // namespace
