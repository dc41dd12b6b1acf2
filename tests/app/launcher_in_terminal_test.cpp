// The launcher on a real terminal inside tmux: its menu, the ledger started
// from an item taking the terminal, and the menu back when the ledger ends.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "tests/app/terminal.h"

namespace fs = std::filesystem;
using kpr::testing::DemoDirectory;
using kpr::testing::Terminal;

TEST(LauncherInTerminal, LedgerStartedFromTheMenuGivesTheTerminalBack) {
  if (std::system("command -v tmux >/dev/null 2>&1") != 0) GTEST_SKIP() << "tmux missing";
  DemoDirectory demo("kpr_launcher");
  ASSERT_TRUE(demo.installed());
  const fs::path& dir = demo.path();
  std::ofstream(dir / "C" / "TQ" / "INSTAL" / "wmenu.scr", std::ios::binary)
      << "# the test's menu\r\n"
      << "ACTION;Ksiega podatkowa;K;15;\r\n;" KPR_BIN ";Tak;Nie;Nie\r\n"
      << "FUNCTION;;;ENDMENU\r\n";
  {
    Terminal t(dir, KPR_LAUNCHER_BIN, "kpr_launcher");
    ASSERT_TRUE(t.started());
    ASSERT_TRUE(t.wait_for("Podaj identyfikator użytkownika")) << t.screen();
    t.keys("ADMIN Enter");
    ASSERT_TRUE(t.wait_for("podaj hasło")) << t.screen();
    t.keys("demo Enter");
    ASSERT_TRUE(t.wait_for("K Ksiega podatkowa")) << t.screen();
    EXPECT_NE(t.screen().find("Koniec pracy"), std::string::npos) << t.screen();
    // The ledger takes the terminal: the launcher's user, handed over, is
    // not asked to log in again.
    t.keys("Enter");
    ASSERT_TRUE(t.wait_for("Brak drukarek zainstalowanych w systemie.")) << t.screen();
    EXPECT_EQ(t.screen().find("K Ksiega podatkowa"), std::string::npos) << t.screen();
    ASSERT_TRUE(t.through_first_start());
    t.keys("0");
    // Under the launcher the ledger ends without its own question; the
    // launcher's menu is drawn again.
    ASSERT_TRUE(t.wait_for("K Ksiega podatkowa")) << t.screen();
    EXPECT_EQ(t.screen().find("Zakończenie pracy modułu"), std::string::npos) << t.screen();
    t.keys("Escape");
    ASSERT_TRUE(t.wait_for("Zakończyć pracę?")) << t.screen();
    t.keys("Enter");
    EXPECT_EQ(t.exit_code(), 0);
    // The session's key is gone with the launcher.
    const fs::path winvant = dir / "REGISTRY" / "HKCU" / "root" / "SOFTWARE" / "WINVANT";
    ASSERT_TRUE(fs::exists(winvant));
    for (const auto& e : fs::directory_iterator(winvant))
      EXPECT_EQ(e.path().filename().string().find("SHELL"), std::string::npos) << e.path();
  }
}

// The launcher as the README starts it, in the demo installation's root:
// the demo's menu script, its administration submenu, and the ledger found
// beside the launcher by its name, logged in with the launcher's user.
TEST(LauncherInTerminal, TheDemosMenuStartsTheLedgerInstalledBesideTheLauncher) {
  if (std::system("command -v tmux >/dev/null 2>&1") != 0) GTEST_SKIP() << "tmux missing";
  DemoDirectory demo("kpr_launcher_demo");
  ASSERT_TRUE(demo.installed());
  Terminal t(demo.path(), KPR_LAUNCHER_BIN, "kpr_launcher_demo");
  ASSERT_TRUE(t.started());
  ASSERT_TRUE(t.wait_for("Podaj identyfikator użytkownika")) << t.screen();
  t.keys("ADMIN Enter");
  ASSERT_TRUE(t.wait_for("podaj hasło")) << t.screen();
  t.keys("demo Enter");
  ASSERT_TRUE(t.wait_for("K Księga podatkowa")) << t.screen();
  EXPECT_NE(t.screen().find("A Administracja"), std::string::npos) << t.screen();
  EXPECT_NE(t.screen().find("0 Koniec pracy"), std::string::npos) << t.screen();
  t.keys("A");
  ASSERT_TRUE(t.wait_for("H Zmiana hasła")) << t.screen();
  for (const char* item : {"U Zmiana użytkownika", "C Ustawianie kolorów", "P Obsługa poczty", "O Otwarte moduły",
                           "R Czyszczenie rejestru", "M Menu użytkownika", "0 Powrót"})
    EXPECT_NE(t.screen().find(item), std::string::npos) << item << "\n" << t.screen();
  t.keys("0");
  ASSERT_TRUE(t.wait_gone("H Zmiana hasła")) << t.screen();
  t.keys("K");
  ASSERT_TRUE(t.through_first_start());
  t.keys("0");
  ASSERT_TRUE(t.wait_for("K Księga podatkowa")) << t.screen();
  t.keys("0");
  ASSERT_TRUE(t.wait_for("Zakończyć pracę?")) << t.screen();
  t.keys("Enter");
  EXPECT_EQ(t.exit_code(), 0);
}
