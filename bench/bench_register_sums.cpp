// The register sums against summing straight from the book: a data set with
// a book of N lines over twelve months and C column codes (inventory lines
// included) and a column register that agrees with it. The baseline is one
// pass over the book in its code order reading KONTO, MM and WARTOSC of
// every line and adding them. Measured: the income summary's lines for
// month 12, the tax calculation with one branch summary for month 12, and
// the four class sums of each of the twelve months (what a book view of the
// year draws). N is 200,000 and C 2,000, or 5,000 and 200 with
// KPR_BENCH_SMALL=1.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>

#include "bench/bench_goals.h"
#include "bench/bench_scratch.h"
#include "data/dictionary.h"
#include "data/money.h"
#include "data/table_access.h"
#include "data/table_catalogue.h"
#include "data/table_opener.h"
#include "ledger/archive_years.h"
#include "ledger/ledger_tables.h"
#include "ledger/tax/register_sums.h"
#include "ledger/tax/tax_calculator.h"
#include "platform/core/builtins.h"
#include "platform/core/functions.h"
#include "platform/core/variables.h"
#include "platform/expr/expr.h"
#include "platform/table/work_area.h"
#include "platform/text/paths.h"

namespace {

using namespace kpr;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// True when KPR_BENCH_SMALL is set to text that is not empty and does not start with 0: "1" gives
// true, while "0" and "" give false.
bool small() {
  const char* s = std::getenv("KPR_BENCH_SMALL");
  return s && *s && *s != '0';
}

fs::path g_root;
double g_baseline = 0, g_summary = 0, g_tax = 0, g_classes = 0;
// The ledger folder that the SETDRVRPATH replacement in main returns, and where make_data creates
// the book.
const char* const kLedger = "C:\\KPR\\";

// Column codes: inventory 00, revenue 07-08, costs 10-14, other 09 and 15.
std::string code_of(size_t i, size_t codes) {
  static const int columns[] = {0, 7, 8, 9, 10, 11, 12, 13, 14, 15};
  char buf[16];
  // For codes = 2000 and i = 2013: c = 13, so the column is 09 (13 % 10 = 3) and the suffix is 001
  // (13 / 10), giving 09001. Each c below codes gives its own code.
  const size_t c = i % codes;
  std::snprintf(buf, sizeof buf, "%02d%03zu", columns[c % 10], c / 10);
  return buf;
}

void make_data(size_t lines, size_t codes) {
  Value def = VANTPREPARE(VANTFILE(kpr_table::Book), Value(), Value(), Value(kLedger));
  if (!DBFOPEN(def, "APEX")) {
    std::fprintf(stderr, "cannot create the book\n");
    std::exit(1);
  }
  table::Area& book = table::current();
  book.clear_orders();
  std::map<std::string, std::array<Money, 12>> register_rows;
  for (size_t i = 0; i < lines; ++i) {
    const std::string code = code_of(i, codes);
    const int month = int(i / codes % 12) + 1;
    // Runs from 1 to 100,000 grosze, never zero.
    const Money value = Money::from_grosze(int64_t(i % 100000) + 1);
    char mm[4];
    std::snprintf(mm, sizeof mm, "%02d", month);
    book.append_blank();
    book.put("KONTO", code);
    book.put("MM", std::string(mm));
    book.put("WARTOSC", Value::num(value.to_double(), 2, 17));
    // The same Money goes into the register's row for that code and month, so the register agrees
    // with the book to the grosz.
    register_rows[code][size_t(month - 1)] += value;
  }
  book.commit();
  book.close();
  if (!ARCHOPEN(kpr_table::ColumnRegister, {}, "APE")) std::exit(1);
  table::Area& kso = table::area(kpr_table::ColumnRegister);
  // The map yields codes in sorted order, so register rows are appended in code order, one per
  // code that has a line.
  for (const auto& [code, months] : register_rows) {
    kso.append_blank();
    kso.put("KONTO", code);
    char name[8];
    for (int m = 1; m <= 12; ++m) {
      std::snprintf(name, sizeof name, "WN%02d", m);
      kso.put(name, Value::num(months[size_t(m - 1)].to_double(), 2, 17));
    }
  }
  kso.commit();
  VANTCLOSE(Value(kpr_table::ColumnRegister));
  // The book's indexes, made empty with the table, are rebuilt.
  if (!ARCHOPEN(kpr_table::Book, {}, "PEI")) std::exit(1);
  VANTCLOSE(Value(kpr_table::Book));

  if (!ARCHOPEN(kpr_table::RevenueCostRanges, {}, "APE") || !ARCHOPEN(kpr_table::TaxScale, {}, "APE")) std::exit(1);
  table::Area& pko = table::area(kpr_table::RevenueCostRanges);
  // The three ranges span 07000-08999, 10000-14999 and 15000-15999, which are code_of's columns
  // 07-08, 10-14 and 15. Columns 00 and 09 lie in none of them.
  for (auto [kind, sub, from, to] : {std::tuple{"D", " ", "07000", "08999"}, std::tuple{"K", " ", "10000", "14999"},
                                     std::tuple{"O", "D", "15000", "15999"}}) {
    pko.append_blank();
    pko.put("DO_KO_OD", Value(kind));
    pko.put("PRZY_PO", Value(sub));
    pko.put("KOLUMNA_OD", Value(from));
    pko.put("KOLUMNA_DO", Value(to));
    pko.put("PROCENT", Value(100));
  }
  pko.commit();
  table::Area& sp = table::area(kpr_table::TaxScale);
  sp.append_blank();
  sp.put("ROK", Value("2024"));
  sp.put("PROCENT", Value(12));
  sp.commit();
  VANTCLOSE(Value(kpr_table::RevenueCostRanges));
  VANTCLOSE(Value(kpr_table::TaxScale));
}

// The case's runs, once its tables opened (`ready`); a case that failed
// leaves no figure.
template <class Fn>
void timed(benchmark::State& state, const char* name, bool ready, double& seconds, Fn fn) {
  // A case whose tables did not open records a failure and leaves without entering its loop.
  if (!bench::case_ok(state, name, ready, "the tables do not open")) {
    seconds = bench::case_time(0, false);
    return;
  }
  for (auto _ : state) {
    auto t0 = Clock::now();
    fn();
    const double s = std::chrono::duration<double>(Clock::now() - t0).count();
    const bool ok = bench::case_ok(state, name, true);
    state.SetIterationTime(s);
    // Overwritten each run, so the figure kept is the last of the three runs, not the best.
    seconds = bench::case_time(s, ok);
    if (!ok) break;
  }
}

void BM_BookPassInCodeOrder(benchmark::State& state) {
  // Opened outside the timed runs, so the lambda times only the pass.
  const bool opened = ARCHOPEN(kpr_table::Book);
  table::Area& book = table::area(kpr_table::Book);
  Money sum;
  timed(state, "book pass", opened, g_baseline, [&] {
    // The pass walks the book under its first order. Field positions are looked up once per run
    // rather than once per line.
    book.set_order(1);
    const int code = book.field_pos("KONTO"), mm = book.field_pos("MM"), value = book.field_pos("WARTOSC");
    size_t months = 0, codes = 0;
    for (book.go_top(); !book.eof(); book.skip()) {
      // The code lengths and months are summed only so that the reads cannot be optimised away.
      codes += book.get(code).text().size();
      months += size_t(std::atoi(book.get(mm).text().c_str()));
      sum += Money::from_double(book.get(value).number());
    }
    benchmark::DoNotOptimize(codes + months);
  });
  // sum keeps growing over all three passes and goes to DoNotOptimize once at the end.
  benchmark::DoNotOptimize(sum);
  VANTCLOSE(Value(kpr_table::Book));
}

void BM_IncomeSummaryMonth12(benchmark::State& state) {
  const bool opened = ARCHOPEN(kpr_table::ColumnRegister);
  timed(state, "income summary", opened, g_summary, [] { benchmark::DoNotOptimize(income_summary_lines(12, true)); });
  VANTCLOSE(Value(kpr_table::ColumnRegister));
}

void BM_TaxWithOneBranchMonth12(benchmark::State& state) {
  const bool opened = ARCHOPENALL({kpr_table::RevenueCostRanges, kpr_table::TaxScale});
  timed(state, "tax", opened, g_tax, [] { benchmark::DoNotOptimize(calculate_tax(12, true)); });
  VANTCLOSE(Value(kpr_table::RevenueCostRanges));
  VANTCLOSE(Value(kpr_table::TaxScale));
}

void BM_FourClassSumsOfTwelveMonths(benchmark::State& state) {
  const bool opened = ARCHOPEN(kpr_table::ColumnRegister);
  timed(state, "class sums", opened, g_classes, [] {
    double total = 0;
    // 48 calls in all: four sums for each month 1 to 12, added up so the result is used.
    for (int m = 1; m <= 12; ++m) total += KPRPRZYCH(m) + KPRROZCH(m) + KPRINNE(m) + KPRREMANENT(m);
    benchmark::DoNotOptimize(total);
  });
  VANTCLOSE(Value(kpr_table::ColumnRegister));
}

// Cases run in this order, three runs each. The book pass comes first, and each ratio printed in
// main divides by its time.
BENCHMARK(BM_BookPassInCodeOrder)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_IncomeSummaryMonth12)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_TaxWithOneBranchMonth12)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_FourClassSumsOfTwelveMonths)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  g_root = bench::scratch_folder("bench_sums");
  fs::create_directories(g_root / "C" / "KPR");
  paths::set_root(g_root.string());
  register_core_functions();
  expr::register_functions();
  table::install_field_source();
  register_dictionary_functions();
  register_table_catalogue_functions();
  register_table_opener_functions();
  register_table_access_functions();
  register_ledger_tables();
  register_register_sum_functions();
  // The replacement answers kLedger when its first argument is the text 15_KPR, and empty text
  // otherwise.
  functions::add("SETDRVRPATH", [](std::span<Value> a) -> Value {
    return Value(arg(a, 1).is_text() && arg(a, 1).text() == "15_KPR" ? kLedger : "");
  });
  vars::set("MEMMC", Value("202401"));
  // Month 12, the month the summary and tax cases ask for.
  vars::set("MEMMM", Value("12"));
  vars::set("MEMWAR", Value("99,999,999,999.99"));
  vars::set("MEMCHNGBK", Value(""));
  const size_t lines = small() ? 5000 : 200000, codes = small() ? 200 : 2000;
  make_data(lines, codes);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::printf("book lines: %zu, column codes: %zu\n", lines, codes);
  std::printf("income summary for month 12 / book pass: %.3f\n", bench::ratio(g_summary, g_baseline));
  std::printf("tax with one branch summary for month 12 / book pass: %.3f\n", bench::ratio(g_tax, g_baseline));
  std::printf("four class sums of twelve months / book pass: %.3f\n", bench::ratio(g_classes, g_baseline));
  table::close_all();
  return bench::exit_status();
}
