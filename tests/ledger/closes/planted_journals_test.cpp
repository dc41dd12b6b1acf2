// Posting and layout journals planted in the ledger's directory by someone
// who can write it, waiting for the next start: a year start, a book or
// batch directory or a file name that leads out of the installation (an
// absolute path, a climb with "..", a name cut short by a NUL, a link into
// another user's folder). The start says the journal is damaged, names it
// and leaves it; nothing outside changes. A journal of nil items costs no
// more memory than a real one.
#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <functional>

#include "framework/settings/typed_value_text.h"
#include "framework/startup/startup.h"
#include "ledger/closes/layout_journal.h"
#include "tests/file_bytes.h"
#include "tests/ledger/close_fixture.h"
#include "tests/outside_witness.h"

using namespace kpr;

namespace {

using kpr::testing_support::plant_journal;

namespace fs = std::filesystem;
using kpr::testing::in_bounded_child;
using kpr::testing::OutsideWitness;

// The address space the process holds now, in bytes.
size_t address_space_now() {
  std::ifstream statm("/proc/self/statm");
  size_t pages = 0;
  statm >> pages;
  return pages * size_t(::sysconf(_SC_PAGESIZE));
}

struct PlantedJournals : kpr::testing_support::CloseFixture {
  fs::path journal() const { return ledger_dir / "KPRJOUR.$$$"; }
  void put(const fs::path& p, const std::string& bytes) { std::ofstream(p, std::ios::binary) << bytes; }
  // A year close cut off before its copy was complete, as the writer
  // writes it but for what `change` alters.
  PostingJournal year_close(const std::function<void(PostingJournal&)>& change) {
    PostingJournal j;
    j.operation = "YEAR";
    j.book_dir = "C:\\KPR\\";
    j.close.year_start = "202401";
    change(j);
    return j;
  }
};

TEST_F(PlantedJournals, APostingJournalNamingAPlaceOutsideIsReportedAndLeftAlone) {
  december();
  OutsideWitness outside;
  // Another user's folders: what the year close's clearing would remove,
  // a batch's files a finished posting erases, a book a posting's undo cuts.
  for (const char* d : {"victim.TMP", "precious"}) {
    fs::create_directories(outside.dir() / d);
    put(outside.dir() / d / "letter.txt", "his");
  }
  for (const char* f : {"DOW_PK.DBF", "PACZKA.NTX", "PACZKA.DBF"}) put(outside.dir() / f, "his");
  fs::copy_file(ledger_dir / "KPRROCZ.DBF", outside.dir() / "KPRROCZ.DBF");
  fs::copy_file(ledger_dir / "KPRKSO.DBF", outside.dir() / "KPRKSO.DBF");
  fs::create_directory_symlink(outside.dir(), root / "C" / "LINK");
  fs::create_directories(ledger_dir / "AR_KPR");
  outside.settle();
  const std::string abs = outside.dir().string();
  std::string climb;
  for (auto p = (ledger_dir / "AR_KPR").lexically_normal(); p.has_relative_path(); p = p.parent_path()) climb += "../";
  climb += outside.dir().relative_path().string();
  const std::string nul = std::string(1, '\0');
  const struct {
    const char* what;
    PostingJournal j;
  } rows[] = {
      {"an absolute year start", year_close([&](PostingJournal& j) { j.close.year_start = abs + "/victim"; })},
      {"a climbing year start", year_close([&](PostingJournal& j) { j.close.year_start = climb + "/victim"; })},
      {"a year start cut by a NUL", year_close([&](PostingJournal& j) { j.close.year_start = abs + "/precious" + nul; })},
      {"a year start through the link", year_close([&](PostingJournal& j) { j.close.year_start = "../../LINK/victim"; })},
      {"a book through the link", year_close([&](PostingJournal& j) { j.book_dir = "C:\\LINK\\"; })},
      {"a book cut by a NUL", year_close([&](PostingJournal& j) { j.book_dir = "C:\\KPR\\" + nul + "x"; })},
      {"a posted batch through the link",
       year_close([&](PostingJournal& j) {
         j.operation = "POST", j.done = true, j.batch_dir = "C:\\LINK\\", j.identifier = "X";
         j.close.year_start.clear();
       })},
      {"a posted batch, absolute",
       year_close([&](PostingJournal& j) {
         j.operation = "POST", j.done = true, j.batch_dir = abs + "/", j.identifier = "X";
         j.close.year_start.clear();
       })},
      {"a posted batch, climbing",
       year_close([&](PostingJournal& j) {
         j.operation = "POST", j.done = true, j.batch_dir = "..\\..\\..\\..\\..\\..\\..\\..\\LINK\\";
         j.identifier = "X", j.close.year_start.clear();
       })},
      {"a posted batch cut by a NUL",
       year_close([&](PostingJournal& j) {
         j.operation = "POST", j.done = true, j.batch_dir = "C:\\LINK\\" + nul + "\\KPR\\", j.identifier = "X";
         j.close.year_start.clear();
       })},
      {"an undone posting's book through the link",
       year_close([&](PostingJournal& j) {
         j.operation = "POST", j.book_dir = "C:\\LINK\\", j.batch_dir = "C:\\KPR\\";
         j.close.year_start.clear();
       })},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    ASSERT_TRUE(plant_journal(row.j));
    const std::string planted = test_files::file_bytes(journal());
    const std::string ended = in_bounded_child([&] {
      con->script_keys({key::Enter, key::Enter, key::Enter, key::Enter});
      return !recover_postings() &&
             shown(cp::from_utf8("Dziennik przerwanego księgowania C:\\KPR\\KPRJOUR.$$$ jest uszkodzony."));
    });
    EXPECT_EQ(ended, "");
    EXPECT_EQ(test_files::file_bytes(journal()), planted) << "left as it was";
    EXPECT_TRUE(outside.untouched()) << outside.changes();
    table::close_all();
  }
}

// A finished posting whose batch directory is the installation's own, or
// reached through a link into it: no posting writes there. The journal is
// reported damaged and left; the installation's files stay.
TEST_F(PlantedJournals, APostingJournalNamingTheInstallationsOwnDirectoryIsReportedAndLeftAlone) {
  december();
  OutsideWitness outside;
  const fs::path inst = root / "C" / "TQ" / "INSTAL";
  fs::create_directories(inst);
  for (const char* f : {"UZYTK.DBF", "UZYTK.SOL", "DOW_PK.DBF", "PACZKA.MEM", "PACZKA.DBF", "PACZKA.NTX"})
    put(inst / f, f);
  fs::create_directory_symlink(inst, root / "C" / "ALIAS");
  const struct {
    const char* what;
    std::string batch_dir, identifier;
  } rows[] = {
      {"the installation directory", "C:\\TQ\\INSTAL\\", "UZYTK"},
      {"in lower case", "c:\\tq\\instal\\", "X"},
      {"through a link inside", "C:\\ALIAS\\", "X"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    PostingJournal j;
    j.operation = "POST", j.done = true, j.book_dir = "C:\\KPR\\", j.batch_dir = row.batch_dir;
    j.identifier = row.identifier;
    ASSERT_TRUE(plant_journal(j));
    const std::string planted = test_files::file_bytes(journal());
    const std::string ended = in_bounded_child([&] {
      vars::declare_public("MEMRENAM") = Value(false);
      con->script_keys({key::Enter, key::Enter, key::Enter, key::Enter});
      return !recover_postings() &&
             shown(cp::from_utf8("Dziennik przerwanego księgowania C:\\KPR\\KPRJOUR.$$$ jest uszkodzony."));
    });
    EXPECT_EQ(ended, "");
    EXPECT_EQ(test_files::file_bytes(journal()), planted) << "left as it was";
    for (const char* f : {"UZYTK.DBF", "UZYTK.SOL", "DOW_PK.DBF", "PACZKA.MEM", "PACZKA.DBF", "PACZKA.NTX"})
      EXPECT_EQ(test_files::file_bytes(inst / f), f);
    EXPECT_TRUE(outside.untouched()) << outside.changes();
    table::close_all();
  }
}

// The installation moved under the name of the directory a journal names
// once the recovery has opened it, another directory put in its place:
// the installation is the one the recovery opened, whatever its name
// leads to meanwhile. A posting journal whose batch directory that is, and
// a layout journal of that directory, are reported damaged and left; the
// installation's files stay.
TEST_F(PlantedJournals, AJournalNamingTheInstallationMovedOnceRecoveryBeganIsRefused) {
  december();
  OutsideWitness outside;
  const fs::path inst = root / "C" / "TQ" / "INSTAL", race = root / "C" / "TQ" / "RACE";
  fs::create_directories(inst);
  const char* const files[] = {"UZYTK.DBF", "UZYTK.SOL", "DOW_PK.DBF", "PACZKA.MEM", "PACZKA.DBF", "KPRKSO.DBF"};
  for (const char* f : files) put(inst / f, f);
  PostingJournal posting;
  posting.operation = "POST", posting.done = true, posting.book_dir = "C:\\KPR\\", posting.batch_dir = "C:\\TQ\\RACE\\";
  posting.identifier = "X";
  const std::string layout = A2S(make_array({Value("LAYOUT"), Value("C:\\TQ\\RACE\\"), make_array({Value("KPRKSO.DBF")}),
                                             make_array({Value(false)}), Value(false)}));
  const struct {
    const char* what;
    fs::path planted;
    std::function<bool()> recover;
    std::string box;
  } rows[] = {
      {"a posting's batch directory", journal(), [] { return recover_postings(); },
       "Dziennik przerwanego księgowania C:\\KPR\\KPRJOUR.$$$ jest uszkodzony."},
      {"a layout change's directory", inst / "KPRLAYJ.$$$", [] { return recover_layout_change("C:\\TQ\\RACE\\"); },
       "Dziennik przerwanej zmiany kolumn księgi"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    if (row.planted == journal())
      ASSERT_TRUE(plant_journal(posting));
    else
      put(row.planted, layout);
    const std::string planted = test_files::file_bytes(row.planted);
    bool moved = false;
    set_installation_held_hook_for_tests([&] {
      if (moved) return;
      moved = true;
      fs::rename(inst, race);
      fs::create_directory(inst);
    });
    const std::string ended = in_bounded_child([&] {
      vars::declare_public("MEMRENAM") = Value(false);
      con->script_keys({key::Enter, key::Enter, key::Enter, key::Enter});
      return !row.recover() && shown(cp::from_utf8(row.box));
    });
    set_installation_held_hook_for_tests(nullptr);
    if (fs::exists(race)) {
      fs::remove_all(inst);
      fs::rename(race, inst);
    }
    EXPECT_EQ(ended, "");
    EXPECT_EQ(test_files::file_bytes(row.planted), planted) << "left as it was";
    for (const char* f : files) EXPECT_EQ(test_files::file_bytes(inst / f), f);
    EXPECT_TRUE(outside.untouched()) << outside.changes();
    fs::remove(row.planted);
    table::close_all();
  }
}

// The year close a crash cut off is still undone: the checks take what the
// writer writes.
TEST_F(PlantedJournals, TheWritersOwnYearCloseIsStillUndone) {
  december();
  fs::create_directories(ledger_dir / "AR_KPR" / "202401.TMP");
  ASSERT_TRUE(plant_journal(year_close([](PostingJournal&) {})));
  con->script_keys({key::Enter, key::Enter});
  EXPECT_TRUE(recover_postings());
  EXPECT_FALSE(fs::exists(ledger_dir / "AR_KPR" / "202401.TMP"));
  EXPECT_FALSE(fs::exists(journal()));
}

TEST_F(PlantedJournals, ALayoutJournalNamingAFileOutsideIsReportedAndLeftAlone) {
  december();
  OutsideWitness outside;
  put(outside.dir() / "KPRKSO.DBF", "his");
  fs::create_directory_symlink(outside.dir(), root / "C" / "LINK");
  outside.settle();
  const std::string nul(1, '\0');
  auto layout = [](const std::string& dir, const std::string& file) {
    return A2S(make_array({Value("LAYOUT"), Value(dir), make_array({Value(file)}), make_array({Value(false)}),
                           Value(false)}));
  };
  const struct {
    const char* what;
    std::string dir, text;
  } rows[] = {
      {"a file through the link", "C:\\KPR\\", layout("C:\\KPR\\", "..\\LINK\\KPRKSO.DBF")},
      {"an absolute file", "C:\\KPR\\", layout("C:\\KPR\\", outside.sentinel().string())},
      {"a file cut by a NUL", "C:\\KPR\\", layout("C:\\KPR\\", "KPRKSO.DBF" + nul + ".OLD")},
      {"a directory through the link", "C:\\KPR\\", layout("C:\\LINK\\", "KPRKSO.DBF")},
      {"a file no change copies", "C:\\KPR\\", layout("C:\\KPR\\", "NOTATKI.TXT")},
      {"the users' table", "C:\\KPR\\", layout("C:\\KPR\\", "UZYTK.DBF")},
  };
  put(ledger_dir / "NOTATKI.TXT", "notes");
  put(ledger_dir / "UZYTK.DBF", "users");
  const std::string book = test_files::file_bytes(ledger_dir / "KPRKSO.DBF");
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    const fs::path planted = fs::path(paths::to_host(layout_journal_file(row.dir)));
    put(planted, row.text);
    const std::string ended = in_bounded_child([&] {
      con->script_keys({key::Enter, key::Enter});
      return !recover_layout_change(row.dir) && shown(cp::from_utf8("Dziennik przerwanej zmiany kolumn księgi"));
    });
    EXPECT_EQ(ended, "");
    EXPECT_EQ(test_files::file_bytes(planted), row.text);
    EXPECT_EQ(test_files::file_bytes(ledger_dir / "KPRKSO.DBF"), book);
    EXPECT_EQ(test_files::file_bytes(ledger_dir / "NOTATKI.TXT"), "notes");
    EXPECT_EQ(test_files::file_bytes(ledger_dir / "UZYTK.DBF"), "users");
    EXPECT_TRUE(outside.untouched()) << outside.changes();
    fs::remove(planted);
  }
}

// 67,000,000 nil items under the journal's 64 MB bound, and as many items
// as a journal may hold, flat and in arrays of the shape of a posting's
// debits, padded to the same length: the start reports the journal
// damaged without taking more than 128 MB beyond what it held.
TEST_F(PlantedJournals, AJournalOfNilItemsIsDamagedWithoutRunawayMemory) {
  december();
  // "A67000000 " and as many nil items: 67,000,010 bytes.
  const size_t length = 67'000'010;
  auto padded = [&](std::string text) {
    text.resize(length, 'U');
    return text;
  };
  std::string debits = "A10 C4 POSTC7 C:\\KPR\\C0 C0 C0 N1 0N1 0A270000 ";
  for (int i = 0; i < 270'000; ++i) debits += "A3 UUU";
  const struct {
    const char* what;
    std::string text;
  } rows[] = {
      {"67,000,000 flat", padded("A67000000 ")},
      {"as many flat as a journal may hold", padded("A1099999 ")},
      {"as many in debits as a journal may hold", padded(debits)},
  };
  const size_t bound = address_space_now() + (size_t(128) << 20);
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    ASSERT_LT(row.text.size(), size_t(64) << 20);
    put(journal(), row.text);
    const std::string ended = in_bounded_child(
        [&] {
          con->script_keys({key::Enter});
          return !recover_postings() && shown(cp::from_utf8("jest uszkodzony."));
        },
        bound);
    EXPECT_EQ(ended, "");
  }
}

}  // namespace
