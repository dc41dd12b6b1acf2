// A page report with page sums over items of five columns (two summed) into
// the spool file, against a baseline that builds page images of the same
// size with plain formatting and writes each once per page. The goal is at
// most 4 times the baseline. 100,000 items, or 2,000 with KPR_BENCH_SMALL=1.

#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "bench/bench_scratch.h"
#include "bench/bench_goals.h"
#include "bench/bench_size.h"
#include "platform/console/memory_console.h"
#include "platform/core/builtins.h"
#include "platform/core/functions.h"
#include "platform/core/variables.h"
#include "platform/expr/expr.h"
#include "print/reports/page_report.h"
#include "print/printer.h"
#include "print/printers/printer_config.h"
#include "print/report.h"
#include "print/printers/control_codes.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace kpr;
namespace fs = std::filesystem;

// dir is the scratch folder and, while the cases run, also the current directory, so the device
// name RAPORT.PRN and the baseline's file both land there.
fs::path dir;
int items = 0;
// Each holds the best of its case's three runs, through bench::keep_best.
double report_seconds = 0, baseline_seconds = 0;

void BM_PageReport(benchmark::State& state) {
  for (auto _ : state) {
    // Removed first, so the size check after the run cannot pass on an earlier run's file.
    fs::remove(dir / "RAPORT.PRN");
    // The callback below stores the item number here and each column block reads it, so every
    // column of a line speaks of the same item. The shared_ptr keeps it alive in every lambda
    // copy.
    auto current = std::make_shared<int>(0);
    Value list = Value::array();
    list.arr().reserve(size_t(items));
    // The list 1 to items is built before t0, so its cost is outside the timed span.
    for (int i = 1; i <= items; ++i) list.arr().emplace_back(i);
    auto t0 = Clock::now();
    auto r = SPRINTSUM([current](PageReport&, const Value& item) { *current = int(item.number()); });
    r->page_sums = true;
    r->head_mode = 0;
    Value code = Value::block([current](std::span<Value>) { return Value("K" + std::to_string(*current)); });
    Value name = Value::block([current](std::span<Value>) { return Value("Kontrahent " + std::to_string(*current % 97)); });
    Value date = Value("2024.01.31");
    Value net = Value::block([current](std::span<Value>) { return Value((*current % 1000) * 12.34); });
    Value tax = Value::block([current](std::span<Value>) { return Value((*current % 1000) * 2.83); });
    // Widths 10, 30 and 10 match the baseline's %-10s and %-30s fields, and the two -12 entries
    // have the size of its %12.2f fields, so both sides write lines of like width.
    r->ADDLINE(make_array({make_array({code, name, date, make_array({net, Value("9,999,999.99"), Value(1)}),
                                       make_array({tax, Value("9,999,999.99"), Value(2)})}),
                           make_array({Value(10), Value(30), Value(10), Value(-12), Value(-12)})}));
    r->AREXECUTE(list);
    double sec = std::chrono::duration<double>(Clock::now() - t0).count();
    std::error_code e;
    // A missing file sets e instead of throwing, and fails the case just as an empty one does.
    const bool ok = bench::case_ok(state, "page report", fs::file_size(dir / "RAPORT.PRN", e) > 0 && !e,
                                   "nothing was printed");
    state.SetIterationTime(sec);
    bench::keep_best(report_seconds, bench::case_time(sec, ok));
    if (!ok) break;
  }
}

void BM_Baseline(benchmark::State& state) {
  for (auto _ : state) {
    auto t0 = Clock::now();
    {
      // The stream lives in its own block, so it is closed and its data handed to the file before
      // the clock is read.
      std::ofstream out(dir / "BASELINE.PRN", std::ios::binary);
      // 66 is the page length main gives the report, less the three sum lines that end each page.
      // That leaves 63 items a page, so 2,000 items fill 31 pages and leave 47 for a last one.
      const int per_page = 66 - 3;
      // Row 0 is the page's sum, row 1 the total brought from earlier pages and row 2 the total so
      // far. On page 2 they print page 2's items, page 1's sum, and both together.
      double sums[3][2] = {};
      std::string page;
      char buf[160];
      for (int i = 1; i <= items; ++i) {
        const double net = (i % 1000) * 12.34, tax = (i % 1000) * 2.83;
        std::snprintf(buf, sizeof buf, "%-10s %-30s %-10s %12.2f %12.2f\r\n", ("K" + std::to_string(i)).c_str(),
                      ("Kontrahent " + std::to_string(i % 97)).c_str(), "2024.01.31", net, tax);
        page += buf;
        sums[0][0] += net, sums[0][1] += tax;
        // i == items closes a last, shorter page.
        if (i % per_page == 0 || i == items) {
          for (int k = 0; k < 2; ++k) sums[2][k] += sums[0][k];
          for (int k = 0; k < 3; ++k) {
            std::snprintf(buf, sizeof buf, "%-52s %12.2f %12.2f\r\n", "Obroty", sums[k][0], sums[k][1]);
            page += buf;
          }
          out << page;
          page.clear();
          // The new total becomes the next page's brought-forward line, and the page sum restarts.
          for (int k = 0; k < 2; ++k) sums[1][k] = sums[2][k], sums[0][k] = 0;
        }
      }
    }
    double sec = std::chrono::duration<double>(Clock::now() - t0).count();
    const bool ok = bench::case_ok(state, "plain page images", true);
    state.SetIterationTime(sec);
    bench::keep_best(baseline_seconds, bench::case_time(sec, ok));
    if (!ok) break;
  }
}

BENCHMARK(BM_PageReport)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Baseline)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  dir = bench::scratch_folder("bench_page");
  const fs::path before = fs::current_path();
  // The report's device RAPORT.PRN is a relative name, so it is written into dir. The old
  // directory is restored at the end.
  fs::current_path(dir);
  items = bench::sized(100000, 2000);
  {
    ScopedMemoryConsole console;
    register_core_functions();
    expr::register_functions();
    register_print_functions();
    WINCHNG2FILE();
    PRNCONFGET(prn::AutoFeed, Value(true));
    PRNCONFGET(prn::ThroughDevice, Value(false));
    PRNCONFGET(prn::Device, Value("RAPORT.PRN"));
    PRNCONFGET(prn::Length, Value(66));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::error_code e1, e2;
    // With an error code, a missing file prints as the largest uintmax_t rather than throwing.
    std::printf("items: %d, report: %ju bytes, baseline: %ju bytes\n", items,
                uintmax_t(fs::file_size(dir / "RAPORT.PRN", e1)), uintmax_t(fs::file_size(dir / "BASELINE.PRN", e2)));
    const double ratio = bench::ratio(report_seconds, baseline_seconds);
    std::printf("page report / plain page images: %.2f %s\n", ratio,
                kpr::bench::at_most("page report / plain page images", ratio, 4).c_str());
  }
  fs::current_path(before);
  return bench::exit_status();
}
