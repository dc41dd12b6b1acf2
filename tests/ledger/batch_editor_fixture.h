// Batch editor tests: the ledger fixture with a book year 2024 at month 03,
// a batch directory "C:\KPR\PACZ\" and helpers that open its lines and
// headers and write posting orders into it.
#pragma once

#include <filesystem>
#include <string>

#include "registers/customers_table.h"
#include "framework/data_sets/locking.h"
#include "ui/forms/get.h"
#include "ledger/archive_years.h"
#include "ledger/batches/batch_directories.h"
#include "ledger/batches/batch_editor.h"
#include "ledger/ledger_tables.h"
#include "platform/core/dates.h"
#include "tests/ledger/ledger_fixture.h"
#include "ui/registers/register_dispatcher.h"

namespace kpr::testing_support {

// The editor as the menu starts it: register -11 of the dispatcher.
inline void run_batch_editor_register() {
  EWGRCLEAR();
  EWGRADD(-11, Value::block([](std::span<Value>) -> Value {
            FKPACZ();
            return {};
          }),
          Value("Ewidencja dowodów księgowych"_cp));
  EWGRDO(Value(-11));
  EWGRCLEAR();
}

struct BatchEditorFixture : LedgerFixture {
  const std::string dir = "C:\\KPR\\PACZ\\";
  bool quiet = true;
  std::vector<int> answers;
  std::filesystem::path host_dir;

  void SetUp() override {
    LedgerFixture::SetUp();
    // The customers table's definition, for the line form.
    register_customers_table_functions();
    functions::add("SETDRVRPATH", [](std::span<Value> a) -> Value {
      const std::string group = arg(a, 1).text();
      return Value(group == "15_KPR" ? "C:\\KPR\\" : group == "04_BA0" ? "C:\\KL\\" : "");
    });
    register_locking_functions();
    register_batch_directory_functions();
    register_batch_editor_functions();
    reset_batch_directory();
    reset_batch_editor_memory();
    host_dir = ledger_dir / "PACZ";
    std::filesystem::create_directories(host_dir);
    vars::set("MEMMC", Value("202401"));
    vars::set("MEMMM", Value("03"));
    vars::set("MEMDLK", Value(5));
    vars::set("MEMKSO", Value(false));
    vars::set("MEMDEKR0", Value(false));
    vars::set("MEMWAR", Value("9,999,999.99"));
    vars::set("PRNTF", Value(1));
    // Boxes answer at once with the next scripted answer (1 by default);
    // forms run for real.
    functions::add("MYALERT", [this](std::span<Value> a) -> Value {
      const bool form = arg(a, 2).is_array() && !arg(a, 2).arr().empty() && as_get(arg(a, 2).arr()[0]);
      boxes.push_back(arg(a, 1).is_text() ? arg(a, 1).text() : std::string());
      // The scratch installation has no users table: the user's identifier
      // cannot be read, which is not what these tests look at.
      const bool users_missing = boxes.back().rfind("Open error", 0) == 0;
      if (users_missing) return Value(1);
      if (form || !quiet) return MYALERT_fn(a);
      if (answers.empty()) return Value(1);
      const int answer = answers.front();
      answers.erase(answers.begin());
      return Value(answer);
    });
  }
  void TearDown() override {
    // The boxes answer as the program's own again, not through this fixture.
    functions::add("MYALERT", [](std::span<Value> a) -> Value { return MYALERT_fn(a); });
    reset_batch_directory();
    reset_batch_editor_memory();
    LedgerFixture::TearDown();
  }

  // The batch lines and headers of the directory, open as the editor opens
  // them.
  void open_batch() {
    ASSERT_TRUE(VANTOPEN(kpr_table::BatchLines, Value("PACZKA"), "OAP", {}, Value(dir)));
    ASSERT_TRUE(OPENDOW_PK(Value("AP"), Value(dir), true));
    table::select(batch_lines_area());
  }
  table::Area& lines() { return table::area(batch_lines_area()); }
  table::Area& headers() { return table::area(kHeaderArea); }

  // A line of a posting order (its header added when missing).
  void line(const std::string& order, int number, const std::string& code, double amount, int day) {
    table::Area& t = lines();
    ASSERT_TRUE(t.append_blank());
    t.put("NRDOW", Value(order));
    t.put("NR_POZ", Value(double(number)));
    t.put("KONTO", Value(code));
    t.put("WARTOSC", Value(amount));
    t.put("STR", Value("W"));
    t.put("DATA_K", Value(make_date(2024, 3, day)));
    t.put("DATA_OP", Value(make_date(2024, 3, day)));
    t.put("DATA_DOW", Value(make_date(2024, 3, 1)));
    t.put("FAKTURA", Value("FV/" + std::to_string(number)));
    t.commit();
    table::Area& h = headers();
    if (!h.seek(Value(order), false)) {
      ASSERT_TRUE(h.append_blank());
      h.put("NRDOW", Value(order));
      h.put("DATA_K", Value(make_date(2024, 3, 1)));
      h.put("DATA_DOW", Value(make_date(2024, 3, 1)));
      h.commit();
    }
  }

  bool exists(const char* name) const { return std::filesystem::exists(host_dir / name); }
};

}  // namespace kpr::testing_support
