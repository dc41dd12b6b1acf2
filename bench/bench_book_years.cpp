// A book of years: two books of N and n lines (2,000,000 and 20,000, or
// 20,000 and 2,000 with KPR_BENCH_SMALL=1; --big=N and --small=N set
// others, --rounds=N the rounds, 3 unless told), months 01 to 11 with the
// book's seven indexes, month 11 of M lines in both (1,000, or half the
// small book when that is less), and the jobs whose cost must not grow
// with the book, each at both sizes:
//   - the opening of the book with its indexes after a clean close (the
//     best of three), beside its floor: the least any opening of the same
//     eight files must do, each opened, its header read and its opening's
//     lock taken by plain system calls, the best of five. The floor is
//     shown below the opening at each size (a floor above it would say
//     nothing, and is printed as a missed goal); the goal is that the
//     opening does not grow with the book (the big book's at most 1.5
//     times the small one's);
//   - posting a batch of B lines (10,000, or 1,000 small) into each book
//     (goal: the big book's at most 1.3 times the small one's);
//   - the book view's first screen (month by month) of the big book
//     (goal: at most 0.3 s);
//   - the annual statement of months 01 to 11, the posting-order prints
//     (the register, its sums, the orders by date and by number) of the
//     whole months 01 to 11 and the turnovers of every column, each into a
//     print file; the book's seven indexes built again ("8 Indeksowanie
//     zbiorów"); the seven mended in place at the next move of a
//     workstation holding the book after a writer died with them marked;
//     and the first opening after a restore, which finds no index and
//     builds all seven: each with its time and the peak of the heap while
//     it runs (goal: at most 64 MB each in the big book), and the longest
//     stretch it left the screen unchanged;
//   - the same posting-order prints of month 11 alone, each the first
//     print after the book is opened (goal: the big book's at most 1.5
//     times the small one's: a month's print costs the month).
// Every figure is the median of the rounds (the heap's peak the greatest),
// both sizes measured side by side in each round. A job that fails makes
// the run fail; a goal missed is printed as missed (bench/bench_goals.h).

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

#include "bench/bench_batch_lines.h"
#include "bench/bench_goals.h"
#include "bench/bench_scratch.h"
#include "bench/bench_size.h"
#include "data/table_access.h"
#include "data/table_catalogue.h"
#include "data/table_opener.h"
#include "framework/print_channel/print_channel.h"
#include "framework/startup/startup.h"
#include "framework/users/users.h"
#include "ledger/archive_years.h"
#include "ledger/batches/batch_directories.h"
#include "ledger/book/book_printouts.h"
#include "ledger/book/book_views.h"
#include "ledger/book/posting_order_printouts.h"
#include "ledger/ledger_codes.h"
#include "ledger/ledger_tables.h"
#include "ledger/posting/posting.h"
#include "ledger/register_all.h"
#include "bench/bench_still_console.h"
#include "platform/console/memory_console.h"
#include "platform/core/dates.h"
#include "platform/core/functions.h"
#include "platform/core/settings.h"
#include "platform/core/variables.h"
#include "platform/ntx/ntx_file.h"
#include "platform/table/byte_locks.h"
#include "platform/table/index_writers.h"
#include "platform/table/work_area.h"
#include "platform/text/mem.h"
#include "platform/text/paths.h"

// --- The heap, counted -------------------------------------------------------------

// Every allocation of the process passes through here, so that the peak of
// the heap while a job runs can be told.
namespace {
std::atomic<int64_t> g_heap{0}, g_heap_peak{0};
void heap_add(void* p) {
  if (!p) return;
  const int64_t now = g_heap.fetch_add(int64_t(malloc_usable_size(p)), std::memory_order_relaxed) +
                      int64_t(malloc_usable_size(p));
  int64_t peak = g_heap_peak.load(std::memory_order_relaxed);
  while (now > peak && !g_heap_peak.compare_exchange_weak(peak, now, std::memory_order_relaxed)) {
  }
}
void heap_drop(void* p) {
  if (p) g_heap.fetch_sub(int64_t(malloc_usable_size(p)), std::memory_order_relaxed);
}
}  // namespace

extern "C" {
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void* __libc_memalign(size_t, size_t);
void __libc_free(void*);

void* malloc(size_t n) {
  void* p = __libc_malloc(n);
  heap_add(p);
  return p;
}
void* calloc(size_t n, size_t m) {
  void* p = __libc_calloc(n, m);
  heap_add(p);
  return p;
}
void* realloc(void* old, size_t n) {
  heap_drop(old);
  void* p = __libc_realloc(old, n);
  heap_add(p ? p : (n ? old : nullptr));
  return p;
}
void free(void* p) {
  heap_drop(p);
  __libc_free(p);
}
void* memalign(size_t a, size_t n) {
  void* p = __libc_memalign(a, n);
  heap_add(p);
  return p;
}
void* aligned_alloc(size_t a, size_t n) { return memalign(a, n); }
int posix_memalign(void** out, size_t a, size_t n) {
  *out = memalign(a, n);
  return *out ? 0 : ENOMEM;
}
}

namespace {

using namespace kpr;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// The time of the first wait for a key since it was last armed: the first
// screen stands then.
class TimingConsole : public StillConsole {
 public:
  void arm() { first_wait_.reset(); }
  std::optional<Clock::time_point> first_wait() const { return first_wait_; }

 protected:
  std::optional<Event> fetch(double seconds) override {
    if (!first_wait_ && seconds >= 0) first_wait_ = Clock::now();
    return StillConsole::fetch(seconds);
  }

 private:
  std::optional<Clock::time_point> first_wait_;
};

fs::path g_root;
TimingConsole* g_console = nullptr;
size_t g_sizes[2] = {0, 0};  // small, big
size_t g_batch = 0;
// The lines of month 11, alike in both books: the one month printed.
constexpr int kOneMonth = 11;
size_t g_month_lines = 0;
int g_round = 0;

struct Figures {
  std::vector<double> open_checked, open_floor, posting;
};
Figures g_fig[2];
std::vector<double> g_view;
// A job measured with the heap's peak while it runs: a print (with the
// size of its print file), the rebuild of the indexes, an opening.
struct JobFigure {
  std::string name;
  std::vector<double> seconds, peak_mb, still;
  uintmax_t bytes = 0;  // of the print file
};
std::vector<JobFigure> g_jobs[2];

JobFigure& job(int which, const std::string& name) {
  for (JobFigure& j : g_jobs[which])
    if (j.name == name) return j;
  g_jobs[which].push_back({name, {}, {}, {}, 0});
  return g_jobs[which].back();
}

// Runs the job (which answers whether it did its work) and keeps its time
// and the heap's peak above what was held when it started; a job that
// failed keeps no figure (bench_goals.h). False when it failed.
template <class F>
bool measure_job(benchmark::State& state, int which, const std::string& name, F&& run,
                 const std::string& why = "it failed") {
  JobFigure& j = job(which, name);
  g_heap_peak.store(g_heap.load());
  const int64_t before = g_heap.load();
  const auto t0 = Clock::now();
  g_console->start_still();
  const bool done = run();
  const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
  const bool ok = bench::case_ok(state, name, done, why);
  j.seconds.push_back(bench::case_time(seconds, ok));
  j.still.push_back(bench::case_time(g_console->longest_still(), ok));
  j.peak_mb.push_back(bench::case_time(double(g_heap_peak.load() - before) / (1 << 20), ok));
  return ok;
}

std::string dir_of(int which) { return which == 0 ? "C:\\MALA\\" : "C:\\DUZA\\"; }

void use_directory(const std::string& dir) {
  functions::add("SETDRVRPATH", [dir](std::span<Value> a) -> Value {
    return Value(arg(a, 1).is_text() && arg(a, 1).text() == "15_KPR" ? dir : std::string());
  });
}

void make_book(int which) {
  const std::string dir = dir_of(which);
  fs::create_directories(paths::to_host(dir));
  use_directory(dir);
  if (!ARCHOPEN(kpr_table::Book, {}, "APEX")) std::exit(1);
  table::Area& book = table::area(kpr_table::Book);
  book.clear_orders();
  // Months 01 to 10 share the book but for the last lines, month 11's,
  // appended last as posting appends a month.
  const size_t month_starts = g_sizes[which] - g_month_lines;
  for (size_t i = 0; i < g_sizes[which]; ++i) {
    book.append_blank();
    const int month = i >= month_starts ? kOneMonth : int(i % (kOneMonth - 1)) + 1;
    book.put("KONTO", Value(bench::column_code(i)));
    book.put("MM", Value(STRMCFIN(month)));
    book.put("NRDOW", Value("B" + std::to_string(i / 10)));
    book.put("NR_POZ", Value(double(i % 10 + 1)));
    book.put("LP", Value(std::to_string(i % 100000 + 1)));
    book.put("WARTOSC", Value::num(double(i % 1000 + 1), 2, 17));
    const Date d = make_date(2024, month, int(i % 28) + 1);
    book.put("DATA_K", Value(d));
    book.put("DATA_OP", Value(d));
    book.put("DATA_DOW", Value(d));
  }
  book.commit();
  book.close();
  if (!ARCHOPEN(kpr_table::Book, {}, "PEI")) std::exit(1);
  VANTCLOSE(Value(kpr_table::Book));
  for (int id : {kpr_table::ColumnRegister, kpr_table::ColumnDefinitions}) {
    if (!ARCHOPEN(id, {}, "APE")) std::exit(1);
    if (id == kpr_table::ColumnRegister) {
      table::Area& kso = table::area(id);
      for (size_t c = 0; c < bench::kColumnCodes; ++c) {
        kso.append_blank();
        kso.put("KONTO", Value(bench::column_code(c)));
        kso.put("NAZWA", Value("Kolumna " + bench::column_code(c)));
      }
      kso.commit();
    }
    VANTCLOSE(Value(id));
  }
}

template <class F>
double seconds_of(F&& f) {
  const auto t0 = Clock::now();
  f();
  return std::chrono::duration<double>(Clock::now() - t0).count();
}

// The least any opening of the book must do with its eight files: each
// opened, its header read (the table's with its fields, an index's page),
// its size asked and its opening's lock taken, by plain system calls; the
// best of five tries. Nothing is checked and nothing is kept. No figure
// when a file could not be read so.
double opening_floor(benchmark::State& state, const std::vector<std::string>& files) {
  double best = 0;
  for (int attempt = 0; attempt < 5; ++attempt) {
    std::vector<int> fds;
    bool ok = true;
    const double s = seconds_of([&] {
      for (size_t i = 0; i < files.size(); ++i) {
        const int fd = ::open(files[i].c_str(), O_RDWR | O_CLOEXEC);
        if (fd < 0) {
          ok = false;
          continue;
        }
        fds.push_back(fd);
        struct stat st;
        uint8_t head[1024];
        ok = ok && ::fstat(fd, &st) == 0;
        if (i == 0) {
          // The table's first 32 bytes tell how long its header is.
          ok = ok && ::pread(fd, head, 32, 0) == 32;
          const size_t len = size_t(head[8] | head[9] << 8);
          std::vector<uint8_t> fields(len > 32 ? len - 32 : 0);
          ok = ok && ::pread(fd, fields.data(), fields.size(), 32) == ssize_t(fields.size());
        } else {
          ok = ok && ::pread(fd, head, sizeof head, 0) == ssize_t(sizeof head);
        }
        struct flock fl {};
        fl.l_type = F_RDLCK;
        fl.l_whence = SEEK_SET;
        fl.l_start = off_t(table::lock_offsets::kOpenMode);
        fl.l_len = 1;
        ok = ok && ::fcntl(fd, F_OFD_SETLK, &fl) == 0;
      }
      for (int fd : fds) ::close(fd);
    });
    if (!bench::case_ok(state, "opening floor", ok, "the floor of the opening could not open the book's files"))
      return bench::case_time(s, false);
    if (attempt == 0 || s < best) best = s;
  }
  return best;
}

// The opener's opening of the book, and its floor.
void measure_openings(benchmark::State& state, int which) {
  const std::string dir = dir_of(which);
  use_directory(dir);
  Value def = VANTPREPARE(VANTFILE(kpr_table::Book), {}, {}, Value(dir));
  std::vector<std::string> files{paths::to_host(dir + at(def, td::File).text())};
  for (const Value& i : at(def, td::Indexes).arr()) files.push_back(paths::to_host(dir + at(i, idx::File).text()));
  // The best of three, as the floor is: the first after a close pays for
  // what the close left to the system, which neither size meets alike.
  double best = 0;
  for (int attempt = 0; attempt < 3; ++attempt) {
    bool ok = true;
    const double s = seconds_of([&] {
      ERASECHECKED();
      ok = ARCHOPEN(kpr_table::Book, {}, "PH");
    });
    const bool opened = bench::case_ok(state, "opening", ok && table::area(kpr_table::Book).order_count() == 7,
                                       "the book does not open");
    VANTCLOSE(Value(kpr_table::Book));
    if (!opened) {
      best = bench::case_time(s, false);
      break;
    }
    if (attempt == 0 || s < best) best = s;
  }
  g_fig[which].open_checked.push_back(best);
  g_fig[which].open_floor.push_back(opening_floor(state, files));
}

// The book's indexes built again, as "8 Indeksowanie zbiorów" builds them;
// then the mend of all seven in place by a workstation holding the book
// after a writer died with them marked (the marks written as it leaves
// them, the change counter moved with them); then the opening after a
// restore, which erases them.
void measure_index_builds(benchmark::State& state, int which) {
  const std::string dir = dir_of(which);
  use_directory(dir);
  const bool built = measure_job(state, which, "the book's seven indexes built again", [] {
    return ARCHOPEN(kpr_table::Book, {}, "PEI") && table::area(kpr_table::Book).order_count() == 7;
  });
  VANTCLOSE(Value(kpr_table::Book));
  if (!built) return;
  Value def = VANTPREPARE(VANTFILE(kpr_table::Book), {}, {}, Value(dir));
  std::vector<std::string> indexes;
  for (const Value& i : at(def, td::Indexes).arr()) indexes.push_back(paths::to_host(dir + at(i, idx::File).text()));

  const char* mend = "the seven indexes mended after a dead writer";
  ERASECHECKED();
  if (!bench::case_ok(state, mend, ARCHOPEN(kpr_table::Book, {}, "PH"), "the book does not open to be mended")) return;
  for (const std::string& i : indexes) {
    const int fd = ::open(i.c_str(), O_RDWR | O_CLOEXEC);
    uint8_t counter[2] = {};
    const uint8_t mark[4] = {1, 0, 0, 0};
    bool marked = fd >= 0 && ::pread(fd, counter, 2, 2) == 2;
    const uint16_t moved = uint16_t((counter[0] | counter[1] << 8) + 1);
    counter[0] = uint8_t(moved & 0xFF);
    counter[1] = uint8_t(moved >> 8);
    marked = marked && ::pwrite(fd, mark, 4, off_t(ntx::kChangeMarkAt)) == 4 && ::pwrite(fd, counter, 2, 2) == 2;
    if (fd >= 0) ::close(fd);
    if (!bench::case_ok(state, mend, marked, "the indexes could not be marked")) return;
  }
  const uint64_t mended = table::indexes_mended();
  table::area(kpr_table::Book).set_order(1);
  const bool whole = measure_job(state, which, mend, [&] {
    table::area(kpr_table::Book).go_top();
    return table::indexes_mended() - mended == 7;
  });
  VANTCLOSE(Value(kpr_table::Book));
  if (!whole) return;

  for (const std::string& i : indexes) fs::remove(i);
  measure_job(state, which, "the first opening after a restore (seven indexes built)", [] {
    ERASECHECKED();
    return ARCHOPEN(kpr_table::Book, {}, "PH") && table::area(kpr_table::Book).order_count() == 7;
  });
  VANTCLOSE(Value(kpr_table::Book));
}

void measure_posting(benchmark::State& state, int which) {
  const std::string dir = dir_of(which);
  use_directory(dir);
  const int run = g_round * 2 + which;
  bench::write_batch("C:\\PACZ\\", g_batch, "R" + std::to_string(run) + "K", 12, "BENCH" + std::to_string(run));
  bench::settle_on_disk(paths::to_host("C:\\PACZ\\"));
  PUTDIRPACZ(Value("C:\\PACZ\\"));
  PrivateScope names;
  names.declare("PACZ_NR");
  names.declare("PACZ_MCKS");
  bool posted = false;
  const double seconds = seconds_of([&] { posted = KPRDOP(); });
  g_fig[which].posting.push_back(bench::case_time(seconds, bench::case_ok(state, "posting", posted, "the batch was not posted")));
  table::close_all();
}

void measure_view(benchmark::State& state) {
  use_directory(dir_of(1));
  g_console->script_keys({key::Esc});
  g_console->arm();
  const auto t0 = Clock::now();
  EWID_OBR("T", false);
  const bool shown = bench::case_ok(state, "book view", g_console->first_wait().has_value(), "the book view showed nothing");
  g_view.push_back(shown ? std::chrono::duration<double>(*g_console->first_wait() - t0).count()
                         : bench::case_time(0, false));
  table::close_all();
}

void choose_months(int first, int last) {
  for (int m = 1; m <= last; ++m) {
    if (m >= first) g_console->script_keys({key::Space});
    if (m < last) g_console->script_keys({key::Down});
  }
  g_console->script_keys({key::Enter});
}

struct Print {
  std::string name;
  std::function<void()> keys;
  std::function<long()> run;
};

bool open_for_prints(benchmark::State& state) {
  table::close_all();
  return bench::case_ok(state, "prints", ARCHOPEN(kpr_table::ColumnRegister) && ARCHOPEN(kpr_table::Book, Value("OBR")),
                        "the book does not open for the prints");
}

// Each print into a print file, as a job. With `fresh` the book is opened
// anew before each: it is the first print after the opening.
void run_prints(benchmark::State& state, int which, const std::vector<Print>& prints, bool fresh) {
  if (!fresh && !open_for_prints(state)) return;
  for (const Print& p : prints) {
    if (fresh && !open_for_prints(state)) return;
    const fs::path out = g_root / "C" / "OUT.PRN";
    fs::remove(out);
    const bool ready = USTAW_SETPRN(Value("C:\\OUT.PRN")) && g_console->script_left() == 0;
    const bool printed = measure_job(
        state, which, p.name,
        [&] {
          if (!ready) return false;
          p.keys();
          return p.run() > 0;
        },
        ready ? "it printed nothing" : "no print file, or keys left over before the print");
    close_print_channel();
    job(which, p.name).bytes = fs::exists(out) ? fs::file_size(out) : 0;
    if (printed && std::getenv("KPR_BENCH_KEEP_PRINTS"))
      fs::rename(out, g_root.parent_path() / (p.name + " " + std::to_string(g_sizes[which]) + ".prn"));
    fs::remove(out);
  }
  table::close_all();
}

// The posting-order prints of the one month both books hold alike.
std::vector<Print> month_prints() {
  auto page_down = [] { g_console->script_keys({key::PgDn}); };
  const std::string month = STRMCFIN(kOneMonth);
  const std::string of = " of month " + month;
  return {
      {"posting-order register" + of, page_down,
       [month] { return WYDDOW("REJESTR", kpr_table::Book, false, month, false); }},
      {"posting-order sums" + of, page_down,
       [month] { return WYDSUMDOW("REJESTR", kpr_table::Book, false, month, false); }},
      {"posting orders by date" + of, page_down,
       [month] { return DRUKDOW("", "DA", kpr_table::Book, false, month, false); }},
      {"posting orders by number" + of, page_down,
       [month] { return DRUKDOW("", "NR", kpr_table::Book, false, month, false); }},
  };
}

void measure_prints(benchmark::State& state, int which) {
  use_directory(dir_of(which));
  // The range left blank: every posting order, every column.
  auto page_down = [] { g_console->script_keys({key::PgDn}); };
  const std::string months = "0102030405060708091011";
  const std::vector<Print> prints = {
      {"annual statement 01-11", [] { choose_months(1, 11); }, [] { return DRUKROCZ1(false, false); }},
      {"posting-order register 01-11", page_down,
       [&] { return WYDDOW("REJESTR", kpr_table::Book, false, months, false); }},
      {"posting-order sums 01-11", page_down,
       [&] { return WYDSUMDOW("REJESTR", kpr_table::Book, false, months, false); }},
      {"posting orders by date 01-11", page_down,
       [&] { return DRUKDOW("", "DA", kpr_table::Book, false, months, false); }},
      {"posting orders by number 01-11", page_down,
       [&] { return DRUKDOW("", "NR", kpr_table::Book, false, months, false); }},
      {"turnovers of every column 01-11", page_down, [] { return DRUKOBR1(false, "OR", false); }},
  };
  run_prints(state, which, prints, false);
  run_prints(state, which, month_prints(), true);
}

void BM_BookOfYears(benchmark::State& state) {
  for (auto _ : state) {
    ++g_round;
    try {
      for (int which : {0, 1}) measure_openings(state, which);
      for (int which : {0, 1}) measure_posting(state, which);
      measure_view(state);
      for (int which : {0, 1}) measure_prints(state, which);
      for (int which : {0, 1}) measure_index_builds(state, which);
    } catch (const std::exception& e) {
      bench::case_ok(state, "round " + std::to_string(g_round), false, e.what());
    } catch (...) {
      bench::case_ok(state, "round " + std::to_string(g_round), false, "an error unhandled");
    }
    table::close_all();
    const bool failed = state.error_occurred();
    state.SetIterationTime(failed ? 0 : g_fig[1].open_checked.back());
    if (failed) break;
  }
}

}  // namespace

int main(int argc, char** argv) {
  g_root = bench::scratch_folder("bench_book_years");
  fs::create_directories(g_root / "C");
  paths::set_root(g_root.string());
  // The prints' range index is made in the current folder.
  fs::current_path(g_root);
  auto console = std::make_unique<TimingConsole>();
  g_console = console.get();
  install_console(std::move(console));
  register_all_functions();
  settings().date_format = "yyyy.mm.dd";
  vars::set("MEMMC", Value("202401"));
  vars::set("MEMMM", Value("12"));
  vars::set("MEMDLK", Value(5));
  vars::set("MEMWAR", Value("9,999,999.99"));
  vars::set("MEMRENAM", Value(true));
  vars::set("MEMCHNGBK", Value(""));
  vars::set("PRNPRZER", Value(1));
  g_sizes[1] = bench::size_argument(argc, argv, "--big=", bench::sized<size_t>(2000000, 20000));
  g_sizes[0] = bench::size_argument(argc, argv, "--small=", bench::sized<size_t>(20000, 2000));
  g_batch = bench::sized<size_t>(10000, 1000);
  g_month_lines = std::min<size_t>(1000, g_sizes[0] / 2);
  // The users table the prints name the lines' users from.
  fs::create_directories(paths::to_host(installation_directory()));
  if (!VANTOPEN(3, {}, "APE")) std::exit(1);
  {
    table::AreaScope scope(3);
    UserRow u;
    u.number = " 1";
    u.ident = "OLA";
    u.name = "Nowak";
    if (!append_user_row(u)) std::exit(1);
  }
  VANTCLOSE(Value(3));
  for (int which : {0, 1}) {
    make_book(which);
    std::fprintf(stderr, "book of %zu lines made\n", g_sizes[which]);
  }

  const int rounds = bench::size_argument(argc, argv, "--rounds=", 3);
  benchmark::RegisterBenchmark("BM_BookOfYears", BM_BookOfYears)
      ->UseManualTime()
      ->Unit(benchmark::kMillisecond)
      ->Iterations(rounds);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  using bench::ratio;
  double opening[2];
  for (int which : {0, 1}) {
    const double checked = bench::median(g_fig[which].open_checked), floor = bench::median(g_fig[which].open_floor);
    opening[which] = checked;
    const std::string size = std::to_string(g_sizes[which]);
    std::printf("book of %zu lines: opening %.3f ms, its floor %.3f ms, floor <= opening: %s %s; posting %zu lines %.3f s\n",
                g_sizes[which], checked * 1e3, floor * 1e3, floor <= checked ? "yes" : "NO",
                bench::at_least("opening of the book of " + size + " lines / its floor", ratio(checked, floor), 1)
                    .c_str(),
                g_batch, bench::median(g_fig[which].posting));
  }
  const double open_ratio = ratio(opening[1], opening[0]);
  std::printf("opening of %zu lines / of %zu lines: ratio %.2f %s\n", g_sizes[1], g_sizes[0], open_ratio,
              bench::at_most("opening of the big book / of the small one", open_ratio, 1.5).c_str());
  const double post_ratio = ratio(bench::median(g_fig[1].posting), bench::median(g_fig[0].posting));
  std::printf("posting into %zu lines / into %zu lines: ratio %.2f %s\n", g_sizes[1], g_sizes[0], post_ratio,
              bench::at_most("posting into the big book / into the small one", post_ratio, 1.3).c_str());
  const double view = bench::median(g_view);
  std::printf("book view, first screen of %zu lines: %.3f s %s\n", g_sizes[1], view,
              bench::at_most("book view's first screen", view, 0.3, " s").c_str());
  for (const Print& p : month_prints()) {
    const double small = bench::median(job(0, p.name).seconds), big = bench::median(job(1, p.name).seconds);
    std::printf("%s (%zu lines), the first print after the opening: %.3f s in the book of %zu lines, %.3f s in the "
                "book of %zu lines, ratio %.2f %s\n",
                p.name.c_str(), g_month_lines, small, g_sizes[0], big, g_sizes[1], ratio(big, small),
                bench::at_most(p.name + ", the big book / the small one", ratio(big, small), 1.5).c_str());
  }
  for (int which : {0, 1})
    for (const JobFigure& j : g_jobs[which]) {
      const double peak = bench::greatest(j.peak_mb);
      std::printf("%s over %zu lines: %.3f s, ", j.name.c_str(), g_sizes[which], bench::median(j.seconds));
      if (j.bytes > 0) std::printf("%ju bytes printed, ", j.bytes);
      std::printf("longest stretch with the screen unchanged %.2f s, ", bench::greatest(j.still));
      std::printf("peak heap %.1f MB", peak);
      if (which == 1)
        std::printf(" %s", bench::at_most(j.name + " over " + std::to_string(g_sizes[1]) + " lines, peak heap", peak, 64,
                                          " MB")
                               .c_str());
      std::printf("\n");
    }
  return bench::exit_status();
}
