// A reader of a shared table beside writers killed half way through a
// change: it finds a record and its place in the order both as they were or
// both as they are now, on both read paths.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <iostream>
#include <set>

#include "platform/core/text_functions.h"
#include "platform/ntx/read_mapping.h"
#include "table_fixture.h"
#include "tests/platform/table/walkers_beside_killed_writers.h"
#include "tests/write_counter.h"

namespace kpr::table::testing {
namespace {

class KilledWriters : public TableTest, public ::testing::WithParamInterface<bool> {
 protected:
  void SetUp() override {
    TableTest::SetUp();
    ntx::force_descriptor_path(GetParam());
  }
  void TearDown() override {
    TableTest::TearDown();
    ntx::force_descriptor_path(false);
  }
};

std::string name_of(int n) { return "K" + std::to_string(n) + "     "; }  // the field's width

// The reader stands on K1020 and moves on; its filter turns the first
// record it meets (K1022) down, and meanwhile another workstation rewrites
// the record after it (K1024) to K0500 and is killed at one write after
// another, or ends whole. On the mapped path the move runs on the pages the
// reader holds, which still show the record at its old place, while the
// record itself is read from the file as the writer left it. Whatever the
// writer wrote before it died, the move lands on a record standing after
// K1020, and the order walks in order, every record once.
class MappedMoves : public TableTest {};

TEST_F(MappedMoves, AMoveNeverLandsOnARecordWhoseKeyMovedAwayFromWhereItStands) {
  constexpr uint32_t kRewritten = 13;  // K1024
  bool whole = false;
  for (long at = 0; !whole; ++at) {
    SCOPED_TRACE("the writer killed at write " + std::to_string(at));
    ASSERT_LT(at, 100);
    close_all();
    select(1);
    create(path("t.dbf"), {{"NAME", 'C', 10, 0}});
    ASSERT_TRUE(use(path("t.dbf"), "T", true));
    for (int n = 1000; n < 1400; n += 2) {
      ASSERT_TRUE(current().append_blank());
      current().put("NAME", Value("K" + std::to_string(n)));
    }
    IndexSpec by_name;
    by_name.key_text = "NAME";
    current().build_order(path("t.ntx"), by_name);
    current().close();
    if (at == 0) {
      const int fd = ::open(host("t.ntx").c_str(), O_RDONLY);
      ASSERT_GE(fd, 0);
      const bool mapped = ntx::read_path_for(fd) == ntx::ReadPath::Mapped;
      ::close(fd);
      if (!mapped) GTEST_SKIP() << "the scratch folder is not on a local file system";
    }
    ASSERT_TRUE(use(path("t.dbf"), "R", false));
    ASSERT_TRUE(current().add_order(path("t.ntx")));
    Area& r = current();
    ASSERT_TRUE(r.seek(Value(std::string("K1020")), false));
    int status = -1;
    r.set_filter(Value::block([&](std::span<Value>) {
                   if (status != -1) return Value(true);
                   const pid_t pid = start_child([&] {
                     if (!use(path("t.dbf"), "W", false) || !current().add_order(path("t.ntx"))) return 1;
                     Area& w = current();
                     w.go_to(kRewritten);
                     if (!w.lock_record()) return 2;
                     kpr::testing_support::writes_left = at;
                     w.put("NAME", Value("K0500"));
                     w.unlock();
                     kpr::testing_support::writes_left = -1;
                     close_all();
                     return 0;
                   });
                   ::waitpid(pid, &status, 0);
                   return Value(false);
                 }),
                 "");
    r.skip();
    ASSERT_NE(status, -1);
    whole = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    if (!whole) {
      ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
    }
    EXPECT_GE(r.get("NAME").text(), name_of(1020)) << "landed on record " << r.recno();
    r.clear_filter();
    std::string last;
    std::set<uint32_t> seen;
    for (r.go_top(); !r.eof(); r.skip()) {
      const std::string name = r.get("NAME").text();
      EXPECT_GE(name, last) << "record " << r.recno();
      EXPECT_TRUE(seen.insert(r.recno()).second) << "record " << r.recno() << " twice";
      last = name;
    }
    EXPECT_EQ(seen.size(), 200u);
  }
}

// Workstations walking every order while others change keys and are
// killed (the full run of many rounds on a busy machine is a stress test).
TEST_P(KilledWriters, WalkersFindEveryStepOfEveryOrderInOrder) {
  using kpr::testing::WalkersBesideKilledWriters;
  int kills = 0;
  long walks = 0;
  for (uint32_t round = 0; round < 3; ++round) {
    WalkersBesideKilledWriters::make_table(round);
    const WalkersBesideKilledWriters::Round r = WalkersBesideKilledWriters::round(round);
    EXPECT_EQ(r.fault, "") << "round " << round;
    kills += r.kills;
    walks += r.walks;
  }
  EXPECT_EQ(kills, 3 * 8);
  EXPECT_GT(walks, 0);
}

INSTANTIATE_TEST_SUITE_P(ReadPaths, KilledWriters, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& p) { return p.param ? "Network" : "Local"; });

}  // namespace
}  // namespace kpr::table::testing
