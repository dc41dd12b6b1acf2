// A workstation killed at every write while it takes settlement document
// ids, three others taking ids beside it before and after its death, on a
// local disk and on the network path: no record is left with a blank id,
// no id is given twice, and every index of the two tables holds exactly
// its table's keys as the survivors leave it, without anyone opening the
// tables alone (which would build a suspect index again anyway).
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <iostream>

#include "platform/ntx/read_mapping.h"
#include "platform/table/index_writers.h"
#include "tests/registers/settlement_ids_check.h"
#include "tests/workstations.h"
#include "tests/write_counter.h"

namespace kpr {
namespace {

using testing_support::SettlementIdsCheck;
using testing_support::WorkstationConsole;
using TableFiles = SettlementIdsCheck::TableFiles;

constexpr int kOthers = 3;
constexpr int kBeforeDeath = 2, kAfterDeath = 2;  // ids each other workstation takes
constexpr int kWriterIds = 2;

bool blank(const std::string& id) { return id.find_first_not_of(std::string(" \0", 2)) == std::string::npos; }

class SettlementIdsKilled : public SettlementIdsCheck, public ::testing::WithParamInterface<bool> {
 protected:
  void SetUp() override {
    SettlementIdsCheck::SetUp();
    ntx::force_descriptor_path(GetParam());
  }
  void TearDown() override {
    ntx::force_descriptor_path(false);
    SettlementIdsCheck::TearDown();
  }

  // What is wrong with the tables after a round.
  std::string faults(const std::vector<TableFiles>& tables) {
    std::string fault;
    const std::multiset<std::string> ids = ids_in(tables[0]), documents = ids_in(tables[1]);
    for (const auto* held : {&ids, &documents}) {
      const char* which = held == &ids ? "id table" : "documents";
      for (auto i = held->begin(); i != held->end(); i = held->upper_bound(*i)) {
        if (blank(*i)) fault += std::string("a blank id in the ") + which + "; ";
        if (held->count(*i) > 1)
          fault += "id " + std::to_string(int64_t(KONWERTID(*i))) + " twice in the " + which + "; ";
      }
    }
    for (const std::string& id : documents)
      if (!ids.count(id)) fault += "document id " + std::to_string(int64_t(KONWERTID(id))) + " not in the id table; ";
    if (documents.size() < size_t(kOthers * (kBeforeDeath + kAfterDeath)))
      fault += std::to_string(documents.size()) + " documents; ";
    for (const TableFiles& t : tables) fault += index_faults(t);
    return fault;
  }
};

TEST_P(SettlementIdsKilled, NoBlankIdNoIdTwiceAndEveryIndexHoldsItsTable) {
  const std::vector<TableFiles> tables = id_tables();
  bool completed = false;
  int killed = 0, failed_rounds = 0;
  std::string first_fault;
  for (long n = 0; !completed && n < 2000; ++n) {
    fresh_tables();
    // Both pipes are only ever closed: the others start when `go` is, and
    // take their last ids once the writer is gone (`gone` closed).
    int go[2], gone[2];
    ASSERT_EQ(::pipe(go), 0);
    ASSERT_EQ(::pipe(gone), 0);
    auto start = [&](const std::function<int()>& work) {
      const pid_t pid = ::fork();
      if (pid != 0) return pid;
      ::close(go[1]);
      ::close(gone[1]);
      int code = kpr::testing::kWorkstationThrew;
      try {
        install_console(std::make_unique<WorkstationConsole>());
        vars::set("PRNTR", 30);
        char c;
        if (::read(go[0], &c, 1) != 0) ::_exit(kpr::testing::kWorkstationNoStart);
        code = work();
      } catch (...) {
      }
      ::_exit(code);
    };
    std::vector<pid_t> others;
    for (int i = 0; i < kOthers; ++i)
      others.push_back(start([&] {
        int refused = 0;
        for (int k = 0; k < kBeforeDeath; ++k) refused += DO_NEW() ? 0 : 1;
        char c;
        if (::read(gone[0], &c, 1) != 0) return kpr::testing::kWorkstationNoStart;
        for (int k = 0; k < kAfterDeath; ++k) refused += DO_NEW() ? 0 : 1;
        table::close_all();
        return refused;
      }));
    const pid_t writer = start([&] {
      testing_support::writes_left = n;
      for (int k = 0; k < kWriterIds; ++k)
        if (!DO_NEW()) return 1;
      testing_support::writes_left = -1;
      table::close_all();
      return 0;
    });
    ::close(go[0]);
    ::close(go[1]);
    ::close(gone[0]);
    int status = 0;
    ::waitpid(writer, &status, 0);
    completed = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    if (!completed) {
      ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "after write " << n << ": " << status;
      ++killed;
    }
    ::close(gone[1]);
    std::vector<int> codes;
    for (pid_t pid : others) {
      ::waitpid(pid, &status, 0);
      codes.push_back(WIFEXITED(status) ? WEXITSTATUS(status) : kpr::testing::kWorkstationKilled);
    }
    std::string fault = kpr::testing::failed_workstations(codes);
    if (!fault.empty()) fault += "; ";
    fault += faults(tables);
    if (!fault.empty()) {
      ++failed_rounds;
      if (first_fault.empty()) first_fault = "killed at write " + std::to_string(n) + ": " + fault;
      std::cout << "[ killed   ] at write " << n << ": " << fault << "\n";
    }
  }
  std::cout << "[ figures  ] " << (GetParam() ? "network path: " : "local disk: ") << killed
            << " kills, the writer whole at the next; " << failed_rounds << " rounds failed\n";
  EXPECT_TRUE(completed);
  EXPECT_GT(killed, 20) << "the writer writes more than a few times";
  EXPECT_EQ(failed_rounds, 0) << first_fault;
}

INSTANTIATE_TEST_SUITE_P(Paths, SettlementIdsKilled, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& p) { return p.param ? "Network" : "Local"; });

}  // namespace
}  // namespace kpr
