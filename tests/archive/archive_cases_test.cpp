// The store's masks and directory locks, and the restore into another
// directory and over a table another workstation has open.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

#include "framework/settings/typed_value_text.h"
#include "platform/table/byte_locks.h"
#include "tests/archive/archive_fixture.h"

namespace kpr::testing_support {
namespace {

using namespace kpr::key;

using ArchiveCases = ArchiveTest;

TEST_F(ArchiveCases, AMaskGivesOneEntryPerFile) {
  for (const char* f : {"NOTA1.DBT", "NOTA2.DBT", "NOTA3.DBT"}) put_file(data / f, std::string("memo ") + f);
  put_file(data / "INNY.DBT", "other");
  Value cat = ARCCREATE();
  ARCADDGROUP(cat, Value("Ksiega"), Value("C:\\DANE\\KPR\\"), 900, Value("15_KPR"));
  ARCADDFILE(cat, Value("NOTA*.DBT"), kArchivedAndRestored);
  ArchiveControl c = ARCCONTROL("MASKA", "", "E");
  con->script_keys({PgDn, Esc});
  ASSERT_TRUE(ARCHIVE(cat, c));
  const Value& files = at(at(at(cat, arc::Groups), 1), agr::Files);
  ASSERT_EQ(files.arr().size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(at(files.arr()[i], afe::Name).text(), "NOTA" + std::to_string(i + 1) + ".DBT");
    EXPECT_EQ(at(files.arr()[i], afe::Status).number(), 0);
    EXPECT_EQ(at(files.arr()[i], afe::Blocks).number(), 1);
  }
  // The catalogue volume holds the same entries, with the id after them.
  const std::string volume = file_bytes(drive_e / "MASKA.000");
  auto back = read_catalogue_volume(volume);
  ASSERT_TRUE(back);
  EXPECT_EQ(at(at(at(*back, arc::Groups), 1), agr::Files).arr().size(), 3u);
  char id[16];
  std::snprintf(id, sizeof id, "%.0f", at(cat, arc::Id).number());
  EXPECT_TRUE(volume.ends_with(id));
}

TEST_F(ArchiveCases, ATinyArchiveByteForByte) {
  put_file(data / "A.DBF", std::string(10, 'A'));
  put_file(data / "B.DBT", "xyz");
  Value cat = ARCCREATE(Value(15), Value("001"));
  at_ref(cat, arc::Id) = Value::num(70000, 0);
  ARCADDGROUP(cat, Value("Ksiega"), Value("C:\\DANE\\KPR\\"), 900, Value("15_KPR"));
  ARCADDFILE(cat, Value("A.DBF"), kArchivedAndRestored);
  ARCADDFILE(cat, Value("B.DBT"), kArchivedAndRestored);
  ArchiveControl c = ARCCONTROL("MALE", "", "E");
  c.compression = kMethodPacked;
  con->script_keys({PgDn, Esc});
  ASSERT_TRUE(ARCHIVE(cat, c));
  const std::string expected(
      // A.DBF: 5 bytes packed, id 70000, method 2, 10 before packing, its checksum.
      "\x05\x00\x00\x00" "\x70\x11\x01\x00" "\x02" "\x0A\x00\x00\x00" "\x8A\x4B\x02\x0A" "\x9E\x9E\x00\x0A\x41"
      // B.DBT: packing does not shorten it, stored as it is under method 2.
      "\x03\x00\x00\x00" "\x70\x11\x01\x00" "\x02" "\x03\x00\x00\x00" "\x6B\xF4\x00\x03" "xyz",
      42);
  EXPECT_EQ(file_bytes(drive_e / "MALE.001"), expected);
  const Value& files = at(at(at(cat, arc::Groups), 1), agr::Files);
  EXPECT_EQ(at(files.arr()[1], afe::Part).number(), 1);
  EXPECT_EQ(at(files.arr()[1], afe::Offset).number(), 22);
  EXPECT_EQ(at(cat, arc::Volumes).number(), 1);
  EXPECT_EQ(file_bytes(drive_e / "MALE.000"), A2S(cat) + "70000");
}

TEST_F(ArchiveCases, ALockedDirectoryIsSkippedAtTheOperatorsChoice) {
  write_files(ledger_files());
  OtherWorkstation other([] {
    Value lock;
    return LOCKPATH("C:\\DANE\\KPR\\", lock);
  });
  ASSERT_TRUE(other.held());
  // "Całość"; "Pomiń grupę"; the catalogue written with no data volume.
  con->script_keys({Left, Enter, Right, Enter, Esc});
  ASSERT_TRUE(MODULEARCHIVE({}, "", "", "E", &catalogue, &control));
  EXPECT_FALSE(box("Brak dostępu do zbiorów grupy: Ksiega").empty());
  EXPECT_FALSE(box("W czasie archiwowania wystąpiły błędy").empty());
  for (const Value& f : at(at(at(catalogue, arc::Groups), 1), agr::Files).arr())
    EXPECT_EQ(at(f, afe::Status).number(), 33) << at(f, afe::Name).text();
  EXPECT_EQ(at(catalogue, arc::Volumes).number(), 0);
}

TEST_F(ArchiveCases, RestoresIntoTheCurrentDirectoryOfTheType) {
  const auto files = ledger_files();
  write_files(files);
  ASSERT_TRUE(store());
  // The set's ledger now lies elsewhere.
  move_group_to("C:\\NOWY\\KPR\\");
  ASSERT_TRUE(restore());
  expect_files(files, root_ / "C" / "NOWY" / "KPR");
  EXPECT_EQ(text_of(at(at(at(restored, arc::Groups), 1), agr::Dir)), "C:\\NOWY\\KPR\\");
}

TEST_F(ArchiveCases, ATableOpenElsewhereIsNotReplaced) {
  const auto files = ledger_files();
  write_files(files);
  ASSERT_TRUE(store());
  std::map<std::string, std::string> old;
  for (const auto& [name, bytes] : files) old[name] = "old " + name;
  write_files(old);
  const std::string table = (data / "KPRKSO.DBF").string();
  OtherWorkstation other([table] {
    const int fd = ::open(table.c_str(), O_RDWR);
    return fd >= 0 && table::try_lock_range(fd, table::lock_offsets::kOpenMode, 1, false);
  });
  ASSERT_TRUE(other.held());
  // "Pomiń zbiór" for the open table: its group keeps every old file.
  ASSERT_TRUE(restore({Right, Enter, Esc}));
  EXPECT_FALSE(box("Brak dostępu do zbioru: C:\\DANE\\KPR\\KPRKSO.DBF").empty());
  EXPECT_NE(box("Brak dostępu do zbioru: C:\\DANE\\KPR\\KPRKSO.DBF").find("Zbiór jest otwarty na innym stanowisku."),
            std::string::npos);
  EXPECT_FALSE(box("Odtwarzanie niepełne!").empty());
  expect_files(old);
  // The report says it in the words of the box, not the system's.
  const auto lines = restore_report_lines(restored_control, restored);
  const std::string told(" \x01 Błąd odtwarzania: Zbiór był otwarty na innym stanowisku."_cp);
  EXPECT_NE(std::find(lines.begin(), lines.end(), told), lines.end()) << ::testing::PrintToString(lines);
  for (const std::string& l : lines) EXPECT_EQ(l.find("sharing"), std::string::npos) << l;
}

TEST_F(ArchiveCases, AnInaccessibleDirectoryIsChangedInItsBox) {
  const auto files = ledger_files();
  write_files(files);
  ASSERT_TRUE(store());
  // The set's directory is a plain file now: nothing can be made in it.
  move_group_to("C:\\ZLY\\");
  put_file(root_ / "C" / "ZLY", "a file");
  // "Zmień katalog", the field cleared and C:\INNY typed (the trailing
  // backslash is added), then the closing box.
  con->script_keys({Down, Down, Down, Enter, Enter, Enter, Enter, Enter, CtrlY});
  con->script_text("C:\\INNY");
  con->script_keys({Enter, Esc});
  ASSERT_TRUE(MODULERESTORE(make_array({Value("15_KPR")}), &restored));
  EXPECT_FALSE(box("Brak dostępu do katalogu: C:\\ZLY\\").empty());
  EXPECT_FALSE(box("Podaj katalog dla grupy: Ksiega").empty());
  expect_files(files, root_ / "C" / "INNY");
  EXPECT_EQ(file_bytes(root_ / "C" / "ZLY"), "a file");
}

}  // namespace
}  // namespace kpr::testing_support

namespace kpr::testing_support {
namespace {

// An index another workstation holds is found before anything is
// replaced: "Przerwij" and "Pomiń zbiór" both leave every old file of its
// group, and nothing of the run is left.
TEST_F(ArchiveCases, AnIndexHeldElsewhereKeepsEveryOldFile) {
  const auto files = ledger_files();
  write_files(files);
  ASSERT_TRUE(store());
  std::map<std::string, std::string> old;
  for (const auto& [name, bytes] : files) old[name] = "old " + name;
  const std::string index = (data / "KPRROCZ.NTX").string();
  struct Case {
    const char* what;
    std::initializer_list<int> keys;  // at the index's question, then the closing box
    bool stopped;
  } cases[] = {{"Przerwij", {Right, Right, Enter, Esc}, true}, {"Pomiń zbiór", {Right, Enter, Esc}, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    write_files(old);
    put_file(index, "index");
    OtherWorkstation other([index] {
      const int fd = ::open(index.c_str(), O_RDWR);
      return fd >= 0 && table::try_lock_range(fd, table::lock_offsets::kOpenMode, 1, false);
    });
    ASSERT_TRUE(other.held());
    con->shown.clear();
    EXPECT_EQ(restore(c.keys), !c.stopped);
    EXPECT_FALSE(box("Brak dostępu do zbioru: C:\\DANE\\KPR\\KPRROCZ.DBF!").empty());
    expect_files(old);
    EXPECT_FALSE(box(c.stopped ? "Odtwarzanie przerwane!" : "Odtwarzanie niepełne!").empty());
    EXPECT_TRUE(fs::exists(index));
    for (auto& e : fs::directory_iterator(data))
      EXPECT_FALSE(e.path().filename().string().starts_with("$")) << e.path();
    for (auto& e : fs::directory_iterator(root_ / "C" / "TQ" / "INSTAL"))
      EXPECT_FALSE(e.path().filename().string().starts_with("ARCJ")) << e.path();
    // The report says what was restored: nothing of a file kept old.
    for (const Value& f : at(at(at(restored, arc::Groups), 1), agr::Files).arr())
      EXPECT_EQ(at(at(f, afe::Restore), 1).number(), 0) << at(f, afe::Name).text();
  }
}

}  // namespace
}  // namespace kpr::testing_support
