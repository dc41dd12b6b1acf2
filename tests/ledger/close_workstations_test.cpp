// Two workstations at a month close, each a process of its own. A closes
// March and is held (stopped) at one of its steps, or killed there, while
// B enters the posting, the month close, the year close or the layout
// change. Held, A is alive: B never finishes, undoes or sweeps its work,
// and A, let go, ends its close. Killed, A is dead: B's entry finishes the
// close. The hand-offs are explicit: A tells the test it reached the step
// through a pipe and stops itself, the test sees it stopped (waitpid with
// WUNTRACED) and only then starts B, and lets A go on once B has ended.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "data/table_opener.h"
#include "data/upgrade_journal.h"
#include "framework/data_sets/locking.h"
#include "ledger/closes/column_layout.h"
#include "ledger/closes/layout_journal.h"
#include "platform/core/lock_wait.h"
#include "platform/text/codepage.h"
#include "tests/ledger/close_workstations.h"
#include "tests/workstations.h"
#include "tests/write_counter.h"

using namespace kpr;

namespace {

namespace fs = std::filesystem;

const std::vector<std::string> kNumberedMarch = {
    "10001 P/1 20240115     40", "10001 P/1 20240227     41", "10001 Z/1 20240304     42",
    "11001 Z/1 20240304     43", "07001 S/1 20240305     44", "09001 S/1 20240305 NIEKPR",
    "10001 Z/2 20240311     45", "07001 S/2 20240320     46", "07001 S/2 20240320     47"};

struct CloseWorkstations : kpr::testing_support::CloseWorkstationsFixture {
  void SetUp() override {
    CloseWorkstationsFixture::SetUp();
    register_column_layout_functions();
  }
  const std::string closed_text =
      cp::from_utf8("Proces zamknięcia miesiąca przebiegł poprawnie.;Otwarto nowy miesiąc rachunkowy: 04");
  const std::string finished_text = cp::from_utf8("Przerwane zamknięcie miesiąca 03 zostanie dokończone.");

  fs::path journal_path() const { return ledger_dir / "KPRJOUR.$$$"; }

};

TEST_F(CloseWorkstations, AnotherWorkstationEnteringDuringALiveCloseLeavesItAndFinishesADeadOne) {
  three_months();
  open(kpr_table::ColumnDefinitions);  // made: the layout change copies it
  close(kpr_table::ColumnDefinitions);
  keep_ledger();
  const char* const steps[] = {"journal MONTH", "numbered", "saved"};
  struct Entry {
    const char* what;
    std::function<void()> enter;
  };
  const Entry entries[] = {
      {"posting",
       [] {
         PrivateScope names;
         names.declare("PACZ_NR");
         names.declare("PACZ_MCKS");
         functions::call("KPRPRZE");
       }},
      {"month close", [] { KPRZAMM(); }},
      {"year close", [] { KPRZAMR(); }},
      {"layout change", [] { change_code_length(5); }},
  };
  for (const bool killed : {false, true})
    for (const char* step : steps)
      for (const Entry& entry : entries) {
        SCOPED_TRACE(std::string(killed ? "A killed at " : "A held at ") + step + ", B enters the " + entry.what);
        table::close_all();
        restore_ledger();
        // A closes March and stops at the step.
        int a_out[2], b_out[2];
        ASSERT_EQ(::pipe(a_out), 0);
        const pid_t a = stopped_station([] { KPRZAMM(); }, a_out, [&](const std::function<void()>& stop) {
          set_journal_step_hook_for_tests([&, stop](const std::string& s) {
            if (s == step) stop();
          });
        });
        ASSERT_NE(a, -1) << "A never reached the step";
        const auto journal_of_a = identity(journal_path());
        ASSERT_TRUE(journal_of_a.has_value());
        const auto temporaries_of_a = temporaries();
        if (killed) {
          ::kill(a, SIGKILL);
          ::waitpid(a, nullptr, 0);
          ::close(a_out[0]);
        }
        // A batch of March waits for B's posting.
        if (std::string(entry.what) == "posting") {
          batch(purchases_dir, {{"Z/9", "10001", 10.00, 12}}, Value("ZAK03B"), Value("03"), 3);
          table::close_all();
        }
        // Made now: A never holds its end open.
        ASSERT_EQ(::pipe(b_out), 0);
        const pid_t b = station(entry.enter, b_out, [this] { answer_with_last_button(); });
        int b_code = -1;
        const std::string b_boxes = answer(b, b_out[0], &b_code);
        EXPECT_EQ(b_code, 0) << b_boxes;
        if (!killed) {
          EXPECT_EQ(b_boxes.find(finished_text), std::string::npos) << b_boxes;
          EXPECT_EQ(b_boxes.find(cp::from_utf8("zostało wycofane")), std::string::npos) << b_boxes;
          EXPECT_EQ(identity(journal_path()), journal_of_a) << "A's journal stays A's";
          EXPECT_EQ(temporaries(), temporaries_of_a);
          EXPECT_EQ(saved_month(), std::string(step) == "saved" ? "04" : "03");
          ::kill(a, SIGCONT);
          int a_code = -1;
          const std::string a_boxes = answer(a, a_out[0], &a_code);
          EXPECT_EQ(a_code, 0);
          EXPECT_NE(a_boxes.find(closed_text + "\n"), std::string::npos) << a_boxes;
        } else {
          EXPECT_NE(b_boxes.find(finished_text), std::string::npos) << b_boxes;
          EXPECT_NE(b_boxes.find(closed_text), std::string::npos) << b_boxes;
        }
        EXPECT_EQ(saved_month(), "04");
        EXPECT_EQ(numbered(), kNumberedMarch);
        EXPECT_FALSE(fs::exists(journal_path()));
        EXPECT_EQ(temporaries(), std::vector<std::string>{});
      }
}

// A closes March, or December into the year, and is held at its first
// rename (before its journal is in place) or at a step of its journal,
// while B saves the parameters as the parameter screen does: having
// followed the file, with a picture of its own. A holds the parameter-save
// lock from before its journal to its removal, so B's save waits, asks
// and is given up; it never reports a save that A's own save then writes
// over. A, let go, ends its close whole.
TEST_F(CloseWorkstations, AParameterSaveDuringACloseWaitsAndIsNeverLost) {
  struct Hold {
    std::string step;  // a step of the journal, or
    int rename = 0;    // the n-th rename or erasure
  };
  struct Case {
    const char* what;
    std::function<void()> prepare;
    std::vector<Hold> holds;
    std::string ended, start, month;
  };
  const std::vector<Case> cases = {
      {"month close", [this] { three_months(); }, {{"", 1}, {"journal MONTH"}, {"numbered"}, {"saved"}},
       closed_text, "202401", "04"},
      {"year close", [this] { december(); },
       {{"", 1}, {"journal YEAR 0"}, {"journal YEAR 1"}, {"journal YEAR 2"}, {"journal YEAR 4"}},
       cp::from_utf8("Procedura zamknięcia roku zakończyła się poprawnie."), "202501", "01"},
  };
  const std::string a_picture = "9,999,999.99", b_picture = "99,999,999.99";
  for (const Case& c : cases) {
    table::close_all();
    fresh_ledger();
    vars::set("MEMWAR", Value(a_picture));
    c.prepare();
    keep_ledger();
    for (const Hold& hold : c.holds) {
      SCOPED_TRACE(std::string(c.what) + ", A held at " +
                   (hold.step.empty() ? "rename " + std::to_string(hold.rename) : hold.step));
      table::close_all();
      restore_ledger();
      int a_out[2], b_out[2];
      ASSERT_EQ(::pipe(a_out), 0);
      const pid_t a = stopped_station([] { KPRZAMM(); }, a_out, [&](const std::function<void()>& stop) {
        set_journal_step_hook_for_tests([&, stop](const std::string& s) {
          if (!hold.step.empty() && s == hold.step) stop();
        });
        kpr::testing_support::before_rename_or_unlink = [&, stop, renames = 0](const char*) mutable {
          if (++renames == hold.rename) stop();
        };
      });
      ASSERT_NE(a, -1) << "A never reached the hold";

      ASSERT_EQ(::pipe(b_out), 0);
      const pid_t b = station(
          [&] {
            // The lock's wait asks only once its time is up.
            vars::set("PRNTF", Value(0.1));
            parameters_moved();
            vars::set("MEMWAR", Value(b_picture));
            boxes.push_back(KPRVARSAVE() ? "B saved" : "B not saved");
          },
          b_out, [this] {
            answer_with_last_button();
            // The operator's screen asks in the wait for a lock.
            set_lock_wait_screen(wait_for_file_lock);
          });
      int b_code = -1;
      const std::string b_boxes = answer(b, b_out[0], &b_code);
      EXPECT_EQ(b_code, 0) << b_boxes;
      EXPECT_NE(b_boxes.find(cp::from_utf8("chwilowo niedostępn")), std::string::npos) << b_boxes;
      EXPECT_NE(b_boxes.find("B not saved"), std::string::npos) << b_boxes;

      ::kill(a, SIGCONT);
      int a_code = -1;
      const std::string a_boxes = answer(a, a_out[0], &a_code);
      EXPECT_EQ(a_code, 0);
      EXPECT_NE(a_boxes.find(c.ended), std::string::npos) << a_boxes;
      EXPECT_EQ(saved(GETMEMFILE(), "MEMMC"), c.start);
      EXPECT_EQ(saved_month(), c.month);
      // Whatever B was told, the file holds what it said.
      EXPECT_EQ(saved(GETMEMFILE(), "MEMWAR"), b_boxes.find("B saved") != std::string::npos ? b_picture : a_picture)
          << b_boxes;
      EXPECT_FALSE(fs::exists(journal_path()));
      EXPECT_EQ(temporaries(), std::vector<std::string>{});
    }
  }
}

// A layout change on A, held or killed at its steps (its journal written,
// its tables changed; the tables held throughout), and a layout change
// entered on B: a live change is never undone by B (B's own change waits
// for the tables and is refused), a dead one is undone by B before its
// own.
TEST_F(CloseWorkstations, ALayoutChangeIsUndoneByAnotherWorkstationOnlyWhenItsWriterIsDead) {
  three_months();
  open(kpr_table::ColumnDefinitions);  // made: the layout change copies it
  close(kpr_table::ColumnDefinitions);
  keep_ledger();
  const std::string undone = cp::from_utf8("Przerwana zmiana kolumn księgi została wycofana.");
  auto stored_length = [] {
    PrivateScope scope;
    scope.declare("MEMDLK", Value());
    mem::restore(GETMEMFILE(), mem::Names::list({"MEMDLK"}), &scope);
    return int(vars::get("MEMDLK").number());
  };
  auto register_codes = [this] {
    std::vector<std::string> out;
    table::Area& k = open(kpr_table::ColumnRegister);
    k.set_order(0);
    for (k.go_top(); !k.eof(); k.skip(1)) out.push_back(std::string(rtrim(k.get("KONTO").text())));
    close(kpr_table::ColumnRegister);
    return out;
  };
  const auto codes_before = register_codes();
  for (const bool killed : {false, true})
    for (const char* step : {"layout journal", "layout changed"}) {
      SCOPED_TRACE(std::string(killed ? "A killed at " : "A held at ") + step);
      table::close_all();
      restore_ledger();
      int a_out[2], b_out[2];
      ASSERT_EQ(::pipe(a_out), 0);
      const pid_t a = stopped_station([] { change_code_length(6); }, a_out, [&](const std::function<void()>& stop) {
        set_journal_step_hook_for_tests([&, stop](const std::string& s) {
          if (s == step) stop();
        });
      });
      ASSERT_NE(a, -1) << "A never reached the step";
      const auto journal_of_a = identity(ledger_dir / "KPRLAYJ.$$$");
      ASSERT_TRUE(journal_of_a.has_value());
      if (killed) {
        ::kill(a, SIGKILL);
        ::waitpid(a, nullptr, 0);
        ::close(a_out[0]);
      }
      ASSERT_EQ(::pipe(b_out), 0);
      const pid_t b = station([] { change_code_length(5); }, b_out, [this] { answer_with_last_button(); });
      int b_code = -1;
      const std::string b_boxes = answer(b, b_out[0], &b_code);
      EXPECT_EQ(b_code, 0) << b_boxes;
      if (!killed) {
        EXPECT_EQ(b_boxes.find(undone), std::string::npos) << b_boxes;
        EXPECT_EQ(identity(ledger_dir / "KPRLAYJ.$$$"), journal_of_a) << "A's journal stays A's";
        ::kill(a, SIGCONT);
        int a_code = -1;
        const std::string a_boxes = answer(a, a_out[0], &a_code);
        EXPECT_EQ(a_code, 0) << a_boxes;
        EXPECT_EQ(stored_length(), 6);
        EXPECT_NE(register_codes(), codes_before);
      } else {
        EXPECT_NE(b_boxes.find(undone), std::string::npos) << b_boxes;
        EXPECT_EQ(stored_length(), 5);
        EXPECT_EQ(register_codes(), codes_before);
      }
      EXPECT_FALSE(fs::exists(ledger_dir / "KPRLAYJ.$$$"));
      for (const auto& e : fs::directory_iterator(ledger_dir))
        EXPECT_FALSE(e.path().extension() == ".LY$") << e.path();
      EXPECT_EQ(saved_month(), "03");
    }
}

// A reorganisation of the book on A, held (stopped) or killed at its
// copy, at each of its renames and once the new book stands under its
// name, while B enters the month close or the posting. Held, A holds the
// book alone throughout: B waits with its question, gives up (Rezygnacja)
// and nothing of B's is written, and A, let go, ends. Killed, B's entry
// finds the book whole (A's journal undone or finished) and closes or
// posts into it. Either way the book never loses what B did, and the
// month closes afterwards as it would have.
TEST_F(CloseWorkstations, AReorganisationHoldsTheBookFromItsCopyThroughItsSwap) {
  three_months();
  open(kpr_table::ColumnDefinitions);
  close(kpr_table::ColumnDefinitions);
  const std::vector<std::string> march_unnumbered = numbered();
  keep_ledger();
  const std::string held_text = cp::from_utf8("jest w użyciu na innym stanowisku");
  // The hold points: a step of the upgrade, or the n-th rename.
  struct Hold {
    const char* what;
    std::string step;
    int rename = 0;
  };
  const Hold holds[] = {{"its copy", "copying"},
                        {"its first rename (the book to its backup)", "", 1},
                        {"its second rename (the copy to the book)", "", 2},
                        {"the swap done", "swapped"}};
  struct Entry {
    const char* what;
    std::function<void()> enter;
  };
  const Entry entries[] = {
      {"month close", [] { KPRZAMM(); }},
      {"posting",
       [] {
         PrivateScope names;
         names.declare("PACZ_NR");
         names.declare("PACZ_MCKS");
         functions::call("KPRPRZE");
       }},
  };
  for (const bool killed : {false, true})
    for (const Hold& hold : holds)
      for (const Entry& entry : entries) {
        SCOPED_TRACE(std::string(killed ? "A killed at " : "A held at ") + hold.what + ", B enters the " +
                     entry.what);
        table::close_all();
        restore_ledger();
        const bool posting = std::string(entry.what) == "posting";
        if (posting) {
          // A batch of March waits for B's posting.
          batch(purchases_dir, {{"Z/9", "10001", 10.00, 12}}, Value("ZAK03B"), Value("03"), 3);
          table::close_all();
        }
        int a_out[2], b_out[2];
        ASSERT_EQ(::pipe(a_out), 0);
        const pid_t a = stopped_station(
            [] {
              if (!INDREORG("R", kpr_table::Book)) ::_exit(7);
            },
            a_out, [&](const std::function<void()>& stop) {
              set_upgrade_step_hook_for_tests([&, stop](const std::string& s) {
                if (!hold.step.empty() && s == hold.step) stop();
              });
              opener_testing::rename_hook = [&, stop, renames = 0](const std::string& from,
                                                                   const std::string& to) mutable -> int {
                if (++renames == hold.rename) stop();
                return paths::rename_inside(paths::to_host(from), paths::to_host(to));
              };
            });
        ASSERT_NE(a, -1) << "A never reached the hold";
        if (killed) {
          ::kill(a, SIGKILL);
          ::waitpid(a, nullptr, 0);
          ::close(a_out[0]);
        }
        ASSERT_EQ(::pipe(b_out), 0);
        // B gives up a wait for a table another workstation holds (its
        // last button, Rezygnacja, and "Nie" to trying again), posts the
        // purchases, and answers every other question with its first
        // button.
        const pid_t b = station(entry.enter, b_out, [this] {
          functions::add("MYALERT", [this](std::span<Value> a) -> Value {
            const std::string text = arg(a, 1).is_text() ? arg(a, 1).text() : std::string();
            boxes.push_back(text);
            const Value& buttons = arg(a, 2);
            if (!buttons.is_array() || buttons.arr().empty()) return Value(1);
            if (text == "Wybierz rodzaj paczki PK")
              for (size_t i = 0; i < buttons.arr().size(); ++i)
                if (buttons.arr()[i].text().rfind("Zakupy", 0) == 0) return Value(int(i + 1));
            if (text.rfind("UWAGA!", 0) == 0 || text.rfind("Niepoprawne otwarcie", 0) == 0)
              return Value(int(buttons.arr().size()));
            return Value(1);
          });
        });
        int b_code = -1;
        const std::string b_boxes = answer(b, b_out[0], &b_code);
        EXPECT_EQ(b_code, 0) << b_boxes;
        if (!killed) {
          // B waited for the book, was asked, and gave up; A, let go, ends.
          EXPECT_NE(b_boxes.find(held_text), std::string::npos) << b_boxes;
          EXPECT_EQ(saved_month(), "03") << b_boxes;
          ::kill(a, SIGCONT);
          int a_code = -1;
          const std::string a_boxes = answer(a, a_out[0], &a_code);
          EXPECT_EQ(a_code, 0) << a_boxes;
        }
        bool b_posted = false;
        for (const BookLine& l : book()) b_posted = b_posted || l.number == "Z/9";
        if (!killed) {
          // Nothing of B's work was done, so nothing of it is lost.
          EXPECT_FALSE(b_posted);
        } else if (!posting) {
          EXPECT_EQ(saved_month(), "04") << b_boxes;
        } else {
          EXPECT_TRUE(b_posted) << b_boxes;
        }
        // The book holds B's close, or nothing of it; B's posted line, or
        // the batch still waits for it.
        std::vector<std::string> lines = numbered();
        std::erase_if(lines, [](const std::string& l) { return l.find(" Z/9 ") != std::string::npos; });
        EXPECT_EQ(lines, saved_month() == "04" ? kNumberedMarch : march_unnumbered) << b_boxes;
        if (posting) {
          EXPECT_NE(b_posted, fs::exists(purchases / "PACZKA.MEM")) << b_boxes;
        }
        for (const auto& e : fs::directory_iterator(ledger_dir)) {
          const std::string n = e.path().filename().string();
          EXPECT_FALSE(n[0] == '$' || n.ends_with(".RG$") || n.ends_with(".tmp")) << n;
        }
        // The month closes afterwards as it would have.
        if (saved_month() == "03" && !posting) {
          ASSERT_EQ(::pipe(b_out), 0);
          const pid_t again = station([] { KPRZAMM(); }, b_out);
          const std::string again_boxes = answer(again, b_out[0], &b_code);
          EXPECT_EQ(b_code, 0) << again_boxes;
          EXPECT_EQ(saved_month(), "04") << again_boxes;
          EXPECT_EQ(numbered(), kNumberedMarch);
        }
        if (HasFailure()) return;
      }
}

// The save of the new month or the new year fails (its rename onto the
// parameter file fails, "Zaniechaj" answered): the close says it did not
// end, the session stays where the file is, the journal stays and nobody
// holds it, and the next recovery finishes the close.
TEST_F(CloseWorkstations, ACloseWhoseSaveFailsSaysSoAndItsJournalIsFinishedNext) {
  const std::string month_unfinished = cp::from_utf8(
      "Nie zapisano nowego miesiąca rachunkowego.;Zamknięcie miesiąca 03 nie zostało zakończone;"
      "i zostanie dokończone przy następnym uruchomieniu.");
  const std::string year_unfinished = cp::from_utf8(
      "Nie zapisano parametrów nowego roku.;Zamknięcie roku 2024 nie zostało zakończone;"
      "i zostanie dokończone przy następnym uruchomieniu.");
  struct Case {
    const char* what;
    std::function<void()> prepare;
    std::string arm_at;  // the step after which the save fails
    std::vector<int> keys;
    std::string told, header, start, month, operation, finished;
  };
  const std::vector<Case> cases = {
      {"month close", [this] { three_months(); }, "numbered",
       // the question, "Zaniechaj" in the save's error box, the report
       {key::Enter, key::Right, key::Enter, key::Enter}, month_unfinished, "[2024/03 bież.]", "202401", "03", "MONTH",
       "Proces zamknięcia miesiąca przebiegł poprawnie.;Otwarto nowy miesiąc rachunkowy: 04"},
      {"year close", [this] { december(); }, "journal YEAR 4",
       {key::Enter, key::Enter, key::Enter, key::Enter, key::Enter, key::Enter, key::Right, key::Enter, key::Enter,
        key::Enter},
       year_unfinished, "[2024/13 bież.]", "202401", "13", "YEAR",
       "Procedura zamknięcia roku zakończyła się poprawnie."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    table::close_all();
    fresh_ledger();
    c.prepare();
    boxes.clear();
    set_journal_step_hook_for_tests([&](const std::string& s) {
      if (s == c.arm_at) kpr::testing_support::failing_rename_onto = "QevKPRme.mem";
    });
    for (int k : c.keys) con->script(Event::key(k));
    KPRZAMM();
    kpr::testing_support::failing_rename_onto = nullptr;
    set_journal_step_hook_for_tests(nullptr);
    EXPECT_EQ(con->script_left(), 0u);
    ASSERT_FALSE(boxes.empty());
    EXPECT_TRUE(shown(c.told)) << c.what;
    for (const std::string& b : boxes) EXPECT_EQ(b.find("poprawnie"), std::string::npos) << b;
    EXPECT_EQ(GETTEXT(), cp::from_utf8(c.header));
    EXPECT_EQ(text_var("MEMMC"), c.start);
    EXPECT_EQ(text_var("MEMMM"), c.month);
    EXPECT_EQ(saved(GETMEMFILE(), "MEMMC"), c.start);
    EXPECT_EQ(saved_month(), c.month);
    auto j = read_journal();
    ASSERT_TRUE(j.has_value());
    EXPECT_EQ(j->operation, c.operation);
    EXPECT_FALSE(journal_held_here());
    if (c.operation == "MONTH") {
      EXPECT_EQ(numbered(), kNumberedMarch) << "numbered, and numbered again alike";
    }

    boxes.clear();
    con->script_keys({key::Enter, key::Enter, key::Enter, key::Enter});
    EXPECT_TRUE(recover_postings());
    EXPECT_TRUE(shown(cp::from_utf8(c.finished))) << c.what;
    EXPECT_FALSE(read_journal().has_value());
    if (c.operation == "MONTH") {
      EXPECT_EQ(saved_month(), "04");
      EXPECT_EQ(numbered(), kNumberedMarch);
    } else {
      EXPECT_EQ(saved(GETMEMFILE(), "MEMMC"), "202501");
      EXPECT_EQ(saved_month(), "01");
    }
  }
}

// Several workstations on one busy machine enter the month close, the
// posting, the year close and the layout change at one instant, some of
// them killed at a random write; then this one starts. Whoever closed
// March closed it whole: March is numbered as one close numbers it, or
// not at all while the file still holds March, no journal or temporary
// is left, and the months saved follow one another.
TEST_F(CloseWorkstations, ManyWorkstationsAtOnceCloseMarchWholeOrNotAtAll) {
  three_months();
  open(kpr_table::ColumnDefinitions);
  close(kpr_table::ColumnDefinitions);
  const std::vector<std::string> march_unnumbered = numbered();
  keep_ledger();
  const int rounds = kpr::testing::stress_rounds(3);
  std::mt19937 rng(std::random_device{}());
  std::map<std::string, int> outcomes;
  for (const int count : {2, 4, 8}) {
    kpr::testing::BusyMachine busy;
    for (int round = 0; round < rounds; ++round) {
      SCOPED_TRACE(std::to_string(count) + " workstations, round " + std::to_string(round));
      table::close_all();
      restore_ledger();
      std::vector<int> entry(static_cast<size_t>(count)), kill_at(static_cast<size_t>(count));
      for (int i = 0; i < count; ++i) {
        // The first one always closes the month; the others enter anything.
        entry[size_t(i)] = i == 0 ? 0 : int(rng() % 4);
        kill_at[size_t(i)] = rng() % 3 == 0 ? int(rng() % 120) : -1;
      }
      const auto codes = kpr::testing::run_workstations(count, [&](int i) {
        install_console(std::make_unique<kpr::testing_support::WorkstationConsole>());
        // A wait for another's table is given up; every other question is
        // answered with its first button.
        functions::add("MYALERT", [](std::span<Value> a) -> Value {
          const std::string text = arg(a, 1).is_text() ? arg(a, 1).text() : std::string();
          const Value& buttons = arg(a, 2);
          if (text.rfind("UWAGA!", 0) == 0 && buttons.is_array()) return Value(int(buttons.arr().size()));
          return Value(1);
        });
        kpr::testing_support::every_change_counts = true;
        kpr::testing_support::writes_left = kill_at[size_t(i)];
        switch (entry[size_t(i)]) {
          case 0: KPRZAMM(); break;
          case 1: {
            PrivateScope names;
            names.declare("PACZ_NR");
            names.declare("PACZ_MCKS");
            functions::call("KPRPRZE");
            break;
          }
          case 2: KPRZAMR(); break;
          default: change_code_length(5); break;
        }
        return 0;
      });
      for (int c : codes) ++outcomes[c == 0 ? "ended" : c == kpr::testing::kWorkstationKilled ? "killed" : "other"];
      for (int c : codes) EXPECT_TRUE(c == 0 || c == kpr::testing::kWorkstationKilled) << c;
      // This workstation starts: what a dead one left is finished or undone.
      con->script_keys({key::Enter, key::Enter, key::Enter, key::Enter});
      boxes.clear();
      processing_month_moved();
      recover_postings();
      recover_layout_change();
      con->script_keys({});
      const std::string month = saved_month();
      EXPECT_TRUE(month == "03" || month == "04" || month == "05" || month == "06") << month;
      EXPECT_EQ(numbered(), month == "03" ? march_unnumbered : kNumberedMarch) << month;
      EXPECT_FALSE(fs::exists(journal_path()));
      std::string told;
      for (const std::string& b : boxes) told += b + "\n";
      EXPECT_FALSE(fs::exists(ledger_dir / "KPRLAYJ.$$$")) << told;
      EXPECT_EQ(temporaries(), std::vector<std::string>{}) << told;
      ++outcomes["month " + month];
      if (HasFailure()) break;
    }
  }
  std::string figures;
  for (const auto& [what, n] : outcomes) figures += " " + what + ": " + std::to_string(n) + ";";
  RecordProperty("outcomes", figures);
  std::printf("outcomes:%s\n", figures.c_str());
}

}  // namespace
