// Settlement document ids taken by 2, 4 and 8 workstations at once, 20
// each, on a machine kept busy on every core, round after round: each
// round gives exactly the first ids, no workstation is refused one, every
// index of the two tables walks exactly its table's records, and no index
// is built again (a sound index is never rebuilt). On local disks and on
// the network path (forced here on the local disk: moves under read
// leases, reads through the descriptor).
//
// A normal run of the suite takes a few rounds; KPR_STRESS_ROUNDS=300
// gives the full run.
#include <fcntl.h>
#include <sys/stat.h>

#include <iostream>
#include <map>
#include <set>

#include "platform/ntx/ntx_file.h"
#include "platform/ntx/read_mapping.h"
#include "registers/settlements/settlements.h"
#include "tests/registers/settlement_ids_check.h"
#include "tests/workstations.h"

namespace kpr {
namespace {

using testing_support::SettlementIdsCheck;
using TableFiles = SettlementIdsCheck::TableFiles;
using testing_support::WorkstationConsole;
namespace fs = std::filesystem;

constexpr int kIdsEach = 20;

struct Run {
  int workstations;
  bool network;
};

class SettlementIdsUnderLoad : public SettlementIdsCheck, public ::testing::WithParamInterface<Run> {
 protected:
  void SetUp() override {
    SettlementIdsCheck::SetUp();
    ntx::force_descriptor_path(GetParam().network);
  }
  void TearDown() override {
    ntx::force_descriptor_path(false);
    SettlementIdsCheck::TearDown();
  }

  // An index file held open through the round: it was built again when
  // another file stands under its name at the end, or it lost its name on
  // the way (its inode cannot be taken by another file while held).
  struct HeldIndex {
    fs::path path;
    int fd;
    bool replaced() const {
      struct stat held {}, named {};
      return ::fstat(fd, &held) != 0 || held.st_nlink == 0 || ::stat(path.c_str(), &named) != 0 ||
             named.st_ino != held.st_ino || named.st_dev != held.st_dev;
    }
  };
};

TEST_P(SettlementIdsUnderLoad, EveryRoundGivesExactlyTheFirstIdsAndNoIndexIsRebuilt) {
  const int workstations = GetParam().workstations;
  const int rounds = kpr::testing::stress_rounds(3);
  const std::vector<TableFiles> tables = id_tables();
  std::set<std::string> expected;
  for (std::string next = no_document_id(); int(expected.size()) < workstations * kIdsEach;)
    expected.insert(next = next_document_id(next));

  int failed_rounds = 0, refused = 0, wrong_id_rounds = 0, short_index_rounds = 0, rebuilds = 0;
  std::string first_fault;
  // Two loops a core: a workstation is preempted inside its short windows
  // (between a look at shared state and the lock) far more often.
  kpr::testing::BusyMachine busy(2 * std::thread::hardware_concurrency());
  for (int round = 0; round < rounds; ++round) {
    fresh_tables();
    std::vector<HeldIndex> held;
    for (const TableFiles& t : tables)
      for (const std::string& name : t.indexes)
        held.push_back({zap() / name, ::open((zap() / name).c_str(), O_RDONLY | O_CLOEXEC)});

    const std::vector<int> codes = kpr::testing::run_workstations(workstations, [](int) {
      install_console(std::make_unique<WorkstationConsole>());
      vars::set("PRNTR", 30);
      int not_given = 0;
      for (int i = 0; i < kIdsEach; ++i) not_given += DO_NEW() ? 0 : 1;
      table::close_all();
      return not_given;
    });

    // A workstation answers how many ids it was refused.
    std::string fault = kpr::testing::failed_workstations(codes);
    if (!fault.empty()) fault += "; ";
    for (int c : codes) refused += c < kpr::testing::kWorkstationNoStart ? c : 0;
    const std::multiset<std::string> documents = ids_in(tables[1]), ids = ids_in(tables[0]);
    const std::set<std::string> distinct(documents.begin(), documents.end());
    if (distinct != expected || documents.size() != expected.size()) {
      ++wrong_id_rounds;
      fault += std::to_string(documents.size()) + " documents with " + std::to_string(distinct.size()) +
               " distinct ids";
      for (const std::string& id : distinct)
        if (documents.count(id) > 1) fault += ", id " + std::to_string(int64_t(KONWERTID(id))) + " twice";
      fault += "; ";
    }
    if (ids != documents) fault += "the id table differs from the documents; ";
    std::string index_fault;
    for (const TableFiles& t : tables) index_fault += index_faults(t);
    if (!index_fault.empty()) ++short_index_rounds, fault += index_fault;
    for (const HeldIndex& h : held) {
      if (h.replaced()) ++rebuilds, fault += h.path.filename().string() + " built again; ";
      ::close(h.fd);
    }
    if (!fault.empty()) {
      ++failed_rounds;
      if (first_fault.empty()) first_fault = "round " + std::to_string(round + 1) + ": " + fault;
      std::cout << "[ round    ] " << round + 1 << ": " << fault << "\n";
    }
  }
  std::cout << "[ figures  ] " << workstations << " workstations x " << kIdsEach << " ids, "
            << (GetParam().network ? "network path, " : "") << rounds
            << " rounds on a busy machine: " << failed_rounds << " rounds failed (" << wrong_id_rounds
            << " with wrong ids, " << short_index_rounds << " with an index short), " << refused
            << " ids refused, indexes built again " << rebuilds << " times\n";
  EXPECT_EQ(failed_rounds, 0) << first_fault;
  EXPECT_EQ(rebuilds, 0);
}

INSTANTIATE_TEST_SUITE_P(Workstations, SettlementIdsUnderLoad,
                         ::testing::Values(Run{2, false}, Run{4, false}, Run{8, false}, Run{2, true}, Run{4, true},
                                           Run{8, true}),
                         [](const ::testing::TestParamInfo<Run>& p) {
                           return std::to_string(p.param.workstations) + (p.param.network ? "Network" : "Local");
                         });

}  // namespace
}  // namespace kpr
