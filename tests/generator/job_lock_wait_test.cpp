// Jobs take their outputs one at a time under the lock of "PKJOBS.LCK". A
// workstation that hangs while it holds that lock (stopped here) makes
// the next job wait with the timed wait and its box: "Rezygnacja" starts
// nothing and writes nothing, "Ponowić dostęp" once the holder goes on
// runs the job. A lock file that cannot be made says why.
#include <gtest/gtest.h>

#include "platform/text/codepage.h"
#include "tests/generator/generation_fixture.h"
#include "tests/stopped_workstation.h"

using namespace kpr;
namespace fs = std::filesystem;

namespace {

struct JobLockWait : kpr::testing_support::GenerationFixture {
  fs::path kpr_dir, lock_file;
  std::function<void()> at_box;
  std::deque<int> box_answers;

  void SetUp() override {
    GenerationFixture::SetUp();
    kpr_dir = root / "C" / "KPR";
    lock_file = root / "C" / "TQ" / "INSTAL" / "PKJOBS.LCK";
    vars::set("PRNTF", 2);
    functions::add("MYALERT", [this](std::span<Value> a) -> Value {
      boxes.push_back(arg(a, 1).is_text() ? arg(a, 1).text() : std::string());
      if (at_box) at_box();
      if (box_answers.empty()) return Value(1);
      const int n = box_answers.front();
      box_answers.pop_front();
      return Value(n);
    });
  }

  std::vector<std::string> journals() const {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(root / "C" / "TQ" / "INSTAL")) {
      const std::string n = e.path().filename().string();
      if (n.starts_with("PK") && n.ends_with(".$$$")) out.push_back(n);
    }
    return out;
  }
};

}  // namespace

TEST_F(JobLockWait, AHungHolderOfTheJobLockIsWaitedForWithTheBox) {
  algorithm_fv();
  table::close_all();
  kpr::testing_support::StoppedWorkstation holder(lock_file.string(), 0, true);

  box_answers = {2};  // "Rezygnacja"
  run("FV");
  EXPECT_FALSE(con->shown_with("Proszę czekać na dostęp do zbioru PKJOBS.LCK (2.0 s., ESC-rezygnacja)").empty());
  ASSERT_FALSE(boxes.empty());
  EXPECT_EQ(boxes.back(), kpr::cp::from_utf8("UWAGA!;Zbiór chwilowo niedostępny"));
  for (const auto& b : boxes) EXPECT_EQ(b.find("innym stanowisku"), std::string::npos) << b;
  EXPECT_FALSE(fs::exists(kpr_dir / "PACZKA.DBF"));
  EXPECT_EQ(booked(), (std::vector<std::string>(5, "    ")));
  EXPECT_TRUE(journals().empty());

  // The workstation goes on working: the next run waits again, and once
  // the holder goes on, "Ponowić dostęp" makes the batch.
  boxes.clear();
  box_answers = {1};
  // The wait takes the keys typed ahead: the month is confirmed after it.
  at_box = [&] {
    holder.go_on();
    con->script_keys({key::PgDn});
  };
  run("FV");
  EXPECT_EQ(batch().size(), 10u) << ::testing::PrintToString(boxes);
  EXPECT_TRUE(journals().empty());
}

TEST_F(JobLockWait, ALockFileThatCannotBeMadeIsNamedWithTheReason) {
  algorithm_fv();
  table::close_all();
  // A directory stands where the lock file must be.
  fs::create_directories(lock_file);
  run("FV");
  bool named = false;
  for (const auto& b : boxes) {
    EXPECT_EQ(b.find("innym stanowisku"), std::string::npos) << b;
    named = named || b.starts_with(kpr::cp::from_utf8("Brak dostępu do zbioru \\TQ\\INSTAL\\PKJOBS.LCK;"));
  }
  EXPECT_TRUE(named) << ::testing::PrintToString(boxes);
  EXPECT_FALSE(fs::exists(kpr_dir / "PACZKA.DBF"));
  EXPECT_EQ(booked(), (std::vector<std::string>(5, "    ")));
}
