// The launcher's menu levels as the operator walks them: where each level
// opens, what it lists, the way back and the user's own menu.
#include <signal.h>

#include "ui/help/help.h"

#include "tests/framework/launcher/launcher_fixture.h"

namespace kpr::testing {
namespace {

class MenuRunTest : public LauncherTest {
 protected:
  struct Shown {
    int row, col;
    std::vector<std::string> labels;  // UTF-8
    std::string title;
  };
  std::vector<Shown> shown;

  void SetUp() override {
    LauncherTest::SetUp();
    NativeFn real = functions::find("VACHOICE")->fn;
    functions::add("VACHOICE", [this, real](std::span<Value> a) -> Value {
      Shown s{to_int(arg(a, 1).number()), to_int(arg(a, 2).number()), {}, cp::to_utf8(text_of(arg(a, 5)))};
      // The labels are padded to the width of the frame's title.
      for (const Value& l : arg(a, 3).arr()) s.labels.push_back(cp::to_utf8(rtrim(l.text())));
      shown.push_back(std::move(s));
      return real(a);
    });
  }
};

TEST_F(MenuRunTest, LevelsOpenAtTheirPlacesAndReturnLeavesTheSubmenu) {
  write_install("wmenu.scr",
                "POSITION;4;5\n"
                "OFFSET;1;8\n"
                "SUBMENU;Narzędzia;N;0;\n"
                "ACTION;Kalkulator;;0;\n;kalk;T;T;T\n"
                "FUNCTION;;;RETURN\n"
                "END\n"
                "FUNCTION;;;ENDMENU\n");
  ASSERT_TRUE(MAKE_MENU(Value("\\TQ\\INSTAL\\wmenu.scr")));
  // The submenu; its second item (RETURN); Esc; "Tak".
  con->script_keys({key::Enter, key::Down, key::Enter, key::Esc, key::Enter});
  EXPECT_TRUE(START_MENU());
  ASSERT_EQ(shown.size(), 3u);
  EXPECT_EQ(shown[0].row, 4);
  EXPECT_EQ(shown[0].col, 5);
  EXPECT_EQ(shown[0].labels, (std::vector<std::string>{"N Narzędzia", "  Koniec pracy"}));
  EXPECT_EQ(shown[0].title, "Win VANT Zintegrowany system zarządzania firmą");
  // Below the chosen item by the offset; no hot keys, no prefix.
  EXPECT_EQ(shown[1].row, 4 + 1 + 1);
  EXPECT_EQ(shown[1].col, 5 + 8);
  EXPECT_EQ(shown[1].labels, (std::vector<std::string>{"Kalkulator", "Powrót"}));
  EXPECT_EQ(shown[2].labels, shown[0].labels);
  EXPECT_EQ(alerts.back(), "Zakończyć pracę?");
}

TEST_F(MenuRunTest, UserMenuListsTheUsersFileAndOffersItsEditor) {
  write_install("wmenu.scr", "FUNCTION;Moje menu;M;DEFUSER\nFUNCTION;;;USERMENU\nFUNCTION;;;ENDMENU\n");
  write_install("wmenu.scr000.scr", "SHELL;Kalkulator;K;0;;\n;kalk;Nie;Nie;Nie;\n");
  ASSERT_TRUE(MAKE_MENU(Value("\\TQ\\INSTAL\\wmenu.scr")));
  // The editable menu; Esc; the plain one; Esc; Esc on the main menu; "Tak".
  con->script_keys({key::Enter, key::Esc, key::Down, key::Enter, key::Esc, key::Esc, key::Enter});
  EXPECT_TRUE(START_MENU());
  ASSERT_EQ(shown.size(), 5u);
  EXPECT_EQ(shown[0].labels, (std::vector<std::string>{"M Moje menu", "  Menu użytkownika", "  Koniec pracy"}));
  EXPECT_EQ(shown[1].labels, (std::vector<std::string>{"K Kalkulator", "  --- DEFINIOWANIE MENU ---"}));
  EXPECT_EQ(shown[3].labels, (std::vector<std::string>{"K Kalkulator"}));
}

TEST_F(MenuRunTest, EscOnTheMainMenuAnsweredNieKeepsTheMenu) {
  write_install("wmenu.scr", "FUNCTION;;;MODULY\nFUNCTION;;;ENDMENU\n");
  ASSERT_TRUE(MAKE_MENU(Value("\\TQ\\INSTAL\\wmenu.scr")));
  // Esc, "Nie"; the open modules; Esc, "Tak".
  con->script_keys({key::Esc, key::Right, key::Enter, key::Enter, key::Enter, key::Esc, key::Enter});
  EXPECT_TRUE(START_MENU());
  ASSERT_EQ(alerts.size(), 3u);
  EXPECT_EQ(alerts[1], "Brak otwartych modułów.");
  EXPECT_EQ(shown.size(), 3u);
}

}  // namespace
}  // namespace kpr::testing

namespace kpr::testing {
namespace {

TEST_F(MenuRunTest, KeyboardStandardWithoutAltBoxesTicksBoth) {
  ASSERT_TRUE(SETSHELL());
  write_install("wmenu.scr", "FUNCTION;;;STANDARD\nFUNCTION;;;ENDMENU\n");
  ASSERT_TRUE(MAKE_MENU(Value("\\TQ\\INSTAL\\wmenu.scr")));
  // The dialog; the drop-down opened, "Latin 2" taken; written; Esc, "Tak".
  con->script_keys({key::Enter, key::Space, key::Down, key::Enter, key::PgDn, key::Esc, key::Enter});
  EXPECT_TRUE(START_MENU());
  EXPECT_EQ(shown[0].labels, (std::vector<std::string>{"Polskie znaki", "Koniec pracy"}));
  EXPECT_EQ(alerts[0], "Standard klawiatury i ekranu");
  const LauncherSettings& s = launcher_settings();
  EXPECT_EQ(s.standard, 3);
  EXPECT_TRUE(s.left_alt);
  EXPECT_TRUE(s.right_alt);
  EXPECT_FALSE(s.screen);
  CLEARSHELL();
}

TEST_F(MenuRunTest, UserChangeLogsTheOtherUserInAndDropsThePreviousMark) {
  make_users();
  ASSERT_TRUE(UZYTKOWNIK(false, Value(15), "", Value("ADAM"), Value("")));
  write_install("wmenu.scr", "FUNCTION;;;USER\nFUNCTION;;;ENDMENU\n");
  ASSERT_TRUE(MAKE_MENU(Value("\\TQ\\INSTAL\\wmenu.scr")));
  con->script_keys({key::Enter});
  con->script_text("EWA");
  con->script_keys({key::Enter});
  con->script_text("tajne");
  con->script_keys({key::Enter, key::Esc, key::Enter});
  EXPECT_TRUE(START_MENU());
  EXPECT_EQ(USER_IDENT(), "EWA");
  EXPECT_FALSE(ISUSERLOGGED("ADAM"));
  EXPECT_FALSE(ISUSERLOGGED("EWA"));  // gone with the end question
  EXPECT_EQ(alerts.back(), "Zakończyć pracę?");
}

TEST_F(MenuRunTest, RunningModuleKeepsTheLauncherAndTheUser) {
  make_users();
  ASSERT_TRUE(UZYTKOWNIK(false, Value(15), "", Value("ADAM"), Value("")));
  ASSERT_EQ(CTRLRUNPRG(1, "ADAM", "sleep", "30"), 0);
  const pid_t child = GETPROCHANDLER("ADAM");
  ASSERT_GT(child, 0);
  EXPECT_EQ(ISACTIVEWINDOW(), "Sprzedaż"_cp);
  con->script_keys({key::Enter, key::Enter});
  EXPECT_FALSE(change_user());
  EXPECT_FALSE(PYT_KONIEC());
  ::kill(child, SIGTERM);
  wait_child(child);
  ASSERT_EQ(alerts.size(), 2u);
  EXPECT_EQ(alerts[0], "Nie można zmienić uzytkownika,;trwa praca w następujących modułach:;Sprzedaż");
  EXPECT_EQ(alerts[1], "Trwa praca w następujących modułach:;Sprzedaż");
  EXPECT_TRUE(ISUSERLOGGED("ADAM"));
  EXPECT_EQ(ISACTIVEWINDOW(), "");
}

}  // namespace
}  // namespace kpr::testing

namespace kpr::testing {
namespace {

// A submenu left after one of its functions ran, or after a level below it
// was left, gives back what lay beneath it: the main menu shown again has
// nothing of the submenu's box beside it.
TEST_F(MenuRunTest, ALevelLeftLeavesNothingOfItsBox) {
  write_install("wmenu.scr",
                "SUBMENU;Administracja;A;0;Narzędzia administratora\n"
                "FUNCTION;;U;USER\n"
                "FUNCTION;;O;MODULY\n"
                "FUNCTION;;M;DEFUSER\n"
                "FUNCTION;;0;RETURN\n"
                "END\n"
                "FUNCTION;;0;ENDMENU\n");
  const struct {
    const char* what;
    std::vector<int> keys;  // from the main menu back to it
  } cases[] = {
      {"open modules, then Esc", {'A', 'O', key::Enter, key::Esc}},
      {"the user's menu left, then Esc", {'A', 'M', key::Esc, key::Esc}},
      {"Powrót", {'A', '0'}},
      {"Esc at once", {'A', key::Esc}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    reset_launcher();
    ASSERT_TRUE(MAKE_MENU(Value("\\TQ\\INSTAL\\wmenu.scr")));
    console().clear_window();
    con->at_wait.clear();
    con->keep_waits = true;
    for (int k : c.keys) con->script_keys({k});
    con->script_keys({key::Esc, key::Enter});  // the main menu again: its end question, "Tak"
    EXPECT_TRUE(START_MENU());
    con->keep_waits = false;
    // The screen when the end question came: the main menu, and beside it
    // nothing of the submenu.
    std::string at_end;
    for (const std::string& s : con->at_wait)
      if (s.find("Zakończyć pracę?") != std::string::npos) {
        at_end = s;
        break;
      }
    ASSERT_FALSE(at_end.empty());
    EXPECT_NE(at_end.find("A Administracja"), std::string::npos) << at_end;
    for (const char* label : {"Zmiana użytkownika", "Otwarte moduły", "Powrót", "DEFINIOWANIE"})
      EXPECT_EQ(at_end.find(label), std::string::npos) << label << "\n" << at_end;
  }
}

// The frame's title shows whole; the script's description of the item
// under the cursor is the hint line, and F1 shows it as the item's help.
TEST_F(MenuRunTest, TheTitleShowsWholeAndTheScriptsDescriptionsAreTheHelp) {
  register_help_functions();
  write_install("wmenu.scr",
                "ACTION;Księga;K;0;Księga przychodów i rozchodów\n;kpr;Tak;Nie;Nie\n"
                "FUNCTION;;0;ENDMENU;Zakończenie pracy programu\n");
  ASSERT_TRUE(MAKE_MENU(Value("\\TQ\\INSTAL\\wmenu.scr")));
  con->keep_waits = true;
  con->script_pause(1);  // the hint line of "Księga"
  con->script({Event::fkey(1)});
  con->script_keys({key::Esc, key::Down});
  con->script_pause(1);  // the hint line of "Koniec pracy"
  con->script_keys({key::Esc, key::Enter});
  EXPECT_TRUE(START_MENU());
  auto seen = [this](const std::string& text) {
    for (const std::string& s : con->at_wait)
      if (s.find(text) != std::string::npos) return true;
    return false;
  };
  auto last_row_shows = [this](const std::string& text) {
    for (const std::string& s : con->at_wait) {
      const size_t last = s.rfind('\n');
      if (last != std::string::npos && s.find(text, last) != std::string::npos && s.find("F1-POMOC", last) != std::string::npos)
        return true;
    }
    return false;
  };
  EXPECT_TRUE(seen(" Win VANT Zintegrowany system zarządzania firmą ")) << con->at_wait.front();
  EXPECT_TRUE(last_row_shows("Księga przychodów i rozchodów"));
  EXPECT_TRUE(last_row_shows("Zakończenie pracy programu"));
  bool help_window = false;
  for (const std::string& s : con->at_wait)
    help_window = help_window || (s.find("P O M O C") != std::string::npos &&
                                  s.find("Księga przychodów i rozchodów") != std::string::npos);
  EXPECT_TRUE(help_window);
}

}  // namespace
}  // namespace kpr::testing
