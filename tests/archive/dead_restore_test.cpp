// A restore killed at every write, rename, flush and erasure while
// another workstation (a second process) waits in the menu: when that
// workstation then enters a menu item, it finds the data set wholly old or
// wholly archived, never half replaced, and nothing of the restore is left.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

#include "ledger/menus.h"
#include "platform/core/cp852.h"
#include "platform/core/functions.h"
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
