// A restore killed at every write, rename, flush and erasure while
// another workstation (a second process) waits in the menu: when that
// workstation then enters a menu item, it finds the data set wholly old or
// wholly archived, never half replaced, and nothing of the restore is left.
// And the module's next start (a process of its own) finishes or undoes
// the dead restore's journal before it chooses the data set and reads its
// parameter file, tells so once, and does it again when it is itself
// killed at any of its writes.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

#include "framework/data_sets/data_sets.h"
#include "framework/settings/typed_value_text.h"
#include "ledger/menus.h"
#include "ledger/module_entry.h"
#include "platform/core/cp852.h"
#include "platform/core/functions.h"
#include "platform/core/variables.h"
#include "platform/text/mem.h"
#include "tests/archive/archive_fixture.h"
#include "tests/file_bytes.h"
#include "tests/write_counter.h"

namespace kpr::testing_support {
namespace {

using Files = std::map<std::string, std::string>;

// Exit codes of the waiting workstation: what its menu item found.
constexpr int kFoundOld = 10, kFoundArchived = 11, kFoundMixed = 12, kNoItem = 13;

class DeadRestore : public ArchiveTest {
 protected:
  Files now(const Files& like) const {
    Files out;
    for (const auto& [name, bytes] : like) out[name] = test_files::file_bytes(data / name);
    return out;
  }

  // What a restore or its recovery must not leave behind; "" when nothing.
  std::string leftovers() const {
    std::string out;
    for (auto& e : fs::directory_iterator(data)) {
      const std::string n = e.path().filename().string();
      if (n.starts_with("$") || n == "PATHLOCK.$$$") out += n + " ";
    }
    for (auto& e : fs::directory_iterator(root_ / "C" / "TQ" / "INSTAL"))
      if (e.path().filename().string().starts_with("ARCJ")) out += e.path().filename().string() + " ";
    return out;
  }

  // The other workstation: started now, it waits in a menu until `go`
  // closes, then enters its one item, which looks at the data set's files.
  pid_t waiting_workstation(const int go[2], const Files& old, const Files& archived) {
    const pid_t pid = ::fork();
    if (pid != 0) return pid;
    ::alarm(120);
    ::close(go[1]);
    char c;
    if (::read(go[0], &c, 1) != 0) ::_exit(kNoItem);
    int found = kNoItem;
    // The item, then Esc for whatever reading the parameters again asks.
    con->script_keys({key::Enter});
    for (int i = 0; i < 20; ++i) con->script_keys({key::Esc});
    try {
      run_menu(
          [&] {
            LedgerMenu m;
            m.title = "MENU";
            LedgerMenuItem book;
            book.text = std::string("1 Księga"_cp);
            book.level = -1;
            book.action = [&](MenuCall& call) {
              const Files f = now(old);
              found = f == old ? kFoundOld : f == archived ? kFoundArchived : kFoundMixed;
              call.exit = true;
            };
            m.items.push_back(book);
            return m;
          },
          false, -1, 1, 1);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "the waiting workstation: %s\n", e.what());
    }
    ::_exit(found);
  }
};

// What one start of the module saw.
struct StartSaw {
  bool ended = false;              // it ran to its end (not killed)
  bool journal_at_choice = false;  // a restore's journal naming work lay there when the data set was chosen
  bool chosen = false;             // the data set was chosen
  int length = -1;                 // the column length the choice read from the set's parameter file
  int told = 0;                    // the boxes that told of an interrupted restore
};

class StartAfterDeadRestore : public DeadRestore {
 protected:
  void SetUp() override {
    DeadRestore::SetUp();
    // The set is one of the ledger's.
    Value d = SETDRVRTAKE();
    at_ref(d, dsd::Modules) = Value("15");
    SETDRVRNEW(d);
    // The archived set keeps its codes 5 long, the set since 7.
    archived = ledger_files();
    archived["QevKPRme.mem"] = parameters_with_length(5);
    write_files(archived);
    ASSERT_TRUE(store());
    for (const auto& [name, bytes] : archived) old[name] = "old " + name;
    old["QevKPRme.mem"] = parameters_with_length(7);
  }

  std::string parameters_with_length(int length) {
    PrivateScope scope;
    scope.declare("MEMDLK", Value(length));
    EXPECT_TRUE(bool(mem::save("C:\\DANE\\KPR\\QevKPRme.mem", "MEMDLK")));
    return test_files::file_bytes(data / "QevKPRme.mem");
  }

  // Restores in a child killed at its n-th change; whether it was killed.
  bool restore_killed_at(long n) {
    return killed_at(n, [this] { return restore(); });
  }

  // The module started in a process of its own, as a workstation starts
  // it on this data set (handed over by the launcher), killed at its n-th
  // change (-1: never); the parameters' own reading refuses, so that the
  // module ends right after its start.
  StartSaw start(long killed_at = -1) {
    int out[2];
    EXPECT_EQ(::pipe(out), 0);
    const std::string handed = A2S(SETDRVRTAKE());
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::alarm(120);
      ::close(out[0]);
      StartSaw saw;
      functions::add("UZYTKOWNIK", [](std::span<Value>) -> Value { return true; });
      functions::add("READMAILPARAMS", [](std::span<Value>) -> Value { return {}; });
      functions::add("SETDATA", [handed](std::span<Value> a) -> Value {
        return a.size() >= 2 ? Value(true) : Value(handed);
      });
      functions::add("SETDRVRGET", [&saw, this](std::span<Value> a) -> Value {
        saw.journal_at_choice = journal_left();
        vars::set("MEMDLK", Value());
        saw.chosen = SETDRVRGET(arg(a, 1), arg(a, 2).logical(), arg(a, 3).logical());
        const Value& length = vars::get("MEMDLK");
        saw.length = length.is_number() ? int(length.number()) : -1;
        return Value(saw.chosen);
      });
      functions::add("KPRINITMEM", [](std::span<Value>) -> Value { return false; });
      functions::add("MYALERT", [&saw](std::span<Value> a) -> Value {
        const std::string text = arg(a, 1).is_text() ? arg(a, 1).text() : std::string();
        if (text.find("Przerwane odtwarzanie zbiorów z archiwum"_cp) != std::string::npos) ++saw.told;
        return Value(1);
      });
      if (killed_at >= 0) {
        every_change_counts = true;
        flushes_skipped = true;
        writes_left = killed_at;
      }
      KPR();
      writes_left = -1;
      const std::string line = std::to_string(saw.journal_at_choice) + " " + std::to_string(saw.chosen) + " " +
                               std::to_string(saw.length) + " " + std::to_string(saw.told) + "\n";
      if (::write(out[1], line.data(), line.size()) != ssize_t(line.size())) ::_exit(5);
      ::_exit(0);
    }
    ::close(out[1]);
    std::string line;
    char buf[256];
    for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) != 0;) {
      if (n < 0) {
        if (errno == EINTR) continue;
        break;
      }
      line.append(buf, size_t(n));
    }
    ::close(out[0]);
    int status = 0;
    EXPECT_EQ(::waitpid(pid, &status, 0), pid);
    StartSaw saw;
    int at_choice = 0, chosen = 0;
    saw.ended = WIFEXITED(status) && WEXITSTATUS(status) == 0 &&
                std::sscanf(line.c_str(), "%d %d %d %d", &at_choice, &chosen, &saw.length, &saw.told) == 4;
    if (!saw.ended) {
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
    }
    saw.journal_at_choice = at_choice != 0;
    saw.chosen = chosen != 0;
    return saw;
  }

  // A start that ran to its end chose the data set with no restore's
  // journal left, and read the parameters of the set as it stands, which
  // is wholly the old or wholly the archived one. Answers whether it is
  // the archived one.
  bool expect_chosen_whole(const StartSaw& saw) {
    EXPECT_TRUE(saw.ended);
    EXPECT_FALSE(saw.journal_at_choice) << "the data set was chosen with the dead restore's journal still there";
    EXPECT_TRUE(saw.chosen);
    const Files files = now(archived);
    const bool as_archived = files == archived;
    EXPECT_TRUE(as_archived || files == old);
    EXPECT_EQ(saw.length, as_archived ? 5 : 7);
    EXPECT_FALSE(journal_left());
    EXPECT_EQ(leftovers(), "");
    return as_archived;
  }

  Files archived, old;
};

// The restore killed at every change in turn; the next start then finds
// the set whole when it chooses it, and tells of the interrupted restore
// once when its journal named work; a start after it finds nothing to do.
TEST_F(StartAfterDeadRestore, TheStartFinishesOrUndoesTheDeadRestoreBeforeItChoosesTheDataSet) {
  int killed = 0, as_archived = 0, told = 0;
  for (long n = 0; n < 5000 && !HasFailure(); ++n) {
    SCOPED_TRACE("restore killed at change " + std::to_string(n));
    write_files(old);
    if (!restore_killed_at(n)) {
      EXPECT_EQ(now(archived), archived);
      break;
    }
    ++killed;
    const bool work_left = journal_left();
    const StartSaw first = start();
    as_archived += expect_chosen_whole(first);
    EXPECT_EQ(first.told, work_left ? 1 : 0);
    told += first.told;
    const StartSaw second = start();
    expect_chosen_whole(second);
    EXPECT_EQ(second.told, 0);
    EXPECT_EQ(second.length, first.length);
  }
  std::printf("restore killed at %d changes: %d starts found the set archived, %d told of the restore\n", killed,
              as_archived, told);
  EXPECT_GT(killed, 20);
  EXPECT_GT(as_archived, 5);
  EXPECT_GT(told, 5);
}

// The restore killed at a change of each of its stages; the next start
// killed at every change of its own in turn, and the start after it
// chooses the set whole; the interrupted restore is told of at most once
// across the two.
TEST_F(StartAfterDeadRestore, AStartKilledInItsRecoveryLeavesTheNextStartToFinishIt) {
  int rounds = 0;
  bool restore_ended = false;
  for (long n = 0; n < 5000 && !restore_ended && !HasFailure(); n += 7) {
    SCOPED_TRACE("restore killed at change " + std::to_string(n));
    for (long m = 0; m < 5000 && !HasFailure(); ++m) {
      SCOPED_TRACE("its start killed at change " + std::to_string(m));
      // The restore killed at the same change before each start.
      write_files(old);
      if (!restore_killed_at(n)) {
        restore_ended = true;
        break;
      }
      const bool work_left = journal_left();
      const StartSaw killed_start = start(m);
      const StartSaw next = start();
      expect_chosen_whole(next);
      EXPECT_LE(killed_start.told + next.told, work_left ? 1 : 0);
      if (!work_left) {
        EXPECT_EQ(next.told, 0);
      }
      ++rounds;
      if (killed_start.ended) {
        expect_chosen_whole(killed_start);
        break;
      }
    }
  }
  std::printf("%d starts killed after a killed restore\n", rounds);
  EXPECT_GT(rounds, 20);
}

TEST_F(DeadRestore, AWorkstationInTheMenuNeverOpensAHalfReplacedDataSet) {
  const Files archived = ledger_files();
  write_files(archived);
  ASSERT_TRUE(store());
  Files old;
  for (const auto& [name, bytes] : archived) old[name] = "old " + name;
  int killed = 0, found_old = 0, found_archived = 0;
  for (long n = 0; n < 5000; ++n) {
    SCOPED_TRACE("restore killed at change " + std::to_string(n));
    write_files(old);
    int go[2];
    ASSERT_EQ(::pipe(go), 0);
    const pid_t other = waiting_workstation(go, old, archived);
    ::close(go[0]);
    const pid_t restorer = ::fork();
    if (restorer == 0) {
      ::close(go[1]);
      every_change_counts = true;
      flushes_skipped = true;
      writes_left = n;
      ::_exit(restore() ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(restorer, &status, 0), restorer);
    const bool was_killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
    if (!was_killed) {
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    ::close(go[1]);
    int other_status = 0;
    ASSERT_EQ(::waitpid(other, &other_status, 0), other);
    ASSERT_TRUE(WIFEXITED(other_status));
    const int found = WEXITSTATUS(other_status);
    EXPECT_TRUE(found == kFoundOld || found == kFoundArchived) << found;
    // The next start sweeps what a restore killed before its journal left.
    functions::call("ARCRECOVER");
    EXPECT_EQ(leftovers(), "");
    if (!was_killed) {
      EXPECT_EQ(found, kFoundArchived);
      break;
    }
    ++killed;
    found_old += found == kFoundOld;
    found_archived += found == kFoundArchived;
  }
  // Crashes before the files went in left the old set, later ones the
  // archived one; both were seen.
  EXPECT_GT(killed, 40);
  EXPECT_GT(found_old, 20);
  EXPECT_GT(found_archived, 5);
}

}  // namespace
}  // namespace kpr::testing_support
