/*
 * Tests moving the turnover of a column that is not printed in the book onto another column. The
 * fixture lays out column register rows and dated book lines. transfer() queues the source code,
 * the target code and any closing keys, then runs KPRPRZEN, which consumes them. The tests check
 * the box shown, the book lines' codes, the per-month debits and that no scripted key is left
 * over.
 */
#include <gtest/gtest.h>

#include "platform/text/codepage.h"
#include "tests/ledger/close_fixture.h"

using namespace kpr;

namespace {

struct TurnoverTransfer : kpr::testing_support::CloseFixture {
  // 09001 in months 02 ("W", 50.00) and 03 ("M", 120.00); 17001 empty.
  void lines() {
    // 09001 carries debits of 50.00 in month 2 and 120.00 in month 3; 10001 is the printed column
    // the refusals use.
    register_row("09001", {{2, 50}, {3, 120}});
    register_row("10001", {});
    register_row("17001", {});
    close(kpr_table::ColumnRegister);
    dated_line("09001", 2, 2024, 2, 10, 50, "", "W");
    dated_line("09001", 3, 2024, 3, 10, 120, "", "M");
    close(kpr_table::Book);
  }
  void transfer(const char* from, const char* to, std::vector<int> after = {key::Enter}) {
    // Cleared so that boxes.back() and shown() see only this run's messages.
    boxes.clear();
    con->script_text(from);
    con->script_keys({key::Enter});
    con->script_text(to);
    con->script_keys({key::Enter});
    for (int k : after) con->script_keys({k});
    KPRPRZEN();
  }
};

TEST_F(TurnoverTransfer, MovesEveryLineAndItsDebitsToTheTarget) {
  lines();
  transfer("09001", "17001");
  // The count is padded to a fixed width inside the message.
  EXPECT_EQ(boxes.back(), cp::from_utf8("Przeniesiono poprawnie     2 zapisów."));
  for (const auto& l : book()) EXPECT_EQ(l.code, "17001");
  EXPECT_EQ(debit("17001", 2), 50.00);
  EXPECT_EQ(debit("17001", 3), 120.00);
  EXPECT_EQ(debit("09001", 2), 0);
  EXPECT_EQ(debit("09001", 3), 0);
  table::Area& k = open(kpr_table::ColumnRegister);
  for (k.go_top(); !k.eof(); k.skip(1))
    for (int m = 1; m <= 13; ++m) EXPECT_EQ(k.get(field_name("MA", m)).number(), 0);
  close(kpr_table::ColumnRegister);
  EXPECT_EQ(con->script_left(), 0u);
}

TEST_F(TurnoverTransfer, RefusalsAndErrors) {
  struct Case {
    const char* from;
    const char* to;
    std::vector<int> after;
    const char* box;
    const char* line_code;
  };
  const std::vector<Case> cases = {
      // The printed column is refused in its field; Esc leaves the form.
      {"10001", "", {key::Esc}, "Obroty można przenosić jedynie z kolumn,;które nie są drukowane w księdze.",
       "09001"},
      {"09001", "10001", {key::Enter, key::Esc},
       "Obroty można przenosić jedynie z kolumn,;które nie są drukowane w księdze.", "09001"},
      {"09001", "09001", {key::Enter}, "Przeniesiono poprawnie     0 zapisów.", "09001"},
      {"09001", "18001", {key::Enter}, "Podczas przenoszenia obrotów wystąpiły błędy.", "09001"},
      {"09001", "", {key::Enter}, "Podczas przenoszenia obrotów wystąpiły błędy.", "09001"},
  };
  for (const Case& c : cases) {
    // Each case starts from an empty ledger, so a transfer made by an earlier case cannot affect
    // the next.
    std::filesystem::remove_all(ledger_dir);
    std::filesystem::create_directories(ledger_dir);
    lines();
    transfer(c.from, c.to, c.after);
    EXPECT_TRUE(shown(cp::from_utf8(c.box))) << c.from << " " << c.to;
    EXPECT_EQ(con->script_left(), 0u) << c.from << " " << c.to;
    for (const auto& l : book()) EXPECT_EQ(l.code, c.line_code) << c.from << " " << c.to;
    // No refused, failed or self-targeted transfer moves the month-3 debit of 09001.
    EXPECT_EQ(debit("09001", 3), 120.00);
  }
}

}  // namespace
