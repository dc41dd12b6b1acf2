// A workstation opening a table whose indexes another workstation is
// building (after a restore every workstation finds them missing) waits
// for it, and the operator is told why the table is not there yet.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "data/table_access.h"
#include "data/table_catalogue.h"
#include "data/table_opener.h"
#include "framework/data_sets/locking.h"
#include "platform/core/cp852.h"
#include "platform/core/functions.h"
#include "platform/core/variables.h"
#include "platform/expr/expr.h"
#include "platform/table/byte_locks.h"
#include "platform/table/work_area.h"
#include "tests/framework/framework_fixture.h"

using namespace kpr;
namespace fs = std::filesystem;

namespace {

struct IndexBuildWait : testing_support::FrameworkFixture {
  void SetUp() override {
    fs::create_directories(root / "C" / "DANE");
    expr::register_functions();
    table::install_field_source();
    register_table_catalogue_functions();
    register_table_opener_functions();
    register_table_access_functions();
    register_locking_functions();
    ERASECHECKED();
    vars::set("PRNTF", Value(3));
    table::create("\\DANE\\TEST.DBF", {{"NAZWA", 'C', 10, 0}});
    table::select(250);
    ASSERT_TRUE(table::use("\\DANE\\TEST.DBF", "MK", true));
    for (const char* n : {"beta", "alfa"}) {
      table::current().append_blank();
      table::current().put(1, std::string(n));
    }
    table::current().close();
  }
  static Value definition() {
    return VANTFILE(251, "TST", "\\DANE\\", "TEST.DBF", Value(), Value(),
                    make_array({make_array({"TEST.NTX", "FIELD->NAZWA"})}),
                    make_array({make_array({"NAZWA", "C", 10, 0})}));
  }
  fs::path index() const { return root / "C" / "DANE" / "TEST.NTX"; }
};

// Another workstation holds the turn to build the table's indexes until
// told through a pipe.
struct Builder {
  pid_t pid = -1;
  int go = -1;
  explicit Builder(const fs::path& table) {
    int held[2], told[2];
    if (::pipe(held) != 0 || ::pipe(told) != 0) return;
    pid = ::fork();
    if (pid == 0) {
      ::close(held[0]);
      ::close(told[1]);
      const int fd = ::open(table.c_str(), O_RDWR);
      char c = fd >= 0 && table::try_lock_range(fd, table::lock_offsets::kIndexBuild, 1, true) ? 'h' : 'n';
      (void)!::write(held[1], &c, 1);
      (void)!::read(told[0], &c, 1);
      ::_exit(0);
    }
    ::close(held[1]);
    ::close(told[0]);
    go = told[1];
    char c = 0;
    if (::read(held[0], &c, 1) != 1 || c != 'h') pid = -1;
    ::close(held[0]);
  }
  // Lets go of the turn: the process has ended when this returns.
  void done() {
    if (go >= 0) ::close(go);
    go = -1;
    if (pid > 0) ::waitpid(pid, nullptr, 0);
    pid = -1;
  }
  ~Builder() {
    if (pid > 0) ::kill(pid, SIGKILL);
    done();
  }
};

TEST_F(IndexBuildWait, TheWaitSaysThatAnotherWorkstationBuildsTheIndexes) {
  struct Case {
    const char* what;
    int answer;  // 1 "Ponowić dostęp" once the builder ended, 2 "Rezygnacja"
    bool opened;
  } cases[] = {{"given up", 2, false}, {"tried again once the other one is done", 1, true}};
  const std::string box = std::string(
      "UWAGA!;Zbiór chwilowo niedostępny;Inne stanowisko zakłada indeksy tego zbioru."_cp);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    alerts.clear();
    status.clear();
    table::close_all();
    fs::remove(index());
    ERASECHECKED();
    Builder other(root / "C" / "DANE" / "TEST.DBF");
    ASSERT_GT(other.pid, 0) << "the other workstation holds no turn";
    functions::add("MYALERT", [&](std::span<Value> a) -> Value {
      Shown s{arg(a, 1).text(), {}, false};
      if (arg(a, 2).is_array())
        for (const Value& b : arg(a, 2).arr()) s.buttons.push_back(b.text());
      alerts.push_back(s);
      if (c.answer == 1) other.done();
      return c.answer;
    });
    EXPECT_EQ(DBFOPEN(definition(), "PH"), c.opened);
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0].text, box);
    EXPECT_EQ(alerts[0].buttons, (std::vector<std::string>{std::string("Ponowić dostęp"_cp), "Rezygnacja"}));
    bool said = false;
    for (const std::string& s : status)
      said = said || s.starts_with(std::string("Proszę czekać: inne stanowisko zakłada indeksy zbioru "_cp));
    EXPECT_TRUE(said);
    // Built here only once the other one let go of its turn.
    EXPECT_EQ(fs::exists(index()), c.opened);
  }
}

}  // namespace
