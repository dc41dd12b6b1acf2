// The month close against one pass over the book: a book of N lines,
// months 01 to 10 numbered, the processing month 11 holding M unnumbered
// lines over 50 codes, the register agreeing with the book. The baseline
// walks all N lines in operation-date order reading DATA_OP and LP of
// every record. Measured: KPRZAMM of month 11 with its two boxes answered
// (checks, reconciliation, register check, numbering, journal, the next
// month saved). N is 200,000 and M 20,000, or 20,000 and 2,000 with
// KPR_BENCH_SMALL=1 (--lines=N and --month=M set others). Also told: the
// longest stretch a close left the screen unchanged. The made book is flushed to disk before anything is
// timed. Seven rounds, each a walk and then a close, the made data put
// back (and flushed) before each round after the first; the medians are
// compared: a single run on a shared machine swings by a third. Goal: at
// most 1.5 times the baseline.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <algorithm>
#include <map>
#include <vector>

#include "bench/bench_scratch.h"
#include "bench/bench_goals.h"
#include "bench/bench_size.h"
#include "bench/bench_still_console.h"
#include "data/money.h"
#include "data/table_access.h"
#include "ledger/archive_years.h"
#include "ledger/ledger_codes.h"
#include "ledger/ledger_parameters.h"
#include "ledger/ledger_tables.h"
#include "ledger/closes/period_close.h"
#include "framework/startup/startup.h"
#include "ledger/register_all.h"
#include "platform/console/memory_console.h"
#include "platform/core/dates.h"
#include "platform/core/functions.h"
#include "platform/core/settings.h"
#include "platform/core/text_functions.h"
#include "platform/core/variables.h"
#include "platform/table/work_area.h"
#include "platform/text/files.h"
#include "platform/text/paths.h"

namespace {

using namespace kpr;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

fs::path g_root;
constexpr int kRuns = 7;
std::vector<double> g_baseline, g_close, g_close_cpu;
size_t g_lines = 0, g_month = 0;
constexpr int kCodes = 50;
StillConsole* g_console = nullptr;
std::vector<double> g_still;

// Codes of printed and unprinted columns.
std::string code_of(size_t i) {
  static const int columns[] = {7, 8, 9, 10, 11, 13, 17};
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02d%03zu", columns[i % 7], i % kCodes / 7);
  return buf;
}

void make_data() {
  if (!ARCHOPEN(kpr_table::Book, {}, "APEX")) std::exit(1);
  table::Area& book = table::area(kpr_table::Book);
  book.clear_orders();
  const size_t earlier = g_lines - g_month, per_month = earlier / 10;
  std::map<std::string, Money> november;
  long number = 0;
  for (size_t i = 0; i < g_lines; ++i) {
    book.append_blank();
    const bool open_month = i >= earlier;
    const size_t k = open_month ? i - earlier : i % per_month;
    const size_t of = open_month ? g_month : per_month;
    const int month = open_month ? 11 : int(i / per_month) + 1;
    const std::string code = open_month ? code_of(i) : "10001";
    const Date d = make_date(2024, month, int(k * 28 / of) + 1);
    const double amount = double(i % 1000 + 1) / 4;
    book.put("KONTO", Value(code));
    book.put("MM", Value(STRMCFIN(month)));
    book.put("NRDOW", Value("B" + std::to_string(i / 10)));
    book.put("WARTOSC", Value::num(amount, 2, 17));
    book.put("DATA_K", Value(d));
    book.put("DATA_DOW", Value(d));
    book.put("DATA_OP", Value(d));
    book.put("LP", Value(open_month ? std::string() : padl(std::to_string(++number), 6)));
    if (open_month) november[code] += Money::from_double(amount);
  }
  book.commit();
  book.close();
  if (!ARCHOPEN(kpr_table::Book, {}, "PEI")) std::exit(1);
  VANTCLOSE(Value(kpr_table::Book));
  if (!ARCHOPEN(kpr_table::ColumnRegister, {}, "APE")) std::exit(1);
  table::Area& kso = table::area(kpr_table::ColumnRegister);
  for (const auto& [code, sum] : november) {
    kso.append_blank();
    kso.put("KONTO", Value(code));
    kso.put("WN11", Value::num(sum.to_double(), 2));
  }
  kso.commit();
  VANTCLOSE(Value(kpr_table::ColumnRegister));
  if (!ARCHOPEN(kpr_table::BatchDirectories, {}, "APE")) std::exit(1);
  VANTCLOSE(Value(kpr_table::BatchDirectories));
  bench::settle_on_disk(g_root);
}

// The data as made, put back before each close after the first, so that
// every close meets the same files (a close and a reset of its numbers
// would leave the indexes changed twice over).
void keep_the_made_data() {
  fs::remove_all(g_root / "made");
  fs::copy(g_root / "C" / "KPR", g_root / "made", fs::copy_options::recursive);
}

void put_back_the_made_data() {
  fs::remove_all(g_root / "C" / "KPR");
  bench::copy_by_writing(g_root / "made", g_root / "C" / "KPR");
  bench::settle_on_disk(g_root / "C");
}

// One pass over the whole book in operation-date order; no figure when it
// failed.
double walk_the_book(benchmark::State& state) {
  auto t0 = Clock::now();
  const bool opened = ARCHOPEN(kpr_table::Book, {}, "X");
  size_t seen = 0;
  if (opened) {
    table::Area& book = table::area(kpr_table::Book);
    book.set_order(5);
    const int date = book.field_pos("DATA_OP"), lp = book.field_pos("LP");
    for (book.go_top(); !book.eof(); book.skip(1)) {
      benchmark::DoNotOptimize(book.get(date));
      benchmark::DoNotOptimize(book.get(lp));
      ++seen;
    }
    VANTCLOSE(Value(kpr_table::Book));
  }
  const double took = std::chrono::duration<double>(Clock::now() - t0).count();
  return bench::case_time(took, bench::case_ok(state, "book walk", seen == g_lines,
                                               opened ? "the walk missed lines" : "the book does not open"));
}

// Each round walks the book and closes the month right after it, both on
// the data as made, so that both sides meet the files and the machine in
// the same state: on a shared machine its speed drifts from one second to
// the next.
void BM_CloseTheMonthBesideTheWalk(benchmark::State& state) {
  for (auto _ : state) {
    if (!g_close.empty()) put_back_the_made_data();
    g_baseline.push_back(walk_the_book(state));
    if (std::isnan(g_baseline.back())) break;
    vars::set("MEMMM", Value("11"));
    g_console->script_keys({key::Enter, key::Enter});
    auto t0 = Clock::now();
    timespec c0{}, c1{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &c0);
    g_console->start_still();
    KPRZAMM();
    const double still = g_console->longest_still();
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &c1);
    const double took = std::chrono::duration<double>(Clock::now() - t0).count();
    const bool ok = bench::case_ok(state, "month close",
                                   vars::get("MEMMM").text() == "12" && g_console->script_left() == 0,
                                   "the month stayed open");
    g_still.push_back(bench::case_time(still, ok));
    g_close_cpu.push_back(
        bench::case_time(double(c1.tv_sec - c0.tv_sec) + double(c1.tv_nsec - c0.tv_nsec) / 1e9, ok));
    g_close.push_back(bench::case_time(took, ok));
    state.SetIterationTime(took);
    if (!ok) break;
  }
}

BENCHMARK(BM_CloseTheMonthBesideTheWalk)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(kRuns);

}  // namespace

int main(int argc, char** argv) {
  g_root = bench::scratch_folder("bench_month_close");
  fs::create_directories(g_root / "C" / "KPR");
  paths::set_root(g_root.string());
  // The parameter save takes its lock in the installation's directory.
  fs::create_directories(paths::to_host(installation_directory()));
  auto console = std::make_unique<StillConsole>();
  g_console = console.get();
  install_console(std::move(console));
  register_all_functions();
  functions::add("SETDRVRPATH", [](std::span<Value> a) -> Value {
    return Value(arg(a, 1).is_text() && arg(a, 1).text() == "15_KPR" ? "C:\\KPR\\" : std::string());
  });
  settings().date_format = "yyyy.mm.dd";
  vars::set("MEMMC", Value("202401"));
  vars::set("MEMMM", Value("11"));
  vars::set("MEMDLK", Value(5));
  vars::set("MEMCHNGBK", Value(""));
  vars::set("MEMWAR", Value("9,999,999.99"));
  g_lines = bench::size_argument(argc, argv, "--lines=", bench::sized<size_t>(200000, 20000));
  g_month = bench::size_argument(argc, argv, "--month=", bench::sized<size_t>(20000, 2000));
  make_data();
  keep_the_made_data();

  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  const double walk = bench::median(g_baseline), close = bench::median(g_close);
  if (std::getenv("KPR_BENCH_EACH")) {
    for (double t : g_baseline) std::printf("walk %.4f\n", t);
    for (double t : g_close) std::printf("close %.4f\n", t);
    std::printf("close cpu %.4f\n", bench::median(g_close_cpu));
  }
  if (!g_still.empty())
    std::printf("longest stretch with the screen unchanged during a close: %.2f s\n", bench::greatest(g_still));
  const double close_ratio = bench::ratio(close, walk);
  std::printf("book %zu lines, month %zu lines, medians of %d runs: walk %.3f s, month close %.3f s, ratio %.2f %s\n",
              g_lines, g_month, int(g_close.size()), walk, close, close_ratio,
              bench::at_most("month close / walk", close_ratio, 1.5).c_str());
  return bench::exit_status();
}
