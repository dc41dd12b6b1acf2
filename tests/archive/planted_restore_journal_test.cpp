// Restore journals planted in the installation directory by someone who can
// write it, each naming a place outside the installation (an absolute path,
// one that climbs with "..", one cut short by a NUL, one through a link
// that leads into another user's folder): the next start says the journal
// is damaged, names it, leaves it where it is and touches nothing outside.
#include <gtest/gtest.h>

#include <unistd.h>

#include "archive/restore_journal.h"
#include "framework/settings/typed_value_text.h"
#include "tests/archive/archive_fixture.h"
#include "tests/outside_witness.h"

namespace kpr::testing_support {
namespace {

using kpr::testing::in_bounded_child;
using kpr::testing::OutsideWitness;

class PlantedRestoreJournal : public ArchiveTest {
 protected:
  fs::path installation() const { return root_ / "C" / "TQ" / "INSTAL"; }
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
    put_file(planted, row.text);
    const std::string ended = in_bounded_child([&] {
      con->script_keys({key::Enter});
      return !restore_journal::recover() &&
             !box("Dziennik przerwanego odtwarzania \\TQ\\INSTAL\\ARCJ0A1B2C.$$$").empty() &&
             !box("jest uszkodzony. Zbiorów nie sprawdzono.").empty();
    });
    EXPECT_EQ(ended, "");
    EXPECT_EQ(file_bytes(planted), row.text) << "left as it was";
    EXPECT_TRUE(outside.untouched()) << outside.changes();
    fs::remove(planted);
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
  EXPECT_TRUE(restore_journal::recover());
  EXPECT_EQ(file_bytes(data / "ARCH" / "2024" / "KPRKSO.DBF"), "new");
  EXPECT_FALSE(fs::exists(data / "ARCH" / "2024" / "$1_1.BAK"));
  EXPECT_FALSE(fs::exists(j.file));
}

}  // namespace
}  // namespace kpr::testing_support
