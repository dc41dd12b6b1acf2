// The copies the year close and the column layout change take of the
// ledger's tables, with a link leading out of the installation put at a
// table, at a copy or at the folder that receives them: nothing outside
// is read into the ledger or written, and the same files laid out plainly
// are copied as always.
#include <gtest/gtest.h>

#include <functional>

#include "platform/text/codepage.h"
#include "tests/file_bytes.h"
#include "tests/ledger/close_fixture.h"
#include "tests/ledger/column_layout_fixture.h"
#include "tests/outside_witness.h"

using namespace kpr;

namespace {

namespace fs = std::filesystem;
using kpr::test_files::file_bytes;

constexpr const char* kYearFiles[] = {"KPRROCZ.DBF", "KPRKSO.DBF", "DEFPLK.DBF",
                                      "PATHDEF.DBF", "KPRSP.DBF",  "KPRPKO.DBF"};

struct YearCloseLinks : kpr::testing_support::CloseFixture {
  kpr::testing::OutsideWitness outside;
  fs::path archive() const { return ledger_dir / "AR_KPR"; }
};

TEST_F(YearCloseLinks, TheYearsCopyNeverReadsOrWritesOutside) {
  december();
  std::map<std::string, std::string> current;
  for (const char* f : kYearFiles) current[f] = file_bytes(ledger_dir / f);
  const fs::path away = outside.dir() / "folder";
  const struct {
    const char* what;
    // Lays the case out, with the link or as plain files.
    std::function<void(bool link)> lay;
    int plain_boxes;  // the boxes of the plain layout, each answered with Enter
  } cases[] = {
      {"a table of the year",
       [&](bool link) {
         if (!link) return;
         fs::rename(ledger_dir / "KPRKSO.DBF", away / "KPRKSO.DBF");
         fs::create_symlink(away / "KPRKSO.DBF", ledger_dir / "KPRKSO.DBF");
       },
       0},
      {"the archive folder",
       [&](bool link) {
         fs::remove_all(archive());
         if (link) fs::create_symlink(away, archive());
       },
       1},  // the folder is made, and says so
      {"a year's directory left by an earlier close",
       [&](bool link) {
         const fs::path year = link ? away / "202401" : archive() / "202401";
         fs::create_directories(year);
         for (const char* f : kYearFiles) std::ofstream(year / f) << "stale";
         if (link) fs::create_symlink(year, archive() / "202401");
       },
       1},  // "Powtórne zamknięcie roku."
  };
  for (const auto& c : cases) {
    for (const bool link : {true, false}) {
      SCOPED_TRACE(std::string(c.what) + (link ? ", a link leading out" : ", plain files"));
      fs::remove_all(archive());
      fs::create_directories(archive());
      fs::remove_all(away);
      fs::create_directories(away);
      c.lay(link);
      outside.settle();
      boxes.clear();
      if (!link)
        for (int i = 0; i < c.plain_boxes; ++i) con->script_keys({key::Enter});
      const bool made = CREATEARCH("202401");
      EXPECT_EQ(con->script_left(), 0u);
      EXPECT_TRUE(outside.untouched()) << outside.changes();
      if (link) {
        EXPECT_FALSE(made);
        EXPECT_TRUE(boxes.empty());
        // Nothing of the year below the archive folder, no temporary left.
        if (fs::is_directory(fs::symlink_status(archive()))) {
          EXPECT_FALSE(fs::exists(archive() / "202401.TMP"));
          EXPECT_FALSE(fs::exists(archive() / "202401.OLD"));
          EXPECT_FALSE(fs::is_directory(fs::symlink_status(archive() / "202401")));
        }
      } else {
        EXPECT_TRUE(made);
        for (const auto& [f, bytes] : current) EXPECT_EQ(file_bytes(archive() / "202401" / f), bytes) << f;
      }
      // The table taken back from outside for the next case.
      if (fs::is_symlink(ledger_dir / "KPRKSO.DBF")) {
        fs::remove(ledger_dir / "KPRKSO.DBF");
        fs::rename(away / "KPRKSO.DBF", ledger_dir / "KPRKSO.DBF");
      }
    }
  }
  fs::remove_all(archive());
}

// A close taken again, whose archive folder is swapped for a link leading
// out while its box is up: the copy is made, set aside and renamed in the
// folder that was looked at, and the folder the link leads to, holding
// directories of the same names, stays as it was.
TEST_F(YearCloseLinks, AnArchiveFolderSwappedForALinkDuringTheCloseIsNotLeft) {
  december();
  std::map<std::string, std::string> current;
  for (const char* f : kYearFiles) current[f] = file_bytes(ledger_dir / f);
  const fs::path away = outside.dir() / "folder", real = ledger_dir / "AR_REAL";
  fs::remove_all(archive());
  fs::create_directories(archive() / "202401");
  for (const char* f : kYearFiles) std::ofstream(archive() / "202401" / f) << "stale";
  for (const char* d : {"202401", "202401.TMP", "202401.OLD"}) {
    fs::create_directories(away / d);
    std::ofstream(away / d / "his.txt") << "his";
  }
  outside.settle();
  functions::add("MYALERT", [&](std::span<Value> a) -> Value {
    boxes.push_back(arg(a, 1).is_text() ? arg(a, 1).text() : std::string());
    fs::rename(archive(), real);
    fs::create_symlink(away, archive());
    return Value(1);
  });
  CREATEARCH("202401");
  EXPECT_EQ(boxes, std::vector<std::string>{cp::from_utf8("Powtórne zamknięcie roku.")});
  EXPECT_TRUE(outside.untouched()) << outside.changes();
  for (const auto& [f, bytes] : current) EXPECT_EQ(file_bytes(real / "202401" / f), bytes) << f;
  EXPECT_FALSE(fs::exists(real / "202401.TMP"));
  EXPECT_FALSE(fs::exists(real / "202401.OLD"));
  fs::remove(archive());
  fs::remove_all(real);
}

// A close whose archive folder is a link leading out is reported as a
// failed close, with the book not emptied.
TEST_F(YearCloseLinks, TheCloseSaysItFailed) {
  december();
  vars::set("MEMMM", Value("13"));
  ASSERT_TRUE(KPRVARSAVE());
  fs::remove_all(archive());
  fs::create_symlink(outside.dir(), archive());
  outside.settle();
  // The year question, the failure.
  con->script_keys({key::Enter, key::Enter});
  EXPECT_FALSE(KPRZAMR());
  EXPECT_EQ(con->script_left(), 0u);
  EXPECT_EQ(boxes.back(), cp::from_utf8("Błąd podczas zamknięcia roku."));
  EXPECT_EQ(book().size(), 3u);
  EXPECT_TRUE(outside.untouched()) << outside.changes();
  fs::remove(archive());
}

struct LayoutJournalLinks : kpr::testing_support::ColumnLayoutFixture {
  kpr::testing::OutsideWitness outside;
};

TEST_F(LayoutJournalLinks, TheCopiesNeverReadOrWriteOutside) {
  parameters("200701", "05", 5);
  register_record("07001");
  book_line("07001");
  const std::string dir = "C:\\KPR\\";
  const std::vector<std::string> names = {"KPRKSO.DBF", "KPRROCZ.DBF", "DEFPLK.DBF"};
  const fs::path table = ledger_dir / "KPRKSO.DBF", copy = ledger_dir / "KPRKSO.LY$";
  const fs::path away = outside.dir() / "away";
  const std::string original = file_bytes(table);
  // The register with a code rewritten, as a change leaves it.
  auto change_register = [&] {
    table::Area& reg = open(kpr_table::ColumnRegister);
    reg.go_to(1);
    reg.put("KONTO", Value("0700100"));
    close(kpr_table::ColumnRegister);
  };
  const struct {
    const char* what;
    std::function<void(bool link)> lay;
    std::function<bool()> run;
    bool refused;  // what run() answers for the link; the plain files answer true
    std::vector<std::string> codes_after_link;
  } cases[] = {
      {"a table copied before the change",
       [&](bool link) {
         std::ofstream(away, std::ios::binary) << original;
         if (link) {
           fs::remove(table);
           fs::create_symlink(away, table);
         }
       },
       [&] {
         const bool begun = begin_layout_change(dir, names);
         return begun && end_layout_change(dir);
       },
       false,
       {"07001"}},
      {"a copy left at the copy's name",
       [&](bool link) {
         std::ofstream(away, std::ios::binary) << "not a table";
         if (link)
           fs::create_symlink(away, copy);
         else
           std::ofstream(copy, std::ios::binary) << "not a table";
       },
       [&] {
         const bool begun = begin_layout_change(dir, names);
         // The copy taken is the table's, never the outside file.
         const bool copied = file_bytes(copy) == original && !fs::is_symlink(copy);
         return begun && copied && end_layout_change(dir);
       },
       true,
       {"07001"}},
      {"a copy put back by the recovery",
       [&](bool link) {
         std::ofstream(away, std::ios::binary) << original;
         EXPECT_TRUE(begin_layout_change(dir, names));
         let_go_of_layout_journal();  // its workstation dies
         if (link) {
           fs::remove(copy);
           fs::create_symlink(away, copy);
         }
         change_register();
       },
       [&] {
         con->script_keys({key::Enter});
         return recover_layout_change();
       },
       false,
       {"0700100"}},
  };
  for (const auto& c : cases) {
    for (const bool link : {true, false}) {
      SCOPED_TRACE(std::string(c.what) + (link ? ", a link leading out" : ", plain files"));
      c.lay(link);
      outside.settle();
      boxes.clear();
      EXPECT_EQ(c.run(), link ? c.refused : true);
      EXPECT_EQ(con->script_left(), 0u);
      EXPECT_TRUE(outside.untouched()) << outside.changes();
      // The table itself back in place of a link (the opener refuses one).
      if (fs::is_symlink(table)) {
        fs::remove(table);
        std::ofstream(table, std::ios::binary) << original;
      }
      EXPECT_EQ(codes(kpr_table::ColumnRegister), link ? c.codes_after_link : std::vector<std::string>{"07001"});
      // The year directory as it was for the next case: the table as it
      // was, no journal and no copy.
      std::ofstream(table, std::ios::binary | std::ios::trunc) << original;
      fs::remove(ledger_dir / "KPRLAYJ.$$$");
      for (const char* f : {"KPRKSO.LY$", "KPRROCZ.LY$", "DEFPLK.LY$"}) fs::remove(ledger_dir / f);
      fs::remove(away);
    }
  }
}

}  // namespace
