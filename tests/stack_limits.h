// Runs attacked code on a small stack: on a thread of its own with a stack
// of a given size, or as the main thread of a new process whose stack
// limit was lowered (as "ulimit -s" lowers it) before the test binary was
// started again for this one test.
#pragma once

#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstddef>
#include <functional>
#include <string>

namespace kpr::testing {

// Runs work on a new thread whose stack is stack_bytes; answers what work
// answered (false when the thread could not be made).
inline bool on_thread_with_stack(size_t stack_bytes, const std::function<bool()>& work) {
  struct Job {
    const std::function<bool()>* work;
    bool answer = false;
  } job{&work};
  pthread_attr_t attr;
  if (::pthread_attr_init(&attr) != 0) return false;
  ::pthread_attr_setstacksize(&attr, stack_bytes);
  pthread_t thread;
  const int made = ::pthread_create(
      &thread, &attr,
      [](void* p) -> void* {
        Job& j = *static_cast<Job*>(p);
        j.answer = (*j.work)();
        return nullptr;
      },
      &job);
  ::pthread_attr_destroy(&attr);
  if (made != 0) return false;
  ::pthread_join(thread, nullptr);
  return job.answer;
}

inline constexpr const char* kLoweredStackVariable = "KPR_LOWERED_STACK_RUN";

// True in the process in_process_with_lowered_stack started.
inline bool lowered_stack_run() { return ::getenv(kLoweredStackVariable) != nullptr; }

// The stack limit of this process, as that process sees it.
inline size_t stack_limit() {
  rlimit rl{};
  ::getrlimit(RLIMIT_STACK, &rl);
  return size_t(rl.rlim_cur);
}

// Starts this test binary again for the current test only, with the stack
// limit lowered to stack_bytes, the address space held to `bytes` (unless
// a sanitizer runs the tests) and an alarm after `seconds`; the test, in
// that process, knows it by lowered_stack_run() and does the attack on its
// main thread. Answers "" when that run passed, else how it ended.
inline std::string in_process_with_lowered_stack(size_t stack_bytes, size_t bytes = size_t(512) << 20,
                                                 unsigned seconds = 60) {
  const ::testing::TestInfo* t = ::testing::UnitTest::GetInstance()->current_test_info();
  const std::string filter = std::string("--gtest_filter=") + t->test_suite_name() + "." + t->name();
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  if (pid < 0) return "fork failed";
  if (pid == 0) {
    const rlimit stack{rlim_t(stack_bytes), rlim_t(stack_bytes)};
    if (::setrlimit(RLIMIT_STACK, &stack) != 0) ::_exit(4);
#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define KPR_STACK_LIMITS_SANITIZED 1
#endif
#endif
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__) && !defined(KPR_STACK_LIMITS_SANITIZED)
    const rlimit as{rlim_t(bytes), rlim_t(bytes)};
    ::setrlimit(RLIMIT_AS, &as);
#endif
    ::setenv(kLoweredStackVariable, "1", 1);
    ::alarm(seconds);  // kept across the exec
    ::execl("/proc/self/exe", "/proc/self/exe", filter.c_str(), "--gtest_brief=1", static_cast<char*>(nullptr));
    ::_exit(5);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (WIFEXITED(status)) {
    switch (WEXITSTATUS(status)) {
      case 0: return "";
      case 4: return "the stack limit could not be lowered";
      case 5: return "the test binary could not be started again";
      default: return "the run on the lowered stack failed (" + std::to_string(WEXITSTATUS(status)) + ")";
    }
  }
  if (WIFSIGNALED(status))
    return WTERMSIG(status) == SIGALRM ? "the run on the lowered stack hung (killed by its alarm)"
                                       : "the run on the lowered stack died of signal " + std::to_string(WTERMSIG(status));
  return "the run on the lowered stack ended oddly";
}

}  // namespace kpr::testing
