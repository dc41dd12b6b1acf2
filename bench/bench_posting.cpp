// Posting a batch against the table engine appending the same lines: a
// book of N lines in months 01 to 05 with its seven indexes and a batch of
// B lines in B/10 posting orders over 40 codes, booking month 06. The
// baseline appends the batch's lines, with the same field values, to a
// fresh copy of the book (seven indexes, one commit at the end). Measured:
// KPRDOP and the batch's disposal on another fresh copy, the checks, the
// journal and the flushes to disk included. N is 200,000 and B 10,000, or
// 20,000 and 1,000 with KPR_BENCH_SMALL=1; --book-lines=N sets another
// book size (the batch stays), to see that posting does not grow with the
// book. Each fresh copy (and the batch) is flushed to disk before the clock
// starts, and the baseline ends with the flushes to disk of the files it
// wrote, as posting must: both sides pay for durability alike and neither
// for the set-up's writes. Goal: at most twice the baseline.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "bench/bench_batch_lines.h"
#include "bench/bench_scratch.h"
#include "bench/bench_goals.h"
#include "bench/bench_size.h"
#include "data/table_access.h"
#include "data/table_catalogue.h"
#include "data/table_opener.h"
#include "ledger/archive_years.h"
#include "ledger/batches/batch_directories.h"
#include "ledger/ledger_codes.h"
#include "ledger/ledger_tables.h"
#include "ledger/posting/posting.h"
#include "ledger/posting/posting_journal.h"
#include "ledger/register_all.h"
#include "platform/console/memory_console.h"
#include "platform/core/dates.h"
#include "platform/core/functions.h"
#include "platform/core/settings.h"
#include "platform/core/variables.h"
#include "platform/table/work_area.h"
#include "platform/text/mem.h"
#include "platform/text/paths.h"

namespace {

using namespace kpr;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

fs::path g_root;
std::string g_ledger = "C:\\KPR\\";
std::vector<double> g_baseline, g_posting;
size_t g_lines = 0, g_batch = 0;
// The fields of batch line i; on the baseline's book line also its month
// and kind.
void put_line(table::Area& a, size_t i, bool book) {
  bench::put_batch_line(a, i, "PK", 6);
  if (book) {
    a.put("MM", Value("06"));
    a.put("TRANS", Value("1"));
  }
}

void make_data() {
  const std::string dir = g_ledger;
  if (!ARCHOPEN(kpr_table::Book, {}, "APEX")) std::exit(1);
  table::Area& book = table::area(kpr_table::Book);
  book.clear_orders();
  for (size_t i = 0; i < g_lines; ++i) {
    book.append_blank();
    const int month = int(i % 5) + 1;
    book.put("KONTO", Value(bench::column_code(i)));
    book.put("MM", Value(STRMCFIN(month)));
    book.put("NRDOW", Value("B" + std::to_string(i / 10)));
    book.put("WARTOSC", Value::num(double(i % 1000 + 1), 2, 17));
    const Date d = make_date(2024, month, int(i % 28) + 1);
    book.put("DATA_K", Value(d));
    book.put("DATA_OP", Value(d));
  }
  book.commit();
  book.close();
  if (!ARCHOPEN(kpr_table::Book, {}, "PEI")) std::exit(1);
  VANTCLOSE(Value(kpr_table::Book));
  if (!ARCHOPEN(kpr_table::ColumnRegister, {}, "APE")) std::exit(1);
  table::Area& kso = table::area(kpr_table::ColumnRegister);
  for (size_t c = 0; c < bench::kColumnCodes; ++c) {
    kso.append_blank();
    kso.put("KONTO", Value(bench::column_code(c)));
  }
  kso.commit();
  VANTCLOSE(Value(kpr_table::ColumnRegister));
}

void make_batch(const std::string& dir) {
  fs::create_directories(paths::to_host(dir));
  if (!ARCHOPEN(kpr_table::BatchLines, {}, "APEX", {}, Value(dir))) std::exit(1);
  table::Area& p = table::area(kpr_table::BatchLines);
  for (size_t i = 0; i < g_batch; ++i) {
    p.append_blank();
    put_line(p, i, false);
  }
  p.commit();
  p.close();
  PrivateScope names;
  names.declare("PACZ_NR", Value("BENCH06"));
  names.declare("PACZ_MCKS", Value("06"));
  mem::save(dir + "PACZKA.MEM", "PACZ_*");
}

// A fresh copy of the ledger directory under another name.
std::string fresh_copy(const char* name) {
  const std::string family = std::string("C:\\") + name + "\\";
  fs::remove_all(paths::to_host(family));
  fs::copy(paths::to_host(g_ledger), paths::to_host(family), fs::copy_options::recursive);
  bench::settle_on_disk(paths::to_host(family));
  return family;
}

void BM_AppendTheLinesToTheBook(benchmark::State& state) {
  for (auto _ : state) {
    const std::string dir = fresh_copy("BASE");
    auto t0 = Clock::now();
    const bool opened = ARCHOPEN(kpr_table::Book, {}, "X", {}, Value(dir));
    if (!bench::case_ok(state, "append", opened, "the book does not open")) {
      g_baseline.push_back(bench::case_time(0, false));
      break;
    }
    table::Area& book = table::area(kpr_table::Book);
    for (size_t i = 0; i < g_batch; ++i) {
      book.append_blank();
      put_line(book, i, true);
    }
    book.commit();
    flush_written_to_disk({kpr_table::Book});
    const bool whole = book.reccount() == g_lines + g_batch;
    VANTCLOSE(Value(kpr_table::Book));
    const double took = std::chrono::duration<double>(Clock::now() - t0).count();
    const bool ok = bench::case_ok(state, "append", whole, "lines were lost");
    g_baseline.push_back(bench::case_time(took, ok));
    state.SetIterationTime(took);
    if (!ok) break;
  }
}

void BM_PostTheBatch(benchmark::State& state) {
  for (auto _ : state) {
    const std::string dir = fresh_copy("POST");
    // A fresh batch directory: the posted batch of the run before keeps
    // its name there.
    fs::remove_all(paths::to_host("C:\\PACZ\\"));
    make_batch("C:\\PACZ\\");
    bench::settle_on_disk(paths::to_host("C:\\PACZ\\"));
    functions::add("SETDRVRPATH", [dir](std::span<Value> a) -> Value {
      return Value(arg(a, 1).is_text() && arg(a, 1).text() == "15_KPR" ? dir : std::string());
    });
    PUTDIRPACZ(Value("C:\\PACZ\\"));
    PrivateScope names;
    names.declare("PACZ_NR");
    names.declare("PACZ_MCKS");
    auto t0 = Clock::now();
    const bool posted = KPRDOP();
    const double took = std::chrono::duration<double>(Clock::now() - t0).count();
    const bool ok = bench::case_ok(state, "posting", posted, "the batch was not posted");
    g_posting.push_back(bench::case_time(took, ok));
    state.SetIterationTime(took);
    if (!ok) break;
  }
}

BENCHMARK(BM_AppendTheLinesToTheBook)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_PostTheBatch)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
  g_root = bench::scratch_folder("bench_posting");
  fs::create_directories(g_root / "C" / "KPR");
  paths::set_root(g_root.string());
  install_console(std::make_unique<MemoryConsole>());
  register_all_functions();
  functions::add("SETDRVRPATH", [](std::span<Value> a) -> Value {
    return Value(arg(a, 1).is_text() && arg(a, 1).text() == "15_KPR" ? g_ledger : std::string());
  });
  settings().date_format = "yyyy.mm.dd";
  vars::set("MEMMC", Value("202401"));
  vars::set("MEMMM", Value("06"));
  vars::set("MEMDLK", Value(5));
  vars::set("MEMRENAM", Value(true));
  vars::set("MEMCHNGBK", Value(""));
  g_lines = bench::size_argument(argc, argv, "--book-lines=", bench::sized<size_t>(200000, 20000));
  g_batch = bench::sized<size_t>(10000, 1000);
  make_data();

  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  for (size_t i = 0; i < g_baseline.size() && i < g_posting.size() && g_posting.size() > 1; ++i)
    std::printf("run %zu: append %.3f s, posting %.3f s, ratio %.2f\n", i + 1, g_baseline[i], g_posting[i],
                bench::ratio(g_posting[i], g_baseline[i]));
  const double base = bench::median(g_baseline), post = bench::median(g_posting);
  const double post_ratio = bench::ratio(post, base);
  std::printf("book %zu lines, batch %zu lines, medians of %zu runs: append %.3f s, posting %.3f s, ratio %.2f %s\n",
              g_lines, g_batch, g_posting.size(), base, post, post_ratio,
              bench::at_most("posting / append", post_ratio, 2).c_str());
  return bench::exit_status();
}
