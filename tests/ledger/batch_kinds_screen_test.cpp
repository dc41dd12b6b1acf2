#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>

#include "data/table_helpers.h"
#include "ledger/archive_years.h"
#include "ledger/batch_directories.h"
#include "ledger/menus.h"
#include "platform/core/cp852.h"
#include "platform/text/codepage.h"
#include "tests/ledger/ledger_fixture.h"
#include "tests/ledger/register_screens.h"
#include "ui/form_register.h"
#include "ui/list_register.h"
#include "ui/register_dispatcher.h"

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
  EXPECT_TRUE(shown(std::string("Katalogi do paczek;Ta funkcja nie jest jeszcze dostępna."_cp)));
  EXPECT_FALSE(table::area(kpr_table::BatchDirectories).used()) << "the screen closes its tables";

  auto stored = rows();  // in key order: type, name
  ASSERT_EQ(stored.size(), 3u);
  EXPECT_EQ(stored[1].type, "PACZ ");
  EXPECT_EQ(stored[1].name, "Bank");
  EXPECT_EQ(stored[1].path, "C:\\KPR\\BANK\\");
  EXPECT_EQ(stored[1].must, " ");

  // The screen after the append: the list from the first kind of the scope.
  std::string screen = con->shown_with("Katalogi do paczek;Ta");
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
    for (unsigned char ch : s) chars += (ch & 0xC0) != 0x80;
    s.append(78 - chars, ' ');
    return "║" + s + "║";
  };
  auto kind_row = [&](const char* mark, const char* name, const char* path, const char* must) {
    return framed(std::string(mark) + " " + std::string(padr(name, 40)) + " " + std::string(padr(path, 32)) + must);
  };
  const std::vector<std::string> want = {
      line("╔", "═", "╗"),
      framed("  RODZAJ PACZKI                            ŚCIEŻKA DOSTĘPU"),
      kind_row(">", "Bank", "C:\\KPR\\BANK\\", " "),
      kind_row(" ", "Zakupy", "C:\\KPR\\ZAKUPY\\", "*"),
  };
  for (size_t i = 0; i < want.size(); ++i) EXPECT_EQ(r[3 + i], want[i]) << "row " << 3 + i;
  for (int row = 7; row <= 21; ++row) EXPECT_EQ(r[size_t(row)], framed("")) << "row " << row;
  EXPECT_EQ(r[22], framed("  * - paczka musi być zaksięgowana przed zamknięciem miesiąca"));
  EXPECT_EQ(r[23], line("╚", "═", "╝"));
  EXPECT_THAT(r[0] + r[1], HasSubstr("USTAWIANIE KATALOGÓW DLA PACZEK PK"));
}

TEST_F(BatchKindsScreen, UpdateKeepsAnAccessiblePathWithItsTrailingBackslash) {
  fs::create_directories(ledger_dir / "ZAKUPY");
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
  EXPECT_EQ(stored[0].path, "C:\\KPR\\ZAKUPY\\");
}

}  // namespace
