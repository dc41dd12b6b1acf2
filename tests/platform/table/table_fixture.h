// Shared set-up of the table tests: a scratch directory per test, error
// capture, child processes standing for other workstations, and the
// outside readers and writers used for compatibility.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

#include "platform/core/error.h"
#include "platform/core/settings.h"
#include "platform/expr/expr.h"
#include "platform/table/work_area.h"
#include "platform/text/paths.h"

namespace kpr::table::testing {

class TableTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/kpr_table_XXXXXX";
    dir_ = mkdtemp(tmpl);
    paths::set_drive('C', dir_);
    expr::register_functions();
    install_field_source();
    settings().deleted = true;
    settings().exclusive = false;
    settings().softseek = false;
    select(1);
  }
  void TearDown() override {
    close_all();
    std::string cmd = "rm -rf '" + dir_ + "'";
    (void)!std::system(cmd.c_str());
  }
  // The program's name of a file in the scratch directory, and its name on
  // disk.
  static std::string path(const std::string& name) { return "C:\\" + name; }
  std::string host(const std::string& name) const { return dir_ + "/" + name; }

  static std::string read_file(const std::string& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  static void write_file(const std::string& p, const std::string& bytes) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << bytes;
  }
  // Runs a Python script with Debian's interpreter (the dbf and dbfread
  // modules live there); answers its standard output.
  std::string python(const std::string& script) const {
    std::string sp = host("script.py");
    write_file(sp, script);
    std::string cmd = "cd '" + dir_ + "' && /usr/bin/python3 script.py 2>&1";
    std::string out;
    FILE* f = popen(cmd.c_str(), "r");
    if (!f) return "popen failed";
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
    pclose(f);
    return out;
  }

  std::string dir_;
};

// Runs fn in a child process (its own work area 200, so nothing of ours
// is touched) and answers its result; failures inside the child come back
// as exit code 99.
inline pid_t start_child(const std::function<int()>& fn) {
  pid_t pid = fork();
  if (pid == 0) {
    int code = 99;
    try {
      select(200);
      code = fn();
    } catch (...) {
    }
    _exit(code);
  }
  return pid;
}
inline int finish_child(pid_t pid) {
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 98;
}
inline int in_child(const std::function<int()>& fn) { return finish_child(start_child(fn)); }

// Runs fn under the local trap; the raised error, or null.
inline ErrorRef trapped(const std::function<void()>& fn) { return try_execute(fn); }

// Answers every error with Default while alive.
class DefaultingHandler {
 public:
  DefaultingHandler() {
    old_ = set_error_handler([this](const ErrorRef& e) {
      last = e;
      return ErrorAnswer{ErrorAnswer::Default, {}};
    });
  }
  ~DefaultingHandler() { set_error_handler(std::move(old_)); }
  ErrorRef last;

 private:
  ErrorHandler old_;
};

}  // namespace kpr::table::testing
