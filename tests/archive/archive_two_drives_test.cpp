// A backup that fills its drive and goes on on another: what the operator
// is told, what is left on the full drive, and whether the archive comes
// back from the very files the closing box names.
#include <gtest/gtest.h>

#include <regex>

#include "platform/text/paths.h"
#include "tests/archive/archive_fixture.h"
#include "tests/archive/small_drive.h"
#include "tests/file_size_limit.h"

namespace kpr::testing_support {
namespace {

using namespace kpr::key;

using TwoDrives = ArchiveTest;

// The files a box names, as it names them ("D:\ARC_KSIE.001"); a range
// ("E:\ARC_KSIE.000 (katalog) - E:\ARC_KSIE.002") names every volume in it.
std::vector<std::string> named_files(const std::string& box) {
  static const std::regex name(R"(([A-Z]:\\[A-Z0-9_]+\.)([0-9]{3})( \(katalog\))?( - ([A-Z]:\\[A-Z0-9_]+\.)([0-9]{3}))?)");
  std::vector<std::string> out;
  for (std::sregex_iterator m(box.begin(), box.end(), name), end; m != end; ++m) {
    const int first = std::stoi((*m)[2]);
    const int last = (*m)[4].matched ? std::stoi((*m)[6]) : first;
    EXPECT_TRUE(!(*m)[4].matched || (*m)[5] == (*m)[1]) << "a range over two drives: " << m->str();
    for (int part = first; part <= last; ++part) {
      char number[8];
      std::snprintf(number, sizeof number, "%03d", part);
      out.push_back((*m)[1].str() + number);
    }
  }
  return out;
}

// Drive D holds room for two blocks and a piece of a third. The operator
// sends the archive there; when it is full, first says OK on it once more
// (the next volume takes nothing), then chooses another drive. The box at
// the end names each drive with its volumes; those files, copied together
// onto one drive, restore the data.
TEST_F(TwoDrives, AFullDriveIsNamedAndTheArchiveComesBackFromTheFilesTheEndNames) {
  const struct {
    char second;
    int key;  // from D to it in the drive list
  } cases[] = {{'E', Down}, {'C', Up}};
  const auto files = ledger_files();
  for (const auto& c : cases) {
    const std::string second(1, c.second);
    SCOPED_TRACE(second);
    SmallDrive small(root_ / "D", 64 * 1024, 3 * 4096);
    if (!small.why_not().empty()) GTEST_SKIP() << small.why_not();
    write_files(files);
    archive_ui::remember_drive("");
    con->shown.clear();
    // "Całość"; in the dialog down to the drive, its list from C to D, OK.
    con->script_keys({Left, Enter, Down, Down, Space, Down, Enter, PgDn});
    // Volume 001 is full: the message; OK on D once more; volume 002 took
    // nothing: the message; the drive list from D to the second drive, OK.
    con->script_keys({Enter, PgDn, Enter, Space, c.key, Enter, PgDn, Esc});
    ASSERT_TRUE(MODULEARCHIVE({}, "", "", "", &catalogue, &control));
    EXPECT_EQ(con->script_left(), 0u);

    EXPECT_FALSE(box("Zbiór archiwum D:\\ARC_KSIE.001 jest pełny.").empty());
    const std::string nothing = box("Zbiór archiwum D:\\ARC_KSIE.002 nie został zapisany.");
    EXPECT_NE(nothing.find("Brak miejsca na dysku D:!"), std::string::npos) << nothing;
    EXPECT_TRUE(box("ARCHIWACJA - faza 3").empty());
    EXPECT_FALSE(fs::exists(root_ / "D" / "ARC_KSIE.002"));
    EXPECT_EQ(at(catalogue, arc::Volumes).number(), 2);

    const std::vector<std::string> where = {
        "Archiwum zapisano na dyskach D: i " + second + ": w plikach", "D:\\ARC_KSIE.001",
        second + ":\\ARC_KSIE.000 (katalog), " + second + ":\\ARC_KSIE.002."};
    const std::string end = box("Archiwacja zakończona poprawnie!");
    for (const auto& line : where) EXPECT_NE(end.find(line), std::string::npos) << line << "\n" << end;
    const auto report = archive_report_lines(control, catalogue);
    const auto at_line = std::find(report.begin(), report.end(), std::string("Ilość części: 2"_cp));
    ASSERT_NE(at_line, report.end());
    EXPECT_EQ(std::vector<std::string>(at_line + 1, at_line + 1 + std::ptrdiff_t(where.size())), where);

    // The files the box names, and no other, copied onto a drive of their
    // own; every volume of the run elsewhere gone.
    std::map<std::string, std::string> copies;
    for (const auto& name : named_files(end)) {
      const auto host = paths::find_existing(name);
      ASSERT_TRUE(host.has_value()) << "the box names " << name << ", which is not there\n" << end;
      copies[name.substr(3)] = file_bytes(*host);
    }
    EXPECT_EQ(copies.size(), 3u) << end;
    for (const fs::path& dir : {root_ / "C", root_ / "D", drive_e})
      for (auto& e : fs::directory_iterator(dir))
        if (e.path().filename().string().starts_with("ARC_KSIE.")) fs::remove(e.path());
    for (const auto& [name, bytes] : copies) put_file(drive_e / name, bytes);
    for (const auto& [name, bytes] : files) put_file(data / name, "old");
    archive_ui::remember_drive("E");
    ASSERT_TRUE(restore());
    EXPECT_FALSE(box("Odtwarzanie poprawne!").empty());
    expect_files(files);
  }
}

// The data volume fits on D, the catalogue no longer does: the operator is
// told that D is full and sends the catalogue to E, and the end says so.
TEST_F(TwoDrives, ACatalogueThatFindsTheDriveFullGoesToAnotherAndTheEndSaysWhere) {
  SmallDrive small(root_ / "D", 64 * 1024, 6 * 4096);
  if (!small.why_not().empty()) GTEST_SKIP() << small.why_not();
  const auto files = ledger_files();
  write_files(files);
  // "Całość"; the drive list from C to D, OK; the catalogue's failure; the
  // drive list from D to E, OK; the end.
  con->script_keys({Left, Enter, Down, Down, Space, Down, Enter, PgDn, Enter, Space, Down, Enter, PgDn, Esc});
  ASSERT_TRUE(MODULEARCHIVE({}, "", "", "", &catalogue, &control));
  EXPECT_EQ(con->script_left(), 0u);
  const std::string failed = box("Błąd zapisu katalogu archiwum!");
  EXPECT_NE(failed.find("Brak miejsca na dysku D:!"), std::string::npos) << failed;
  const std::string end = box("Archiwacja zakończona poprawnie!");
  for (const char* line : {"Archiwum zapisano na dyskach D: i E: w plikach", "D:\\ARC_KSIE.001", "E:\\ARC_KSIE.000 (katalog)."})
    EXPECT_NE(end.find(line), std::string::npos) << line << "\n" << end;
  EXPECT_EQ(named_files(end), (std::vector<std::string>{"D:\\ARC_KSIE.001", "E:\\ARC_KSIE.000"}));
  // Nothing of the catalogue stayed on the full drive.
  for (auto& e : fs::directory_iterator(root_ / "D"))
    EXPECT_TRUE(e.path().filename() == "FILLER.BIN" || e.path().filename() == "ARC_KSIE.001") << e.path();
  fs::copy_file(root_ / "D" / "ARC_KSIE.001", drive_e / "ARC_KSIE.001");
  for (const auto& [name, bytes] : files) put_file(data / name, "old");
  ASSERT_TRUE(restore());
  expect_files(files);
}

// Restored from the drives the backup went to, started on the drive of
// its catalogue: the part on the other drive is asked for there, as the
// backup's end named it, not on the catalogue's drive.
TEST_F(TwoDrives, TheRestoreAsksForAPartOnTheDriveTheBackupPutItOn) {
  SmallDrive small(root_ / "D", 64 * 1024, 6 * 4096);
  if (!small.why_not().empty()) GTEST_SKIP() << small.why_not();
  const auto files = ledger_files();
  write_files(files);
  con->script_keys({Left, Enter, Down, Down, Space, Down, Enter, PgDn, Enter, Space, Down, Enter, PgDn, Esc});
  ASSERT_TRUE(MODULEARCHIVE({}, "", "", "", &catalogue, &control));
  ASSERT_EQ(named_files(box("Archiwacja zakończona poprawnie!")),
            (std::vector<std::string>{"D:\\ARC_KSIE.001", "E:\\ARC_KSIE.000"}));
  for (const auto& [name, bytes] : files) put_file(data / name, "old");
  // E, where the catalogue is; part 1 asked for: "Odtwarzaj"; the end.
  ASSERT_TRUE(restore({Enter, Esc}));
  EXPECT_EQ(con->script_left(), 0u);
  const std::string asked = box("ODTWARZANIE faza 1");
  EXPECT_NE(asked.find("Dyskietka: 1 z napędu: D:"), std::string::npos) << asked;
  EXPECT_FALSE(box("Odtwarzanie poprawne!").empty());
  expect_files(files);
}

// A drive that takes no file larger than its limit: each volume stops
// there, the operator is told so, and OK on the same drive goes on in a
// new volume; all of them come back.
TEST_F(TwoDrives, AVolumeAtTheLargestFileTheDriveTakesGoesOnInANewOne) {
  const auto files = ledger_files();
  write_files(files);
  {
    // The stream (22,663 bytes) overruns one volume of 20,000 by less
    // than another: two volumes.
    FileSizeLimit limit(20000);
    con->script_keys({Left, Enter, PgDn, Enter, PgDn, Esc});
    ASSERT_TRUE(MODULEARCHIVE({}, "", "", "E", &catalogue, &control));
  }
  EXPECT_EQ(con->script_left(), 0u);
  EXPECT_EQ(at(catalogue, arc::Volumes).number(), 2);
  const std::string told = box("Zbiór archiwum E:\\ARC_KSIE.001 jest pełny.");
  EXPECT_NE(told.find("Dysk E: nie przyjmuje większego zbioru!"), std::string::npos) << told;
  EXPECT_NE(told.find("Następna część (ARC_KSIE.002) zostanie zapisana w nowym zbiorze."), std::string::npos) << told;
  EXPECT_NE(box("Archiwacja zakończona poprawnie!").find("E:\\ARC_KSIE.000 (katalog) - E:\\ARC_KSIE.002."), std::string::npos);
  for (const auto& [name, bytes] : files) put_file(data / name, "old");
  ASSERT_TRUE(restore());
  expect_files(files);
}

}  // namespace
}  // namespace kpr::testing_support
