// The layout-change tests: a year directory "C:\KPR\" with a handful of
// column-register, book and definition records, the parameter file, the
// real dialogs on the in-memory console and a stand-in for the user's rights.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <map>

#include "ledger/archive_years.h"
#include "ledger/batches/batch_directories.h"
#include "ledger/closes/column_layout.h"
#include "ledger/closes/layout_journal.h"
#include "ledger/menus.h"
#include "platform/core/cp852.h"
#include "platform/core/dates.h"
#include "platform/text/mem.h"
#include "tests/ledger/ledger_fixture.h"

namespace kpr::testing_support {

struct ColumnLayoutFixture : LedgerFixture {
  int digit = 0;  // the user's rights digit in the module
  std::vector<int> starts;  // the preselected button of every box with buttons

  void SetUp() override {
    LedgerFixture::SetUp();
    register_batch_directory_functions();
    register_archive_year_functions();
    register_column_layout_functions();
    reset_batch_directory();
    functions::add("USER_RIGHT", [this](std::span<Value> a) -> Value {
      return digit < 6 && double(digit) <= arg(a, 1).number();
    });
    functions::add("MYALERT", [this](std::span<Value> a) -> Value {
      boxes.push_back(arg(a, 1).is_text() ? arg(a, 1).text() : std::string());
      starts.push_back(arg(a, 4).is_number() ? int(arg(a, 4).number()) : 0);
      return MYALERT_fn(a);
    });
    // Another workstation's hold is told at once, without the wait.
    vars::declare_public("PRNTF") = Value(0);
  }
  void TearDown() override {
    functions::add("USER_RIGHT", [](std::span<Value>) -> Value { return {}; });
    // Tests of other parts in this binary probe these names: they find the
    // answers of data without the old layout and without a journal.
    functions::add("OLDDPK", [](std::span<Value>) -> Value { return false; });
    functions::add("KPRLAYRECOVER", [](std::span<Value>) -> Value { return false; });
    reset_batch_directory();
    LedgerFixture::TearDown();
  }

  std::filesystem::path parameter_file() const { return ledger_dir / "QevKPRme.mem"; }

  // Parameters in the file and in memory.
  void parameters(const std::string& start, const std::string& month, int length, const std::string& change = "") {
    std::string image;
    ASSERT_TRUE(mem::serialize({{"MEMMC", Value(start)},
                                {"MEMMM", Value(month)},
                                {"MEMDLK", Value::num(length, 0, 2)},
                                {"MEMCHNGBK", Value(change)}},
                               image));
    std::ofstream(parameter_file(), std::ios::binary) << image;
    ASSERT_TRUE(KPRINITMEM());
    // The batch kinds (none yet) and the three tables, empty.
    for (int id : {kpr_table::BatchDirectories, kpr_table::ColumnRegister, kpr_table::Book,
                   kpr_table::ColumnDefinitions}) {
      ASSERT_TRUE(ARCHOPEN(id, {}, "APE"));
      close(id);
    }
  }
  // A parameter as the file holds it.
  Value stored(const std::string& name) {
    std::vector<mem::Variable> v;
    EXPECT_TRUE(mem::parse(file_bytes(parameter_file()), v));
    for (const auto& x : v)
      if (x.name == name) return x.value;
    return {};
  }

  table::Area& open(int id) {
    EXPECT_TRUE(ARCHOPEN(id, {}, "APE"));
    return table::area(id);
  }
  void close(int id) { VANTCLOSE(Value(id)); }

  void register_record(const std::string& code, std::map<std::string, double> amounts = {}) {
    table::Area& t = open(kpr_table::ColumnRegister);
    ASSERT_TRUE(t.append_blank());
    t.put("KONTO", Value(code));
    t.put("NAZWA", Value("Kolumna " + code));
    for (const auto& [field, v] : amounts) t.put(field, Value::num(v, 2));
    t.commit();
    close(kpr_table::ColumnRegister);
  }
  void book_line(const std::string& code, int day = 1, double amount = 10) {
    table::Area& t = open(kpr_table::Book);
    ASSERT_TRUE(t.append_blank());
    t.put("KONTO", Value(code));
    t.put("MM", Value("05"));
    t.put("NRDOW", Value("D/" + std::to_string(day)));
    t.put("WARTOSC", Value::num(amount, 2));
    t.put("DATA_OP", Value(make_date(2007, 5, day)));
    t.put("LP", Value(padl(std::to_string(day), 6)));
    t.commit();
    close(kpr_table::Book);
  }
  void definition(const std::string& code, const std::string& mask = "##-###") {
    table::Area& t = open(kpr_table::ColumnDefinitions);
    ASSERT_TRUE(t.append_blank());
    t.put("KONTO", Value(code));
    t.put("NAZWA", Value("Definicja " + code));
    t.put("STRUKT", Value(mask));
    t.commit();
    close(kpr_table::ColumnDefinitions);
  }

  // The trimmed codes of the records not marked deleted, in file order.
  std::vector<std::string> codes(int id) {
    std::vector<std::string> out;
    table::Area& t = open(id);
    for (uint32_t r = 1; r <= t.reccount(); ++r) {
      t.go_to(r);
      if (!t.deleted()) out.push_back(std::string(rtrim(t.get("KONTO").text())));
    }
    close(id);
    return out;
  }
  std::string field_of(int id, const std::string& code, const std::string& field) {
    table::Area& t = open(id);
    std::string out;
    for (uint32_t r = 1; r <= t.reccount(); ++r) {
      t.go_to(r);
      if (!t.deleted() && rtrim(t.get("KONTO").text()) == code) out = std::string(rtrim(t.get(field).text()));
    }
    close(id);
    return out;
  }
  // Whether a seek in the table's code order finds the code.
  bool seek_finds(int id, const std::string& code) {
    table::Area& t = open(id);
    t.set_order(1);
    const bool found = t.seek(Value(code), false);
    close(id);
    return found;
  }

  // Every file of the year directory with its bytes.
  std::map<std::string, std::string> snapshot() {
    std::map<std::string, std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(ledger_dir))
      if (e.is_regular_file()) out[e.path().filename().string()] = file_bytes(e.path());
    return out;
  }

  // A child that holds a table of the year open (shared) until it is told
  // to end; answers its pid once the table is open.
  pid_t hold_in_child(int id) {
    int ready[2], stop[2];
    if (::pipe(ready) != 0 || ::pipe(stop) != 0) return -1;
    pid_t pid = ::fork();
    if (pid == 0) {
      ::close(ready[0]);
      ::close(stop[1]);
      const char ok = ARCHOPEN(id, {}, "HE") ? '1' : '0';
      (void)!::write(ready[1], &ok, 1);
      char c;
      (void)!::read(stop[0], &c, 1);
      ::_exit(0);
    }
    ::close(ready[1]);
    ::close(stop[0]);
    char c = 0;
    (void)!::read(ready[0], &c, 1);
    ::close(ready[0]);
    EXPECT_EQ(c, '1');
    child_stop = stop[1];
    return pid;
  }
  void release_child(pid_t pid) {
    ::close(child_stop);
    int status = 0;
    ::waitpid(pid, &status, 0);
  }
  int child_stop = -1;
};

}  // namespace kpr::testing_support
