// Register tests over the KL table of the browse fixture, in a scratch
// installation root: the toolkit and register functions registered, the
// command bar on row 2, and USER_RIGHT standing in for the login part with
// the level of `user_level` (1 the most rights, 6 none).
#pragma once

#include <functional>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include "platform/core/functions.h"
#include "platform/text/paths.h"
#include "tests/ui/browse_fixture.h"
#include "ui/registers.h"
#include "ui/ui_functions.h"

namespace kpr::testing {

// Another workstation, in a child process: `work` runs there and calls the
// function it is given with true once it holds what the test needs (or
// false when it could not); that call returns when the test releases it.
// The child ends with work's answer as its exit code.
class OtherWorkstation {
 public:
  using Work = std::function<int(const std::function<void(bool)>& holding)>;
  explicit OtherWorkstation(const Work& work) {
    if (pipe(ready_) != 0 || pipe(done_) != 0) return;
    pid_ = fork();
    if (pid_ != 0) return;
    int code = work([this](bool ok) {
      char c = ok ? 'y' : 'n';
      (void)!write(ready_[1], &c, 1);
      (void)!read(done_[0], &c, 1);
    });
    _exit(code);
  }
  ~OtherWorkstation() { release(); }
  // Waits for the child's word: true when it holds.
  bool holding() {
    char c = 0;
    return pid_ > 0 && read(ready_[0], &c, 1) == 1 && c == 'y';
  }
  // Lets the child finish; answers its exit code (-1 when it did not end
  // normally).
  int release() {
    if (pid_ <= 0) return -1;
    (void)!write(done_[1], "x", 1);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = 0;
    for (int fd : {ready_[0], ready_[1], done_[0], done_[1]}) close(fd);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  pid_t pid_ = 0;
  int ready_[2] = {-1, -1}, done_[2] = {-1, -1};
};

class RegisterTest : public TableUiTest {
 protected:
  void SetUp() override {
    TableUiTest::SetUp();
    root_ = paths::root();
    paths::set_root(dir_);
    register_ui_functions();
    register_register_functions();
    EWGRCLEAR();
    MW_LINIA(Value(2));
    functions::add("USER_RIGHT", [this](std::span<Value> a) {
      return Value(user_level <= int(arg(a, 1).number()));
    });
  }
  void TearDown() override {
    EWGRCLEAR();
    functions::add("USER_RIGHT", [](std::span<Value>) { return Value(false); });
    paths::set_root(root_);
    TableUiTest::TearDown();
  }

  // A row callback "Ds_" + nt writing the code right of the ">" column of
  // a window starting at column 10.
  static void row_callback(const std::string& nt) {
    functions::add("Ds_" + nt, [](std::span<Value> a) {
      console().write(int(a[0].number()), 11, table::current().get("KOD").text());
      return Value();
    });
  }

  // KL (KOD, NAZWA) opened shared, as the registers of a workstation find
  // it, in the order of its code.
  void shared_table(const std::vector<std::string>& codes) {
    make_table(codes);
    table::current().close();
    ASSERT_TRUE(table::use("C:\\KL.DBF", "KL", false));
    ASSERT_TRUE(table::current().add_order("C:\\KL.NTX"));
    table::current().go_top();
  }

  int user_level = 1;
  std::string root_;
};

}  // namespace kpr::testing
