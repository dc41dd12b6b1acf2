// The launcher's session: the end question, the registry cleaning and the
// user-menu editor.
#include <sys/wait.h>

#include "framework/startup/startup.h"
#include "tests/framework/launcher/launcher_fixture.h"

namespace kpr::testing {
namespace {

// Whether another process can log in as the user now.
bool second_process_logs_in(const char* ident) {
  // The check runs in a forked child so that the login comes from a process separate from this
  // test's own.
  pid_t pid = fork();
  if (pid == 0) {
    // The child drops the tables and user state copied from the parent by fork before it tries to
    // log in.
    table::close_all();
    reset_users();
    bool ok = false;
    try {
      // The login counts only when AKTUZ(true) returns an empty array and UZYTKOWNIK then
      // succeeds; anything thrown counts as a failure.
      Value working = AKTUZ(true);
      ok = working.is_array() && working.arr().empty() && UZYTKOWNIK(false, Value(15), "", Value(ident), Value(""));
    } catch (...) {
    }
    // _exit keeps the child from running exit handlers and teardown that belong to the parent's
    // copy; the exit code 0 means the login succeeded.
    _exit(ok ? 0 : 1);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  // A child that crashed or was killed by a signal counts as not logged in.
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST_F(LauncherTest, EndQuestionTakRemovesTheMarkAndFreesTheUsersRow) {
  make_users();
  ASSERT_TRUE(UZYTKOWNIK(false, Value(15), "", Value("ADAM"), Value("")));
  ASSERT_TRUE(ISUSERLOGGED("ADAM"));
  // While ADAM is marked as logged in here, a second process is refused.
  EXPECT_FALSE(second_process_logs_in("ADAM"));
  con->script_keys({key::Right, key::Enter});  // "Nie"
  EXPECT_FALSE(PYT_KONIEC());
  EXPECT_TRUE(ISUSERLOGGED("ADAM"));
  con->script_keys({key::Enter});  // "Tak"
  EXPECT_TRUE(PYT_KONIEC());
  // alerts[0] is the first question, answered "Nie"; alerts[1] is the second, answered "Tak".
  ASSERT_EQ(alerts.size(), 2u);
  EXPECT_EQ(alerts[1], "Zakończyć pracę?");
  EXPECT_EQ(buttons[1], (std::vector<std::string>{"Tak", "Nie"}));
  EXPECT_FALSE(ISUSERLOGGED("ADAM"));
  // Once the mark is gone, another process can log in as ADAM.
  EXPECT_TRUE(second_process_logs_in("ADAM"));
}

TEST_F(LauncherTest, RegistryCleaningCountsStaleSessionsAndKeepsTheCurrentOne) {
  ASSERT_TRUE(SETSHELL());
  // current is this launcher's own session key: kShellKey followed by its instance flag.
  const std::string current = std::string(kShellKey) + GETINSTANCEFLAG();
  // These two keys with other flags are the stale sessions, and they are where the count 002 in
  // alerts[2] comes from.
  for (const char* flag : {"2026010112:00:00", "2026010213:30:00"})
    ASSERT_EQ(registry::write_value(std::string(kShellKey) + flag, "SHELL", {registry::Value::Number, {}, 1}),
              registry::kOk);
  ASSERT_EQ(registry::write_text("HKCU\\SOFTWARE\\WINVANT\\PRINTERS", "LPT1", "x"), registry::kOk);
  ASSERT_EQ(registry::write_text(kWindowsKey, "Qev KPR", "{1,2}"), registry::kOk);
  // The dialog: every box ticked, then written.
  con->script_keys({key::Space, key::Down, key::Space, key::Down, key::Space, key::PgDn});
  con->script_keys({key::Enter, key::Enter, key::Enter});  // the three messages
  REGCLEAR();
  ASSERT_EQ(alerts.size(), 4u) << (alerts.empty() ? "" : alerts[0]);
  EXPECT_EQ(alerts[0], "Czyszczenie rejestru");
  EXPECT_EQ(alerts[1], "Usunięto informacje o drukarkach.");
  EXPECT_EQ(alerts[2], "Usunięto informacje o 002 niepoprawnie zakończonych sesjach Win VANT.");
  EXPECT_EQ(alerts[3], "Usunięto informacje o pozycjach i wymiarach okien modułów.");
  EXPECT_TRUE(registry::key_exists(current));
  // Of everything under WINVANT only the current session's key is left; the printers key is gone
  // as well.
  EXPECT_EQ(registry::subkeys("HKCU\\SOFTWARE\\WINVANT"), std::vector<std::string>{"SHELL" + GETINSTANCEFLAG()});
  // Nothing left to remove the second time.
  alerts.clear();
  con->script_keys({key::Enter});
  // A second run finds no stale session and reports that nothing was removed.
  clear_stale_sessions();
  EXPECT_EQ(alerts.back(), "Nie usunięto informacji o niepoprawnie zakończonych sesjach Win VANT.");
}

TEST_F(LauncherTest, RegistryKeysOfTheLauncherAreItsDefaultValues) {
  // REGADDKEY writes the default value of the named key under HKCU\SOFTWARE\WINVANT, and
  // REGREADKEY reads it back. A key that does not exist reads as empty text.
  EXPECT_TRUE(REGADDKEY("OSTATNI", "KPR"));
  EXPECT_EQ(registry::read_text("HKCU\\SOFTWARE\\WINVANT\\OSTATNI", ""), "KPR");
  EXPECT_EQ(REGREADKEY("OSTATNI"), "KPR");
  EXPECT_EQ(REGREADKEY("BRAK"), "");
}

// Items are Action entries labelled "Program 1", "Program 2", ... with commands prog1, prog2, ....
// They have no hot key, directory or flags, so each is written as Nie;Nie;Nie.
std::vector<MenuEntry> numbered_items(size_t n) {
  std::vector<MenuEntry> items(n);
  for (size_t i = 0; i < n; ++i) {
    items[i].kind = menu_kind::Action;
    items[i].label = "Program " + std::to_string(i + 1);
    items[i].command = "prog" + std::to_string(i + 1);
  }
  return items;
}

// With 14 items the list is full and Wstaw is not offered. With 13, thirteen Downs reach the
// new-item line, where Wstaw is offered together with Przerwij.
TEST_F(LauncherTest, EditorOffersNoInsertAtFourteenItems) {
  struct Case {
    size_t items;
    int downs;  // to the chosen line
    std::vector<std::string> offered;
  } cases[] = {
      {14, 0, {"Edytuj", "Usuń", "Przerwij"}},
      {13, 13, {"Wstaw", "Przerwij"}},  // the new-item line
      {13, 0, {"Wstaw", "Edytuj", "Usuń", "Przerwij"}},
  };
  for (const Case& c : cases) {
    buttons.clear();
    std::vector<MenuEntry> items = numbered_items(c.items);
    for (int i = 0; i < c.downs; ++i) con->script_keys({key::Down});
    // Enter opens the choice of operation, the first Esc closes it and the second leaves the list.
    // Nothing is written, so DEF_MENU returns false.
    con->script_keys({key::Enter, key::Esc, key::Esc});
    EXPECT_FALSE(DEF_MENU(items, "\\TQ\\INSTAL\\wmenu.scr001.scr"));
    // Exactly one button set must have been shown, the one for the operation choice.
    ASSERT_EQ(buttons.size(), 1u);
    EXPECT_EQ(buttons[0], c.offered) << c.items << " " << c.downs;
  }
}

TEST_F(LauncherTest, EditorRemovesAnItemAndWritesTheFileAfterTak) {
  std::vector<MenuEntry> items = numbered_items(3);
  items[2].kind = menu_kind::Shell;
  items[2].directory = "C:\\NARZ";
  items[2].pause = true;
  // The first line; "Usuń"; Esc on the list; "Tak".
  con->script_keys({key::Enter, key::Right, key::Right, key::Enter, key::Esc, key::Enter});
  ASSERT_TRUE(DEF_MENU(items, "\\TQ\\INSTAL\\wmenu.scr001.scr"));
  EXPECT_EQ(alerts[0], "[Program 1] Wybierz operację");
  EXPECT_EQ(alerts.back(), "Zapisać zmiany?");
  // Program 1 is gone, and the Shell item writes its directory and its pause as the last yes/no
  // field, Tak.
  EXPECT_EQ(read(install / "wmenu.scr001.scr"),
            "ACTION;Program 2;;0;;\r\n;prog2;Nie;Nie;Nie;\r\n"
            "SHELL;Program 3;;0;;\r\nC:\\NARZ;prog3;Nie;Nie;Tak;\r\n");
  // The script reader gives back what the editor kept.
  MenuGeometry g;
  std::vector<MenuEntry> back = read_menu_script(cp::from_utf8(read(install / "wmenu.scr001.scr")), g);
  ASSERT_EQ(back.size(), 2u);
  expect_kept_fields(back, items);
}

TEST_F(LauncherTest, EditorInsertsAnItemThroughItsForm) {
  std::vector<MenuEntry> items = numbered_items(1);
  form_settings().confirm = true;  // as the program sets it: Enter leaves a field
  // The new-item line; "Wstaw"; the form: kind kept, hot key, label,
  // no directory, program, the Polish-letters box cleared; written.
  con->script_keys({key::Down, key::Enter, key::Enter, key::Down});
  con->script_text("Z");
  con->script_keys({key::Enter});
  con->script_text("Zegar");
  con->script_keys({key::Enter, key::Enter});
  con->script_text("zegar -t");
  con->script_keys({key::Enter, key::Space, key::PgDn});
  con->script_keys({key::Esc, key::Enter});  // leave the list; "Tak"
  ASSERT_TRUE(DEF_MENU(items, "\\TQ\\INSTAL\\wmenu.scr001.scr"));
  // The form's prompt numbers the new item as 2, following the one existing item.
  EXPECT_EQ(alerts[1], "Podaj opis 2 pozycji menu");
  // Space cleared the Polish-letters box, which gives Nie; the other two boxes stay Tak as the
  // form left them.
  EXPECT_EQ(read(install / "wmenu.scr001.scr"),
            "ACTION;Program 1;;0;;\r\n;prog1;Nie;Nie;Nie;\r\n"
            "ACTION;Zegar;Z;0;;\r\n;zegar -t;Nie;Tak;Tak;\r\n");
}

TEST_F(LauncherTest, EditorRefusesAnItemWithoutLabelOrProgram) {
  std::vector<MenuEntry> items = numbered_items(1);
  // "Wstaw" written empty; then with a label only; then given up.
  con->script_keys({key::Down, key::Enter, key::Enter, key::PgDn, key::Enter});
  con->script_keys({key::Down, key::Down});
  con->script_text("X");
  con->script_keys({key::PgDn, key::Enter, key::Esc, key::Esc});
  EXPECT_FALSE(DEF_MENU(items, "\\TQ\\INSTAL\\wmenu.scr001.scr"));
  // Two of the six alerts are the refusals: alerts[2] for the item with no label and alerts[4] for
  // the label-only item.
  ASSERT_EQ(alerts.size(), 6u);
  EXPECT_EQ(alerts[2], "Proszę określić nazwę pozycji");
  EXPECT_EQ(alerts[4], "Proszę określić nazwę programu");
  // Giving up leaves the vector at its one item and writes no file.
  EXPECT_EQ(items.size(), 1u);
  EXPECT_FALSE(fs::exists(install / "wmenu.scr001.scr"));
}

TEST_F(LauncherTest, EditorAnsweredNieWritesNothing) {
  std::vector<MenuEntry> items = numbered_items(2);
  con->script_keys({key::Enter, key::Right, key::Right, key::Enter, key::Esc, key::Right, key::Enter});
  // Answering "Nie" to the save question makes DEF_MENU return false and writes no file.
  EXPECT_FALSE(DEF_MENU(items, "\\TQ\\INSTAL\\wmenu.scr001.scr"));
  EXPECT_FALSE(fs::exists(install / "wmenu.scr001.scr"));
}

}  // namespace
}  // namespace kpr::testing
