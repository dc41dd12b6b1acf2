// Opening the book table (7 indexes) of N lines with one index file missing,
// which makes the opener rebuild all seven, against the engine building the
// same seven indexes itself. The opener's own share (checks, progress,
// reopening the orders) is the difference. N is 200,000, or 5,000 with
// KPR_BENCH_SMALL=1.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "bench/bench_goals.h"
#include "bench/bench_scratch.h"
#include "bench/bench_size.h"
#include "data/table_access.h"
#include "data/table_catalogue.h"
#include "data/table_opener.h"
#include "ledger/ledger_tables.h"
#include "platform/core/dates.h"
#include "platform/core/functions.h"
#include "platform/expr/expr.h"
#include "platform/table/work_area.h"
#include "platform/text/paths.h"

namespace {

using namespace kpr;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

size_t line_count() { return bench::sized<size_t>(200000, 5000); }

fs::path g_root;
double g_open_seconds = 0, g_build_seconds = 0;

// Called by make_book, by each open and once by the engine case, so all three work from the same
// table definition under \KPR\, with the same seven index entries.
Value book_definition() { return VANTPREPARE(VANTFILE(kpr_table::Book), Value(), Value(), "\\KPR\\"); }

void make_book(size_t n) {
  Value def = book_definition();
  if (!DBFOPEN(def, "APEX")) {
    std::fprintf(stderr, "cannot create the book\n");
    std::exit(1);
  }
  table::Area& a = table::current();
  // With the orders dropped before the appends, the n appends below update no index.
  a.clear_orders();
  for (size_t i = 0; i < n; ++i) {
    a.append_blank();
    char konto[16], nrdow[16], mm[4];
    // For i = 13: MM is 02, KONTO is 12013 (7 + 13 % 8 = 12, 13 % 97 = 13) and NRDOW is PK000002.
    // Five lines in a row share an NRDOW, and their NR_POZ runs 1 to 5.
    std::snprintf(mm, sizeof mm, "%02zu", i % 12 + 1);
    std::snprintf(konto, sizeof konto, "%02zu%03zu", 7 + i % 8, i % 97);
    std::snprintf(nrdow, sizeof nrdow, "PK%06zu", i / 5);
    a.put("KONTO", std::string(konto));
    a.put("MM", std::string(mm));
    a.put("NRDOW", std::string(nrdow));
    a.put("WARTOSC", Value::num(double(i % 100000) / 100.0, 2, 17));
    // Days run 1 to 28 for DATA_K and 1 to 27 for DATA_OP, so every date exists in every month,
    // February included.
    a.put("DATA_K", make_date(2009, int(i % 12) + 1, int(i % 28) + 1));
    a.put("DATA_OP", make_date(2009, int(i % 12) + 1, int(i % 27) + 1));
    a.put("NR_POZ", double(i % 5 + 1));
    a.put("NAZWA", std::string("KLIENT") + std::to_string(i % 1000));
  }
  a.commit();
  a.close();
}

void BM_OpenWithOneIndexMissing(benchmark::State& state) {
  for (auto _ : state) {
    // Removed before every run, so each open finds the index missing whatever the run before left.
    fs::remove(g_root / "C" / "KPR" / "KPRDATA.NTX");
    auto t0 = Clock::now();
    // The open counts only when the call succeeds and seven orders are attached. The close comes
    // after the clock stops, so only the open is timed.
    const bool opened = DBFOPEN(book_definition(), "PEX") && table::current().order_count() == 7;
    double s = std::chrono::duration<double>(Clock::now() - t0).count();
    table::current().close();
    const bool ok = bench::case_ok(state, "open with one index missing", opened, "open failed");
    state.SetIterationTime(s);
    g_open_seconds = bench::case_time(s, ok);
    if (!ok) break;
  }
}

void BM_EngineBuildsTheSevenIndexes(benchmark::State& state) {
  Value def = book_definition();
  for (auto _ : state) {
    table::select(115);
    // The table is opened before t0, so the timed span holds the seven builds alone.
    table::use("\\KPR\\KPRROCZ.DBF", "OR", true);
    table::Area& a = table::current();
    auto t0 = Clock::now();
    for (const Value& i : at(def, td::Indexes).arr()) {
      table::IndexSpec spec;
      spec.key_text = at(i, idx::Key).text();
      spec.for_text = at(i, idx::For).text();
      a.build_order("\\KPR\\" + at(i, idx::File).text(), spec);
      // Detaches the order just built before the next one is made.
      a.clear_orders();
    }
    double s = std::chrono::duration<double>(Clock::now() - t0).count();
    a.close();
    const bool ok = bench::case_ok(state, "engine's build", true);
    state.SetIterationTime(s);
    g_build_seconds = bench::case_time(s, ok);
    if (!ok) break;
  }
}

// Registered first, so the engine's builds run before the open case.
BENCHMARK(BM_EngineBuildsTheSevenIndexes)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_OpenWithOneIndexMissing)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
  g_root = bench::scratch_folder("bench_opener");
  fs::create_directories(g_root / "C" / "KPR");
  paths::set_root(g_root.string());
  expr::register_functions();
  table::install_field_source();
  register_table_catalogue_functions();
  register_ledger_tables();
  // The book is made before the benchmarks start, so its creation falls in no case's time.
  size_t n = line_count();
  make_book(n);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::printf("book lines: %zu\n", n);
  std::printf("open with one index missing / engine's own build of the seven: %.2f\n",
              bench::ratio(g_open_seconds, g_build_seconds));
  table::close_all();
  return bench::exit_status();
}
