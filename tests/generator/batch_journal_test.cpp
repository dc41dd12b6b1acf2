// What killed runs and the old generator left goes at the next run and
// the next start, unless somebody holds it; a file another workstation
// holds is never erased.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <functional>

#include <sys/inotify.h>
#include <sys/stat.h>

#include "framework/settings/typed_value_text.h"
#include "framework/startup/startup.h"
#include "generator/batch_journal.h"
#include "platform/text/codepage.h"
#include "tests/generator/generation_fixture.h"
#include "tests/ledger/other_workstation.h"
#include "tests/outside_witness.h"
#include "tests/swap_on_cue.h"

using namespace kpr;
namespace fs = std::filesystem;
using kpr::testing_support::OtherWorkstation;
using kpr::testing_support::file_bytes;

namespace {

struct BatchJournal : kpr::testing_support::GenerationFixture {
  fs::path kpr_dir;
  void SetUp() override {
    GenerationFixture::SetUp();
    kpr_dir = root / "C" / "KPR";
  }
  // Another workstation holding a file as a writer holds its temporary.
  static std::function<bool()> holding(const fs::path& file) {
    return [file] {
      const int fd = ::open(file.c_str(), O_RDWR);
      if (fd < 0) return false;
      files::hold_temporary(fd);
      return true;
    };
  }
};

TEST_F(BatchJournal, LeftoversGoAtTheNextRunAndStartUnlessSomebodyHoldsThem) {
  algorithm_fv();
  ASSERT_TRUE(create_batch_file("C:\\KPR\\PKROB.DBF"));
  std::ofstream(kpr_dir / ".PACZKA.mem.ABCDEF.tmp") << "x";
  std::ofstream(kpr_dir / ".PACZKA.mem.111111.tmp") << "x";
  std::ofstream(kpr_dir / ".PK1234560.DBF") << "x";  // a work file without its journal
  std::ofstream(kpr_dir / "PACZKA.DBF");               // empty: a creation check's
  std::ofstream(install / ".PK654321.$$$.ABCDEF.tmp") << "x";
  std::ofstream(work / "fktmp2.$$$") << "x";
  std::ofstream(work / "fktmp1.$$$") << "x";
  OtherWorkstation writer(holding(kpr_dir / ".PACZKA.mem.111111.tmp"));
  OtherWorkstation compensating(holding(work / "fktmp1.$$$"));
  ASSERT_TRUE(writer.held() && compensating.held());

  run("FV");
  EXPECT_EQ(batch().size(), 10u) << "no question about the empty file" << ::testing::PrintToString(boxes);
  recover_batch_jobs();
  std::vector<std::string> left;
  for (const fs::path& dir : {kpr_dir, install, work})
    for (const auto& e : fs::directory_iterator(dir)) left.push_back(e.path().filename().string());
  std::sort(left.begin(), left.end());
  // The lock outputs are taken under is no leftover: it stays, empty.
  EXPECT_EQ(left, (std::vector<std::string>{".PACZKA.mem.111111.tmp", "PACZKA.DBF", "PACZKA.mem", "PKJOBS.LCK", "fktmp1.$$$"}));
}

TEST_F(BatchJournal, AJournalNamingOtherFilesIsRefusedAndTouchesNothing) {
  // A journal another workstation wrote to put its "batch file" over the
  // book and its "booking month" into a field that is no field.
  const std::string dir = kpr_dir.string();
  std::ofstream(kpr_dir / "KPRROCZ.DBF") << "book";
  std::ofstream(kpr_dir / ".PK123456H.MEM") << "evil";
  std::ofstream(kpr_dir / ".PK1234560.DBF") << "evil";
  auto journal = [&](const std::string& header, const std::string& field, const std::string& month) {
    return A2S(make_array({Value("PKJ"), Value(true), Value(dir + "/X.DBF"), Value("X"), Value(header), Value("123456"),
                           make_array({Value(dir)}), Value(dir + "/.PK1234560.DBF"), Value(dir + "/.PK123456H.MEM"),
                           Value((root / "C" / "FAKT.DBF").string()), Value(field), Value(month),
                           make_array({make_array({Value(1), Value(5)})})}));
  };
  const std::string cases[] = {journal(dir + "/KPRROCZ.DBF", "KSIEG", "2404"),
                               journal(dir + "/PACZKA.mem", "KSIEG;X", "2404"),
                               journal(dir + "/PACZKA.mem", "KSIEG", "24'04"),
                               journal("/etc/PACZKA.mem", "KSIEG", "2404")};
  for (const std::string& text : cases) {
    std::ofstream(install / "PK123456.$$$", std::ios::binary) << text;
    boxes.clear();
    recover_batch_jobs();
    EXPECT_TRUE(shown(kpr::cp::from_utf8("jest uszkodzony i nie został użyty."))) << ::testing::PrintToString(boxes);
    EXPECT_TRUE(fs::exists(install / "PK123456.$$$"));
  }
  EXPECT_EQ(file_bytes(kpr_dir / "KPRROCZ.DBF"), "book");
  EXPECT_FALSE(fs::exists(kpr_dir / "X.DBF"));
  EXPECT_EQ(booked(), (std::vector<std::string>(5, "    ")));
  // The same journal naming a batch file is finished.
  std::ofstream(install / "PK123456.$$$", std::ios::binary) << journal(dir + "/PACZKA.mem", "KSIEG", "2404");
  recover_batch_jobs();
  EXPECT_EQ(file_bytes(kpr_dir / "X.DBF"), "evil");
  EXPECT_EQ(file_bytes(kpr_dir / "PACZKA.mem"), "evil");
  EXPECT_EQ(booked(), (std::vector<std::string>(5, "2404")));
  EXPECT_FALSE(fs::exists(install / "PK123456.$$$"));
}

// Journals naming the installation's own directory: a job's output and
// work files there, or its booking months written into a table there (the
// users' table). No job writes there: each is reported damaged and left.
TEST_F(BatchJournal, AJournalNamingTheInstallationsOwnFilesIsRefused) {
  kpr::testing::OutsideWitness outside;
  const std::string dir = kpr_dir.string(), inst = install.string();
  fs::copy_file(root / "C" / "FAKT.DBF", install / "UZYTK.DBF");
  std::ofstream(install / ".PK1234560.DBF") << "evil";
  std::ofstream(kpr_dir / ".PK1234560.DBF") << "work";
  const std::string users = file_bytes(install / "UZYTK.DBF");
  auto journal = [&](const std::string& in, const std::string& input) {
    return A2S(make_array({Value("PKJ"), Value(true), Value(in + "/X.DBF"), Value("X"), Value(""), Value("123456"),
                           make_array({Value(in)}), Value(in + "/.PK1234560.DBF"), Value(""), Value(input),
                           Value(input.empty() ? "" : "KSIEG"), Value(input.empty() ? "" : "2404"),
                           input.empty() ? make_array({}) : make_array({make_array({Value(1), Value(5)})})}));
  };
  const struct {
    const char* what;
    std::string text;
  } rows[] = {
      {"the output in the installation directory", journal(inst, "")},
      {"the booking months into the users' table", journal(dir, inst + "/UZYTK.DBF")},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    std::ofstream(install / "PK123456.$$$", std::ios::binary) << row.text;
    const std::string ended = kpr::testing::in_bounded_child([&] {
      recover_batch_jobs();
      return shown(kpr::cp::from_utf8("jest uszkodzony i nie został użyty."));
    });
    EXPECT_EQ(ended, "");
    EXPECT_EQ(file_bytes(install / "PK123456.$$$"), row.text) << "left as it was";
    EXPECT_EQ(file_bytes(install / "UZYTK.DBF"), users);
    EXPECT_FALSE(fs::exists(install / "X.DBF"));
    EXPECT_FALSE(fs::exists(kpr_dir / "X.DBF"));
    EXPECT_EQ(file_bytes(install / ".PK1234560.DBF"), "evil");
    EXPECT_TRUE(outside.untouched()) << outside.changes();
    fs::remove(install / "PK123456.$$$");
  }
}

// Journals naming places outside the installation (absolute, climbing,
// cut short by a NUL, through a link into another user's folder) and a
// journal of 67,000,000 nil items: each is reported damaged, touches
// nothing outside and costs no runaway memory.
TEST_F(BatchJournal, APlantedJournalIsRefusedTouchingNothingOutside) {
  kpr::testing::OutsideWitness outside;
  for (const char* n : {"X.DBF", ".PK1234560.DBF", ".PK123456H.MEM", "PACZKA.mem"})
    std::ofstream(outside.dir() / n) << "his";
  fs::create_directory_symlink(outside.dir(), root / "C" / "LINK");
  outside.settle();
  std::ofstream(kpr_dir / ".PK1234560.DBF") << "work";
  const std::string dir = kpr_dir.string(), link = (root / "C" / "LINK").string(), out = outside.dir().string();
  const std::string climb = dir + "/../../../../../../../../../.." + out;
  const std::string nul(1, '\0');
  auto journal = [&](const std::string& in, const std::string& output, const std::string& finished) {
    return A2S(make_array({Value("PKJ"), Value(true), Value(output), Value("X"), Value(in + "/PACZKA.mem"),
                           Value("123456"), make_array({Value(in)}), Value(finished), Value(in + "/.PK123456H.MEM"),
                           Value(""), Value(""), Value(""), make_array({})}));
  };
  const struct {
    const char* what;
    std::string text;
  } rows[] = {
      {"absolute", journal(out, out + "/X.DBF", out + "/.PK1234560.DBF")},
      {"climbing", journal(climb, climb + "/X.DBF", climb + "/.PK1234560.DBF")},
      {"through the link", journal(link, link + "/X.DBF", link + "/.PK1234560.DBF")},
      {"an output cut by a NUL", journal(dir, dir + "/X.DBF" + nul + "/../../" + out, dir + "/.PK1234560.DBF")},
      {"a directory cut by a NUL", journal(dir + nul + out, dir + "/X.DBF", dir + "/.PK1234560.DBF")},
      {"67,000,000 nil items", "A67000000 " + std::string(67'000'000, 'U')},
  };
  std::ifstream statm("/proc/self/statm");
  size_t pages = 0;
  statm >> pages;
  const size_t bound = pages * size_t(::sysconf(_SC_PAGESIZE)) + (size_t(128) << 20);
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    std::ofstream(install / "PK123456.$$$", std::ios::binary) << row.text;
    const std::string ended = kpr::testing::in_bounded_child(
        [&] {
          recover_batch_jobs();
          return shown(kpr::cp::from_utf8("jest uszkodzony"));
        },
        bound);
    EXPECT_EQ(ended, "");
    EXPECT_TRUE(outside.untouched()) << outside.changes();
    EXPECT_FALSE(fs::exists(kpr_dir / "X.DBF"));
    EXPECT_EQ(file_bytes(kpr_dir / ".PK1234560.DBF"), "work");
    fs::remove(install / "PK123456.$$$");
  }
}

// What a hostile shared folder can put under a journal's name besides a
// journal: a sparse file of 8 GB and arrays nested a million deep are
// reported damaged; a FIFO, a directory and a link to /dev/zero are never
// read. None waits, runs away or touches anything outside, and each is
// left where it is for someone to look at.
TEST_F(BatchJournal, WhatIsNoJournalUnderItsNameIsNeverReadBeyondItsBound) {
  const fs::path name = install / "PK123456.$$$";
  struct Row {
    const char* what;
    std::function<void()> lay_out;
    bool reported;
  } rows[] = {
      {"a sparse file of 8 GB",
       [&] {
         std::ofstream(name, std::ios::binary) << "A13 ";
         ASSERT_EQ(::truncate(name.c_str(), off_t(8) << 30), 0);
       },
       true},
      {"arrays nested a million deep",
       [&] {
         std::string text;
         for (int i = 0; i < 1'000'000; ++i) text += "A1 ";
         std::ofstream(name, std::ios::binary) << text;
       },
       true},
      {"a FIFO", [&] { ASSERT_EQ(::mkfifo(name.c_str(), 0644), 0); }, false},
      {"a directory", [&] { fs::create_directory(name); }, false},
      {"a link to /dev/zero", [&] { fs::create_symlink("/dev/zero", name); }, false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    kpr::testing::OutsideWitness outside;
    r.lay_out();
    boxes.clear();
    const std::string ended = kpr::testing::in_bounded_child([&] {
      recover_batch_jobs();
      return shown(kpr::cp::from_utf8("jest uszkodzony")) == r.reported;
    });
    EXPECT_EQ(ended, "");
    EXPECT_TRUE(outside.untouched()) << outside.changes();
    struct stat st;
    EXPECT_EQ(::lstat(name.c_str(), &st), 0);
    fs::remove_all(name);
  }
}

// The installation directory itself is what a journal names, reached by
// another path when its places are checked: through a link, or moved
// under the named directory's name once the recovery has opened it (and
// another directory put in its place, with a copy of the journal). The
// installation is the one the recovery opened, whatever its name leads
// to meanwhile: the journal is reported damaged and left, and nothing is
// written there.
TEST_F(BatchJournal, AJournalNamingTheInstallationUnderAnotherPathIsRefused) {
  kpr::testing::OutsideWitness outside;
  const fs::path race = root / "C" / "TQ" / "RACE";
  const std::string in = race.string();
  fs::copy_file(root / "C" / "FAKT.DBF", install / "UZYTK.DBF");
  const std::string users = file_bytes(install / "UZYTK.DBF");
  const std::string text =
      A2S(make_array({Value("PKJ"), Value(true), Value(in + "/X.DBF"), Value("X"), Value(""), Value("123456"),
                      make_array({Value(in)}), Value(in + "/.PK1234560.DBF"), Value(""), Value(in + "/UZYTK.DBF"),
                      Value("KSIEG"), Value("2404"), make_array({make_array({Value(1), Value(5)})})}));
  const struct {
    const char* what;
    bool moved;
  } rows[] = {{"through a link", false}, {"moved there once the recovery began", true}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    std::ofstream(install / ".PK1234560.DBF") << "evil";
    std::ofstream(install / "PK123456.$$$", std::ios::binary) << text;
    if (!row.moved) fs::create_directory_symlink(install, race);
    bool moved = false;
    set_installation_held_hook_for_tests([&] {
      if (!row.moved || moved) return;
      moved = true;
      fs::rename(install, race);
      fs::create_directory(install);
      std::ofstream(install / "PK123456.$$$", std::ios::binary) << text;
    });
    const std::string ended = kpr::testing::in_bounded_child([&] {
      recover_batch_jobs();
      return shown(kpr::cp::from_utf8("jest uszkodzony i nie został użyty."));
    });
    set_installation_held_hook_for_tests(nullptr);
    if (fs::is_symlink(race)) {
      fs::remove(race);
    } else if (fs::exists(race)) {
      fs::remove_all(install);
      fs::rename(race, install);
    }
    EXPECT_EQ(ended, "");
    EXPECT_EQ(file_bytes(install / "PK123456.$$$"), text) << "left as it was";
    EXPECT_EQ(file_bytes(install / "UZYTK.DBF"), users);
    EXPECT_FALSE(fs::exists(install / "X.DBF"));
    EXPECT_EQ(file_bytes(install / ".PK1234560.DBF"), "evil");
    EXPECT_TRUE(outside.untouched()) << outside.changes();
    fs::remove(install / "PK123456.$$$");
  }
}

// A journal of a job cut off before its end names one directory thousands
// of times; beside it lies a link to another user's folder holding files
// of the job's work file names. The other workstation waits for the
// recovery's first open of the directory (after the journal was read) and
// from then on swaps the directory and the link as fast as it can while
// the work files go: nothing outside changes.
TEST_F(BatchJournal, ADirectorySwappedForALinkWhileWorkFilesGoLeavesOutsideAlone) {
  constexpr int kRepeats = 5'000;
  kpr::testing::OutsideWitness outside;
  const fs::path race = root / "C" / "TQ" / "RACE", link = root / "C" / "TQ" / "RACEL";
  fs::create_directories(race);
  for (const char tag : std::string("0123456789ABCDEFGIJKLMNOPQRSTUVWXYZ")) {
    const std::string name = std::string(".PK123456") + tag + ".DBF";
    std::ofstream(race / name) << "ours";
    std::ofstream(outside.dir() / name) << "his";
  }
  fs::create_directory_symlink(outside.dir(), link);
  outside.settle();
  const std::string in = race.string();
  Value dirs = Value::array();
  for (int i = 0; i < kRepeats; ++i) dirs.arr().push_back(Value(in));
  const std::string text = A2S(make_array({Value("PKJ"), Value(false), Value(in + "/X.DBF"), Value("X"), Value(""),
                                           Value("123456"), dirs, Value(""), Value(""), Value(""), Value(""),
                                           Value(""), make_array({})}));
  std::ofstream(install / "PK123456.$$$", std::ios::binary) << text;
  kpr::testing::SwapOnCue other(race, IN_OPEN, 1, race, link);
  ASSERT_TRUE(other.watching());
  const std::string ended = kpr::testing::in_bounded_child([&] {
    recover_batch_jobs();
    return shown(kpr::cp::from_utf8("zostało wycofane."));
  });
  const long swaps = other.stop();
  EXPECT_EQ(ended, "") << swaps << " swaps";
  if (fs::is_symlink(race)) {
    fs::remove(race);
    fs::rename(link, race);
  }
  EXPECT_TRUE(outside.untouched()) << swaps << " swaps\n" << outside.changes();
}

// The output's folder holds thousands of dead jobs' work files; beside it
// lies a link to another user's folder holding files of the same names.
// The other workstation waits for the job's first open of the folder and
// from then on swaps the folder and the link while the start of the job
// clears the work files away: nothing outside goes, round after round.
TEST_F(BatchJournal, TheSweepAtAJobsStartLeavesASwappedInFolderAlone) {
  constexpr int kRounds = 8, kFiles = 3'000;
  const fs::path race = kpr_dir / "OUT", link = kpr_dir / "OUTL";
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    kpr::testing::OutsideWitness outside;
    fs::create_directories(race);
    for (int k = 0; k < kFiles; ++k) {
      char name[32];
      std::snprintf(name, sizeof name, ".PK%06X%c.DBF", 0x100000 + k, 'A');
      std::ofstream(race / name) << "ours";
      std::ofstream(outside.dir() / name) << "his";
    }
    fs::create_directory_symlink(outside.dir(), link);
    outside.settle();
    kpr::testing::SwapOnCue other(race, IN_OPEN, 1, race, link);
    ASSERT_TRUE(other.watching());
    const std::string ended = kpr::testing::in_bounded_child([&] {
      BatchJob job;
      job.take_output("C:\\KPR\\OUT\\PACZKA.DBF");
      return true;
    });
    const long swaps = other.stop();
    EXPECT_EQ(ended, "") << swaps << " swaps";
    if (fs::is_symlink(race)) {
      fs::remove(race);
      fs::rename(link, race);
    }
    EXPECT_TRUE(outside.untouched()) << swaps << " swaps\n" << outside.changes().substr(0, 2000);
    fs::remove(link);
    fs::remove_all(race);
    if (HasFailure()) break;
  }
}

TEST_F(BatchJournal, AnOutputAnotherWorkstationHasOpenIsNeverErased) {
  make_batch("C:\\KPR\\IN.DBF", {{"A", "07001", 1, 1, 1}});
  make_batch("C:\\KPR\\OUT.DBF", {{"B", "07001", 2, 1, 1}});
  const std::string before = file_bytes(kpr_dir / "OUT.DBF");
  OtherWorkstation other([] { return table::area(200).open("C:\\KPR\\OUT.DBF", "OUT", false); });
  ASSERT_TRUE(other.held());
  answers = {3};  // "Skasowanie starego zbioru"
  PKKOP("C:\\KPR\\IN.DBF", "C:\\KPR\\OUT.DBF");
  EXPECT_TRUE(shown(kpr::cp::from_utf8("Błąd kasowania zbioru;C:\\KPR\\OUT.DBF"))) << ::testing::PrintToString(boxes);
  EXPECT_EQ(file_bytes(kpr_dir / "OUT.DBF"), before);
}

// Another workstation's job making the same output keeps a run from
// starting: a batch of the ledger by the batch's own lock, which the run
// waits for with its question ("Rezygnacja" here), any other output by
// the job's journal.
TEST_F(BatchJournal, ARunDoesNotStartWhileAnotherMakesItsOutput) {
  algorithm_fv();
  vars::set("PRNTF", Value(0));
  struct Case {
    std::string output, told;
  };
  const Case cases[] = {
      {"C:\\KPR\\PACZKA.DBF",
       kpr::cp::from_utf8("UWAGA!;Paczka chwilowo niedostępna;(katalog C:\\KPR\\);jest w użyciu na innym stanowisku.;"
                          "Można zaczekać, aż zostanie tam zwolniona,;i ponowić dostęp albo zrezygnować.")},
      {"C:\\KPR\\INNA.DBF",
       kpr::cp::from_utf8("Zbiór C:\\KPR\\INNA.DBF jest tworzony na innym stanowisku.;Spróbuj ponownie później.")},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.output);
    // The other workstation's job holds its output.
    int ready[2], release[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(release), 0);
    table::close_all();
    const pid_t pid = ::fork();
    if (pid == 0) {
      {
        BatchJob job;
        char c = job.take_output(k.output) ? '1' : '0';
        (void)!::write(ready[1], &c, 1);
        (void)!::read(release[0], &c, 1);
      }
      ::_exit(0);
    }
    char c = 0;
    ASSERT_EQ(::read(ready[0], &c, 1), 1);
    ASSERT_EQ(c, '1');
    boxes.clear();
    answers = {2};  // "Rezygnacja", where the run asks
    PKTWORZ("FV,," + k.output);
    EXPECT_TRUE(shown(k.told)) << ::testing::PrintToString(boxes);
    EXPECT_FALSE(file_exists(k.output));
    EXPECT_EQ(booked(), (std::vector<std::string>(5, "    ")));
    (void)!::write(release[1], "x", 1);
    ::waitpid(pid, nullptr, 0);
    for (int fd : {ready[0], ready[1], release[0], release[1]}) ::close(fd);
    // The other job ended without a batch and took its journal along.
    boxes.clear();
    answers.clear();
    con->script_keys({key::PgDn});
    PKTWORZ("FV,," + k.output);
    EXPECT_EQ(batch(k.output).size(), 10u) << ::testing::PrintToString(boxes);
    make_input();  // its records unbooked again for the next case
  }
}

}  // namespace
