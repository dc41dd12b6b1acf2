// Tiny ledger tables laid out by the sums and tax tests: register rows,
// book inventory lines, scale rows and definition rows in "C:\KPR\".
#pragma once

#include <initializer_list>
#include <string>
#include <utility>

#include "data/definition_helpers.h"
#include "data/dictionary.h"
#include "data/table_helpers.h"
#include "ledger/archive_years.h"
#include "ledger/tax/register_sums.h"
#include "tests/ledger/ledger_fixture.h"

namespace kpr::testing_support {

// Registers the sum, dictionary, definition and table helper functions on top of LedgerFixture. It
// sets the ledger variables those functions read.
struct SumsFixture : LedgerFixture {
  void SetUp() override {
    LedgerFixture::SetUp();
    register_register_sum_functions();
    register_dictionary_functions();
    register_definition_helpers();
    register_table_helper_functions();
    vars::set("MEMDLK", Value(5));
    vars::set("MEMWAR", Value("9,999,999.99"));
    // Every test starts with the default layout; tests that vary MEMCHNGBK set it themselves.
    vars::set("MEMCHNGBK", Value(""));
  }

  // Builds a month field name, for example ("WN", 4) gives "WN04". snprintf truncates anything
  // longer than seven characters.
  static std::string field_name(const char* side, int month) {
    char name[8];
    std::snprintf(name, sizeof name, "%s%02d", side, month);
    return name;
  }

  // Appends a register row in `dir` (the current year's when empty):
  // {month, debit} pairs.
  void register_row(const std::string& code, std::initializer_list<std::pair<int, double>> debits,
                    std::initializer_list<std::pair<int, double>> credits = {}, double bown = 0, double boma = 0) {
    // open() reuses an area that is already open, so successive calls add rows to the same table.
    table::Area& a = open(kpr_table::ColumnRegister);
    // ASSERT_TRUE returns from this void helper on failure, so no fields are written to a row that
    // was not appended.
    ASSERT_TRUE(a.append_blank());
    a.put("KONTO", Value(code));
    a.put("BOWN", Value(bown));
    a.put("BOMA", Value(boma));
    // Months that are not listed keep the blank record's values.
    for (auto [m, v] : debits) a.put(field_name("WN", m), Value(v));
    for (auto [m, v] : credits) a.put(field_name("MA", m), Value(v));
    a.commit();
  }

  void book_line(const std::string& code, int month, double value) {
    table::Area& a = open(kpr_table::Book);
    ASSERT_TRUE(a.append_blank());
    a.put("KONTO", Value(code));
    char mm[3];
    // The book stores the month as two-digit text, so month 6 becomes "06".
    std::snprintf(mm, sizeof mm, "%02d", month);
    a.put("MM", Value(std::string(mm)));
    a.put("WARTOSC", Value(value));
    a.commit();
  }

  void scale_row(const char* year, double from, double to, double amount, int rate) {
    table::Area& a = open(kpr_table::TaxScale);
    ASSERT_TRUE(a.append_blank());
    a.put("ROK", Value(year));
    a.put("KWOTA_OD", Value(from));
    a.put("KWOTA_DO", Value(to));
    a.put("KWOTA", Value(amount));
    a.put("PROCENT", Value(rate));
    a.commit();
  }

  void definition(const char* kind, const char* sub, const std::string& branch, const std::string& set,
                  const char* from, const char* to, double percent) {
    table::Area& a = open(kpr_table::RevenueCostRanges);
    ASSERT_TRUE(a.append_blank());
    a.put("DO_KO_OD", Value(kind));
    a.put("PRZY_PO", Value(sub));
    a.put("ODDZIAL", Value(branch));
    a.put("ZESTAW", Value(set));
    a.put("KOLUMNA_OD", Value(from));
    a.put("KOLUMNA_DO", Value(to));
    a.put("PROCENT", Value(percent));
    a.commit();
  }

  // Opens the table with mode "APE" only when its area is unused. An area that is already open
  // comes back with its record, order and selection untouched.
  table::Area& open(int id) {
    if (!table::area(id).used()) {
      EXPECT_TRUE(ARCHOPEN(id, {}, "APE"));
    }
    return table::area(id);
  }

  void close(int id) { VANTCLOSE(Value(id)); }

  // Fixture S: the register and the book of an April.
  void fixture_s() {
    vars::set("MEMMC", Value("202401"));
    vars::set("MEMMM", Value("04"));
    register_row("00000", {{1, 6000}, {3, 7500}});
    register_row("07001", {{1, 5000}, {2, 4000}, {3, 3000}, {4, 10000}});
    register_row("08001", {{4, 2000}});
    register_row("09001", {{2, 100}, {4, 250}});
    register_row("10001", {{1, 1000}, {3, 2000}, {4, 3000}});
    register_row("13001", {{4, 300}});
    register_row("14001", {{2, 500}, {4, 700}});
    register_row("16001", {{4, 50}});
    book_line("00000", 1, 6000);
    book_line("00000", 3, 7500);
    // Only the book is closed. The register stays open on its last appended row, so tests can move
    // in it straight away.
    close(kpr_table::Book);
  }
};

}  // namespace kpr::testing_support
