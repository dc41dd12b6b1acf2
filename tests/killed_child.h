// A job run in a child process killed at its n-th change: every write,
// rename, flush, truncation and erasure counts (see write_counter.h), the
// flushes to the device skipped but counted, as only a power cut would
// need them. The test binary links write_counter.cpp.
#pragma once

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

#include "tests/write_counter.h"

namespace kpr::testing_support {

// Runs `work` in a child killed at its n-th change (-1: never); whether it
// was killed. A child that ran to its end must have answered true.
inline bool killed_at_change(long n, const std::function<bool()>& work) {
  const pid_t child = ::fork();
  if (child == 0) {
    // The child never returns into the test runner, whatever happens.
    every_change_counts = true;
    flushes_skipped = true;
    writes_left = n;
    bool ok = false;
    try {
      ok = work();
    } catch (...) {
    }
    writes_left = -1;
    ::_exit(ok ? 0 : 1);
  }
  int status = 0;
  EXPECT_EQ(::waitpid(child, &status, 0), child);
  const bool killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
  if (!killed) {
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child ended " << status;
  }
  return killed;
}

}  // namespace kpr::testing_support
