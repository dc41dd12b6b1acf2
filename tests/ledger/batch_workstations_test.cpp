// Two workstations on one batch, each a process of its own. A deletes the
// batch of "Zakupy" and is held at one of its unlinks, or posts or edits it
// and is held at its question or its screen; B meanwhile opens the batch
// in the editor, posts it or runs the generator into the same folder. B
// waits with its question (answered "Rezygnacja" or Esc here) or is
// refused with the reason, and never makes or changes a file of the
// batch; A, let go, ends its work and says what it did. Killed at any of
// its writes, a deletion or a generation leaves the next start the old
// batch whole or none (or the new one whole), and no lock file.
//
// The hand-offs are explicit: A tells the test through a pipe that it
// reached its point and stops itself; the test sees it stopped (waitpid
// with WUNTRACED), starts B, and lets A go on once B has ended.
#include <gtest/gtest.h>
#include <signal.h>
#include <strings.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "generator/batch_journal.h"
#include "generator/generation_run.h"
#include "generator/generator.h"
#include "ledger/batches/batch_deletion.h"
#include "ledger/batches/batch_editor.h"
#include "ledger/batches/batch_hold.h"
#include "platform/text/codepage.h"
#include "tests/file_bytes.h"
#include "framework/data_sets/locking.h"
#include "registers/customers_table.h"
#include "tests/ledger/batch_editor_fixture.h"
#include "tests/ledger/invoices_algorithm.h"
#include "tests/ledger/posting_fixture.h"
#include "tests/ledger/register_screens.h"
#include "tests/ledger/workstation_console.h"
#include "tests/write_counter.h"

using namespace kpr;

namespace {

namespace fs = std::filesystem;
using test_files::file_bytes;

// The unlink A stops at, and the pipe it tells the test through.
const char* g_stop_name = nullptr;
int g_stop_fd = -1;

void stop_at_unlink(const char* path) {
  const char* slash = std::strrchr(path, '/');
  if (!g_stop_name || ::strcasecmp(slash ? slash + 1 : path, g_stop_name) != 0) return;
  kpr::testing_support::before_unlink = nullptr;
  if (::write(g_stop_fd, "s", 1) != 1) ::_exit(6);
  ::raise(SIGSTOP);
}

// A's screen when it edits: it stops the first time the editor looks for
// a key nobody typed (the editor open on its batch, waiting for the
// operator), and once it goes on, every key is Esc until it has left.
class StoppingConsole : public kpr::testing_support::WorkstationConsole {
 public:
  explicit StoppingConsole(int tell) : tell_(tell) {}

 protected:
  std::optional<Event> fetch(double seconds) override {
    if (script_left() == 0 && tell_ >= 0) {
      if (::write(tell_, "s", 1) != 1) ::_exit(6);
      tell_ = -1;
      ::raise(SIGSTOP);
    }
    if (tell_ < 0) return Event::key(key::Esc);
    return WorkstationConsole::fetch(seconds);
  }

 private:
  int tell_;
};

using Answer = std::function<int(const std::string& text, const Value& buttons)>;

struct BatchWorkstations : kpr::testing_support::PostingFixture {
  const std::string held_question =
      cp::from_utf8(" chwilowo niedostępna;(katalog C:\\KPR\\ZAKUPY\\);jest w użyciu na innym stanowisku.;"
                    "Można zaczekać, aż zostanie tam zwolniona,;i ponowić dostęp albo zrezygnować.");

  void SetUp() override {
    PostingFixture::SetUp();
    register_batch_deletion_functions();
    register_batch_editor_functions();
    register_batch_hold_functions();
    register_generator_functions();
    register_locking_functions();
    register_customers_table_functions();
    kpr::testing_support::start_register_screens();
    reset_batch_deletion();
    reset_batch_editor_memory();
    functions::add("SETDRVRPATH", [](std::span<Value> a) -> Value {
      const std::string type = arg(a, 1).is_text() ? arg(a, 1).text() : std::string();
      if (type == "15_KPR") return Value("C:\\KPR\\");
      if (type == "01_RA5") return Value("C:\\FK\\");
      return Value(std::string());
    });
    functions::add("SPRHASLO", [](std::span<Value>) { return Value(true); });
    functions::add("USER_RIGHT", [](std::span<Value>) { return Value(true); });
    functions::add("USER_STR", [](std::span<Value>) { return Value(" 0"); });
    if (!vars::exists("AZB")) vars::declare_public("AZB", Value(std::string()));
    // A wait for another workstation asks at once.
    vars::set("PRNTF", Value(0));
    month();
    open(kpr_table::ColumnDefinitions);  // made: the editor opens it
    close(kpr_table::ColumnDefinitions);
    kpr::testing_support::invoices_algorithm(root);
  }
  void TearDown() override {
    kpr::testing_support::before_unlink = nullptr;
    kpr::testing_support::writes_left = -1;
    kpr::testing_support::every_change_counts = false;
    files::set_rename_by_link(false);
    reset_batch_editor_memory();
    kpr::testing_support::end_register_screens();
    PostingFixture::TearDown();
  }

  static void generate() { kpr::testing_support::generate_purchases(); }

  // The batch LIST12 of Zakupy: one line of 300.00, its batch file and
  // every index and working file a batch may have beside it.
  void list12() {
    table::close_all();
    for (const auto& e : fs::directory_iterator(purchases)) fs::remove(e.path());
    batch(purchases_dir, {{"L/1", "10001", 300.00, 4}}, Value("LIST12"));
    for (const char* f : {"DOW_PK.DBF", "DOW_PK.NTX", "PACZKA.DBT"}) std::ofstream(purchases / f) << "x";
    table::close_all();
  }

  struct Station {
    pid_t pid = -1;
    int out = -1;
  };

  // A workstation process: `work` on a screen of its own (`screen` when
  // given), every box answered by `answer` and recorded; the texts come
  // back through a pipe when it ends.
  Station station(const std::function<void()>& work, const Answer& answer,
                  const std::function<std::unique_ptr<Console>()>& screen = {}) {
    int out[2];
    EXPECT_EQ(::pipe(out), 0);
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::prctl(PR_SET_PDEATHSIG, SIGKILL);
      if (::getppid() != parent) ::_exit(3);
      ::alarm(120);
      // Job control meant for the test never continues a stopped one.
      ::setpgid(0, 0);
      ::close(out[0]);
      install_console(screen ? screen() : std::make_unique<kpr::testing_support::WorkstationConsole>());
      std::vector<std::string> seen;
      functions::add("MYALERT", [&seen, answer](std::span<Value> a) -> Value {
        const std::string text = arg(a, 1).is_text() ? arg(a, 1).text() : std::string();
        seen.push_back(text);
        return Value(answer(text, arg(a, 2)));
      });
      int code = 0;
      try {
        work();
      } catch (const std::exception& e) {
        // What went wrong comes back with the boxes.
        seen.push_back(std::string("exception: ") + e.what());
        code = 4;
      } catch (...) {
        seen.push_back("exception");
        code = 4;
      }
      std::string all;
      for (const std::string& b : seen) all += b + "\n";
      for (size_t at = 0; at < all.size();) {
        const ssize_t n = ::write(out[1], all.data() + at, all.size() - at);
        if (n <= 0) ::_exit(5);
        at += size_t(n);
      }
      ::_exit(code);
    }
    ::close(out[1]);
    return {pid, out[0]};
  }

  // What a station sent, and its exit code.
  static std::string answer(const Station& s, int* code) {
    std::string all;
    char buf[4096];
    for (ssize_t n; (n = ::read(s.out, buf, sizeof buf)) != 0;) {
      if (n < 0) {
        if (errno == EINTR) continue;
        break;
      }
      all.append(buf, size_t(n));
    }
    ::close(s.out);
    int status = 0;
    ::waitpid(s.pid, &status, 0);
    *code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return all;
  }

  // Waits until the station told it stopped, and sees it stopped.
  static bool stopped(const Station& s, int ready) {
    char c = 0;
    const bool told = ::read(ready, &c, 1) == 1;
    ::close(ready);
    int status = 0;
    return told && ::waitpid(s.pid, &status, WUNTRACED) == s.pid && WIFSTOPPED(status);
  }

  // B's answers: the kind "Zakupy" in the choice of a batch directory, the
  // wait for a held batch given up as `at_wait` says, "Nie" to a missing
  // table, "Kontynuacja" and every other first button elsewhere.
  static Answer b_answers(int at_wait) {
    return [at_wait](const std::string& text, const Value& buttons) {
      if (text == "Wybierz rodzaj paczki PK" && buttons.is_array())
        for (size_t i = 0; i < buttons.arr().size(); ++i)
          if (text_of(buttons.arr()[i]).rfind("Zakupy", 0) == 0) return int(i) + 1;
      if (text.find(cp::from_utf8("chwilowo niedostępn")) != std::string::npos) return at_wait;
      if (text.rfind(cp::from_utf8("Stworzyć brakujący zbiór"), 0) == 0) return 2;
      return 1;
    };
  }

  // A deletes the batch of Zakupy as "6 Kasowanie transakcji" does.
  static void delete_purchases() {
    PUTDIRPACZ(Value("C:\\KPR\\ZAKUPY\\"));
    FKPR_KAS();
  }
  static void post_from_menu() {
    PrivateScope names;
    names.declare("PACZ_NR");
    names.declare("PACZ_MCKS");
    KPRPRZE();
  }

  std::vector<std::string> lock_and_work_files() {
    std::vector<std::string> out;
    for (const std::string& n : files_in(purchases))
      if (n.find(".LCK") != std::string::npos || n.rfind(".", 0) == 0 || n.find(".tmp") != std::string::npos)
        out.push_back(n);
    return out;
  }
};

struct Action {
  const char* what;
  std::function<void()> run;
  int at_wait;  // B's answer to the wait's question: 2 "Rezygnacja", 0 Esc
};

const std::vector<Action>& b_actions() {
  static const std::vector<Action> actions = {
      {"the editor, Rezygnacja", [] { FKPACZ(); }, 2},
      {"the editor, Esc", [] { FKPACZ(); }, 0},
      {"the posting", [] { BatchWorkstations::post_from_menu(); }, 2},
      {"the generator", [] { BatchWorkstations::generate(); }, 2},
  };
  return actions;
}

// The deletion held at each of its unlinks: the batch's files, the lock
// file last. Whatever B does meanwhile, it makes no file of the batch, and
// A ends saying the batch was deleted, all of it.
TEST_F(BatchWorkstations, ADeletionHeldAtEachUnlinkKeepsTheBatchFromEveryoneAndSaysWhatItDid) {
  list12();
  std::vector<std::string> stops = files_in(purchases);
  stops.push_back(std::string(kBatchLockFile));
  const std::string deleted = cp::from_utf8("Zbiór PACZKA.DBF został usunięty.");
  for (const std::string& stop : stops)
    for (const Action& b : b_actions()) {
      SCOPED_TRACE("A held at the unlink of " + stop + ", B runs " + b.what);
      list12();
      int ready[2];
      ASSERT_EQ(::pipe(ready), 0);
      const Station a = station(
          [&] {
            ::close(ready[0]);
            g_stop_name = stop.c_str();
            g_stop_fd = ready[1];
            kpr::testing_support::before_unlink = stop_at_unlink;
            delete_purchases();
          },
          [](const std::string&, const Value&) { return 1; });
      ::close(ready[1]);
      ASSERT_TRUE(stopped(a, ready[0])) << "A never reached the unlink";
      const std::vector<std::string> files_held = files_in(purchases);

      int b_code = -1;
      const std::string b_boxes = answer(station(b.run, b_answers(b.at_wait)), &b_code);
      EXPECT_EQ(b_code, 0) << b_boxes;
      const bool waited = b_boxes.find(held_question) != std::string::npos;
      const bool refused = std::string(b.what) == "the posting" &&
                           b_boxes.find(cp::from_utf8("nie zawiera paczki do zapisu")) != std::string::npos;
      EXPECT_TRUE(waited || refused) << b_boxes;
      for (const char* never : {"Stworzyć brakujący", "Open error", "DOS", "istnieje"})
        EXPECT_EQ(b_boxes.find(cp::from_utf8(never)), std::string::npos) << b_boxes;
      EXPECT_EQ(files_in(purchases), files_held) << "B made or removed nothing";

      ::kill(a.pid, SIGCONT);
      int a_code = -1;
      const std::string a_boxes = answer(a, &a_code);
      EXPECT_EQ(a_code, 0) << a_boxes;
      EXPECT_NE(a_boxes.find(deleted + "\n"), std::string::npos) << a_boxes;
      EXPECT_TRUE(files_in(purchases).empty()) << ::testing::PrintToString(files_in(purchases));
    }
}

// A posts LIST12 and stays on "Kontynuacja", or edits it and waits on its
// screen: B's generator into the same folder, B's deletion and B's editor
// are refused after their question, and nothing of the batch changes. A,
// let go, posts the line or leaves its editor with the batch whole.
TEST_F(BatchWorkstations, ABatchBeingPostedOrEditedIsKeptFromTheGeneratorTheDeletionAndAnotherEditor) {
  struct Holder {
    const char* what;
    bool posting;
  };
  const std::vector<Action> others = {
      {"the generator", [] { BatchWorkstations::generate(); }, 2},
      {"the deletion",
       [] {
         Value run = Value::block([](std::span<Value>) -> Value {
           FKPR_KAS();
           return {};
         });
         JAKAPACZKA(run);
       },
       2},
      {"the editor", [] { FKPACZ(); }, 0},
  };
  for (const Holder holder : {Holder{"posting", true}, Holder{"editing", false}})
    for (const Action& b : others) {
      SCOPED_TRACE(std::string("A ") + holder.what + " LIST12, B runs " + b.what);
      list12();
      for (const char* f : {"DOW_PK.DBF", "DOW_PK.NTX", "PACZKA.DBT"}) fs::remove(purchases / f);
      const std::string lines = file_bytes(purchases / "PACZKA.DBF"), header = file_bytes(purchases / "PACZKA.MEM");
      int ready[2];
      ASSERT_EQ(::pipe(ready), 0);
      Station a;
      if (holder.posting) {
        a = station([&] { ::close(ready[0]); post_from_menu(); },
                    [&](const std::string& text, const Value& buttons) {
                      if (text.rfind(cp::from_utf8("Przeniesienie zapisów"), 0) == 0) {
                        if (::write(ready[1], "s", 1) != 1) ::_exit(6);
                        ::raise(SIGSTOP);
                      }
                      return b_answers(2)(text, buttons);
                    });
      } else {
        a = station([&] { ::close(ready[0]); kpr::testing_support::run_batch_editor_register(); }, b_answers(2),
                    [&] { return std::make_unique<StoppingConsole>(ready[1]); });
      }
      ::close(ready[1]);
      if (!stopped(a, ready[0])) {
        int code = -1;
        const std::string told = answer(a, &code);
        FAIL() << "A never reached its question or screen (" << code << "): " << told;
      }

      int b_code = -1;
      const std::string b_boxes = answer(station(b.run, b_answers(b.at_wait)), &b_code);
      EXPECT_EQ(b_code, 0) << b_boxes;
      EXPECT_NE(b_boxes.find(cp::from_utf8("Paczka LIST12") + held_question), std::string::npos) << b_boxes;
      for (const char* never : {"istnieje", "Kasowany zbiór", "Stworzyć brakujący", "Open error", "DOS"})
        EXPECT_EQ(b_boxes.find(cp::from_utf8(never)), std::string::npos) << b_boxes;
      EXPECT_EQ(file_bytes(purchases / "PACZKA.DBF"), lines);
      EXPECT_EQ(file_bytes(purchases / "PACZKA.MEM"), header);

      ::kill(a.pid, SIGCONT);
      int a_code = -1;
      const std::string a_boxes = answer(a, &a_code);
      EXPECT_EQ(a_code, 0) << a_boxes;
      if (holder.posting) {
        EXPECT_NE(a_boxes.find(cp::from_utf8("Zapis do księgi przebiegł poprawnie.")), std::string::npos) << a_boxes;
        EXPECT_EQ(files_in(purchases), (std::vector<std::string>{"LIST12.DBF"}));
        ASSERT_EQ(book().size(), 1u);
        EXPECT_EQ(book()[0].amount, 300.00);
        // The next case starts from an empty book.
        table::close_all();
        ASSERT_TRUE(ARCHOPEN(kpr_table::Book, {}, "XPE"));
        table::area(kpr_table::Book).zap();
        close(kpr_table::Book);
      } else {
        EXPECT_EQ(file_bytes(purchases / "PACZKA.MEM"), header);
        EXPECT_TRUE(fs::exists(purchases / "PACZKA.DBF"));
        EXPECT_FALSE(fs::exists(purchases / "DOW_PK.DBF")) << "the editor cleared its working table away";
      }
      EXPECT_EQ(lock_and_work_files(), std::vector<std::string>{});
    }
}

// B posts while A's deletion holds the batch: B waits with its question;
// A ends meanwhile, and B, asked to try again, finds the batch gone and is
// told so in Polish, without a path of the host or an engine's words.
TEST_F(BatchWorkstations, APosterWhoseBatchWentWhileItWaitedIsToldSo) {
  list12();
  int ready[2], asked[2], go[2];
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(asked), 0);
  ASSERT_EQ(::pipe(go), 0);
  const Station a = station(
      [&] {
        ::close(ready[0]);
        g_stop_name = "PACZKA.DBF";
        g_stop_fd = ready[1];
        kpr::testing_support::before_unlink = stop_at_unlink;
        delete_purchases();
      },
      [](const std::string&, const Value&) { return 1; });
  ::close(ready[1]);
  ASSERT_TRUE(stopped(a, ready[0]));
  const Station b = station(post_from_menu, [&](const std::string& text, const Value& buttons) {
    if (text.find(cp::from_utf8("chwilowo niedostępn")) != std::string::npos) {
      // The test lets A end, then the operator tries again.
      char c = 0;
      if (::write(asked[1], "q", 1) != 1 || ::read(go[0], &c, 1) != 1) ::_exit(6);
      return 1;
    }
    return b_answers(2)(text, buttons);
  });
  ::close(asked[1]);
  ::close(go[0]);
  char c = 0;
  ASSERT_EQ(::read(asked[0], &c, 1), 1) << "B never asked";
  ::close(asked[0]);
  ::kill(a.pid, SIGCONT);
  int a_code = -1;
  const std::string a_boxes = answer(a, &a_code);
  EXPECT_EQ(a_code, 0) << a_boxes;
  ASSERT_EQ(::write(go[1], "g", 1), 1);
  ::close(go[1]);
  int b_code = -1;
  const std::string b_boxes = answer(b, &b_code);
  EXPECT_EQ(b_code, 0) << b_boxes;
  EXPECT_NE(b_boxes.find(cp::from_utf8("Paczka z katalogu C:\\KPR\\ZAKUPY\\ została w międzyczasie;usunięta lub "
                                       "zaksięgowana na innym stanowisku.")),
            std::string::npos)
      << b_boxes;
  for (const std::string& never : {std::string("Open error"), std::string("DOS"), root.string()})
    EXPECT_EQ(b_boxes.find(never), std::string::npos) << b_boxes;
  EXPECT_TRUE(book().empty());
  EXPECT_TRUE(files_in(purchases).empty());
}

// The deletion and the generator's run killed at each of their writes
// (renames, flushes, truncations and unlinks counted): the next start
// leaves the batch of Zakupy as it was, or gone whole (a deletion), or
// the new one whole (a generation), and no lock file or work file of
// theirs. Then again as on a network file system (every rename that must
// not replace a link and an unlink), with the next start itself killed at
// each of its writes in turn, each start going on from what the last left.
TEST_F(BatchWorkstations, ADeletionOrAGenerationKilledAtAnyWriteLeavesNoHalfBatch) {
  struct Job {
    const char* what;
    std::function<void()> run;
    bool makes;  // a new batch takes the old one's place
  };
  const Job jobs[] = {{"deletion", [] { BatchWorkstations::delete_purchases(); }, false},
                      {"generation", [] { BatchWorkstations::generate(); }, true}};
  auto killed_at = [this](long n, const std::function<void()>& work) {
    const Station s = station(
        [&] {
          kpr::testing_support::every_change_counts = true;
          kpr::testing_support::flushes_skipped = true;
          kpr::testing_support::writes_left = n;
          work();
          kpr::testing_support::writes_left = -1;
        },
        [](const std::string&, const Value&) { return 1; });
    int code = -1;
    const std::string told = answer(s, &code);
    EXPECT_TRUE(code == 0 || code == -1) << "killed, or ended by itself: " << told;
    return code == 0;
  };
  // The start's messages acknowledged.
  functions::add("MYALERT", [](std::span<Value>) { return Value(1); });
  auto next_start = [] {
    recover_batch_jobs();
    recover_batch_holds();
    table::close_all();
  };
  for (const bool by_link : {false, true})
    for (const Job& job : jobs) {
      SCOPED_TRACE(std::string(job.what) + (by_link ? ", renames by link" : ""));
      files::set_rename_by_link(by_link);
      list12();
      const std::vector<std::string> old_files = files_in(purchases);
      const std::string old_lines = file_bytes(purchases / "PACZKA.DBF");
      ASSERT_TRUE(killed_at(-1, job.run));
      const std::string new_lines = job.makes ? file_bytes(purchases / "PACZKA.DBF") : std::string();
      std::map<std::string, int> outcomes;
      bool finished = false;
      for (long n = 0; n < 5000 && !finished && !HasFailure(); ++n) {
        SCOPED_TRACE("killed at write " + std::to_string(n));
        list12();
        finished = killed_at(n, job.run);
        if (by_link)
          for (long m = 0; !killed_at(m, next_start) && m < 1000; ++m) {
          }
        else
          next_start();
        const std::vector<std::string> now = files_in(purchases);
        std::string outcome;
        if (now == old_files && file_bytes(purchases / "PACZKA.DBF") == old_lines) {
          outcome = "old";
        } else if (now.empty()) {
          outcome = "none";
          EXPECT_FALSE(job.makes) << "a generation keeps the old batch or puts the new one";
        } else {
          outcome = "new";
          EXPECT_TRUE(job.makes);
          std::vector<std::string> upper;
          for (const std::string& f : now) upper.push_back(upper852(f));
          EXPECT_EQ(upper, (std::vector<std::string>{"PACZKA.DBF", "PACZKA.MEM"}))
              << "the new batch alone, no index or working file of the old one";
          EXPECT_EQ(file_bytes(purchases / "PACZKA.DBF"), new_lines);
          PrivateScope names;
          names.declare("PACZ_NR");
          EXPECT_TRUE(bool(mem::restore(purchases_dir + "PACZKA.MEM", mem::Names::prefix("PACZ_"))));
          EXPECT_EQ(text_var("PACZ_NR"), "FV      ");
        }
        ++outcomes[outcome];
        EXPECT_EQ(lock_and_work_files(), std::vector<std::string>{});
      }
      files::set_rename_by_link(false);
      EXPECT_TRUE(finished) << "never ended by itself";
      EXPECT_GT(outcomes["old"], 0);
      EXPECT_GT(outcomes[job.makes ? "new" : "none"], 0);
      std::printf("%s%s: %d old, %d none, %d new\n", job.what, by_link ? " (renames by link)" : "", outcomes["old"],
                  outcomes["none"], outcomes["new"]);
    }
}

}  // namespace
