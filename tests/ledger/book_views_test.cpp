#include "ledger/book_views.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/core/cp852.h"
#include "platform/core/text_functions.h"
#include "tests/ledger/register_screens.h"
#include "tests/ledger/sums_fixture.h"

using namespace kpr;
using ::testing::HasSubstr;
using kpr::testing::dump_row;

namespace {

struct BookViews : kpr::testing_support::SumsFixture {
  void SetUp() override {
    SumsFixture::SetUp();
    kpr::testing_support::start_register_screens();
    register_book_view_functions();
    fixture_s();
    open(kpr_table::ColumnDefinitions);
    table::close_all();
  }
  void TearDown() override {
    kpr::testing_support::end_register_screens();
    SumsFixture::TearDown();
  }

  void line(const std::string& code, int month, double value, const char* document, int op_month, int op_day) {
    table::Area& a = open(kpr_table::Book);
    ASSERT_TRUE(a.append_blank());
    a.put("KONTO", Value(code));
    a.put("MM", Value(std::string(month < 10 ? "0" : "") + std::to_string(month)));
    a.put("WARTOSC", Value(value));
    a.put("NRDOW", Value(document));
    a.put("DATA_OP", Value(make_date(2024, op_month, op_day)));
    a.commit();
    close(kpr_table::Book);
  }

  // The row of the first dump showing the text, "" when none does.
  std::string row_with(std::string_view text, int row) const {
    for (const std::string& s : con->shown)
      if (s.find(text) != std::string::npos) return dump_row(s, row);
    return {};
  }
};

// The n characters after the label in a row of a dump.
std::string after(const std::string& row, const std::string& label, size_t n) {
  const size_t at = row.find(label);
  return at == std::string::npos ? std::string() : row.substr(at + label.size(), n);
}

// The month, the first list row and the totals row of every screen the
// view waited on, and the status line.
struct MonthScreen {
  std::string month, first, totals, status;
};

TEST_F(BookViews, MonthByMonthShowsTheMonthTotalsAndStaysWithinTheYearSoFar) {
  line("07001", 3, 3000, "PK1", 3, 10);
  line("07001", 4, 10000, "PK2", 4, 12);
  vars::set("PRNPRZER", Value(1));
  // Each warning's pause takes the key after it.
  con->script_keys({'P', 'P', 'P', 'P', ' ', 'N', 'N', 'N', 'N', ' ', key::Esc});
  EWID_OBR("T", false);
  std::vector<MonthScreen> shown;
  for (const std::string& s : con->shown)
    shown.push_back({after(dump_row(s, 4), std::string("Miesiąc: "), 2), dump_row(s, 9), dump_row(s, 20), dump_row(s, 24)});
  ASSERT_EQ(shown.size(), 11u);
  const char* months[] = {"04", "03", "02", "01", "01", "01", "02", "03", "04", "04", "04"};
  for (size_t i = 0; i < shown.size(); ++i) EXPECT_EQ(shown[i].month, months[i]) << i;
  EXPECT_EQ(shown[0].totals, std::string("│Przychody:   12,000.00      Koszty:    4,000.00      Dochód:    8,300.00      │"));
  EXPECT_EQ(shown[1].totals, std::string("│Przychody:    3,000.00      Koszty:    2,000.00      Dochód:   -6,500.00      │"));
  EXPECT_THAT(shown[0].first, HasSubstr("07001     10,000.00"));
  EXPECT_THAT(shown[1].first, HasSubstr("00000      7,500.00"));
  EXPECT_EQ(rtrim(shown[2].first), std::string("│") + std::string(78, ' ') + std::string("│"))
      << "a month without lines shows none";
  EXPECT_THAT(shown[4].status, HasSubstr(std::string("Początek zakresu")));
  EXPECT_THAT(shown[9].status, HasSubstr("Koniec zakresu"));
  EXPECT_THAT(con->shown[0], ::testing::Not(HasSubstr("Dopisz")));
  EXPECT_THAT(con->shown[0], ::testing::Not(HasSubstr(std::string("Różne"))));
  EXPECT_FALSE(table::area(kpr_table::Book).used());
}

}  // namespace
