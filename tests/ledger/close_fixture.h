// The posting fixture's March with months 01 and 02 closed before it: the
// book's last number "    41" on a line dated 2024.02.27, both batches of
// March posted, the parameters saved with the processing month 03.
#pragma once

#include <string>
#include <vector>

#include "ledger/archive_years.h"
#include "ledger/ledger_parameters.h"
#include "ledger/closes/period_close.h"
#include "tests/ledger/posting_fixture.h"

namespace kpr::testing_support {

struct CloseFixture : PostingFixture {
  void SetUp() override {
    PostingFixture::SetUp();
    register_period_close_functions();
    register_archive_year_functions();
    vars::set("MEMWAR", Value("9,999,999.99"));
    functions::add("SETDRVRPATH", [](std::span<Value> a) -> Value {
      const std::string type = arg(a, 1).is_text() ? arg(a, 1).text() : std::string();
      if (type == "15_KPR") return Value("C:\\KPR\\");
      if (type == "AR_KPR") return Value("C:\\KPR\\AR_KPR\\");
      return Value("");
    });
  }

  // December of 2024 with months 01 to 11 closed: inventory lines 00000
  // of 8,000.00 (month 01, number 1) and 9,500.00 (month 12), a sale of
  // month 12, the register agreeing, tax-scale rows of 2024 and 2025, the
  // other year tables present.
  void december(int year = 2024) {
    const std::string y = std::to_string(year), next = std::to_string(year + 1);
    vars::set("MEMMC", Value(y + "01"));
    vars::set("MEMMM", Value("12"));
    register_row("00000", {{1, 8000}, {12, 9500}});
    register_row("07001", {{12, 300}}, {}, 12.5);
    close(kpr_table::ColumnRegister);
    dated_line("00000", 1, year, 1, 1, 8000, "     1", "W", "REM.POCZ.");
    dated_line("07001", 12, year, 12, 10, 300);
    dated_line("00000", 12, year, 12, 31, 9500, "", "W", "REM.KON.");
    close(kpr_table::Book);
    scale_row(y.c_str(), 0, 100000, 0, 12);
    scale_row(next.c_str(), 0, 120000, 0, 12);
    close(kpr_table::TaxScale);
    for (int id : {kpr_table::ColumnDefinitions, kpr_table::BatchDirectories, kpr_table::RevenueCostRanges}) {
      open(id);
      close(id);
    }
    ASSERT_TRUE(KPRVARSAVE());
  }

  // The keys of a December close: the month question, the year close
  // announced, the year question, the archive folder created, the new
  // year 202501, the carry, the report.
  void script_december_close() {
    con->script_keys({key::Enter, key::Enter, key::Enter, key::Enter, key::Enter, key::Enter, key::Enter});
  }

  // The scale rows left, as "year:rate".
  std::vector<std::string> scale_years() {
    std::vector<std::string> out;
    table::Area& s = open(kpr_table::TaxScale);
    s.set_order(0);
    for (s.go_top(); !s.eof(); s.skip(1))
      if (!s.deleted()) out.push_back(s.get("ROK").text());
    close(kpr_table::TaxScale);
    return out;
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

  // Months 01 and 02 numbered up to 41 and both batches of March waiting.
  void closed_to_february() {
    month();
    dated_line("10001", 1, 2024, 1, 15, 100, "    40");
    dated_line("10001", 2, 2024, 2, 27, 200, "    41");
    close(kpr_table::Book);
    purchases_batch();
    sales_batch();
  }

  // The three-month book: 01 and 02 numbered up to 41, March posted.
  void three_months() {
    closed_to_february();
    post_both();
    boxes.clear();
    ASSERT_TRUE(KPRVARSAVE());
  }

  // Sets a register record's debit of a month.
  void set_debit(const char* code, const char* field, double value) {
    table::Area& k = open(kpr_table::ColumnRegister);
    k.set_order(1);
    ASSERT_TRUE(k.seek(Value(code), false));
    k.put(field, Value::num(value, 2));
    close(kpr_table::ColumnRegister);
  }

  // A parameter as a parameter file holds it.
  static std::string saved(const std::string& file, const char* name) {
    PrivateScope scope;
    scope.declare(name, Value());
    mem::restore(file, mem::Names::list({name}), &scope);
    Value v = vars::get(name);
    return v.is_text() ? v.text() : std::string();
  }
  // The processing month in the parameter file.
  std::string saved_month() { return saved(GETMEMFILE(), "MEMMM"); }

  // The ledger directory as it is now, put back by restore_ledger(); a
  // test that keeps several names each.
  void keep_ledger(const std::string& as = "kept") {
    kept_ = root / as;
    std::filesystem::remove_all(kept_);
    std::filesystem::copy(ledger_dir, kept_, std::filesystem::copy_options::recursive);
  }
  void restore_ledger(const std::string& kept_as = {}) {
    std::filesystem::remove_all(ledger_dir);
    std::filesystem::copy(kept_as.empty() ? kept_ : root / kept_as, ledger_dir,
                          std::filesystem::copy_options::recursive);
  }
  std::filesystem::path kept_;

  // A fresh, empty ledger directory, the processing month March of 2024.
  void fresh_ledger() {
    std::filesystem::remove_all(ledger_dir);
    std::filesystem::create_directories(purchases);
    std::filesystem::create_directories(sales);
    vars::set("MEMMC", Value("202401"));
    vars::set("MEMMM", Value("03"));
  }

  // A fresh ledger directory with the three-month book.
  void fresh_three_months() {
    std::filesystem::remove_all(ledger_dir);
    std::filesystem::create_directories(purchases);
    std::filesystem::create_directories(sales);
    vars::set("MEMMM", Value("03"));
    three_months();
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
