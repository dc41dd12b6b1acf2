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

TEST_F(ChildTest, ActionItemHandsOverTheTokenAndTheFlagAndTheMenuComesBack) {
  write_install("wmenu.scr", "ACTION;Zapis;Z;1;\n;./record.sh;T;N;N\nFUNCTION;;;ENDMENU\n");
  ASSERT_TRUE(MAKE_MENU(Value("\\TQ\\INSTAL\\wmenu.scr")));
  ASSERT_EQ(GETINSTANCEFLAG().size(), 16u);
  con->script_keys({key::Enter, key::Esc, key::Enter});  // the item; Esc on the menu; "Tak"
  EXPECT_TRUE(START_MENU());
  // The 27 bytes, then the proof of the launcher's login: ADAM has no
  // password, so none follows the length.
  EXPECT_EQ(read(work / "stdin.bin"), "WIN_VANT_IF" + GETINSTANCEFLAG() + "KPRUZ1 1ADAM    000");
  // The end question came from the menu shown again after the child.
  ASSERT_FALSE(alerts.empty());
  EXPECT_EQ(alerts.back(), "Zakończyć pracę?");
  EXPECT_TRUE(GETACTIVEMODS().arr().empty());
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
