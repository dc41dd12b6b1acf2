// Damaged, truncated and foreign volumes and catalogues, and names in a
// catalogue that would lead out of the data set's directories: each gives
// its message and leaves the files as they were.
#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cstring>

#include <algorithm>

#include "archive/restore_journal.h"
#include "framework/settings/typed_value_text.h"
#include "platform/text/codepage.h"
#include "tests/write_counter.h"
#include "tests/archive/archive_fixture.h"
#include "tests/platform/text/test_dir.h"

namespace kpr::testing_support {
namespace {

using namespace kpr::key;

class Damage : public ArchiveTest {
 protected:
  void SetUp() override {
    ArchiveTest::SetUp();
    write_files(ledger_files());
    ASSERT_TRUE(store());
    for (const auto& [name, bytes] : ledger_files()) old[name] = "old " + name;
    write_files(old);
  }
  static std::string u8path_of(int part) { return std::string("ARC_KSIE.00") + std::to_string(part); }
  fs::path vol(int part) const { return drive_e / u8path_of(part); }

  std::map<std::string, std::string> old;
};

TEST_F(Damage, AChecksumMismatchKeepsEveryOldFile) {
  std::string v = file_bytes(vol(1));
  v[17 + 100] ^= 0x55;  // in the first block of KPRKSO.DBF
  put_file(vol(1), v);
  // The checksum box, the damaged archive's box, the closing box.
  EXPECT_FALSE(restore({Enter, Enter, Esc}));
  EXPECT_FALSE(box("Błąd sumy kontrolnej!").empty());
  EXPECT_FALSE(box("Pozycja: 0, dysk: 1").empty());
  EXPECT_TRUE(box("nie został odtworzony w całości").empty());
  EXPECT_FALSE(box("Żaden zbiór nie zostanie zmieniony.").empty());
  EXPECT_FALSE(box("Odtwarzanie przerwane, zbiory pozostały bez zmian.").empty());
  expect_files(old);
  // The report's record of the file: nothing restored, the checksum error.
  for (const Value& f : at(at(at(restored, arc::Groups), 1), agr::Files).arr())
    if (at(f, afe::Name).text() == "KPRKSO.DBF") {
      EXPECT_EQ(at(at(f, afe::Restore), 1).number(), 0);
      EXPECT_EQ(at(at(f, afe::Restore), 2).number(), 23);
    }
  ArchiveControl c = restored_control;
  c.name = "ARC_KSIĘ"_cp;
  const auto lines = restore_report_lines(c, restored);
  EXPECT_EQ(lines[3], std::string("Nazwa zbiorów: ARC_KSIĘ"_cp));
  EXPECT_EQ(lines[6], "Grupa: Ksiega, typu: " + std::string("Księga podatkowa - dane"_cp));
  EXPECT_EQ(lines[8], std::string("Zbiór        Data     Czas     Rozmiar  Zachowane Odtworzone"_cp));
  EXPECT_EQ(lines[10].substr(0, 12), "KPRKSO.DBF  ");
  EXPECT_TRUE(lines[10].ends_with("       9000          0"));
  // A line opening with a blank gives its second character to the page
  // check: one line, then the text as worded.
  EXPECT_EQ(lines[11], std::string(" \x01 Błąd odtwarzania: Błąd sumy kontrolnej danych - (CRC)."_cp));
  EXPECT_NE(std::find(lines.begin(), lines.end(),
                      std::string("UWAGA - grupa nie została odtworzona, jej zbiory pozostały bez zmian."_cp)),
            lines.end());
}

TEST_F(Damage, AVolumeShorterThanTheStreamIsDamaged) {
  fs::resize_file(vol(1), 5000);  // inside the second block of KPRKSO.DBF
  // The archive has one data volume: no diskette holds the rest.
  EXPECT_FALSE(restore({Enter, Esc}));
  EXPECT_TRUE(box("ODTWARZANIE faza 2").empty());
  EXPECT_FALSE(box("Archiwum uszkodzone!").empty());
  EXPECT_FALSE(box("Odtwarzanie przerwane, zbiory pozostały bez zmian.").empty());
  expect_files(old);
}

TEST_F(Damage, AVolumeOfAnotherArchiveIsRefused) {
  std::string v = file_bytes(vol(1));
  v[4] ^= 1;  // the id of the first block
  put_file(vol(1), v);
  // The id box, then "Przerwij" on the diskette question and "Tak".
  EXPECT_FALSE(restore({Enter, Right, Right, Enter, Right, Enter, Esc}));
  EXPECT_FALSE(box("Katalog archiwum niezgodny z zbiorem archiwum!").empty());
  EXPECT_FALSE(box("ODTWARZANIE faza 1").empty());
  // Stopped before anything was replaced: nothing changed, and it says so.
  EXPECT_FALSE(box("Odtwarzanie przerwane!").empty());
  EXPECT_FALSE(box("Zbiory pozostały bez zmian.").empty());
  EXPECT_TRUE(box("Odtwarzanie wykonane częściowo!").empty());
  expect_files(old);
}

TEST_F(Damage, ADamagedCatalogueIsReportedAndNothingChanges) {
  const std::string good = file_bytes(vol(0));
  Value cat = *read_catalogue_volume(good);
  Value wrong_groups = deep_copy(cat);
  at_ref(wrong_groups, arc::Groups) = Value(5);
  Value wrong_files = deep_copy(cat);
  at_ref(at_ref(at_ref(wrong_files, arc::Groups), 1), agr::Files) = make_array({Value("x")});
  // A branch of the tree without its list of data sets.
  Value short_branch = deep_copy(cat);
  at_ref(short_branch, arc::Tree) = make_array({make_array({Value("CENTRALA")})});
  for (const std::string& bytes :
       {std::string("garbage"), good.substr(0, good.size() / 2), std::string(), A2S(Value("text")),
        A2S(wrong_groups), A2S(wrong_files), A2S(short_branch)}) {
    put_file(vol(0), bytes);
    // The drive, the archive, the message; then Esc on the drive choice.
    con->script_keys({Down, Down, Down, Enter, Enter, Enter, Esc});
    EXPECT_FALSE(MODULERESTORE(make_array({Value("15_KPR")})));
    EXPECT_FALSE(box("Błąd odczytu katalogu archiwum!").empty());
    expect_files(old);
  }
}

TEST_F(Damage, NamesLeadingOutOfTheDirectoryAreNeverWritten) {
  Value cat = *read_catalogue_volume(file_bytes(vol(0)));
  Value& files = at_ref(at_ref(at_ref(cat, arc::Groups), 1), agr::Files);
  at_ref(files.arr()[0], afe::Name) = Value("..\\..\\EVIL.DBF");
  at_ref(files.arr()[1], afe::Indexes) = make_array({Value("..\\KEEP.NTX")});
  put_file(vol(0), catalogue_volume(cat));
  put_file(root_ / "C" / "DANE" / "KEEP.NTX", "keep");
  // A link in the data directory to a file outside the installation.
  kpr::testing::TempDir outside;
  put_file(outside.path / "target", "outside");
  fs::remove(data / "KPRSP.DBF");
  fs::create_symlink(outside.path / "target", data / "KPRSP.DBF");
  // The refused name; "Pomiń zbiór" for the link: its group is kept.
  EXPECT_TRUE(restore({Enter, Right, Enter, Esc}));
  EXPECT_FALSE(box("Niedozwolona nazwa zbioru w katalogu archiwum:").empty());
  EXPECT_FALSE(box("Brak dostępu do zbioru: C:\\DANE\\KPR\\KPRSP.DBF").empty());
  EXPECT_FALSE(fs::exists(root_ / "C" / "EVIL.DBF"));
  EXPECT_FALSE(fs::exists(root_ / "EVIL.DBF"));
  EXPECT_EQ(file_bytes(root_ / "C" / "DANE" / "KEEP.NTX"), "keep");
  EXPECT_EQ(file_bytes(outside.path / "target"), "outside");
  EXPECT_TRUE(fs::is_symlink(data / "KPRSP.DBF"));
  EXPECT_EQ(file_bytes(data / "KPRKSO.DBF"), old["KPRKSO.DBF"]);
  EXPECT_EQ(file_bytes(data / "DEFPLK.DBF"), old["DEFPLK.DBF"]);
  EXPECT_FALSE(box("Odtwarzanie niepełne!").empty());
}

// A group's entry naming what the store never puts into a group of its
// type (a device, the program's own files and journals, another group's
// table, a file of the group given as an index to erase): the archive is
// damaged, and nothing is written or erased.
TEST_F(Damage, AFileNotOfTheGroupsTypeChangesNothing) {
  const std::string good = file_bytes(vol(0));
  struct Case {
    const char* name;   // given to PATHDEF.DBF's entry
    const char* index;  // given to its index list instead
  } cases[] = {
      {"CON", nullptr},           {"NUL", nullptr},          {"LPT1", nullptr},          {"AUX.DBF", nullptr},
      {"UZYTK.DBF", nullptr},     {"KPRINST.INI", nullptr},  {"QevKPRDE.MEM", nullptr},  {"KPRJOUR.$$$", nullptr},
      {"PK000001.$$$", nullptr},  {"ARCJ000001.$$$", nullptr}, {"BRANZE.DBF", nullptr},  {"KLIENCI.DBF", nullptr},
      {nullptr, "KPRKSO.DBF"},    {nullptr, "QevKPRme.mem"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name ? c.name : c.index);
    write_files(old);
    Value cat = *read_catalogue_volume(good);
    for (Value& f : at_ref(at_ref(at_ref(cat, arc::Groups), 1), agr::Files).arr()) {
      if (text_of(at(f, afe::Name)) != "PATHDEF.DBF") continue;
      if (c.name) at_ref(f, afe::Name) = Value(c.name);
      if (c.index) at_ref(f, afe::Indexes) = make_array({Value("PATHDEF.NTX"), Value(c.index)});
    }
    put_file(vol(0), catalogue_volume(cat));
    con->shown.clear();
    EXPECT_FALSE(restore({Enter}));
    EXPECT_EQ(con->script_left(), 0u);
    const std::string told = box("Archiwum uszkodzone!");
    EXPECT_NE(told.find("Katalog archiwum wymienia zbiór: C:\\DANE\\KPR\\" + std::string(c.name ? c.name : "PATHDEF.DBF")),
              std::string::npos)
        << told;
    EXPECT_NE(told.find("który nie należy do grupy danych: Ksiega."), std::string::npos) << told;
    EXPECT_NE(told.find("Odtwarzanie przerwane, zbiory pozostały bez zmian."), std::string::npos) << told;
    EXPECT_TRUE(box("Odtwarzanie poprawne!").empty());
    expect_files(old);
    std::vector<std::string> names;
    for (auto& e : fs::directory_iterator(data)) names.push_back(e.path().filename().string());
    for (auto& e : fs::directory_iterator(root_ / "C" / "TQ" / "INSTAL")) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    std::vector<std::string> expected;
    for (const auto& [name, bytes] : old) expected.push_back(name);
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(names, expected);
  }
}

// A catalogue whose name of a member is spelled otherwise than the member
// (a blank or a dot at either end, the table's own name beside it in the
// directory, the data set changed since the archive was made): no member
// has that name, so the archive is damaged, and nothing is written, no new
// file beside the table nor the table itself. The same for an index name
// so spelled, and for a closed year's file.
TEST_F(Damage, ANameSpelledOtherwiseThanItsMemberChangesNothing) {
  const std::string good = file_bytes(vol(0));
  struct Case {
    const char* name;   // given to KPRKSO.DBF's entry
    const char* index;  // given to its index list instead
    const char* shown;  // the file as the box names it
  } cases[] = {
      {"KPRKSO.DBF ", nullptr, "\"C:\\DANE\\KPR\\KPRKSO.DBF \""},
      {" KPRKSO.DBF", nullptr, "\"C:\\DANE\\KPR\\ KPRKSO.DBF\""},
      {"KPRKSO.DBF.", nullptr, "C:\\DANE\\KPR\\KPRKSO.DBF."},
      {".KPRKSO.DBF", nullptr, "C:\\DANE\\KPR\\.KPRKSO.DBF"},
      {"KPRKSO.DBF  ", nullptr, "\"C:\\DANE\\KPR\\KPRKSO.DBF  \""},
      {nullptr, " KPRKSO.NTX", "C:\\DANE\\KPR\\KPRKSO.DBF"},
      {nullptr, "KPRKSON.NTX.", "C:\\DANE\\KPR\\KPRKSO.DBF"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("\"") + (c.name ? c.name : c.index) + "\"");
    write_files(old);
    Value cat = *read_catalogue_volume(good);
    for (Value& f : at_ref(at_ref(at_ref(cat, arc::Groups), 1), agr::Files).arr()) {
      if (text_of(at(f, afe::Name)) != "KPRKSO.DBF") continue;
      if (c.name) at_ref(f, afe::Name) = Value(c.name);
      if (c.index) at_ref(f, afe::Indexes) = make_array({Value("KPRKSO.NTX"), Value(c.index)});
    }
    put_file(vol(0), catalogue_volume(cat));
    con->shown.clear();
    EXPECT_FALSE(restore({Enter}));
    EXPECT_EQ(con->script_left(), 0u);
    const std::string told = box("Archiwum uszkodzone!");
    EXPECT_NE(told.find(std::string("Katalog archiwum wymienia zbiór: ") + c.shown), std::string::npos) << told;
    EXPECT_NE(told.find("Odtwarzanie przerwane, zbiory pozostały bez zmian."), std::string::npos) << told;
    EXPECT_TRUE(box("Odtwarzanie poprawne!").empty());
    expect_files(old);
    std::vector<std::string> names;
    for (auto& e : fs::directory_iterator(data)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    std::vector<std::string> expected;
    for (const auto& [name, bytes] : old) expected.push_back(name);
    EXPECT_EQ(names, expected);
  }
}

// A member that is a folder in the installation is named for what it is,
// not as a table open on another workstation; skipping it keeps its group.
TEST_F(Damage, AMemberThatIsAFolderIsToldAsAFolder) {
  fs::remove(data / "KPRSP.DBF");
  fs::create_directories(data / "KPRSP.DBF" / "INNE");
  // "Pomiń zbiór", then the closing box.
  EXPECT_TRUE(restore({Right, Enter, Esc}));
  EXPECT_EQ(con->script_left(), 0u);
  const std::string told = box("Brak dostępu do zbioru: C:\\DANE\\KPR\\KPRSP.DBF");
  EXPECT_NE(told.find("W miejscu zbioru jest katalog."), std::string::npos) << told;
  EXPECT_EQ(told.find("otwarty na innym stanowisku"), std::string::npos) << told;
  EXPECT_FALSE(box("Odtwarzanie niepełne!").empty());
  EXPECT_TRUE(fs::is_directory(data / "KPRSP.DBF" / "INNE"));
  for (const auto& [name, bytes] : old)
    if (name != "KPRSP.DBF") EXPECT_EQ(file_bytes(data / name), bytes) << name;
}

// A small disk under the data group: the restore counts the room its
// rebuilt files need before it writes any, and says what is missing and
// where; with room enough it restores as anywhere.
TEST_F(Damage, ASmallDiskIsNeverFilled) {
  struct Mounted {
    fs::path at;
    bool ok = false;
    Mounted(const fs::path& p, const char* size) : at(p) {
      const std::string options = std::string("size=") + size;
      ok = ::mount("tmpfs", p.c_str(), "tmpfs", 0, options.c_str()) == 0;
    }
    ~Mounted() {
      if (ok) ::umount2(at.c_str(), MNT_DETACH);
    }
  };
  struct Case {
    const char* size;  // of the disk holding the group
    bool room;
  } cases[] = {{"48k", false}, {"256k", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    Mounted disk(data, c.size);
    if (!disk.ok) GTEST_SKIP() << "no tmpfs can be mounted here: " << std::strerror(errno);
    write_files(old);
    struct statvfs before {};
    ASSERT_EQ(::statvfs(data.c_str(), &before), 0);
    con->shown.clear();
    if (c.room) {
      EXPECT_TRUE(restore());
      expect_files(ledger_files());
      EXPECT_FALSE(box("Odtwarzanie poprawne!").empty());
      continue;
    }
    // The box, then the closing box.
    EXPECT_FALSE(restore({Enter, Esc}));
    EXPECT_EQ(con->script_left(), 0u);
    const std::string told = box("Za mało miejsca na dysku!");
    EXPECT_NE(told.find("brakuje: "), std::string::npos) << told;
    EXPECT_NE(told.find("w katalogu:"), std::string::npos) << told;
    EXPECT_NE(told.find("C:\\DANE\\KPR\\"), std::string::npos) << told;
    EXPECT_NE(told.find("Żaden zbiór nie zostanie zmieniony."), std::string::npos) << told;
    EXPECT_FALSE(box("Odtwarzanie przerwane!").empty());
    EXPECT_TRUE(box("Błąd zapisu zbioru").empty());
    expect_files(old);
    struct statvfs after {};
    ASSERT_EQ(::statvfs(data.c_str(), &after), 0);
    EXPECT_EQ(after.f_bavail, before.f_bavail);
    std::vector<std::string> names;
    for (auto& e : fs::directory_iterator(data)) names.push_back(e.path().filename().string());
    EXPECT_EQ(names.size(), old.size());
  }
}

// A rebuilt file that cannot be written (the disk full after all) asks
// with the system's reason; skipping it keeps its group as it was.
TEST_F(Damage, AFailedWriteSaysTheSystemsReason) {
  bool asked = false;
  for (long k = 0; k < 40 && !asked; ++k) {
    write_files(old);
    con->shown.clear();
    failing_write = k;
    // At the question "Pomiń zbiór", then the closing box; any other path
    // ends at its closing box.
    con->script_keys({Enter, Enter, Enter, Enter, Right, Enter, Esc});
    try {
      MODULERESTORE(make_array({Value("15_KPR")}), &restored, &restored_control);
    } catch (const ScriptExhausted&) {
    }
    failing_write = -1;
    const std::string told = box("Błąd zapisu zbioru: C:\\DANE\\KPR\\");
    if (told.empty()) {
      restore_journal::recover();
      continue;
    }
    asked = true;
    SCOPED_TRACE("write " + std::to_string(k) + " failed");
    EXPECT_NE(told.find("z grupy: Ksiega"), std::string::npos) << told;
    const std::string reason = cp::to_utf8(archive_ui::error_text(ENOSPC), cp::Controls::Keep);
    EXPECT_NE(told.find(reason.substr(0, 20)), std::string::npos) << told << " / " << reason;
    EXPECT_FALSE(box("Odtwarzanie niepełne!").empty());
    expect_files(old);
  }
  EXPECT_TRUE(asked);
}

}  // namespace
}  // namespace kpr::testing_support
