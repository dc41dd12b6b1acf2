// A child process run for what it prints: the tests of the benchmarks'
// goals read a benchmark's (or a goal check's) output and exit status as
// a user's terminal and CI would see them.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace kpr::test {

struct ChildOutput {
  std::string out;
  int status = -1;  // the exit status, -1 when the child did not exit
};

// Runs body in a child whose standard output (and with both_streams its
// errors too) goes into the answer; a body that returns ends the child
// with status 0.
template <class F>
ChildOutput run_child(F&& body, bool both_streams = false) {
  int p[2];
  if (pipe(p) != 0) return {};
  std::fflush(stdout);
  std::fflush(stderr);
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(p[1], 1);
    if (both_streams) dup2(p[1], 2);
    close(p[0]);
    close(p[1]);
    body();
    std::exit(0);
  }
  close(p[1]);
  ChildOutput r;
  char buf[4096];
  ssize_t n;
  while ((n = read(p[0], buf, sizeof buf)) > 0) r.out.append(buf, size_t(n));
  close(p[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

}  // namespace kpr::test
