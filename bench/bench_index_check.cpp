// The opener's look at the indexes of a table nobody else holds (the count
// of writers in each index's header, after a clean close), on a table of N
// records with two indexes, against opening the same table and indexes
// straight through the engine, which looks at nothing. N is 1,000,000, or
// 20,000 with KPR_BENCH_SMALL=1.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "bench/bench_goals.h"
#include "bench/bench_size.h"
#include "data/definition_helpers.h"
#include "data/table_access.h"
#include "data/table_catalogue.h"
#include "data/table_opener.h"
#include "platform/core/functions.h"
#include "platform/expr/expr.h"
#include "platform/table/work_area.h"
#include "platform/text/paths.h"

namespace {

using namespace kpr;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// bench::sized gives 1,000,000 at full size and 20,000 at the small one.
size_t record_count() { return bench::sized<size_t>(1000000, 20000); }

fs::path g_root;
// Each case stores the time of its last round, not its best. A failed round stores no figure
// (case_time), so the ratio printed at the end has none either. A case that never ran leaves 0.
double g_checked_seconds = 0, g_plain_seconds = 0;

// Built on every call, so each timed open in BM_OpenerChecksTheIndexes also pays for building this
// description. It names the same two fields make_table creates, and two index files with their key
// expressions.
Value definition() {
  Value fields = make_array({make_array({std::string("NAZWA"), std::string("C"), 10, 0}),
                             make_array({std::string("KWOTA"), std::string("N"), 12, 2})});
  Value indexes = make_array({make_array({std::string("TEST.NTX"), std::string("FIELD->NAZWA")}),
                              make_array({std::string("TEST2.NTX"), std::string("STR(FIELD->KWOTA,12,2)")})});
  return VANTFILE(251, "TST", "\\DANE\\", "TEST.DBF", Value(), Value(), indexes, fields);
}

void make_table(size_t n) {
  table::create("\\DANE\\TEST.DBF", {{"NAZWA", 'C', 10, 0}, {"KWOTA", 'N', 12, 2}});
  table::select(250);
  table::use("\\DANE\\TEST.DBF", "MK", true);
  table::Area& a = table::current();
  for (size_t i = 0; i < n; ++i) {
    a.append_blank();
    char name[16];
    // "K" and nine digits fill the 10-character NAZWA exactly. The multiplier puts the names out
    // of order, e.g. i = 1, n = 20,000 gives "K000007919", so the NAZWA index is not built from
    // presorted keys.
    std::snprintf(name, sizeof name, "K%09zu", (i * 7919) % n);
    a.put(1, std::string(name));
    // KWOTA runs from 0.00 to 999.99 and repeats every 100,000 records, e.g. i = 123456 gives
    // 234.56.
    a.put(2, Value::num(double(i % 100000) / 100.0, 2, 12));
  }
  a.close();
  // The rounds' opens rely on the index files this call makes, so the process stops if it fails.
  if (!DBFOPEN(definition(), "PEXC")) {
    std::fprintf(stderr, "cannot build the indexes\n");
    std::exit(1);
  }
}

void BM_OpenerChecksTheIndexes(benchmark::State& state) {
  for (auto _ : state) {
    // Called before the clock starts, so its cost stays out of the figure.
    ERASECHECKED();
    auto t0 = Clock::now();
    const bool opened = DBFOPEN(definition(), "PEX");
    double s = std::chrono::duration<double>(Clock::now() - t0).count();
    // Closed after the clock stops, so the next round opens from scratch and the close is not
    // measured.
    table::current().close();
    const bool ok = bench::case_ok(state, "opener with the check", opened, "open failed");
    state.SetIterationTime(s);
    g_checked_seconds = bench::case_time(s, ok);
    if (!ok) break;
  }
}

void BM_EngineOpensWithoutLooking(benchmark::State& state) {
  for (auto _ : state) {
    auto t0 = Clock::now();
    table::select(251);
    table::use("\\DANE\\TEST.DBF", "TST", true);
    table::current().add_order("\\DANE\\TEST.NTX");
    table::current().add_order("\\DANE\\TEST2.NTX");
    table::current().go_top();
    double s = std::chrono::duration<double>(Clock::now() - t0).count();
    // The count of orders is read before the close, while the area is still open; both index files
    // must have opened.
    const bool ok = bench::case_ok(state, "engine's open", table::current().order_count() == 2, "the indexes did not open");
    table::current().close();
    state.SetIterationTime(s);
    g_plain_seconds = bench::case_time(s, ok);
    if (!ok) break;
  }
}

BENCHMARK(BM_EngineOpensWithoutLooking)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_OpenerChecksTheIndexes)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  // A folder of its own per process id, removed at the end of main. An exit from make_table leaves
  // it behind.
  g_root = fs::temp_directory_path() / ("kpr_bench_index_check_" + std::to_string(::getpid()));
  fs::create_directories(g_root / "C" / "DANE");
  paths::set_root(g_root.string());
  expr::register_functions();
  table::install_field_source();
  register_table_catalogue_functions();
  register_table_opener_functions();
  register_table_access_functions();
  size_t n = record_count();
  make_table(n);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::printf("records: %zu, two indexes\n", n);
  std::printf("open with the check: %.1f ms, engine's open without it: %.1f ms\n", g_checked_seconds * 1000,
              g_plain_seconds * 1000);
  // No figure when either case failed or never ran.
  std::printf("opener with the check / engine's open: %.1f\n", bench::ratio(g_checked_seconds, g_plain_seconds));
  table::close_all();
  fs::remove_all(g_root);
  // 1 when a case failed; this ratio carries no goal, so it cannot fail the run.
  return bench::exit_status();
}
