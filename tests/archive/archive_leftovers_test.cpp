// What a killed store or restore leaves goes at the next start or the next
// backup, unless someone holds it; a catalogue on the drive is the old one
// or the whole new one, never a part of it.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>

#include <vector>

#include "platform/core/functions.h"
#include "tests/archive/archive_fixture.h"
#include "tests/outside_witness.h"
#include "tests/swap_on_cue.h"
#include "tests/write_counter.h"

namespace kpr::testing_support {
namespace {

using kpr::testing::in_bounded_child;
using kpr::testing::OutsideWitness;
using kpr::testing::SwapOnCue;

using Leftovers = ArchiveTest;

TEST_F(Leftovers, WhatAKilledBackupLeavesGoesAtTheNextStartAndBackup) {
  write_files(ledger_files());
  int killed = 0, with_catalogue = 0;
  for (long n = 0; n < 5000; ++n) {
    for (auto& e : fs::directory_iterator(drive_e)) fs::remove(e.path());
    const pid_t child = ::fork();
    if (child == 0) {
      every_change_counts = true;
      flushes_skipped = true;  // counted all the same
      writes_left = n;
      ::_exit(store() ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    if (!WIFSIGNALED(status)) {
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
      break;
    }
    ++killed;
    SCOPED_TRACE("killed at change " + std::to_string(n));
    // The next start.
    functions::call("ARCRECOVER");
    EXPECT_FALSE(fs::exists(data / "PATHLOCK.$$$"));
    // A catalogue the restore would offer reads whole.
    if (fs::exists(drive_e / "ARC_KSIE.000")) {
      ++with_catalogue;
      auto cat = read_catalogue_volume(file_bytes(drive_e / "ARC_KSIE.000"));
      EXPECT_TRUE(cat && catalogue_well_formed(*cat));
    }
    // The next backup, over what the drive holds but the volumes.
    for (auto& e : fs::directory_iterator(drive_e))
      if (e.path().filename().string().starts_with("ARC_KSIE.")) fs::remove(e.path());
    ASSERT_TRUE(store());
    EXPECT_EQ(test_files::temporaries(drive_e), "");
    EXPECT_FALSE(fs::exists(data / "PATHLOCK.$$$"));
  }
  EXPECT_GT(killed, 10);
  EXPECT_GT(with_catalogue, 0);
}

// Workstations taking and releasing a group's directory lock while others
// start (and erase a lock file nobody holds): never do two hold it at once.
TEST_F(Leftovers, TheStartErasesOnlyADirectoryLockNobodyHolds) {
  const fs::path holder = data / "HOLDER";
  for (int processes : {2, 4, 8}) {
    SCOPED_TRACE(std::to_string(processes) + " processes");
    std::vector<pid_t> kids;
    for (int p = 0; p < processes; ++p) {
      const pid_t k = ::fork();
      if (k == 0) {
        int overlaps = 0;
        for (int round = 0; round < 2000; ++round) {
          // Every other workstation starts now and then.
          if (round % 4 == p % 4) functions::call("ARCRECOVER");
          Value lock;
          if (!LOCKPATH("C:\\DANE\\KPR\\", lock)) continue;
          const int fd = ::open(holder.c_str(), O_CREAT | O_EXCL | O_WRONLY, 0644);
          if (fd < 0) {
            ++overlaps;
          } else {
            ::close(fd);
            ::unlink(holder.c_str());
          }
          UNLOCKPATH(lock);
        }
        ::_exit(overlaps == 0 ? 0 : 1);
      }
      kids.push_back(k);
    }
    for (pid_t k : kids) {
      int status = 0;
      ASSERT_EQ(::waitpid(k, &status, 0), k);
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    EXPECT_FALSE(fs::exists(holder));
  }
}

// The ledger's folder swapped for a link to another user's folder from the
// start's first open of it on (the other workstation waits for that open,
// then exchanges the two as fast as it can): what the start clears away
// there, the test files a killed restore left and a directory lock nobody
// holds, goes only from the folder itself; the other user's files of the
// same names stay, login after login.
TEST_F(Leftovers, TheStartsClearingLeavesASwappedInFolderAlone) {
  constexpr int kStarts = 200;
  const fs::path link = data.parent_path() / "KPRL";
  OutsideWitness outside;
  for (const char* n : {"$0A1B2C.TST", "$ABCDEF.TST", "PATHLOCK.$$$"}) put_file(outside.dir() / n, "his");
  fs::create_directory_symlink(outside.dir(), link);
  outside.settle();
  for (const char* n : {"$0A1B2C.TST", "$ABCDEF.TST", "PATHLOCK.$$$"}) put_file(data / n, "ours");
  SwapOnCue other(data, IN_OPEN, 1, data, link);
  ASSERT_TRUE(other.watching());
  const std::string ended = in_bounded_child([&] {
    for (int i = 0; i < kStarts; ++i) functions::call("ARCRECOVER");
    return true;
  });
  const long swaps = other.stop();
  EXPECT_EQ(ended, "") << swaps << " swaps";
  if (fs::is_symlink(data)) {
    fs::remove(data);
    fs::rename(link, data);
  }
  EXPECT_TRUE(outside.untouched()) << swaps << " swaps\n" << outside.changes();
  fs::remove(link);
}

}  // namespace
}  // namespace kpr::testing_support
