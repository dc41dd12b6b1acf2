// Three workstations walking every order of a shared table, checking every
// step, while two others change keys and append and are killed at writes
// their counters pick, on a machine kept busy on every core, round after
// round, on a local disk and on the network path (forced here on the local
// disk): no step finds a record whose key does not belong where it stands,
// and every order holds exactly its table after each round.
//
// A normal run of the suite takes a few rounds; KPR_STRESS_ROUNDS=300
// gives the full run.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <iostream>
#include <string>
#include <thread>

#include "platform/core/settings.h"
#include "platform/expr/expr.h"
#include "platform/ntx/read_mapping.h"
#include "platform/table/work_area.h"
#include "platform/text/paths.h"
#include "tests/platform/table/walkers_beside_killed_writers.h"
#include "tests/workstations.h"

namespace kpr {
namespace {

using kpr::testing::WalkersBesideKilledWriters;

class WalkersUnderLoad : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/kpr_walkers_XXXXXX";
    dir_ = ::mkdtemp(tmpl);
    paths::set_drive('C', dir_);
    expr::register_functions();
    table::install_field_source();
    settings().deleted = true;
    settings().exclusive = false;
    ntx::force_descriptor_path(GetParam());
  }
  void TearDown() override {
    table::close_all();
    ntx::force_descriptor_path(false);
    std::filesystem::remove_all(dir_);
  }
  std::string dir_;
};

TEST_P(WalkersUnderLoad, EveryStepOfEveryOrderFindsItsRecordInPlace) {
  const int rounds = kpr::testing::stress_rounds(2);
  int failed_rounds = 0, kills = 0;
  long walks = 0, steps = 0;
  std::string first_fault;
  kpr::testing::BusyMachine busy(2 * std::thread::hardware_concurrency());
  for (int round = 0; round < rounds; ++round) {
    WalkersBesideKilledWriters::make_table(uint32_t(round));
    const WalkersBesideKilledWriters::Round r = WalkersBesideKilledWriters::round(uint32_t(1000 + round));
    kills += r.kills;
    walks += r.walks;
    steps += r.steps;
    if (!r.fault.empty()) {
      ++failed_rounds;
      if (first_fault.empty()) first_fault = "round " + std::to_string(round) + ": " + r.fault;
      std::cout << "[ fault    ] round " << round << ": " << r.fault << "\n";
    }
  }
  std::cout << "[ figures  ] " << (GetParam() ? "network path: " : "local disk: ") << rounds << " rounds, " << kills
            << " writers killed, " << walks << " walks of an order, " << steps << " steps; " << failed_rounds
            << " rounds failed\n";
  EXPECT_EQ(failed_rounds, 0) << first_fault;
  EXPECT_EQ(kills, rounds * 8);
}

INSTANTIATE_TEST_SUITE_P(Paths, WalkersUnderLoad, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& p) { return p.param ? "Network" : "Local"; });

}  // namespace
}  // namespace kpr
