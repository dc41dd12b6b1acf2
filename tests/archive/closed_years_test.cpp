// A backup of the whole data set carries the closed years of the year
// archive, each in the subdirectory of its year, and a restore brings them
// back there; an archive made before it did still restores as it did.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>

#include "framework/settings/typed_value_text.h"
#include "platform/core/functions.h"
#include "platform/core/text_functions.h"
#include "tests/archive/closed_years_fixture.h"
#include "tests/file_bytes.h"
#include "tests/platform/text/test_dir.h"
#include "tests/write_counter.h"

namespace kpr::testing_support {
namespace {

using namespace kpr::key;
using Files = std::map<std::string, std::string>;

class ClosedYears : public ClosedYearsTest {
 protected:
  // The bytes of every file below a directory, by its path there ("" for
  // a directory that is not there).
  static Files tree(const fs::path& dir) {
    Files out;
    if (!fs::exists(dir)) return out;
    for (auto& e : fs::recursive_directory_iterator(dir))
      if (e.is_regular_file()) out[fs::relative(e.path(), dir).string()] = file_bytes(e.path());
    return out;
  }
  // The current year's files and the two closed years, as the data set
  // holds them before its backup.
  Files whole_set() const {
    Files out;
    for (const auto& [n, b] : year_files("2025")) out[n] = b;
    for (const char* y : {"202301", "202401"})
      for (const auto& [n, b] : year_files(y)) out[std::string("ARCH/") + y + "/" + n] = b;
    return out;
  }
  void lay_out_whole_set() {
    for (const auto& [name, bytes] : year_files("2025")) put_file(data / name, bytes);
    write_year("202301");
    write_year("202401");
  }
  fs::path new_data() const { return root_ / "C" / "NOWY" / "KPR"; }
  void empty_drive_e() {
    for (auto& e : fs::directory_iterator(drive_e)) fs::remove(e.path());
  }
};

TEST_F(ClosedYears, TheWholeSetCarriesEveryClosedYearIntoANewFolder) {
  lay_out_whole_set();
  // An index built when the year was opened is no part of the year.
  put_file(years_dir / "202301" / "KPRROCZ.NTX", "index of 2023");
  // A directory that is no year, and a year's half-written copy.
  fs::create_directories(years_dir / "INNE");
  put_file(years_dir / "INNE" / "X.DBF", "other");
  fs::create_directories(years_dir / "202501.TMP");
  put_file(years_dir / "202501.TMP" / "KPRROCZ.DBF", "half");
  ASSERT_TRUE(store_all());
  EXPECT_FALSE(box("Archiwacja zakończona poprawnie!").empty());
  EXPECT_TRUE(box("Brak zbioru").empty());

  // The report lists each closed year with its files.
  const auto lines = archive_report_lines(control, catalogue);
  for (const char* year : {"202301", "202401"}) {
    const std::string heading = std::string("Rok zamknięty: "_cp) + year + ", katalog: C:\\DANE\\KPR\\ARCH\\" + year + "\\";
    const auto at_year = std::find(lines.begin(), lines.end(), heading);
    ASSERT_NE(at_year, lines.end()) << heading;
    std::vector<std::string> names;
    for (auto l = at_year + 1; l != lines.end() && l->size() > 12 && (*l)[0] != ' ' && l->rfind("Rok ", 0) != 0; ++l)
      names.push_back(std::string(alltrim(l->substr(0, 12))));
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"DEFPLK.DBF", "KPRKSO.DBF", "KPRPKO.DBF", "KPRROCZ.DBF",
                                               "KPRSP.DBF", "PATHDEF.DBF", "QevKPRme.mem"}))
        << year;
  }
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [](const std::string& l) { return l.find("INNE") != l.npos || l.find(".TMP") != l.npos; }), 0);

  // The same data set in a new folder.
  use_set_in("C:\\NOWY\\");
  con->shown.clear();
  ASSERT_TRUE(restore_all());
  EXPECT_FALSE(box("Odtwarzanie poprawne!").empty());
  EXPECT_TRUE(box("Niedozwolona nazwa").empty());
  EXPECT_EQ(tree(new_data()), whole_set());
  // The restore's report names each year's directory in the new folder.
  const auto restored_lines = restore_report_lines(control, restored);
  EXPECT_NE(std::find(restored_lines.begin(), restored_lines.end(),
                      std::string("Rok zamknięty: 202401, katalog: C:\\NOWY\\KPR\\ARCH\\202401\\"_cp)),
            restored_lines.end());

  // Restored again over itself, with an index of a year to erase.
  put_file(new_data() / "ARCH" / "202301" / "KPRROCZ.NTX", "stale index");
  put_file(new_data() / "ARCH" / "202301" / "KPRKSO.DBF", "changed since");
  ASSERT_TRUE(restore_all());
  EXPECT_EQ(tree(new_data()), whole_set());
}

// A closed year another workstation holds open (its directory locked) is
// skipped at the operator's choice with its error reported, the other
// year stored; a year directory leading out of the installation is no
// year of the data set and is not copied.
TEST_F(ClosedYears, AYearHeldElsewhereOrLinkedOutIsNotCopied) {
  lay_out_whole_set();
  kpr::testing::TempDir outside;
  put_file(outside.path / "KPRROCZ.DBF", "outside");
  fs::create_directory_symlink(outside.path, years_dir / "202201");
  OtherWorkstation other([] {
    Value lock;
    return LOCKPATH("C:\\DANE\\KPR\\ARCH\\202301\\", lock);
  });
  ASSERT_TRUE(other.held());
  // "Całość"; "Pomiń grupę" for the year held; the parameter dialog; the
  // closing box.
  con->script_keys({Left, Enter, Right, Enter, PgDn, Esc});
  ASSERT_TRUE(MODULEARCHIVE({}, "", "", "E", &catalogue, &control));
  EXPECT_FALSE(box("w katalogu: C:\\DANE\\KPR\\ARCH\\202301\\").empty());
  EXPECT_FALSE(box("W czasie archiwowania wystąpiły błędy").empty());
  std::map<std::string, double> status;
  for (const Value& g : at(catalogue, arc::Groups).arr())
    if (text_of(at(g, agr::Type)) == "AR_KPR")
      for (const Value& f : at(g, agr::Files).arr()) status[text_of(at(f, afe::Name))] = at(f, afe::Status).number();
  EXPECT_EQ(status.size(), 14u);
  for (const auto& [name, code] : status) EXPECT_EQ(code, name.starts_with("202301") ? 33 : 0) << name;
  const auto lines = archive_report_lines(control, catalogue);
  EXPECT_NE(std::find(lines.begin(), lines.end(), std::string("UWAGA - błędy w czasie archiwacji!"_cp)), lines.end());
}

// The volumes read by the archive reader of the tests, written from the
// volume layout alone: every closed year's files are members of the year
// archive's group, named with their year, holding the year's bytes.
TEST_F(ClosedYears, AnIndependentReaderFindsTheClosedYearsMembers) {
  lay_out_whole_set();
  for (bool packed : {false, true}) {
    SCOPED_TRACE(packed);
    empty_drive_e();
    con->script_keys({Left, Enter});
    if (packed) con->script_keys({Down, Down, Down, Space, Down, Enter});
    con->script_keys({PgDn, Esc});
    ASSERT_TRUE(MODULEARCHIVE({}, "", "", "E", &catalogue, &control));
    EXPECT_EQ(control.compression, packed ? 2 : 0);
    const fs::path out = root_ / ("read" + std::to_string(packed));
    const std::string command = "python3 " + std::string(KPR_SOURCE_DIR) + "/tests/archive/archive_reader.py " +
                                drive_e.string() + " " + control.name + " " + out.string();
    FILE* p = ::popen(command.c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::string listing;
    char buf[256];
    while (::fgets(buf, sizeof buf, p)) listing += buf;
    ASSERT_EQ(::pclose(p), 0) << listing;
    for (const char* year : {"202301", "202401"})
      for (const auto& [name, bytes] : year_files(year)) {
        EXPECT_NE(listing.find(std::string("AR_KPR ") + year + "\\" + name + " " + std::to_string(bytes.size())),
                  std::string::npos)
            << year << " " << name << "\n" << listing;
        EXPECT_EQ(file_bytes(out / "AR_KPR" / year / name), bytes);
      }
    for (const auto& [name, bytes] : year_files("2025")) EXPECT_EQ(file_bytes(out / "15_KPR" / name), bytes);
  }
}

// The archive of an earlier release (made by the code before closed years
// were carried, committed as it was written): its year archive group is
// empty, and it restores the current year as it always did, making no year.
TEST_F(ClosedYears, AnArchiveMadeBeforeRestoresAsItDid) {
  for (auto& e : fs::directory_iterator(fs::path(KPR_SOURCE_DIR) / "tests/archive/old_whole_set"))
    fs::copy_file(e.path(), drive_e / e.path().filename());
  use_set_in("C:\\NOWY\\");
  archive_ui::remember_drive("E");  // where the archive lies
  ASSERT_TRUE(restore_all());
  EXPECT_FALSE(box("Odtwarzanie poprawne!").empty());
  EXPECT_TRUE(box("Niedozwolona nazwa").empty());
  Files expected;
  for (const auto& [n, b] : year_files("2025")) expected[n] = b;
  EXPECT_EQ(tree(new_data()), expected);
}

// A year named in a catalogue is outside input: only six digits and one
// plain file name below it are restored; a year directory that is a link
// leading out of the installation is never written through.
TEST_F(ClosedYears, HostileYearNamesAreNeverWritten) {
  lay_out_whole_set();
  ASSERT_TRUE(store_all());
  const fs::path catalogue_volume_file = drive_e / (control.name + ".000");
  const Value stored = *read_catalogue_volume(file_bytes(catalogue_volume_file));
  for (const Value& g : at(stored, arc::Groups).arr()) {
    if (text_of(at(g, agr::Type)) == "AR_KPR") {
      ASSERT_EQ(at(g, agr::Files).arr().size(), 14u);
    }
  }
  for (const char* hostile : {"20230\\KPRROCZ.DBF", "2023011\\KPRROCZ.DBF", "2023AB\\KPRROCZ.DBF",
                              "202301\\..\\KPRROCZ.DBF", "202301\\SUB\\KPRROCZ.DBF", "..\\..\\KPRROCZ.DBF",
                              "202301\\", "\\202301\\KPRROCZ.DBF", "C:202301\\KPRROCZ.DBF"}) {
    SCOPED_TRACE(hostile);
    Value cat = deep_copy(stored);
    for (Value& g : at_ref(cat, arc::Groups).arr())
      if (text_of(at(g, agr::Type)) == "AR_KPR") at_ref(at_ref(g, agr::Files).arr()[0], afe::Name) = Value(hostile);
    put_file(catalogue_volume_file, catalogue_volume(cat));
    use_set_in("C:\\WROG\\");
    con->shown.clear();
    restore_all({Enter, Esc});  // "Archiwum niepełne!": "Odtwarzaj"
    EXPECT_FALSE(box("Niedozwolona nazwa zbioru w katalogu archiwum:").empty());
    const Files written = tree(root_ / "C" / "WROG");
    // Only the current year's files and the years' own.
    for (const auto& [name, bytes] : written)
      EXPECT_TRUE(name.starts_with("KPR/ARCH/202301/") || name.starts_with("KPR/ARCH/202401/") ||
                  name.rfind('/') == 3)
          << name;
    EXPECT_EQ(written.size(), 20u);
    EXPECT_FALSE(fs::exists(root_ / "C" / "KPRROCZ.DBF"));
    fs::remove_all(root_ / "C" / "WROG");
  }

  // A year's directory in the target that leads out of the installation.
  put_file(catalogue_volume_file, catalogue_volume(stored));
  kpr::testing::TempDir outside;
  fs::create_directories(new_data() / "ARCH");
  fs::create_directory_symlink(outside.path, new_data() / "ARCH" / "202301");
  use_set_in("C:\\NOWY\\");
  con->shown.clear();
  // "Pomiń zbiór" for the year that cannot be: the year archive keeps
  // what it had, the book is restored.
  EXPECT_TRUE(restore_all({Right, Enter, Esc}));
  EXPECT_FALSE(box("Brak dostępu do katalogu: C:\\NOWY\\KPR\\ARCH\\202301\\").empty());
  EXPECT_TRUE(fs::is_empty(outside.path));
  EXPECT_FALSE(fs::exists(new_data() / "ARCH" / "202401"));
  EXPECT_EQ(file_bytes(new_data() / "KPRROCZ.DBF"), year_files("2025")["KPRROCZ.DBF"]);
  EXPECT_NE(box("Odtwarzanie niepełne!").find("Archiwum"), std::string::npos);
}

// The restore killed at every write, rename, flush and erasure, the
// closed years' files among them: after the next start's recovery the
// data set, its years included, is wholly the old one or wholly the
// archived one, and nothing of the run is left in any year.
TEST_F(ClosedYears, AKilledRestoreLeavesTheYearsWithTheRestOldOrNew) {
  lay_out_whole_set();
  ASSERT_TRUE(store_all());
  const Files fresh = whole_set();
  // The old data set: other bytes everywhere, 202401 not closed yet.
  auto lay_out_old = [&] {
    fs::remove_all(data);
    fs::create_directories(years_dir / "202301");
    for (const auto& [n, b] : year_files("2025")) put_file(data / n, "old " + n);
    for (const auto& [n, b] : year_files("202301")) put_file(years_dir / "202301" / n, "old 2023 " + n);
  };
  lay_out_old();
  const Files old = tree(data);
  int killed = 0, as_old = 0, as_new = 0;
  for (long n = 0; n < 5000; ++n) {
    SCOPED_TRACE("killed at change " + std::to_string(n));
    lay_out_old();
    const pid_t child = ::fork();
    if (child == 0) {
      every_change_counts = true;
      flushes_skipped = true;
      writes_left = n;
      ::_exit(restore_all() ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    const bool was_killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
    // A journal the kill left is finished or withdrawn, and the start
    // says which.
    bool journal = false;
    for (auto& e : fs::directory_iterator(root_ / "C" / "TQ" / "INSTAL")) {
      const std::string name = e.path().filename().string();
      journal = journal || (name.starts_with("ARCJ") && name.ends_with(".$$$") && fs::file_size(e.path()) > 0);
    }
    con->shown.clear();
    if (journal) con->script_keys({key::Enter});
    if (was_killed) functions::call("ARCRECOVER");
    EXPECT_EQ(con->script_left(), 0u);
    const Files now = tree(data);
    EXPECT_TRUE(now == old || now == fresh);
    if (journal) {
      EXPECT_FALSE(box(now == fresh ? "Przerwane odtwarzanie zbiorów z archiwum zostało dokończone."
                                    : "Przerwane odtwarzanie zbiorów z archiwum zostało wycofane.")
                       .empty());
    } else {
      EXPECT_TRUE(con->shown.empty());
    }
    as_old += now == old;
    as_new += now == fresh && was_killed;
    // No temporary, backup, test file or directory lock in any directory,
    // no journal, no empty year.
    for (auto& e : fs::recursive_directory_iterator(data)) {
      const std::string name = e.path().filename().string();
      EXPECT_FALSE(name.starts_with("$") || name == "PATHLOCK.$$$") << e.path();
      if (e.is_directory()) {
        EXPECT_FALSE(fs::is_empty(e.path())) << e.path();
      }
    }
    for (auto& e : fs::directory_iterator(root_ / "C" / "TQ" / "INSTAL"))
      EXPECT_FALSE(e.path().filename().string().starts_with("ARCJ")) << e.path();
    if (!was_killed) {
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
      EXPECT_EQ(now, fresh);
      break;
    }
    ++killed;
  }
  EXPECT_GT(killed, 100);
  EXPECT_GT(as_old, 20);
  EXPECT_GT(as_new, 5);
}

}  // namespace
}  // namespace kpr::testing_support
