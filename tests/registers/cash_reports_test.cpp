// Cash reports and bank statements: the report of a date found or opened,
// turnover changes carried into later reports, the locks on the register's
// later reports, and the rate of a report's balance.
#include "platform/core/cp852.h"
#include "registers/settlements/settlements.h"
#include "tests/registers/settlements_fixture.h"

namespace kpr {
namespace {

using testing_support::HoldingWorkstation;
using testing_support::SettlementsFixture;
using Row = SettlementsFixture::Report;

// Adds helpers that seed the registers, rates and reports tables and read every report's balance
// and turnover back.
class CashReports : public SettlementsFixture {
 protected:
  void registers(std::initializer_list<std::pair<const char*, const char*>> rows) {
    // Rows are appended and committed together, then the table is unlocked, leaving no record lock
    // behind.
    table::Area& a = open(settlement_table::Registers);
    for (const auto& [code, currency] : rows) {
      ASSERT_TRUE(a.append_blank());
      a.put("KASA", Value(code));
      a.put("WALUTA", Value(currency));
    }
    a.commit();
    a.unlock();
  }
  void rate(const char* currency, Date date, double average) {
    // Adds one average rate for the currency from the given date, with a unit of 1.
    table::Area& a = open(kRatesTable);
    ASSERT_TRUE(a.append_blank());
    a.put("WALUTA", Value(currency));
    a.put("DATA", Value(date));
    a.put("KURS_SRED", Value(average));
    a.put("JEDNOSTKA", Value(1));
    a.commit();
    a.unlock();
  }
  // RKASOWY made anew with these reports only.
  void only_reports(const std::vector<Row>& rows) {
    // Every table is closed before the ZAP directory is deleted, so no open file is left in it;
    // the directory is recreated empty and the reports table opened there afresh.
    table::close_all();
    std::filesystem::remove_all(root / "C" / "ZAP");
    std::filesystem::create_directories(root / "C" / "ZAP");
    open(settlement_table::Reports);
    // Reports are added one at a time in the given order, which is the record order that
    // all_reports later reads.
    for (const Row& r : rows) add_reports({r});
  }
  // {BILANS, WINIEN, MA} of every report in record order.
  std::vector<std::array<double, 3>> all_reports() {
    table::Area& a = table::area(settlement_table::Reports);
    // Record order 0 reads rows as stored; the caller's order is put back afterwards so an active
    // index is left as found.
    const int order = a.order();
    a.set_order(0);
    std::vector<std::array<double, 3>> r;
    for (a.go_top(); !a.eof(); a.skip(1))
      r.push_back({a.get("BILANS").number(), a.get("WINIEN").number(), a.get("MA").number()});
    a.set_order(order);
    return r;
  }
};

TEST_F(CashReports, NewReportOpensWithTheBalanceOfTheRegistersReportBefore) {
  struct Case {
    const char* name;
    std::vector<Row> before;
    double opening;
  };
  // The December 2023 report closes at 50 + 100 − 30 = 120, which becomes the opening of K01001.
  // With K02004 added after it, or with only K00001 of 2024, the opening is 0.
  const Case cases[] = {
      {"nothing before", {}, 0},
      {"the register's report of the year before", {{"K01012", day(2023, 12, 1), 50, 100, 30}}, 120},
      {"another register's report just before",
       {{"K01012", day(2023, 12, 1), 50, 100, 30}, {"K02004", day(2023, 12, 1), 10, 0, 0}},
       0},
      {"a lower register's report of the year", {{"K00001", day(2024, 1, 2), 70, 0, 0}}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    only_reports(c.before);
    Value ident;
    // Each case starts from its own reports only and asks for K01 on 15 March 2024, with 25 as a
    // debit.
    ASSERT_TRUE(RK1FIND("K01", day(2024, 3, 15), ident, true, 25));
    EXPECT_EQ(ident.text(), "K01001");
    table::Area& a = table::area(settlement_table::Reports);
    EXPECT_EQ(a.get("IDENT").text(), "K01001");
    EXPECT_EQ(a.get("ODDATY").date(), day(2024, 3, 15));
    // The new report holds the opening balance in BILANS and the 25 in WINIEN.
    EXPECT_EQ(report("K01001"), (std::array<double, 3>{c.opening, 25, 0}));
    // The call leaves no record lock behind.
    EXPECT_TRUE(a.locked_records().empty());
  }
}

// The seek for the reference date reaches the register's reports of the
// year that begin on or after it; only one that begins on that very day is
// found. Any other date opens a report of its own, with the closing balance
// of the report before it and its amount carried into every later one.
TEST_F(CashReports, AReportIsFoundOnlyWhenItBeginsOnTheReferenceDate) {
  struct Case {
    const char* name;
    std::vector<Row> before;
    Date date;
    bool month_start;
    const char* ident;
    Date from;  // the found or opened report's first day
    std::vector<std::array<double, 3>> after;  // every report in record order
  };
  // January closes at 100 + 50 − 20 = 130, which is the opening of a February report, which then
  // takes 40 in WINIEN.
  const Row january{"K01001", day(2026, 1, 1), 100, 50, 20};
  Row closed_january = january;
  closed_january.closed = " 1";
  // In the last case the new K01003 begins on 1 February and is appended after K01002 of 1 March,
  // whose opening rises from 130 to 170; with month_start false, a report opens on the date
  // itself.
  const Case cases[] = {
      {"February into an open January", {january}, day(2026, 2, 10), true, "K01002", day(2026, 2, 1),
       {{100, 50, 20}, {130, 40, 0}}},
      {"February into a closed January", {closed_january}, day(2026, 2, 10), true, "K01002", day(2026, 2, 1),
       {{100, 50, 20}, {130, 40, 0}}},
      {"the first report of a year", {{"K01012", day(2025, 12, 1), 10, 15, 5}}, day(2026, 1, 20), true, "K01001",
       day(2026, 1, 1), {{10, 15, 5}, {20, 40, 0}}},
      {"a report beginning on the first of the month",
       {january, {"K01002", day(2026, 2, 1), 130, 0, 0}, {"K01003", day(2026, 3, 1), 130, 0, 0}}, day(2026, 2, 10),
       true, "K01002", day(2026, 2, 1), {{100, 50, 20}, {130, 40, 0}, {170, 0, 0}}},
      {"a report beginning on the day", {january, {"K01002", day(2026, 2, 10), 130, 0, 0}}, day(2026, 2, 10), false,
       "K01002", day(2026, 2, 10), {{100, 50, 20}, {130, 40, 0}}},
      {"a day after the report's first without month start", {january}, day(2026, 1, 20), false, "K01002",
       day(2026, 1, 20), {{100, 50, 20}, {130, 40, 0}}},
      {"a day before a later report", {january, {"K01002", day(2026, 3, 1), 130, 0, 0}}, day(2026, 2, 10), true,
       "K01003", day(2026, 2, 1), {{100, 50, 20}, {170, 0, 0}, {130, 40, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    only_reports(c.before);
    Value ident;
    ASSERT_TRUE(RK1FIND("K01", c.date, ident, true, 40, c.month_start));
    EXPECT_EQ(ident.text(), c.ident);
    table::Area& a = table::area(settlement_table::Reports);
    EXPECT_EQ(a.get("IDENT").text(), c.ident);
    EXPECT_EQ(a.get("ODDATY").date(), c.from);
    // A later report carries the amount in its opening balance.
    EXPECT_EQ(all_reports(), c.after);
    EXPECT_TRUE(a.locked_records().empty());
  }
}

TEST_F(CashReports, AmountOfAnEarlierReportIsCarriedIntoEveryLaterOne) {
  // Two registers over two years: the carry stays within register K01 and the year 2024.
  add_reports({{"K01001", day(2024, 1, 1), 0, 0, 0},
               {"K01002", day(2024, 2, 1), 0, 0, 0},
               {"K01003", day(2024, 3, 1), 0, 0, 0},
               {"K02001", day(2024, 1, 1), 5, 0, 0},
               {"K01001", day(2025, 1, 1), 0, 0, 0}});
  Value ident;
  // 100 is debited to January, then 40 is credited to the February report found on its first day.
  ASSERT_TRUE(RK1FIND("K01", day(2024, 1, 15), ident, true, 100, true));
  EXPECT_EQ(ident.text(), "K01001");
  ASSERT_TRUE(RK1FIND("K01", day(2024, 2, 1), ident, false, 40));
  EXPECT_EQ(ident.text(), "K01002");
  // K01002 opens at 0 + 100 = 100 and takes 40 in MA; K01003 opens at 100 − 40 = 60; K02001 keeps
  // 5, and K01001 of 2025 stays at 0.
  EXPECT_EQ(all_reports(), (std::vector<std::array<double, 3>>{
                               {0, 100, 0}, {100, 0, 40}, {60, 0, 0}, {5, 0, 0}, {0, 0, 0}}));
  EXPECT_TRUE(table::area(settlement_table::Reports).locked_records().empty());
}

TEST_F(CashReports, ClosedOrHeldLaterReportRefusesAndChangesNothing) {
  add_reports({{"K01001", day(2024, 1, 1)}, {"K01002", day(2024, 2, 1)}, {"K01003", day(2024, 3, 1)}});
  const auto before = all_reports();
  {
    // The other workstation holds record 3, K01003, which comes later than January's report.
    HoldingWorkstation other([] {
      return VANTOPEN(settlement_table::Reports, {}, "HP") && table::area(settlement_table::Reports).lock_record(3);
    });
    ASSERT_TRUE(other.holding());
    Value ident;
    // The change is refused and ident is left nil.
    EXPECT_FALSE(RK1FIND("K01", day(2024, 1, 15), ident, true, 100));
    EXPECT_TRUE(ident.is_nil());
  }
  EXPECT_EQ(all_reports(), before);
  table::Area& a = table::area(settlement_table::Reports);
  // Record 2, K01002, is marked closed in UZ_ZAMYK, and a January change is then refused too.
  a.go_to(2);
  ASSERT_TRUE(a.lock_record());
  a.put("UZ_ZAMYK", Value(" 1"));
  a.commit();
  a.unlock();
  Value ident;
  EXPECT_FALSE(RK1FIND("K01", day(2024, 1, 15), ident, true, 100));
  EXPECT_EQ(all_reports(), before);
  // A report after the closed one can still change.
  EXPECT_TRUE(RK1FIND("K01", day(2024, 3, 15), ident, true, 100, true));
  EXPECT_EQ(ident.text(), "K01003");
}

TEST_F(CashReports, ChangeIsRefusedOnABookedOrClosedReport) {
  // K01002 carries " 1" in the sixth field of its row and K01003 in the seventh; the messages call
  // these closed and booked.
  add_reports({{"K01001", day(2024, 1, 1), 0, 0, 0, "", ""},
               {"K01002", day(2024, 2, 1), 0, 0, 0, " 1", ""},
               {"K01003", day(2024, 3, 1), 0, 0, 0, "", " 1"}});
  struct Case {
    const char* ident;
    bool statement, allow_closed;
    Value debit;
    bool ok;
    std::string message;
  };
  const std::string refusal = std::string("Operacja niewykonywalna, ponieważ aktualny;"_cp);
  // The statement flag swaps "raport" for "wyciąg", and allow_closed lets the closed K01002 change
  // but not the booked K01003. The debit flag must be logical: a nil or a number is refused with
  // its own message.
  const Case cases[] = {
      {"K01002", false, false, Value(true), false, refusal + std::string("raport jest zamknięty !"_cp)},
      {"K01002", true, false, Value(true), false, refusal + std::string("wyciąg jest zamknięty !"_cp)},
      {"K01003", false, true, Value(true), false, refusal + std::string("raport jest zaksięgowany !"_cp)},
      {"K01001", false, false, Value(), false, "Nierozpoznany dokument!"},
      {"K01001", false, false, Value(1), false, std::string("Błędny typ parametru"_cp)},
      {"K01002", false, true, Value(true), true, ""},
  };
  for (const Case& c : cases) {
    go_to_report(c.ident);
    Value message;
    EXPECT_EQ(WYRAMODIFY(c.statement, c.debit, day(2024, 2, 1), 0, 10, 1, 1, message, c.allow_closed), c.ok)
        << c.ident;
    // A message that is not text counts as empty.
    EXPECT_EQ(message.is_text() ? message.text() : std::string(), c.message) << c.ident;
  }
}

TEST_F(CashReports, ChangeMovesTurnoverAndLaterBalancesInBothCurrencies) {
  // EUR is made the system currency, with a rate of 4.
  vars::set("MOBWALSYST", Value("EUR"));
  rate("EUR", day(2024, 1, 1), 4);
  add_reports({{"K01001", day(2024, 1, 10)}, {"K01002", day(2024, 2, 1)}, {"K02001", day(2024, 1, 1)}});
  go_to_report("K01001");
  Value message;
  // 100.00 at 4.0 became 300.00 at 4.4: 200.00 more, and 330.00 - 100.00
  // in the system currency.
  ASSERT_TRUE(WYRAMODIFY(false, Value(false), day(2024, 1, 5), 100, 300, 4, 4.4, message));
  table::Area& a = table::area(settlement_table::Reports);
  EXPECT_EQ(a.get("IDENT").text(), "K01001");
  // MA grows by 300 − 100 = 200, and MAS by 300 × 4.4 / 4 − 100 × 4.0 / 4 = 330 − 100 = 230.
  EXPECT_EQ(a.get("MA").number(), 200);
  EXPECT_EQ(a.get("MAS").number(), 230);
  // No documents: the report runs from and to the date of the change.
  EXPECT_EQ(a.get("ODDATY").date(), day(2024, 1, 5));
  EXPECT_EQ(a.get("DODATY").date(), day(2024, 1, 5));
  // K01002 opens 200 lower as the credit is carried; K02001, another register, is untouched.
  EXPECT_EQ(report("K01002"), (std::array<double, 3>{-200, 0, 0}));
  EXPECT_EQ(report("K02001"), (std::array<double, 3>{0, 0, 0}));
  EXPECT_TRUE(a.locked_records().empty());
}

TEST_F(CashReports, HeldLaterReportWaitsAndGivingUpChangesNothing) {
  vars::set("PRNTF", 1);
  add_reports({{"K01001", day(2024, 1, 1), 0, 10, 0}, {"K01002", day(2024, 2, 1), 10, 0, 0},
               {"K01003", day(2024, 3, 1), 10, 0, 0}});
  const auto before = all_reports();
  HoldingWorkstation other([] {
    return VANTOPEN(settlement_table::Reports, {}, "HP") && table::area(settlement_table::Reports).lock_record(3);
  });
  ASSERT_TRUE(other.holding());
  go_to_report("K01001");
  // Each answer is taken by one showing of the lock box: the first retries, and the second gives
  // up.
  box_answers = {1, 2};  // "Kontynuacja" once, then "Rezygnacja"
  Value message;
  // The change of 50 is refused with the lock message after two tries.
  EXPECT_FALSE(WYRAMODIFY(false, Value(true), day(2024, 1, 1), 0, 50, 1, 1, message));
  EXPECT_EQ(message.text(), std::string("Błąd blokady raportów!"_cp));
  const std::string box = std::string(
      "Aktualny lub jeden z kolejnych raportów;jest aktualnie używany z innego stanowiska.;"_cp
      "Kontynuować próbę zablokowania raportu,;czy zrezygnować - rezygnacja spowoduje,;"_cp
      "przerwanie wykonywanej operacji."_cp);
  // The box appears once per try, so twice.
  EXPECT_EQ(std::count(boxes.begin(), boxes.end(), box), 2);
  // Giving up leaves balances and locks as they were.
  EXPECT_EQ(all_reports(), before);
  EXPECT_TRUE(table::area(settlement_table::Reports).locked_records().empty());
  other.release();
  go_to_report("K01001");
  ASSERT_TRUE(WYRAMODIFY(false, Value(true), day(2024, 1, 1), 0, 50, 1, 1, message));
  // Once the record is released, the same change goes in: WINIEN is 10 + 50 = 60, and both later
  // reports open at 10 + 50 = 60.
  EXPECT_EQ(all_reports(), (std::vector<std::array<double, 3>>{{0, 60, 0}, {60, 0, 0}, {60, 0, 0}}));
}

TEST_F(CashReports, RateOfTheReportBalance) {
  // K01 keeps EUR, which has a rate of 4.25 from 1 January; K02 keeps ZLN.
  registers({{"K01", "EUR"}, {"K02", "ZLN"}});
  rate("EUR", day(2024, 1, 1), 4.25);
  struct Case {
    const char* ident;
    double bilans, winien, ma, bilanss, winiens, mas;
    double expected;
  };
  // The rate is the closing balance in the system currency over the one in the register's
  // currency. For example, 1600 / 400 = 4, (400 + 2000 − 800) / (100 + 500 − 200) = 1600 / 400 =
  // 4, and 1000 / 300 = 3.33333333.
  const Case cases[] = {
      {"K01001", 400, 0, 0, 1600, 0, 0, 4},
      {"K01001", 100, 500, 200, 400, 2000, 800, 4},
      {"K01001", 100, 0, 100, 50, 0, 0, 4.25},   // nothing left: the register currency's rate
      {"K01001", 100, 0, 0, -400, 0, 0, 4.25},   // not above 0
      {"K02001", 100, 0, 100, 0, 0, 0, 1},       // the złoty
      {"K09001", 100, 0, 100, 0, 0, 0, 0},       // no such register
      {"K01001", 300, 0, 0, 1000, 0, 0, 3.33333333},
  };
  table::Area& a = open(settlement_table::Reports);
  for (const Case& c : cases) {
    // Each case is a new unsaved record, and the rate is read from it before the commit.
    ASSERT_TRUE(a.append_blank());
    a.put("IDENT", Value(c.ident));
    a.put("ODDATY", Value(day(2024, 2, 1)));
    for (auto [name, v] : {std::pair{"BILANS", c.bilans}, {"WINIEN", c.winien}, {"MA", c.ma},
                           {"BILANSS", c.bilanss}, {"WINIENS", c.winiens}, {"MAS", c.mas}})
      a.put(name, Value::num(v, 2));
    // The scope makes the reports area current for SETRKKURS and SETKURSWYPL.
    table::AreaScope in_reports(a.number());
    EXPECT_DOUBLE_EQ(SETRKKURS(), c.expected) << c.ident << " " << c.bilans;
    // SETKURSWYPL stores the same rate in KURS_WYPL.
    SETKURSWYPL();
    EXPECT_DOUBLE_EQ(a.get("KURS_WYPL").number(), c.expected);
    a.commit();
  }
  a.unlock();
  Value currency, found;
  // WALUTAKASY gives K01's currency and its rate on 1 February, taken from the 1 January entry.
  EXPECT_TRUE(WALUTAKASY("K01", day(2024, 2, 1), currency, found));
  EXPECT_EQ(currency.text(), "EUR");
  EXPECT_DOUBLE_EQ(found.number(), 4.25);
}

}  // namespace
}  // namespace kpr
