// A restore killed at every N-th write: after the recovery of the next
// start each file of the group is the old one or the restored one, whole,
// and no temporary or backup file and no journal is left.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include "archive/restore_journal.h"
#include "tests/archive/archive_fixture.h"
#include "tests/file_bytes.h"
#include "tests/write_counter.h"

namespace kpr::testing_support {
namespace {

using RestoreCrash = ArchiveTest;

TEST_F(RestoreCrash, EachFileIsOldOrNewAfterRecovery) {
  const auto fresh = ledger_files();
  write_files(fresh);
  ASSERT_TRUE(store());
  std::map<std::string, std::string> old;
  for (const auto& [name, bytes] : fresh) old[name] = "old " + name;
  const fs::path journal = root_ / "C" / "TQ" / "INSTAL" / "ARCJOUR.$$$";
  int killed = 0;
  for (long n = 0; n < 500; ++n) {
    write_files(old);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      writes_left = n;
      const bool ok = restore();
      ::_exit(ok ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    const bool was_killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
    if (was_killed) {
      ++killed;
      restore_journal::recover();
    } else {
      ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << n;
    }
    SCOPED_TRACE("killed at write " + std::to_string(n));
    for (const auto& [name, bytes] : fresh) {
      const std::string now = file_bytes(data / name);
      EXPECT_TRUE(now == bytes || now == old[name]) << name;
      if (!was_killed) {
        EXPECT_EQ(now, bytes) << name;
      }
    }
    for (auto& e : fs::directory_iterator(data))
      EXPECT_FALSE(e.path().filename().string().starts_with("$")) << e.path();
    EXPECT_FALSE(fs::exists(journal));
    EXPECT_EQ(kpr::test_files::temporaries(journal.parent_path()) + kpr::test_files::temporaries(data), "");
    if (!was_killed) break;
  }
  // Writes of the temporary files and of the journal were both cut.
  EXPECT_GT(killed, 20);
}

TEST_F(RestoreCrash, RecoveryFinishesAReplacementCutBetweenItsRenames) {
  // The journal names KPRKSO.DBF under way: the old file already moved to
  // the backup name, the complete new one still under the temporary name.
  put_file(data / "$100.BAK", "old");
  put_file(data / "$100.$$$", "new");
  put_file(data / "KPRKSO.NTX", "index");
  restore_journal::Journal j;
  j.dirs = {"C:\\DANE\\KPR\\"};
  j.temp = "$100.$$$";
  j.backup = "$100.BAK";
  j.dir = "C:\\DANE\\KPR\\";
  j.name = "KPRKSO.DBF";
  j.indexes = {"KPRKSO.NTX"};
  ASSERT_TRUE(restore_journal::write(j));
  EXPECT_TRUE(restore_journal::recover());
  EXPECT_EQ(file_bytes(data / "KPRKSO.DBF"), "new");
  EXPECT_FALSE(fs::exists(data / "$100.BAK"));
  EXPECT_FALSE(fs::exists(data / "$100.$$$"));
  EXPECT_FALSE(fs::exists(data / "KPRKSO.NTX"));
  // Only the backup left: the old file comes back.
  put_file(data / "$100.BAK", "old");
  fs::remove(data / "KPRKSO.DBF");
  ASSERT_TRUE(restore_journal::write(j));
  restore_journal::recover();
  EXPECT_EQ(file_bytes(data / "KPRKSO.DBF"), "old");
  // No replacement under way: a temporary file of a rebuild is erased and
  // the file kept.
  j.name.clear();
  put_file(data / "$100.$$$", "half");
  ASSERT_TRUE(restore_journal::write(j));
  restore_journal::recover();
  EXPECT_EQ(file_bytes(data / "KPRKSO.DBF"), "old");
  EXPECT_FALSE(fs::exists(data / "$100.$$$"));
  EXPECT_FALSE(restore_journal::recover());  // nothing left to do
}

TEST_F(RestoreCrash, AJournalWhoseDirectoryIsLockedIsLeftAlone) {
  restore_journal::Journal j;
  j.dirs = {"C:\\DANE\\KPR\\"};
  j.temp = "$100.$$$";
  j.backup = "$100.BAK";
  ASSERT_TRUE(restore_journal::write(j));
  put_file(data / "$100.$$$", "being built");
  // Another workstation's restore holds the directory.
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t other = ::fork();
  if (other == 0) {
    Value lock;
    char c = LOCKPATH("C:\\DANE\\KPR\\", lock) ? 'y' : 'n';
    (void)!::write(ready[1], &c, 1);
    ::pause();
    ::_exit(0);
  }
  char c = 0;
  ASSERT_EQ(::read(ready[0], &c, 1), 1);
  ASSERT_EQ(c, 'y');
  EXPECT_FALSE(restore_journal::recover());
  EXPECT_TRUE(fs::exists(data / "$100.$$$"));
  ::kill(other, SIGKILL);
  ::waitpid(other, nullptr, 0);
  ::close(ready[0]);
  ::close(ready[1]);
  EXPECT_TRUE(restore_journal::recover());
  EXPECT_FALSE(fs::exists(data / "$100.$$$"));
}

}  // namespace
}  // namespace kpr::testing_support
