#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <tuple>

#include "data/definition_helpers.h"
#include "data/table_access.h"
#include "data/table_catalogue.h"
#include "data/table_helpers.h"
#include "data/table_opener.h"
#include "framework/data_sets/locking.h"
#include "platform/console/memory_console.h"
#include "platform/core/cp852.h"
#include "platform/core/functions.h"
#include "platform/core/lock_wait.h"
#include "platform/core/variables.h"
#include "platform/expr/expr.h"
#include "platform/ntx/ntx_file.h"
#include "platform/table/dbf_file.h"
#include "platform/table/index_writers.h"
#include "platform/table/work_area.h"
#include "platform/text/files.h"
#include "platform/text/paths.h"
#include "tests/file_bytes.h"
#include "tests/outside_witness.h"
#include "tests/write_counter.h"

using namespace kpr;
namespace fs = std::filesystem;

namespace {

// Records what the opener asks and answers with scripted buttons.
struct FakeUi {
  std::vector<std::string> alerts, status;
  std::vector<int> answers;
  FakeUi() {
    functions::add("MYALERT", [this](std::span<Value> a) -> Value {
      alerts.push_back(arg(a, 1).text());
      if (answers.empty()) return 0;
      int r = answers.front();
      answers.erase(answers.begin());
      return r;
    });
    functions::add("CMT", [this](std::span<Value> a) -> Value {
      if (arg(a, 1).is_text()) status.push_back(arg(a, 1).text());
      return {};
    });
  }
  ~FakeUi() {
    functions::add("MYALERT", [](std::span<Value>) -> Value { return 0; });
    functions::add("CMT", [](std::span<Value>) -> Value { return {}; });
  }
  int waits() const {
    int n = 0;
    for (auto& s : status) n += s.rfind(std::string("Proszę czekać"_cp), 0) == 0;
    return n;
  }
};

using test_files::file_bytes;
using test_files::temporaries;

class OpenerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("kpr_opener_" + std::to_string(::getpid()) + "_" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root_);
    fs::create_directories(root_ / "C" / "DANE");
    saved_root_ = paths::root();
    paths::set_root(root_.string());
    expr::register_functions();
    table::install_field_source();
    register_table_catalogue_functions();
    register_table_opener_functions();
    register_table_access_functions();
    vars::reset();
    ERASECHECKED();
  }
  void TearDown() override {
    table::close_all();
    paths::set_root(saved_root_);
    fs::remove_all(root_);
  }
  fs::path dir() const { return root_ / "C" / "DANE"; }
  // An ad-hoc definition in area 251 of \DANE\.
  static Value def(Value fields, Value indexes = Value::array()) {
    return VANTFILE(251, "TST", "\\DANE\\", "TEST.DBF", Value(), Value(), indexes, fields);
  }
  static Value f(const char* n, const char* t, Value w, int d = 0, const char* fill = nullptr) {
    Value v = make_array({std::string(n), std::string(t), std::move(w), d});
    if (fill) v.arr().push_back(std::string(fill));
    return v;
  }
  static void make_table(const std::vector<table::FieldDef>& fields, int records) {
    table::create("\\DANE\\TEST.DBF", fields);
    table::select(250);
    ASSERT_TRUE(table::use("\\DANE\\TEST.DBF", "MK", true));
    for (int i = 1; i <= records; ++i) {
      table::current().append_blank();
      table::current().put(1, std::string("rec") + std::to_string(i));
    }
    table::current().close();
  }
  std::vector<std::string> temp_files() const {
    std::vector<std::string> r;
    for (auto& e : fs::directory_iterator(dir()))
      if (e.path().filename().string()[0] == '$') r.push_back(e.path().filename().string());
    return r;
  }

  fs::path root_;
  std::string saved_root_;
  ScopedMemoryConsole console_;
};

}  // namespace

TEST_F(OpenerTest, MissingTableNeedsA) {
  FakeUi ui;
  Value d = def(make_array({f("NAZWA", "C", 10)}), make_array({make_array({"TEST.NTX", "FIELD->NAZWA"})}));
  EXPECT_FALSE(DBFOPEN(d, "E"));
  EXPECT_FALSE(fs::exists(dir() / "TEST.DBF"));
  ASSERT_TRUE(DBFOPEN(d, "AP"));
  EXPECT_TRUE(fs::exists(dir() / "TEST.DBF"));
  EXPECT_TRUE(fs::exists(dir() / "TEST.NTX"));
  EXPECT_EQ(table::current_area(), 251);
  EXPECT_EQ(table::current().order(), 1);
  EXPECT_TRUE(ui.alerts.empty());
}

TEST_F(OpenerTest, UnknownTableIsReported) {
  FakeUi ui;
  EXPECT_FALSE(DBFOPEN(Value(), ""));
  ASSERT_EQ(ui.alerts.size(), 1u);
  EXPECT_EQ(ui.alerts[0], std::string("Próba otwarcia nieznanego zbioru !"_cp));
}

TEST_F(OpenerTest, WideningKeepsDataAndExtraFieldsAndRunsTheFill) {
  FakeUi ui;
  make_table({{"NAZWA", 'C', 10, 0}, {"EXTRA", 'C', 3, 0}}, 3);
  Value d = def(make_array({f("NAZWA", "C", 20, 0, "UPPER(FIELD->NAZWA)"), f("ILE", "N", 5, 0, "LEN(TRIM(FIELD->NAZWA))*2")}));
  ASSERT_TRUE(DBFOPEN(d, "P"));
  table::Area& a = table::current();
  auto s = a.structure();
  ASSERT_EQ(s.size(), 3u);
  EXPECT_EQ(s[0].width, 20);
  EXPECT_EQ(s[1].name, "EXTRA");
  EXPECT_EQ(s[2].name, "ILE");
  a.go_to(2);
  EXPECT_EQ(a.get("NAZWA").text(), "REC2                ");
  EXPECT_EQ(a.get("ILE").number(), 8);
  EXPECT_TRUE(temp_files().empty());
}

TEST_F(OpenerTest, StrictNarrowsWithoutFill) {
  make_table({{"NAZWA", 'C', 10, 0}}, 1);
  ASSERT_TRUE(DBFOPEN(def(make_array({f("NAZWA", "C", 4, 0, "\"X\"")})), "PT"));
  EXPECT_EQ(table::current().structure()[0].width, 4);
  table::current().go_top();
  EXPECT_EQ(table::current().get(1).text(), "rec1");
}

TEST_F(OpenerTest, NumericFieldTakesTheLargerOfWidthAndDecimals) {
  make_table({{"NAZWA", 'C', 10, 0}, {"KWOTA", 'N', 17, 0}}, 1);
  ASSERT_TRUE(DBFOPEN(def(make_array({f("KWOTA", "N", 12, 2)})), "P"));
  auto s = table::current().structure();
  EXPECT_EQ(s[1].width, 17);
  EXPECT_EQ(s[1].dec, 2);
}

TEST_F(OpenerTest, TypeClashFailsAndLeavesTheFile) {
  FakeUi ui;
  make_table({{"NAZWA", 'C', 10, 0}}, 2);
  std::string before = file_bytes(dir() / "TEST.DBF");
  EXPECT_FALSE(DBFOPEN(def(make_array({f("NAZWA", "N", 10)})), "P"));
  ASSERT_EQ(ui.alerts.size(), 1u);
  EXPECT_NE(ui.alerts[0].find(std::string("Niezgodność typu pola NAZWA z wzorcem"_cp)), std::string::npos);
  EXPECT_EQ(file_bytes(dir() / "TEST.DBF"), before);
  vars::declare_public("BLAD", 0);
  EXPECT_FALSE(DBFOPEN(def(make_array({f("NAZWA", "N", 10)})), "PE"));
  EXPECT_EQ(vars::get("BLAD").number(), 1);
}

TEST_F(OpenerTest, MisspeltWidthReferenceFailsTheCheck) {
  StructureCheck c;
  EXPECT_FALSE(COMPARESTRU({{"SWW", 'C', 14, 0}}, make_array({f("OPAK", "C", "SWX")}), false, c));
  EXPECT_EQ(c.error, std::string("Błędne odwołanie do pola OPAK (LEN)"_cp));
  ASSERT_TRUE(COMPARESTRU({{"SWW", 'C', 14, 0}}, make_array({f("OPAK", "C", "SWW")}), false, c));
  EXPECT_EQ(c.target[1].width, 14);
}

TEST_F(OpenerTest, KeyTextsDecideTheRebuild) {
  Value d = def(make_array({f("NAZWA", "C", 10)}), make_array({make_array({"TEST.NTX", "FIELD->NAZWA"})}));
  ASSERT_TRUE(DBFOPEN(d, "AP"));
  table::current().close();
  auto stamp = fs::last_write_time(dir() / "TEST.NTX");
  // Only the case differs: kept.
  Value same = def(make_array({f("NAZWA", "C", 10)}), make_array({make_array({"TEST.NTX", "field->nazwa"})}));
  ASSERT_TRUE(DBFOPEN(same, "P"));
  EXPECT_EQ(table::current().order_key(1), "FIELD->NAZWA");
  table::current().close();
  EXPECT_EQ(fs::last_write_time(dir() / "TEST.NTX"), stamp);
  // Another key: rebuilt.
  Value other = def(make_array({f("NAZWA", "C", 10)}), make_array({make_array({"TEST.NTX", "UPPER(FIELD->NAZWA)"})}));
  ASSERT_TRUE(DBFOPEN(other, "P"));
  EXPECT_EQ(table::current().order_key(1), "UPPER(FIELD->NAZWA)");
  table::current().close();
  // Another FOR text: rebuilt.
  Value cond = def(make_array({f("NAZWA", "C", 10)}),
                   make_array({make_array({"TEST.NTX", "UPPER(FIELD->NAZWA)", false, "!EMPTY(NAZWA)"})}));
  ASSERT_TRUE(DBFOPEN(cond, "P"));
  EXPECT_EQ(table::current().order_for(1), "!EMPTY(NAZWA)");
}

// The rebuild's progress box goes when the rebuild ends: the screen that
// opened the table (an output menu comes next) finds its own cells again,
// the status line too.
TEST_F(OpenerTest, TheRebuildsProgressBoxGoesWhenItEnds) {
  functions::add("ODOMETER1", [](std::span<Value> a) -> Value {
    Console& c = console();
    c.box(9, 10, 15, 69, kFrameDoubleFilled);
    c.write(10, 12, arg(a, 1).text());
    c.write(24, 0, "status of the box");
    return {};
  });
  Value d = def(make_array({f("NAZWA", "C", 10)}), make_array({make_array({"TEST.NTX", "FIELD->NAZWA"})}));
  make_table({{"NAZWA", 'C', 10, 0}}, 30);
  Console& c = console();
  for (int r = 0; r < 25; ++r) c.write(r, 0, std::string(80, char('A' + r % 26)));
  const std::string before = c.screen_dump();
  ERASECHECKED();
  ASSERT_TRUE(DBFOPEN(d, "IC"));
  EXPECT_EQ(c.screen_dump(), before);
  functions::add("ODOMETER1", [](std::span<Value>) -> Value { return {}; });
}

// Rebuilding the indexes ("I") and rewriting the table ("R") show their
// progress boxes, an empty table's too, from the start to the end.
TEST_F(OpenerTest, RebuildAndReorganisationShowTheirProgress) {
  struct Call {
    std::string text, line;
    double total, done;
  };
  std::vector<Call> calls;
  functions::add("ODOMETER1", [&](std::span<Value> a) -> Value {
    calls.push_back({arg(a, 1).text(), arg(a, 2).text(), arg(a, 3).number(), arg(a, 4).number()});
    return {};
  });
  Value d = def(make_array({f("NAZWA", "C", 10)}), make_array({make_array({"TEST.NTX", "FIELD->NAZWA"}),
                                                               make_array({"TEST2.NTX", "UPPER(FIELD->NAZWA)"})}));
  for (int records : {0, 80}) {
    SCOPED_TRACE(records);
    fs::remove(dir() / "TEST.DBF");
    make_table({{"NAZWA", 'C', 10, 0}}, records);
    ERASECHECKED();
    calls.clear();
    ASSERT_TRUE(DBFOPEN(d, "IC"));
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.front().text, std::string("Indeksowanie zbioru: "_cp) + "\\DANE\\TEST.DBF");
    EXPECT_EQ(calls.front().done, 0);
    EXPECT_EQ(calls.back().line, "Indeks: \\DANE\\TEST2.NTX");
    EXPECT_EQ(calls.back().total, 2 * records);
    EXPECT_EQ(calls.back().done, records == 0 ? 0 : 2 * records);

    calls.clear();
    ASSERT_TRUE(DBFOPEN(d, "RC"));
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.front().text, "Reorganizacja zbioru.");
    EXPECT_EQ(calls.front().done, 0);
  }
  functions::add("ODOMETER1", [](std::span<Value>) -> Value { return {}; });
}

TEST_F(OpenerTest, ShortcutNeverStandsInForAnExclusiveOpen) {
  Value d = def(make_array({f("NAZWA", "C", 10)}));
  ASSERT_TRUE(DBFOPEN(d, "APH"));
  EXPECT_FALSE(table::current().exclusive());
  ASSERT_TRUE(DBFOPEN(d, "OH"));
  EXPECT_FALSE(table::current().exclusive());
  ASSERT_TRUE(DBFOPEN(d, "OX"));
  EXPECT_TRUE(table::current().exclusive());
}

TEST_F(OpenerTest, BusyTableIsRetriedForPrntfSeconds) {
  make_table({{"NAZWA", 'C', 10, 0}}, 1);
  table::DbfFile holder;  // another workstation holding the table exclusively
  ASSERT_TRUE(holder.open("\\DANE\\TEST.DBF", true));
  // A try every half second while the time lasts: with no time one try
  // and no wait, with half a second two tries.
  struct Case { double prntf; int waits; } cases[] = {{0, 0}, {0.5, 1}, {5, 10}};
  for (auto& c : cases) {
    FakeUi ui;
    vars::set("PRNTF", c.prntf);
    const double start = console().clock();
    EXPECT_FALSE(DBFOPEN(def(make_array({f("NAZWA", "C", 10)})), "PE"));
    EXPECT_EQ(ui.waits(), c.waits) << c.prntf;
    EXPECT_DOUBLE_EQ(console().clock() - start, c.prntf) << c.prntf;
    EXPECT_TRUE(ui.alerts.empty()) << "E asks nothing";
    EXPECT_FALSE(table::area(251).used());
  }
  holder.close();
  EXPECT_TRUE(DBFOPEN(def(make_array({f("NAZWA", "C", 10)})), "PE"));
}

// Once the time is up the operator is told, in Polish and with the file as
// the program names it, that another workstation has it and what can be
// done: "Ponowić dostęp" waits the time again and opens the table once the
// other has let go; "Rezygnacja" gives up with no other message.
TEST_F(OpenerTest, AHeldTableAsksWhetherToWaitAgain) {
  make_table({{"NAZWA", 'C', 10, 0}}, 1);
  const std::string question(
      "UWAGA!;Zbiór chwilowo niedostępny;\\DANE\\TEST.DBF;jest w użyciu na innym stanowisku.;"
      "Można zaczekać, aż zostanie tam zamknięty,;i ponowić dostęp albo zrezygnować."_cp);
  vars::set("PRNTF", Value(1));
  table::DbfFile holder;
  ASSERT_TRUE(holder.open("\\DANE\\TEST.DBF", true));
  {
    // Once more while the other keeps it, then given up.
    FakeUi ui;
    ui.answers = {1, 2};
    vars::set("BLAD", Value(0));
    const double start = console().clock();
    EXPECT_FALSE(DBFOPEN(def(make_array({f("NAZWA", "C", 10)})), "P"));
    EXPECT_DOUBLE_EQ(console().clock() - start, 2.0);
    EXPECT_EQ(ui.alerts, (std::vector<std::string>{question, question}));
    EXPECT_FALSE(table::area(251).used());
    EXPECT_EQ(vars::get("BLAD").number(), 1);
  }
  {
    // With no time to wait the question still comes, after one try.
    FakeUi ui;
    ui.answers = {2};
    vars::set("PRNTF", Value(0));
    const double start = console().clock();
    EXPECT_FALSE(DBFOPEN(def(make_array({f("NAZWA", "C", 10)})), "P"));
    EXPECT_EQ(console().clock(), start);
    EXPECT_EQ(ui.alerts, (std::vector<std::string>{question}));
    EXPECT_FALSE(table::area(251).used());
  }
  {
    // The other lets go while the question is open: the next try opens.
    FakeUi ui;
    functions::add("MYALERT", [&](std::span<Value> a) -> Value {
      ui.alerts.push_back(arg(a, 1).text());
      holder.close();
      return 1;
    });
    EXPECT_TRUE(DBFOPEN(def(make_array({f("NAZWA", "C", 10)})), "P"));
    EXPECT_EQ(ui.alerts, (std::vector<std::string>{question}));
    EXPECT_TRUE(table::area(251).used());
  }
}

// The wait time comes from a settings file anyone may write: one the form
// could not give still ends in the question within the form's 99 seconds,
// in a child held to its processor time. What a hostile folder puts under
// the table's name instead of a table is refused at once, with no wait.
TEST_F(OpenerTest, AHeldTableAsksWithinBoundsWhateverTheWaitTimeSays) {
  make_table({{"NAZWA", 'C', 10, 0}}, 1);
  const std::string question(
      "UWAGA!;Zbiór chwilowo niedostępny;\\DANE\\TEST.DBF;jest w użyciu na innym stanowisku.;"
      "Można zaczekać, aż zostanie tam zamknięty,;i ponowić dostęp albo zrezygnować."_cp);
  table::DbfFile holder;
  ASSERT_TRUE(holder.open("\\DANE\\TEST.DBF", true));
  const struct {
    const char* what;
    double prntf, waited;
  } rows[] = {
      {"not a number", std::nan(""), 5},
      {"infinite", HUGE_VAL, 5},
      {"1e300 seconds", 1e300, 99},
      {"negative", -5, 0},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    const std::string ended = kpr::testing::in_bounded_child(
        [&] {
          FakeUi ui;
          ui.answers = {2};
          vars::set("PRNTF", Value(r.prntf));
          const double start = console().clock();
          return !DBFOPEN(def(make_array({f("NAZWA", "C", 10)})), "P") &&
                 ui.alerts == std::vector<std::string>{question} && console().clock() - start == r.waited;
        },
        size_t(512) << 20, 10);
    EXPECT_EQ(ended, "");
  }
  holder.close();

  const fs::path table = dir() / "TEST.DBF";
  const struct {
    const char* what;
    std::function<void()> lay_out;
  } files[] = {
      {"a FIFO", [&] { ASSERT_EQ(::mkfifo(table.c_str(), 0644), 0); }},
      {"a directory", [&] { fs::create_directory(table); }},
      {"a link to /dev/zero", [&] { fs::create_symlink("/dev/zero", table); }},
  };
  for (const auto& r : files) {
    SCOPED_TRACE(r.what);
    fs::remove_all(table);
    r.lay_out();
    const std::string ended = kpr::testing::in_bounded_child(
        [&] {
          FakeUi ui;
          vars::set("PRNTF", Value(5));
          const double start = console().clock();
          return !DBFOPEN(def(make_array({f("NAZWA", "C", 10)})), "P") && ui.waits() == 0 &&
                 console().clock() == start;
        },
        size_t(512) << 20, 10);
    EXPECT_EQ(ended, "");
  }
}

TEST_F(OpenerTest, LockedDirectoryAsksAndStops) {
  FakeUi ui;
  make_table({{"NAZWA", 'C', 10, 0}}, 1);
  Value lock;
  ASSERT_TRUE(LOCKPATH("\\DANE\\", lock));
  EXPECT_FALSE(ISPATHFREE("\\DANE\\"));
  ui.answers = {2};
  EXPECT_FALSE(DBFOPEN(def(make_array({f("NAZWA", "C", 10)})), "P"));
  ASSERT_EQ(ui.alerts.size(), 1u);
  EXPECT_EQ(ui.alerts[0], std::string("Brak dostępu do katalogu zbioru: \\DANE\\TEST.DBF"_cp));
  EXPECT_FALSE(DBFOPEN(def(make_array({f("NAZWA", "C", 10)})), "PE"));
  UNLOCKPATH(lock);
  EXPECT_TRUE(ISPATHFREE("\\DANE\\"));
  // A stale lock file nobody holds counts as free and goes.
  std::ofstream(dir() / "PATHLOCK.$$$") << "x";
  EXPECT_TRUE(ISPATHFREE("\\DANE\\"));
  EXPECT_FALSE(fs::exists(dir() / "PATHLOCK.$$$"));
}

TEST_F(OpenerTest, FailedRenameDuringUpgradePutsTheOldFilesBack) {
  FakeUi ui;
  table::create("\\DANE\\TEST.DBF", {{"NAZWA", 'C', 10, 0}, {"OPIS", 'M', 10, 0}});
  table::select(250);
  ASSERT_TRUE(table::use("\\DANE\\TEST.DBF", "MK", true));
  table::current().append_blank();
  table::current().put(2, std::string(1500, 'm'));
  table::current().close();
  std::string dbf = file_bytes(dir() / "TEST.DBF"), dbt = file_bytes(dir() / "TEST.DBT");
  int renames = 0;
  opener_testing::rename_hook = [&](const std::string& from, const std::string& to) -> int {
    if (++renames == 3) return EACCES;  // the new data file cannot take the table's name
    return ::rename(paths::to_host(from).c_str(), paths::to_host(to).c_str()) == 0 ? 0 : errno;
  };
  EXPECT_FALSE(DBFOPEN(def(make_array({f("NAZWA", "C", 20)})), "P"));
  opener_testing::rename_hook = nullptr;
  ASSERT_FALSE(ui.alerts.empty());
  EXPECT_NE(ui.alerts.back().find(std::string("Błąd zarządzania zbiorami roboczymi"_cp)), std::string::npos);
  EXPECT_EQ(file_bytes(dir() / "TEST.DBF"), dbf);
  EXPECT_EQ(file_bytes(dir() / "TEST.DBT"), dbt);
  EXPECT_TRUE(temp_files().empty());
}

TEST_F(OpenerTest, UpgradeNeedsTheTableToItself) {
  make_table({{"NAZWA", 'C', 10, 0}}, 1);
  table::DbfFile other;  // another workstation has the table open shared
  ASSERT_TRUE(other.open("\\DANE\\TEST.DBF", false));
  vars::set("PRNTF", 0);
  EXPECT_FALSE(DBFOPEN(def(make_array({f("NAZWA", "C", 20)})), "PHE"));
  other.close();
  EXPECT_TRUE(DBFOPEN(def(make_array({f("NAZWA", "C", 20)})), "PHE"));
  EXPECT_EQ(table::current().structure()[0].width, 20);
}

TEST_F(OpenerTest, MissingDataGroupIsRefused) {
  FakeUi ui;
  // The data set has no 15_KPR group.
  functions::add("SETDRVRPATH", [](std::span<Value>) -> Value { return std::string(); });
  Value d = VANTPREPARE(VANTFILE(114));
  EXPECT_FALSE(DBFOPEN(d, "AP"));
  ASSERT_EQ(ui.alerts.size(), 1u);
  EXPECT_NE(ui.alerts[0].find("15_KPR"), std::string::npos);
  EXPECT_FALSE(fs::exists(fs::current_path() / "KPRKSO.DBF"));
}

TEST_F(OpenerTest, OldUsersTableGetsItsPrintFlags) {
  fs::create_directories(root_ / "C" / "TQ" / "INSTAL");
  table::create("\\TQ\\INSTAL\\UZYTK.DBF", {{"NR_UZYTK", 'C', 2, 0}, {"IDENT", 'C', 8, 0}});
  table::select(250);
  ASSERT_TRUE(table::use("\\TQ\\INSTAL\\UZYTK.DBF", "MK", true));
  table::current().append_blank();
  table::current().put(1, std::string(" 0"));
  table::current().close();
  ASSERT_TRUE(VANTOPEN(3, Value(), "P"));
  table::Area& a = table::current();
  EXPECT_EQ(table::current_area(), 3);
  a.set_order(0);
  a.go_top();
  EXPECT_EQ(a.get("WYDRUK").text(), std::string(26, '1'));
  EXPECT_TRUE(a.get("AKTYWNY").logical());
  EXPECT_EQ(a.order_count(), 3);
}

TEST_F(OpenerTest, CloseOperationsSpareHelpAndUsers) {
  for (int id : {1, 3, 4})
    if (id != 1) {
      fs::create_directories(root_ / "C" / "TQ" / "INSTAL");
      ASSERT_TRUE(VANTOPEN(id, Value(), "AP")) << id;
    }
  ASSERT_TRUE(VANTOPEN(1, Value(), "AP"));
  DBCLOSEANY();
  EXPECT_EQ(table::alias_of(1), "VANTHELP");
  EXPECT_EQ(table::alias_of(3), "UZ");
  EXPECT_EQ(table::alias_of(4), "");
  VANTCLOSE(Value("uz"));
  EXPECT_EQ(table::alias_of(3), "");
  EXPECT_FALSE(VANTOPENALL(make_array({8, 9})));
  EXPECT_EQ(VANTDBF(115).text(), "KPRROCZ.DBF");
  EXPECT_EQ(VANTNTX(3).arr().size(), 3u);
}

TEST_F(OpenerTest, DlindTakesTheGoodsCodeWidth) {
  functions::add("SETDRVRPATH", [](std::span<Value> a) -> Value {
    return arg(a, 1).text() == "05_BA1" ? Value("\\DANE\\") : Value(std::string());
  });
  table::select(17);
  EXPECT_EQ(DLIND(), 5);  // no goods table
  EXPECT_EQ(table::current_area(), 17);
  table::create("\\DANE\\KC.DBF", {{"SWW", 'C', 14, 0}, {"NAZWA", 'C', 40, 0}});
  EXPECT_EQ(DLIND(), 14);
  EXPECT_EQ(table::current_area(), 17);
  EXPECT_EQ(table::alias_of(71), "");
}

TEST_F(OpenerTest, IndexHeldByAnotherWorkstationIsNotRebuilt) {
  FakeUi ui;
  Value d = def(make_array({f("NAZWA", "C", 10)}), make_array({make_array({"TEST.NTX", "FIELD->NAZWA"}),
                                                                make_array({"TEST2.NTX", "UPPER(FIELD->NAZWA)"})}));
  ASSERT_TRUE(DBFOPEN(d, "APH"));
  table::current().close();
  // Another workstation works with the table and its first index.
  table::select(250);
  ASSERT_TRUE(table::use("\\DANE\\TEST.DBF", "INNY", false));
  ASSERT_TRUE(table::current().add_order("\\DANE\\TEST.NTX"));
  fs::remove(dir() / "TEST2.NTX");
  EXPECT_FALSE(DBFOPEN(d, "PH"));
  ASSERT_FALSE(ui.alerts.empty());
  EXPECT_NE(ui.alerts.back().find(std::string("Skasowanie starego zbioru indeksowego;"_cp)), std::string::npos);
  EXPECT_TRUE(fs::exists(dir() / "TEST.NTX"));
  table::area(250).close();
  EXPECT_TRUE(DBFOPEN(d, "PH"));
  EXPECT_TRUE(fs::exists(dir() / "TEST2.NTX"));
}

namespace {

// The records of every order of the current area walked in order: each
// order's count, and whether its keys came in order with no record twice.
struct Walk {
  std::vector<uint32_t> counts;
  bool ordered = true;
};
Walk walk_orders() {
  table::Area& a = table::current();
  Walk w;
  for (int o = 1; o <= a.order_count(); ++o) {
    a.set_order(o);
    std::set<uint32_t> seen;
    std::string last;
    uint32_t n = 0;
    for (a.go_top(); !a.eof(); a.skip(1)) {
      const std::string key = a.order_key_value().text();
      if (key < last || !seen.insert(a.recno()).second) w.ordered = false;
      last = key;
      ++n;
    }
    w.counts.push_back(n);
  }
  return w;
}

void put32_at(const fs::path& p, long offset, uint32_t v) {
  std::fstream f(p, std::ios::in | std::ios::out | std::ios::binary);
  f.seekp(offset);
  const char b[4] = {char(v), char(v >> 8), char(v >> 16), char(v >> 24)};
  f.write(b, 4);
}

// Where an index counts the workstations that may be changing its keys:
// the header page's last four bytes.
constexpr long kWritersAt = 1020;

uint32_t writers_counted(const fs::path& p) {
  const std::string b = file_bytes(p).substr(kWritersAt, 4);
  return uint32_t(uint8_t(b[0])) | uint32_t(uint8_t(b[1])) << 8 | uint32_t(uint8_t(b[2])) << 16 |
         uint32_t(uint8_t(b[3])) << 24;
}

}  // namespace

// An index a writer left counted (it died while it could change keys),
// short by the crash, outgrown or left behind by its table, is built
// again when the table opens, whatever the damage; a whole one comes out
// of it as it was, counting nobody.
TEST_F(OpenerTest, AnIndexThatCannotBelongToItsTableIsBuiltAgain) {
  FakeUi ui;
  Value d = def(make_array({f("NAZWA", "C", 10)}), make_array({make_array({"TEST.NTX", "FIELD->NAZWA"}),
                                                                make_array({"TEST2.NTX", "UPPER(FIELD->NAZWA)"})}));
  const fs::path ntx = dir() / "TEST.NTX";
  struct Case {
    const char* what;
    std::function<void()> spoil;
    uint32_t records;
  } cases[] = {
      {"sound", [] {}, 300},
      {"records appended without it",
       [] {
         table::select(250);
         ASSERT_TRUE(table::use("\\DANE\\TEST.DBF", "MK", true));
         for (int i = 0; i < 7; ++i) table::current().append_blank();
         table::current().close();
       },
       307},
      {"records cut off the table",
       [this] {
         put32_at(dir() / "TEST.DBF", 4, 250);
         fs::resize_file(dir() / "TEST.DBF", fs::file_size(dir() / "TEST.DBF") - 50 * 11);
       },
       250},
      {"root past the end", [&] { put32_at(ntx, 4, 0x100000); }, 300},
      {"cut to its first pages", [&] { fs::resize_file(ntx, 3 * 1024); }, 300},
      {"no index header", [&] { put32_at(ntx, 0, 0xFFFFFFFF); }, 300},
      {"a page on the free list is in the tree", [&] { put32_at(ntx, 8, 1024); }, 300},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    table::close_all();
    fs::remove(dir() / "TEST.DBF");
    make_table({{"NAZWA", 'C', 10, 0}}, 300);
    ERASECHECKED();
    ASSERT_TRUE(DBFOPEN(d, "PC"));
    c.spoil();
    for (const char* name : {"TEST.NTX", "TEST2.NTX"}) put32_at(dir() / name, kWritersAt, 1);
    std::string before = file_bytes(ntx);
    const uint64_t walks = table::index_walks();
    ASSERT_TRUE(DBFOPEN(d, "P"));
    const Walk w = walk_orders();
    EXPECT_EQ(w.counts, std::vector<uint32_t>({c.records, c.records}));
    EXPECT_TRUE(w.ordered);
    if (std::string(c.what) == "sound") {
      EXPECT_EQ(table::index_walks() - walks, 2u);
      put32_at(dir() / "TEST.NTX", kWritersAt, 0);
      before.replace(kWritersAt, 4, 4, '\0');
      EXPECT_EQ(file_bytes(ntx), before) << "a sound index is kept, counting nobody";
    }
    for (const char* name : {"TEST.NTX", "TEST2.NTX"})
      EXPECT_EQ(writers_counted(dir() / name), 0u) << name;
    EXPECT_TRUE(ui.alerts.empty()) << ui.alerts.back();
  }
}

// Another workstation half way through an append (its record counted, the
// key not yet in) holds the index: the open neither rebuilds nor fails.
TEST_F(OpenerTest, AnAppendUnderWayElsewhereIsNoReasonToRebuild) {
  FakeUi ui;
  Value d = def(make_array({f("NAZWA", "C", 10)}), make_array({make_array({"TEST.NTX", "FIELD->NAZWA"})}));
  make_table({{"NAZWA", 'C', 10, 0}}, 20);
  ASSERT_TRUE(DBFOPEN(d, "PHC"));
  table::select(250);
  ASSERT_TRUE(table::use("\\DANE\\TEST.DBF", "INNY", false));
  ASSERT_TRUE(table::current().add_order("\\DANE\\TEST.NTX"));
  ASSERT_TRUE(table::current().append_blank());
  const std::string before = file_bytes(dir() / "TEST.NTX");
  ASSERT_TRUE(DBFOPEN(d, "PH"));
  EXPECT_EQ(file_bytes(dir() / "TEST.NTX"), before);
  EXPECT_TRUE(ui.alerts.empty());
  table::area(250).close();
}

// A sound index every writer let go whole is never looked into, whoever
// wrote it (shared, exclusive, several at once); one a writer left counted
// when it died without closing is built again once, and counts nobody
// afterwards.
TEST_F(OpenerTest, OnlyAnIndexADeadWriterLeftCountedIsBuiltAgain) {
  FakeUi ui;
  Value d = def(make_array({f("NAZWA", "C", 10)}), make_array({make_array({"TEST.NTX", "FIELD->NAZWA"}),
                                                                make_array({"TEST2.NTX", "UPPER(FIELD->NAZWA)"})}));
  make_table({{"NAZWA", 'C', 10, 0}}, 50);
  ASSERT_TRUE(DBFOPEN(d, "PC"));
  table::close_all();
  // A workstation of its own: opens the table, appends and changes a
  // record's keys, says so on `ready`; then, told on `release`, closes
  // the table, or (die) ends without closing.
  int ready[2], release[2];
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(release), 0);
  auto other = [&](const char* mode, bool die) {
    const pid_t pid = ::fork();
    if (pid == 0) {
      int code = 0;
      try {
        if (!DBFOPEN(d, mode)) ::_exit(2);
        table::Area& a = table::current();
        for (int i = 0; i < 5; ++i) {
          if (!a.append_blank()) code = 3;
          a.put(1, std::string("new") + std::to_string(i));
        }
        a.go_to(3);
        if (a.lock_record(3)) a.put(1, std::string("changed"));
        a.commit();
        char c = 0;
        if (::write(ready[1], "r", 1) != 1 || (!die && ::read(release[0], &c, 1) != 1)) code = 4;
        if (die) ::_exit(code);
        table::close_all();
      } catch (...) {
        code = 99;
      }
      ::_exit(code);
    }
    return pid;
  };
  auto ended = [](pid_t pid) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
  };
  struct Case {
    const char* what;
    std::vector<std::pair<const char*, bool>> writers;  // mode, dies
    uint64_t walks;
  } cases[] = {
      {"one shared writer", {{"PH", false}}, 0},
      {"one exclusive writer", {{"PX", false}}, 0},
      {"three shared writers at once", {{"PH", false}, {"PH", false}, {"PH", false}}, 0},
      {"a shared writer dies while two others write, and they close", {{"PH", false}, {"PH", false}, {"PH", true}}, 2},
      {"an exclusive writer dies", {{"PX", true}}, 2},
  };
  uint32_t records = 50;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each has written before the next starts; the ones that close are
    // let go together at the end.
    std::vector<pid_t> pids;
    size_t closing = 0;
    for (const auto& [mode, dies] : c.writers) {
      pids.push_back(other(mode, dies));
      char r;
      ASSERT_EQ(::read(ready[0], &r, 1), 1);
      closing += !dies;
    }
    for (size_t i = 0; i < closing; ++i) ASSERT_EQ(::write(release[1], "g", 1), 1);
    for (pid_t pid : pids) EXPECT_TRUE(ended(pid));
    records += uint32_t(5 * c.writers.size());
    const uint64_t walks = table::index_walks();
    ASSERT_TRUE(DBFOPEN(d, "P"));
    EXPECT_EQ(table::index_walks() - walks, c.walks);
    EXPECT_EQ(walk_orders().counts, std::vector<uint32_t>({records, records}));
    table::close_all();
    for (const char* name : {"TEST.NTX", "TEST2.NTX"})
      EXPECT_EQ(writers_counted(dir() / name), 0u) << name;
  }
  for (int fd : {ready[0], ready[1], release[0], release[1]}) ::close(fd);
  EXPECT_TRUE(ui.alerts.empty()) << ui.alerts.front();
}

// A writer killed at every write while it appends, changes and deletes
// keys, another workstation writing beside it: that one, keeping the table
// open, finds every order walking exactly the table's records once the
// writer is gone (what the dead writer left half done is built again
// before it reads), and so does the next open.
TEST_F(OpenerTest, AWriterKilledAtEveryWriteLeavesNoIndexThatMissesARecord) {
  FakeUi ui;
  Value d = def(make_array({f("NAZWA", "C", 10)}), make_array({make_array({"TEST.NTX", "FIELD->NAZWA"}),
                                                                make_array({"TEST2.NTX", "UPPER(FIELD->NAZWA)"})}));
  make_table({{"NAZWA", 'C', 10, 0}}, 200);
  ASSERT_TRUE(DBFOPEN(d, "PC"));
  table::close_all();
  bool completed = false;
  int killed = 0;
  for (long n = 0; !completed && n < 400; ++n) {
    int go[2], gone[2];
    ASSERT_EQ(::pipe(go), 0);
    ASSERT_EQ(::pipe(gone), 0);
    // The other workstation: appends while the writer works; once it is
    // gone (`gone` closed), appends again, walks both orders, and closes.
    const pid_t beside = ::fork();
    if (beside == 0) {
      ::close(go[1]);
      ::close(gone[1]);
      int code = 0;
      try {
        if (!DBFOPEN(d, "PH")) ::_exit(2);
        table::Area& a = table::current();
        char c;
        for (int i = 0; i < 5; ++i) {
          if (i == 1 && ::read(go[0], &c, 1) < 0) code = 4;
          if (i == 4 && ::read(gone[0], &c, 1) != 0) code = 4;
          for (int tries = 0; !a.append_blank(); ++tries)
            if (tries == 2000) ::_exit(3);
          a.put(1, "B" + std::to_string(n) + "_" + std::to_string(i));
          a.commit();
        }
        const uint32_t records = a.reccount();
        const Walk w = walk_orders();
        if (w.counts != std::vector<uint32_t>({records, records}) || !w.ordered) code = 5;
        table::close_all();
      } catch (...) {
        code = 99;
      }
      ::_exit(code);
    }
    ::close(go[0]);
    const pid_t writer = ::fork();
    if (writer == 0) {
      int code = 0;
      try {
        if (!DBFOPEN(d, "PH")) ::_exit(2);
        table::Area& a = table::current();
        if (::write(go[1], "x", 1) != 1) code = 4;
        testing_support::writes_left = n;
        for (int i = 0; i < 3; ++i) {
          for (int tries = 0; !a.append_blank(); ++tries)
            if (tries == 2000) ::_exit(3);
          a.put(1, "W" + std::to_string(n) + "_" + std::to_string(i));
          a.commit();
        }
        // A key changed in place, and a record's keys blanked.
        for (uint32_t r : {uint32_t(7), uint32_t(11)}) {
          a.go_to(r);
          while (!a.lock_record(r)) ::usleep(2000);
          a.put(1, r == 7 ? "changed" + std::to_string(n) : std::string());
          a.commit();
          a.unlock_record(r);
        }
        testing_support::writes_left = -1;
        table::close_all();
      } catch (...) {
        code = 99;
      }
      ::_exit(code);
    }
    ::close(go[1]);
    ::close(gone[0]);
    int status = 0;
    ::waitpid(writer, &status, 0);
    ::close(gone[1]);
    completed = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    if (!completed) {
      ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << n << " " << status;
      ++killed;
    }
    int beside_status = 0;
    ::waitpid(beside, &beside_status, 0);
    ASSERT_TRUE(WIFEXITED(beside_status) && WEXITSTATUS(beside_status) == 0) << n;

    ERASECHECKED();
    ASSERT_TRUE(DBFOPEN(d, "P")) << "after write " << n;
    const uint32_t records = table::current().reccount();
    const Walk w = walk_orders();
    EXPECT_EQ(w.counts, std::vector<uint32_t>({records, records})) << "after write " << n;
    EXPECT_TRUE(w.ordered) << n;
    table::close_all();
    for (const char* name : {"TEST.NTX", "TEST2.NTX"})
      EXPECT_EQ(writers_counted(dir() / name), 0u) << name << " after write " << n;
  }
  EXPECT_TRUE(completed);
  EXPECT_GT(killed, 10) << "the writer writes more than a few times";
  EXPECT_TRUE(ui.alerts.empty()) << ui.alerts.front();
}

// The mend itself killed at every write (another workstation keeps the
// table open throughout, so no opening holds an index alone): the mark
// stays until the index is whole, and the next workstation to read it
// builds it again, so that every order walks exactly the table's records.
TEST_F(OpenerTest, AMendKilledAtEveryWriteLeavesItToTheNextWorkstation) {
  FakeUi ui;
  Value d = def(make_array({f("NAZWA", "C", 10)}), make_array({make_array({"TEST.NTX", "FIELD->NAZWA"}),
                                                                make_array({"TEST2.NTX", "UPPER(FIELD->NAZWA)"})}));
  make_table({{"NAZWA", 'C', 10, 0}}, 300);
  ASSERT_TRUE(DBFOPEN(d, "PC"));
  table::close_all();
  int ready[2], release[2];
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(release), 0);
  const pid_t holder = ::fork();
  if (holder == 0) {
    ::close(release[1]);
    char c;
    const bool opened = DBFOPEN(d, "PH");
    if (::write(ready[1], "r", 1) != 1 || !opened) ::_exit(2);
    ::_exit(::read(release[0], &c, 1) == 0 ? 0 : 3);
  }
  ::close(release[0]);
  char r;
  ASSERT_EQ(::read(ready[0], &r, 1), 1);
  // What a writer killed between its record and its keys leaves: the
  // record in the table, neither index holding it, both marked.
  table::select(250);
  ASSERT_TRUE(table::use("\\DANE\\TEST.DBF", "RAW", false));
  ASSERT_TRUE(table::current().append_blank());
  table::current().put(1, std::string("late"));
  table::current().close();
  for (const char* name : {"TEST.NTX", "TEST2.NTX"}) put32_at(dir() / name, long(ntx::kChangeMarkAt), 1);
  std::map<fs::path, std::string> damaged;
  for (const char* name : {"TEST.DBF", "TEST.NTX", "TEST2.NTX"}) damaged[dir() / name] = file_bytes(dir() / name);

  // A workstation that opens the table and walks both orders: 0 when each
  // walks every record once, in order. The open's first move mends both
  // indexes.
  auto walker = [&](long writes) {
    const pid_t pid = ::fork();
    if (pid == 0) {
      int code = 0;
      try {
        testing_support::every_change_counts = true;
        testing_support::writes_left = writes;
        if (!DBFOPEN(d, "PH")) ::_exit(2);
        const Walk w = walk_orders();
        testing_support::writes_left = -1;
        if (w.counts != std::vector<uint32_t>({301, 301}) || !w.ordered) code = 5;
        table::close_all();
      } catch (...) {
        code = 99;
      }
      ::_exit(code);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return status;
  };
  bool completed = false;
  int killed = 0;
  for (long n = 0; !completed && n < 200; ++n) {
    // The files as the dead writer left them, rewritten in place: the
    // holder keeps the same files open.
    for (const auto& [path, bytes] : damaged) {
      std::ofstream out(path, std::ios::binary | std::ios::trunc);
      out.write(bytes.data(), std::streamsize(bytes.size()));
    }
    const int status = walker(n);
    completed = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    if (completed) break;
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "write " << n << ": " << status;
    ++killed;
    const int next = walker(-1);
    EXPECT_TRUE(WIFEXITED(next) && WEXITSTATUS(next) == 0) << "after the mend was killed at write " << n;
  }
  ::close(release[1]);
  int status = 0;
  ::waitpid(holder, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  ::close(ready[0]);
  ::close(ready[1]);
  EXPECT_TRUE(completed);
  EXPECT_GT(killed, 3) << "the mend writes more than a few times";
}

// While an index is built again, by the opener or by CRTINDEX, the old one
// stands under its name, held alone: a workstation opening the table then
// waits for the new one instead of finding none.
TEST_F(OpenerTest, TheOldIndexStandsHeldUntilTheNewOneTakesItsName) {
  FakeUi ui;
  Value d = def(make_array({f("NAZWA", "C", 10)}), make_array({make_array({"TEST.NTX", "FIELD->NAZWA"})}));
  make_table({{"NAZWA", 'C', 10, 0}}, 300);
  ASSERT_TRUE(DBFOPEN(d, "PC"));
  const std::string host = (dir() / "TEST.NTX").string();
  int looks = 0, standing = 0;
  functions::add("ODOMETER1", [&](std::span<Value>) -> Value {
    ++looks;
    standing += fs::exists(host) && table::IndexHold::busy(host);
    return {};
  });
  struct Case {
    const char* what;
    std::function<bool()> build;
  } cases[] = {
      {"the opener's rebuild", [&] { return DBFOPEN(d, "IPC"); }},
      {"CRTINDEX",
       [&] {
         if (!DBFOPEN(d, "PHN")) return false;
         const bool built = CRTINDEX("\\DANE\\TEST.NTX", "FIELD->NAZWA");
         table::close_all();
         return built;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    looks = standing = 0;
    ASSERT_TRUE(c.build());
    EXPECT_GT(looks, 1);
    EXPECT_EQ(standing, looks);
    EXPECT_FALSE(table::IndexHold::busy(host));
  }
  EXPECT_TRUE(ui.alerts.empty()) << ui.alerts.front();
}

// A damaged index is built again while other workstations open the table
// and write: they wait for the new index, none finds an index missing or
// short, and nothing anyone writes is lost.
TEST_F(OpenerTest, AnIndexBuiltAgainWhileOthersOpenTheTableLosesNothing) {
  FakeUi ui;
  Value d = def(make_array({f("NAZWA", "C", 10)}), make_array({make_array({"TEST.NTX", "FIELD->NAZWA"}),
                                                                make_array({"TEST2.NTX", "UPPER(FIELD->NAZWA)"})}));
  constexpr uint32_t kRecords = 20000, kLost = 7;
  constexpr int kOthers = 3, kEach = 10;
  make_table({{"NAZWA", 'C', 10, 0}}, kRecords);
  ASSERT_TRUE(DBFOPEN(d, "PC"));
  // Records appended with the first index only: the second is short, and
  // counts the writer that died before it put the keys in.
  table::select(250);
  ASSERT_TRUE(table::use("\\DANE\\TEST.DBF", "MK", true));
  ASSERT_TRUE(table::current().add_order("\\DANE\\TEST.NTX"));
  for (uint32_t i = 0; i < kLost; ++i) {
    table::current().append_blank();
    table::current().put(1, std::string("lost") + std::to_string(i));
  }
  table::current().close();
  put32_at(dir() / "TEST2.NTX", kWritersAt, 1);

  // The rebuild's first progress box lets the others go.
  int go[2];
  ASSERT_EQ(::pipe(go), 0);
  const pid_t parent = ::getpid();
  functions::add("ODOMETER1", [&](std::span<Value>) -> Value {
    static bool released = false;
    if (::getpid() == parent && !released) released = ::write(go[1], "xxxxxxxx", kOthers) == kOthers;
    return {};
  });
  std::vector<pid_t> others;
  for (int w = 0; w < kOthers; ++w) {
    const pid_t pid = ::fork();
    if (pid == 0) {
      int code = 99;
      try {
        char c;
        code = ::read(go[0], &c, 1) == 1 ? 0 : 1;
        vars::set("PRNTF", 30);
        if (!code && !DBFOPEN(d, "PH")) code = 2;
        table::Area& a = table::current();
        for (int k = 0; !code && k < kEach; ++k) {
          // A workstation holding the file for its look is waited for.
          for (int tries = 0; !a.append_blank(); ++tries) {
            if (tries == 2000) throw std::runtime_error("no append");
            ::usleep(5000);
          }
          a.put(1, "W" + std::to_string(w) + "_" + std::to_string(k));
          a.commit();
        }
        a.unlock();
        // Held still (the file lock stops appends), every order walks
        // every record, and finds what this workstation wrote.
        while (!code && !a.lock_file()) ::usleep(10000);
        const uint32_t records = a.reccount();
        for (uint32_t n : walk_orders().counts)
          if (!code && n != records) code = 4;
        for (int order = 1; order <= 2 && !code; ++order) {
          a.set_order(order);
          for (int k = 0; k < kEach && !code; ++k)
            if (!a.seek(Value("W" + std::to_string(w) + "_" + std::to_string(k)), false)) code = 5;
        }
        a.close();
      } catch (...) {
        code = 99;
      }
      ::_exit(code);
    }
    others.push_back(pid);
  }
  ASSERT_TRUE(DBFOPEN(d, "PH"));
  for (int k = 0; k < kEach; ++k) {
    int tries = 0;
    while (!table::current().append_blank() && ++tries < 2000) ::usleep(5000);
    ASSERT_LT(tries, 2000);
    table::current().put(1, "P_" + std::to_string(k));
    table::current().commit();
  }
  table::current().close();
  for (pid_t pid : others) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << WEXITSTATUS(status);
  }
  ::close(go[0]);
  ::close(go[1]);

  const uint32_t all = kRecords + kLost + (kOthers + 1) * kEach;
  for (const char* name : {"TEST.NTX", "TEST2.NTX"}) {
    const ntx::TreeSurvey s = ntx::NtxFile::open((dir() / name).string(), true)->survey(all);
    EXPECT_TRUE(s.sound && s.keys == all) << name << ": " << s.keys;
  }
  ASSERT_TRUE(DBFOPEN(d, "PH"));
  EXPECT_EQ(table::current().reccount(), all);
  EXPECT_EQ(walk_orders().counts, std::vector<uint32_t>({all, all}));
  EXPECT_TRUE(ui.alerts.empty()) << ui.alerts.front();
}

// An index build killed at every write, one run per write: the next open
// finds each index whole, or builds it again, and every order walks
// exactly the table's records; no temporary of a build stays behind.
TEST_F(OpenerTest, IndexBuildKilledAtEveryWriteIsWholeAtTheNextOpen) {
  Value d = def(make_array({f("NAZWA", "C", 10)}), make_array({make_array({"TEST.NTX", "FIELD->NAZWA"}),
                                                                make_array({"TEST2.NTX", "UPPER(FIELD->NAZWA)"})}));
  make_table({{"NAZWA", 'C', 10, 0}}, 3000);
  ASSERT_TRUE(DBFOPEN(d, "PC"));
  bool completed = false;
  int runs = 0;
  for (long n = 0; !completed && n < 500; ++n, ++runs) {
    pid_t pid = ::fork();
    if (pid == 0) {
      testing_support::writes_left = n;
      bool ok = false;
      try {
        ok = DBFOPEN(d, "IEC");
      } catch (...) {
      }
      testing_support::writes_left = -1;
      ::_exit(ok ? 0 : 1);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    completed = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    if (!completed) {
      ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << n;
    }
    // Before any open looks at them: each index is whole, or not there.
    for (const char* name : {"TEST.NTX", "TEST2.NTX"})
      if (fs::exists(dir() / name)) {
        const ntx::TreeSurvey s = ntx::NtxFile::open((dir() / name).string(), true)->survey(3000);
        EXPECT_TRUE(s.sound && s.keys == 3000) << name << " after write " << n << ": " << s.keys;
      }
    ERASECHECKED();
    ASSERT_TRUE(DBFOPEN(d, "PE")) << "after write " << n;
    const Walk w = walk_orders();
    EXPECT_EQ(w.counts, std::vector<uint32_t>({3000, 3000})) << "after write " << n;
    EXPECT_TRUE(w.ordered) << n;
    table::current().close();
    EXPECT_EQ(temporaries(dir()), "") << n;
  }
  EXPECT_TRUE(completed);
  EXPECT_GT(runs, 3) << "the build writes more than a few times";
}

// Start-up empties the alias registry through its name.
TEST_F(OpenerTest, StartUpFindsTheAliasRegistryByName) {
  ALWORKPUT("KSIEGA", 5);
  ASSERT_TRUE(functions::exists("ALWORKINIT"));
  functions::call("ALWORKINIT");
  EXPECT_EQ(ALWORKSCAN("KSIEGA"), 0);
}

namespace {

uint32_t mark_at(const fs::path& p) {
  const std::string b = file_bytes(p).substr(size_t(ntx::kChangeMarkAt), 4);
  return uint32_t(uint8_t(b[0])) | uint32_t(uint8_t(b[1])) << 8 | uint32_t(uint8_t(b[2])) << 16 |
         uint32_t(uint8_t(b[3])) << 24;
}

void rewrite_in_place(const std::map<fs::path, std::string>& files) {
  for (const auto& [path, bytes] : files) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
  }
}

}  // namespace

// A workstation killed half way through an append while this one keeps
// the book open: this one builds every index the dead one left marked at
// its next move, all of them under one bar (its box shown when the mend
// runs long, the screen under it back afterwards), and the dead writer's
// count goes with the mend, so that the next opening alone builds nothing.
// A writer alive beside them stays counted until it closes.
TEST_F(OpenerTest, ADeadWritersIndexesAreBuiltOnceUnderOneBar) {
  FakeUi ui;
  const char* names[] = {"TEST.NTX", "TEST2.NTX", "TEST3.NTX"};
  Value indexes = make_array({make_array({"TEST.NTX", "FIELD->NAZWA"}), make_array({"TEST2.NTX", "UPPER(FIELD->NAZWA)"}),
                              make_array({"TEST3.NTX", "SUBSTR(FIELD->NAZWA,2)"})});
  Value d = def(make_array({f("NAZWA", "C", 10)}), indexes);
  // The other workstations, forked while this one has the book open, open
  // it in an area and under an alias of their own and never close this
  // one's (a child shares its open files and their locks).
  Value other = VANTFILE(252, "INNA", "\\DANE\\", "TEST.DBF", Value(), Value(), indexes,
                         make_array({f("NAZWA", "C", 10)}));
  struct Call {
    std::string line;
    double total, done;
  };
  std::vector<Call> calls;
  functions::add("ODOMETER1", [&](std::span<Value> a) -> Value {
    calls.push_back({arg(a, 2).text(), arg(a, 3).number(), arg(a, 4).number()});
    console().box(9, 10, 15, 69, kFrameDoubleFilled);
    console().write(24, 0, "status of the box");
    return {};
  });
  table::set_mend_progress_after(0);
  for (const bool another_alive : {false, true}) {
    SCOPED_TRACE(another_alive ? "another writer alive beside" : "alone beside the dead writer");
    table::close_all();
    fs::remove(dir() / "TEST.DBF");
    for (const char* name : names) fs::remove(dir() / name);
    make_table({{"NAZWA", 'C', 10, 0}}, 300);
    ERASECHECKED();
    ASSERT_TRUE(DBFOPEN(d, "PC"));
    // This workstation keeps the book open, and has written to it.
    ASSERT_TRUE(DBFOPEN(d, "PH"));
    ASSERT_TRUE(table::current().append_blank());
    table::current().put(1, std::string("mine"));
    table::current().commit();
    table::current().unlock();
    int ready[2], release[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(release), 0);
    pid_t beside = -1;
    if (another_alive) {
      beside = ::fork();
      if (beside == 0) {
        ::close(release[1]);
        int code = 0;
        try {
          if (!DBFOPEN(other, "PH") || !table::current().append_blank()) ::_exit(2);
          table::current().put(1, std::string("beside"));
          table::current().commit();
          table::current().unlock();
          char c;
          if (::write(ready[1], "r", 1) != 1 || ::read(release[0], &c, 1) != 0) code = 3;
          table::area(252).close();
        } catch (...) {
          code = 99;
        }
        ::_exit(code);
      }
      char r;
      ASSERT_EQ(::read(ready[0], &r, 1), 1);
    }
    const uint32_t counted = another_alive ? 2 : 1;
    std::map<fs::path, std::string> before_writer;
    for (const char* name : {"TEST.DBF", "TEST.NTX", "TEST2.NTX", "TEST3.NTX"})
      before_writer[dir() / name] = file_bytes(dir() / name);
    // The writer killed at each write of its append in turn until it dies
    // with all three indexes marked; the files go back as they were
    // between the tries.
    bool marked = false;
    for (long n = 0; !marked && n < 200; ++n) {
      const pid_t writer = ::fork();
      if (writer == 0) {
        try {
          if (!DBFOPEN(other, "PH")) ::_exit(2);
          testing_support::writes_left = n;
          if (!table::current().append_blank()) ::_exit(3);
          table::current().put(1, std::string("dead"));
          table::current().commit();
          testing_support::writes_left = -1;
        } catch (...) {
          ::_exit(99);
        }
        ::_exit(0);
      }
      int status = 0;
      ::waitpid(writer, &status, 0);
      ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the append ended after " << n << " writes";
      marked = true;
      for (const char* name : names) marked = marked && mark_at(dir() / name) != 0;
      if (!marked) rewrite_in_place(before_writer);
    }
    ASSERT_TRUE(marked);
    for (const char* name : names) ASSERT_EQ(writers_counted(dir() / name), counted + 1) << name;

    Console& c = console();
    for (int r = 0; r < 25; ++r) c.write(r, 0, std::string(80, char('A' + r % 26)));
    const std::string screen = c.screen_dump();
    calls.clear();
    const uint64_t mended = table::indexes_mended();
    table::current().go_top();
    const uint32_t records = table::current().reccount();
    EXPECT_EQ(table::indexes_mended() - mended, 3u);
    ASSERT_FALSE(calls.empty());
    std::set<std::string> lines;
    double last = 0;
    for (const Call& k : calls) {
      EXPECT_EQ(k.total, 3.0 * records);
      EXPECT_GE(k.done, last) << "one bar over every index";
      last = k.done;
      lines.insert(k.line);
    }
    EXPECT_LE(calls.front().done, records);
    EXPECT_EQ(calls.back().done, 3.0 * records);
    EXPECT_EQ(lines, std::set<std::string>({"Indeks: TEST.NTX", "Indeks: TEST2.NTX", "Indeks: TEST3.NTX"}));
    EXPECT_EQ(c.screen_dump(), screen) << "the screen under the box comes back";
    const Walk w = walk_orders();
    EXPECT_EQ(w.counts, std::vector<uint32_t>({records, records, records}));
    EXPECT_TRUE(w.ordered);
    for (const char* name : names) {
      EXPECT_EQ(mark_at(dir() / name), 0u) << name;
      EXPECT_EQ(writers_counted(dir() / name), counted) << name << ": the living stay counted, the dead one goes";
    }

    ::close(release[1]);
    if (another_alive) {
      int status = 0;
      ::waitpid(beside, &status, 0);
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
    ::close(release[0]);
    ::close(ready[0]);
    ::close(ready[1]);
    table::close_all();
    for (const char* name : names) EXPECT_EQ(writers_counted(dir() / name), 0u) << name;
    // Alone, the next opening finds nothing to build.
    ERASECHECKED();
    calls.clear();
    const uint64_t walks = table::index_walks();
    ASSERT_TRUE(DBFOPEN(d, "P"));
    EXPECT_EQ(table::index_walks() - walks, 0u);
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(walk_orders().counts, std::vector<uint32_t>({records, records, records}));
  }
  table::set_mend_progress_after(1);
  functions::add("ODOMETER1", [](std::span<Value>) -> Value { return {}; });
  EXPECT_TRUE(ui.alerts.empty()) << ui.alerts.front();
}

// Workstations keep the table open while a writer beside them is killed
// at every write in turn, as it appends and as it changes keys of some of
// the indexes only (it then marks only those). The first of them to write
// afterwards mends what the dead writer marked, and the dead writer's
// count goes from every index with that mend, not from the marked ones
// alone: once they have all closed, the next opening alone builds no
// index but one a writer left counted without any mark (which it cannot
// tell from an index a writer holding the table alone left stale), and
// every index walks exactly the table's records.
class DeadWriterAmongWorkstations : public OpenerTest, public ::testing::WithParamInterface<int> {};

TEST_P(DeadWriterAmongWorkstations, TheMendTakesTheDeadWriterOffEveryIndex) {
  FakeUi ui;
  const int workstations = GetParam();
  const char* names[] = {"TEST.NTX", "TEST2.NTX", "TEST3.NTX", "TEST4.NTX"};
  Value d = def(make_array({f("NAZWA", "C", 10), f("KOD", "C", 5)}),
                make_array({make_array({"TEST.NTX", "FIELD->NAZWA"}), make_array({"TEST2.NTX", "UPPER(FIELD->NAZWA)"}),
                            make_array({"TEST3.NTX", "FIELD->KOD"}),
                            make_array({"TEST4.NTX", "FIELD->KOD+FIELD->NAZWA"})}));
  const pid_t parent = ::getpid();
  auto child = [&](const std::function<int()>& work) {
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::prctl(PR_SET_PDEATHSIG, SIGKILL);
      if (::getppid() != parent) ::_exit(97);
      ::alarm(120);
      int code = 99;
      try {
        code = work();
      } catch (...) {
      }
      ::_exit(code);
    }
    return pid;
  };
  auto exit_code = [](pid_t pid) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  };
  int killed = 0, marked_some = 0, marked_not_all = 0;
  bool completed = false;
  for (long n = 0; !completed && n < 400; ++n) {
    SCOPED_TRACE("the writer killed at write " + std::to_string(n));
    table::close_all();
    fs::remove(dir() / "TEST.DBF");
    for (const char* name : names) fs::remove(dir() / name);
    make_table({{"NAZWA", 'C', 10, 0}, {"KOD", 'C', 5, 0}}, 40);
    ERASECHECKED();
    ASSERT_TRUE(DBFOPEN(d, "PC"));
    int ready[2], gone[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(gone), 0);
    // The others: each writes (and so is counted in every index), says so,
    // and once the writer is gone (`gone` closed) writes again and closes.
    std::vector<pid_t> others;
    for (int w = 1; w < workstations; ++w)
      others.push_back(child([&, w] {
        ::close(ready[0]);
        ::close(gone[1]);
        if (!DBFOPEN(d, "PH")) return 2;
        table::Area& a = table::current();
        for (int round = 0; round < 2; ++round) {
          if (!a.append_blank()) return 3;
          a.put(1, "L" + std::to_string(w) + "_" + std::to_string(round));
          a.commit();
          a.unlock();
          char c;
          if (round == 0 && (::write(ready[1], "r", 1) != 1 || ::read(gone[0], &c, 1) != 0)) return 4;
        }
        table::close_all();
        return 0;
      }));
    ::close(ready[1]);
    ::close(gone[0]);
    for (int w = 1; w < workstations; ++w) {
      char r;
      ASSERT_EQ(::read(ready[0], &r, 1), 1);
    }
    const pid_t writer = child([&] {
      if (!DBFOPEN(d, "PH")) return 2;
      table::Area& a = table::current();
      testing_support::writes_left = n;
      // An append moves the keys of every index; a change of KOD those of
      // two, a change of NAZWA those of three.
      if (!a.append_blank()) return 3;
      a.put(1, std::string("dead"));
      a.commit();
      a.unlock();
      for (const auto& [record, field, value] : {std::tuple{3u, 2, "K3"}, std::tuple{5u, 1, "changed"}}) {
        a.go_to(record);
        if (!a.lock_record(record)) return 3;
        a.put(field, std::string(value));
        a.commit();
        a.unlock_record(record);
      }
      testing_support::writes_left = -1;
      table::close_all();
      return 0;
    });
    const int writer_code = exit_code(writer);
    completed = writer_code == 0;
    if (!completed) {
      ASSERT_EQ(writer_code, 128 + SIGKILL);
      ++killed;
    }
    int marks = 0;
    for (const char* name : names) marks += mark_at(dir() / name) != 0;
    marked_some += marks > 0;
    marked_not_all += marks > 0 && marks < 4;
    ::close(gone[1]);
    for (pid_t pid : others) EXPECT_EQ(exit_code(pid), 0);
    ::close(ready[0]);

    std::set<std::string> counting;
    for (const char* name : names) {
      EXPECT_EQ(mark_at(dir() / name), 0u) << name << ": mended";
      if (writers_counted(dir() / name) != 0) counting.insert(name);
    }
    if (marks > 0) {
      EXPECT_EQ(counting, std::set<std::string>()) << marks << " of the indexes were marked";
    }
    const uint64_t walks = table::index_walks();
    ERASECHECKED();
    ASSERT_TRUE(DBFOPEN(d, "P"));
    EXPECT_EQ(table::index_walks() - walks, counting.size());
    const uint32_t records = table::current().reccount();
    // The others' records, and the writer's when it went in.
    const uint32_t theirs = 40u + 2 * uint32_t(workstations - 1);
    EXPECT_TRUE(records == theirs + 1 || (records == theirs && !completed)) << records;
    const Walk walk = walk_orders();
    EXPECT_EQ(walk.counts, std::vector<uint32_t>(4, records));
    EXPECT_TRUE(walk.ordered);
    table::close_all();
    for (const char* name : names) EXPECT_EQ(writers_counted(dir() / name), 0u) << name;
    if (HasFailure()) break;
  }
  EXPECT_TRUE(completed);
  EXPECT_GT(killed, 20);
  // Some kills left every index marked (the append), some only those of a
  // change of keys.
  EXPECT_GT(marked_some, marked_not_all);
  EXPECT_GT(marked_not_all, 3);
  EXPECT_TRUE(ui.alerts.empty()) << ui.alerts.front();
}

INSTANTIATE_TEST_SUITE_P(Workstations, DeadWriterAmongWorkstations, ::testing::Values(2, 4, 8),
                         ::testing::PrintToStringParamName());

namespace {
int g_waiting_pipe = -1;
bool g_waited = false;
// The other workstation's timed wait: says once that it waits, then tries
// until the lock is let go.
bool say_and_wait(const std::function<bool()>& try_once, std::string_view) {
  if (!g_waited && ::write(g_waiting_pipe, "w", 1) == 1) g_waited = true;
  while (!try_once()) ::usleep(2000);
  return true;
}
}  // namespace

// After a restore the book's indexes are missing and several workstations
// open it at once: one builds them, every other waits for it with the
// timed wait and then opens what it built, building nothing itself.
TEST_F(OpenerTest, AfterARestoreOneWorkstationBuildsTheIndexesAndTheOtherWaits) {
  Value d = def(make_array({f("NAZWA", "C", 10)}), make_array({make_array({"TEST.NTX", "FIELD->NAZWA"}),
                                                                make_array({"TEST2.NTX", "UPPER(FIELD->NAZWA)"})}));
  for (const int workstations : {2, 4, 8}) {
    SCOPED_TRACE(std::to_string(workstations) + " workstations");
    FakeUi ui;
    table::close_all();
    for (auto& e : fs::directory_iterator(dir())) fs::remove(e.path());
    make_table({{"NAZWA", 'C', 10, 0}}, 500);
    ASSERT_TRUE(DBFOPEN(d, "PC"));
    table::close_all();
    for (const char* name : {"TEST.NTX", "TEST2.NTX"}) fs::remove(dir() / name);
    ERASECHECKED();
    int building[2], go_on[2], waiting[2];
    ASSERT_EQ(::pipe(building), 0);
    ASSERT_EQ(::pipe(go_on), 0);
    ASSERT_EQ(::pipe(waiting), 0);
    auto opens = [&] {
      if (!DBFOPEN(d, "PH")) return 2;
      const Walk w = walk_orders();
      if (w.counts != std::vector<uint32_t>({500, 500}) || !w.ordered) return 5;
      table::close_all();
      return 0;
    };
    // The first: its build stops at its first progress box until told.
    const pid_t first = ::fork();
    if (first == 0) {
      ::close(building[0]);
      ::close(go_on[1]);
      ::close(waiting[0]);
      ::close(waiting[1]);
      bool told = false;
      functions::add("ODOMETER1", [&](std::span<Value>) -> Value {
        char c;
        if (!told) told = ::write(building[1], "b", 1) == 1 && ::read(go_on[0], &c, 1) >= 0;
        return {};
      });
      int code = 99;
      try {
        code = opens();
      } catch (...) {
      }
      ::_exit(code);
    }
    ::close(building[1]);
    ::close(go_on[0]);
    char c;
    ASSERT_EQ(::read(building[0], &c, 1), 1);
    // The others come while the first builds. Each says once, by one
    // byte, that it waits ('w') or that it ended without waiting ('x').
    std::vector<pid_t> others;
    for (int n = 1; n < workstations; ++n) {
      const pid_t other = ::fork();
      if (other == 0) {
        ::close(waiting[0]);
        ::close(go_on[1]);
        g_waiting_pipe = waiting[1];
        set_lock_wait_screen(say_and_wait);
        int builds = 0;
        functions::add("ODOMETER1", [&](std::span<Value>) -> Value {
          ++builds;
          return {};
        });
        int code = 99;
        try {
          code = opens();
          if (!code && builds > 0) code = 3;
          if (!code && !g_waited) code = 4;
        } catch (...) {
        }
        if (!g_waited) (void)!::write(waiting[1], "x", 1);
        ::_exit(code);
      }
      others.push_back(other);
    }
    ::close(waiting[1]);
    // Every other waits (or, building on its own, ends): then the first goes on.
    int waited = 0;
    for (int n = 1; n < workstations; ++n) waited += ::read(waiting[0], &c, 1) == 1 && c == 'w';
    EXPECT_EQ(waited, workstations - 1);
    ASSERT_EQ(::write(go_on[1], "g", 1), 1);
    int status = 0;
    ::waitpid(first, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the first: " << status;
    for (const pid_t other : others) {
      ::waitpid(other, &status, 0);
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
          << "another: " << (WIFEXITED(status) ? WEXITSTATUS(status) : -status);
    }
    for (int fd : {building[0], go_on[1], waiting[0]}) ::close(fd);
    EXPECT_EQ(temp_files(), std::vector<std::string>());
    if (HasFailure()) return;
  }
}

namespace {

// The child processes of a test, killed and reaped by their ids whatever
// way the test ends.
struct Children {
  std::vector<pid_t> pids;
  ~Children() {
    for (pid_t p : pids) {
      ::kill(p, SIGKILL);
      ::waitpid(p, nullptr, 0);
    }
  }
  // Its exit code once it ended (-signal when killed); it is no longer ours
  // to kill.
  int reap(pid_t p) {
    int status = 0;
    const bool reaped = ::waitpid(p, &status, 0) == p;
    std::erase(pids, p);
    if (!reaped) return -1000;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
  }
};

// Whether the process is stopped now, as the kernel has it.
bool stopped_now(pid_t p) {
  std::ifstream in("/proc/" + std::to_string(p) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const size_t name_end = stat.rfind(')');
  return name_end != std::string::npos && stat.size() > name_end + 2 && stat[name_end + 2] == 'T';
}

}  // namespace

// The workstation building the indexes after a restore hangs in the middle
// of its build (stopped, as by a machine that no longer answers). Another
// opening the book waits with the timed box: given up with Esc it opens
// nothing; waiting on, it asks when the time is up and, told to try again
// once the first has gone on and finished, opens the first's indexes. Nobody
// builds them twice and nobody opens the book with an index missing.
TEST_F(OpenerTest, AWorkstationStoppedInItsIndexBuildIsWaitedForWithTheTimedBox) {
  Value d = def(make_array({f("NAZWA", "C", 10)}), make_array({make_array({"TEST.NTX", "FIELD->NAZWA"}),
                                                                make_array({"TEST2.NTX", "UPPER(FIELD->NAZWA)"})}));
  constexpr uint32_t kRecords = 500;
  const std::string countdown = "(5.0 s., ESC-rezygnacja)";
  struct Case {
    const char* where;
    double stop_at;  // progress counted over both indexes
    bool first_in_place;
  } cases[] = {
      {"halfway through the first index", kRecords / 2, false},
      {"halfway through the second index", kRecords + kRecords / 2, true},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.where);
    FakeUi ui;
    table::close_all();
    for (auto& e : fs::directory_iterator(dir())) fs::remove(e.path());
    make_table({{"NAZWA", 'C', 10, 0}}, kRecords);
    ASSERT_TRUE(DBFOPEN(d, "PC"));
    table::close_all();
    for (const char* name : {"TEST.NTX", "TEST2.NTX"}) fs::remove(dir() / name);
    ERASECHECKED();
    vars::set("PRNTF", Value(5));
    Children children;
    int building[2], go_on[2];
    ASSERT_EQ(::pipe(building), 0);
    ASSERT_EQ(::pipe(go_on), 0);
    const pid_t parent = ::getpid();
    // The builder says when its progress has reached the point and waits
    // for a word there; the test stops it while it waits.
    const pid_t builder = ::fork();
    if (builder == 0) {
      ::prctl(PR_SET_PDEATHSIG, SIGKILL);
      if (::getppid() != parent) ::_exit(3);
      // Out of the test's process group: job control meant for the test
      // (a shell's fg or bg) never continues it.
      ::setpgid(0, 0);
      ::close(building[0]);
      ::close(go_on[1]);
      bool told = false;
      functions::add("ODOMETER1", [&](std::span<Value> a) -> Value {
        char c;
        if (!told && arg(a, 4).number() >= k.stop_at)
          told = ::write(building[1], "b", 1) == 1 && ::read(go_on[0], &c, 1) >= 0;
        return {};
      });
      int code = 99;
      try {
        code = DBFOPEN(d, "PH") ? 0 : 2;
        if (!code && !told) code = 6;
        const Walk w = walk_orders();
        if (!code && (w.counts != std::vector<uint32_t>({kRecords, kRecords}) || !w.ordered)) code = 5;
      } catch (...) {
      }
      ::_exit(code);
    }
    children.pids.push_back(builder);
    ::close(building[1]);
    ::close(go_on[0]);
    char c = 0;
    ASSERT_EQ(::read(building[0], &c, 1), 1);
    ::close(building[0]);
    ASSERT_EQ(::kill(builder, SIGSTOP), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(builder, &status, WUNTRACED), builder);
    ASSERT_TRUE(WIFSTOPPED(status));
    // Its word is waiting for it when it goes on.
    ASSERT_EQ(::write(go_on[1], "g", 1), 1);
    ::close(go_on[1]);
    EXPECT_EQ(fs::exists(dir() / "TEST.NTX"), k.first_in_place);
    EXPECT_FALSE(fs::exists(dir() / "TEST2.NTX"));

    // A workstation in the timed wait: the real box with its countdown on
    // the status line; whatever it builds is counted.
    auto waiter = [&](const std::function<int()>& then) {
      const pid_t p = ::fork();
      if (p == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent) ::_exit(3);
        register_locking_functions();
        int code = 99;
        try {
          code = then();
        } catch (...) {
        }
        ::_exit(code);
      }
      children.pids.push_back(p);
      return p;
    };
    auto counted_down = [&] {
      return std::count_if(ui.status.begin(), ui.status.end(),
                           [&](const std::string& s) { return s.find(countdown) != std::string::npos; }) == 1 &&
             std::any_of(ui.status.begin(), ui.status.end(),
                         [](const std::string& s) { return s.find("(4.5 s., ESC-rezygnacja)") != std::string::npos; });
    };
    int builds = 0;
    auto count_builds = [&] {
      functions::add("ODOMETER1", [&](std::span<Value>) -> Value {
        ++builds;
        return {};
      });
    };

    // One gives up with Esc after a while of the countdown: the table is
    // not opened and nothing of it is built.
    const pid_t gives_up = waiter([&] {
      count_builds();
      console_->script_pause(2);
      console_->script_keys({key::Esc});
      if (DBFOPEN(d, "PH")) return 2;
      if (table::area(251).used()) return 7;
      if (builds) return 3;
      if (!counted_down()) return 4;
      if (!ui.alerts.empty()) return 8;
      return 0;
    });
    EXPECT_EQ(children.reap(gives_up), 0);
    EXPECT_TRUE(stopped_now(builder));
    EXPECT_EQ(fs::exists(dir() / "TEST.NTX"), k.first_in_place);
    EXPECT_FALSE(fs::exists(dir() / "TEST2.NTX"));

    // Another waits the countdown out and is asked; the test answers
    // "Ponowić dostęp" once the first has gone on and ended.
    int asked[2], answer[2];
    ASSERT_EQ(::pipe(asked), 0);
    ASSERT_EQ(::pipe(answer), 0);
    const pid_t waits = waiter([&] {
      ::close(asked[0]);
      ::close(answer[1]);
      count_builds();
      int boxes = 0;
      functions::add("MYALERT", [&](std::span<Value> a) -> Value {
        ++boxes;
        char word = 0;
        if (arg(a, 1).text() !=
                std::string("UWAGA!;Zbiór chwilowo niedostępny;Inne stanowisko zakłada indeksy tego zbioru."_cp) ||
            ::write(asked[1], "a", 1) != 1 || ::read(answer[0], &word, 1) != 1)
          return 2;
        return 1;
      });
      if (!DBFOPEN(d, "PH")) return 2;
      const Walk w = walk_orders();
      if (w.counts != std::vector<uint32_t>({kRecords, kRecords}) || !w.ordered) return 5;
      if (builds) return 3;
      if (!counted_down()) return 4;
      if (boxes != 1) return 8;
      return 0;
    });
    ::close(asked[1]);
    ::close(answer[0]);
    ASSERT_EQ(::read(asked[0], &c, 1), 1);
    ::close(asked[0]);
    EXPECT_TRUE(stopped_now(builder));
    ASSERT_EQ(::kill(builder, SIGCONT), 0);
    EXPECT_EQ(children.reap(builder), 0);
    ASSERT_EQ(::write(answer[1], "r", 1), 1);
    ::close(answer[1]);
    EXPECT_EQ(children.reap(waits), 0);

    EXPECT_EQ(temp_files(), std::vector<std::string>());
    ASSERT_TRUE(DBFOPEN(d, "PH"));
    const Walk w = walk_orders();
    EXPECT_EQ(w.counts, std::vector<uint32_t>({kRecords, kRecords}));
    EXPECT_TRUE(w.ordered);
    table::close_all();
    if (HasFailure()) return;
  }
}

namespace {

// A table with memos, some records deleted, and two indexes: what a
// reorganisation copies, swaps and indexes again.
struct Reorganised {
  Value d;
  std::vector<std::string> live;  // NAZWA and OPIS of each live record, in record order
  uint32_t all = 0, kept = 0;     // records before and after the packing

  // The live records, the count of all and of those a walk shows, as the
  // table in the current area holds them.
  static std::vector<std::string> records(uint32_t& count, uint32_t& shown) {
    table::Area& a = table::current();
    std::vector<std::string> out;
    a.set_order(0);
    count = a.reccount();
    shown = 0;
    for (a.go_top(); !a.eof(); a.skip(1), ++shown)
      if (!a.deleted()) out.push_back(a.get("NAZWA").text() + "|" + a.get("OPIS").text());
    return out;
  }
};

Reorganised reorganised_table(const Value& d, int records) {
  Reorganised r;
  r.d = d;
  table::create("\\DANE\\TEST.DBF", {{"NAZWA", 'C', 10, 0}, {"OPIS", 'M', 10, 0}});
  table::select(250);
  EXPECT_TRUE(table::use("\\DANE\\TEST.DBF", "MK", true));
  table::Area& a = table::current();
  for (int i = 1; i <= records; ++i) {
    a.append_blank();
    a.put("NAZWA", Value("rec" + std::to_string(records - i)));
    a.put("OPIS", Value(std::string(size_t(300 + 200 * (i % 4)), char('a' + i % 26))));
    if (i % 4 == 0) a.delete_record();
  }
  a.close();
  r.all = uint32_t(records);
  r.kept = uint32_t(records - records / 4);
  return r;
}

}  // namespace

// A reorganisation killed at every write, its renames and erasures counted
// too. The next open finds the table whole: every live record with its
// memo, packed or not yet, each index whole over it, and no copy, backup,
// journal or temporary left beside it.
TEST_F(OpenerTest, AReorganisationKilledAtEveryWriteLeavesTheTableWholeAndNoCopy) {
  const Value d = def(make_array({f("NAZWA", "C", 10), f("OPIS", "M", 10)}),
                      make_array({make_array({"TEST.NTX", "FIELD->NAZWA"}),
                                  make_array({"TEST2.NTX", "UPPER(FIELD->NAZWA)"})}));
  Reorganised r = reorganised_table(d, 60);
  ASSERT_TRUE(DBFOPEN(d, "PE"));
  uint32_t count = 0, shown = 0;
  r.live = Reorganised::records(count, shown);
  ASSERT_EQ(r.live.size(), r.kept);
  table::close_all();
  const fs::path kept = root_ / "kept";
  fs::copy(dir(), kept, fs::copy_options::recursive);
  // With the no-replace rename, and with the link and unlink a network
  // share makes do with instead, in the reorganisation and the recovery.
  for (const bool by_link : {false, true}) {
  SCOPED_TRACE(by_link ? "renames by link and unlink" : "no-replace renames");
  files::set_rename_by_link(by_link);
  struct Back {
    ~Back() { files::set_rename_by_link(false); }
  } back;
  bool completed = false;
  long runs = 0;
  for (long n = 0; !completed && n < 2000; ++n, ++runs) {
    fs::remove_all(dir());
    fs::copy(kept, dir(), fs::copy_options::recursive);
    const pid_t pid = ::fork();
    if (pid == 0) {
      testing_support::every_change_counts = true;
      testing_support::flushes_skipped = true;
      testing_support::writes_left = n;
      bool ok = false;
      try {
        ok = DBFOPEN(d, "REC");
      } catch (...) {
      }
      testing_support::writes_left = -1;
      ::_exit(ok ? 0 : 1);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    completed = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    if (!completed) {
      ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "after write " << n;
    }
    // The next start opens the table as the program does.
    ERASECHECKED();
    ASSERT_TRUE(DBFOPEN(d, "PE")) << "after write " << n;
    EXPECT_EQ(Reorganised::records(count, shown), r.live) << "after write " << n;
    EXPECT_TRUE(count == r.all || count == r.kept) << count << " records after write " << n;
    const Walk w = walk_orders();
    EXPECT_EQ(w.counts, std::vector<uint32_t>({shown, shown})) << "after write " << n;
    EXPECT_TRUE(w.ordered) << n;
    table::close_all();
    EXPECT_EQ(temp_files(), std::vector<std::string>()) << "after write " << n;
    EXPECT_EQ(temporaries(dir()), "") << n;
    EXPECT_FALSE(fs::exists(dir() / "TEST.RG$")) << n;
    if (HasFailure()) return;
  }
  EXPECT_TRUE(completed);
  EXPECT_GT(runs, 10) << "the reorganisation writes more than a few times";
  // Whole, it packed the table.
  ASSERT_TRUE(DBFOPEN(d, "PE"));
  EXPECT_EQ(table::current().reccount(), r.kept);
  table::close_all();
  }
}

// Journals of an upgrade as a dead workstation, or a hostile one, left
// them beside the table. One of this table's upgrades is finished or
// undone at the next open; one naming anything else is removed and
// nothing it names is touched; one its writer still holds stays.
TEST_F(OpenerTest, AnUpgradeJournalLeftBesideTheTableIsFinishedUndoneOrRefused) {
  const Value d = def(make_array({f("NAZWA", "C", 10)}));
  struct Case {
    const char* what;
    std::string journal;                       // its text
    std::vector<std::string> moved;            // "from>to": the table's files moved before the open
    std::vector<std::string> planted;          // other files made beside it
    std::vector<std::string> after;            // the '$' files left afterwards
    bool journal_stays = false;
    bool held = false;                         // its writer still holds it: the open waits, and is refused
  };
  const std::string mine = "UPGRADE\n$7\nTEST.DBF\nTEST.DBT\n0\n";
  const std::vector<Case> cases = {
      {"cut off while copying", mine + "0\n", {}, {"$7.DBF", "$7.DBT"}, {}},
      {"cut off with the table in its backup", mine + "0\n", {"TEST.DBF>$7.$$F"}, {"$7.DBF"}, {}},
      {"cut off with the copy under the table's name", mine + "0\n", {"TEST.DBF>$7.$$F"}, {"TEST.DBF"}, {}},
      {"ended but for the backups", mine + "1\n", {}, {"$7.$$F"}, {}},
      {"naming another table's backup", "UPGRADE\n$7\nKSO.DBF\nKSO.DBT\n0\n0\n", {}, {"$7.$$F", "KSO.DBF"},
       {"$7.$$F"}},
      {"naming a memo outside the folder", "UPGRADE\n$7\nTEST.DBF\n../TEST.DBT\n0\n0\n", {}, {"$7.DBF"}, {"$7.DBF"}},
      {"with a base that is a path", "UPGRADE\n$7/../../X\nTEST.DBF\nTEST.DBT\n0\n0\n", {}, {"$7.DBF"}, {"$7.DBF"}},
      {"cut short", "UPGRADE\n$7\nTEST.DBF\n", {}, {"$7.DBF"}, {"$7.DBF"}},
      {"its writer alive", mine + "0\n", {}, {"$7.DBF"}, {"$7.DBF"}, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    table::close_all();
    fs::remove_all(dir());
    fs::create_directories(dir());
    make_table({{"NAZWA", 'C', 10, 0}}, 3);
    const std::string table_bytes = file_bytes(dir() / "TEST.DBF");
    for (const std::string& m : c.moved) {
      const size_t gt = m.find('>');
      fs::rename(dir() / m.substr(0, gt), dir() / m.substr(gt + 1));
    }
    for (const std::string& p : c.planted)
      if (!fs::exists(dir() / p)) std::ofstream(dir() / p) << "planted";
    std::ofstream(dir() / "TEST.RG$", std::ios::binary) << c.journal;
    // A writer holds its journal from its first write to its removal.
    int writer = -1;
    if (c.held) {
      writer = ::open((dir() / "TEST.RG$").c_str(), O_RDWR);
      ASSERT_GE(writer, 0);
      kpr::files::hold_temporary(writer);
    }
    const pid_t pid = ::fork();
    if (pid == 0) {
      vars::set("PRNTF", 0);
      const bool opened = DBFOPEN(d, "PE");
      ::_exit(opened == !c.held && (!opened || table::current().reccount() == 3) ? 0 : 1);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    if (writer >= 0) ::close(writer);
    EXPECT_EQ(fs::exists(dir() / "TEST.RG$"), c.journal_stays);
    EXPECT_EQ(temp_files(), c.after);
    EXPECT_EQ(file_bytes(dir() / "TEST.DBF"), table_bytes);
    for (const std::string& p : c.planted)
      if (p.find('$') == std::string::npos && p != "TEST.DBF") EXPECT_TRUE(fs::exists(dir() / p)) << p;
  }
}
