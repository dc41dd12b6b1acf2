// Restore journals planted in the installation directory by someone who can
// write it, each naming a place outside the installation (an absolute path,
// one that climbs with "..", one cut short by a NUL, one through a link
// that leads into another user's folder): the next start says the journal
// is damaged, names it, leaves it where it is and touches nothing outside.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <sys/stat.h>

#include <atomic>
#include <functional>
#include <thread>

#include "archive/restore_journal.h"
#include "framework/settings/typed_value_text.h"
#include "tests/archive/archive_fixture.h"
#include "tests/outside_witness.h"
#include "tests/swap_on_cue.h"
#include "tests/write_counter.h"

namespace kpr::testing_support {
namespace {

using kpr::testing::in_bounded_child;
using kpr::testing::OutsideWitness;

class PlantedRestoreJournal : public ArchiveTest {
 protected:
  fs::path installation() const { return root_ / "C" / "TQ" / "INSTAL"; }
  // The recovery in a bounded child; nothing said when it reported the
  // planted journal damaged and did nothing else.
  std::string recovered_as_damaged() {
    return in_bounded_child([&] {
      con->script_keys({key::Enter});
      return !restore_journal::recover() &&
             !box("Dziennik przerwanego odtwarzania \\TQ\\INSTAL\\ARCJ0A1B2C.$$$").empty() &&
             !box("jest uszkodzony. Zbiorów nie sprawdzono.").empty();
    });
  }
  // The journal planted, the recovery in a bounded child: it reports the
  // journal damaged and leaves it as it was.
  void expect_reported_damaged(const fs::path& planted, const std::string& text) {
    put_file(planted, text);
    const std::string ended = recovered_as_damaged();
    EXPECT_EQ(ended, "");
    EXPECT_EQ(file_bytes(planted), text) << "left as it was";
  }
  OutsideWitness outside;
};

// {stage, directories, {{directory, name, temporary, backup, indexes, had file}}}
std::string journal(int stage, const std::string& dir, const std::string& name, const std::string& temp,
                    const std::string& backup, bool had_file) {
  return A2S(make_array({Value(stage), make_array({Value("C:\\DANE\\KPR\\")}),
                         make_array({make_array({Value(dir), Value(name), Value(temp), Value(backup),
                                                 make_array({Value("notes.ntx")}), Value(had_file)})})}));
}

TEST_F(PlantedRestoreJournal, AJournalNamingAPlaceOutsideIsReportedAndLeftAlone) {
  // Another user's folder with his notes, reached from the installation
  // through a link anybody could have put there.
  for (const char* n : {"notes.txt", "notes.ntx", "plan.txt", "plan.BAK"}) put_file(outside.dir() / n, "his");
  fs::create_directory_symlink(outside.dir(), root_ / "C" / "TQ" / "LINK");
  outside.settle();
  const std::string abs = outside.dir().string() + "/";
  // The climb reaches the outside folder from the installation's drive
  // directory, whatever depth the test's root lies at.
  std::string climb;
  for (auto p = (root_ / "C").lexically_normal(); p.has_relative_path(); p = p.parent_path()) climb += "..\\";
  climb += outside.dir().relative_path().string() + "\\";
  const std::string nul_cut = std::string("C:\\TQ\\LINK\\") + '\0' + "x\\";
  const struct {
    const char* what;
    std::string text;
  } rows[] = {
      {"linked, being built", journal(0, "C:\\TQ\\LINK\\", "", "notes.txt", "", false)},
      {"linked, being undone", journal(2, "C:\\TQ\\LINK\\", "notes.txt", "gone.$$$", "x.BAK", false)},
      {"linked, being replaced", journal(1, "C:\\TQ\\LINK\\", "notes.txt", "plan.txt", "plan.BAK", true)},
      {"absolute", journal(0, abs, "", "notes.txt", "", false)},
      {"climbing", journal(2, climb, "notes.txt", "gone.$$$", "x.BAK", false)},
      {"cut by a NUL", journal(0, nul_cut, "", "notes.txt", "", false)},
      {"a name cut by a NUL", journal(0, "C:\\TQ\\LINK\\", "", std::string("notes.txt") + '\0' + ".$$$", "", false)},
      {"a linked group directory",
       A2S(make_array({Value(0), make_array({Value("C:\\TQ\\LINK\\")}),
                       make_array({make_array({Value("C:\\DANE\\KPR\\"), Value(""), Value("x.$$$"), Value(""),
                                               make_array({}), Value(false)})})}))},
      {"the earlier layout, linked",
       A2S(make_array({make_array({Value("C:\\TQ\\LINK\\")}), Value("notes.txt"), Value("plan.BAK"),
                       Value("C:\\TQ\\LINK\\"), Value("plan.txt"), make_array({Value("notes.ntx")})}))},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    const fs::path planted = installation() / "ARCJ0A1B2C.$$$";
    expect_reported_damaged(planted, row.text);
    EXPECT_TRUE(outside.untouched()) << outside.changes();
    fs::remove(planted);
  }
}

// What a hostile shared folder can put under a restore journal's name
// besides a journal: a sparse file of 8 GB, a FIFO, a link to /dev/zero,
// arrays nested a million deep. Each is reported damaged, within 512 MB
// and no wait, and left where it is; nothing outside changes.
TEST_F(PlantedRestoreJournal, WhatIsNoJournalUnderItsNameIsReportedWithinBounds) {
  const fs::path planted = installation() / "ARCJ0A1B2C.$$$";
  std::string nested;
  for (int i = 0; i < 1'000'000; ++i) nested += "A1 ";
  const struct {
    const char* what;
    std::function<void()> lay_out;
  } rows[] = {
      {"a sparse file of 8 GB",
       [&] {
         put_file(planted, journal(0, "C:\\DANE\\KPR\\", "", "notes.$$$", "", false));
         ASSERT_EQ(::truncate(planted.c_str(), off_t(8) << 30), 0);
       }},
      {"a FIFO", [&] { ASSERT_EQ(::mkfifo(planted.c_str(), 0644), 0); }},
      {"a link to /dev/zero", [&] { fs::create_symlink("/dev/zero", planted); }},
      {"arrays nested a million deep", [&] { put_file(planted, nested); }},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    row.lay_out();
    outside.settle();
    const std::string ended = recovered_as_damaged();
    EXPECT_EQ(ended, "");
    EXPECT_TRUE(outside.untouched()) << outside.changes();
    struct stat st;
    EXPECT_EQ(::lstat(planted.c_str(), &st), 0) << "left where it is";
    fs::remove(planted);
  }
}

// Journals naming the installation's own files (the users' table and the
// installation's secret) in its directory, however the directory is
// spelled or reached: no restore writes there. Each is reported damaged
// and left; the files stay.
TEST_F(PlantedRestoreJournal, AJournalNamingTheInstallationsOwnFilesIsReportedAndLeftAlone) {
  put_file(installation() / "UZYTK.DBF", "users");
  put_file(installation() / "UZYTK.SOL", "secret");
  put_file(installation() / "$1_1.$$$", "rebuilt");
  fs::create_directory_symlink(installation(), root_ / "C" / "TQ" / "ALIAS");
  auto one = [](int stage, const std::string& set, const std::string& dir, const std::string& name,
                const std::string& temp, const std::string& backup, bool had_file) {
    return A2S(make_array({Value(stage), make_array({Value(set)}),
                           make_array({make_array({Value(dir), Value(name), Value(temp), Value(backup),
                                                   make_array({Value("UZYTK.SOL")}), Value(had_file)})})}));
  };
  const std::string inst = "C:\\TQ\\INSTAL\\";
  const struct {
    const char* what;
    std::string text;
  } rows[] = {
      {"undone: the users' table erased as a file put in",
       one(2, inst, inst, "UZYTK.DBF", "$1_1.$$$", "$1_1.BAK", false)},
      {"replaced: the rebuilt file over the users' table, its index the secret",
       one(1, inst, inst, "UZYTK.DBF", "$1_1.$$$", "$1_1.BAK", true)},
      {"spelled in lower case", one(2, "c:\\tq\\instal\\", "c:\\tq\\instal\\", "uzytk.dbf", "$1_1.$$$", "$1_1.BAK", false)},
      {"as the drive's root's subdirectory", one(2, "\\TQ\\INSTAL\\", "\\TQ\\INSTAL\\", "UZYTK.DBF", "$1_1.$$$", "$1_1.BAK", false)},
      {"reached through a link inside", one(2, "C:\\TQ\\ALIAS\\", "C:\\TQ\\ALIAS\\", "UZYTK.DBF", "$1_1.$$$", "$1_1.BAK", false)},
      {"below a data set but climbing into it",
       one(2, "C:\\DANE\\KPR\\", "C:\\DANE\\KPR\\..\\..\\TQ\\INSTAL\\", "UZYTK.DBF", "$1_1.$$$", "$1_1.BAK", false)},
      {"an entry outside the set's directories", one(2, "C:\\DANE\\KPR\\", inst, "UZYTK.DBF", "$1_1.$$$", "$1_1.BAK", false)},
      {"a temporary that is the secret", one(0, "C:\\DANE\\KPR\\", "C:\\DANE\\KPR\\", "", "UZYTK.SOL", "", false)},
      {"the earlier layout",
       A2S(make_array({make_array({Value(inst)}), Value("UZYTK.SOL"), Value("UZYTK.BAK"), Value(inst),
                       Value("UZYTK.DBF"), make_array({})}))},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    const fs::path planted = installation() / "ARCJ0A1B2C.$$$";
    expect_reported_damaged(planted, row.text);
    EXPECT_EQ(file_bytes(installation() / "UZYTK.DBF"), "users");
    EXPECT_EQ(file_bytes(installation() / "UZYTK.SOL"), "secret");
    EXPECT_EQ(file_bytes(installation() / "$1_1.$$$"), "rebuilt");
    EXPECT_TRUE(outside.untouched()) << outside.changes();
    fs::remove(planted);
  }
}

// A journal of thousands of entries in a real directory of the
// installation, beside a link to another user's folder that holds files
// of the same names. The other workstation waits for the recovery's
// second read of the journal (the one under the locks, after every check
// of what it names) and from then on swaps the directory and the link as
// fast as it can while the entries are carried out: whichever the name
// leads to at each instant, nothing outside changes and nothing of his
// comes in.
TEST_F(PlantedRestoreJournal, ADirectorySwappedForALinkWhileRecoveryWorksLeavesOutsideAlone) {
  constexpr int kEntries = 12'000;
  const fs::path race = root_ / "C" / "TQ" / "RACE", link = root_ / "C" / "TQ" / "RACEL";
  const struct {
    const char* what;
    int stage;
  } rows[] = {{"being built: temporaries erased", 0}, {"being replaced: renames", 1}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    fs::remove_all(race);
    fs::remove(link);
    fs::create_directories(race);
    // His files bear the names the journal gives: erased or renamed,
    // they would show.
    for (int i = 1; i <= kEntries; ++i) {
      put_file(outside.dir() / ("$1_" + std::to_string(i) + ".$$$"), "his");
      put_file(race / ("$1_" + std::to_string(i) + ".$$$"), "ours");
    }
    fs::create_directory_symlink(outside.dir(), link);
    outside.settle();
    Value entries = Value::array();
    for (int i = 1; i <= kEntries; ++i) {
      const std::string n = std::to_string(i);
      entries.arr().push_back(make_array({Value("C:\\TQ\\RACE\\"), Value(row.stage ? "T" + n + ".DBF" : ""),
                                          Value("$1_" + n + ".$$$"), Value(row.stage ? "$1_" + n + ".BAK" : ""),
                                          make_array({}), Value(false)}));
    }
    const fs::path planted = installation() / "ARCJ0A1B2C.$$$";
    put_file(planted, A2S(make_array({Value(row.stage), make_array({Value("C:\\TQ\\RACE\\")}), entries})));
    kpr::testing::SwapOnCue other(planted, IN_CLOSE_NOWRITE, 2, race, link);
    ASSERT_TRUE(other.watching());
    const std::string ended = in_bounded_child([&] {
      // Flushes to the device would only cost the run its time.
      kpr::testing_support::flushes_skipped = true;
      con->script_keys({key::Enter, key::Enter, key::Enter});
      return restore_journal::recover();
    });
    const long swaps = other.stop();
    EXPECT_EQ(ended, "") << swaps << " swaps";
    // Whichever name the directory ends under, it is still the real one.
    if (fs::is_symlink(race)) {
      fs::remove(race);
      fs::rename(link, race);
      fs::create_directory_symlink(outside.dir(), link);
    }
    EXPECT_TRUE(outside.untouched()) << swaps << " swaps\n" << outside.changes();
    fs::remove(planted);
    for (const auto& e : fs::directory_iterator(outside.dir()))
      if (e.path() != outside.sentinel()) fs::remove(e.path());
    outside.settle();
  }
}

// A journal of a closed year's directory below the data set is one a
// restore writes: it is finished as any other.
TEST_F(PlantedRestoreJournal, ADirectoryBelowTheDataSetIsTheRestoresOwn) {
  fs::create_directories(data / "ARCH" / "2024");
  put_file(data / "ARCH" / "2024" / "$1_1.BAK", "old");
  put_file(data / "ARCH" / "2024" / "$1_1.$$$", "new");
  restore_journal::Journal j;
  j.stage = restore_journal::Stage::Replacing;
  j.dirs = {"C:\\DANE\\KPR\\"};
  j.entries = {{"C:\\DANE\\KPR\\ARCH\\2024\\", "KPRKSO.DBF", "$1_1.$$$", "$1_1.BAK", {}, true}};
  ASSERT_TRUE(restore_journal::write(j));
  j.hold.reset();  // the run that wrote it is gone
  con->script_keys({key::Enter});
  EXPECT_TRUE(restore_journal::recover());
  EXPECT_FALSE(box("Przerwane odtwarzanie zbiorów z archiwum zostało dokończone.").empty());
  EXPECT_EQ(file_bytes(data / "ARCH" / "2024" / "KPRKSO.DBF"), "new");
  EXPECT_FALSE(fs::exists(data / "ARCH" / "2024" / "$1_1.BAK"));
  EXPECT_FALSE(fs::exists(j.file));
}

}  // namespace
}  // namespace kpr::testing_support
