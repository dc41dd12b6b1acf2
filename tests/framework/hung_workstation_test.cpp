// Another workstation that hangs while it holds a lock (stopped here with
// SIGSTOP; on a share, a client that stopped answering): whoever needs the
// lock sees the timed wait on the status line, Esc or the end of the time
// gives the box, "Rezygnacja" leaves the program working with nothing
// written, and "Ponowić dostęp" once the holder goes on finishes the work.
// Each case on a local disk and on the network path (forced here on the
// local disk: moves under read leases).
#include <functional>
#include <memory>

#include "framework/data_sets/locking.h"
#include "framework_fixture.h"
#include "platform/core/cp852.h"
#include "platform/core/lock_wait.h"
#include "platform/core/settings.h"
#include "platform/expr/expr.h"
#include "platform/ntx/read_mapping.h"
#include "platform/table/byte_locks.h"
#include "tests/stopped_workstation.h"

using namespace kpr;
using namespace kpr::testing_support;

namespace {

const std::string kTable = "C:\\KPR\\T.DBF";
const std::string kIndex = "C:\\KPR\\NAME.NTX";

// What the hung workstation holds.
enum class Held {
  Reader,  // the index's read lock, as a read lease or a move holds it
  Writer,  // the index's write lock, as a change of its keys holds it
  Record,  // record 1's lock
};

struct Case {
  Held held;
  bool network;
};

class HungWorkstationTest : public FrameworkFixture, public ::testing::WithParamInterface<Case> {
 protected:
  // Called when the box shows, before it is answered.
  std::function<void()> at_box;

  HungWorkstationTest() {
    fs::create_directories(root / "C" / "KPR");
    expr::register_functions();
    table::install_field_source();
    register_locking_functions();
    vars::set("PRNTF", 2);
    vars::set("PRNTR", 2);
    functions::add("MYALERT", [this](std::span<Value> a) -> Value {
      Shown s{arg(a, 1).text(), {}, arg(a, 2).is_number()};
      if (arg(a, 2).is_array())
        for (const Value& b : arg(a, 2).arr()) s.buttons.push_back(b.text());
      alerts.push_back(s);
      if (at_box) at_box();
      if (s.timed || answers.empty()) return 0;
      const int r = answers.front();
      answers.pop_front();
      return r;
    });
    ntx::force_descriptor_path(GetParam().network);
    table::create(kTable, {{"NAME", 'C', 10, 0}, {"N", 'N', 8, 0}});
    table::select(1);
    EXPECT_TRUE(table::use(kTable, "T", true));
    for (const char* n : {"C", "A", "B"}) {
      EXPECT_TRUE(table::current().append_blank());
      table::current().put("NAME", std::string(n));
    }
    table::IndexSpec s;
    s.key_text = "NAME";
    table::current().build_order(paths::to_host(kIndex), s);
    table::close_all();
  }
  ~HungWorkstationTest() override { ntx::force_descriptor_path(false); }

  static void open_shared() {
    table::select(1);
    ASSERT_TRUE(table::use(kTable, "T", false));
    ASSERT_TRUE(table::current().add_order(paths::to_host(kIndex)));
  }

  std::unique_ptr<StoppedWorkstation> hang() {
    switch (GetParam().held) {
      case Held::Reader:
        return std::make_unique<StoppedWorkstation>(paths::to_host(kIndex), table::lock_offsets::kIndex, false);
      case Held::Writer:
        return std::make_unique<StoppedWorkstation>(paths::to_host(kIndex), table::lock_offsets::kIndex, true);
      case Held::Record: break;
    }
    return std::make_unique<StoppedWorkstation>(paths::to_host(kTable), table::lock_offsets::record(1), true);
  }

  // The work that needs the held lock: record 1 ("C") renamed "D" when a
  // reader or a record lock is held, the names read in order when a writer
  // is. True when it was done; false when given up.
  bool work() {
    open_shared();
    table::Area& a = table::current();
    if (GetParam().held == Held::Writer) {
      a.go_top();
      std::string names;
      for (; !a.eof(); a.skip()) names += a.get("NAME").text().substr(0, 1);
      EXPECT_EQ(names, "ABC");
      return true;
    }
    a.go_to(1);
    if (GetParam().held == Held::Record) {
      if (!LOCKREC(true)) return false;
    } else {
      EXPECT_TRUE(a.lock_record(1));
    }
    a.put("NAME", std::string("D"));
    a.commit();
    a.unlock();
    return true;
  }

  // The names of the table in index order and in record order, read from
  // another open of the files.
  static std::string in_order() {
    open_shared();
    table::Area& a = table::current();
    std::string names;
    for (a.go_top(); !a.eof(); a.skip()) names += a.get("NAME").text().substr(0, 1);
    names += "/";
    a.set_order(0);
    for (a.go_top(); !a.eof(); a.skip()) names += a.get("NAME").text().substr(0, 1);
    table::close_all();
    return names;
  }

  std::vector<std::string> waits() const {
    std::vector<std::string> w;
    for (auto& s : status)
      if (s.rfind(std::string("Proszę czekać"_cp), 0) == 0) w.push_back(s);
    return w;
  }
  std::string wait_text() const {
    return GetParam().held == Held::Record ? std::string("Proszę czekać na dostęp do rekordu zbioru T.DBF ("_cp)
                                           : std::string("Proszę czekać na dostęp do zbioru NAME.NTX ("_cp);
  }
  // Runs the work; false when it was given up (the engine's own locks end
  // the work with LockGivenUp, a record lock answers false).
  bool attempt() {
    try {
      const bool done = work();
      table::close_all();
      return done;
    } catch (const LockGivenUp&) {
      table::close_all();
      return false;
    }
  }
};

TEST_P(HungWorkstationTest, RezygnacjaLeavesEverythingAsItWasAndTryingAgainFinishesOnceTheHolderGoesOn) {
  const std::unique_ptr<StoppedWorkstation> hung = hang();
  // The time runs out, the box, "Rezygnacja".
  answers = {2};
  EXPECT_FALSE(attempt());
  ASSERT_EQ(alerts.size(), 1u);
  const std::string refused(GetParam().held == Held::Record ? "UWAGA!;Rekord chwilowo niedostępny"_cp
                                                             : "UWAGA!;Zbiór chwilowo niedostępny"_cp);
  EXPECT_EQ(alerts[0].text, refused);
  EXPECT_EQ(alerts[0].buttons, (std::vector<std::string>{std::string("Ponowić dostęp"_cp), "Rezygnacja"}));
  ASSERT_FALSE(waits().empty());
  EXPECT_EQ(waits().front(), wait_text() + "2.0 s., ESC-rezygnacja)");
  // The program goes on: records are read by number meanwhile, and
  // nothing of the change was written.
  if (GetParam().held != Held::Writer) {
    EXPECT_EQ(in_order(), "ABC/CAB");
  }

  // Esc ends the wait at once, without the box (another key is taken and
  // ignored).
  alerts.clear();
  status.clear();
  console_->script_keys({'x', key::Esc});
  EXPECT_FALSE(attempt());
  EXPECT_TRUE(alerts.empty());
  EXPECT_EQ(waits().size(), 1u);

  // Once the holder goes on, "Ponowić dostęp" finishes the work.
  alerts.clear();
  answers = {1};
  at_box = [&] { hung->go_on(); };
  EXPECT_TRUE(attempt());
  EXPECT_EQ(alerts.size(), 1u);
  EXPECT_EQ(in_order(), GetParam().held == Held::Writer ? "ABC/CAB" : "ABD/DAB");
}

std::string case_name(const ::testing::TestParamInfo<Case>& info) {
  static const char* const held[] = {"Reader", "Writer", "Record"};
  return std::string(held[int(info.param.held)]) + (info.param.network ? "OnTheNetworkPath" : "OnALocalDisk");
}

INSTANTIATE_TEST_SUITE_P(Locks, HungWorkstationTest,
                         // On a local disk a reader whose pages stand unchanged in the
                         // mapping takes no lock, so a hung writer there stops nobody.
                         ::testing::Values(Case{Held::Reader, false}, Case{Held::Reader, true},
                                           Case{Held::Writer, true},
                                           Case{Held::Record, false}, Case{Held::Record, true}),
                         case_name);

// An append on a shared table puts its keys in with the record, so it
// needs the index a hung reader holds: the same timed wait and box, and
// "Rezygnacja" leaves the table without the record.
class HungReaderTest : public HungWorkstationTest {
 protected:
  bool append() {
    try {
      open_shared();
      table::Area& a = table::current();
      bool done = ADDREC(true);
      if (done) {
        a.put("NAME", std::string("D"));
        a.commit();
        a.unlock();
      }
      table::close_all();
      return done;
    } catch (const LockGivenUp&) {
      table::close_all();
      return false;
    }
  }
};

TEST_P(HungReaderTest, AnAppendWaitsWithTheBoxAndRezygnacjaLeavesNoRecord) {
  const std::unique_ptr<StoppedWorkstation> hung = hang();
  answers = {2};
  EXPECT_FALSE(append());
  ASSERT_EQ(alerts.size(), 1u);
  EXPECT_EQ(alerts[0].text, std::string("UWAGA!;Zbiór chwilowo niedostępny"_cp));
  ASSERT_FALSE(waits().empty());
  EXPECT_EQ(waits().front(), wait_text() + "2.0 s., ESC-rezygnacja)");
  EXPECT_EQ(in_order(), "ABC/CAB");

  alerts.clear();
  answers = {1};
  at_box = [&] { hung->go_on(); };
  EXPECT_TRUE(append());
  EXPECT_EQ(alerts.size(), 1u);
  EXPECT_EQ(in_order(), "ABCD/CABD");
}

INSTANTIATE_TEST_SUITE_P(Locks, HungReaderTest,
                         ::testing::Values(Case{Held::Reader, false}, Case{Held::Reader, true}), case_name);

// The hung workstation holds its lock through job control meant for the
// test's process group and through a SIGCONT of its own: only go_on() lets
// it go. A child of the test stands in for the test in a group of its own
// (the group the test was started in is not the test's to signal) and
// answers with its exit code: 1 when the group's SIGCONT reached the
// holder, 2 when a SIGCONT let the lock go, 3 when go_on() did not.
TEST(StoppedWorkstationTest, HoldsItsLockUntilToldToGoOn) {
  char tmpl[] = "/tmp/kpr_hung_XXXXXX";
  const fs::path dir = ::mkdtemp(tmpl);
  const std::string file = (dir / "HELD").string();
  const pid_t test = ::fork();
  ASSERT_GE(test, 0);
  if (test == 0) {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    ::alarm(60);
    ::setpgid(0, 0);
    int code = 0;
    {
      StoppedWorkstation holder(file, 5, true);
      const int fd = ::open(file.c_str(), O_RDWR);
      auto held = [&] { return !table::try_lock_range(fd, 5, 1, false); };
      // A stopped process is marked continued as the signal is sent.
      ::kill(0, SIGCONT);
      siginfo_t info{};
      if (::waitid(P_PID, id_t(holder.pid()), &info, WCONTINUED | WEXITED | WNOHANG | WNOWAIT) != 0 || info.si_pid != 0)
        code = 1;
      ::kill(holder.pid(), SIGCONT);
      if (code == 0 && !held()) code = 2;
      holder.go_on();
      if (code == 0 && held()) code = 3;
    }
    ::_exit(code);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(test, &status, 0), test);
  ASSERT_TRUE(WIFEXITED(status));
  const int code = WEXITSTATUS(status);
  EXPECT_EQ(code, 0);
  fs::remove_all(dir);
}

}  // namespace

namespace {

// A workstation stopped while it holds off appends (the table header's
// lock, as an append or a look for the first id holds it). Each try of an
// append waits a moment inside the table engine for that lock, so the time
// may run out during a try as well as between two: the question comes
// whichever way it runs out, whatever the wait time.
struct HeldAppendsCase {
  int seconds;  // PRNTR
  int answer;   // 1 "Ponowić dostęp", once the holder goes on; 2 "Rezygnacja"
};
void PrintTo(const HeldAppendsCase& c, std::ostream* os) { *os << "PRNTR " << c.seconds << ", answer " << c.answer; }

class HeldAppendsTest : public FrameworkFixture, public ::testing::WithParamInterface<HeldAppendsCase> {
 protected:
  HeldAppendsTest() {
    fs::create_directories(root / "C" / "KPR");
    expr::register_functions();
    table::install_field_source();
    register_locking_functions();
    vars::set("PRNTR", GetParam().seconds);
    table::create(kTable, {{"NAME", 'C', 10, 0}});
    table::select(1);
    EXPECT_TRUE(table::use(kTable, "T", false));
    EXPECT_TRUE(table::current().append_blank());
    table::current().put("NAME", std::string("A"));
    table::current().commit();
    table::current().unlock();
  }
};

TEST_P(HeldAppendsTest, TheAppendAsksWhenItsTimeRunsOut) {
  TriesTakeTheirTime con;
  StoppedWorkstation holder(paths::to_host(kTable), table::lock_offsets::kHeader, true);
  table::Area& a = table::current();
  double asked_at = -1;
  functions::add("MYALERT", [&](std::span<Value> args) -> Value {
    alerts.push_back({arg(args, 1).text(), {}, false});
    for (const Value& b : arg(args, 2).arr()) alerts.back().buttons.push_back(b.text());
    asked_at = con->clock();
    if (GetParam().answer == 1) holder.go_on();
    return GetParam().answer;
  });
  const double start = con->clock();
  const bool appended = ADDREC(true);
  ASSERT_EQ(alerts.size(), 1u);
  EXPECT_EQ(alerts[0].text, std::string("UWAGA!;Zapisanie danych chwilowo niemożliwe"_cp));
  EXPECT_EQ(alerts[0].buttons, (std::vector<std::string>{std::string("Ponowić dostęp"_cp), "Rezygnacja"}));
  // The time left is kept with one decimal: 0.04 s left counts as none.
  EXPECT_GE(asked_at - start, GetParam().seconds - 0.051) << "asked before the time ran out";
  EXPECT_EQ(appended, GetParam().answer == 1);
  EXPECT_EQ(a.reccount(), GetParam().answer == 1 ? 2u : 1u);
  EXPECT_EQ(a.recno(), GetParam().answer == 1 ? 2u : 1u);
}

INSTANTIATE_TEST_SUITE_P(Locks, HeldAppendsTest,
                         ::testing::Values(HeldAppendsCase{2, 2}, HeldAppendsCase{6, 1}, HeldAppendsCase{10, 2}),
                         [](const ::testing::TestParamInfo<HeldAppendsCase>& info) {
                           return "Prntr" + std::to_string(info.param.seconds) +
                                  (info.param.answer == 1 ? "PonowicDostep" : "Rezygnacja");
                         });

}  // namespace
