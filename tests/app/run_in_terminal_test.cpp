// Starts the module the way the README's run command does (the demo
// installation laid out in the start directory, then kpr) on a real
// terminal inside tmux, and walks it from the login to the exit question.
#include <gtest/gtest.h>

#include <string>

#include "tests/app/terminal.h"
#include "tests/ui/ui_fixture.h"

using kpr::testing::DemoDirectory;
using kpr::testing::Terminal;

TEST(RunInTerminal, LoginDataSetFirstRunMenuAndExit) {
  if (std::system("command -v tmux >/dev/null 2>&1") != 0) GTEST_SKIP() << "tmux missing";
  DemoDirectory demo("kpr_app");
  ASSERT_TRUE(demo.installed());
  {
    Terminal t(demo.path(), KPR_BIN);
    ASSERT_TRUE(t.started());
    // Nothing answers where CUPS is looked for: no printers, said once.
    ASSERT_TRUE(t.wait_for("Brak drukarek zainstalowanych w systemie.")) << t.screen();
    t.keys("Enter");
    ASSERT_TRUE(t.wait_for("Podaj identyfikator użytkownika")) << t.screen();
    // A terminal too small for the screen says so in one line; what is
    // typed meanwhile reaches the field once the screen is back.
    t.resize(60, 20);
    ASSERT_TRUE(t.wait_for("Program potrzebuje co najmniej 80 kolumn i 25 wierszy.")) << t.screen();
    EXPECT_EQ(t.screen().find("Podaj identyfikator"), std::string::npos) << t.screen();
    t.keys("ADMIN");
    t.resize(100, 30);
    ASSERT_TRUE(t.wait_for("Podaj identyfikator użytkownika")) << t.screen();
    ASSERT_TRUE(t.wait_for("ADMIN")) << t.screen();
    t.keys("Enter");
    ASSERT_TRUE(t.wait_for("podaj hasło")) << t.screen();
    t.keys("demo Enter");
    // The data set is the only one of the only branch: the first-run text.
    ASSERT_TRUE(t.wait_for("Inicjacja systemu Qev KPR.")) << t.screen();
    EXPECT_NE(t.screen().find("Oddział:DEMO"), std::string::npos);
    t.keys("Enter");
    ASSERT_TRUE(t.wait_for("Parametry przetwarzania")) << t.screen();
    t.keys("PageDown");
    ASSERT_TRUE(t.wait_for("Zakończenie pracy modułu")) << t.screen();
    std::string menu = t.screen();
    EXPECT_NE(menu.find(" bież.]"), std::string::npos) << menu;
    EXPECT_NE(menu.find("1 Transakcje"), std::string::npos);
    // "1": the transactions sub-menu over the main menu; the cells just
    // inside its frame are its own (a blank), not the main menu's text.
    t.keys("1");
    ASSERT_TRUE(t.wait_for("6 Kasowanie transakcji")) << t.screen();
    int rows_seen = 0;
    const std::string screen = t.screen();
    for (int r = 0; r < 25; ++r) {
      std::string line = kpr::testing::dump_row(screen, r);
      size_t left = line.find("║");
      if (left == std::string::npos || line.find("═") != std::string::npos) continue;
      size_t right = line.find("║", left + 1);
      ASSERT_NE(right, std::string::npos) << line;
      const size_t bar = std::string("║").size();
      EXPECT_EQ(line[left + bar], ' ') << line;
      EXPECT_EQ(line[right - 1], ' ') << line;
      ++rows_seen;
    }
    EXPECT_EQ(rows_seen, 7) << t.screen();
    EXPECT_NE(t.screen().find("5 Przeniesienie obrotów"), std::string::npos) << t.screen();
    t.keys("Escape");
    ASSERT_TRUE(t.wait_gone("TRANSAKCJE")) << t.screen();
    // "A", "6": the additional parameters' form.
    t.keys("A");
    ASSERT_TRUE(t.wait_for("ADMINISTRACJA")) << t.screen();
    t.keys("6");
    ASSERT_TRUE(t.wait_for("Podaj parametry dodatkowe")) << t.screen();
    EXPECT_NE(t.screen().find("Czas oczekiwania na rekord"), std::string::npos) << t.screen();
    t.keys("Escape");
    ASSERT_TRUE(t.wait_gone("Podaj parametry dodatkowe")) << t.screen();
    t.keys("Escape");
    ASSERT_TRUE(t.wait_gone("ADMINISTRACJA")) << t.screen();
    t.keys("0");
    ASSERT_TRUE(t.wait_for("Koniec pracy modułu Qev KPR ?")) << t.screen();
    t.keys("Enter");
    EXPECT_EQ(t.exit_code(), 0);
  }
}
