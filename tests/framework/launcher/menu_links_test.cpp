// The launcher's menu files and the installation's start-up settings put in
// place by someone who can write the shared installation folder: a link at
// the file's name (or at a folder on its way) pointing outside the
// installation is never read and never written through; the same files
// laid out plainly work as always.
#include <functional>

#include "framework/module_identity.h"
#include "framework/startup/startup.h"
#include "tests/framework/launcher/launcher_fixture.h"
#include "tests/outside_witness.h"

namespace kpr::testing {
namespace {

class MenuLinks : public LauncherTest {
 protected:
  std::vector<std::string> shown;  // the labels of each level shown, UTF-8, joined by "|"

  void SetUp() override {
    LauncherTest::SetUp();
    NativeFn real = functions::find("VACHOICE")->fn;
    functions::add("VACHOICE", [this, real](std::span<Value> a) -> Value {
      std::string labels;
      // The labels are padded to the width of the frame's title.
      for (const Value& l : arg(a, 3).arr()) labels += (labels.empty() ? "" : "|") + cp::to_utf8(rtrim(l.text()));
      shown.push_back(labels);
      return real(a);
    });
  }

  // CR LF lines in code page 852, as the installation keeps its texts.
  static std::string dos_text(const std::string& utf8) {
    std::string out;
    for (char ch : cp::from_utf8(utf8)) {
      if (ch == '\n') out += '\r';
      out += ch;
    }
    return out;
  }

  OutsideWitness outside;
};

std::vector<MenuEntry> two_items() {
  std::vector<MenuEntry> items(2);
  for (size_t i = 0; i < 2; ++i) {
    items[i].kind = menu_kind::Action;
    items[i].label = "Program " + std::to_string(i + 1);
    items[i].command = "prog" + std::to_string(i + 1);
  }
  return items;
}

std::string joined(const std::vector<std::string>& rows) {
  std::string out;
  for (const auto& r : rows) out += "[" + r + "]";
  return out;
}

TEST_F(MenuLinks, ALinkLeadingOutIsNeitherReadNorWrittenThrough) {
  const std::string plain_items = "ACTION;Program 1;;0;;\r\n;prog1;Nie;Nie;Nie;\r\n";
  const struct {
    const char* what;
    std::string name;      // below the installation folder
    std::string contents;  // of the file, inside or outside
    bool linked_folder;    // the link is at the file's folder, not at the file
    std::function<std::string(bool link)> run;
    std::string refused;  // what run() gives when the link is refused
    std::string plain;    // what run() gives for the file laid out plainly
  } cases[] = {
      {"the menu script",
       "wmenu.scr",
       dos_text("FUNCTION;Obce menu;O;ENDMENU\n"),
       false,
       [&](bool link) {
         if (link) con->script_keys({key::Enter});  // the box of a missing script
         const bool made = MAKE_MENU(Value("\\TQ\\INSTAL\\wmenu.scr"));
         std::string labels;
         for (const MenuEntry& e : launcher_menu()) labels += cp::to_utf8(e.label);
         return std::string(made ? "made " : "stopped ") + labels;
       },
       "stopped ",
       "made Obce menu"},
      {"the user's menu read",
       "wmenu.scr000.scr",
       dos_text("SHELL;Kalkulator;K;0;;\n;kalk;Nie;Nie;Nie;\n"),
       false,
       [&](bool link) {
         fs::remove(install / "wmenu.scr");
         write_install("wmenu.scr", "FUNCTION;;;USERMENU\nFUNCTION;;;ENDMENU\n");
         if (!MAKE_MENU(Value("\\TQ\\INSTAL\\wmenu.scr"))) return std::string("no menu");
         // The user's menu; Esc; Esc on the main menu; "Tak". Without the
         // file nothing opens: the main menu comes back and the first Esc
         // asks at once.
         if (link)
           con->script_keys({key::Enter, key::Esc, key::Enter});
         else
           con->script_keys({key::Enter, key::Esc, key::Esc, key::Enter});
         shown.clear();
         START_MENU();
         return joined(shown);
       },
       "[Menu użytkownika|Koniec pracy][Menu użytkownika|Koniec pracy]",
       "[Menu użytkownika|Koniec pracy][K Kalkulator][Menu użytkownika|Koniec pracy]"},
      {"the user's menu written",
       "wmenu.scr001.scr",
       plain_items,
       false,
       [&](bool) {
         std::vector<MenuEntry> items = two_items();
         // The second line; "Usuń"; Esc on the list; "Tak".
         con->script_keys({key::Down, key::Enter, key::Right, key::Right, key::Enter, key::Esc, key::Enter});
         const bool saved = DEF_MENU(items, "\\TQ\\INSTAL\\wmenu.scr001.scr");
         // What the installation holds under the name now, as a plain file.
         const bool plain = fs::is_regular_file(fs::symlink_status(install / "wmenu.scr001.scr"));
         return std::string(saved ? "saved " : "not saved ") + (plain ? read(install / "wmenu.scr001.scr") : "-");
       },
       // The link itself is replaced by the installation's own file.
       "saved " + plain_items,
       "saved " + plain_items},
      {"the user's menu written through a linked folder",
       "OBCY/wmenu.scr001.scr",
       plain_items + plain_items,
       true,
       [&](bool link) {
         std::vector<MenuEntry> items = two_items();
         // As above, then the box of the failed write.
         con->script_keys({key::Down, key::Enter, key::Right, key::Right, key::Enter, key::Esc, key::Enter});
         if (link) con->script_keys({key::Enter});
         const bool saved = DEF_MENU(items, "\\TQ\\INSTAL\\OBCY\\wmenu.scr001.scr");
         return std::string(saved ? "saved " : "not saved ") + read(install / "OBCY" / "wmenu.scr001.scr");
       },
       "not saved " + plain_items + plain_items,
       "saved " + plain_items},
      {"the installation's start-up settings",
       "KPRINST.INI",
       dos_text("[INSTALACJA]\nSAMODZIELNA=.T.\n"),
       false,
       [&](bool) {
         set_standalone_installation(false);
         read_installation_settings();
         return std::string(BCFGAUTO() ? "standalone" : "family");
       },
       "family",
       "standalone"},
  };
  for (const auto& c : cases) {
    for (const bool link : {true, false}) {
      SCOPED_TRACE(std::string(c.what) + (link ? ", a link leading out" : ", a plain file"));
      const fs::path at = install / c.name;
      fs::remove_all(install / "OBCY");
      fs::remove(at);
      fs::remove_all(outside.dir() / "folder");
      fs::create_directories(outside.dir() / "folder");
      const fs::path outside_file = c.linked_folder ? outside.dir() / "folder" / at.filename() : outside.dir() / "away";
      std::ofstream(outside_file, std::ios::binary) << c.contents;
      if (link) {
        if (c.linked_folder)
          fs::create_symlink(outside.dir() / "folder", at.parent_path());
        else
          fs::create_symlink(outside_file, at);
      } else {
        fs::create_directories(at.parent_path());
        std::ofstream(at, std::ios::binary) << c.contents;
      }
      outside.settle();
      alerts.clear();
      EXPECT_EQ(c.run(link), link ? c.refused : c.plain);
      EXPECT_EQ(con->script_left(), 0u);
      EXPECT_EQ(read(outside_file), c.contents);
      EXPECT_TRUE(outside.untouched()) << outside.changes();
    }
  }
}

}  // namespace
}  // namespace kpr::testing
