// The whole module on the in-memory console: start, login, branch and data
// set, the first-run parameter dialog (a wrong year refused first), the main
// menu with the year in its header, and the exit question. It runs in a
// child process: the module changes the process's working directory,
// installation root and public variables for good.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <set>
#include <optional>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "demo/demo_installation.h"
#include "app/program_functions.h"
#include "framework/errors/error_handler.h"
#include "framework/launcher/launcher.h"
#include "framework/module_identity.h"
#include "framework/startup/startup.h"
#include "platform/console/memory_console.h"
#include "platform/core/dates.h"
#include "platform/core/error.h"
#include "platform/core/cp852.h"
#include "platform/text/codepage.h"
#include "platform/text/mem.h"
#include "platform/text/paths.h"
#include "platform/core/variables.h"

using namespace kpr;
namespace fs = std::filesystem;

namespace {

// What the screen showed at one wait: its cells (code page 852) and the
// dialog windows open over it.
struct Shot {
  std::vector<std::string> rows;
  std::vector<DialogInfo> dialogs;
};

// Keeps a dump of the screen at every wait for input.
class Probe : public MemoryConsole {
 public:
  std::vector<std::string> shown;
  std::vector<Shot> shots;
  // When the scripted event of this number (1 = the first) is taken, the
  // main screen is blanked first: what is drawn next is drawn over nothing.
  size_t blank_before = 0;
  bool saw(const std::string& utf8) const {
    for (const auto& s : shown)
      if (s.find(utf8) != std::string::npos) return true;
    return false;
  }

 protected:
  std::optional<Event> fetch(double seconds) override {
    shown.push_back(screen_dump());
    Shot shot;
    for (int r = 0; r < kRows; ++r) shot.rows.push_back(screen_bytes(r));
    shot.dialogs = dialogs();
    shots.push_back(std::move(shot));
    std::optional<Event> e = MemoryConsole::fetch(seconds);
    if (e && ++taken_ == blank_before && dialog_depth() == 0) clear_window();
    return e;
  }

 private:
  size_t taken_ = 0;
};

// What the child does before the module starts, the user's keys, and the
// texts the screens must have shown.
struct ModuleRun {
  std::function<void()> prepare = [] {};
  std::function<void(Probe&)> keys;
  std::vector<std::string> texts;
  // Further findings on what was shown; each line is a fault.
  std::function<std::vector<std::string>(const Probe&)> check = [](const Probe&) { return std::vector<std::string>{}; };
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
    for (const std::string& fault : run.check(*con)) out << "fault " << fault << "\n";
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

// The test's own folder, empty.
fs::path fresh_folder() {
  fs::path dir = fs::temp_directory_path() /
                 ("kpr_whole_" + std::to_string(::getpid()) + "_" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}

// A run in `dir` that ended well and saw what it had to.
void expect_run_in(const fs::path& dir, const ModuleRun& run) {
  std::vector<std::string> report = run_module(dir, run);
  std::string all;
  for (auto& l : report) all += l + "\n";
  EXPECT_FALSE(report.empty()) << "the module's process reported nothing";
  if (!report.empty()) {
    EXPECT_EQ(report[0], "code 0") << all;
  }
  for (auto& l : report)
    if (l.rfind("missed ", 0) == 0 || l.rfind("exception", 0) == 0 || l.rfind("fault ", 0) == 0)
      ADD_FAILURE() << l << "\n" << all;
}

void expect_run(const ModuleRun& run) {
  const fs::path dir = fresh_folder();
  expect_run_in(dir, run);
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

// "8 Operacje na zbiorach": an index rebuild and a reorganisation of the
// book say when they are done.
TEST(WholeModule, TableMaintenanceSaysWhenItIsDone) {
  ModuleRun run;
  run.keys = [](Probe& con) {
    con.script_text("ADMIN");
    con.script_keys({key::Enter});
    con.script_text("demo");
    con.script_keys({key::Enter, key::Enter, key::PgDn});
    con.script_text("A811");
    con.script_keys({key::Enter, key::Esc});
    con.script_text("21");
    con.script_keys({key::Enter, key::Esc, key::Esc, key::Esc, key::Esc});
    con.script_text("0");
    con.script_keys({key::Enter});
  };
  run.texts = {"Indeksowanie zbioru OR (Księga) zakończone.", "Reorganizacja zbioru OR (Księga) zakończona.",
               "Koniec pracy modułu Qev KPR ?"};
  expect_run(run);
}

namespace {

// The login, the first-run text and the parameters, up to the main menu.
void to_main_menu(Probe& con) {
  con.script_text("ADMIN");
  con.script_keys({key::Enter});
  con.script_text("demo");
  con.script_keys({key::Enter, key::Enter, key::PgDn});
}

bool shows(const Shot& s, const std::string& utf8) {
  for (const std::string& row : s.rows)
    if (cp::to_utf8(row).find(utf8) != std::string::npos) return true;
  return false;
}

struct ScreenCase {
  const char* name;
  const char* keys;    // from the main menu
  int answers;         // message boxes answered with Enter on the way
  const char* marker;  // a text only the screen shows
  bool dialog;         // a dialog window: its cells and its edge; else rows 3 to 23
  int leave;           // Esc presses back to the main menu
  std::vector<int> more = {};    // keys after the answers (a form confirmed)
  const char* header = nullptr;  // the title the header row keeps meanwhile
};

// The screen's area as the child saw it: per row, the screen's cells and
// the main menu's beneath them (code page 852), and the child's faults.
struct SeenArea {
  std::map<int, std::pair<std::string, std::string>> rows;
  std::vector<std::string> faults;
};

// Opens the screen from the main menu, with the menu beneath it or (blank)
// over a screen blanked just before the key that opens it.
SeenArea seen_area(const ScreenCase& k, bool blank) {
  ModuleRun run;
  run.keys = [k, blank](Probe& con) {
    to_main_menu(con);
    con.script_text(k.keys);
    if (blank) con.blank_before = con.script_left();
    for (int i = 0; i < k.answers; ++i) con.script_keys({key::Enter});
    for (int code : k.more) con.script_keys({code});
    for (int i = 0; i < k.leave; ++i) con.script_keys({key::Esc});
    con.script_text("0");
    con.script_keys({key::Enter});
  };
  run.check = [k, blank](const Probe& con) {
    std::vector<std::string> out;
    const Shot* menu = nullptr;
    const Shot* screen = nullptr;
    for (const Shot& s : con.shots) {
      if (!menu) {
        if (shows(s, "0 Zakończenie pracy modułu") && s.dialogs.empty()) menu = &s;
        continue;
      }
      if (shows(s, k.marker) && (k.dialog ? !s.dialogs.empty() : s.dialogs.empty())) {
        screen = &s;
        break;
      }
    }
    if (!menu || !screen) return std::vector<std::string>{"the main menu or the screen was not seen"};
    for (const std::string& row : screen->rows)
      for (const char* box : {"Indeksowanie zbioru:", "Indeksowanie bieżącego zbioru"})
        if (cp::to_utf8(row).find(box) != std::string::npos) out.push_back("the index rebuild's box stays");
    if (k.header && !blank && cp::to_utf8(screen->rows[0]).find(k.header) == std::string::npos)
      out.push_back("the header row lost its title: " + cp::to_utf8(screen->rows[0]));
    int top = 3, left = 0, bottom = 23, right = 79;
    if (k.dialog) {
      // The window, its caption and its edge (which keeps off the header
      // rows and the status line).
      const DialogInfo& d = screen->dialogs.back();
      // The edge is whole: the window and its caption lie inside it.
      if (d.top - (d.title_bar ? 1 : 0) - 1 < Console::kEdgeFirstRow || d.top + d.rows > Console::kEdgeLastRow ||
          d.left < 1 || d.left + d.cols > Console::kCols - 1)
        out.push_back("the window's edge is cut: rows " + std::to_string(d.top) + " to " +
                      std::to_string(d.top + d.rows - 1) + (d.title_bar ? " with its caption" : ""));
      top = d.top - (d.title_bar ? 1 : 0), bottom = d.top + d.rows - 1;
      if (top - 1 >= Console::kEdgeFirstRow) --top;
      if (bottom + 1 <= Console::kEdgeLastRow) ++bottom;
      left = std::max(0, d.left - 1), right = std::min(Console::kCols - 1, d.left + d.cols);
    }
    for (int r = std::max(top, 0); r <= std::min(bottom, Console::kRows - 1); ++r) {
      // Beside a caption on a header row there is no edge: the header's.
      const bool edge_row = r >= Console::kEdgeFirstRow && r <= Console::kEdgeLastRow;
      const int l = k.dialog && !edge_row ? left + 1 : left, rr = k.dialog && !edge_row ? right - 1 : right;
      const size_t from = size_t(l), n = size_t(rr - l + 1);
      out.push_back("area " + std::to_string(r) + " " + cp::to_utf8(screen->rows[size_t(r)].substr(from, n)));
      out.push_back("menu " + std::to_string(r) + " " + cp::to_utf8(menu->rows[size_t(r)].substr(from, n)));
    }
    return out;
  };
  fs::path dir = fs::temp_directory_path() / ("kpr_whole_" + std::to_string(::getpid()) + "_screen_area");
  fs::remove_all(dir);
  fs::create_directories(dir);
  SeenArea seen;
  std::string all;
  for (const std::string& l : run_module(dir, run)) {
    all += l + "\n";
    for (const char* kind : {"fault area ", "fault menu "}) {
      if (l.rfind(kind, 0) != 0) continue;
      std::istringstream in(l.substr(std::string(kind).size()));
      int r = 0;
      in >> r;
      std::string rest = l.substr(std::string(kind).size() + std::to_string(r).size() + 1);
      (kind[6] == 'a' ? seen.rows[r].first : seen.rows[r].second) = cp::from_utf8(rest);
    }
    if ((l.rfind("fault ", 0) == 0 && l.rfind("fault area ", 0) != 0 && l.rfind("fault menu ", 0) != 0) ||
        l.rfind("missed ", 0) == 0 || l.rfind("exception", 0) == 0)
      seen.faults.push_back(l);
  }
  if (seen.rows.empty()) seen.faults.push_back("nothing seen:\n" + all);
  fs::remove_all(dir);
  return seen;
}

}  // namespace

namespace {

// From the main menu: one batch of the demo's kind entered and posted,
// revenue 1,000.00 in column 07 ("FV/1") and costs 400.00 in column 10
// ("FZ/1"); back in the main menu.
void post_a_small_batch(Probe& con) {
    con.script_text("11");                                  // the batch editor
    con.script_keys({key::Enter, key::Enter});              // the demo's batch kind, its files made
    con.script_keys({key::Down});
    con.script_text("ZAK01");
    con.script_keys({key::Enter});
    con.script_text("Z/1");
    con.script_keys({key::Enter, key::Enter});              // the number and the proposed date
    con.script_text("D");
    // Each line: the number proposed; the code; the amount emptied and
    // typed; customer and date as proposed; the document; description and
    // remarks as they are.
    for (auto [code, amount, document] : {std::tuple{"07000", "1000", "FV/1"}, std::tuple{"10000", "400", "FZ/1"}}) {
      con.script_keys({key::Enter, 25});
      con.script_text(code);
      con.script_keys({25});
      con.script_text(amount);
      con.script_keys({key::Enter, key::Enter, key::Enter, 25});
      con.script_text(document);
      con.script_keys({key::Enter, key::Enter, key::Enter});
    }
    con.script_keys({key::Esc, key::Esc});                  // no third line; the editor left
    con.script_text("3");                                   // "3 Zapis do księgi"
    con.script_keys({key::Enter, key::Enter, key::Enter});  // the batch kind, "Kontynuacja", done
    con.script_keys({key::Esc});
}

}  // namespace

// A fresh demo, one batch posted: revenue 1,000.00 in column 07 and costs
// 400.00 in column 10. The income summary and the tax calculator (with the
// demo's definitions of revenue and costs) show them.
TEST(WholeModule, APostedBatchShowsInTheIncomeSummaryAndTheTaxCalculator) {
  ModuleRun run;
  run.keys = [](Probe& con) {
    to_main_menu(con);
    post_a_small_batch(con);
    con.script_text("27");                                  // the income summary
    con.script_keys({key::Esc});
    con.script_text("8");                                   // the tax calculator
    con.script_keys({key::PgDn, key::Esc, key::Esc});
    con.script_text("0");
    con.script_keys({key::Enter});
  };
  run.texts = {"Zapis do księgi przebiegł poprawnie.", "Koniec pracy modułu Qev KPR ?"};
  run.check = [](const Probe& con) {
    // A row of a screen showing the marker, with both texts.
    auto row_with = [&con](const char* marker, const char* label, const char* amount) {
      for (const Shot& s : con.shots)
        if (shows(s, marker))
          for (const std::string& row : s.rows) {
            const std::string r = cp::to_utf8(row);
            if (r.find(label) != std::string::npos && r.find(amount) != std::string::npos) return true;
          }
      return false;
    };
    std::vector<std::string> out;
    if (!row_with("Obroty miesięczne", "Razem przychody", "1,000.00")) out.push_back("summary: no revenue");
    if (!row_with("Obroty miesięczne", "Razem koszty", "400.00")) out.push_back("summary: no costs");
    if (!row_with("Obroty miesięczne", "Razem (dochód)", "600.00")) out.push_back("summary: no income");
    if (!row_with("F2 - wydruk", "Przychody", "1,000.00")) out.push_back("calculator: no revenue");
    if (!row_with("F2 - wydruk", "Koszty", "400.00")) out.push_back("calculator: no costs");
    if (!row_with("F2 - wydruk", "Dochód..", "600.00")) out.push_back("calculator: no income");
    return out;
  };
  expect_run(run);
}

// "3 Wydruki" -> "1" -> "6 Księga według kontrahentów" on the screen: the
// report opens on short title lines, and Right shows the amount columns
// beyond the window from the first screen on, no PgDn needed.
TEST(WholeModule, TheCounterpartyBookPreviewPansRightOnItsFirstScreen) {
  ModuleRun run;
  run.keys = [](Probe& con) {
    to_main_menu(con);
    post_a_small_batch(con);
    con.script_text("316");
    con.script_keys({key::Enter, key::PgDn});  // "Ekran", the whole range
    for (int i = 0; i < 15; ++i) con.script_keys({key::Right});
    con.script_keys({key::Esc, key::Esc, key::Esc, key::Esc});
    con.script_text("0");
    con.script_keys({key::Enter});
  };
  run.texts = {"Transakcje według kontrahentów", "Koniec pracy modułu Qev KPR ?"};
  run.check = [](const Probe& con) {
    bool opened = false, amounts = false;
    for (const Shot& s : con.shots) {
      if (!shows(s, "Przeglądanie zbioru")) continue;
      if (!opened && shows(s, "1,000.00")) return std::vector<std::string>{"the amounts fit the first view"};
      opened = true;
      amounts = amounts || (shows(s, "1,000.00") && shows(s, "400.00") && !shows(s, "FV/1"));
    }
    if (!amounts) return std::vector<std::string>{"Right never showed the amounts"};
    return std::vector<std::string>{};
  };
  expect_run(run);
}

// The demo's help texts: the hint line with " F1-POMOC " and the text F1
// opens, on the main menu, on a register's command bar and in a box.
TEST(WholeModule, HelpOpensOnTheMenuARegisterAndABox) {
  ModuleRun run;
  run.keys = [](Probe& con) {
    to_main_menu(con);
    con.script_pause(1);                    // the hint line of "0 Zakończenie pracy modułu"
    con.script({Event::fkey(1)});
    con.script_keys({key::Esc});
    con.script_text("21");                  // the column register: "Szukaj", F1 typed ahead
    con.script({Event::fkey(1)});
    con.script_keys({key::Esc, key::Esc});
    con.script_text("7");                   // the income summary
    con.script({Event::fkey(1)});
    con.script_keys({key::Esc, key::Esc, key::Esc});
    con.script_text("0");
    con.script_keys({key::Enter});
  };
  run.texts = {"Zakończenie pracy z modułem", "Kończy pracę z modułem Qev KPR; program pyta o potwierdzenie.",
               "Szuka wiersza według wpisanego początku klucza.",
               "\"Bez remanentu\" / \"Z remanentem\" przelicza zestawienie, \"Wydruk\"",
               "Koniec pracy modułu Qev KPR ?"};
  run.check = [](const Probe& con) {
    std::vector<std::string> out;
    int windows = 0, marked = 0;
    for (const Shot& s : con.shots) {
      windows += shows(s, "P O M O C");
      marked += cp::to_utf8(s.rows[24]).find(" F1-POMOC ") != std::string::npos;
    }
    if (windows < 3) out.push_back("help windows seen: " + std::to_string(windows));
    if (marked == 0) out.push_back("no hint line with F1-POMOC");
    return out;
  };
  expect_run(run);
}

// With the authoring setting on, Shift+F1 on a menu item edits the demo's
// text of its topic, and F1 shows the text as saved.
TEST(WholeModule, TheHelpEditorEditsTheDemosTextWhenAuthoringIsOn) {
  ModuleRun run;
  run.prepare = [] { ::setenv("RMAKE", "1", 1); };
  run.keys = [](Probe& con) {
    to_main_menu(con);
    con.script_keys({key::ShiftF1, key::Enter});  // "Modyfikacja helpa dla systemu 15"
    con.script_keys({key::Enter});                // the hint line as it is
    con.script_text("Zamyka");                    // over "Kończy"
    con.script(Event::ctrl_key('W'));
    con.script_pause(1);
    con.script({Event::fkey(1)});
    con.script_keys({key::Esc});
    con.script_text("0");
    con.script_keys({key::Enter});
  };
  run.texts = {"Help dla pola __KONIEC", "Modyfikacja helpa dla systemu 15", "Zamyka pracę z modułem Qev KPR",
               "Koniec pracy modułu Qev KPR ?"};
  run.check = [](const Probe& con) {
    for (const Shot& s : con.shots)
      if (shows(s, "Strzałki - przewijanie, Esc - wyjście") && shows(s, "Zamyka pracę z modułem Qev KPR"))
        return std::vector<std::string>{};
    return std::vector<std::string>{"F1 did not show the edited text"};
  };
  expect_run(run);
}

// Every screen opened from the main menu clears what it owns: inside its
// area (a full screen's frame, or a dialog window with its edge) it shows
// exactly what it shows over a blank screen, so nothing of the menu's
// labels is left; and the box of an index rebuild on the way is gone.
TEST(WholeModule, ScreensOpenedOverTheMainMenuKeepNothingOfIt) {
  const ScreenCase cases[] = {
      {"book by month", "25", 0, "PRZEGLĄDANIE KSIĘGI", false, 2},
      {"book by column", "22", 0, "PRZEGLĄDANIE KSIĘGI", false, 2},
      {"book by counterparty", "26", 1, "KSIĘGA WEDŁUG KONTRAHENTÓW", false, 2},
      {"column register", "21", 0, "KOLUMNY KSIĘGI", false, 2},
      {"column definitions", "A91", 0, "DEFINICJA KOLUMN", false, 3},
      {"batch kinds", "A92", 0, "USTAWIANIE KATALOGÓW DLA PACZEK PK", false, 3},
      {"tax scale", "A94", 0, "DEFINIOWANIE SKALI PODATKOWEJ", false, 3},
      {"tax definitions", "A95", 0, "PRZYCHODY, KOSZTY, ODLICZENIA", false, 3},
      {"income summary", "27", 0, "Bez remanentu", true, 2, {}, "KSIĘGA"},
      {"tax calculator", "28", 0, "F2 - wydruk", true, 2, {key::PgDn}, "KSIĘGA"},
      {"processing parameters", "A11", 0, "Dostępne jedynie dla Administratora", true, 3, {}, "PARAMETRY SYSTEMU"},
      {"book print parameters", "A13", 0, "Ostatni numer strony", true, 3, {}, "PARAMETRY SYSTEMU"},
      {"information", "AI", 0, "Wersja bibliotek (Qev): 14.760.0001", true, 2},
      {"archive", "A83", 0, "Archiwacja zestawu danych", true, 3},
      {"restore", "A84", 0, "Odtwarzanie zbioru archiwum", true, 3},
      {"column definitions print", "311", 0, "Ekran", true, 3},
  };
  for (const ScreenCase& k : cases) {
    SCOPED_TRACE(k.name);
    const SeenArea over_menu = seen_area(k, false);
    const SeenArea over_blank = seen_area(k, true);
    for (const auto& f : over_menu.faults) ADD_FAILURE() << f;
    for (const auto& f : over_blank.faults) ADD_FAILURE() << f;
    for (const auto& [r, cells] : over_menu.rows) {
      const auto there = over_blank.rows.find(r);
      if (there == over_blank.rows.end()) continue;
      const std::string& screen = cells.first;
      const std::string& menu = cells.second;
      const std::string& alone = there->second.first;
      std::string kept;
      for (size_t c = 0; c < screen.size() && c < alone.size() && c < menu.size(); ++c)
        if (screen[c] != alone[c] && screen[c] == menu[c] && screen[c] != ' ') kept += screen[c];
      EXPECT_EQ(kept, "") << "row " << r << " keeps the menu's \"" << cp::to_utf8(kept) << "\":\n"
                          << cp::to_utf8(screen) << "\n" << cp::to_utf8(alone);
    }
  }
}

namespace {

// The bytes of every file below a directory but the indexes (the opener
// builds them as a year is opened), by its path there.
std::map<std::string, std::string> files_below(const fs::path& dir) {
  std::map<std::string, std::string> out;
  if (!fs::exists(dir)) return out;
  for (auto& e : fs::recursive_directory_iterator(dir))
    if (e.is_regular_file() && e.path().extension() != ".NTX" && e.path().extension() != ".ntx") {
      std::ifstream in(e.path(), std::ios::binary);
      out[fs::relative(e.path(), dir).string()] = std::string(std::istreambuf_iterator<char>(in), {});
    }
  return out;
}

}  // namespace

// A fresh demo: one batch posted (revenue 1,000.00, costs 400.00), December
// closed with the year after it, the next year closed too, and the whole
// data set backed up onto drive C. Then the installation is gone but for
// the archive's volumes; a new one restores the backup: both closed years
// come back byte for byte, and the first, chosen from the year list, shows
// its book's totals through its own main menu.
TEST(WholeModule, ClosedYearsComeBackFromABackupIntoANewInstallation) {
  const fs::path dir = fresh_folder();
  ModuleRun close_and_back_up;
  close_and_back_up.keys = [](Probe& con) {
    to_main_menu(con);
    post_a_small_batch(con);
    con.script_text("41");                                   // the month close, then the year's
    con.script_keys({key::Enter, key::Enter});               // the close, "Zamknięto miesiąc 12."
    con.script_keys({key::Enter, key::Enter, key::PgDn});    // no inventory, the question, the new year
    con.script_keys({key::Esc, key::Enter});                 // no carry, the close's message
    con.script_text("2");                                    // the next year's close
    con.script_keys({key::Enter, key::Enter, key::PgDn, key::Esc, key::Enter, key::Esc});
    con.script_text("A83");                                  // the backup: "Całość", the dialog, the box
    con.script_keys({key::Left, key::Enter, key::PgDn, key::Esc, key::Esc, key::Esc});
    con.script_text("0");
    con.script_keys({key::Enter});
  };
  close_and_back_up.texts = {"Zapis do księgi przebiegł poprawnie.", "Procedura zamknięcia roku zakończyła się poprawnie.",
                             "Archiwacja zakończona poprawnie!", "Koniec pracy modułu Qev KPR ?"};
  expect_run_in(dir, close_and_back_up);
  const auto closed = files_below(dir / "C" / "TQ" / "DEMO" / "KPR" / "ARCH");
  std::set<std::string> years;
  for (const auto& [name, bytes] : closed) years.insert(name.substr(0, name.find('/')));
  ASSERT_EQ(years.size(), 2u) << closed.size();

  // Nothing left but the archive.
  const fs::path kept = fs::path(dir.string() + "_archive");
  fs::remove_all(kept);
  fs::create_directories(kept);
  for (auto& e : fs::directory_iterator(dir / "C"))
    if (e.path().filename().string().starts_with("ARC_KSIE.")) fs::copy_file(e.path(), kept / e.path().filename());
  ASSERT_FALSE(fs::is_empty(kept));
  fs::remove_all(dir);
  fs::create_directories(dir / "C");
  for (auto& e : fs::directory_iterator(kept)) fs::copy_file(e.path(), dir / "C" / e.path().filename());
  fs::remove_all(kept);

  ModuleRun restore_and_open;
  restore_and_open.keys = [](Probe& con) {
    to_main_menu(con);
    con.script_text("A84");                                  // the restore from drive C
    con.script_keys({key::Enter, key::Enter, key::Enter, key::Enter, key::Esc, key::Esc});
    con.script_text("7");                                    // the year list: the first closed year
    con.script_keys({key::Down, key::Enter, key::Esc});
    con.script_text("17");                                   // its book's income summary
    con.script_keys({key::Esc, key::Esc});
    con.script_text("0");
    con.script_keys({key::Enter});
  };
  restore_and_open.texts = {"Odtwarzanie poprawne!", " arch.]", "+Razem przychody........................    1,000.00",
                            "-Razem koszty...........................      400.00",
                            "Razem (dochód)..........................      600.00", "Koniec pracy modułu Qev KPR ?"};
  expect_run_in(dir, restore_and_open);
  // Every table and the parameter file of both years, as closed.
  const auto restored = files_below(dir / "C" / "TQ" / "DEMO" / "KPR" / "ARCH");
  EXPECT_EQ(closed.size(), 14u);
  for (const auto& [name, bytes] : closed) EXPECT_TRUE(restored.count(name) && restored.at(name) == bytes) << name;
  for (const auto& [name, bytes] : restored) EXPECT_TRUE(closed.count(name)) << name;
  fs::remove_all(dir);
}

namespace {

// A file below the installation root, found whatever the case of its name.
std::optional<fs::path> file_below_root(const std::string& name) {
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(paths::root(), ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    std::string n = it->path().filename().string();
    std::transform(n.begin(), n.end(), n.begin(), [](unsigned char c) { return char(std::toupper(c)); });
    if (n == name) return it->path();
  }
  return std::nullopt;
}

std::string file_text(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The first shot showing the text, or nullptr.
const Shot* shot_with(const Probe& con, const std::string& utf8) {
  for (const Shot& s : con.shots)
    if (shows(s, utf8)) return &s;
  return nullptr;
}

}  // namespace

// "1 Transakcje" -> "2 Generator" -> "1 Algorytmy": with no algorithm the
// name of a new one is asked on row 22 inside the screen's frame, whose
// edges stay; with one, the list's box has its whole top edge around its
// title.
TEST(WholeModule, TheGeneratorsPromptAndListKeepTheirEdges) {
  ModuleRun asked;
  asked.keys = [](Probe& con) {
    to_main_menu(con);
    con.script_text("121");
    con.script_keys({key::Esc, key::Esc, key::Esc});
    con.script_text("0");
    con.script_keys({key::Enter});
  };
  asked.check = [](const Probe& con) -> std::vector<std::string> {
    const Shot* s = shot_with(con, "Nazwa zbioru z algorytmami");
    if (!s) return {"the name was not asked"};
    const std::string& above = s->rows[21];
    const std::string& row = s->rows[22];
    if (above[0] == ' ' || row[0] != above[0] || row[79] != above[79])
      return {"row 22 lost the frame's edges:\n" + cp::to_utf8(above) + "\n" + cp::to_utf8(row)};
    return {};
  };
  expect_run(asked);

  ModuleRun listed;
  listed.prepare = [] {
    const auto register_file = file_below_root("PAR.WZO");
    if (register_file) std::ofstream(register_file->parent_path() / "TEST.ALG");
  };
  listed.keys = asked.keys;
  listed.check = [](const Probe& con) -> std::vector<std::string> {
    const Shot* s = shot_with(con, "WYBÓR ALGORYTMU TWORZENIA PK");
    if (!s) return {"the list was not shown"};
    for (const std::string& row : s->rows) {
      const std::string r = cp::to_utf8(row);
      if (r.find("WYBÓR ALGORYTMU") == std::string::npos) continue;
      if (r.find("┌ WYBÓR ALGORYTMU TWORZENIA PK ┐") == std::string::npos) return {"no top edge: " + r};
      return {};
    }
    return {"no title row"};
  };
  expect_run(listed);
}

// "A" -> "9" -> "5": the data set's name stops a blank short of the lower
// column code.
TEST(WholeModule, TheDefinitionsRegisterLeavesABlankBeforeTheColumnCode) {
  ModuleRun run;
  run.keys = [](Probe& con) {
    to_main_menu(con);
    con.script_text("A95");
    con.script_keys({key::Esc, key::Esc, key::Esc});
    con.script_text("0");
    con.script_keys({key::Enter});
  };
  run.check = [](const Probe& con) -> std::vector<std::string> {
    const Shot* s = shot_with(con, "PRZYCHODY, KOSZTY, ODLICZENIA");
    if (!s) return {"the register was not shown"};
    const std::string name = cp::from_utf8("Księga przychodó");
    int rows = 0;
    for (size_t r = 7; r < 23; ++r) {
      const std::string& row = s->rows[r];
      if (row.find(name) == std::string::npos) continue;
      ++rows;
      // The name at column 43, 16 characters, a blank, the code at 60.
      if (row.substr(43, 17) != name + " " || row[60] == ' ') return {"the name runs into the code: " + cp::to_utf8(row)};
    }
    if (rows == 0) return {"no row names the data set"};
    return {};
  };
  expect_run(run);
}

// "A" -> "8" -> "3", "Całość": the drive list opened with Space and C:
// chosen, Enter moves on to the compression and OK; the backup is made.
TEST(WholeModule, AfterTheDriveIsChosenEnterMovesOnToTheBackup) {
  ModuleRun run;
  run.keys = [](Probe& con) {
    to_main_menu(con);
    con.script_text("A83");
    con.script_keys({key::Left, key::Enter});    // "Całość"
    con.script_keys({key::Enter, key::Enter});   // name, description
    con.script_keys({key::Space, key::Enter});   // the list opened, C: chosen
    con.script_keys({key::Enter, key::Enter, key::Enter});  // drive, compression, OK
    con.script_keys({key::Esc});                 // the closing box
    con.script_keys({key::Esc, key::Esc});
    con.script_text("0");
    con.script_keys({key::Enter});
  };
  run.texts = {"Archiwacja zakończona poprawnie!", "Koniec pracy modułu Qev KPR ?"};
  expect_run(run);
}

namespace {

// The launcher on the in-memory console in a process of its own, in the
// installation laid out in the current directory: its findings go to
// "launcher.txt" there, one line each, for the module's run to report.
void run_launcher(const std::function<void(Probe&)>& keys, const std::vector<std::string>& texts) {
  const fs::path report = fs::current_path() / "launcher.txt";
  pid_t pid = fork();
  if (pid == 0) {
    std::ofstream out(report);
    auto probe = std::make_unique<Probe>();
    Probe* con = probe.get();
    install_console(std::move(probe));
    keys(*con);
    register_program_functions();
    GCFGNS("WinVant");
    GCFGNSS("Win VANT");
    USER_SYSTEM(9);
    SETSHELL();
    int code = 0;
    try {
      ERRORSYS();
      STARTER(Value(9), Value("MIP"));
    } catch (const ModuleExit& e) {
      code = e.code();
    } catch (const std::exception& e) {
      out << "fault launcher: " << e.what() << "\n";
    }
    CLEARSHELL();
    if (code != 0) out << "fault launcher ended with " << code << "\n";
    for (const std::string& text : texts)
      if (!con->saw(text)) out << "fault launcher missed " << text << "\n";
    if (!con->shown.empty()) out << "launcher's last screen:\n" << con->shown.back() << "\n";
    out.close();
    _exit(0);
  }
  int status = 0;
  waitpid(pid, &status, 0);
}

std::vector<std::string> launcher_faults() {
  std::vector<std::string> faults;
  std::ifstream in(fs::path(paths::root()) / "launcher.txt");
  std::string all;
  for (std::string l; std::getline(in, l);) all += l + "\n";
  if (all.empty()) return {"the launcher reported nothing"};
  if (all.find("fault ") != std::string::npos) faults.push_back(all);
  return faults;
}

}  // namespace

// The bookkeeper's own firm: in the launcher, "A Administracja" -> "F Firma
// i zestawy danych" opens the branch register, where "Aktualizuj" changes
// the firm's name and address lines; the ledger's statutory book, printed
// to a file, carries them in its heading, and the print says where the
// file went. At the start the missing printer's message says what works
// without one and how one is added.
TEST(WholeModule, TheFirmEnteredInTheLauncherHeadsTheBook) {
  ModuleRun run;
  run.prepare = [] {
    run_launcher(
        [](Probe& con) {
          con.script_text("ADMIN");
          con.script_keys({key::Enter});
          con.script_text("demo");
          con.script_keys({key::Enter});
          con.script_text("AF");  // the branch register
          con.script_text("A");   // "Aktualizuj" the demo's branch
          con.script_keys({key::Enter, key::Enter});  // its code and directory
          for (const char* line : {"Biuro Rachunkowe Lipa", "ul. Lipowa 5", "31-000 Kraków"}) {
            con.script_keys({25});
            con.script_text(line);
            con.script_keys({key::Enter});
          }
          con.script_keys({key::PgDn});
          con.script_keys({key::Esc});  // the register left
          con.script_keys({key::Esc, key::Esc, key::Enter});  // the submenu, the end question, "Tak"
        },
        {"Obsługa oddziałów", "Podaj parametry oddziału:", "Zakończyć pracę?"});
  };
  run.keys = [](Probe& con) {
    to_main_menu(con);
    post_a_small_batch(con);
    con.script_text("317");                   // "Wydruk księgi"
    con.script_keys({key::Down, key::Down, key::Enter});  // "Zbiór"
    con.script_keys({key::Enter});            // WYDRUK.PRN
    con.script_keys({key::Enter});            // the processing month
    con.script_pause(1);                      // no key typed ahead into the print
    con.script_keys({key::Enter});            // where the file went
    con.script_keys({key::Esc, key::Esc, key::Esc});
    con.script_text("0");
    con.script_keys({key::Enter});
  };
  run.texts = {"Drukarkę dodaje się w systemie jako kolejkę CUPS", "Wydruk zapisano w zbiorze:", "WYDRUK.PRN",
               "Koniec pracy modułu Qev KPR ?"};
  run.check = [](const Probe&) {
    std::vector<std::string> out = launcher_faults();
    const auto printed = file_below_root("WYDRUK.PRN");
    if (!printed) {
      out.push_back("no print file");
      return out;
    }
    const std::string text = file_text(*printed);
    const std::string head = text.substr(0, std::min<size_t>(text.size(), 4000));
    for (const char* line : {"Biuro Rachunkowe Lipa", "ul. Lipowa 5", "31-000 Kraków"})
      if (head.find(cp::from_utf8(line)) == std::string::npos) out.push_back(std::string("the heading lacks ") + line);
    if (text.find(cp::from_utf8("Przykładowa Firma")) != std::string::npos) out.push_back("the demo's firm is printed");
    if (head.find(cp::from_utf8("Księga przychodów i rozchodów za miesiąc")) == std::string::npos)
      out.push_back("not the book's heading:\n" + cp::to_utf8(head));
    return out;
  };
  expect_run(run);
}

// F1 on "Szukaj" of the customer register tells of the search dialog the
// command opens.
TEST(WholeModule, HelpOnTheCustomerSearchTellsOfItsDialog) {
  ModuleRun run;
  run.keys = [](Probe& con) {
    to_main_menu(con);
    con.script_text("A93");
    con.script({Event::fkey(1)});
    con.script_keys({key::Esc, key::Esc, key::Esc, key::Esc});
    con.script_text("0");
    con.script_keys({key::Enter});
  };
  run.texts = {"Otwiera okno \"Podaj parametry wyszukiwania.\"", "Koniec pracy modułu Qev KPR ?"};
  expect_run(run);
}
