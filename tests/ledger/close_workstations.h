// Two or more workstations on the close fixture's data set, each a process
// of its own: a station runs its work on a screen of its own and sends the
// texts of its boxes back when it ends; the test holds one at a step of its
// work (it stops itself there) while another acts.
#pragma once

#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <filesystem>
#include <map>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "framework/data_sets/locking.h"
#include "ledger/batches/batch_editor.h"
#include "ledger/closes/column_layout.h"
#include "platform/text/codepage.h"
#include "registers/customers_table.h"
#include "tests/file_bytes.h"
#include "tests/ledger/batch_editor_fixture.h"
#include "tests/ledger/close_fixture.h"
#include "tests/ledger/customers_fixture.h"
#include "tests/ledger/workstation_console.h"
#include "tests/write_counter.h"
#include "ui/registers/form_register.h"

namespace kpr::testing_support {

struct CloseWorkstationsFixture : CloseFixture {
  using path = std::filesystem::path;

  // A workstation process: `work` runs on a screen of its own, and the
  // texts of its boxes come back through `out` when it ends.
  pid_t station(const std::function<void()>& work, int out[2], const std::function<void()>& before = {}) {
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::prctl(PR_SET_PDEATHSIG, SIGKILL);
      if (::getppid() != parent) ::_exit(3);
      ::alarm(120);
      // Job control meant for the test never continues a stopped one.
      ::setpgid(0, 0);
      ::close(out[0]);
      install_console(std::make_unique<WorkstationConsole>());
      if (before) before();
      boxes.clear();
      try {
        work();
      } catch (...) {
        ::_exit(4);
      }
      std::string all;
      for (const std::string& b : boxes) all += b + "\n";
      for (size_t at = 0; at < all.size();) {
        const ssize_t n = ::write(out[1], all.data() + at, all.size() - at);
        if (n <= 0) ::_exit(5);
        at += size_t(n);
      }
      ::_exit(0);
    }
    ::close(out[1]);
    return pid;
  }

  // A station that stops itself where `arm`, run in it before its work,
  // has it call the stop it is given: the test is told through a pipe and
  // answered once it sees the station stopped; -1 (the station gone) when
  // it never got there.
  pid_t stopped_station(const std::function<void()>& work, int out[2],
                        const std::function<void(const std::function<void()>& stop)>& arm) {
    int ready[2];
    if (::pipe(ready) != 0) return -1;
    const pid_t pid = station(work, out, [&] {
      ::close(ready[0]);
      arm([fd = ready[1]] {
        if (::write(fd, "s", 1) != 1) ::_exit(6);
        ::raise(SIGSTOP);
      });
    });
    ::close(ready[1]);
    char c = 0;
    const bool reached = ::read(ready[0], &c, 1) == 1;
    ::close(ready[0]);
    int status = 0;
    if (reached && ::waitpid(pid, &status, WUNTRACED) == pid && WIFSTOPPED(status)) return pid;
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    ::close(out[0]);
    return -1;
  }

  // What a station sent, and its exit code.
  static std::string answer(pid_t pid, int out, int* code) {
    std::string all;
    char buf[4096];
    for (ssize_t n; (n = ::read(out, buf, sizeof buf)) != 0;) {
      if (n < 0) {
        if (errno == EINTR) continue;
        break;
      }
      all.append(buf, size_t(n));
    }
    ::close(out);
    int status = 0;
    ::waitpid(pid, &status, 0);
    *code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return all;
  }

  // B's boxes: a question is answered with its last button ("Rezygnacja"
  // of a wait for a held table, of a close's question), a form is
  // confirmed as it stands, a message is acknowledged.
  void answer_with_last_button() {
    functions::add("MYALERT", [this](std::span<Value> a) -> Value {
      boxes.push_back(arg(a, 1).is_text() ? arg(a, 1).text() : std::string());
      const Value& buttons = arg(a, 2);
      if (buttons.is_array() && !buttons.arr().empty() && buttons.arr().front().is_text())
        return Value(int(buttons.arr().size()));
      return Value(1);
    });
  }

  struct Identity {
    dev_t dev = 0;
    ino_t ino = 0;
    bool operator==(const Identity&) const = default;
  };
  std::optional<Identity> identity(const path& p) {
    struct stat st {};
    if (::lstat(p.c_str(), &st) != 0) return std::nullopt;
    return Identity{st.st_dev, st.st_ino};
  }

  // A station that runs `work` and stops itself just before its
  // `point`-th rename or erasure (counted from 0), the name it was about
  // to touch told through `ready`.
  pid_t held_at(const std::function<void()>& work, int point, int ready[2], int out[2],
                const std::function<void()>& before = {}) {
    return station(work, out, [=] {
      ::close(ready[0]);
      if (before) before();
      auto seen = std::make_shared<int>(0);
      before_rename_or_unlink = [=](const char* name) {
        if ((*seen)++ != point) return;
        const std::string line = std::string(name) + "\n";
        if (::write(ready[1], line.data(), line.size()) != ssize_t(line.size())) ::_exit(6);
        ::raise(SIGSTOP);
      };
    });
  }

  // A station started by held_at(): its id, the end its boxes come
  // through, and the name it stopped before ("" when it ended first).
  struct Held {
    pid_t pid = -1;
    int out = -1;
    std::string name;
  };
  Held hold_at(const std::function<void()>& work, int point) {
    int ready[2], out[2];
    EXPECT_EQ(::pipe(ready), 0);
    EXPECT_EQ(::pipe(out), 0);
    Held h;
    h.pid = held_at(work, point, ready, out);
    h.out = out[0];
    ::close(ready[1]);
    h.name = stopped_at(ready[0]);
    return h;
  }
  // The held station killed where it stopped.
  static void kill_held(const Held& h) {
    ::kill(h.pid, SIGKILL);
    ::waitpid(h.pid, nullptr, 0);
    ::close(h.out);
  }

  // The name a station held by held_at() stopped at; "" when it ended
  // before it reached the point.
  static std::string stopped_at(int ready) {
    std::string name;
    char c = 0;
    for (ssize_t n; (n = ::read(ready, &c, 1)) != 0;) {
      if (n < 0) {
        if (errno == EINTR) continue;
        break;
      }
      if (c == '\n') break;
      name += c;
    }
    ::close(ready);
    return name;
  }

  // Every order of a table walked: its keys with their records.
  std::vector<std::vector<std::string>> order_keys(int id) {
    std::vector<std::vector<std::string>> out;
    EXPECT_TRUE(ARCHOPEN(id, {}, "E"));
    table::Area& t = table::area(id);
    for (int o = 1; o <= t.order_count(); ++o) {
      t.set_order(o);
      std::vector<std::string> keys;
      for (t.go_top(); !t.eof(); t.skip(1)) {
        const Value k = t.order_key_value();
        keys.push_back((k.is_date() ? dtos(k.date()) : k.is_text() ? k.text() : str(k.number(), 20, 4)) + "#" +
                       std::to_string(t.recno()));
      }
      out.push_back(keys);
    }
    table::close_all();
    return out;
  }
  // The indexes of a table agree with its records: every order walks as
  // a rebuild of it walks.
  void expect_indexes_agree(int id) {
    const auto walked = order_keys(id);
    EXPECT_TRUE(ARCHOPEN(id, {}, "XIE"));
    table::close_all();
    EXPECT_EQ(order_keys(id), walked) << "the indexes of table " << id << " disagree with its records";
  }

  // The customers the batch editor's line form looks up, in the data
  // set's customers folder.
  void customers_for_the_editor() {
    functions::add("SETDRVRPATH", [](std::span<Value> a) -> Value {
      const std::string type = arg(a, 1).is_text() ? arg(a, 1).text() : std::string();
      if (type == "15_KPR") return Value("C:\\KPR\\");
      if (type == "AR_KPR") return Value("C:\\KPR\\AR_KPR\\");
      if (type == "04_BA0") return Value("C:\\KL\\");
      if (type == "01_RA5") return Value("C:\\FK\\");
      return Value("");
    });
    register_customers_table_functions();
    one_customer_table(root, "ORANGE");
  }

  // Another workstation's work, as the operator starts it from the menu.
  struct Entry {
    const char* what;
    std::function<void()> enter;
    const char* batch_folder = nullptr;  // where it leaves a batch
    bool told = true;                    // always shows a box while the other holds its change
    bool makes_no_batch = false;         // may not leave or change a batch of its folder
  };
  std::vector<Entry> entries() {
    return {
        {"login",
         [] {
           recover_layout_change();
           recover_postings();
           KPRINITMEM();
         },
         nullptr, false},
        {"posting",
         [this] {
           // The question before it answered "Kontynuacja".
           batch(purchases_dir, {{"Z/9", "10001", 10.00, 12}}, Value("ZAK03B"), Value("03"), 3);
           PrivateScope names;
           names.declare("PACZ_NR");
           names.declare("PACZ_MCKS");
           PUTDIRPACZ(Value(purchases_dir));
           KPRDOP();
         },
         "ZAKUPY"},
        {"batch editor", [this] { edit_new_batch("0700100"); }, "ZAKUPY"},
        {"month close", [] { KPRZAMM(); }},
        {"year close", [] { KPRZAMR(); }},
        {"layout change", [] { change_code_length(6); }},
        {"parameter save",
         [] {
           // The lock's wait asks only once its time is up.
           vars::set("PRNTF", Value(0.1));
           // Saved as the parameter screen saves them (PgDn), which says
           // why a save was refused.
           Value list;
           if (!INIC_PAR(list)) return;
           at_ref(at_ref(list, 2), 1) = Value("99,999,999.99");  // the amounts' picture
           ZAPISZ_PAR(list);
         }},
    };
  }

  // B's batch editor: a new batch ZAK03B in Zakupy, a posting order and
  // one line on `code`, then out; `at_new_file` runs when the editor asks
  // whether to make the missing batch file (answered "yes").
  void edit_new_batch(const std::string& code, const std::function<void()>& at_new_file = {}) {
    register_batch_editor_functions();
    register_form_register_functions();
    functions::add("MYALERT", [this, at_new_file](std::span<Value> a) -> Value {
      const std::string text = arg(a, 1).is_text() ? arg(a, 1).text() : std::string();
      // The scratch installation has no users table, which is not what
      // this test looks at.
      if (text.find("UZYTK.DBF") == std::string::npos) boxes.push_back(text);
      const Value& buttons = arg(a, 2);
      if (text.starts_with(cp::from_utf8("Stworzyć brakujący zbiór"))) {
        if (at_new_file) at_new_file();
        return Value(1);
      }
      if (buttons.is_array() && !buttons.arr().empty() && buttons.arr().front().is_text())
        return Value(int(buttons.arr().size()));
      return MYALERT_fn(a);
    });
    // An operator who may add lines, each code checked in the register.
    vars::set("MEMKSO", Value(true));
    functions::add("USER_RIGHT", [](std::span<Value> a) -> Value { return 1.0 <= arg(a, 1).number(); });
    CLEARBLOCK();
    SETEXIT(Value(3));
    reset_batch_editor_memory();
    batch_editor_memory().directory = Value(purchases_dir);
    con_keys({key::Down});
    con_text("ZAK03B");
    con_keys({key::Enter});
    con_text("Z/9");
    con_keys({key::Enter, key::Enter, 'D', key::Enter});
    con_text(code);
    con_text("10");
    con_keys({key::Enter, key::Enter, key::Enter});
    con_text("FV9");
    con_keys({key::Enter, key::Enter, key::Enter, key::Esc, key::Esc});
    run_batch_editor_register();
  }

  // Keys for the screen of the workstation running now.
  static void con_keys(std::initializer_list<int> keys) { dynamic_cast<MemoryConsole&>(console()).script_keys(keys); }
  static void con_text(const std::string& text) { dynamic_cast<MemoryConsole&>(console()).script_text(text); }

  // The other workstation's screen: a wait for a table asks at once, and
  // every question is answered with its last button.
  void b_station_setup() {
    answer_with_last_button();
    register_locking_functions();
    vars::set("PRNTF", Value(0));
  }

  // The files of the year directory (not its batch folders) with their
  // bytes.
  std::map<std::string, std::string> year_files() {
    std::map<std::string, std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(ledger_dir))
      if (e.is_regular_file()) out[e.path().filename().string()] = test_files::file_bytes(e.path());
    return out;
  }
  // The files of a folder with their bytes.
  static std::map<std::string, std::string> folder_files(const path& folder) {
    std::map<std::string, std::string> out;
    for (const std::string& f : files_in(folder)) out[f] = test_files::file_bytes(folder / f);
    return out;
  }

  // B enters `e` while A is stopped: told something, never a success nor
  // an undo, and no file of the year changed, nor of `held_folder` when
  // A's change holds one; what B left in its batch folder is cleared
  // away. Answers B's boxes.
  // With `may_go_first`, B's change of the year may go in before A's
  // (A's change replaces it whole afterwards, as a restore does).
  std::string b_enters(const Entry& e, const path& held_folder = {}, bool may_go_first = false) {
    SCOPED_TRACE(std::string("B enters the ") + e.what);
    const auto files = year_files();
    const path folder = ledger_dir / (e.batch_folder ? e.batch_folder : "ZAKUPY");
    const auto batches_before = files_in(folder);
    const auto held_before = held_folder.empty() ? std::map<std::string, std::string>() : folder_files(held_folder);
    table::close_all();
    int b_out[2];
    EXPECT_EQ(::pipe(b_out), 0);
    const pid_t b = station(e.enter, b_out, [this] { b_station_setup(); });
    int b_code = -1;
    const std::string b_boxes = answer(b, b_out[0], &b_code);
    EXPECT_EQ(b_code, 0) << b_boxes;
    const bool went_first = may_go_first && year_files() != files;
    if (e.told && !went_first) {
      EXPECT_FALSE(b_boxes.empty()) << "B is told why it cannot go on";
    }
    // B's change let in says what it did.
    if (!went_first) {
      for (const char* never : {"Brak kolumny", "poprawnie", "Odtwarzanie poprawne", "wycofana", "zostanie dokończon", "został usunięty"})
        EXPECT_EQ(b_boxes.find(cp::from_utf8(never)), std::string::npos) << b_boxes;
    }
    EXPECT_TRUE(went_first || year_files() == files) << "B changed a file of the year:\n" << b_boxes;
    if (e.makes_no_batch) {
      EXPECT_EQ(files_in(folder), batches_before) << "B made or changed no batch:\n" << b_boxes;
    }
    if (!held_folder.empty()) {
      EXPECT_TRUE(folder_files(held_folder) == held_before) << "B changed a file of the batch A holds:\n" << b_boxes;
    }
    for (const std::string& f : files_in(folder))
      if (std::find(batches_before.begin(), batches_before.end(), f) == batches_before.end()) std::filesystem::remove(folder / f);
    return b_boxes;
  }

  // The temporaries left in the ledger directory.
  std::vector<std::string> temporaries() {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(ledger_dir))
      if (e.path().filename().string().ends_with(".tmp")) out.push_back(e.path().filename().string());
    return out;
  }
};

}  // namespace kpr::testing_support
