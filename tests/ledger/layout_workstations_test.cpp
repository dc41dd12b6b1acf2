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
#include "ledger/batches/batch_editor.h"
#include "ledger/closes/column_layout.h"
#include "ledger/closes/layout_journal.h"
#include "platform/text/codepage.h"
#include "registers/customers_table.h"
#include "tests/file_bytes.h"
#include "tests/ledger/batch_editor_fixture.h"
#include "tests/ledger/close_workstations.h"
#include "tests/ledger/customers_fixture.h"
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
};

// A held at each of its renames and erasures while B enters each
// operation; then A let go ends its change whole.
TEST_F(LayoutWorkstations, AChangeHeldAnywhereKeepsEveryOtherWorkstationOutAndEndsWhole) {
  const std::vector<Entry> all = entries();
  int points = 0;
  while (round(points, false, all) && !HasFailure()) ++points;
  EXPECT_GT(points, 10);
  std::printf("A held at %d renames and erasures\n", points);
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
  const std::vector<Entry> all = entries();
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
