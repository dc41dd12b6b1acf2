// The jobs that run for seconds in a big book, and how long each leaves the
// terminal unchanged: a book of N lines (2,000,000, or 20,000 with
// KPR_BENCH_SMALL=1; --lines=N sets others) over the twelve months of
// 2024, months 01 to 11 numbered, December open, the register agreeing
// with the book, the processing month 12. One round (--rounds=N for more)
// runs, on the data as made:
//   - the archive of the ledger's data group onto drive E ("Całość");
//   - posting a batch of B lines (10,000, or 1,000 small) into December;
//   - the December close, a month close with its checks and numbering
//     (the year close it leads into refused at its first question);
//   - the year close (menu "2 Koniec roku" in month 13), with its new year
//     and the inventory carried.
// Each with its time and the longest stretch the terminal showed no change
// while it ran (what reaches the terminal: the screen as of each refresh,
// bench/bench_still_console.h). Goal: at most 0.5 s at the full size,
// where every one of them runs for seconds. The data as made are put back
// (and flushed) before each round after the first. KPR_BENCH_SHOW_STILL=1
// prints what the terminal showed as each job's longest stretch began and
// as it ended, KPR_BENCH_SHOW=1 the screen at every wait for a key.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "app/program_functions.h"
#include "archive/archive.h"
#include "bench/bench_batch_lines.h"
#include "bench/bench_goals.h"
#include "bench/bench_scratch.h"
#include "bench/bench_size.h"
#include "bench/bench_still_console.h"
#include "data/money.h"
#include "data/table_access.h"
#include "framework/data_sets/data_sets.h"
#include "framework/module_identity.h"
#include "framework/startup/startup.h"
#include "ledger/archive_years.h"
#include "ledger/batches/batch_directories.h"
#include "ledger/closes/period_close.h"
#include "ledger/ledger_codes.h"
#include "ledger/ledger_parameters.h"
#include "ledger/ledger_tables.h"
#include "ledger/posting/posting.h"
#include "platform/core/dates.h"
#include "platform/core/functions.h"
#include "platform/core/settings.h"
#include "platform/core/text_functions.h"
#include "platform/core/variables.h"
#include "platform/table/work_area.h"
#include "platform/text/mem.h"
#include "platform/text/paths.h"

namespace {

using namespace kpr;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

fs::path g_root;
StillConsole* g_console = nullptr;
size_t g_lines = 0, g_batch = 0;
int g_round = 0;

struct JobFigure {
  std::string name;
  std::vector<double> seconds, still;
  std::string still_from, still_to;  // of the longest stretch of all rounds
  double longest = -1;
};
std::vector<JobFigure> g_jobs;

JobFigure& job(const std::string& name) {
  for (JobFigure& j : g_jobs)
    if (j.name == name) return j;
  g_jobs.push_back({name, {}, {}, {}, {}, -1});
  return g_jobs.back();
}

// Runs the job with its keys scripted, as a case of its own: a job that
// fails, or leaves keys unread, has no figures, and the round goes no
// further (the jobs after it would meet what it left).
bool measure(benchmark::State& state, const std::string& name, std::initializer_list<int> keys,
             const std::function<bool()>& run) {
  JobFigure& j = job(name);
  g_console->script_keys(keys);
  g_console->start_still();
  const auto t0 = Clock::now();
  bool ok = false;
  std::string why = "did not end as it should";
  try {
    ok = run();
  } catch (const std::exception& e) {
    why = e.what();
  }
  const double took = std::chrono::duration<double>(Clock::now() - t0).count();
  const double still = g_console->longest_still();
  const size_t keys_left = g_console->script_left();
  if (ok && keys_left != 0) {
    ok = false;
    why = "keys left unread: " + std::to_string(keys_left);
  }
  if (!ok) {
    std::fprintf(stderr, "round %d: %s: %s\n%s\n", g_round, name.c_str(), why.c_str(),
                 g_console->screen_dump().c_str());
    while (g_console->script_left() > 0) g_console->inkey(-1);
  }
  ok = bench::case_ok(state, name, ok, why);
  j.seconds.push_back(bench::case_time(took, ok));
  j.still.push_back(bench::case_time(still, ok));
  if (ok && still > j.longest) {
    j.longest = still;
    j.still_from = g_console->still_from();
    j.still_to = g_console->still_to();
  }
  table::close_all();
  return ok;
}

std::string book_dir() { return "C:\\KPR\\"; }

void use_book_directory() {
  functions::add("SETDRVRPATH", [](std::span<Value> a) -> Value {
    const std::string type = arg(a, 1).is_text() ? arg(a, 1).text() : std::string();
    if (type == "15_KPR") return Value(book_dir());
    if (type == "AR_KPR") return Value("C:\\AR_KPR\\");
    return Value("");
  });
}

// The archive's data set: the ledger's group in the book's directory.
void use_data_set() {
  Value d = empty_data_set_descriptor();
  at_ref(d, dsd::Set) = Value(1);
  at_ref(d, dsd::SetName) = Value("Firma");
  at_ref(d, dsd::BranchCode) = Value("CENTRALA");
  at_ref(d, dsd::Branch) = Value(1);
  at_ref(d, dsd::Groups) = make_array(
      {make_array({Value("15_KPR"), make_array({Value(book_dir()), Value(900), Value("Ksiega"), Value("15_KPR")})})});
  SETDRVRNEW(d);
}

void set_parameters() {
  vars::set("MEMMC", Value("202401"));
  vars::set("MEMMM", Value("12"));
  vars::set("MEMDLK", Value(5));
  vars::set("MEMCHNGBK", Value(""));
  vars::set("MEMWAR", Value("9,999,999.99"));
  vars::set("MEMRENAM", Value(true));
  vars::set("PRNPRZER", Value(1));
}

void make_data() {
  if (!ARCHOPEN(kpr_table::Book, {}, "APEX")) std::exit(1);
  table::Area& book = table::area(kpr_table::Book);
  book.clear_orders();
  const size_t per_month = std::max<size_t>(g_lines / 12, 1);
  std::map<std::string, Money> december;  // per code
  long number = 0;
  for (size_t i = 0; i < g_lines; ++i) {
    const int month = int(std::min<size_t>(i / per_month, 11)) + 1;
    const bool numbered = month <= 11;
    const std::string code = numbered ? "10001" : bench::column_code(i);
    const Date d = make_date(2024, month, int(i % 28) + 1);
    const double amount = double(i % 1000 + 1) / 4;
    book.append_blank();
    book.put("KONTO", Value(code));
    book.put("MM", Value(STRMCFIN(month)));
    book.put("NRDOW", Value("B" + std::to_string(i / 10)));
    book.put("NR_POZ", Value(double(i % 10 + 1)));
    book.put("WARTOSC", Value::num(amount, 2, 17));
    book.put("DATA_K", Value(d));
    book.put("DATA_DOW", Value(d));
    book.put("DATA_OP", Value(d));
    book.put("LP", Value(numbered ? padl(std::to_string(++number), 6) : std::string()));
    if (!numbered) december[code] += Money::from_double(amount);
  }
  book.commit();
  book.close();
  if (!ARCHOPEN(kpr_table::Book, {}, "PEI")) std::exit(1);
  VANTCLOSE(Value(kpr_table::Book));
  if (!ARCHOPEN(kpr_table::ColumnRegister, {}, "APE")) std::exit(1);
  table::Area& kso = table::area(kpr_table::ColumnRegister);
  for (size_t c = 0; c < bench::kColumnCodes; ++c) {
    const std::string code = bench::column_code(c);
    kso.append_blank();
    kso.put("KONTO", Value(code));
    kso.put("NAZWA", Value("Kolumna " + code));
    kso.put("WN12", Value::num(december[code].to_double(), 2));
  }
  kso.append_blank();
  kso.put("KONTO", Value("10001"));
  kso.put("NAZWA", Value("Kolumna 10001"));
  kso.commit();
  VANTCLOSE(Value(kpr_table::ColumnRegister));
  for (int id : {kpr_table::ColumnDefinitions, kpr_table::BatchDirectories, kpr_table::TaxScale,
                 kpr_table::RevenueCostRanges}) {
    if (!ARCHOPEN(id, {}, "APE")) std::exit(1);
    VANTCLOSE(Value(id));
  }
  if (!KPRVARSAVE()) std::exit(1);
  bench::settle_on_disk(g_root / "C");
}

void keep_the_made_data() {
  fs::remove_all(g_root / "made");
  bench::copy_by_writing(g_root / "C" / "KPR", g_root / "made");
}

// The data as made, and nothing the round before left: the archive's
// volumes, the closed year's directory, the batch posted.
void put_back_the_made_data() {
  for (const char* dir : {"KPR", "AR_KPR", "PACZ"}) fs::remove_all(g_root / "C" / dir);
  fs::remove_all(g_root / "E");
  fs::create_directories(g_root / "E");
  fs::create_directories(g_root / "C" / "AR_KPR");
  bench::copy_by_writing(g_root / "made", g_root / "C" / "KPR");
  set_parameters();
  bench::settle_on_disk(g_root / "C");
}

void make_batch() {
  const std::string dir = "C:\\PACZ\\";
  bench::write_batch(dir, g_batch, "R" + std::to_string(g_round) + "K", 12, "BENCH" + std::to_string(g_round));
  bench::settle_on_disk(paths::to_host(dir));
  PUTDIRPACZ(Value(dir));
}

const char* const kArchive = "the archive of the ledger's data";
const char* const kDecemberClose = "the December close";
const char* const kYearClose = "the year close";
std::string posting_name() { return "posting " + std::to_string(g_batch) + " lines"; }

// Whether every job of the round ended as it should.
bool run_round(benchmark::State& state) {
  // "Całość", the parameter dialog as it stands, the closing box left.
  if (!measure(state, kArchive, {key::Left, key::Enter, key::PgDn, key::Esc}, [] {
        Value catalogue;
        ArchiveControl control;
        return MODULEARCHIVE({}, "", "", "E", &catalogue, &control);
      }))
    return false;
  make_batch();
  if (!measure(state, posting_name(), {}, [] {
        PrivateScope names;
        names.declare("PACZ_NR");
        names.declare("PACZ_MCKS");
        return KPRDOP();
      }))
    return false;
  // The question, the year close announced; the year close refused at the
  // missing inventory, and its message.
  if (!measure(state, kDecemberClose, {key::Enter, key::Enter, key::Esc, key::Enter}, [] {
        KPRZAMM();
        return vars::get("MEMMM").text() == "13";
      }))
    return false;
  // The missing inventory closed anyway, the question, the new year
  // 202501, the inventory carried, the closing message.
  return measure(state, kYearClose, {key::Enter, key::Enter, key::Enter, key::Enter, key::Enter},
                 [] { return KPRZAMR() && vars::get("MEMMC").text() == "202501"; });
}

void BM_LongJobs(benchmark::State& state) {
  for (auto _ : state) {
    ++g_round;
    if (g_round > 1) put_back_the_made_data();
    const auto t0 = Clock::now();
    const bool ok = run_round(state);
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - t0).count());
    if (!ok) break;
  }
}

}  // namespace

int main(int argc, char** argv) {
  g_root = bench::scratch_folder("bench_long_jobs");
  paths::set_root(g_root.string());
  for (const char* dir : {"C/KPR", "C/AR_KPR", "E"}) fs::create_directories(g_root / dir);
  auto console = std::make_unique<StillConsole>();
  g_console = console.get();
  install_console(std::move(console));
  register_program_functions();
  USER_SYSTEM(15);
  // The parameter file the archive takes with the ledger's files.
  GCFGNS("QevKPR");
  use_book_directory();
  use_data_set();
  settings().date_format = "yyyy.mm.dd";
  // The parameter save takes its lock in the installation's directory.
  fs::create_directories(paths::to_host(installation_directory()));
  set_parameters();
  g_lines = bench::size_argument(argc, argv, "--lines=", bench::sized<size_t>(2000000, 20000));
  g_batch = bench::size_argument(argc, argv, "--batch=", bench::sized<size_t>(10000, 1000));
  const int rounds = bench::size_argument(argc, argv, "--rounds=", 1);
  const bool full = g_lines >= 2000000;
  make_data();
  if (rounds > 1) keep_the_made_data();
  std::fprintf(stderr, "book of %zu lines made\n", g_lines);

  // Every job has its line, one that never ran (a job before it failed)
  // with no figure.
  for (const std::string& name : {std::string(kArchive), posting_name(), std::string(kDecemberClose),
                                   std::string(kYearClose)})
    job(name);

  benchmark::RegisterBenchmark("BM_LongJobs", BM_LongJobs)
      ->UseManualTime()
      ->Unit(benchmark::kMillisecond)
      ->Iterations(rounds);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  const bool show = std::getenv("KPR_BENCH_SHOW_STILL") != nullptr;
  for (const JobFigure& j : g_jobs) {
    const double still = bench::greatest(j.still);
    const std::string goal =
        bench::at_most_at_size(full, "2000000 lines", j.name + ", longest still stretch", still, 0.5, " s");
    std::printf("%s in a book of %zu lines: %.3f s, longest stretch with the terminal unchanged %.2f s %s\n",
                j.name.c_str(), g_lines, bench::median(j.seconds), still, goal.c_str());
    if (show && j.longest >= 0)
      std::printf("---- as it began:\n%s\n---- as it ended:\n%s\n----\n", j.still_from.c_str(), j.still_to.c_str());
  }
  return bench::exit_status();
}
