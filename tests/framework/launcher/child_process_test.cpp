// Modules started from the launcher: the hand-over on the child's standard
// input, the way back to the menu, the failures and the argument vector.
#include <sys/wait.h>

#include "tests/framework/launcher/launcher_fixture.h"

namespace kpr::testing {
namespace {

class ChildTest : public LauncherTest {
 protected:
  // The launcher's own login counts as the ledger's here; the items start
  // the sales module.
  void SetUp() override {
    LauncherTest::SetUp();
    make_users();
    ASSERT_TRUE(SETSHELL());
    ASSERT_TRUE(UZYTKOWNIK(false, Value(15), "", Value("ADAM"), Value("")));
    recording_program();
  }
  void TearDown() override {
    CLEARSHELL();
    LauncherTest::TearDown();
  }

  MenuEntry item(std::string command, int module = 1) {
    MenuEntry e;
    e.kind = menu_kind::Action;
    e.module = module;
    e.label = "Zapis";
    e.command = std::move(command);
    return e;
  }
};

TEST_F(ChildTest, ActionItemHandsOverTheFlagAndTheMenuComesBack) {
  write_install("wmenu.scr", "ACTION;Zapis;Z;1;\n;./record.sh;T;N;N\nFUNCTION;;;ENDMENU\n");
  ASSERT_TRUE(MAKE_MENU(Value("\\TQ\\INSTAL\\wmenu.scr")));
  ASSERT_EQ(GETINSTANCEFLAG().size(), 16u);
  con->script_keys({key::Enter, key::Esc, key::Enter});  // the item; Esc on the menu; "Tak"
  EXPECT_TRUE(START_MENU());
  // The 27 bytes alone: the program is none of the family's modules.
  EXPECT_EQ(read(work / "stdin.bin"), "WIN_VANT_IF" + GETINSTANCEFLAG());
  // The end question came from the menu shown again after the child.
  ASSERT_FALSE(alerts.empty());
  EXPECT_EQ(alerts.back(), "Zakończyć pracę?");
  EXPECT_TRUE(GETACTIVEMODS().arr().empty());
}

// Whatever program an item of the menu script or of the user's own menu
// names, and whatever module number it gives, a program that is not one of
// the family's modules installed beside the launcher learns nothing that
// logs anybody in: neither the password typed at the launcher's login nor
// a proof. A module of the family gets a proof for its one login.
TEST_F(ChildTest, OnlyTheFamilysModulesGetAProofAndNeverThePassword) {
  end_user_session();
  ASSERT_TRUE(UZYTKOWNIK(false, Value(15), "", Value("EWA"), Value("tajne")));
  fs::create_directories(work / "bin");
  fs::copy_file(work / "record.sh", work / "bin" / "record.sh");
  fs::copy_file(work / "record.sh", work / "obcy.sh");
  const std::string flag = "WIN_VANT_IF" + GETINSTANCEFLAG();
  struct Case {
    const char* what;
    std::string command;
    int module;
    bool proof;
  } cases[] = {
      {"a program by its path, a module's number", "./record.sh", 1, false},
      {"a program by its path, another module's number", "./record.sh", 3, false},
      {"a program on the search path, not the family's", "obcy.sh", 1, false},
      {"the family's module, no module number", "bin/record.sh", 0, false},
      {"the family's module", "record.sh", 1, true},
      {"the family's module by its path", (work / "bin" / "record.sh").string(), 1, true},
      {"the family's module by a path from the item's directory", "bin/../bin/record.sh", 1, true},
  };
  // The family's programs are those of work/bin.
  set_family_programs_dir((work / "bin").string());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = std::string(::getenv("PATH") ? ::getenv("PATH") : "");
    ::setenv("PATH", (work.string() + ":" + path).c_str(), 1);
    fs::remove(work / "stdin.bin");
    con->script_keys({key::Enter});
    SETPROGRAM(item(c.command, c.module));
    ::setenv("PATH", path.c_str(), 1);
    const std::string given = read(work / "stdin.bin");
    EXPECT_EQ(given.find("tajne"), std::string::npos) << given;
    if (c.proof) {
      ASSERT_EQ(given.size(), 27u + 19u + 64u);
      EXPECT_EQ(given.substr(0, 27 + 19), flag + "KPRUZ1 2EWA     064");
    } else {
      EXPECT_EQ(given, flag);
    }
  }
  set_family_programs_dir({});
}

TEST_F(ChildTest, RefusalsNameTheModuleAndTheProgram) {
  struct Case {
    const char* command;
    bool mark_running;
    const char* message;
  } cases[] = {
      {"./nie-ma-takiego -a", false, "Błąd wywołania programu: Sprzedaż(./nie-ma-takiego)"},
      {"./record.sh", true, "Moduł: Sprzedaż(./record.sh) jest już uruchomiony."},
  };
  for (const Case& c : cases) {
    alerts.clear();
    if (c.mark_running) {
      ASSERT_TRUE(REGADDLOGGEDUSER("ADAM", Value(1)));
    }
    con->script_keys({key::Enter});
    SETPROGRAM(item(c.command));
    ASSERT_EQ(alerts.size(), 1u) << c.command;
    EXPECT_EQ(alerts[0], c.message);
    EXPECT_FALSE(fs::exists(work / "stdin.bin"));
  }
}

TEST_F(ChildTest, CtrlRunPrgAnswersStartedRunningOrFailed) {
  EXPECT_EQ(CTRLRUNPRG(1, "ADAM", "./nie-ma-takiego", ""), 2);
  EXPECT_EQ(CTRLRUNPRG(1, "ADAM", "./record.sh", "jeden \"dwa trzy\""), 0);
  WININTERVAL();
  for (int i = 0; i < 100 && !GETACTIVEMODS().arr().empty(); ++i) {
    ::usleep(20000);
    WININTERVAL();
  }
  EXPECT_TRUE(GETACTIVEMODS().arr().empty());
  EXPECT_EQ(read(work / "args.txt"), "jeden\ndwa trzy\n");
  EXPECT_EQ(read(work / "stdin.bin").substr(0, 11), "WIN_VANT_IF");
  ASSERT_TRUE(REGADDLOGGEDUSER("ADAM", Value(1)));
  EXPECT_EQ(CTRLRUNPRG(1, "ADAM", "./record.sh", ""), 1);
  // Another user's module of the same number is no obstacle.
  EXPECT_EQ(CTRLRUNPRG(1, "EWA", "./record.sh", ""), 0);
}

TEST_F(ChildTest, CommandLineRunsAsAnArgumentVectorNeverThroughAShell) {
  std::ofstream(work / "x") << "keep";
  con->script_keys({key::Enter});
  SETPROGRAM(item("./record.sh \"a b\" ;rm x"));
  EXPECT_TRUE(alerts.empty()) << alerts[0];
  EXPECT_EQ(read(work / "args.txt"), "a b\n;rm\nx\n");
  EXPECT_EQ(read(work / "x"), "keep");
}

TEST_F(ChildTest, ShellItemRunsInItsDirectoryWithoutHandOver) {
  // Without the hand-over the child keeps the launcher's standard input:
  // this one does not read it.
  fs::create_directories(root / "C" / "NARZ");
  std::ofstream(root / "C" / "NARZ" / "args.sh") << "#!/bin/sh\nprintf '%s\\n' \"$@\" > args.txt\n";
  ::chmod((root / "C" / "NARZ" / "args.sh").c_str(), 0755);
  MenuEntry e = item("./args.sh pierwszy", 0);
  e.kind = menu_kind::Shell;
  e.directory = "C:\\NARZ";
  e.pause = true;
  con->script_keys({'x'});  // the pause
  run_shell_item(e);
  EXPECT_EQ(read(root / "C" / "NARZ" / "args.txt"), "pierwszy\n");
  e.directory = "C:\\BRAK";
  con->script_keys({key::Enter});
  run_shell_item(e);
  ASSERT_EQ(alerts.size(), 1u);
  EXPECT_EQ(alerts[0], "Nieudana zmiana katalogu");
}

}  // namespace
}  // namespace kpr::testing
