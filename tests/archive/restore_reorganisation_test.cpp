// A restore over a book whose reorganisation another workstation began:
// that workstation killed at every write, rename, flush and erasure of the
// reorganisation (with the system's no-replace rename and with renames
// made as a link and an unlink, as on NFS or SMB), or stopped at a step
// of it. The restore finishes or withdraws a dead reorganisation before it
// replaces anything, and leaves none of its files; one under way elsewhere
// is waited for with the restore's question. Afterwards the book is the
// archived one, whole with its indexes, whatever the next start and the
// next open of the book do; a restore killed too leaves the old book or
// the archived one.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <set>

#include "data/table_access.h"
#include "data/upgrade_journal.h"
#include "ledger/archive_years.h"
#include "ledger/ledger_tables.h"
#include "ledger/module_entry.h"
#include "platform/core/functions.h"
#include "platform/core/text_functions.h"
#include "platform/core/variables.h"
#include "platform/table/work_area.h"
#include "platform/text/files.h"
#include "platform/text/mem.h"
#include "tests/archive/archive_fixture.h"
#include "tests/file_bytes.h"
#include "tests/killed_child.h"

namespace kpr::testing_support {
namespace {

using namespace kpr::key;

class RestoreReorganisation : public ArchiveTest {
 protected:
  void SetUp() override {
    ArchiveTest::SetUp();
    set_ledger_identity();
    vars::set("MEMMC", Value("202401"));
    vars::set("MEMMM", Value("01"));
    vars::set("MEMDLK", Value(5));
    vars::set("MEMLASTPAG", Value(0));
    vars::set("MEMCHNGBK", Value(""));
    for (int id : {kpr_table::Book, kpr_table::ColumnRegister, kpr_table::ColumnDefinitions,
                   kpr_table::BatchDirectories, kpr_table::TaxScale, kpr_table::RevenueCostRanges}) {
      ASSERT_TRUE(ARCHOPEN(id, {}, "APE"));
      VANTCLOSE(Value(id));
    }
    ASSERT_TRUE(bool(mem::save("C:\\DANE\\KPR\\QevKPRme.mem", "MEM*")));
    // The archive: three lines.
    add_lines("A", 3);
    archived = book_now();
    ASSERT_TRUE(store());
    // Since: thirty more, a third of them deleted, which a reorganisation
    // packs away.
    add_lines("L", 30);
    live = book_now();
    ASSERT_EQ(live.records, 33u);
    kept = root_ / "kept";
    fs::copy(data, kept, fs::copy_options::recursive);
  }
  void TearDown() override {
    files::set_rename_by_link(false);
    set_upgrade_step_hook_for_tests(nullptr);
    table::close_all();
    ArchiveTest::TearDown();
  }

  void add_lines(const std::string& tag, int n) {
    ASSERT_TRUE(ARCHOPEN(kpr_table::Book, {}, "PE"));
    table::Area& b = table::area(kpr_table::Book);
    for (int i = 1; i <= n; ++i) {
      ASSERT_TRUE(b.append_blank());
      b.put("KONTO", Value("07001"));
      b.put("MM", Value("01"));
      b.put("NRDOW", Value(tag + "/" + std::to_string(i)));
      b.put("WARTOSC", Value::num(i, 2));
      if (i % 3 == 0) b.delete_record();
    }
    b.commit();
    VANTCLOSE(Value(kpr_table::Book));
  }

  // The book as its next open finds it: its live lines in record order,
  // the records its file holds, the lines each order walks.
  struct Book {
    std::vector<std::string> lines;
    uint32_t records = 0;
    std::vector<uint32_t> walked;
  };
  static Book book_now() {
    Book out;
    ERASECHECKED();
    if (!ARCHOPEN(kpr_table::Book, {}, "PE")) return out;
    table::Area& b = table::area(kpr_table::Book);
    out.records = b.reccount();
    b.set_order(0);
    for (b.go_top(); !b.eof(); b.skip(1))
      if (!b.deleted()) out.lines.push_back(std::string(rtrim(b.get("NRDOW").text())));
    for (int o = 1; o <= b.order_count(); ++o) {
      b.set_order(o);
      uint32_t n = 0;
      for (b.go_top(); !b.eof(); b.skip(1)) n += !b.deleted();
      out.walked.push_back(n);
    }
    VANTCLOSE(Value(kpr_table::Book));
    return out;
  }
  // The book is whole: every order walks its live lines.
  static void expect_whole(const Book& b) {
    EXPECT_FALSE(b.walked.empty());
    EXPECT_EQ(b.walked, std::vector<uint32_t>(b.walked.size(), uint32_t(b.lines.size())));
  }

  void put_back(const fs::path& from) {
    table::close_all();
    fs::remove_all(data);
    fs::copy(from, data, fs::copy_options::recursive);
  }

  // What a reorganisation or a restore leaves beside the set when cut
  // off: copies, backups and temporaries ("$..."), a reorganisation's
  // journal, a journal's temporary, a directory lock.
  std::string leftovers() const {
    std::string out;
    for (const auto& e : fs::directory_iterator(data)) {
      const std::string n = e.path().filename().string();
      if (n[0] == '$' || n.ends_with(".RG$") || n == "PATHLOCK.$$$") out += n + " ";
    }
    return out + test_files::temporaries(data);
  }
  // The set's directory as it is: each file's name and a digest of its
  // bytes, a line each.
  std::string set_now() const {
    std::map<std::string, std::string> files;
    for (const auto& e : fs::directory_iterator(data))
      files[e.path().filename().string()] =
          std::to_string(std::hash<std::string>{}(test_files::file_bytes(e.path())));
    std::string out;
    for (const auto& [name, digest] : files) out += name + " " + digest + "\n";
    return out;
  }
  // The stage a killed reorganisation left the set in: its files by kind,
  // its journal done or not, whether the book stands under its name.
  std::string stage() const {
    std::set<std::string> kinds;
    for (const auto& e : fs::directory_iterator(data)) {
      const std::string n = e.path().filename().string();
      if (n[0] == '$') kinds.insert(e.path().extension().string());
      if (n.ends_with(".RG$")) {
        const std::string text = test_files::file_bytes(e.path());
        kinds.insert(text.size() >= 2 ? "journal " + text.substr(text.size() - 2, 1) : "journal cut");
      }
    }
    std::string out = fs::exists(data / "KPRROCZ.DBF") ? "book" : "no book";
    for (const auto& k : kinds) out += " " + k;
    return out;
  }

  // The next start: a restore's journal left is finished or withdrawn,
  // and its box answered.
  void next_start() {
    bool journal = false;
    for (const auto& e : fs::directory_iterator(root_ / "C" / "TQ" / "INSTAL")) {
      const std::string n = e.path().filename().string();
      journal = journal || (n.starts_with("ARCJ") && (n.ends_with(".$$$") || n.ends_with(".UND")) &&
                            fs::file_size(e.path()) > 0);
    }
    if (journal) con->script_keys({Enter});
    functions::call("ARCRECOVER");
    EXPECT_EQ(con->script_left(), 0u);
  }

  Book archived, live;
  fs::path kept;
};

// The reorganisation of the book killed at every change, then the set
// restored. The restore finishes or withdraws the dead reorganisation
// first: nothing of it is left once the restore ends, and the archived
// book stays the book after the next start and the next open. At the
// first kill in each stage of the reorganisation the restore is killed at
// every change too: the next start leaves the old book (packed or not) or
// the archived one, never a mixture, and nothing of either job. With the
// no-replace rename and with renames made as a link and an unlink, each a
// test of its own, so that each runs well within a test's time on one busy
// core.
class DeadReorganisation : public RestoreReorganisation, public ::testing::WithParamInterface<bool> {};

TEST_P(DeadReorganisation, IsSettledOnceBeforeTheRestoreReplacesTheBook) {
  files::set_rename_by_link(GetParam());
  bool completed = false;
  long kills = 0;
  std::set<std::string> stages;
  for (long n = 0; !completed && n < 3000; ++n) {
    SCOPED_TRACE("reorganisation killed at change " + std::to_string(n));
    put_back(kept);
    completed = !killed_at_change(n, [] { return INDREORG("R", kpr_table::Book); });
    if (completed) break;
    ++kills;
    const std::string left_by_reorganisation = stage();
    const fs::path cut = root_ / "cut";
    fs::remove_all(cut);
    fs::copy(data, cut, fs::copy_options::recursive);
    if (stages.insert(left_by_reorganisation).second) {
      SCOPED_TRACE("stage " + left_by_reorganisation);
      for (long m = 0; m < 5000; ++m) {
        put_back(cut);
        const bool restore_killed = killed_at_change(m, [this] { return restore(); });
        if (!restore_killed) break;
        SCOPED_TRACE("restore killed at change " + std::to_string(m));
        next_start();
        const Book after = book_now();
        if (after.lines == archived.lines) {
          EXPECT_EQ(after.records, archived.records);
        } else {
          EXPECT_EQ(after.lines, live.lines);
          EXPECT_TRUE(after.records == live.records || after.records == live.lines.size()) << after.records;
        }
        expect_whole(after);
        EXPECT_EQ(leftovers(), "");
        if (HasFailure()) return;
      }
    }
    put_back(cut);
    con->shown.clear();
    EXPECT_TRUE(restore());
    EXPECT_FALSE(box("Odtwarzanie poprawne!").empty());
    // Nothing of the reorganisation is left for a later open to act on.
    EXPECT_EQ(leftovers(), "");
    next_start();
    const Book after = book_now();
    EXPECT_EQ(after.lines, archived.lines);
    EXPECT_EQ(after.records, archived.records);
    expect_whole(after);
    EXPECT_EQ(leftovers(), "");
    if (HasFailure()) return;
  }
  EXPECT_TRUE(completed);
  EXPECT_GT(kills, 10) << "the reorganisation changes more than a few files";
  // Killed while copying, with the book in its backup, with the copy
  // under the book's name, and done but for the backups.
  EXPECT_GE(stages.size(), 4u);
}

INSTANTIATE_TEST_SUITE_P(RestoreReorganisation, DeadReorganisation, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return std::string(info.param ? "RenamesAsLinkAndUnlink" : "NoReplaceRename");
                         });

// The reorganisation stopped (alive) at a step: while copying, with the
// book in its backup and no file under its name, with the copy under the
// book's name, done but for its backups. The restore asks, holding
// nothing; Esc gives up and the set stays as it was. Let go, the
// reorganisation ends; the restore made again puts the archived book in
// place.
TEST_F(RestoreReorganisation, ARestoreWaitsForAReorganisationUnderWayElsewhere) {
  const std::string held_text = "Na innym stanowisku trwa reorganizacja zbioru.";
  struct Hold {
    const char* what;
    std::function<bool(const std::string& step)> at;
  };
  const Hold holds[] = {
      {"its copy", [](const std::string& s) { return s == "copying"; }},
      {"the book in its backup", [](const std::string& s) { return s.ends_with(".$$F"); }},
      {"the copy under the book's name", [](const std::string& s) { return s == "renamed KPRROCZ.DBF"; }},
      {"done but for its backups", [](const std::string& s) { return s == "done"; }},
  };
  for (const Hold& hold : holds) {
    SCOPED_TRACE(std::string("held at ") + hold.what);
    put_back(kept);
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t a = ::fork();
    if (a == 0) {
      ::close(ready[0]);
      set_upgrade_step_hook_for_tests([&](const std::string& s) {
        if (!hold.at(s)) return;
        if (::write(ready[1], "s", 1) != 1) ::_exit(6);
        ::raise(SIGSTOP);
      });
      int code = 8;
      try {
        code = INDREORG("R", kpr_table::Book) ? 0 : 7;
      } catch (...) {
      }
      ::_exit(code);
    }
    // Whatever fails here, the reorganisation never outlives the case.
    struct Reaped {
      pid_t pid;
      ~Reaped() {
        if (pid <= 0) return;
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
      }
    } reaped{a};
    ::close(ready[1]);
    char c = 0;
    ASSERT_EQ(::read(ready[0], &c, 1), 1) << "the reorganisation never reached the hold";
    ::close(ready[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(a, &status, WUNTRACED), a);
    ASSERT_TRUE(WIFSTOPPED(status));
    const std::string before = set_now();
    con->shown.clear();
    EXPECT_FALSE(restore({Esc, Esc}));
    EXPECT_FALSE(box(held_text).empty());
    EXPECT_FALSE(box("Odtwarzanie przerwane!").empty());
    EXPECT_EQ(set_now(), before) << "the restore changed nothing";
    ::kill(a, SIGCONT);
    ASSERT_EQ(::waitpid(a, &status, 0), a);
    reaped.pid = -1;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    const Book packed = book_now();
    EXPECT_EQ(packed.lines, live.lines);
    EXPECT_EQ(packed.records, live.lines.size());
    expect_whole(packed);
    EXPECT_EQ(leftovers(), "");
    con->shown.clear();
    EXPECT_TRUE(restore());
    EXPECT_FALSE(box("Odtwarzanie poprawne!").empty());
    const Book restored_book = book_now();
    EXPECT_EQ(restored_book.lines, archived.lines);
    expect_whole(restored_book);
    EXPECT_EQ(leftovers(), "");
  }
}

}  // namespace
}  // namespace kpr::testing_support
