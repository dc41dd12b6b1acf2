// The menu script read into the launcher's tree, the rights filter, the
// user's own menu file and the command lines split into words.
#include "tests/framework/launcher/launcher_fixture.h"

namespace kpr::testing {
namespace {

// Each ACTION or SHELL line is followed by a second line of directory, command and three yes/no
// fields. The script mixes the case of its words (submenu, Shell, ACTION) and has leading blanks,
// a blank line and # lines, which the reader must pass over. FOO is a word the reader does not
// know, so the ACTION after it must not reach the tree.
const char* const kScript =
    "# the family's menu\n"
    "\n"
    "  submenu;Księgowość;K;0;Moduły księgowe\n"
    "ACTION;Księga podatkowa;P;15;Podatkowa księga\n"
    "\\TQ\\KPR\\;kpr -x;Tak;Nie;Tak\n"
    "# a comment inside\n"
    "Shell;Notatnik;N;0;\n"
    "C:\\NOTES;edit \"moje notatki.txt\";nie;TAK;n\n"
    "END\n"
    "FUNCTION;;;ENDMENU\n"
    "FUNCTION;Kolory;O;COLORS\n"
    "FUNCTION;Nic;X;NIEZNANA\n"
    "FUNCTION;;;CLOCK\n"
    "FOO;whatever\n"
    "ACTION;Za słowem;Z;0;\n"
    "x;y;Tak;Tak;Tak\n";

TEST_F(LauncherTest, ScriptGivesTheTreeUpToTheUnknownWordAndTheDefaultGeometry) {
  MenuGeometry g;
  std::vector<MenuEntry> menu = read_menu_script(cp::from_utf8(kScript), g, true, true, "U.SCR");
  // kScript has no POSITION or OFFSET, so g keeps its defaults: row 3, column 2, and an offset of
  // 1 row and 10 columns.
  EXPECT_EQ(g.row, 3);
  EXPECT_EQ(g.col, 2);
  EXPECT_EQ(g.offset_rows, 1);
  EXPECT_EQ(g.offset_cols, 10);
  // The FUNCTION with the unknown name NIEZNANA loses only its own item, since CLOCK after it
  // still arrives, while the unknown word FOO ends the reading altogether.
  ASSERT_EQ(menu.size(), 4u);  // submenu, end, colours, clock; nothing after FOO
  const MenuEntry& sub = menu[0];
  EXPECT_EQ(sub.kind, menu_kind::Submenu);
  EXPECT_EQ(cp::to_utf8(sub.label), "Księgowość");
  EXPECT_EQ(sub.hot_key, "K");
  EXPECT_EQ(cp::to_utf8(sub.help), "Moduły księgowe");
  ASSERT_EQ(sub.items.size(), 2u);
  const MenuEntry& a = sub.items[0];
  EXPECT_EQ(a.kind, menu_kind::Action);
  EXPECT_EQ(cp::to_utf8(a.label), "Księga podatkowa");
  EXPECT_EQ(a.hot_key, "P");
  EXPECT_EQ(a.module, 15);
  EXPECT_EQ(a.directory, "\\TQ\\KPR\\");
  EXPECT_EQ(a.command, "kpr -x");
  EXPECT_TRUE(a.polish);
  EXPECT_FALSE(a.clear_screen);
  EXPECT_TRUE(a.pause);
  EXPECT_EQ(a.script_line, 4);
  const MenuEntry& s = sub.items[1];
  EXPECT_EQ(s.kind, menu_kind::Shell);
  EXPECT_EQ(s.module, 0);
  EXPECT_EQ(s.directory, "C:\\NOTES");
  EXPECT_EQ(s.command, "edit \"moje notatki.txt\"");
  // The yes/no fields are read without regard to case or length. Tak;Nie;Tak gave true, false,
  // true above, and nie;TAK;n gives false, true, false here.
  EXPECT_FALSE(s.polish);
  EXPECT_TRUE(s.clear_screen);
  EXPECT_FALSE(s.pause);
  EXPECT_EQ(menu[1].function, menu_function::EndMenu);
  // An empty label on a known function is filled from its default: "Koniec pracy" for ENDMENU and
  // "Ustawianie zegara" for CLOCK.
  EXPECT_EQ(menu[1].label, "Koniec pracy");
  EXPECT_EQ(menu[2].function, menu_function::Colors);
  EXPECT_EQ(menu[2].label, "Kolory");
  EXPECT_EQ(menu[2].hot_key, "O");
  EXPECT_EQ(menu[3].function, menu_function::Clock);
  EXPECT_EQ(menu[3].label, "Ustawianie zegara");

  // Without the launcher window the clock is not offered.
  std::vector<MenuEntry> plain = read_menu_script(cp::from_utf8(kScript), g, true, false);
  // Only the clock item is dropped, which leaves the submenu, end and colours.
  EXPECT_EQ(plain.size(), 3u);
}

TEST_F(LauncherTest, PositionAndOffsetCountOnlyWhenTaken) {
  const std::string text = "POSITION;5;7\nOFFSET;2;4\nFUNCTION;;;RETURN\n";
  MenuGeometry g;
  // With the third argument false, POSITION and OFFSET are read past and g keeps row 3 and an
  // offset of 10 columns.
  read_menu_script(text, g, false);
  EXPECT_EQ(g.row, 3);
  EXPECT_EQ(g.offset_cols, 10);
  std::vector<MenuEntry> menu = read_menu_script(text, g, true);
  EXPECT_EQ(g.row, 5);
  EXPECT_EQ(g.col, 7);
  EXPECT_EQ(g.offset_rows, 2);
  EXPECT_EQ(g.offset_cols, 4);
  ASSERT_EQ(menu.size(), 1u);
  // RETURN's empty label becomes "Powrót".
  EXPECT_EQ(cp::to_utf8(menu[0].label), "Powrót");
}

TEST_F(LauncherTest, ItemsOfAModuleWithoutRightsAndEmptiedSubmenusAreNotShown) {
  write_install("wmenu.scr",
                "SUBMENU;Finanse;F;0;\n"
                "ACTION;Finanse A;A;4;\n;fin;T;T;T\n"
                "ACTION;Finanse B;B;4;\n;fin;T;T;T\n"
                "END\n"
                "SUBMENU;Różne;R;0;\n"
                "ACTION;Księga;K;15;\n;kpr;T;T;T\n"
                "ACTION;Finanse C;C;4;\n;fin;T;T;T\n"
                "END\n"
                "FUNCTION;;;ENDMENU\n");
  Value record = default_user_record();
  at_ref(record, ur::Rights) = Value("555655555555555");  // level 6 in module 4
  H_SETGET(record);
  ASSERT_TRUE(MAKE_MENU(Value("\\TQ\\INSTAL\\wmenu.scr")));
  const std::vector<MenuEntry>& menu = launcher_menu();
  // Finanse holds only module-4 items, so once they are filtered out the whole submenu goes. Różne
  // keeps Księga (module 15) and loses Finanse C.
  ASSERT_EQ(menu.size(), 2u);
  EXPECT_EQ(cp::to_utf8(menu[0].label), "Różne");
  ASSERT_EQ(menu[0].items.size(), 1u);
  EXPECT_EQ(cp::to_utf8(menu[0].items[0].label), "Księga");
  EXPECT_EQ(menu[1].function, menu_function::EndMenu);
}

TEST_F(LauncherTest, MissingScriptStopsWithTheMessage) {
  con->script_keys({key::Enter});
  // When the script file does not exist, MAKE_MENU returns false once the alert has been answered
  // with the scripted Enter.
  EXPECT_FALSE(MAKE_MENU(Value("wmenu.scr")));
  EXPECT_TRUE(saw("Brak skryptu zawierjącego menu (wmenu.scr).; Dalsza praca nie jest możliwa.")) << alerts.size();
}

TEST_F(LauncherTest, UserMenuFileIsWrittenAsTheEditorWritesItAndReadsBack) {
  std::vector<MenuEntry> items(2);
  items[0].kind = menu_kind::Action;
  items[0].label = cp::from_utf8("Kalkulator");
  items[0].hot_key = "K";
  items[0].directory = "C:\\NARZ";
  items[0].command = "kalk -p \"a b\"";
  items[0].polish = true;
  items[0].pause = true;
  items[1].kind = menu_kind::Shell;
  items[1].label = cp::from_utf8("Notatki Łucji");
  items[1].command = "notes";
  items[1].clear_screen = true;
  // The writer ends every line with CR LF and writes 0 for the module, an empty help field,
  // Tak/Nie words and an empty last field. An item without a hot key gets an empty field.
  const std::string text = user_menu_text(items);
  // Controls::Keep leaves the CR LF in place through the conversion, so the line ends are compared
  // as well.
  EXPECT_EQ(cp::to_utf8(text, cp::Controls::Keep),
            "ACTION;Kalkulator;K;0;;\r\nC:\\NARZ;kalk -p \"a b\";Tak;Nie;Tak;\r\n"
            "SHELL;Notatki Łucji;;0;;\r\n;notes;Nie;Tak;Nie;\r\n");
  MenuGeometry g;
  std::vector<MenuEntry> back = read_menu_script(text, g);
  ASSERT_EQ(back.size(), 2u);
  expect_kept_fields(back, items);
}

TEST(CommandLine, WordsAreSplitAtBlanksAndQuotesKeepThemTogether) {
  struct Case {
    const char* line;
    std::vector<std::string> words;
  } cases[] = {
      {"prog \"a b\" ;rm x", {"prog", "a b", ";rm", "x"}},
      {"  prog   one\ttwo  ", {"prog", "one", "two"}},
      {"prog $(reboot) `id` | tee y > z", {"prog", "$(reboot)", "`id`", "|", "tee", "y", ">", "z"}},
      {"\"C:\\Program Files\\x.exe\" -a", {"C:\\Program Files\\x.exe", "-a"}},
      {"prog \"\" end", {"prog", "", "end"}},
      {"prog a\"b c\"d", {"prog", "ab cd"}},
      {"", {}},
  };
  // Quotes join words and are themselves dropped: a"b c"d is the single word "ab cd", and "" gives
  // an empty word. The signs ;, $(), backquotes, | and > stay ordinary words, and an empty line
  // gives no words.
  for (const Case& c : cases) EXPECT_EQ(split_command_line(c.line), c.words) << c.line;
}

}  // namespace
}  // namespace kpr::testing
