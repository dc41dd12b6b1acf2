// What a restore leaves and says when not everything can come back: a
// damaged archive changes nothing, a data group with a file that cannot
// be replaced keeps all of its old files while the others come back, and
// the closing box and the report say which groups were not restored.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include "platform/table/byte_locks.h"
#include "tests/archive/closed_years_fixture.h"
#include "tests/file_bytes.h"

namespace kpr::testing_support {
namespace {

using namespace kpr::key;
using Files = std::map<std::string, std::string>;

class RestoreOutcome : public ClosedYearsTest {
 protected:
  void SetUp() override {
    ClosedYearsTest::SetUp();
    for (const auto& [name, bytes] : year_files("2025")) put_file(data / name, bytes);
    write_year("202401");
    backup = groups_now();
    ASSERT_TRUE(store_all());
    ASSERT_FALSE(box("Archiwacja zakończona poprawnie!").empty());
    for (const auto& [name, bytes] : year_files("stary")) put_file(data / name, bytes);
    for (const auto& [name, bytes] : year_files("stary 2024")) put_file(years_dir / "202401" / name, bytes);
    old = groups_now();
    ASSERT_NE(old, backup);
    con->shown.clear();
  }

  // The files of each group: the book's directory (its year archive apart)
  // and the closed year's.
  std::map<std::string, Files> groups_now() const {
    std::map<std::string, Files> out;
    for (const auto& [name, bytes] : year_files("")) out["Ksiega"][name] = file_bytes(data / name);
    for (const auto& [name, bytes] : year_files("")) out["Archiwum"][name] = file_bytes(years_dir / "202401" / name);
    return out;
  }
  // What a finished run leaves besides the files: no rebuilt file, no
  // backup, no journal.
  void expect_nothing_left() const {
    for (const fs::path& d : {data, years_dir / "202401"})
      for (auto& e : fs::directory_iterator(d))
        EXPECT_FALSE(e.path().filename().string().starts_with("$")) << e.path();
    for (auto& e : fs::directory_iterator(root_ / "C" / "TQ" / "INSTAL"))
      EXPECT_FALSE(e.path().filename().string().starts_with("ARCJ")) << e.path();
  }
  // Where a file's first block lies in the data volume.
  size_t first_block_of(const std::string& name) const {
    const Value cat = *read_catalogue_volume(file_bytes(drive_e / "ARC_KSIE.000"));
    for (const Value& g : at(cat, arc::Groups).arr())
      for (const Value& f : at(g, agr::Files).arr())
        if (text_of(at(f, afe::Name)) == name) return size_t(at(f, afe::Offset).number());
    ADD_FAILURE() << name;
    return 0;
  }
  fs::path volume() const { return drive_e / "ARC_KSIE.001"; }

  std::map<std::string, Files> backup, old;
};

// A block that does not hold what its header says, or a volume shorter
// than the stream, anywhere in the archive: every group keeps its old
// files, the run says the archive is damaged and that nothing changed.
TEST_F(RestoreOutcome, ADamagedVolumeChangesNothing) {
  const std::string good = file_bytes(volume());
  struct Case {
    const char* what;
    std::function<void()> damage;
    std::initializer_list<int> keys;  // the boxes on the way, then the closing box
  } cases[] = {
      {"a byte of the book's register",
       [&] {
         std::string v = good;
         v[first_block_of("KPRKSO.DBF") + kBlockHeader + 10] ^= 0x55;
         put_file(volume(), v);
       },
       {Enter, Enter, Esc}},
      {"a byte of the closed year, the book already rebuilt",
       [&] {
         std::string v = good;
         v[first_block_of("202401\\KPRROCZ.DBF") + kBlockHeader + 10] ^= 0x55;
         put_file(volume(), v);
       },
       {Enter, Enter, Esc}},
      {"the volume cut short", [&] { put_file(volume(), good.substr(0, good.size() - 30)); }, {Enter, Esc}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.damage();
    con->shown.clear();
    EXPECT_FALSE(restore_all(c.keys));
    EXPECT_EQ(groups_now(), old);
    EXPECT_FALSE(box("Archiwum uszkodzone!").empty());
    EXPECT_FALSE(box("Odtwarzanie przerwane, zbiory pozostały bez zmian.").empty());
    EXPECT_TRUE(box("Odtwarzanie poprawne!").empty());
    EXPECT_TRUE(box("nie został odtworzony w całości").empty());
    EXPECT_TRUE(box("ODTWARZANIE faza 2").empty());
    EXPECT_EQ(con->script_left(), 0u);
    expect_nothing_left();
  }
}

// A damaged backup still gives back its intact groups: after every volume
// is checked the operator learns which groups are damaged and may take
// the others whole; a damaged group keeps every old file. A file whose
// stream is shorter than the catalogue says is asked about only where its
// group can go in whole.
TEST_F(RestoreOutcome, TheIntactGroupsOfADamagedBackupComeBackWhole) {
  const std::string good_volume = file_bytes(volume());
  const std::string good_catalogue = file_bytes(drive_e / "ARC_KSIE.000");
  struct Case {
    const char* what;
    const char* flipped;  // a byte of this file's first block
    const char* longer;   // this file's size in the catalogue 10 more, or nullptr
    std::initializer_list<int> keys;  // checksum box, the offer ("Tak"), [the part's question], closing box
    const char* damaged;              // the group kept as it was
    bool asked_part;
  } cases[] = {
      {"the book damaged", "KPRKSO.DBF", nullptr, {Enter, Right, Enter, Esc}, "Ksiega", false},
      {"the closed year damaged", "202401\\KPRROCZ.DBF", nullptr, {Enter, Right, Enter, Esc}, "Archiwum", false},
      {"the book damaged, its other file short", "KPRKSO.DBF", "KPRSP.DBF", {Enter, Right, Enter, Esc}, "Ksiega", false},
      {"the closed year damaged, the book's file short", "202401\\KPRROCZ.DBF", "KPRSP.DBF",
       {Enter, Right, Enter, Right, Enter, Esc}, "Archiwum", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const auto& [group, files] : old)
      for (const auto& [name, bytes] : files)
        put_file(group == "Ksiega" ? data / name : years_dir / "202401" / name, bytes);
    std::string v = good_volume;
    v[first_block_of(c.flipped) + kBlockHeader + 10] ^= 0x55;
    put_file(volume(), v);
    Value cat = *read_catalogue_volume(good_catalogue);
    if (c.longer)
      for (Value& g : at_ref(cat, arc::Groups).arr())
        for (Value& f : at_ref(g, agr::Files).arr())
          if (text_of(at(f, afe::Name)) == c.longer) at_ref(f, afe::Size) = Value(at(f, afe::Size).number() + 10);
    put_file(drive_e / "ARC_KSIE.000", catalogue_volume(cat));
    con->shown.clear();
    EXPECT_TRUE(restore_all(c.keys));
    EXPECT_EQ(con->script_left(), 0u);
    const auto now = groups_now();
    for (const auto& [group, files] : now) EXPECT_EQ(files, group == c.damaged ? old.at(group) : backup.at(group)) << group;
    const std::string offer = box("Odtworzyć w całości pozostałe grupy danych?");
    EXPECT_NE(offer.find("Archiwum uszkodzone!"), std::string::npos) << offer;
    EXPECT_NE(offer.find("Uszkodzone grupy danych:"), std::string::npos) << offer;
    EXPECT_NE(offer.find(c.damaged), std::string::npos) << offer;
    EXPECT_NE(offer.find("Uszkodzone grupy pozostaną bez zmian."), std::string::npos) << offer;
    EXPECT_EQ(box("nie został odtworzony w całości").empty(), !c.asked_part);
    const std::string closing = box("Odtwarzanie niepełne!");
    EXPECT_NE(closing.find(c.damaged), std::string::npos) << closing;
    EXPECT_TRUE(box("Odtwarzanie poprawne!").empty());
    // The report says it under the damaged group's files.
    const auto lines = restore_report_lines(restored_control, restored);
    const std::string note("UWAGA - grupa nie została odtworzona, jej zbiory pozostały bez zmian."_cp);
    std::vector<std::string> noted;
    std::string group;
    for (const auto& l : lines) {
      if (l.starts_with("Grupa: ")) group = l.substr(7, l.find(',') - 7);
      if (l == note) noted.push_back(group);
    }
    EXPECT_EQ(noted, std::vector<std::string>{c.damaged});
    expect_nothing_left();
  }
  put_file(volume(), good_volume);
  put_file(drive_e / "ARC_KSIE.000", good_catalogue);
}

// A catalogue that passes every check but whose restore would need a
// journal longer than its recovery reads back (hundreds of closed years
// below a long directory): the restore is refused before anything is
// written, and says why.
using JournalBound = ClosedYearsTest;
TEST_F(JournalBound, ARestoreWhoseJournalWouldNotBeReadBackChangesNothing) {
  const std::string long_dir(200, 'D');
  use_set_in("C:\\" + long_dir + "\\");
  const fs::path book = root_ / "C" / long_dir / "KPR", years = book / "ARCH";
  fs::create_directories(years / "202401");
  for (const auto& [name, bytes] : year_files("")) put_file(book / name, bytes);
  for (const auto& [name, bytes] : year_files("2024")) put_file(years / "202401" / name, bytes);
  ASSERT_TRUE(store_all());
  // The closed year's entries again for 583 more years: 4,095 files.
  Value cat = *read_catalogue_volume(file_bytes(drive_e / "ARC_KSIE.000"));
  for (Value& g : at_ref(cat, arc::Groups).arr()) {
    if (text_of(at(g, agr::Type)) != "AR_KPR") continue;
    Value& files = at_ref(g, agr::Files);
    const std::vector<Value> year = files.arr();
    ASSERT_EQ(year.size(), 7u);
    for (int y = 1; y < 584; ++y)
      for (const Value& f : year) {
        Value copy = deep_copy(f);
        const std::string name = text_of(at(f, afe::Name));
        at_ref(copy, afe::Name) = Value(std::to_string(300000 + y) + name.substr(6));
        files.arr().push_back(copy);
      }
  }
  put_file(drive_e / "ARC_KSIE.000", catalogue_volume(cat));
  for (const auto& [name, bytes] : year_files("stary")) put_file(book / name, bytes);
  con->shown.clear();
  // The box, then the closing box.
  EXPECT_FALSE(restore_all({Enter, Esc}));
  EXPECT_EQ(con->script_left(), 0u);
  EXPECT_FALSE(box("Zbyt wiele zbiorów do odtwarzania naraz!").empty());
  EXPECT_FALSE(box("Odtwarzanie przerwane!").empty());
  for (const auto& [name, bytes] : year_files("stary")) EXPECT_EQ(file_bytes(book / name), bytes) << name;
  for (const auto& [name, bytes] : year_files("2024")) EXPECT_EQ(file_bytes(years / "202401" / name), bytes) << name;
  std::vector<std::string> left;
  for (const fs::path& d : {book, years})
    for (auto& e : fs::directory_iterator(d)) {
      const std::string n = e.path().filename().string();
      if (n.starts_with("$") || n == "PATHLOCK.$$$" || (d == years && n != "202401")) left.push_back(n);
    }
  for (auto& e : fs::directory_iterator(root_ / "C" / "TQ" / "INSTAL"))
    if (e.path().filename().string().starts_with("ARCJ")) left.push_back(e.path().filename().string());
  EXPECT_EQ(left, std::vector<std::string>{});
}

// A file another workstation holds (a table open, an index open) is
// skipped: its group keeps every old file, the other group comes back,
// and the closing box names the group not restored. The group's other
// files are not asked about once one is skipped. Stopping there changes
// nothing and says so.
TEST_F(RestoreOutcome, AFileHeldElsewhereKeepsItsWholeGroup) {
  struct Case {
    const char* held;                 // below C:\DANE\KPR
    std::initializer_list<int> keys;  // at the question, then the closing box
    const char* group_left;           // nullptr: the run stopped
    const char* also = nullptr;       // held too
  } cases[] = {
      {"KPRKSO.DBF", {Right, Enter, Esc}, "Ksiega"},
      {"KPRKSO.DBF", {Right, Enter, Esc}, "Ksiega", "DEFPLK.DBF"},
      {"KPRROCZ.NTX", {Right, Enter, Esc}, "Ksiega"},
      {"ARCH/202401/DEFPLK.DBF", {Right, Enter, Esc}, "Archiwum"},
      {"KPRKSO.DBF", {Right, Right, Enter, Esc}, nullptr},
      {"KPRROCZ.NTX", {Right, Right, Enter, Esc}, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.held) + (c.also ? std::string(" and ") + c.also : "") + (c.group_left ? "" : ", stopped"));
    for (const auto& [group, files] : old)
      for (const auto& [name, bytes] : files)
        put_file(group == "Ksiega" ? data / name : years_dir / "202401" / name, bytes);
    const std::string held = (data / c.held).string();
    if (!fs::exists(held)) put_file(held, "index");
    const std::string also = c.also ? (data / c.also).string() : held;
    OtherWorkstation other([held, also] {
      const int fd = ::open(held.c_str(), O_RDWR), fd2 = ::open(also.c_str(), O_RDWR);
      return fd >= 0 && fd2 >= 0 && table::try_lock_range(fd, table::lock_offsets::kOpenMode, 1, false) &&
             (also == held || table::try_lock_range(fd2, table::lock_offsets::kOpenMode, 1, false));
    });
    ASSERT_TRUE(other.held());
    con->shown.clear();
    EXPECT_EQ(restore_all(c.keys), c.group_left != nullptr);
    EXPECT_FALSE(box("Brak dostępu do zbioru: C:\\DANE\\KPR\\").empty());
    EXPECT_TRUE(box("Odtwarzanie poprawne!").empty());
    EXPECT_TRUE(box("Odtwarzanie wykonane częściowo!").empty());
    EXPECT_EQ(con->script_left(), 0u);
    const auto now = groups_now();
    if (!c.group_left) {
      EXPECT_EQ(now, old);
      EXPECT_FALSE(box("Odtwarzanie przerwane!").empty());
      EXPECT_FALSE(box("Zbiory pozostały bez zmian.").empty());
    } else {
      for (const auto& [group, files] : now) EXPECT_EQ(files, group == c.group_left ? old.at(group) : backup.at(group)) << group;
      const std::string closing = box("Odtwarzanie niepełne!");
      EXPECT_NE(closing.find("Nie zostały odtworzone grupy danych:"), std::string::npos) << closing;
      EXPECT_NE(closing.find(c.group_left), std::string::npos) << closing;
      EXPECT_NE(closing.find("Ich zbiory pozostały bez zmian."), std::string::npos) << closing;
      const char* other_group = std::string(c.group_left) == "Ksiega" ? "Archiwum" : "Ksiega";
      EXPECT_EQ(closing.find(other_group), std::string::npos) << closing;
      // The report says it of the group, under its files.
      const auto lines = restore_report_lines(restored_control, restored);
      const std::string note("UWAGA - grupa nie została odtworzona, jej zbiory pozostały bez zmian."_cp);
      std::vector<std::string> noted;
      std::string group;
      for (const auto& l : lines) {
        if (l.starts_with("Grupa: ")) group = l.substr(7, l.find(',') - 7);
        if (l == note) noted.push_back(group);
      }
      EXPECT_EQ(noted, std::vector<std::string>{c.group_left});
    }
    const bool index = fs::path(c.held).extension() == ".NTX";
    if (index) {
      EXPECT_TRUE(fs::exists(held));
    }
    expect_nothing_left();
    other.leave();
    if (index) fs::remove(held);
  }
}

// The report of a run with a damaged file, printed into a print file: the
// error line stands under its file as worded, with no page break before
// it.
TEST_F(RestoreOutcome, TheReportsErrorLineIsPrintedAsWorded) {
  std::string v = file_bytes(volume());
  v[first_block_of("KPRKSO.DBF") + kBlockHeader + 10] ^= 0x55;
  put_file(volume(), v);
  const fs::path cwd = fs::current_path();
  fs::current_path(root_ / "C");
  // The drive, the archive, the current set, all its groups; the checksum
  // and damage boxes; "Raport"; "Zbiór" in the output menu, its proposed
  // name; the box naming the file, the menu left; "Koniec".
  con->script_keys({Enter, Enter, Enter, Enter, Enter, Enter, Enter, Down, Down, Enter, Enter});
  con->script_pause(1);
  con->script_keys({Enter, Esc, Esc});
  const bool done = MODULERESTORE(types(), &restored);
  fs::current_path(cwd);
  EXPECT_FALSE(done);
  EXPECT_EQ(con->script_left(), 0u);
  EXPECT_FALSE(box("Wydruk zapisano w zbiorze:").empty());
  const std::string printed = file_bytes(root_ / "C" / "WYDRUK.PRN");
  // The file's row, then the error line as worded, on the same page.
  const std::string rows = "\r\nKPRKSO.DBF  ";
  const size_t row = printed.find(rows);
  ASSERT_NE(row, std::string::npos) << printed;
  const size_t next = printed.find("\r\n", row + 2);
  ASSERT_NE(next, std::string::npos);
  const std::string error_line(" Błąd odtwarzania: Błąd sumy kontrolnej danych - (CRC)."_cp);
  EXPECT_EQ(printed.substr(next, error_line.size() + 4), "\r\n" + error_line + "\r\n") << printed;
  EXPECT_EQ(printed.substr(0, next).find('\f'), std::string::npos) << printed;
}

}  // namespace
}  // namespace kpr::testing_support
