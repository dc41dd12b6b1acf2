// What the launcher and the settings readers take from files anyone who can
// write the shared folders can make: menus nested without end, files made
// huge (sparse), and the user menu editor's separator. Each is refused with
// its message, in bounded memory and time, touching nothing outside the
// installation.
#include <fcntl.h>
#include <unistd.h>

#include <functional>

#include "framework/settings/ini_file.h"
#include "framework/settings/parameter_store.h"
#include "framework/settings/typed_value_text.h"
#include "framework/settings/workstation_settings.h"
#include "framework/startup/startup.h"
#include "tests/framework/launcher/launcher_fixture.h"
#include "tests/outside_witness.h"

namespace kpr::testing {
namespace {

std::string nested_script(size_t levels) {
  std::string s;
  for (size_t i = 0; i < levels; ++i) s += "SUBMENU;Poziom " + std::to_string(i + 1) + ";;0\r\n";
  s += "ACTION;Program;P;0\r\n;prog;Nie;Nie;Nie\r\n";
  for (size_t i = 0; i < levels; ++i) s += "END\r\n";
  return s;
}

size_t depth_of(const std::vector<MenuEntry>& items) {
  size_t deepest = 0;
  for (const MenuEntry& e : items)
    if (e.kind == menu_kind::Submenu) deepest = std::max(deepest, 1 + depth_of(e.items));
  return deepest;
}

TEST_F(LauncherTest, MenusNestedDeeperThanTheBoxesShowAreRefusedWithTheLine) {
  struct Case {
    size_t levels;
    std::string message;  // "" the menu is made
  } cases[] = {
      {kMostMenuLevels, ""},
      {kMostMenuLevels + 1,
       "Skrypt menu \\TQ\\INSTAL\\wmenu.scr:;Podmenu w linii 9 jest zagnieżdżone głębiej niż 8 poziomów.; Dalsza praca "
       "nie jest możliwa."},
      {1000, "Skrypt menu \\TQ\\INSTAL\\wmenu.scr:;Podmenu w linii 9 jest zagnieżdżone głębiej niż 8 poziomów.; Dalsza "
             "praca nie jest możliwa."},
      // 1.4 MB: refused by its length before it is read.
      {100000,
       "Zbiór \\TQ\\INSTAL\\wmenu.scr jest za duży (ponad 1024 KB) i nie został odczytany.; Dalsza praca nie jest "
       "możliwa."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.levels);
    std::ofstream(install / "wmenu.scr", std::ios::binary) << nested_script(c.levels);
    OutsideWitness outside;
    const std::string failure = in_bounded_child([&] {
      alerts.clear();
      if (!c.message.empty()) con->script_keys({key::Enter});
      const bool made = MAKE_MENU(Value("\\TQ\\INSTAL\\wmenu.scr"));
      if (c.message.empty()) return made && depth_of(launcher_menu()) == kMostMenuLevels && alerts.empty();
      if (!made && alerts.size() == 1 && alerts[0] == c.message) return true;
      std::fprintf(stderr, "%s\n", alerts.empty() ? "(no message)" : alerts[0].c_str());
      return false;
    });
    EXPECT_EQ(failure, "");
    EXPECT_TRUE(outside.untouched()) << outside.changes();
  }
  // A user's own menu nested so deep says so and opens nothing.
  std::ofstream(install / "wmenu.scr", std::ios::binary) << "FUNCTION;;;USERMENU\r\nFUNCTION;;;ENDMENU\r\n";
  std::ofstream(install / "wmenu.scr000.scr", std::ios::binary) << nested_script(1000);
  ASSERT_TRUE(MAKE_MENU(Value("\\TQ\\INSTAL\\wmenu.scr")));
  const std::string failure = in_bounded_child([&] {
    alerts.clear();
    // The user's menu; its message; Esc on the main menu; "Tak".
    con->script_keys({key::Enter, key::Enter, key::Esc, key::Enter});
    START_MENU();
    return alerts.size() == 2 &&
           alerts[0] == "Menu użytkownika \\TQ\\INSTAL\\wmenu.scr000.scr:;Podmenu w linii 9 jest zagnieżdżone głębiej niż 8 "
                        "poziomów." &&
           alerts[1] == "Zakończyć pracę?";
  });
  EXPECT_EQ(failure, "");
}

// Settings files made huge (sparse, so the test needs no disk): each reader
// refuses the file by its length with a message naming it, within the
// child's 512 MB.
TEST_F(LauncherTest, SettingsFilesMadeHugeAreRefusedWithAMessageNamingThem) {
  struct Case {
    std::string file;  // below the root
    std::function<void()> read;
    std::string message;
  } cases[] = {
      {"C/TQ/INSTAL/KPRINST.INI", [] { read_installation_settings(); },
       "Zbiór \\TQ\\INSTAL\\KPRINST.INI jest za duży (ponad 1024 KB) i nie został odczytany."},
      {"C/TQ/INSTAL/wmenu.scr", [] { MAKE_MENU(Value("\\TQ\\INSTAL\\wmenu.scr")); },
       "Zbiór \\TQ\\INSTAL\\wmenu.scr jest za duży (ponad 1024 KB) i nie został odczytany.; Dalsza praca nie jest "
       "możliwa."},
      {"work/DODPAR.MEM", [] { CZYT_DOD_PAR(); },
       "Zbiór DODPAR.MEM jest za duży (ponad 4096 KB) i nie został odczytany."},
      {"C/TQ/INSTAL/ZESTAW.INI", [] { (void)TIniFile::New("\\TQ\\INSTAL\\ZESTAW.INI"); },
       "Zbiór \\TQ\\INSTAL\\ZESTAW.INI jest za duży (ponad 1024 KB) i nie został odczytany."},
      {"work/COLOR.CFG", [] { read_color_cfg(); },
       "Zbiór COLOR.CFG jest za duży (ponad 1024 KB) i nie został odczytany."},
      {"C/TQ/INSTAL/WPARVAL.INI", [] { READVALPRMS(Value("ADAM")); },
       "Zbiór \\TQ\\INSTAL\\WPARVAL.INI jest za duży (ponad 1024 KB) i nie został odczytany."},
      {"C/TQ/INSTAL/TABELA.ARR",
       [] {
         Value v;
         READARRAY("\\TQ\\INSTAL\\TABELA.ARR", v, Value());
       },
       "Zbiór \\TQ\\INSTAL\\TABELA.ARR jest za duży (ponad 1024 KB) i nie został odczytany."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    for (off_t size : {off_t(1) << 30, off_t(64) << 30}) {
      const fs::path p = root / c.file;
      const int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      ASSERT_GE(fd, 0);
      const bool made = ::ftruncate(fd, size) == 0;
      ::close(fd);
      if (!made) continue;  // a file system without room for such a hole
      OutsideWitness outside;
      const std::string failure = in_bounded_child([&] {
        alerts.clear();
        con->script_keys({key::Enter});
        c.read();
        for (const auto& a : alerts)
          if (a == c.message) return true;
        std::fprintf(stderr, "%s\n", alerts.empty() ? "(no message)" : alerts[0].c_str());
        return false;
      });
      EXPECT_EQ(failure, "") << size;
      EXPECT_TRUE(outside.untouched()) << outside.changes();
      fs::remove(p);
    }
  }
}

// ";" separates the fields of a user's menu file, which the family's other
// launchers read too: the editor refuses it in every field it writes, so
// a saved menu reads back with the labels and commands it was given.
TEST_F(LauncherTest, EditorRefusesTheFieldSeparatorAndSavedMenusReadBackAlike) {
  struct Case {
    const char* what;
    std::string label, command;
  } cases[] = {
      {"a label", "Faktury; korekty", "faktury"},
      {"a program", "Instalacja", "/bin/sh -c \"make; make install\""},
  };
  form_settings().confirm = true;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    alerts.clear();
    std::vector<MenuEntry> items;
    // "Wstaw" on the new-item line; the form: kind kept, no hot key, the
    // label, no directory, the program; written; the message; Esc in the
    // form again; Esc on the list.
    con->script_keys({key::Enter, key::Enter, key::Enter, key::Enter});
    con->script_text(cp::from_utf8(c.label));
    con->script_keys({key::Enter, key::Enter});
    con->script_text(c.command);
    con->script_keys({key::PgDn, key::Enter, key::Esc, key::Esc});
    EXPECT_FALSE(DEF_MENU(items, "\\TQ\\INSTAL\\wmenu.scr001.scr"));
    EXPECT_TRUE(saw("Znak \";\" rozdziela pola menu:;nie może wystąpić w wywołaniu, nazwie opcji,;katalogu ani programie."))
        << ::testing::PrintToString(alerts);
    EXPECT_TRUE(items.empty());
    EXPECT_FALSE(fs::exists(install / "wmenu.scr001.scr"));
  }
  // What the editor lets through comes back field for field.
  std::vector<MenuEntry> items(3);
  const char* labels[] = {"Faktury, korekty", "#1 \"Zestawienie\"", "Kopia: dane/2024"};
  const char* commands[] = {"/bin/sh -c \"make && make install\"", "zest \"C:\\DANE\\A B\"", "tar czf k.tgz 'a b'"};
  for (size_t i = 0; i < items.size(); ++i) {
    items[i].kind = i == 1 ? menu_kind::Shell : menu_kind::Action;
    items[i].label = labels[i];
    items[i].hot_key = std::string(1, char('A' + i));
    items[i].directory = i == 2 ? "C:\\KOPIE" : "";
    items[i].command = commands[i];
    items[i].polish = i == 0;
    items[i].pause = i == 2;
  }
  MenuGeometry g;
  expect_kept_fields(read_menu_script(user_menu_text(items), g), items);
}

}  // namespace
}  // namespace kpr::testing
