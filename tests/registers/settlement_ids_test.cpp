// Document ids: the increment that skips the blank and the quotes, the
// numeric form, and ids given out by two workstations at once.
#include <set>

#include "platform/core/cp852.h"
#include "platform/table/byte_locks.h"
#include "platform/text/paths.h"
#include "registers/settlements/settlements.h"
#include "tests/registers/settlements_fixture.h"
#include "tests/stopped_workstation.h"

namespace kpr {
namespace {

using testing_support::HoldingWorkstation;
using testing_support::SettlementsFixture;
using testing_support::StoppedWorkstation;
using testing_support::TriesTakeTheirTime;
using testing_support::WorkstationConsole;

std::string id(std::initializer_list<int> bytes) {
  std::string s;
  for (int b : bytes) s += char(b);
  return s;
}

TEST(DocumentIds, NextIdSkipsBlankAndQuotesAndCarries) {
  struct Case {
    std::string from, to;
  };
  const Case cases[] = {
      {id({0, 0, 0, 0, 0}), id({0, 0, 0, 0, 1})},   {id({0, 0, 0, 0, 31}), id({0, 0, 0, 0, 33})},
      {id({0, 0, 0, 0, 33}), id({0, 0, 0, 0, 35})}, {id({0, 0, 0, 0, 38}), id({0, 0, 0, 0, 40})},
      {id({0, 0, 0, 0, 127}), id({0, 0, 0, 1, 0})}, {id({0, 0, 0, 31, 127}), id({0, 0, 0, 33, 0})},
      {id({0, 127, 127, 127, 127}), id({1, 0, 0, 0, 0})},
      // A result of white space only is skipped as well.
      {id({9, 9, 9, 9, 8}), id({9, 9, 9, 9, 11})},
  };
  for (const Case& c : cases) EXPECT_EQ(next_document_id(c.from), c.to) << KONWERTID(c.from);
}

TEST(DocumentIds, NumericFormIsBase128) {
  EXPECT_EQ(KONWERTID(id({0, 0, 0, 1, 0})), 128);
  EXPECT_EQ(KONWERTID(id({0, 0, 0, 1, 1})), 129);
  EXPECT_EQ(KONWERTID(id({1, 0, 0, 0, 0})), 268435456.0);
  EXPECT_EQ(KONWERTID(no_document_id()), 0);
}

class SettlementIds : public SettlementsFixture {
 protected:
  // The id table holding the one id given (its record 1), the documents'
  // table made empty, both closed for the workstations to open their own way.
  void only_id_held(const std::string& highest) {
    table::Area& ids = open(settlement_table::Ids);
    ASSERT_TRUE(ids.append_blank());
    ids.put("DOKID", Value(highest));
    ids.commit();
    ids.unlock();
    open(settlement_table::Documents);
    table::close_all();
  }
};

TEST_F(SettlementIds, NextIdNeedsTheIdTableOpen) {
  EXPECT_TRUE(NEXTDOKID(Value(no_document_id())).is_nil());
  EXPECT_TRUE(shown(std::string("Nie udało się wygenerować identyfikatora."_cp)));
  open(settlement_table::Ids);
  EXPECT_EQ(NEXTDOKID(Value(no_document_id())).text(), id({0, 0, 0, 0, 1}));
}

TEST_F(SettlementIds, NewDocumentGetsTheIdAfterTheHighestAndStaysLocked) {
  table::Area& ids = open(settlement_table::Ids);
  ASSERT_TRUE(ids.append_blank());
  ids.put("DOKID", Value(id({0, 0, 0, 0, 31})));
  ids.commit();
  ids.unlock();
  table::Area& documents = open(settlement_table::Documents);
  documents.set_order(2);
  ASSERT_TRUE(DO_NEW());
  EXPECT_EQ(documents.get("DOKID").text(), id({0, 0, 0, 0, 33}));
  EXPECT_EQ(documents.get("NDOKID").number(), 33);
  EXPECT_EQ(documents.order(), 2);
  EXPECT_EQ(documents.locked_records(), std::vector<uint32_t>{documents.recno()});
  EXPECT_TRUE(ids.locked_records().empty());
  // IDOBR keeps one record per id, the new one included.
  std::set<std::string> held;
  ids.set_order(0);
  for (ids.go_top(); !ids.eof(); ids.skip(1)) held.insert(ids.get("DOKID").text());
  EXPECT_EQ(held, (std::set<std::string>{id({0, 0, 0, 0, 31}), id({0, 0, 0, 0, 33})}));
}

TEST_F(SettlementIds, NoIdWhileAnotherWorkstationHoldsTheHighest) {
  ASSERT_NO_FATAL_FAILURE(only_id_held(id({0, 0, 0, 0, 5})));
  HoldingWorkstation other([] {
    return VANTOPEN(settlement_table::Ids, {}, "HP") && table::area(settlement_table::Ids).lock_record(1);
  });
  ASSERT_TRUE(other.holding());
  vars::set("PRNTR", 1);
  box_answers = {2};  // the wait question: "Rezygnacja"
  table::Area& documents = open(settlement_table::Documents);
  EXPECT_FALSE(DO_NEW());
  EXPECT_EQ(documents.reccount(), 0u);
  other.release();
  // The half-made id record is gone: the next id follows the highest.
  table::Area& again = open(settlement_table::Ids);
  again.set_order(1);
  ASSERT_TRUE(DO_NEW());
  EXPECT_EQ(documents.get("DOKID").text(), id({0, 0, 0, 0, 6}));
  std::multiset<std::string> live;
  again.set_order(0);
  for (again.go_top(); !again.eof(); again.skip(1))
    if (!again.deleted()) live.insert(again.get("DOKID").text());
  EXPECT_EQ(live, (std::multiset<std::string>{id({0, 0, 0, 0, 5}), id({0, 0, 0, 0, 6})}));
}

TEST_F(SettlementIds, TwoWorkstationsGetDistinctIds) {
  open(settlement_table::Ids);
  open(settlement_table::Documents);
  table::close_all();
  constexpr int kEach = 20;
  int go[2];
  ASSERT_EQ(::pipe(go), 0);
  pid_t children[2];
  for (pid_t& child : children) {
    child = ::fork();
    if (child == 0) {
      install_console(std::make_unique<WorkstationConsole>());
      vars::set("PRNTR", 30);
      char c;
      if (::read(go[0], &c, 1) != 1) ::_exit(3);
      int failed = 0;
      for (int i = 0; i < kEach; ++i) failed += DO_NEW() ? 0 : 1;
      table::close_all();
      ::_exit(failed);
    }
  }
  ASSERT_EQ(::write(go[1], "xx", 2), 2);
  for (pid_t child : children) {
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }
  ::close(go[0]);
  ::close(go[1]);

  std::set<std::string> expected;
  std::string next = no_document_id();
  for (int i = 0; i < 2 * kEach; ++i) expected.insert(next = next_document_id(next));
  auto ids_of = [](table::Area& a, bool numeric_too) {
    std::multiset<std::string> out;
    a.set_order(0);
    for (a.go_top(); !a.eof(); a.skip(1)) {
      if (a.deleted()) continue;
      out.insert(a.get("DOKID").text());
      if (numeric_too) {
        EXPECT_EQ(a.get("NDOKID").number(), KONWERTID(a.get("DOKID").text()));
      }
    }
    return out;
  };
  const auto documents = ids_of(open(settlement_table::Documents), true);
  const auto ids = ids_of(open(settlement_table::Ids), false);
  EXPECT_EQ(std::set<std::string>(documents.begin(), documents.end()), expected);
  EXPECT_EQ(documents.size(), expected.size());
  EXPECT_EQ(ids, documents);
}

TEST_F(SettlementIds, IdWrittenElsewhereWhileWaitingIsSeen) {
  ASSERT_NO_FATAL_FAILURE(only_id_held(id({0, 0, 0, 0, 5})));
  // The other workstation holds the highest id while it writes the next
  // one, and lets go a moment later.
  HoldingWorkstation other(
      [] {
        if (!VANTOPEN(settlement_table::Ids, {}, "HP")) return false;
        table::Area& a = table::area(settlement_table::Ids);
        if (!a.lock_record(1) || !a.append_blank(true)) return false;
        a.put("DOKID", Value(id({0, 0, 0, 0, 6})));
        return true;
      },
      [] {
        ::usleep(300000);
        table::Area& a = table::area(settlement_table::Ids);
        a.commit();
        a.unlock();
      });
  ASSERT_TRUE(other.holding());
  auto previous = install_console(std::make_unique<WorkstationConsole>());
  vars::set("PRNTR", 30);
  table::Area& documents = open(settlement_table::Documents);
  const bool made = DO_NEW();
  install_console(std::move(previous));
  ASSERT_TRUE(made);
  EXPECT_EQ(documents.get("DOKID").text(), id({0, 0, 0, 0, 7}));
}

TEST_F(SettlementIds, RemovedIdAndRebuildFromTheDocuments) {
  table::Area& documents = open(settlement_table::Documents);
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(DO_NEW());
  documents.unlock();
  open(settlement_table::Ids);
  EXPECT_TRUE(OBSPRCHECKID());
  EXPECT_TRUE(DELIDOBR(id({0, 0, 0, 0, 2})));
  EXPECT_FALSE(DELIDOBR(id({0, 0, 0, 0, 9})));
  EXPECT_FALSE(OBSPRCHECKID());
  EXPECT_EQ(REBUILDID({}, true), 0);
  EXPECT_TRUE(OBSPRCHECKID());
  // An id added by hand, and gone again when the ids are rebuilt.
  table::Area& ids = open(settlement_table::Ids);
  EXPECT_TRUE(ADDIDOBR(id({0, 0, 0, 0, 9})));
  ids.set_order(1);
  EXPECT_TRUE(ids.seek(Value(id({0, 0, 0, 0, 9})), false));
  EXPECT_TRUE(ids.locked_records().empty() && !ids.file_locked());
  EXPECT_EQ(REBUILDID({}, true), 0);
  table::Area& rebuilt = open(settlement_table::Ids);
  rebuilt.set_order(1);
  EXPECT_FALSE(rebuilt.seek(Value(id({0, 0, 0, 0, 9})), false));
  EXPECT_EQ(rebuilt.reccount(), 3u);
  // On archive data the ids are left as they are.
  std::ofstream(install / "ARCDEF.DBF") << "";
  EXPECT_TRUE(ISARC());
  EXPECT_EQ(REBUILDID({}, true), 1);
}

// Another workstation stopped while it holds off appends to the id table:
// a new document's id waits for it, the append of its record when the
// table has no deleted one to take, the hold of appends for the first id
// when it has, and each wait ends in its question whatever the wait time
// (a try itself waits a moment for the lock, so the time may run out
// during one). "Rezygnacja" leaves no document and no id given;
// "Ponowić dostęp" once the holder goes on makes the document.
struct HeldIdsCase {
  int seconds;         // PRNTR
  bool deleted_taken;  // the id table holds a deleted record and no id
  int answer;          // 1 "Ponowić dostęp", 2 "Rezygnacja"
};
void PrintTo(const HeldIdsCase& c, std::ostream* os) {
  *os << "PRNTR " << c.seconds << (c.deleted_taken ? ", first id" : ", append") << ", answer " << c.answer;
}

class HeldIdAppends : public SettlementIds, public ::testing::WithParamInterface<HeldIdsCase> {};

TEST_P(HeldIdAppends, ANewDocumentsIdAsksWhenItsTimeRunsOut) {
  const HeldIdsCase& c = GetParam();
  {
    table::Area& ids = open(settlement_table::Ids);
    ASSERT_TRUE(ids.append_blank());
    ids.put("DOKID", Value(id({0, 0, 0, 0, 5})));
    if (c.deleted_taken) ids.delete_record();
    ids.commit();
    ids.unlock();
    open(settlement_table::Documents);
    table::close_all();
  }
  vars::set("PRNTR", c.seconds);
  TriesTakeTheirTime con;
  StoppedWorkstation holder(paths::to_host("C:\\ZAP\\IDOBROT.DBF"), table::lock_offsets::kHeader, true);
  double asked_at = -1;
  std::vector<Value> buttons;
  functions::add("MYALERT", [&](std::span<Value> a) -> Value {
    boxes.push_back(arg(a, 1).text());
    buttons = arg(a, 2).arr();
    asked_at = con->clock();
    if (c.answer == 1) holder.go_on();
    return c.answer;
  });
  table::Area& documents = open(settlement_table::Documents);
  const double start = con->clock();
  const bool made = DO_NEW();
  ASSERT_EQ(boxes, std::vector<std::string>{std::string("UWAGA!;Zapisanie danych chwilowo niemożliwe"_cp)});
  ASSERT_EQ(buttons.size(), 2u);
  EXPECT_EQ(buttons[0].text(), std::string("Ponowić dostęp"_cp));
  EXPECT_EQ(buttons[1].text(), "Rezygnacja");
  // The time left is kept with one decimal: 0.04 s left counts as none.
  EXPECT_GE(asked_at - start, c.seconds - 0.051) << "asked before the time ran out";
  EXPECT_EQ(made, c.answer == 1);
  EXPECT_EQ(documents.reccount(), c.answer == 1 ? 1u : 0u);
  std::multiset<std::string> live;
  table::Area& ids = open(settlement_table::Ids);
  ids.set_order(0);
  for (ids.go_top(); !ids.eof(); ids.skip(1))
    if (!ids.deleted()) live.insert(ids.get("DOKID").text());
  std::multiset<std::string> expected;
  if (!c.deleted_taken) expected.insert(id({0, 0, 0, 0, 5}));
  if (c.answer == 1) {
    const std::string given = c.deleted_taken ? id({0, 0, 0, 0, 1}) : id({0, 0, 0, 0, 6});
    EXPECT_EQ(documents.get("DOKID").text(), given);
    expected.insert(given);
  }
  EXPECT_EQ(live, expected);
}

INSTANTIATE_TEST_SUITE_P(Locks, HeldIdAppends,
                         ::testing::Values(HeldIdsCase{2, false, 1}, HeldIdsCase{6, false, 2},
                                           HeldIdsCase{10, false, 1}, HeldIdsCase{6, true, 1},
                                           HeldIdsCase{10, true, 2}),
                         [](const ::testing::TestParamInfo<HeldIdsCase>& info) {
                           return "Prntr" + std::to_string(info.param.seconds) +
                                  (info.param.deleted_taken ? "FirstId" : "Append") +
                                  (info.param.answer == 1 ? "PonowicDostep" : "Rezygnacja");
                         });

}  // namespace
}  // namespace kpr
