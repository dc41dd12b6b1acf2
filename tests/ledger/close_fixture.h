// The posting fixture's March with months 01 and 02 closed before it: the
// book's last number "    41" on a line dated 2024.02.27, both batches of
// March posted, the parameters saved with the processing month 03.
#pragma once

#include <string>
#include <vector>

#include "ledger/ledger_parameters.h"
#include "ledger/period_close.h"
#include "tests/ledger/posting_fixture.h"

namespace kpr::testing_support {

struct CloseFixture : PostingFixture {
  void SetUp() override {
    PostingFixture::SetUp();
    register_period_close_functions();
    vars::set("MEMWAR", Value("9,999,999.99"));
  }

  // A book line with its dates; `lp` its number.
  void dated_line(const std::string& code, int month, int year, int date_month, int day, double value,
                  const std::string& lp = "", const std::string& side = "W", const std::string& number = "P/1") {
    table::Area& a = open(kpr_table::Book);
    ASSERT_TRUE(a.append_blank());
    a.put("KONTO", Value(code));
    char mm[3];
    std::snprintf(mm, sizeof mm, "%02d", month);
    a.put("MM", Value(std::string(mm)));
    a.put("NRDOW", Value(number));
    a.put("STR", Value(side));
    a.put("WARTOSC", Value::num(value, 2));
    const Date d = make_date(year, date_month, day);
    a.put("DATA_K", Value(d));
    a.put("DATA_DOW", Value(d));
    a.put("DATA_OP", Value(d));
    a.put("LP", Value(lp));
    a.commit();
  }

  // The two batches posted, as the posting's operator would.
  void post_both() {
    con->script_keys({key::Down, key::Enter, key::Enter, key::Enter});
    functions::call("KPRPRZE");
    con->script_keys({key::Enter, key::Enter, key::Enter});
    functions::call("KPRPRZE");
  }

  // The three-month book: 01 and 02 numbered up to 41, March posted.
  void three_months() {
    month();
    dated_line("10001", 1, 2024, 1, 15, 100, "    40");
    dated_line("10001", 2, 2024, 2, 27, 200, "    41");
    close(kpr_table::Book);
    purchases_batch();
    sales_batch();
    post_both();
    boxes.clear();
    ASSERT_TRUE(KPRVARSAVE());
  }

  // The processing month in the parameter file.
  std::string saved_month() {
    PrivateScope scope;
    scope.declare("MEMMM", Value());
    mem::restore(GETMEMFILE(), mem::Names::list({"MEMMM"}), &scope);
    Value v = vars::get("MEMMM");
    return v.is_text() ? v.text() : std::string();
  }

  // The numbers of the book lines as "code number date lp".
  std::vector<std::string> numbered() {
    std::vector<std::string> out;
    table::Area& b = open(kpr_table::Book);
    b.set_order(5);
    for (b.go_top(); !b.eof(); b.skip(1))
      out.push_back(std::string(rtrim(b.get("KONTO").text())) + " " + std::string(rtrim(b.get("NRDOW").text())) +
                    " " + dtos(b.get("DATA_OP").date()) + " " + b.get("LP").text());
    close(kpr_table::Book);
    return out;
  }
};

}  // namespace kpr::testing_support
