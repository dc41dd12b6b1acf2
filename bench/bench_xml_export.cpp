// A line report of six cells per record through the XML spreadsheet export
// into a file (the table read through the table engine, the callbacks found
// by name, the column layout returning cells, the number rule per cell)
// against a baseline that writes the identical XML text, line by line, with
// one buffered stream. The goal is at most 3 times the baseline.
// 100,000 records, or 2,000 with KPR_BENCH_SMALL=1.

#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/bench_scratch.h"
#include "bench/bench_goals.h"
#include "bench/bench_size.h"
#include "platform/console/memory_console.h"
#include "platform/core/builtins.h"
#include "platform/core/dates.h"
#include "platform/core/functions.h"
#include "platform/core/picture.h"
#include "platform/core/variables.h"
#include "platform/expr/expr.h"
#include "platform/table/work_area.h"
#include "print/printer.h"
#include "print/report.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace kpr;
namespace fs = std::filesystem;

fs::path dir;
double export_seconds = 0, baseline_seconds = 0;
std::vector<std::string> lines;  // the exported file's lines, for the baseline

void make_table(int records) {
  table::select(1);
  table::create("BENCH.DBF", {{"KOD", 'C', 10, 0},
                              {"NAZWA", 'C', 30, 0},
                              {"DATA", 'D', 8, 0},
                              {"KWOTA", 'N', 12, 2},
                              {"ILOSC", 'N', 8, 0},
                              {"UWAGI", 'C', 20, 0}});
  table::use("BENCH.DBF", "BENCH", true);
  table::Area& a = table::current();
  for (int i = 1; i <= records; ++i) {
    a.append_blank();
    a.put(1, Value("K" + std::to_string(i)));
    a.put(2, Value("Kontrahent <" + std::to_string(i % 97) + "> & syn"));
    a.put(3, Value(Date{2460000 + i % 365}));
    a.put(4, Value::num((i % 1000) * 12.34, 2));
    a.put(5, Value(i % 50));
    a.put(6, Value(i % 3 ? "" : "zwrot"));
  }
  a.commit();
}

void register_report() {
  functions::add("WGLOBENCH", [](std::span<Value>) -> Value {
    OUTLINE(make_array({Value(10), Value(30), Value(10), Value(-12), Value(-8), Value(20)}), Value(true));
    return {};
  });
  functions::add("WNAGBENCH", [](std::span<Value>) -> Value {
    N_POCZ(Value(95), Value("ZESTAWIENIE"), Value(""), Value(""));
    return {};
  });
  functions::add("WLINBENCH", [](std::span<Value>) -> Value {
    table::Area& a = table::current();
    Value row = OUTLINE(make_array({a.get(1), a.get(2), Value(dtoc(a.get(3).date())), Value(transform(a.get(4), "")),
                                    Value(transform(a.get(5), "")), a.get(6)}));
    Value lw = vars::get("LW");
    WINDEVPOS(int(lw.number()), 0);
    WINDEVOUT(row);
    vars::set("LW", Value(int(lw.number()) + 1));
    return {};
  });
}

void BM_XmlExport(benchmark::State& state) {
  for (auto _ : state) {
    PrivateScope scope;
    scope.declare("NT", Value("BENCH"));
    scope.declare("niedrukkom", Value(true));
    auto t0 = Clock::now();
    export_to_xml_file(Value("RAPORT.XML"), Value("Raport"));
    double sec = std::chrono::duration<double>(Clock::now() - t0).count();
    std::error_code e;
    const bool ok =
        bench::case_ok(state, "xml export", fs::file_size(dir / "RAPORT.XML", e) > 0 && !e, "nothing was exported");
    state.SetIterationTime(sec);
    bench::keep_best(export_seconds, bench::case_time(sec, ok));
    if (!ok) break;
  }
  std::ifstream in(dir / "RAPORT.XML", std::ios::binary);
  std::string line;
  lines.clear();
  while (std::getline(in, line)) lines.push_back(line.substr(0, line.size() - 1));  // without CR LF
}

void BM_Baseline(benchmark::State& state) {
  for (auto _ : state) {
    auto t0 = Clock::now();
    {
      std::ofstream out(dir / "BASELINE.XML", std::ios::binary);
      for (const std::string& l : lines) out << l << "\r\n";
    }
    double sec = std::chrono::duration<double>(Clock::now() - t0).count();
    const bool ok = bench::case_ok(state, "buffered stream", true);
    state.SetIterationTime(sec);
    bench::keep_best(baseline_seconds, bench::case_time(sec, ok));
    if (!ok) break;
  }
}

BENCHMARK(BM_XmlExport)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Baseline)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  dir = bench::scratch_folder("bench_xml");
  const fs::path before = fs::current_path();
  fs::current_path(dir);
  const int records = bench::sized(100000, 2000);
  int rc = 0;
  {
    ScopedMemoryConsole console;
    register_core_functions();
    expr::register_functions();
    table::install_field_source();
    register_print_functions();
    PRNCONFGET(prn::AutoFeed, Value(true));
    make_table(records);
    register_report();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    table::close_all();
    std::error_code e1, e2;
    const uintmax_t size = fs::file_size(dir / "RAPORT.XML", e1), base = fs::file_size(dir / "BASELINE.XML", e2);
    const bool same = !e1 && (e2 || size == base);
    std::printf("records: %d, file: %ju bytes, identical size: %s\n", records, e1 ? uintmax_t(0) : size,
                same ? "yes" : "no");
    const double ratio = bench::ratio(export_seconds, baseline_seconds);
    std::printf("xml export / buffered stream: %.2f %s\n", ratio,
                kpr::bench::at_most("xml export / buffered stream", ratio, 3).c_str());
    rc = bench::exit_status(!same);
  }
  fs::current_path(before);
  return rc;
}
