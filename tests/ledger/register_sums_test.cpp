/*
 * Checks the register-sum functions against small registers and books laid out by SumsFixture.
 * Class sums are read per month under the default layout and under the layout chosen by MEMCHNGBK.
 * Range sums must leave the register's record and the selected area as they found them. Row
 * accessors read the register's current row, and the inventory pair is read from the book whether
 * or not the book is already open.
 */
#include "ledger/tax/register_sums.h"

#include <gtest/gtest.h>

#include "tests/ledger/sums_fixture.h"

using namespace kpr;

namespace {

struct RegisterSums : kpr::testing_support::SumsFixture {
  // Goes through the registered function table by name, as script code does; the vector holds the
  // arguments for the length of the call.
  Value call(const char* name, std::vector<Value> args = {}) {
    return functions::call(name, std::span<Value>(args));
  }
};

TEST_F(RegisterSums, ClassSumsFollowTheLayout) {
  fixture_s();
  struct Case {
    const char* change;
    int month;
    double revenue, costs, other, inventory;
  } cases[] = {
      {"", 4, 12000, 4000, 300, 0},
      {"", 1, 5000, 1000, 0, 6000},
      {"", 2, 4000, 500, 100, 0},
      {"202405", 4, 12000, 3300, 1000, 0},
      {"202405", 2, 4000, 0, 600, 0},
  };
  for (const Case& c : cases) {
    // The sums read MEMCHNGBK, so each case sets it before calling them.
    vars::set("MEMCHNGBK", Value(c.change));
    EXPECT_EQ(KPRPRZYCH(c.month), c.revenue) << c.change << " " << c.month;
    EXPECT_EQ(KPRROZCH(c.month), c.costs) << c.change << " " << c.month;
    EXPECT_EQ(KPRINNE(c.month), c.other) << c.change << " " << c.month;
    EXPECT_EQ(KPRREMANENT(c.month), c.inventory) << c.change << " " << c.month;
  }
}

TEST_F(RegisterSums, RangeSumThroughBlocksRestoresTheRegister) {
  fixture_s();
  table::Area& kso = table::area(kpr_table::ColumnRegister);
  // Moving off the first record and selecting another area lets the checks after the sums show
  // that both are restored.
  kso.go_to(3);
  table::select(kpr_table::TaxScale + 0);  // any other area
  const int selected = table::current_area();
  // An accessor block and a plain block give the same sum.
  EXPECT_EQ(call("SUMYKSO", {Value("07"), Value("08"), Value(), call("DAJ_NARWN", {Value(4)})}).number(), 12000);
  Value plain = table::compile_expression("WN01+WN02+WN03");
  EXPECT_EQ(SUMYKSO(Value("07"), Value("08"), {}, plain), 12000);
  EXPECT_EQ(SUMYKSO(Value("07001"), {}, {}, DAJ_NARMIES(4)), 22000) << "to defaults to from";
  // 1500 is 10001's month-1 debit of 1000 plus 14001's month-2 debit of 500.
  EXPECT_EQ(SUMYKSO(Value("10"), Value("14"), {}, DAJ_SALDO(2)), 1500);
  EXPECT_EQ(kso.recno(), 3u);
  EXPECT_EQ(table::current_area(), selected);
  EXPECT_EQ(SUMPRZ("07000        ", "08999        ", 3, 100).to_double(), 12000);
  // Accounts 10000–14999 through month 3 hold 1000+2000 of 10001 and 500 of 14001, which is 3500;
  // at 50 percent that gives 1750.
  EXPECT_EQ(SUMPRZ("10000", "14999", 3, 50).to_double(), 1750);
}

TEST_F(RegisterSums, RowValuesOfTheCurrentRow) {
  // The row has credit MA02 of 100, BOWN 250 and BOMA 50, so KSOSALDO(2) is 5000+4000+250−50−100 =
  // 9100.
  register_row("07001", {{1, 5000}, {2, 4000}, {3, 3000}, {4, 10000}}, {{2, 100}}, 250, 50);
  vars::set("MEMMM", Value("04"));
  table::Area& kso = table::area(kpr_table::ColumnRegister);
  kso.go_top();
  struct Case {
    const char* name;
    Value month;
    double want;
  } cases[] = {
      {"KSONARWN", Value(4), 12000}, {"KSONARWN", Value(), 22000}, {"KSONARMA", Value(), 100},
      {"KSOALLWN", Value(), 22250},  {"KSOALLMA", Value(3), 150},  {"KSOMIESWN", Value(), 10000},
      {"KSOMIESMA", Value(2), 100},  {"KSOPOPWN", Value(), 12000}, {"KSOPOPMA", Value(), 100},
      {"KSOSALDO", Value(2), 9100},  {"KSOSALDO", Value(), 22100},
  };
  for (const Case& c : cases) EXPECT_EQ(call(c.name, {c.month}).number(), c.want) << c.name;
  // The accessors read the selected table's row.
  table::AreaScope scope(kpr_table::ColumnRegister);
  EXPECT_EQ(DAJ_NARMA(4).call().number(), 100);
  EXPECT_EQ(DAJ_BOWN().call().number(), 250);
  EXPECT_EQ(DAJ_MIESWN(4).call().number(), 10000);
}

TEST_F(RegisterSums, InventoryPairFromTheBook) {
  book_line("07001", 1, 999);
  book_line("00000", 6, 4000);
  book_line("00000", 1, 5000);
  book_line("10001", 1, 1);
  close(kpr_table::Book);
  // KPRGET2REM writes its results into its four arguments: the two "00000" amounts, then their
  // record numbers 2 and 3. The 07001 and 10001 lines are passed over.
  Value out[4];
  functions::call("KPRGET2REM", std::span<Value>(out));
  EXPECT_EQ(out[0].number(), 4000);
  EXPECT_EQ(out[1].number(), 5000);
  EXPECT_EQ(out[2].number(), 2);
  EXPECT_EQ(out[3].number(), 3);
  EXPECT_FALSE(table::area(kpr_table::Book).used()) << "opened for the call, closed again";
  EXPECT_EQ(read_inventory(5).last.to_double(), 5000);

  // An open book keeps its record, order and the selected area.
  table::Area& book = open(kpr_table::Book);
  book.set_order(2);
  book.go_to(4);
  table::select(kpr_table::ColumnRegister);
  unsigned record = 0;
  EXPECT_EQ(first_inventory(&record).to_double(), 5000);
  EXPECT_EQ(record, 3u);
  EXPECT_EQ(book.order(), 2);
  EXPECT_EQ(book.recno(), 4u);
  EXPECT_EQ(table::current_area(), kpr_table::ColumnRegister);
}

}  // namespace
