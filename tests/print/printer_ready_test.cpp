// Waiting for the local printer: "LPT1" is the default queue of a private
// CUPS scheduler, not ready while that queue is stopped.
#include "print_fixture.h"
#include "private_scheduler.h"

namespace kpr::print_testing {
namespace {

// One private scheduler is shared by every test of the suite; its queue "kpr_lpt" is added only
// when the scheduler gave no reason it cannot run.
struct PrinterReady : PrintFixture {
  static inline PrivateScheduler* scheduler = nullptr;
  static void SetUpTestSuite() {
    scheduler = new PrivateScheduler;
    if (scheduler->why_not.empty()) scheduler->add_queue("kpr_lpt", true);
  }
  static void TearDownTestSuite() {
    delete scheduler;
    scheduler = nullptr;
  }
  void SetUp() override {
    // Skips rather than fails when the scheduler is unavailable, or when cupsdisable is missing,
    // which the test needs to stop the queue.
    if (!scheduler->why_not.empty()) GTEST_SKIP() << scheduler->why_not;
    if (!program_exists("cupsdisable")) GTEST_SKIP() << "cupsdisable is not installed (cups-client)";
    use_cups_server(scheduler->server(), (scheduler->dir / "home").string());
    set_spooler(nullptr);
  }
  // Re-enables the queue, so a test that stopped it leaves it ready for the next.
  void TearDown() override { run_program({"cupsenable", "-h", scheduler->server(), "kpr_lpt"}); }
};

TEST_F(PrinterReady, AStoppedDefaultQueueIsNotReady) {
  EXPECT_TRUE(PRNREADY(Value("LPT1")));
  EXPECT_TRUE(alerts.empty());
  run_program({"cupsdisable", "-h", scheduler->server(), "kpr_lpt"});
  // The second button, so PRNREADY gives up and answers false.
  answers = {2};  // "Rezygnacja"
  // The same local printer, written in lower case with a colon.
  EXPECT_FALSE(PRNREADY(Value("lpt1:")));
  ASSERT_EQ(alerts.size(), 1u);
  EXPECT_EQ(alerts[0].text, std::string("Proszę przygotować drukarkę"_cp));
  EXPECT_EQ(alerts[0].buttons, (std::vector<std::string>{"Kontynuacja", "Rezygnacja"}));
}

}  // namespace
}  // namespace kpr::print_testing
