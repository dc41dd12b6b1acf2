// A restore killed at every write, rename, flush, truncation and erasure:
// after the recovery of the next start the data set is wholly the old one
// or wholly the archived one, and no temporary or backup file, no journal
// and no directory lock is left. The journal's stages each end the same
// way whatever step a crash cut.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <functional>

#include "archive/restore_journal.h"
#include "data/table_access.h"
#include "framework/data_sets/restore_marks.h"
#include "framework/settings/typed_value_text.h"
#include "ledger/archive_years.h"
#include "ledger/ledger_tables.h"
#include "platform/core/functions.h"
#include "platform/core/text_functions.h"
#include "platform/core/variables.h"
#include "platform/table/dbf_file.h"
#include "platform/table/work_area.h"
#include "platform/text/mem.h"
#include "tests/archive/archive_fixture.h"
#include "tests/file_bytes.h"
#include "tests/write_counter.h"

namespace kpr::testing_support {
namespace {

using Files = std::map<std::string, std::string>;

// One of `of` interleaved parts of the restore's changes: the part takes
// every of-th change from the index-th on, so the parts together take
// every change and each a like share of every stage.
struct Part {
  long index = 0, of = 1;
};

class RestoreCrash : public ArchiveTest {
 protected:
  fs::path installation() const { return root_ / "C" / "TQ" / "INSTAL"; }

  // The files of the data set as they are now.
  Files now(const Files& like) const {
    Files out;
    for (const auto& [name, bytes] : like) out[name] = file_bytes(data / name);
    return out;
  }

  // What a restore, or its recovery, must never leave: its temporary and
  // backup files, a test file, the journal or its temporary, a directory
  // lock. "" when nothing is left.
  std::string leftovers() const {
    std::string out;
    for (auto& e : fs::directory_iterator(data)) {
      const std::string n = e.path().filename().string();
      if (n.starts_with("$") || n == "PATHLOCK.$$$") out += n + " ";
    }
    for (auto& e : fs::directory_iterator(installation()))
      if (e.path().filename().string().starts_with("ARCJ")) out += e.path().filename().string() + " ";
    return out + test_files::temporaries(installation()) + test_files::temporaries(data);
  }

  void TearDown() override {
    files::set_rename_by_link(false);
    ArchiveTest::TearDown();
  }

  // The start's recovery after a kill, and what its box told the operator:
  // "finished", "withdrawn", "" when it showed none, else the screen.
  std::string recover_and_hear() {
    con->shown.clear();
    if (journal_left()) con->script_keys({key::Enter});
    functions::call("ARCRECOVER");
    EXPECT_EQ(con->script_left(), 0u);
    return heard();
  }
  std::string heard() const {
    if (!box("Przerwane odtwarzanie zbiorów z archiwum zostało dokończone.").empty()) return "finished";
    if (!box("Przerwane odtwarzanie zbiorów z archiwum zostało wycofane.").empty()) return "withdrawn";
    return con->shown.empty() ? "" : con->shown.back();
  }
  // What the last start's recovery told agrees with the set it left: a
  // journal left by the kill is finished or withdrawn, and said so.
  void expect_told(bool archived) {
    if (!journal_was_left_) {
      EXPECT_EQ(heard_, "");
      return;
    }
    EXPECT_EQ(heard_, archived ? "finished" : "withdrawn");
    (archived ? told_finished_ : told_withdrawn_) += 1;
  }
  bool journal_was_left_ = false;
  std::string heard_;
  int told_finished_ = 0, told_withdrawn_ = 0;

  // Restores in a child killed at its n-th change (-1: never); the start's
  // recovery after a kill. Answers whether the child was killed.
  bool restore_killed_at(long n) {
    const bool killed = killed_at(n, [this] { return restore(); });
    if (killed) recover_and_hear();
    return killed;
  }

  // Kills the restore at every change in turn (of the part) until one runs
  // to its end; `check` looks at what recovery made of the data set each
  // time. Answers how many were killed. With `recovery_killed` the start's
  // recovery after each kill is itself killed at every change in turn
  // (the restore killed again at the same change before each), and the
  // start after that recovers.
  int kill_at_every_change(const Files& old, const std::function<void(bool killed)>& check,
                           bool recovery_killed = false, Part part = Part{}) {
    int killed = 0;
    for (long n = part.index; n < 5000; n += part.of) {
      SCOPED_TRACE("killed at change " + std::to_string(n));
      bool was_killed = false;
      for (long m = 0; m < 5000; ++m) {
        write_files(old);
        was_killed = killed_at(n, [this] { return restore(); });
        if (!was_killed || !recovery_killed) break;
        SCOPED_TRACE("its recovery killed at change " + std::to_string(m));
        const bool recovery_was_killed = killed_at(m, [this] {
          con->script_keys({key::Enter});
          functions::call("ARCRECOVER");
          return true;
        });
        journal_was_left_ = journal_left();
        heard_ = recover_and_hear();
        check(true);
        EXPECT_EQ(leftovers(), "");
        if (!recovery_was_killed || ::testing::Test::HasFailure()) break;
      }
      journal_was_left_ = false;
      heard_.clear();
      if (was_killed && !recovery_killed) {
        journal_was_left_ = journal_left();
        heard_ = recover_and_hear();
      }
      if (!recovery_killed || !was_killed) {
        check(was_killed);
        EXPECT_EQ(leftovers(), "");
      }
      if (!was_killed || ::testing::Test::HasFailure()) break;
      killed += 1;
    }
    return killed;
  }
};

TEST_F(RestoreCrash, TheSetIsWhollyOldOrWhollyNewAfterRecovery) {
  const auto fresh = ledger_files();
  write_files(fresh);
  ASSERT_TRUE(store());
  Files old;
  for (const auto& [name, bytes] : fresh) old[name] = "old " + name;
  int as_old = 0, as_new = 0;
  std::string mark = restore_marks::of("C:\\DANE\\KPR\\");
  const int killed = kill_at_every_change(old, [&](bool killed) {
    const Files files = now(fresh);
    EXPECT_TRUE(files == old || files == fresh);
    expect_told(files == fresh);
    // Other workstations learn of the restore exactly when the set is the
    // archived one.
    const std::string mark_now = restore_marks::of("C:\\DANE\\KPR\\");
    EXPECT_EQ(mark_now != mark, files == fresh);
    mark = mark_now;
    if (!killed) {
      EXPECT_EQ(files, fresh);
    }
    as_old += files == old;
    as_new += files == fresh && killed;
  });
  // Writes of the rebuilt files and of the journal, the renames and the
  // flushes were all cut; some crashes left the old set, some the new.
  EXPECT_GT(killed, 40);
  EXPECT_GT(as_old, 20);
  EXPECT_GT(as_new, 5);
  EXPECT_GT(told_finished_, 0);
  EXPECT_GT(told_withdrawn_, 0);
}

// The register holds the book's turnovers, month by month: a book and a
// register of `months` months (amounts varied by `seed`), the other tables,
// and the parameter file with the processing month after them.
class ThreeMonths : public RestoreCrash {
 protected:
  static constexpr const char* kCodes[] = {"07001", "10001", "13001"};

  void lay_out(int months, int seed) {
    table::close_all();
    for (auto& e : fs::directory_iterator(data)) fs::remove(e.path());
    vars::set("MEMMC", Value("202401"));
    vars::set("MEMMM", Value(two_digits(months + 1)));
    vars::set("MEMDLK", Value(5));
    vars::set("MEMCHNGBK", Value(""));
    std::map<std::pair<std::string, int>, double> turnover;
    ASSERT_TRUE(ARCHOPEN(kpr_table::Book, {}, "APE"));
    table::Area& book = table::area(kpr_table::Book);
    for (int m = 1; m <= months; ++m)
      for (int line = 0; line < 12; ++line) {
        const std::string code = kCodes[line % 3];
        const double amount = double((seed * 7919 + m * 131 + line * 17) % 50000) / 100;
        ASSERT_TRUE(book.append_blank());
        book.put("KONTO", Value(code));
        book.put("MM", Value(two_digits(m)));
        book.put("WARTOSC", Value::num(amount, 2));
        book.put("NRDOW", Value("D/" + std::to_string(m) + "/" + std::to_string(line)));
        turnover[{code, m}] += amount;
      }
    book.commit();
    VANTCLOSE(Value(kpr_table::Book));
    ASSERT_TRUE(ARCHOPEN(kpr_table::ColumnRegister, {}, "APE"));
    table::Area& reg = table::area(kpr_table::ColumnRegister);
    for (const char* code : kCodes) {
      ASSERT_TRUE(reg.append_blank());
      reg.put("KONTO", Value(code));
      for (int m = 1; m <= months; ++m) reg.put(month_field(m), Value::num(turnover[{code, m}], 2));
    }
    reg.commit();
    VANTCLOSE(Value(kpr_table::ColumnRegister));
    for (int id : {kpr_table::ColumnDefinitions, kpr_table::BatchDirectories, kpr_table::TaxScale,
                   kpr_table::RevenueCostRanges}) {
      ASSERT_TRUE(ARCHOPEN(id, {}, "APE"));
      VANTCLOSE(Value(id));
    }
    ASSERT_TRUE(bool(mem::save("C:\\DANE\\KPR\\QevKPRme.mem", "MEM*")));
  }

  // The data set's files (no index: the opener rebuilds them).
  Files set_files() const {
    Files out;
    for (const char* n : {"KPRKSO.DBF", "KPRROCZ.DBF", "DEFPLK.DBF", "PATHDEF.DBF", "KPRSP.DBF", "KPRPKO.DBF",
                          "QevKPRme.mem"})
      out[n] = file_bytes(data / n);
    return out;
  }

  // "" when the register holds exactly the book's month turnovers and the
  // parameter file's processing month follows the book's last month; else
  // what disagrees. Read from the files as they lie, no index used.
  std::string disagreement() const {
    std::map<std::pair<std::string, int>, double> sums;
    int last = 0;
    {
      table::DbfFile book;
      if (!book.open("C:\\DANE\\KPR\\KPRROCZ.DBF", false)) return "no book";
      std::string rec(book.record_length() + 1, '\0');
      const int code = book.field_pos("KONTO"), mm = book.field_pos("MM"), value = book.field_pos("WARTOSC");
      for (uint32_t r = 1; book.read_record(r, rec.data()); ++r) {
        const int m = std::atoi(book.get(rec.data(), mm).text().c_str());
        sums[{std::string(rtrim(book.get(rec.data(), code).text())), m}] += book.get(rec.data(), value).number();
        last = std::max(last, m);
      }
    }
    table::DbfFile reg;
    if (!reg.open("C:\\DANE\\KPR\\KPRKSO.DBF", false)) return "no register";
    std::string rec(reg.record_length() + 1, '\0');
    for (uint32_t r = 1; reg.read_record(r, rec.data()); ++r) {
      const std::string code(rtrim(reg.get(rec.data(), reg.field_pos("KONTO")).text()));
      for (int m = 1; m <= 12; ++m) {
        const double held = reg.get(rec.data(), reg.field_pos(month_field(m))).number();
        if (std::abs(held - sums[{code, m}]) > 0.005)
          return code + " month " + std::to_string(m) + ": register " + std::to_string(held) + ", book " +
                 std::to_string(sums[{code, m}]);
      }
    }
    std::vector<mem::Variable> vars;
    mem::parse(file_bytes(data / "QevKPRme.mem"), vars);
    for (const auto& v : vars)
      if (v.name == "MEMMM" && v.value.is_text() && v.value.text() != two_digits(last + 1))
        return "processing month " + v.value.text() + " after month " + std::to_string(last);
    return "";
  }

  static std::string two_digits(int n) {
    char b[16];
    std::snprintf(b, sizeof b, "%02d", n);
    return b;
  }
  static std::string month_field(int m) { return "WN" + two_digits(m); }
  // Which files are the old set's and which the archived one's.
  static std::string mixed(const Files& files, const Files& old, const Files& archived) {
    std::string out;
    for (const auto& [name, bytes] : files)
      out += name + (bytes == old.at(name) ? " old" : bytes == archived.at(name) ? " archived" : " neither") + "; ";
    return out;
  }
};

TEST_F(ThreeMonths, AKilledRestoreLeavesTheRegisterMatchingTheBook) {
  lay_out(3, 1);
  const Files archived = set_files();
  ASSERT_EQ(disagreement(), "");
  ASSERT_TRUE(store());
  lay_out(2, 2);
  const Files old = set_files();
  ASSERT_EQ(disagreement(), "");
  for (const auto& [name, bytes] : old)
    if (name == "KPRKSO.DBF" || name == "KPRROCZ.DBF" || name == "QevKPRme.mem") {
      ASSERT_NE(bytes, archived.at(name)) << name;
    }
  int as_old = 0, as_archived = 0;
  const int killed = kill_at_every_change(old, [&](bool killed) {
    const Files files = set_files();
    const bool is_old = files == old, is_archived = files == archived;
    EXPECT_TRUE(is_old || is_archived);
    EXPECT_EQ(disagreement(), "");
    expect_told(is_archived);
    if (!killed) {
      EXPECT_TRUE(is_archived);
    }
    as_old += is_old;
    as_archived += is_archived && killed;
  });
  EXPECT_GT(killed, 40);
  EXPECT_GT(as_old, 10);
  EXPECT_GT(as_archived, 5);
  EXPECT_GT(told_finished_, 0);
  EXPECT_GT(told_withdrawn_, 0);
}

// On a file system without the no-replace rename (NFS, SMB) every rename
// that must not replace is a link and an unlink: a kill between the two
// leaves a file under both names. The restore, and its recovery killed at
// every change too, still end with the set wholly old or wholly the
// archived one, every file compared, and nothing left behind. The
// recovery killed at every change of every kill of the restore is split
// into interleaved parts, each a test of its own, so that each runs well
// within a test's time on one busy core; together they take every change.
constexpr int kRecoveryParts = 4;

class WithoutTheNoReplaceRename : public ThreeMonths, public ::testing::WithParamInterface<int> {
 protected:
  void SetUp() override {
    ThreeMonths::SetUp();
    lay_out(3, 1);
    archived_ = set_files();
    ASSERT_TRUE(store());
    lay_out(2, 2);
    old_ = set_files();
    files::set_rename_by_link(true);
  }
  // Kills as kill_at_every_change does, each time checking that the set is
  // wholly old or wholly the archived one; answers how many were killed.
  int kill(bool recovery_killed, Part part) {
    std::string mark = restore_marks::of("C:\\DANE\\KPR\\");
    return kill_at_every_change(
        old_,
        [&](bool killed) {
          const Files files = set_files();
          const bool is_old = files == old_, is_archived = files == archived_;
          EXPECT_TRUE(is_old || is_archived) << mixed(files, old_, archived_);
          // Other workstations learn of the restore exactly when the set
          // is the archived one.
          const std::string mark_now = restore_marks::of("C:\\DANE\\KPR\\");
          EXPECT_EQ(mark_now != mark, is_archived);
          mark = mark_now;
          EXPECT_EQ(disagreement(), "");
          expect_told(is_archived);
          if (!killed) {
            EXPECT_TRUE(is_archived);
          }
          as_old_ += is_old;
          as_archived_ += is_archived && killed;
        },
        recovery_killed, part);
  }
  Files archived_, old_;
  int as_old_ = 0, as_archived_ = 0;
};

TEST_F(WithoutTheNoReplaceRename, AKilledRestoreEndsWholeOrNot) {
  const int killed = kill(false, {});
  EXPECT_GT(killed, 40);
  EXPECT_GT(as_old_, 10);
  EXPECT_GT(as_archived_, 5);
  EXPECT_GT(told_finished_, 0);
  EXPECT_GT(told_withdrawn_, 0);
}

TEST_P(WithoutTheNoReplaceRename, AKilledRestoreAndItsKilledRecoveryEndWholeOrNot) {
  const int killed = kill(true, {GetParam(), kRecoveryParts});
  // Each part kills the restore at a like share of its changes, some before
  // its replacement began, some after; their recoveries end both ways.
  EXPECT_GT(killed, 40 / kRecoveryParts);
  EXPECT_GT(as_old_, 10);
  EXPECT_GT(as_archived_, 5);
  EXPECT_GT(told_finished_, 0);
  EXPECT_GT(told_withdrawn_, 0);
}

INSTANTIATE_TEST_SUITE_P(Parts, WithoutTheNoReplaceRename, ::testing::Range(0, kRecoveryParts),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return "Part" + std::to_string(info.param + 1) + "Of" + std::to_string(kRecoveryParts);
                         });

// Each stage of the journal, and each place a crash can leave a file of
// it in, ends in one way: the set's new file in place once it was being
// put in place, the old one while it was still being built or when the
// operator stopped.
TEST_F(RestoreCrash, EachStageOfTheJournalEndsOneWay) {
  using restore_journal::Stage;
  struct Case {
    const char* what;
    Stage stage;
    bool had_file;
    Files before;        // the directory's files ("" names none)
    const char* result;  // KPRKSO.DBF afterwards, nullptr: none
  } cases[] = {
      {"being built", Stage::Building, true, {{"KPRKSO.DBF", "old"}, {"$1_1.$$$", "half"}}, "old"},
      {"built before its temporary was made", Stage::Building, false, {{"KPRKSO.DBF", "old"}}, "old"},
      {"named for replacing", Stage::Replacing, true, {{"KPRKSO.DBF", "old"}, {"$1_1.$$$", "new"}}, "new"},
      {"the old one moved aside", Stage::Replacing, true, {{"$1_1.BAK", "old"}, {"$1_1.$$$", "new"}}, "new"},
      {"both renamed", Stage::Replacing, true, {{"$1_1.BAK", "old"}, {"KPRKSO.DBF", "new"}}, "new"},
      {"its backup erased", Stage::Replacing, true, {{"KPRKSO.DBF", "new"}}, "new"},
      {"new to the directory", Stage::Replacing, false, {{"$1_1.$$$", "new"}}, "new"},
      {"stopped before its renames", Stage::Undoing, true, {{"KPRKSO.DBF", "old"}, {"$1_1.$$$", "new"}}, "old"},
      {"stopped between its renames", Stage::Undoing, true, {{"$1_1.BAK", "old"}, {"$1_1.$$$", "new"}}, "old"},
      {"stopped after its renames", Stage::Undoing, true, {{"$1_1.BAK", "old"}, {"KPRKSO.DBF", "new"}}, "old"},
      {"stopped, the new one erased", Stage::Undoing, true, {{"$1_1.BAK", "old"}}, "old"},
      {"stopped, new to the directory", Stage::Undoing, false, {{"KPRKSO.DBF", "new"}}, nullptr},
      {"stopped before it was put in", Stage::Undoing, false, {{"$1_1.$$$", "new"}}, nullptr},
      // A rename made as a link and an unlink, cut between the two: "@"
      // names the file the name is a second link of.
      {"the old one linked to its backup name", Stage::Replacing, true,
       {{"KPRKSO.DBF", "old"}, {"$1_1.BAK", "@KPRKSO.DBF"}, {"$1_1.$$$", "new"}}, "new"},
      {"the new one linked to the file's name", Stage::Replacing, true,
       {{"$1_1.BAK", "old"}, {"$1_1.$$$", "new"}, {"KPRKSO.DBF", "@$1_1.$$$"}}, "new"},
      {"new to the directory, linked to its name", Stage::Replacing, false,
       {{"$1_1.$$$", "new"}, {"KPRKSO.DBF", "@$1_1.$$$"}}, "new"},
      {"stopped, the old one linked to its backup name", Stage::Undoing, true,
       {{"KPRKSO.DBF", "old"}, {"$1_1.BAK", "@KPRKSO.DBF"}, {"$1_1.$$$", "new"}}, "old"},
      {"stopped, the new one linked to the file's name", Stage::Undoing, true,
       {{"$1_1.BAK", "old"}, {"$1_1.$$$", "new"}, {"KPRKSO.DBF", "@$1_1.$$$"}}, "old"},
      {"stopped, the old one linked back", Stage::Undoing, true, {{"$1_1.BAK", "old"}, {"KPRKSO.DBF", "@$1_1.BAK"}},
       "old"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (auto& e : fs::directory_iterator(data)) fs::remove(e.path());
    for (const auto& [name, bytes] : c.before)
      if (!bytes.starts_with("@")) put_file(data / name, bytes);
    for (const auto& [name, bytes] : c.before)
      if (bytes.starts_with("@")) fs::create_hard_link(data / bytes.substr(1), data / name);
    put_file(data / "KPRKSO.NTX", "index");
    restore_journal::Journal j;
    j.stage = c.stage;
    j.dirs = {"C:\\DANE\\KPR\\"};
    j.entries = {{"C:\\DANE\\KPR\\", "KPRKSO.DBF", "$1_1.$$$", "$1_1.BAK", {"KPRKSO.NTX"}, c.had_file}};
    ASSERT_TRUE(restore_journal::write(j));
    j.hold.reset();  // the run that wrote it is gone
    con->shown.clear();
    con->script_keys({key::Enter});
    EXPECT_TRUE(restore_journal::recover());
    EXPECT_EQ(heard(), c.stage == Stage::Replacing ? "finished" : "withdrawn");
    if (c.result)
      EXPECT_EQ(file_bytes(data / "KPRKSO.DBF"), c.result);
    else
      EXPECT_FALSE(fs::exists(data / "KPRKSO.DBF"));
    // Only a file put in place loses its index.
    EXPECT_EQ(fs::exists(data / "KPRKSO.NTX"), c.stage != Stage::Replacing);
    EXPECT_EQ(leftovers(), "");
    EXPECT_FALSE(restore_journal::recover());  // nothing left to do
  }
}

// A journal of the earlier layout (one temporary name for every directory
// and the one file whose renames were under way) is still finished.
TEST_F(RestoreCrash, RecoveryFinishesAReplacementCutBetweenItsRenames) {
  auto write_earlier = [](const std::string& name) {
    const Value v = make_array({make_array({Value("C:\\DANE\\KPR\\")}), Value("$100.$$$"), Value("$100.BAK"),
                                Value("C:\\DANE\\KPR\\"), Value(name), make_array({Value("KPRKSO.NTX")})});
    return files::atomic_write(paths::to_host("C:\\TQ\\INSTAL\\ARCJOUR.$$$"), A2S(v)) == 0;
  };
  // The journal names KPRKSO.DBF under way: the old file already moved to
  // the backup name, the complete new one still under the temporary name.
  put_file(data / "$100.BAK", "old");
  put_file(data / "$100.$$$", "new");
  put_file(data / "KPRKSO.NTX", "index");
  ASSERT_TRUE(write_earlier("KPRKSO.DBF"));
  con->script_keys({key::Enter, key::Enter, key::Enter});
  EXPECT_TRUE(restore_journal::recover());
  EXPECT_EQ(file_bytes(data / "KPRKSO.DBF"), "new");
  EXPECT_FALSE(fs::exists(data / "$100.BAK"));
  EXPECT_FALSE(fs::exists(data / "$100.$$$"));
  EXPECT_FALSE(fs::exists(data / "KPRKSO.NTX"));
  // Only the backup left: the old file comes back.
  put_file(data / "$100.BAK", "old");
  fs::remove(data / "KPRKSO.DBF");
  ASSERT_TRUE(write_earlier("KPRKSO.DBF"));
  restore_journal::recover();
  EXPECT_EQ(file_bytes(data / "KPRKSO.DBF"), "old");
  // No replacement under way: a temporary file of a rebuild is erased and
  // the file kept.
  put_file(data / "$100.$$$", "half");
  ASSERT_TRUE(write_earlier(""));
  restore_journal::recover();
  EXPECT_EQ(file_bytes(data / "KPRKSO.DBF"), "old");
  EXPECT_FALSE(fs::exists(data / "$100.$$$"));
  EXPECT_FALSE(restore_journal::recover());  // nothing left to do
  EXPECT_EQ(con->script_left(), 0u);
}

// Restores of two data sets at once keep their journals apart: the one
// that ends leaves the other's journal, which the start after the other's
// crash finishes.
TEST_F(RestoreCrash, TwoRestoresAtOnceKeepTheirJournals) {
  // The other data set's restore was putting its set in place; its
  // workstation still holds the directory.
  const fs::path other = root_ / "C" / "INNY";
  fs::create_directories(other);
  put_file(other / "$9_1.BAK", "old");
  put_file(other / "$9_1.$$$", "new");
  restore_journal::Journal j;
  j.stage = restore_journal::Stage::Replacing;
  j.dirs = {"C:\\INNY\\"};
  j.entries = {{"C:\\INNY\\", "KPRKSO.DBF", "$9_1.$$$", "$9_1.BAK", {}, true}};
  ASSERT_TRUE(restore_journal::write(j));
  j.hold.reset();  // the run that wrote it is gone
  OtherWorkstation holder([] {
    Value lock;
    return LOCKPATH("C:\\INNY\\", lock);
  });
  ASSERT_TRUE(holder.held());
  // This data set's restore runs to its end meanwhile.
  const auto files = ledger_files();
  write_files(files);
  ASSERT_TRUE(store());
  for (const auto& [name, bytes] : files) put_file(data / name, "old " + name);
  ASSERT_TRUE(restore());
  expect_files(files);
  EXPECT_TRUE(fs::exists(j.file));
  EXPECT_FALSE(fs::exists(other / "KPRKSO.DBF"));
  // The other workstation is gone: the next start finishes its set.
  holder.leave();
  con->shown.clear();
  con->script_keys({key::Enter});
  EXPECT_TRUE(restore_journal::recover());
  EXPECT_EQ(heard(), "finished");
  EXPECT_EQ(file_bytes(other / "KPRKSO.DBF"), "new");
  EXPECT_FALSE(fs::exists(other / "$9_1.BAK"));
  EXPECT_FALSE(fs::exists(other / "$9_1.$$$"));
  EXPECT_EQ(leftovers(), "");
}

// A restore killed while it extracts leaves its directory lock and the
// files it rebuilt so far; the next start removes them all, says the
// restore was withdrawn, and the set is the old one.
TEST_F(RestoreCrash, WhatARestoreKilledWhileExtractingLeavesGoesAtTheNextStart) {
  const auto fresh = ledger_files();
  write_files(fresh);
  ASSERT_TRUE(store());
  Files old;
  for (const auto& [name, bytes] : fresh) old[name] = "old " + name;
  auto rebuilt = [this] {
    int n = 0;
    for (auto& e : fs::directory_iterator(data)) {
      const std::string name = e.path().filename().string();
      n += name.starts_with("$") && name.ends_with(".$$$");
    }
    return n;
  };
  bool found = false;
  for (long n = 0; n < 5000 && !found; ++n) {
    write_files(old);
    if (!killed_at(n, [this] { return restore(); })) break;
    found = rebuilt() >= 3 && fs::exists(data / "PATHLOCK.$$$");
    if (found) {
      SCOPED_TRACE("killed at change " + std::to_string(n));
      EXPECT_EQ(recover_and_hear(), "withdrawn");
      EXPECT_EQ(now(fresh), old);
      EXPECT_EQ(leftovers(), "");
    } else {
      recover_and_hear();
    }
  }
  EXPECT_TRUE(found);
}

// The operator skips a file that will not go in while the set is being
// put in place: every old file comes back. A crash from the answer on
// (the undo's own journal write included) ends the same way at the next
// start, never with the set the operator chose not to take.
TEST_F(RestoreCrash, AStopWhileTheSetGoesInHoldsThroughACrash) {
  const auto fresh = ledger_files();
  write_files(fresh);
  ASSERT_TRUE(store());
  Files old;
  for (const auto& [name, bytes] : fresh) old[name] = "old " + name;
  set_restore_rename_hook_for_tests([](const std::string&, const std::string& to) { return to == "KPRSP.DBF" ? EACCES : 0; });
  // The changes made before the question about the file: the restore runs
  // until its script ends there.
  long asked_after = -1;
  {
    write_files(old);
    int p[2];
    ASSERT_EQ(::pipe(p), 0);
    const pid_t child = ::fork();
    if (child == 0) {
      every_change_counts = true;
      flushes_skipped = true;
      writes_left = 1'000'000;
      try {
        restore({});
      } catch (const ScriptExhausted&) {
        const long done = 1'000'000 - writes_left;
        (void)!::write(p[1], &done, sizeof done);
      }
      ::_exit(0);
    }
    ::close(p[1]);
    EXPECT_EQ(::read(p[0], &asked_after, sizeof asked_after), ssize_t(sizeof asked_after));
    ::close(p[0]);
    ::waitpid(child, nullptr, 0);
    ASSERT_GT(asked_after, 0);
    recover_and_hear();
  }
  // "Pomiń zbiór", then the closing box. The first change after the answer
  // is the one that records it: a crash before it is a crash at the
  // question.
  int killed = 0;
  for (long n = asked_after + 1;; ++n) {
    SCOPED_TRACE("killed at change " + std::to_string(n));
    write_files(old);
    con->shown.clear();
    const bool was_killed = killed_at(n, [this] {
      restore({key::Right, key::Enter, key::Esc});
      return true;
    });
    journal_was_left_ = was_killed && journal_left();
    heard_ = was_killed ? recover_and_hear() : std::string();
    EXPECT_EQ(now(fresh), old);
    expect_told(false);
    EXPECT_EQ(leftovers(), "");
    if (!was_killed || ::testing::Test::HasFailure()) break;
    killed += 1;
  }
  set_restore_rename_hook_for_tests({});
  EXPECT_GT(killed, 5);
  EXPECT_GT(told_withdrawn_, 0);
}

// The journal's writer keeps to its reader's bounds: a journal just
// inside them, left by a run killed while it put its set in place, is
// finished by the next start; one just past them is never written, so a
// run that would need it changes nothing.
TEST_F(RestoreCrash, AJournalAtTheBoundIsReadBackAndOnePastItNeverWritten) {
  auto journal_of = [](size_t fillers) {
    restore_journal::Journal j;
    j.stage = restore_journal::Stage::Replacing;
    j.dirs = {"C:\\DANE\\KPR\\"};
    j.entries = {{"C:\\DANE\\KPR\\", "KPRKSO.DBF", "$1_1.$$$", "$1_1.BAK", {"KPRKSO.NTX"}, true}};
    // Rebuilt files of long names, each only to be erased.
    char n[32];
    for (size_t i = 0; i < fillers; ++i) {
      std::snprintf(n, sizeof n, "_%05zu.$$$", i);
      j.entries.push_back({"C:\\DANE\\KPR\\", "", "$" + std::string(90, 'T') + n, "", {}, false});
    }
    return j;
  };
  // The most entries that fit.
  size_t lo = 0, hi = 20000;
  while (lo + 1 < hi) {
    const size_t mid = (lo + hi) / 2;
    (restore_journal::fits(journal_of(mid)) ? lo : hi) = mid;
  }
  restore_journal::Journal over = journal_of(hi);
  EXPECT_FALSE(restore_journal::write(over));
  EXPECT_EQ(leftovers(), "");

  put_file(data / "$1_1.BAK", "old");
  put_file(data / "$1_1.$$$", "new");
  put_file(data / "KPRKSO.NTX", "index");
  restore_journal::Journal at_bound = journal_of(lo);
  ASSERT_TRUE(restore_journal::write(at_bound));
  at_bound.hold.reset();  // killed
  EXPECT_GT(fs::file_size(at_bound.file), restore_journal::kMostBytes - 200);
  EXPECT_EQ(recover_and_hear(), "finished");
  EXPECT_EQ(file_bytes(data / "KPRKSO.DBF"), "new");
  EXPECT_FALSE(fs::exists(data / "KPRKSO.NTX"));
  EXPECT_EQ(leftovers(), "");
}

// A journal whose run still lives is never acted on, even with every
// directory it names free: its writer holds the journal's own lock from
// before the journal has its name. Once the writer is gone the next start
// takes the lock and ends the run's work.
TEST_F(RestoreCrash, ALiveRunsJournalIsLeftAloneUntilItsWriterIsGone) {
  put_file(data / "$7_1.BAK", "old");
  put_file(data / "$7_1.$$$", "new");
  int path[2];
  ASSERT_EQ(::pipe(path), 0);
  OtherWorkstation writer([&] {
    static restore_journal::Journal j;
    j.stage = restore_journal::Stage::Replacing;
    j.dirs = {"C:\\DANE\\KPR\\"};
    j.entries = {{"C:\\DANE\\KPR\\", "KPRKSO.DBF", "$7_1.$$$", "$7_1.BAK", {}, true}};
    const bool ok = restore_journal::write(j);
    const std::string file = j.file + "\n";
    return ok && ::write(path[1], file.data(), file.size()) == ssize_t(file.size());
  });
  ASSERT_TRUE(writer.held());
  char buf[4096] = {};
  ASSERT_GT(::read(path[0], buf, sizeof buf - 1), 0);
  ::close(path[0]);
  ::close(path[1]);
  const std::string file(buf, std::string(buf).find('\n'));
  con->shown.clear();
  EXPECT_FALSE(restore_journal::recover());
  EXPECT_TRUE(con->shown.empty());
  EXPECT_TRUE(fs::exists(file));
  EXPECT_TRUE(fs::exists(data / "$7_1.$$$"));
  EXPECT_FALSE(fs::exists(data / "KPRKSO.DBF"));
  writer.leave();
  EXPECT_EQ(recover_and_hear(), "finished");
  EXPECT_EQ(file_bytes(data / "KPRKSO.DBF"), "new");
  EXPECT_EQ(leftovers(), "");
}

TEST_F(RestoreCrash, AJournalWhoseDirectoryIsLockedIsLeftAlone) {
  restore_journal::Journal j;
  j.dirs = {"C:\\DANE\\KPR\\"};
  j.entries = {{"C:\\DANE\\KPR\\", "KPRKSO.DBF", "$100.$$$", "$100.BAK", {}, true}};
  ASSERT_TRUE(restore_journal::write(j));
  j.hold.reset();  // the run that wrote it is gone
  put_file(data / "$100.$$$", "being built");
  // Another workstation's restore holds the directory.
  OtherWorkstation other([] {
    Value lock;
    return LOCKPATH("C:\\DANE\\KPR\\", lock);
  });
  ASSERT_TRUE(other.held());
  EXPECT_FALSE(restore_journal::recover());
  EXPECT_TRUE(fs::exists(data / "$100.$$$"));
  other.leave();
  con->shown.clear();
  con->script_keys({key::Enter});
  EXPECT_TRUE(restore_journal::recover());
  EXPECT_EQ(heard(), "withdrawn");
  EXPECT_FALSE(fs::exists(data / "$100.$$$"));
}

}  // namespace
}  // namespace kpr::testing_support
