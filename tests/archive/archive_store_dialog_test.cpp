// What the store proposes and accepts in its questions: the drive, the
// archive's name and the data groups offered.
#include <gtest/gtest.h>

#include "platform/core/text_functions.h"
#include "tests/archive/archive_fixture.h"

namespace kpr::testing_support {
namespace {

using namespace kpr::key;

struct StoreDialog : ArchiveTest {
  void SetUp() override {
    ArchiveTest::SetUp();
    write_files(ledger_files());
  }
  // The parameter dialog as it was first shown in the last run.
  std::string dialog() const { return box("Podaj parametry archiwacji"); }
};

// The drive list opens on Enter as on Space; the drive proposed is the first
// ready one (A and B never are), then the one the last archive went to.
TEST_F(StoreDialog, TheDriveProposedIsAReadyOneThenTheLastUsed) {
  for (const int opener : {Enter, Space}) {
    SCOPED_TRACE(opener == Enter ? "Enter" : "Space");
    archive_ui::remember_drive("");
    for (auto& e : fs::directory_iterator(drive_e)) fs::remove(e.path());
    con->shown.clear();
    // "Całość"; down to the drive, its list opened, E (after C) chosen.
    con->script_keys({Left, Enter, Down, Down, opener, Down, Enter, PgDn, Esc});
    ASSERT_TRUE(MODULEARCHIVE({}, "", "", "", &catalogue, &control));
    EXPECT_NE(dialog().find("Napęd docelowy [C: "), std::string::npos) << dialog();
    EXPECT_EQ(control.drive, "E");
    EXPECT_TRUE(fs::exists(drive_e / "ARC_KSIE.000"));
    EXPECT_TRUE(fs::exists(drive_e / "ARC_KSIE.001"));

    con->shown.clear();
    con->script_keys({Left, Enter, PgDn, Enter, Esc});  // "Tak" to overwriting
    ASSERT_TRUE(MODULEARCHIVE({}, "", "", "", &catalogue, &control));
    EXPECT_NE(dialog().find("Napęd docelowy [E: "), std::string::npos) << dialog();
    EXPECT_EQ(control.drive, "E");
  }
}

// Once a drive was chosen from the list, Enter moves on as in any other
// field, to the compression and then to OK: it does not open the list
// again and again.
TEST_F(StoreDialog, AfterAChoiceEnterMovesOnFromTheDrive) {
  for (const int opener : {Enter, Space}) {
    SCOPED_TRACE(opener == Enter ? "Enter" : "Space");
    archive_ui::remember_drive("");
    for (auto& e : fs::directory_iterator(drive_e)) fs::remove(e.path());
    con->shown.clear();
    // "Całość"; down to the drive; the list opened, E chosen; Enter on
    // the drive, on the compression, on OK; the closing box.
    con->script_keys({Left, Enter, Down, Down, opener, Down, Enter, Enter, Enter, Enter, Esc});
    ASSERT_TRUE(MODULEARCHIVE({}, "", "", "", &catalogue, &control));
    EXPECT_EQ(control.drive, "E");
    EXPECT_TRUE(fs::exists(drive_e / "ARC_KSIE.000"));
    EXPECT_FALSE(box("Archiwacja zakończona poprawnie!").empty());
  }
}

// The restore's drive list opens on a ready drive, as the store's does:
// the one the last archive went to, else the first ready one; never on A,
// which is not ready.
TEST_F(StoreDialog, TheRestoresDriveListOpensOnAReadyDrive) {
  // No archive made yet: Enter takes C, which holds none; Esc leaves.
  con->script_keys({Enter, Enter, Esc});
  EXPECT_FALSE(MODULERESTORE(make_array({Value("15_KPR")}), &restored));
  EXPECT_TRUE(box("nie jest gotowy").empty());
  EXPECT_FALSE(box("Brak katalogu(ów) archiwum na napędzie: C:").empty());
  // After a backup to E, Enter takes E.
  const auto files = ledger_files();
  ASSERT_TRUE(store());
  for (const auto& [name, bytes] : files) put_file(data / name, "old " + name);
  con->shown.clear();
  ASSERT_TRUE(restore());
  EXPECT_TRUE(box("nie jest gotowy").empty());
  expect_files(files);
}

// The name made from the module's name has no Polish letter; a typed one
// with a letter outside A-Z is refused, and the underscore can be typed.
TEST_F(StoreDialog, AVolumeNameKeepsToLatinLettersDigitsAndUnderscore) {
  con->script_keys({Left, Enter, 25});
  con->script_text("KSIĘGA");
  con->script_keys({Enter, Enter, 25});  // the refusal; the field again
  con->script_text("KSIEGA_1");
  con->script_keys({PgDn, Esc});
  ASSERT_TRUE(MODULEARCHIVE({}, "", "", "E", &catalogue, &control));
  EXPECT_NE(dialog().find("Nazwa zbioru   ARC_KSIE"), std::string::npos) << dialog();
  EXPECT_FALSE(box("Nazwa zbioru może zawierać tylko litery A-Z, cyfry 0-9").empty());
  EXPECT_EQ(control.name, "KSIEGA_1");
  EXPECT_TRUE(fs::exists(drive_e / "KSIEGA_1.000"));
  for (auto& e : fs::directory_iterator(drive_e)) {
    const std::string name = e.path().filename().string();
    EXPECT_EQ(name.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_."), std::string::npos) << name;
  }
}

// A group named after its type is listed once, not as its type and again
// as its name; one with a name of its own shows both.
TEST_F(StoreDialog, AGroupNamedAfterItsTypeIsListedOnce) {
  const std::string description = std::string("Księga podatkowa - dane"_cp);
  struct Case {
    std::string name;
    std::string listed;  // UTF-8
  };
  for (const Case& c : {Case{description, "Księga podatkowa - dane"}, Case{"Ksiega", "Księga podatkowa - d Ksiega"}}) {
    SCOPED_TRACE(c.listed);
    Value d = SETDRVRTAKE();
    at_ref(at(at(d, dsd::Groups), 1).arr()[1], 3) = Value(c.name);
    SETDRVRNEW(d);
    con->shown.clear();
    con->script_keys({Enter, Esc, Esc});  // "Wybrane grupy danych", then out
    EXPECT_FALSE(MODULEARCHIVE({}, "", "", "E", &catalogue, &control));
    const std::string list = box("Wybierz grupy danych do archiwowania");
    ASSERT_FALSE(list.empty());
    EXPECT_NE(list.find(c.listed), std::string::npos) << list;
    const size_t first = list.find("Księga podatkowa - d");
    EXPECT_EQ(list.find("Księga podatkowa - d", first + 1), std::string::npos) << list;
  }
}

// The drive list opens as a window of its own: framed, and nothing of the
// dialog beneath shows between its entries.
TEST_F(StoreDialog, TheDriveListIsAFramedWindowOverTheDialog) {
  // "Całość"; down to the drive, its list opened and left; the dialog
  // cancelled and the run stopped.
  con->script_keys({Left, Enter, Down, Down, Space, Esc, Esc, Right, Enter});
  EXPECT_FALSE(MODULEARCHIVE({}, "", "", "", &catalogue, &control));
  const std::string open = box("A: Nie gotowy!");
  ASSERT_FALSE(open.empty());
  const std::vector<std::string> rows = testing::cell_rows(open);
  const std::vector<std::string> labels = {"A: Nie gotowy!", "B: Nie gotowy!", "C:", "E:"};
  size_t first = 0, col = std::string::npos;
  for (; first < rows.size() && col == std::string::npos; ++first) col = rows[first].find(labels[0]);
  ASSERT_NE(col, std::string::npos) << open;
  --first;
  // The frame's columns: the blank cells around the entries lie inside it.
  const size_t left = rows[first - 1].rfind("┌"_cp, col), right = rows[first - 1].find("┐"_cp, col);
  ASSERT_NE(left, std::string::npos) << open;
  ASSERT_NE(right, std::string::npos) << open;
  const size_t width = right - left - 1;
  EXPECT_EQ(rows[first - 1].substr(left + 1, width), std::string(width, '\xC4')) << open;  // "─"
  for (size_t i = 0; i < labels.size(); ++i) {
    const std::string& row = rows[first + i];
    ASSERT_GT(row.size(), right) << open;
    EXPECT_EQ(row.substr(left, 1), "│"_cp) << i << "\n" << open;
    EXPECT_EQ(row.substr(right, 1), "│"_cp) << i << "\n" << open;
    EXPECT_EQ(std::string(alltrim(row.substr(left + 1, width))), labels[i]) << i << "\n" << open;
  }
  const std::string& bottom = rows[first + labels.size()];
  EXPECT_EQ(bottom.substr(left, width + 2), std::string("└"_cp) + std::string(width, '\xC4') + std::string("┘"_cp)) << open;
}

}  // namespace
}  // namespace kpr::testing_support
