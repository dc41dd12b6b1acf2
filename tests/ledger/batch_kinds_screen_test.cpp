/*
 * Drives the batch-kinds screen with scripted keystrokes and checks three things: what it shows,
 * what it stores in the BatchDirectories table, and what its print hands to the report writer. The
 * fixture's kind() seeds records and leaves the table open, so each test closes it with VANTCLOSE
 * before a screen runs. Afterwards rows() reopens the table to read the stored records back.
 * Register screens are started after the ledger fixture is set up and ended before it is torn
 * down.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>

#include "data/table_helpers.h"
#include "ledger/archive_years.h"
#include "ledger/batches/batch_directories.h"
#include "ledger/menus.h"
#include "platform/core/cp852.h"
#include "platform/text/codepage.h"
#include "tests/ledger/ledger_fixture.h"
#include "tests/ledger/register_screens.h"
#include "ui/registers/form_register.h"
#include "ui/registers/list_register.h"
#include "ui/registers/register_dispatcher.h"

using namespace kpr;
using ::testing::HasSubstr;
using kpr::testing::dump_rows;

namespace {

namespace fs = std::filesystem;

struct BatchKindsScreen : kpr::testing_support::LedgerFixture {
  void SetUp() override {
    LedgerFixture::SetUp();
    register_batch_directory_functions();
    kpr::testing_support::start_register_screens();
  }
  void TearDown() override {
    kpr::testing_support::end_register_screens();
    LedgerFixture::TearDown();
  }

  // Opens the table with "APE" only when the area is not already in use, so successive calls
  // append to the same open table; the tests close it before running a screen that opens it
  // itself.
  void kind(const char* type, const char* name, const char* path, const char* must) {
    table::Area& t = table::area(kpr_table::BatchDirectories);
    if (!t.used()) {
      ASSERT_TRUE(ARCHOPEN(kpr_table::BatchDirectories, {}, "APE"));
    }
    ASSERT_TRUE(t.append_blank());
    t.put("TYPE", Value(type));
    t.put("NAME", Value(name));
    t.put("PATH", Value(path));
    t.put("MUST", Value(must));
    t.commit();
  }

  struct Row {
    std::string type, name, path, must;
  };
  // Reads every record in index order and then closes the table, so later checks see it unused.
  // NAME and PATH lose their field padding; TYPE and MUST keep theirs, so TYPE compares as "PACZ "
  // with its trailing space.
  std::vector<Row> rows() {
    std::vector<Row> out;
    EXPECT_TRUE(ARCHOPEN(kpr_table::BatchDirectories, {}, "E"));
    table::Area& t = table::area(kpr_table::BatchDirectories);
    for (t.go_top(); !t.eof(); t.skip())
      out.push_back({t.get("TYPE").text(), std::string(rtrim(t.get("NAME").text())),
                     std::string(rtrim(t.get("PATH").text())), t.get("MUST").text()});
    t.close();
    return out;
  }
};

TEST_F(BatchKindsScreen, MenuEntryAddsAKindWithAConfirmedPath) {
  fs::create_directories(ledger_dir / "ZAKUPY");
  kind("PACZ ", "Zakupy", "C:\\KPR\\ZAKUPY\\", "*");
  kind("INNE ", "Obcy", "C:\\", " ");
  VANTCLOSE(Value(kpr_table::BatchDirectories));

  con->script_keys({'D'});
  con->script_keys({key::Enter, key::Enter});  // an empty name is refused
  con->script_text("Bank");
  con->script_keys({key::Enter});
  // The path is typed without its trailing backslash; the screen adds one, so both the question
  // and the stored PATH read C:\KPR\BANK\. No BANK folder is made, which is why the screen asks
  // whether the path is right.
  con->script_text("C:\\KPR\\BANK");
  con->script_keys({key::Enter});
  con->script_keys({key::Right, key::Enter});  // "Tak": the path is right
  con->script_text(" ");                        // the mark's one character ends the form
  con->script_keys({key::Esc});                // no further kind
  con->script_keys({'W', key::Enter});         // the print, not there yet
  con->script_keys({key::Esc});
  // Whatever the menus left on the screen goes.
  for (int row = 0; row < 25; ++row) con->write(row, 0, std::string(80, 'x'));
  UST_EWD();
  EWGRDO(Value(-7));

  EXPECT_NE(con->shown_with("Pole musi być wypełnione!"), "");
  EXPECT_TRUE(shown(std::string("Brak dostępu do C:\\KPR\\BANK\\;;Czy ścieżka poprawna ?"_cp)));
  // Until the report writer is there the print says so.
  if (!functions::exists("MYPRINT")) {
    EXPECT_TRUE(shown(std::string("Katalogi do paczek;Ta funkcja nie jest jeszcze dostępna."_cp)));
  }
  EXPECT_FALSE(table::area(kpr_table::BatchDirectories).used()) << "the screen closes its tables";

  // "INNE " sorts before "PACZ ", so the three rows are Obcy, Bank, Zakupy, and the new kind lands
  // at index 1.
  auto stored = rows();  // in key order: type, name
  ASSERT_EQ(stored.size(), 3u);
  EXPECT_EQ(stored[1].type, "PACZ ");
  EXPECT_EQ(stored[1].name, "Bank");
  EXPECT_EQ(stored[1].path, "C:\\KPR\\BANK\\");
  EXPECT_EQ(stored[1].must, " ");

  // The screen after the append: the list from the first kind of the scope.
  std::string screen;
  // Searches the recorded frames from the newest back for the list itself, passing over frames
  // that carry the "Ta funkcja" message box.
  for (auto it = con->shown.rbegin(); it != con->shown.rend(); ++it)
    if (it->find("Ta funkcja") == std::string::npos && it->find("USTAWIANIE") != std::string::npos) {
      screen = *it;
      break;
    }
  auto r = dump_rows(screen);
  ASSERT_GE(r.size(), 24u);
  auto line = [](std::string_view left, std::string_view fill, std::string_view right) {
    std::string s(left);
    for (int i = 0; i < 78; ++i) s += fill;
    return s + std::string(right);
  };
  auto framed = [](const std::string& inside) {
    std::string s = inside;
    size_t chars = 0;
    // Counts UTF-8 code points rather than bytes by skipping continuation bytes (10xxxxxx). This
    // way a header with "Ś" and "Ż" pads to the same 78 columns as plain ASCII.
    for (unsigned char ch : s) chars += (ch & 0xC0) != 0x80;
    s.append(78 - chars, ' ');
    return "║" + s + "║";
  };
  // Mark, space, name padded to 40, space, path padded to 32, then the one-character mark: 76
  // columns, filled out to 78 by framed.
  auto kind_row = [&](const char* mark, const char* name, const char* path, const char* must) {
    return framed(std::string(mark) + " " + std::string(padr(name, 40)) + " " + std::string(padr(path, 32)) + must);
  };
  const std::vector<std::string> want = {
      line("╔", "═", "╗"),
      framed("  RODZAJ PACZKI                            ŚCIEŻKA DOSTĘPU"),
      kind_row(">", "Bank", "C:\\KPR\\BANK\\", " "),
      kind_row(" ", "Zakupy", "C:\\KPR\\ZAKUPY\\", "*"),
  };
  // Only the "PACZ " kinds are listed, Bank first under the ">" cursor; Obcy, of type "INNE ",
  // does not appear.
  for (size_t i = 0; i < want.size(); ++i) EXPECT_EQ(r[3 + i], want[i]) << "row " << 3 + i;
  // Rows 7 through 21 are the list's empty lines; below them come the footnote for the "*" mark
  // and the bottom border.
  for (int row = 7; row <= 21; ++row) EXPECT_EQ(r[size_t(row)], framed("")) << "row " << row;
  EXPECT_EQ(r[22], framed("  * - paczka musi być zaksięgowana przed zamknięciem miesiąca"));
  EXPECT_EQ(r[23], line("╚", "═", "╝"));
  EXPECT_THAT(r[0] + r[1], HasSubstr("USTAWIANIE KATALOGÓW DLA PACZEK PK"));
}

TEST_F(BatchKindsScreen, UpdateKeepsAnAccessiblePathWithItsTrailingBackslash) {
  fs::create_directories(ledger_dir / "ZAKUPY");
  // Both folders exist, so the new path is accessible and no question is asked; the stored path
  // still gains its trailing backslash.
  fs::create_directories(ledger_dir / "INNE");
  kind("PACZ ", "Zakupy", "C:\\KPR\\ZAKUPY\\", " ");
  VANTCLOSE(Value(kpr_table::BatchDirectories));
  con->script_keys({'A', key::Enter, 25});
  con->script_text("C:\\KPR\\INNE");
  con->script_keys({key::Enter});
  con->script_text("*");
  con->script_keys({key::Esc});
  MODIPPK();
  EXPECT_FALSE(shown("Brak dostępu"_cp)) << "an accessible path needs no confirmation";
  auto stored = rows();
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0].path, "C:\\KPR\\INNE\\");
  EXPECT_EQ(stored[0].must, "*");
}

TEST_F(BatchKindsScreen, RefusedPathAndMarkKeepTheRecord) {
  kind("PACZ ", "Zakupy", "C:\\KPR\\ZAKUPY\\", " ");
  VANTCLOSE(Value(kpr_table::BatchDirectories));
  // "Nie" refuses the inaccessible path; a mark other than "*" is refused;
  // Esc gives the update up.
  con->script_keys({'A', key::Enter, 25});
  con->script_text("C:\\KPR\\NIC");
  con->script_keys({key::Enter, key::Enter});  // "Nie"
  con->script_keys({key::Esc});
  con->script_keys({key::Esc});
  MODIPPK();
  EXPECT_TRUE(shown("Brak dostępu do C:\\KPR\\NIC\\"_cp));
  auto stored = rows();
  ASSERT_EQ(stored.size(), 1u);
  // The question did appear, yet after "Nie" and two Esc presses the record keeps its old path.
  EXPECT_EQ(stored[0].path, "C:\\KPR\\ZAKUPY\\");
}

// The print of the batch kinds over a stand-in for the report writer that
// fetches every row and asks for its line, as the writer does.
TEST_F(BatchKindsScreen, PrintListsEveryKindWithItsNumberOrSaysThereIsNothing) {
  std::vector<std::string> printed, titles;
  // Calls arg 1 as a fetch block: true in slot 0 on the first call, false afterwards, with slots 1
  // to 10 filled on each call until it returns false. Each fetched row goes to the first line
  // block of arg 2, behind an empty value, and the row count is returned.
  functions::add("MYPRINT", [&](std::span<Value> a) -> Value {
    for (const Value& t : arg(a, 4).arr()) titles.push_back(t.text());
    for (const Value& h : arg(a, 5).arr()) titles.push_back(h.text());
    std::vector<Value> fetched(11);
    fetched[0] = Value(true);
    long rows = 0;
    while (arg(a, 1).call(fetched).logical()) {
      std::vector<Value> line{Value()};
      line.insert(line.end(), fetched.begin() + 1, fetched.end());
      printed.push_back(at(arg(a, 2), 1).call(line).text());
      fetched[0] = Value(false);
      ++rows;
    }
    return Value(double(rows));
  });
  kind("PACZ ", "Bank", "C:\\KPR\\BANK\\", " ");
  kind("PACZ ", "Zakupy", "C:\\KPR\\ZAKUPY\\", "*");
  table::Area& t = table::area(kpr_table::BatchDirectories);
  // Puts the record pointer on record 2 so the test can see that DRUKPP restores it after walking
  // the table.
  t.go_to(2);
  EXPECT_EQ(DRUKPP(false), 2);
  EXPECT_EQ(t.recno(), 2u) << "the record comes back";
  ASSERT_EQ(printed.size(), 2u);
  // LP is right-aligned in four columns, then name and path padded to 40 each, then a space and
  // the MUST mark. Bank's line ends in a blank mark, Zakupy's in " *".
  EXPECT_EQ(printed[0], "   1 " + padr("Bank", 40) + " " + padr("C:\\KPR\\BANK\\", 40) + "  ");
  EXPECT_EQ(printed[1], "   2 " + padr("Zakupy", 40) + " " + padr("C:\\KPR\\ZAKUPY\\", 40) + " *");
  ASSERT_EQ(titles.size(), 3u);
  EXPECT_EQ(titles[0], "Katalogi do paczek");
  EXPECT_EQ(titles[1], "  LP " + padr("Rodzaj paczki", 40) + " " + std::string(padr("Ścieżka dostępu"_cp, 40)) + "  ");
  // The rule under the header is a row of dashes of the header's own length.
  EXPECT_EQ(titles[2], std::string(titles[1].size(), '-'));
  EXPECT_FALSE(shown("Brak danych do wydruku"));

  VANTCLOSE(Value(kpr_table::BatchDirectories));
  // With the table and its index removed, the "APE" open must still succeed and leaves no records,
  // so DRUKPP prints nothing. The scripted Enter acknowledges "Brak danych do wydruku".
  for (const char* f : {"PATHDEF.DBF", "PATHDEF.NTX"}) fs::remove(ledger_dir / f);
  ASSERT_TRUE(ARCHOPEN(kpr_table::BatchDirectories, {}, "APE"));
  con->script_keys({key::Enter});
  EXPECT_EQ(DRUKPP(false), 0);
  EXPECT_TRUE(shown("Brak danych do wydruku"));
}

}  // namespace
