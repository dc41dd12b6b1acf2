// A reorganisation of a closed year's table (the year chosen from the year
// list, then the reorganisation menu) killed at every write, rename, flush
// and erasure, with the system's no-replace rename and with renames made
// as a link and an unlink (as on NFS or SMB), and its recovery killed the
// same way: after the next start and the first open of that year, the
// year's book is whole, packed or not yet, its indexes agree with it, and
// nothing of the reorganisation (copy, backup, journal) is left beside it.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <set>

#include "platform/text/files.h"
#include "tests/file_bytes.h"
#include "tests/ledger/close_fixture.h"
#include "tests/killed_child.h"

using namespace kpr;

namespace {

namespace fs = std::filesystem;

struct YearReorganisation : kpr::testing_support::CloseFixture {
  void TearDown() override {
    files::set_rename_by_link(false);
    CloseFixture::TearDown();
  }

  fs::path year_dir() const { return ledger_dir / "AR_KPR" / "202401"; }

  void choose_year(bool closed) {
    SETARCHIWUM(Value(closed));
    vars::set("MEMMC", Value(closed ? "202401" : "202501"));
    KPRINITMEM();
  }

  // The book of the year in use: its live lines in record order, how many
  // records the file holds, and the lines each order walks.
  struct Book {
    std::vector<std::string> live;
    uint32_t records = 0;
    std::vector<uint32_t> walked;
    bool operator==(const Book&) const = default;
  };
  Book book_now() {
    Book out;
    table::Area& b = open(kpr_table::Book);
    out.records = b.reccount();
    b.set_order(0);
    for (b.go_top(); !b.eof(); b.skip(1))
      if (!b.deleted())
        out.live.push_back(std::string(rtrim(b.get("NRDOW").text())) + " " + b.get("WARTOSC").text());
    for (int o = 1; o <= b.order_count(); ++o) {
      b.set_order(o);
      uint32_t n = 0;
      for (b.go_top(); !b.eof(); b.skip(1)) n += !b.deleted();
      out.walked.push_back(n);
    }
    close(kpr_table::Book);
    return out;
  }

  // The stage a killed reorganisation left the year's directory in: its
  // copies, backups and journal (done or not) by kind, and whether the
  // book stands under its name.
  std::string stage() const {
    std::set<std::string> kinds;
    for (const auto& e : fs::directory_iterator(year_dir())) {
      const std::string n = e.path().filename().string();
      if (n[0] == '$') kinds.insert(e.path().extension().string());
      // Its last line says whether it is done.
      if (n.ends_with(".RG$")) {
        const std::string text = test_files::file_bytes(e.path());
        kinds.insert(text.size() >= 2 ? "journal " + text.substr(text.size() - 2, 1) : "journal cut");
      }
    }
    std::string out = fs::exists(year_dir() / "KPRROCZ.DBF") ? "book" : "no book";
    for (const auto& k : kinds) out += " " + k;
    return out;
  }

  // What a reorganisation leaves in the year's directory when it is cut
  // off: its copies and backups, its journal, a journal's temporary.
  std::string leftovers() const {
    std::string out;
    for (const auto& e : fs::directory_iterator(year_dir())) {
      const std::string n = e.path().filename().string();
      if (n[0] == '$' || n.ends_with(".RG$")) out += n + " ";
    }
    return out + test_files::temporaries(year_dir());
  }
};

TEST_F(YearReorganisation, KilledAtEveryChangeTheYearsBookIsWholeAfterTheNextStart) {
  december();
  script_december_close();
  KPRZAMM();
  ASSERT_EQ(con->script_left(), 0u);
  ASSERT_TRUE(fs::is_directory(year_dir()));
  // The closed year's book gets lines, a third of them deleted: the
  // reorganisation packs them away.
  choose_year(true);
  {
    table::Area& b = open(kpr_table::Book);
    for (int i = 1; i <= 30; ++i) {
      ASSERT_TRUE(b.append_blank());
      b.put("KONTO", Value("07001"));
      b.put("MM", Value("12"));
      b.put("NRDOW", Value("R/" + std::to_string(i)));
      b.put("WARTOSC", Value::num(i, 2));
      if (i % 3 == 0) b.delete_record();
    }
    b.commit();
    close(kpr_table::Book);
  }
  const Book before = book_now();
  ASSERT_EQ(before.live.size(), before.records - 10);
  choose_year(false);
  keep_ledger();
  const Book current_before = book_now();

  // The reorganisation from the menu, the closed year chosen.
  auto reorganise = [this] {
    choose_year(true);
    return INDREORG("R", kpr_table::Book);
  };
  // The next start, then the year chosen and its book opened.
  auto check = [&](const std::string& when) {
    SCOPED_TRACE(when);
    choose_year(false);
    EXPECT_EQ(book_now(), current_before);
    choose_year(true);
    const Book after = book_now();
    EXPECT_EQ(after.live, before.live);
    EXPECT_TRUE(after.records == before.records || after.records == before.live.size()) << after.records;
    EXPECT_EQ(after.walked, std::vector<uint32_t>(after.walked.size(), uint32_t(before.live.size())));
    EXPECT_FALSE(after.walked.empty());
    EXPECT_EQ(leftovers(), "");
    table::close_all();
    choose_year(false);
  };

  for (const bool by_link : {false, true}) {
    SCOPED_TRACE(by_link ? "renames by link and unlink" : "no-replace renames");
    files::set_rename_by_link(by_link);
    bool completed = false;
    long kills = 0;
    std::set<std::string> stages;
    for (long n = 0; !completed && n < 3000; ++n) {
      restore_ledger();
      completed = !testing_support::killed_at_change(n, reorganise);
      if (completed) {
        check("ran to its end");
        choose_year(true);
        EXPECT_EQ(book_now().records, before.live.size()) << "the reorganisation packed the book";
        choose_year(false);
        break;
      }
      ++kills;
      // At the first kill in each stage, the recovery (the first open of
      // the year's book) is killed at every change too, then the next
      // start comes; else the next start comes at once.
      if (!stages.insert(stage()).second) {
        check("reorganisation killed at change " + std::to_string(n));
        if (HasFailure()) return;
        continue;
      }
      const fs::path cut = ledger_dir.parent_path() / "cut";
      fs::remove_all(cut);
      fs::copy(ledger_dir, cut, fs::copy_options::recursive);
      for (long m = 0; m < 3000; ++m) {
        fs::remove_all(ledger_dir);
        fs::copy(cut, ledger_dir, fs::copy_options::recursive);
        const bool recovery_killed = testing_support::killed_at_change(m, [&] {
          choose_year(true);
          const bool opened = ARCHOPEN(kpr_table::Book, {}, "PE");
          table::close_all();
          return opened;
        });
        check("reorganisation killed at change " + std::to_string(n) +
              (recovery_killed ? ", its recovery at change " + std::to_string(m) : ", its recovery whole"));
        if (!recovery_killed || HasFailure()) break;
      }
      if (HasFailure()) return;
    }
    EXPECT_TRUE(completed);
    EXPECT_GT(kills, 10) << "the reorganisation changes more than a few files";
    // Killed while copying, with the book in its backup, with the copy
    // under the book's name, and done but for the backups.
    EXPECT_GE(stages.size(), 4u);
  }
}

}  // namespace
