// A generation run against the table engine appending the same lines: an
// input table of N invoices and an algorithm of two lines (revenue and
// cost) give 2N batch lines. The baseline appends the 2N prepared lines
// to a table of the batch structure through the table engine and flushes
// it to the disk, as the run flushes its batch before the batch takes the
// output's place; a second baseline builds one index over the compensation
// keys of those lines. Measured: the run without compensation (scan and
// renumbering) and with it.
//
// Each round measures all four side by side, so that on a shared machine,
// whose speed drifts from one second to the next, each side meets it in
// the same state; the medians of the rounds are compared (of every round,
// with --benchmark_repetitions too). N is 200,000, or 20,000 with
// KPR_BENCH_SMALL=1. Goals: the run without compensation at most 3 times
// the append; with compensation at most 3 times the append plus the index
// build. The processor time of each side (of the thread that runs it; the
// table engine's writers work beside either side alike) is reported beside
// its time: on a busy machine it says more than the clock.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <vector>

#include "app/program_functions.h"
#include "bench/bench_scratch.h"
#include "bench/bench_goals.h"
#include "bench/bench_size.h"
#include "data/table_access.h"
#include "framework/startup/startup.h"
#include "generator/batch_files.h"
#include "generator/generation_run.h"
#include "generator/generator.h"
#include "platform/console/memory_console.h"
#include "platform/core/dates.h"
#include "platform/core/functions.h"
#include "platform/core/settings.h"
#include "platform/core/variables.h"
#include "platform/table/work_area.h"
#include "platform/text/files.h"
#include "platform/text/paths.h"

namespace {

using namespace kpr;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

fs::path g_root;
size_t g_records = 0;

// The wall-clock and processor times of one side, a pair per round.
struct Side {
  std::vector<double> wall, cpu;
  double median_wall() const { return bench::median(wall); }
  double median_cpu() const { return bench::median(cpu); }
};
Side g_append, g_index, g_plain, g_compensated;

double thread_cpu() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// One side of a round, `f` answering whether it did its work; a side that
// failed leaves no figure. False when it failed.
template <class F>
bool measure(benchmark::State& state, const char* name, Side& side, F&& f) {
  const auto t0 = Clock::now();
  const double c0 = thread_cpu();
  const bool done = f();
  const double cpu = thread_cpu() - c0;
  const double wall = std::chrono::duration<double>(Clock::now() - t0).count();
  const bool ok = bench::case_ok(state, name, done, std::string(name) + " did not make its table");
  side.cpu.push_back(bench::case_time(cpu, ok));
  side.wall.push_back(bench::case_time(wall, ok));
  return ok;
}

void make_input() {
  table::create("C:\\FAKT.DBF", {{"NR", 'C', 10, 0}, {"DATA", 'D', 8, 0}, {"KWOTA", 'N', 12, 2}, {"KLIENT", 'C', 15, 0}});
  table::Area& a = table::area(200);
  table::AreaScope scope(200);
  if (!a.open("C:\\FAKT.DBF", "FAKT", true)) std::exit(1);
  for (size_t i = 0; i < g_records; ++i) {
    a.append_blank();
    a.put("NR", Value("F/" + std::to_string(i + 1)));
    a.put("DATA", Value(make_date(2024, 4, int(i % 28) + 1)));
    a.put("KWOTA", Value::num(double(i % 100000 + 1), 2, 12));
    a.put("KLIENT", Value("KLIENT" + std::to_string(i % 500)));
  }
  a.close();
}

void make_algorithm(const std::string& name, const std::string& compensate) {
  vars::set("AZB", Value(name));
  if (!open_algorithm_lines(name)) std::exit(1);
  table::Area& a = table::area(gen_table::Lines);
  const char* columns[] = {"'07001'", "'10001'"};
  const char* values[] = {"KWOTA", "KWOTA * 0.1"};
  for (int l = 0; l < 2; ++l) {
    a.append_blank();
    a.put("LP", Value(line_number_text((l + 1) * 10)));
    a.put("GR", Value("1"));
    a.put("A2", Value("TRIM(NR)"));
    a.put("A3", Value("NR"));
    a.put("A4", Value(columns[l]));
    a.put("A5", Value(values[l]));
    a.put("A6", Value("'Sprzedaz'"));
    a.put("A7", Value("KLIENT"));
    a.put("A9", Value("DATA"));
    a.put("A10", Value("DATA"));
  }
  a.commit();
  VANTCLOSE(Value(gen_table::Lines));
  if (!VANTOPEN(gen_table::Register, {}, "APE")) std::exit(1);
  AlgorithmParameters p;
  p.input = "C:\\FAKT.DBF";
  p.output = "C:\\OUT\\" + name + ".DBF";
  p.compensate = compensate;
  store_parameters(name, p);
  VANTCLOSE(Value(gen_table::Register));
}

// The 2N lines the run makes, appended through the table engine and
// flushed to the disk; whether all of them are there.
bool append_lines(const std::string& file) {
  create_batch_file(file);
  table::Area& a = table::area(201);
  if (!a.open(file, "BASE", true)) std::exit(1);
  for (size_t i = 0; i < g_records; ++i)
    for (int l = 0; l < 2; ++l) {
      a.append_blank();
      const double amount = double(i % 100000 + 1);
      const Date d = make_date(2024, 4, int(i % 28) + 1);
      a.put("NRDOW", Value("F/" + std::to_string(i + 1)));
      a.put("FAKTURA", Value("F/" + std::to_string(i + 1)));
      a.put("KONTO", Value(l == 0 ? "07001" : "10001"));
      a.put("WARTOSC", Value(l == 0 ? amount : amount / 10));
      a.put("DATA_DOW", Value(d));
      a.put("DATA_OP", Value(d));
      a.put("TRESC", Value("Sprzedaz"));
      a.put("NAZWA", Value("KLIENT" + std::to_string(i % 500)));
      a.put("NR_UZYTK", Value(" 0"));
      a.put("NR_POZ", Value(double(l + 1)));
      a.put("KOL_POZ", Value(1.0));
    }
  std::vector<int> written;
  a.take_written_files(written);
  for (int fd : written) ::fsync(fd);
  const bool whole = a.reccount() == 2 * g_records;
  a.close();
  files::sync_dir(paths::to_host("C:\\OUT\\"));
  return whole;
}

// The index over the six fields the compensation key was made of; the
// run's key adds five more, past what an index key may hold, and groups
// in memory.
bool index_the_lines() {
  table::Area& a = table::area(201);
  if (!a.open("C:\\OUT\\BASE.DBF", "BASE", true)) std::exit(1);
  table::IndexSpec spec;
  spec.key_text = "FIELD->NRDOW+FIELD->FAKTURA+FIELD->KONTO+FIELD->STR+FIELD->TRESC+FIELD->KONTO4";
  a.build_order("C:\\OUT\\BASE.NTX", spec);
  const bool built = a.order_count() == 1;
  a.close();
  return built;
}

bool run_algorithm(const std::string& name) {
  PKTWORZ(name);
  return fs::exists(paths::to_host("C:\\OUT\\" + name + ".DBF"));
}

// What the previous round left goes before the clocks start.
void clear_outputs() {
  for (const char* f : {"BASE.DBF", "BASE.NTX", "PLAIN.DBF", "KOMP.DBF"})
    fs::remove(paths::to_host(std::string("C:\\OUT\\") + f));
  bench::settle_on_disk(g_root);
}

void BM_GenerationBesideTheAppend(benchmark::State& state) {
  for (auto _ : state) {
    clear_outputs();
    const bool ok = measure(state, "append", g_append, [] { return append_lines("C:\\OUT\\BASE.DBF"); }) &&
                    measure(state, "index", g_index, [] { return index_the_lines(); }) &&
                    measure(state, "generation run", g_plain, [] { return run_algorithm("PLAIN"); }) &&
                    measure(state, "generation with compensation", g_compensated,
                            [] { return run_algorithm("KOMP"); });
    state.SetIterationTime(ok ? g_plain.wall.back() : 0);
    if (!ok) break;
  }
}

BENCHMARK(BM_GenerationBesideTheAppend)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(bench::sized<long>(5, 3));

}  // namespace

int main(int argc, char** argv) {
  g_root = bench::scratch_folder("bench_generation");
  fs::create_directories(g_root / "C" / "FK");
  fs::create_directories(g_root / "C" / "OUT");
  paths::set_root(g_root.string());
  // The run takes its output under a lock file beside the job journals,
  // in the installation folder.
  fs::create_directories(paths::to_host(installation_directory()));
  install_console(std::make_unique<MemoryConsole>());
  register_program_functions();
  table::install_field_source();
  functions::add("SETDRVRPATH", [](std::span<Value> a) -> Value {
    return Value(arg(a, 1).is_text() && arg(a, 1).text() == "01_RA5" ? "C:\\FK\\" : "");
  });
  // The run's boxes answer with their first button.
  functions::add("MYALERT", [](std::span<Value>) -> Value { return Value(1); });
  functions::add("USER_STR", [](std::span<Value>) -> Value { return Value(" 0"); });
  settings().date_format = "yyyy.mm.dd";
  vars::declare_public("MEMMC", Value("202401"));
  vars::declare_public("MEMMM", Value("04"));
  vars::declare_public("MEMDLK", Value(5));
  vars::declare_public("AZB", Value(std::string()));
  g_records = bench::sized<size_t>(200000, 20000);
  make_input();
  make_algorithm("PLAIN", "N");
  make_algorithm("KOMP", "T");

  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  const double append = g_append.median_wall(), index = g_index.median_wall(), plain = g_plain.median_wall(),
               compensated = g_compensated.median_wall();
  using bench::ratio;
  std::printf(
      "%zu records, %zu lines, medians of %zu rounds: append %.3f s, index %.3f s; run %.3f s, ratio %.2f %s; "
      "with compensation %.3f s, ratio %.2f %s\n",
      g_records, 2 * g_records, g_plain.wall.size(), append, index, plain, ratio(plain, append),
      bench::at_most("generation run / append", ratio(plain, append), 3).c_str(), compensated,
      ratio(compensated, append + index),
      bench::at_most("generation with compensation / append and index", ratio(compensated, append + index), 3).c_str());
  std::printf("processor time: append %.3f s, index %.3f s; run %.3f s, ratio %.2f; with compensation %.3f s, ratio %.2f\n",
              g_append.median_cpu(), g_index.median_cpu(), g_plain.median_cpu(),
              ratio(g_plain.median_cpu(), g_append.median_cpu()), g_compensated.median_cpu(),
              ratio(g_compensated.median_cpu(), g_append.median_cpu() + g_index.median_cpu()));
  return bench::exit_status();
}
