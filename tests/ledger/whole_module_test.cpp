// The whole module on the in-memory console: start, login, branch and data
// set, the first-run parameter dialog (a wrong year refused first), the main
// menu with the year in its header, and the exit question. It runs in a
// child process: the module changes the process's working directory,
// installation root and public variables for good.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "demo/demo_installation.h"
#include "app/program_functions.h"
#include "platform/console/memory_console.h"
#include "platform/core/dates.h"
#include "platform/core/error.h"
#include "platform/text/mem.h"
#include "platform/text/paths.h"
#include "platform/core/variables.h"

using namespace kpr;
namespace fs = std::filesystem;

namespace {

// Keeps a dump of the screen at every wait for input.
class Probe : public MemoryConsole {
 public:
  std::vector<std::string> shown;
  bool saw(const std::string& utf8) const {
    for (const auto& s : shown)
      if (s.find(utf8) != std::string::npos) return true;
    return false;
  }

 protected:
  std::optional<Event> fetch(double seconds) override {
    shown.push_back(screen_dump());
    return MemoryConsole::fetch(seconds);
  }
};

// What the child does before the module starts, the user's keys, and the
// texts the screens must have shown.
struct ModuleRun {
  std::function<void()> prepare = [] {};
  std::function<void(Probe&)> keys;
  std::vector<std::string> texts;
};

// The child's findings, one line each, for the parent to check.
std::vector<std::string> run_module(const fs::path& dir, const ModuleRun& run) {
  fs::path report = dir / "report.txt";
  pid_t pid = fork();
  if (pid == 0) {
    std::ofstream out(report);
    if (chdir(dir.c_str()) != 0) _exit(2);
    // No printer of this machine takes part: nothing listens there.
    setenv("CUPS_SERVER", "127.0.0.1:1", 1);
    unsetenv("LPDEST");
    unsetenv("PRINTER");
    paths::set_root(dir.string());
    std::string error;
    demo::DemoSettings settings;
    settings.root = dir.string();
    if (demo::lay_out(settings, error) == demo::Outcome::Failed) {
      out << "demo: " << error << "\n";
      _exit(3);
    }
    run.prepare();
    auto probe = std::make_unique<Probe>();
    Probe* con = probe.get();
    install_console(std::move(probe));
    con->script_keys({13});  // no printer on this machine: the box says so
    run.keys(*con);
    int code = 0;
    try {
      code = run_program();
    } catch (const std::exception& e) {
      out << "exception: " << e.what() << "\n";
      code = 99;
    }
    out << "code " << code << "\n";
    for (const std::string& text : run.texts) out << (con->saw(text) ? "saw " : "missed ") << text << "\n";
    if (!con->shown.empty()) out << "last screen:\n" << con->shown.back() << "\n";
    out.close();
    _exit(0);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  std::vector<std::string> lines;
  std::ifstream in(report);
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  return lines;
}

void expect_run(const ModuleRun& run) {
  fs::path dir = fs::temp_directory_path() /
                 ("kpr_whole_" + std::to_string(::getpid()) + "_" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
  fs::remove_all(dir);
  fs::create_directories(dir);
  std::vector<std::string> report = run_module(dir, run);
  std::string all;
  for (auto& l : report) all += l + "\n";
  EXPECT_FALSE(report.empty()) << "the module's process reported nothing";
  if (!report.empty()) {
    EXPECT_EQ(report[0], "code 0") << all;
  }
  for (auto& l : report)
    if (l.rfind("missed ", 0) == 0 || l.rfind("exception", 0) == 0) ADD_FAILURE() << l << "\n" << all;
  fs::remove_all(dir);
}

}  // namespace

TEST(WholeModule, FromLoginToTheExitQuestion) {
  ModuleRun run;
  run.keys = [](Probe& con) {
    con.script_text("ADMIN");
    con.script_keys({13});
    con.script_text("demo");
    con.script_keys({13, 13});  // password, then the first-run text
    // The year field: 1900 is refused, 1901 taken.
    con.script_keys({25});      // Ctrl+Y empties the field
    con.script_text("1900");
    con.script_keys({13, 3});   // Enter, then PgDn ends the form
    con.script_keys({13});      // the refusal's box
    con.script_keys({25});
    con.script_text("1901");
    con.script_keys({3});
    con.script_text("0");       // main menu: 0 Zakończenie pracy modułu
    con.script_keys({13});      // "Tak"
  };
  run.texts = {"Brak drukarek zainstalowanych w systemie.", "Podaj identyfikator użytkownika", "Inicjacja systemu Qev KPR.", "Błędna wartość roku przetwarzania.",
               "Qev KPR [1901/", " bież.]", "1 Transakcje", "Koniec pracy modułu Qev KPR ?"};
  expect_run(run);
}

// A text defined for F2 in the workstation's macro file is typed by F2
// from the start: into the login's identifier field, and into a field of
// the key-definition form itself.
TEST(WholeModule, FunctionKeyMacrosTypeTheirTextsFromTheLoginOn) {
  ModuleRun run;
  run.prepare = [] {
    vars::set("DEFMEM2", "ADMIN");
    mem::save("QevKPRDE.MEM", "DEFMEM*");
    vars::reset();
  };
  run.keys = [](Probe& con) {
    con.script({Event::fkey(2), Event::key(key::Enter)});  // the identifier by F2
    con.script_text("demo");
    con.script_keys({key::Enter, key::Enter, key::PgDn});  // password, first-run text, parameters
    con.script_text("A4");                                   // "4 Definiowanie klawiszy"
    con.script({Event::key(key::Down), Event::fkey(2), Event::key(key::Esc)});  // F3's field by F2
    con.script_keys({key::Esc});
    con.script_text("0");
    con.script_keys({key::Enter});
  };
  run.texts = {"1 Transakcje", "Podaj definicje klawiszy funkcyjnych:", " F2: ADMIN", " F3: ADMIN",
               "Koniec pracy modułu Qev KPR ?"};
  expect_run(run);
}

// "1 Transakcje" → "1 Wprowadzanie transakcji": the first entry of a run
// asks for the batch kind; a new batch asks its month, identifier and the
// first posting order.
TEST(WholeModule, TheBatchEditorStartsFromTheMenu) {
  ModuleRun run;
  run.keys = [](Probe& con) {
    con.script_text("ADMIN");
    con.script_keys({key::Enter});
    con.script_text("demo");
    con.script_keys({key::Enter, key::Enter, key::PgDn});  // password, first-run text, parameters
    con.script_text("11");                                  // "1 Transakcje", "1 Wprowadzanie transakcji"
    con.script_keys({key::Enter});                          // the demo's batch kind
    con.script_keys({key::Enter});                          // its batch lines are created
    con.script_keys({key::Down});
    con.script_text("ZAK03");
    con.script_keys({key::Enter});
    con.script_text("Z/1");
    con.script_keys({key::Enter, key::Enter});              // number and the proposed date
    con.script_keys({key::Esc});                            // leaves the editor
    con.script_keys({key::Esc});
    con.script_text("0");
    con.script_keys({key::Enter});
  };
  run.texts = {"Wybierz rodzaj paczki PK", "WPROWADZANIE DOKUMENTÓW", "Identyfikator paczki: ZAK03",
               "PK: Z/1", "Koniec pracy modułu Qev KPR ?"};
  expect_run(run);
}
