// Two workstations at a change of the column-code length, each a process
// of its own. A lengthens the codes from 5 to 7 and stops itself just
// before one of its renames or erasures (the copies, the journal, the
// index rebuild, the parameter save, the clearing away), each in turn;
// while it is stopped, B logs in, posts, opens the batch editor and types
// a code of the new length, closes the month or the year, changes the
// length itself or saves the parameters, each in a process of its own
// that answers every question with its last button ("Rezygnacja"). A
// holds what it changes from its first copy to its journal's removal: B
// waits with its question or is refused with its reason, and writes no
// file of the year; let go, A ends whole, and the book, the register, the
// definitions, their indexes and the stored length agree. Killed at the
// same points, A leaves its change to the next start, which undoes it, or
// clears what a finished one left, exactly once.
//
// The hand-offs are explicit: A tells the test the name it is about to
// rename onto or erase and stops itself; the test sees it stopped
// (waitpid with WUNTRACED) and only then starts B.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "framework/data_sets/locking.h"
#include "generator/generation_run.h"
#include "generator/generator.h"
#include "ledger/batches/batch_deletion.h"
#include "ledger/batches/batch_editor.h"
#include "ledger/closes/column_layout.h"
#include "ledger/closes/layout_journal.h"
#include "platform/text/codepage.h"
#include "registers/customers_table.h"
#include "tests/file_bytes.h"
#include "tests/ledger/batch_editor_fixture.h"
#include "tests/ledger/close_workstations.h"
#include "tests/ledger/customers_fixture.h"
#include "tests/ledger/invoices_algorithm.h"
#include "tests/workstations.h"
#include "tests/write_counter.h"
#include "ui/registers/form_register.h"

using namespace kpr;

namespace {

namespace fs = std::filesystem;

constexpr int kTables[] = {kpr_table::ColumnRegister, kpr_table::Book, kpr_table::ColumnDefinitions};

struct LayoutWorkstations : kpr::testing_support::CloseWorkstationsFixture {
  const std::string undone_text = cp::from_utf8("Przerwana zmiana kolumn księgi została wycofana.");

  // The codes of the three tables before and after the change, and the
  // files of the year as they were before it.
  std::vector<std::string> before[3], after[3];

  void SetUp() override {
    CloseWorkstationsFixture::SetUp();
    register_column_layout_functions();
    three_months();
    for (const auto& [code, mask] : {std::pair{"07", "##-###"}, {"07001", "##-###"}, {"10001", "##-###"}}) {
      ASSERT_TRUE(ARCHOPEN(kpr_table::ColumnDefinitions, {}, "APE"));
      table::Area& d = table::area(kpr_table::ColumnDefinitions);
      ASSERT_TRUE(d.append_blank());
      d.put("KONTO", Value(code));
      d.put("STRUKT", Value(mask));
      d.commit();
      table::close_all();
    }
    customers_for_the_editor();
    register_generator_functions();
    kpr::testing_support::invoices_algorithm(root);
    for (int t = 0; t < 3; ++t) {
      before[t] = codes(kTables[t]);
      for (const std::string& c : before[t])
        after[t].push_back(kTables[t] == kpr_table::ColumnDefinitions ? convert_definition(c, "##-###", 5, 7).code
                                                                      : resize_code(c, 7));
    }
    keep_ledger();
  }

  // The trimmed codes of a table's records, in file order.
  std::vector<std::string> codes(int id) {
    std::vector<std::string> out;
    EXPECT_TRUE(ARCHOPEN(id, {}, "E"));
    table::Area& t = table::area(id);
    for (uint32_t r = 1; r <= t.reccount(); ++r) {
      t.go_to(r);
      if (!t.deleted()) out.push_back(std::string(rtrim(t.get("KONTO").text())));
    }
    table::close_all();
    return out;
  }

  int stored_length() {
    PrivateScope scope;
    scope.declare("MEMDLK", Value());
    mem::restore(GETMEMFILE(), mem::Names::list({"MEMDLK"}), &scope);
    return vars::get("MEMDLK").is_number() ? int(vars::get("MEMDLK").number()) : -1;
  }

  // The year as one change leaves it: the length stored 5 and every code
  // as before, or 7 and every code as after; each order of each table as
  // a rebuild makes it; no journal, copy or temporary left. Answers the
  // length stored.
  int whole() {
    const int length = stored_length();
    EXPECT_TRUE(length == 5 || length == 7) << length;
    for (int t = 0; t < 3; ++t) EXPECT_EQ(codes(kTables[t]), length == 7 ? after[t] : before[t]) << kTables[t];
    for (int id : kTables) expect_indexes_agree(id);
    EXPECT_FALSE(fs::exists(ledger_dir / "KPRLAYJ.$$$"));
    for (const auto& e : fs::directory_iterator(ledger_dir)) {
      const std::string name = e.path().filename().string();
      EXPECT_FALSE(name.ends_with(".LY$") || name.ends_with(".tmp")) << "left behind: " << name;
    }
    return length;
  }

  // One round: A started on the year as kept and stopped at `point`;
  // held, while B enters each of `bs`, then let go to end whole; or
  // killed, then two starts in turn. False when A ended before the point.
  bool round(int point, bool killed, const std::vector<Entry>& bs, int* length = nullptr) {
    table::close_all();
    restore_ledger();
    const Held a = hold_at([] { change_code_length(7); }, point);
    const std::string& name = a.name;
    int code = -1;
    if (name.empty()) {
      // A ended before this point.
      const std::string a_boxes = answer(a.pid, a.out, &code);
      EXPECT_EQ(code, 0) << a_boxes;
      EXPECT_EQ(whole(), 7);
      return false;
    }
    SCOPED_TRACE(std::string(killed ? "A killed" : "A held") + " before its rename onto or erasure of " + name +
                 " (point " + std::to_string(point) + ")");
    if (killed) {
      kill_held(a);
      const auto journal = read_layout_journal("C:\\KPR\\");
      std::string told[2];
      for (std::string& boxes_of_start : told) {
        int out[2];
        EXPECT_EQ(::pipe(out), 0);
        const pid_t start = station(
            [] {
              recover_layout_change();
              recover_postings();
            },
            out, [this] { answer_with_last_button(); });
        boxes_of_start = answer(start, out[0], &code);
        EXPECT_EQ(code, 0) << boxes_of_start;
      }
      int undo_told = 0;
      for (size_t at = told[0].find(undone_text); at != std::string::npos; at = told[0].find(undone_text, at + 1))
        ++undo_told;
      const int stored = whole();
      if (journal && !journal->done) {
        EXPECT_EQ(undo_told, 1) << told[0];
        EXPECT_EQ(stored, 5);
      } else {
        EXPECT_EQ(undo_told, 0) << told[0];
      }
      EXPECT_EQ(told[1], "") << "the second start found something to do";
      if (length) *length = stored;
      return true;
    }
    int status = 0;
    EXPECT_EQ(::waitpid(a.pid, &status, WUNTRACED), a.pid);
    EXPECT_TRUE(WIFSTOPPED(status));
    for (const Entry& e : bs) b_enters(e);
    ::kill(a.pid, SIGCONT);
    const std::string a_boxes = answer(a.pid, a.out, &code);
    EXPECT_EQ(code, 0) << a_boxes;
    for (const char* never : {"wycofana", "dokończona"})
      EXPECT_EQ(a_boxes.find(cp::from_utf8(never)), std::string::npos) << a_boxes;
    EXPECT_EQ(whole(), 7) << a_boxes;
    if (length) *length = 7;
    return true;
  }

  // B's work against a change of the layout: besides the shared ones, the
  // generator run into Zakupy, whose wait for a batch held elsewhere is
  // given up. Nothing but the posting may leave a batch while the change
  // holds them all: not the editor, not the generator.
  std::vector<Entry> layout_entries() {
    std::vector<Entry> all = entries();
    all.push_back({"generator", [this] {
                     functions::add("MYALERT", [this](std::span<Value> a) -> Value {
                       const std::string text = arg(a, 1).is_text() ? arg(a, 1).text() : std::string();
                       boxes.push_back(text);
                       const Value& buttons = arg(a, 2);
                       const bool question =
                           buttons.is_array() && !buttons.arr().empty() && buttons.arr().front().is_text();
                       if (question && text.find(cp::from_utf8("chwilowo niedostępn")) != std::string::npos)
                         return Value(int(buttons.arr().size()));
                       return Value(1);
                     });
                     kpr::testing_support::generate_purchases();
                   }});
    for (Entry& e : all) {
      if (std::string(e.what) == "batch editor") e.batch_folder = nullptr;
      e.makes_no_batch = e.batch_folder == nullptr;
    }
    return all;
  }

  // B: `work` on a screen of its own after `setup`, stopped where it calls
  // stop_here(), which tells the test first; seen stopped before this
  // answers. Its boxes come back through `out`.
  struct Stopped {
    pid_t pid = -1;
    bool stopped = false;
  };
  Stopped b_stopped(const std::function<void()>& work, const std::function<void()>& setup, int out[2]) {
    int ready[2];
    EXPECT_EQ(::pipe(ready), 0);
    EXPECT_EQ(::pipe(out), 0);
    Stopped b;
    b.pid = station(work, out, [&] {
      ::close(ready[0]);
      stop_tell_ = ready[1];
      setup();
    });
    ::close(ready[1]);
    char c = 0;
    const bool told = ::read(ready[0], &c, 1) == 1;
    ::close(ready[0]);
    int status = 0;
    b.stopped = told && ::waitpid(b.pid, &status, WUNTRACED) == b.pid && WIFSTOPPED(status);
    return b;
  }
  void stop_here() {
    if (::write(stop_tell_, "s", 1) != 1) ::_exit(6);
    ::raise(SIGSTOP);
  }
  int stop_tell_ = -1;

  // A: `change` (by default the change to 7), a wait for another
  // workstation asking at once. The first box `hands_off` picks tells the
  // test, waits for its word and is answered `answer`; every other box
  // with its first button. Its pipes are made when it starts: a station
  // started before holds no end of them.
  struct Asking {
    pid_t pid = -1;
    int asked_fd = -1, go_fd = -1, out_fd = -1;
    bool told = false;
    // Whether A came to the box (seen once).
    bool asked() const { return told; }
    // The word given, A's boxes once it ended, and its exit code.
    std::string ends(int* code) const {
      if (told && ::write(go_fd, "g", 1) != 1) *code = -1;
      ::close(go_fd);
      return answer(pid, out_fd, code);
    }
  };
  Asking change_asking(const std::function<bool(const std::string&, const Value&)>& hands_off, int answer_given,
                       const std::function<void()>& change = [] { change_code_length(7); }) {
    int asked[2], go[2], out[2];
    for (int* p : {asked, go, out}) EXPECT_EQ(::pipe(p), 0);
    Asking a;
    a.pid = station(change, out, [&] {
      ::close(asked[0]);
      ::close(go[1]);
      register_locking_functions();
      vars::set("PRNTF", Value(0));
      auto first = std::make_shared<bool>(true);
      const int tell = asked[1], word = go[0];
      functions::add("MYALERT", [this, first, tell, word, hands_off, answer_given](std::span<Value> a) -> Value {
        const std::string text = arg(a, 1).is_text() ? arg(a, 1).text() : std::string();
        boxes.push_back(text);
        if (!*first || !hands_off(text, arg(a, 2))) return Value(1);
        *first = false;
        char c = 0;
        if (::write(tell, "q", 1) != 1 || ::read(word, &c, 1) != 1) ::_exit(6);
        return Value(answer_given);
      });
    });
    ::close(asked[1]);
    ::close(go[0]);
    a.asked_fd = asked[0];
    a.go_fd = go[1];
    a.out_fd = out[0];
    char c = 0;
    a.told = ::read(a.asked_fd, &c, 1) == 1;
    ::close(a.asked_fd);
    return a;
  }

};

// A held at each of its renames and erasures while B enters each
// operation; then A let go ends its change whole.
TEST_F(LayoutWorkstations, AChangeHeldAnywhereKeepsEveryOtherWorkstationOutAndEndsWhole) {
  const std::vector<Entry> all = layout_entries();
  int points = 0;
  while (round(points, false, all) && !HasFailure()) ++points;
  EXPECT_GT(points, 10);
  std::printf("A held at %d renames and erasures\n", points);
}

// B makes a batch of Zakupy in the editor (a line on 10001) while A's
// change (of the length, or to the 2007 layout) waits for the register
// B's editor holds open: B is held at its question whether to make the
// batch file, A starts and asks about the register, B goes on and leaves
// its batch waiting, and A is then told to try again. A holds every batch
// before it looks whether one waits: it finds B's, lists it and changes
// nothing. No batch is ever left with codes of another layout than the
// one stored.
TEST_F(LayoutWorkstations, ABatchMadeWhileAChangeWaitsForTheTablesKeepsTheChangeFromRunning) {
  struct Row {
    const char* what;
    std::function<void()> change;
  };
  const Row rows[] = {{"the column length", [] { change_code_length(7); }},
                      {"the 2007 layout", [] { CHANGEBK([] { return KPRVARSAVE(); }, true); }}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    table::close_all();
    restore_ledger();
    const std::string layout_month = saved(GETMEMFILE(), "MEMCHNGBK");
    int b_out[2];
    const Stopped b = b_stopped([this] { edit_new_batch("10001", [this] { stop_here(); }); },
                                [this] { b_station_setup(); }, b_out);
    ASSERT_TRUE(b.stopped) << "B never asked to make its batch";
    // The first question (the wait for the register) is answered "try
    // again" once the test says so.
    const Asking a = change_asking(
        [](const std::string&, const Value& buttons) { return buttons.is_array() && buttons.arr().size() >= 2; }, 1,
        row.change);
    ASSERT_TRUE(a.asked()) << "A never asked";

    ::kill(b.pid, SIGCONT);
    int code = -1;
    const std::string b_boxes = answer(b.pid, b_out[0], &code);
    EXPECT_EQ(code, 0) << b_boxes;
    ASSERT_TRUE(fs::exists(purchases / "PACZKA.DBF")) << "B left its batch waiting:\n" << b_boxes;

    const std::string a_boxes = a.ends(&code);
    EXPECT_EQ(code, 0) << a_boxes;
    const int length = whole();
    EXPECT_EQ(length, 5) << a_boxes;
    EXPECT_EQ(saved(GETMEMFILE(), "MEMCHNGBK"), layout_month) << a_boxes;
    EXPECT_NE(a_boxes.find(cp::from_utf8("Niedokończone przetwarzanie paczek!")), std::string::npos) << a_boxes;
    table::Area& lines = table::area(200);
    ASSERT_TRUE(lines.open(purchases_dir + "PACZKA.DBF", "PACZKA", false));
    ASSERT_GT(lines.reccount(), 0u);
    for (lines.go_top(); !lines.eof(); lines.skip(1))
      EXPECT_EQ(int(rtrim(lines.get("KONTO").text()).size()), length) << lines.get("KONTO").text();
    lines.close();
    for (const auto& f : files_in(purchases))
      if (f.rfind("PACZKA", 0) == 0) fs::remove(purchases / f);
  }
}

// B deletes the waiting batch LIST12 of Zakupy and is held at its
// question "Kasowany zbiór PACZKA…", the batch held. A's change waits for
// the batch with its question: given up (Esc or "Rezygnacja") it changes
// nothing; asked to try again once B has ended, it runs when B deleted
// the batch and is refused, listing the waiting batch, when B kept it.
TEST_F(LayoutWorkstations, ABatchHeldElsewhereMakesTheChangeWaitWithItsQuestion) {
  struct Row {
    const char* what;
    int a_answer;  // to the wait's question: 0 Esc, 1 "Ponowić dostęp", 2 "Rezygnacja"
    int b_answer;  // to the deletion's question: 1 "Kasowanie", 2 "Rezygnacja"
    int length;    // stored afterwards
  };
  const Row rows[] = {{"A gives up by Esc", 0, 1, 5},
                      {"A gives up by Rezygnacja", 2, 1, 5},
                      {"A tries again after B deleted the batch", 1, 1, 7},
                      {"A tries again after B kept the batch", 1, 2, 5}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    table::close_all();
    restore_ledger();
    batch(purchases_dir, {{"L/1", "10001", 300.00, 4}}, Value("LIST12"));
    table::close_all();
    int b_out[2];
    const Stopped b = b_stopped(
        [this] {
          PUTDIRPACZ(Value(purchases_dir));
          FKPR_KAS();
        },
        [&] {
          register_batch_deletion_functions();
          functions::add("SPRHASLO", [](std::span<Value>) { return Value(true); });
          functions::add("USER_RIGHT", [](std::span<Value>) { return Value(true); });
          functions::add("MYALERT", [&](std::span<Value> a) -> Value {
            const std::string text = arg(a, 1).is_text() ? arg(a, 1).text() : std::string();
            boxes.push_back(text);
            if (!text.starts_with(cp::from_utf8("Kasowany zbiór PACZKA"))) return Value(1);
            stop_here();
            return Value(row.b_answer);
          });
        },
        b_out);
    ASSERT_TRUE(b.stopped) << "B never asked";
    const Asking a = change_asking(
        [](const std::string& text, const Value&) {
          return text.find(cp::from_utf8("chwilowo niedostępn")) != std::string::npos;
        },
        row.a_answer);
    EXPECT_TRUE(a.asked()) << "A never asked about the batch";

    int code = -1;
    std::string a_boxes, b_boxes;
    auto b_ends = [&] {
      ::kill(b.pid, SIGCONT);
      b_boxes = answer(b.pid, b_out[0], &code);
      EXPECT_EQ(code, 0) << b_boxes;
    };
    auto a_ends = [&] {
      a_boxes = a.ends(&code);
      EXPECT_EQ(code, 0) << a_boxes;
    };
    if (row.a_answer == 1) {
      b_ends();
      a_ends();
    } else {
      // B's batch as A left it while B still held it.
      a_ends();
      EXPECT_TRUE(fs::exists(purchases / "PACZKA.DBF"));
      b_ends();
    }
    EXPECT_NE(a_boxes.find(cp::from_utf8("Paczka LIST12 chwilowo niedostępna;(katalog C:\\KPR\\ZAKUPY\\);")),
              std::string::npos)
        << a_boxes;
    EXPECT_EQ(whole(), row.length) << a_boxes;
    EXPECT_EQ(fs::exists(purchases / "PACZKA.DBF"), row.b_answer == 2) << b_boxes;
    EXPECT_EQ(a_boxes.find(cp::from_utf8("Niedokończone przetwarzanie paczek!")) != std::string::npos,
              row.b_answer == 2 && row.a_answer == 1)
        << a_boxes;
    for (const char* never : {"wycofana", "dokończona"})
      EXPECT_EQ(a_boxes.find(cp::from_utf8(never)), std::string::npos) << a_boxes;
  }
}

// A killed at each of its renames and erasures: the next start undoes the
// change, or clears what a finished one left, and says so once; a start
// after it finds nothing to do.
TEST_F(LayoutWorkstations, AChangeKilledAnywhereIsUndoneOrClearedByTheNextStartExactlyOnce) {
  int points = 0, undone = 0, kept = 0;
  for (int length = 0; round(points, true, {}, &length) && !HasFailure(); ++points) ++(length == 7 ? kept : undone);
  EXPECT_GT(undone, 5);
  EXPECT_GT(kept, 0);
  std::printf("A killed at %d renames and erasures: %d undone, %d kept\n", points, undone, kept);
}

// Many rounds on a machine busy on every core: each holds or kills A at a
// point drawn at random while B enters an operation drawn at random.
TEST_F(LayoutWorkstations, ManyRoundsOnABusyMachine) {
  const std::vector<Entry> all = layout_entries();
  const int rounds = kpr::testing::stress_rounds(3);
  std::mt19937 rng(std::random_device{}());
  kpr::testing::BusyMachine busy;
  int held = 0, killed = 0;
  for (int r = 0; r < rounds && !HasFailure(); ++r) {
    SCOPED_TRACE("round " + std::to_string(r));
    const bool kill = rng() % 3 == 0;
    const std::vector<Entry> b = {all[rng() % all.size()]};
    // The change makes two dozen renames and erasures.
    if (round(int(rng() % 24), kill, b)) ++(kill ? killed : held);
  }
  std::printf("%d rounds: A held in %d, killed in %d\n", rounds, held, killed);
}

}  // namespace
