#include "framework/startup/startup.h"

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include <gtest/gtest.h>

#include "framework/module_identity.h"
#include "framework/settings/typed_value_text.h"
#include "platform/core/cp852.h"
#include "platform/core/error.h"
#include "platform/core/functions.h"
#include "platform/core/variables.h"
#include "platform/core/settings.h"
#include "platform/core/text_functions.h"
#include "platform/text/inside_dir.h"
#include "tests/framework/framework_fixture.h"

using namespace kpr;
using kpr::testing_support::FrameworkFixture;

namespace {

struct Startup : FrameworkFixture {
  int logins = 0;
  bool login_answer = true;
  int mail_reads = 0;
  int start_hooks = 0;
  std::vector<std::string> marks_cleared;
  int handover_pipe[2] = {-1, -1};

  Startup() {
    reset_startup();
    reset_module_identity();
    GCFGNS("QevKPR");
    GCFGNSS("Qev KPR");
    GCFGNSSS("Księga"_cp);
    USER_SYSTEM(15);
    register_startup_functions();
    functions::add("UZYTKOWNIK", [this](std::span<Value>) -> Value {
      ++logins;
      return login_answer;
    });
    functions::add("READMAILPARAMS", [this](std::span<Value>) -> Value {
      ++mail_reads;
      return {};
    });
    functions::add("QEVKPRSTART", [this](std::span<Value>) -> Value {
      ++start_hooks;
      return {};
    });
    functions::add("USER_IDENT", [](std::span<Value>) -> Value { return Value("JAN"); });
    functions::add("REGCLEARLOGGEDUSER", [this](std::span<Value> a) -> Value {
      marks_cleared.push_back(arg(a, 1).text() + "/" + std::to_string(int(arg(a, 2).number())));
      return true;
    });
    // Standard input of the test run is no business of the start-up.
    EXPECT_EQ(pipe(handover_pipe), 0);
    close(handover_pipe[1]);
    set_handover_input(handover_pipe[0]);
  }
  ~Startup() override {
    set_handover_input(0);
    close(handover_pipe[0]);
    reset_startup();
    reset_module_identity();
    for (const char* name : {"UZYTKOWNIK", "READMAILPARAMS", "QEVKPRSTART", "USER_IDENT", "REGCLEARLOGGEDUSER"})
      functions::add(name, [](std::span<Value>) -> Value { return {}; });
  }

  std::string stored_geometry() { return registry::read_text(kWindowsKey, "Qev KPR"); }
};

TEST_F(Startup, AnswersTrueOnceAndOnlyAfterALogin) {
  EXPECT_TRUE(STARTER(15, "I"));
  EXPECT_FALSE(STARTER(15, "I"));
  EXPECT_FALSE(STARTER(15, "I"));  // a third call behaves like the second
  EXPECT_EQ(logins, 1);
  EXPECT_EQ(mail_reads, 3);  // the mail parameters are read on every call
  EXPECT_EQ(start_hooks, 1);  // the environment is set up once, then only redrawn
  EXPECT_EQ(GETSTARTERMODE(), "I");
}

TEST_F(Startup, AFailedLoginAnswersFalse) {
  login_answer = false;
  EXPECT_FALSE(STARTER(15, "I"));
  EXPECT_FALSE(STARTER(15, "I"));
  EXPECT_EQ(logins, 1);
}

TEST_F(Startup, ModeHSkipsTheLoginAndKeybTypesAfterIt) {
  EXPECT_TRUE(STARTER(15, "ih", "keyb=ABC"));
  EXPECT_EQ(logins, 0);
  EXPECT_EQ(console_->inkey(), 'A');
  EXPECT_EQ(console_->inkey(), 'B');
  EXPECT_EQ(console_->inkey(), 'C');
}

TEST_F(Startup, TheEnvironmentCreatesThePublicSettings) {
  ASSERT_TRUE(STARTER(15, "I"));
  EXPECT_EQ(vars::get("C_S").text(), "7/0,0/7,0");
  EXPECT_EQ(vars::get("C_I").text(), "0/7,7/0,0");
  EXPECT_EQ(vars::get("IND").text(), "NTX");
  EXPECT_EQ(vars::get("PRNTR").number(), 5);
  EXPECT_EQ(vars::get("PRNELITE").text(), "chr(27)+\"M\"");
  EXPECT_EQ(vars::get("MAXHASLO").number(), 25);
  EXPECT_EQ(vars::get("TKLAWEVAL").arr().size(), 12u);
  // The header drawing replaces the company name.
  EXPECT_EQ(vars::get("S").text(), std::string("»Qev s.c.«"_cp));
  EXPECT_EQ(settings().epoch, 1930);
  EXPECT_FALSE(settings().exclusive);
  EXPECT_EQ(console_->main_window().title, "Qev KPR");
  EXPECT_EQ(console_->main_window().icon, "wvant.ico");
}

TEST_F(Startup, CtrlF10TogglesTheCaptionAndLeavesAMenuToBeDrawnAgain) {
  ASSERT_TRUE(STARTER(15, "I"));
  PrivateScope scope;
  scope.declare("WSK_KON", true);
  console_->script({Event::fkey(10, key::Ctrl)});
  Event e = console_->wait(0);
  ASSERT_TRUE(console_->run_key_binding(e));
  EXPECT_TRUE(vars::get("MEMMEMO").logical());
  EXPECT_FALSE(vars::get("WSK_KON").logical());
  EXPECT_EQ(console_->inkey(), key::Enter);
}

TEST_F(Startup, NoStoredGeometryFillsTheDesktop) {
  console_->set_font("Lucida Console", 18, 8);
  console_->set_desktop(50, 200);  // 1600 x 900 pixels
  EXPECT_TRUE(GETWINPROPERTY().is_nil());
  EXPECT_EQ(console_->main_window().x, 0);
  EXPECT_EQ(console_->main_window().y, 0);
  EXPECT_EQ(console_->main_window().font_width, 1600 / 79);
  EXPECT_EQ(console_->main_window().font_height, 900 / 24);
}

TEST_F(Startup, StoredGeometryIsRestoredWithinTheDesktop) {
  console_->set_font("Lucida Console", 18, 8);
  console_->set_desktop(50, 200);  // 1600 x 900 pixels
  registry::write_text(kWindowsKey, "Qev KPR", A2S(make_array({1500, 800, "Courier", 20, 10, 700, 2})));
  Value r = GETWINPROPERTY();
  ASSERT_TRUE(r.is_array());
  EXPECT_EQ(console_->main_window().x, 1500);  // compared with the width, not the height
  EXPECT_EQ(console_->main_window().y, 800);
  EXPECT_EQ(console_->main_window().font, "Courier");
  EXPECT_EQ(console_->main_window().font_height, 20);
  EXPECT_EQ(console_->main_window().font_width, 10);
  // Saved back with the stored weight and quality.
  ASSERT_TRUE(SETWINPROPERTY());
  EXPECT_EQ(stored_geometry(), A2S(make_array({1500, 800, "Courier", 20, 10, 700, 2})));
}

TEST_F(Startup, AStoredPositionOutsideTheDesktopIsIgnored) {
  registry::write_text(kWindowsKey, "Qev KPR", A2S(make_array({5000, 10, "Courier", 20, 10, 400, 0})));
  const int w = console_->desktop_width_px(), h = console_->desktop_height_px();
  GETWINPROPERTY();
  EXPECT_EQ(console_->main_window().x, 0);
  EXPECT_EQ(console_->main_window().font_width, w / 79);
  EXPECT_EQ(console_->main_window().font_height, h / 24);
}

TEST_F(Startup, HandOverTakesTheInstanceFlagFromExactly27Bytes) {
  struct Case {
    std::string bytes;
    std::string flag;
  } cases[] = {
      {"WIN_VANT_IF2014040112:30:15", "2014040112:30:15"},
      {"WIN_VANT_IF20140401", ""},                  // short
      {"WIN_VANT_XX2014040112:30:15", ""},          // foreign
      {"", ""},
  };
  for (const auto& c : cases) {
    set_instance_flag("");
    int p[2];
    ASSERT_EQ(pipe(p), 0);
    ASSERT_EQ(write(p[1], c.bytes.data(), c.bytes.size()), ssize_t(c.bytes.size()));
    close(p[1]);
    EXPECT_EQ(read_handover(p[0]), 0);
    close(p[0]);
    EXPECT_EQ(GETINSTANCEFLAG(), c.flag) << c.bytes;
  }
  EXPECT_EQ(KEYWINVANT(), "HKCU\\SOFTWARE\\WINVANT\\SHELL\\");

  set_instance_flag("2014040112:30:15");
  EXPECT_EQ(KEYWINVANT(), "HKCU\\SOFTWARE\\WINVANT\\SHELL2014040112:30:15\\");
  int p[2];
  ASSERT_EQ(pipe(p), 0);
  EXPECT_EQ(WRITEMSGTOCHLD(p[1]), 0);
  close(p[1]);
  char buf[64];
  ssize_t n = read(p[0], buf, sizeof buf);
  close(p[0]);
  EXPECT_EQ(std::string(buf, size_t(std::max<ssize_t>(n, 0))), "WIN_VANT_IF2014040112:30:15");
}

TEST_F(Startup, TheStartHookIsFoundByShortCode) {
  INITMODULE("QevKPR", "I");
  EXPECT_EQ(start_hooks, 1);
  INITMODULE("NoSuch", "I");  // a module without a hook starts all the same
  EXPECT_EQ(start_hooks, 1);
}

TEST_F(Startup, HeaderRowCentresTheTitleBesideTheName) {
  std::string row = header_row(Value("Księga"_cp), Value());
  ASSERT_EQ(row.size(), 80u);
  // "Qev KPR" (7) + " " + title centred in 61 + " " + label (10).
  EXPECT_EQ(row, "Qev KPR " + padc("Księga"_cp, 61) + " " + std::string("»Qev s.c.«"_cp));
  GCFGNSSSS("[2009/04 bież.]"_cp);
  row = header_row(Value("Księga"_cp), Value());
  EXPECT_EQ(row.substr(0, 24), std::string("Qev KPR [2009/04 bież.] "_cp));
  RAMA0(Value("Księga"_cp));
  EXPECT_EQ(console_->screen_bytes(0), row);
}

TEST_F(Startup, MenuPositions) {
  int row = 0, col = 0;
  MENUDATA(row, col, Value(-1));
  EXPECT_EQ(row, 3);
  EXPECT_EQ(col, 2);
  MENUDATA(row, col, Value(2));
  EXPECT_EQ(row, 6);
  EXPECT_EQ(col, 12);
  MENUDATA(row, col, Value("x"));  // not a number: unchanged
  EXPECT_EQ(row, 6);
  row = 20, col = 70;
  CHECKMENUPOS(row, col, make_array({"0 Powrót"_cp, "1 Długa pozycja menu"_cp, "2 X"}));
  EXPECT_EQ(row, 24 - (3 + 3));
  EXPECT_EQ(col, 79 - (20 + 3));
}

TEST_F(Startup, PrintDestinationFileNames) {
  EXPECT_EQ(print_file_name("wydruk"), "WYDRUK.prn");
  EXPECT_EQ(print_file_name("a.txt"), "A.TXT");
  EXPECT_EQ(print_file_name(" lpt1 "), "");
  ASSERT_TRUE(USTAW_SETPRN(Value("wydruk")));
  EXPECT_TRUE(std::filesystem::exists(work / "WYDRUK.prn"));
  EXPECT_TRUE(print_destination().to_file);
  EXPECT_EQ(print_destination().name, "WYDRUK.prn");
  ASSERT_TRUE(USTAW_SETPRN(Value("LPT1")));
  EXPECT_FALSE(print_destination().to_file);
}

TEST_F(Startup, AnExistingPrintFileIsErasedKeptOrLeft) {
  {
    std::ofstream f(work / "A.TXT");
    f << "old";
  }
  answers = {3};  // Rezygnacja
  EXPECT_FALSE(USTAW_SETPRN(Value("a.txt")));
  ASSERT_EQ(alerts.size(), 1u);
  EXPECT_EQ(alerts[0].text, "Zbiór wydruków A.TXT istnieje"_cp);
  EXPECT_EQ(alerts[0].buttons, (std::vector<std::string>{"Kasowanie", "Dopisywanie", "Rezygnacja"}));
  answers = {2};  // Dopisywanie keeps the file
  EXPECT_TRUE(USTAW_SETPRN(Value("a.txt")));
  EXPECT_EQ(testing_support::file_bytes(work / "A.TXT"), "old");
  EXPECT_TRUE(USTAW_SETPRN(Value("a.txt"), Value(true)));  // append given: no question
  EXPECT_EQ(alerts.size(), 2u);
  answers = {1};  // Kasowanie empties it
  EXPECT_TRUE(USTAW_SETPRN(Value("a.txt")));
  EXPECT_EQ(testing_support::file_bytes(work / "A.TXT"), "");
}

TEST_F(Startup, ExitQuestionSavesTheGeometryEvenWhenTheAnswerIsNo) {
  answers = {2};  // Nie
  EXPECT_FALSE(KONIECPRACY());
  ASSERT_EQ(alerts.size(), 1u);
  EXPECT_EQ(alerts[0].text, "Koniec pracy modułu Qev KPR ?"_cp);
  EXPECT_EQ(alerts[0].buttons, (std::vector<std::string>{"Tak", "Nie"}));
  EXPECT_FALSE(stored_geometry().empty());
  EXPECT_TRUE(marks_cleared.empty());
  answers = {1};  // Tak
  EXPECT_TRUE(KONIECPRACY());
  EXPECT_EQ(marks_cleared, (std::vector<std::string>{"JAN/15"}));
  set_launcher_running(true);  // with the launcher open nothing is asked
  EXPECT_TRUE(KONIECPRACY());
  EXPECT_EQ(alerts.size(), 2u);
  set_launcher_running(false);
}

TEST_F(Startup, QuitProgramEndsTheModuleWithCodeZero) {
  try {
    QUITPROGRAM();
    FAIL();
  } catch (const ModuleExit& e) {
    EXPECT_EQ(e.code(), 0);
  }
}

}  // namespace

// The installation is opened once and kept: a recovery later in the run
// gets the directory the start opened, whatever its name leads to by then
// (another directory put in its place, a link to another user's folder).
TEST_F(Startup, TheInstallationIsHeldFromTheStartForTheRun) {
  namespace fs = std::filesystem;
  std::ofstream(install / "OURS") << "ours";
  const paths::InsideDir at_start = installation_held();
  ASSERT_TRUE(at_start.ok());
  const fs::path moved = root / "C" / "TQ" / "MOVED";
  struct Case {
    const char* what;
    std::function<void()> put_in_place;
  } cases[] = {
      {"another directory", [&] { fs::create_directory(install); }},
      {"a link to a folder outside", [&] { fs::create_directory_symlink(fs::temp_directory_path(), install); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::rename(install, moved);
    c.put_in_place();
    const paths::InsideDir later = installation_held();
    EXPECT_TRUE(later.ok());
    EXPECT_TRUE(later.is(at_start));
    EXPECT_TRUE(later.exists("OURS"));
    fs::remove(install);
    fs::rename(moved, install);
  }
}
