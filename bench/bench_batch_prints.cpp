// The cost of a line in the prints that name users and codes: a batch of N
// lines in posting orders of two lines, every other order of user " 0",
// whom no row holds (a batch line's user when nobody logged in), the others
// of 20 users in turn, and a book of the same N lines in month 12, each
// printed whole into a print file:
//   - the batch's full register (each order's user) and its summary;
//   - the book's posting orders by number and by date (each line's user
//     and code), the turnovers by column (each line's user) and the
//     annual statement of month 12 (each line's code).
// The users table is closed, as the prints find it outside a session, so
// that a look-up of a user opens it. The baseline, in the same round: one
// such look-up (WEZ_UZYT: the table opened, the number sought, the table
// closed). Each print's time a line against it shows whether a line holds
// a table read; goal: at most 0.1 (a line costs a tenth of one look-up at
// most). Each print's write calls to the print file a line show whether the
// printer channel writes in large pieces (on a shared folder every call is
// a round trip); goal: at most 0.01, and the JSON output carries them as
// counters. N is 20,000, or 2,000 with KPR_BENCH_SMALL=1; --lines=N sets
// another. Every figure is the median of the rounds; a print that prints
// nothing makes the run fail.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "bench/bench_scratch.h"
#include "bench/bench_goals.h"
#include "bench/bench_size.h"
#include "data/table_access.h"
#include "framework/print_channel/print_channel.h"
#include "framework/startup/startup.h"
#include "framework/users/users.h"
#include "ledger/archive_years.h"
#include "ledger/book/book_printouts.h"
#include "ledger/book/posting_order_printouts.h"
#include "ledger/ledger_tables.h"
#include "ledger/register_all.h"
#include "platform/console/memory_console.h"
#include "platform/core/dates.h"
#include "platform/core/functions.h"
#include "platform/core/settings.h"
#include "platform/core/variables.h"
#include "platform/table/work_area.h"
#include "platform/text/paths.h"

namespace {

using namespace kpr;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// A print looks for Esc between its pages: no key is there.
class PrintConsole : public MemoryConsole {
 protected:
  std::optional<Event> fetch(double seconds) override {
    if (seconds < 0 && script_left() == 0) return std::nullopt;
    return MemoryConsole::fetch(seconds);
  }
};

constexpr int kUsers = 20;
constexpr int kLookUps = 20;
const std::string kLedger = "C:\\KPR\\";
const std::string kBatch = "C:\\KPR\\PACZ\\";

fs::path g_root;
PrintConsole* g_console = nullptr;
size_t g_lines = 0;
std::vector<double> g_look_up;

struct Print {
  const char* name;
  std::function<void()> keys;
  std::function<long()> run;
  bool batch;
  std::vector<double> seconds = {};
  std::vector<double> writes = {};
  long lines = 0;
  uintmax_t bytes = 0;
};
std::vector<Print> g_prints;

std::string code_of(size_t i) {
  static const int columns[] = {7, 8, 10, 11, 13};
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02d%03zu", columns[i % 5], i % 40 / 5);
  return buf;
}

// Line i's fields, in the batch and in the book alike.
void put_line(table::Area& t, size_t i) {
  const Date d = make_date(2024, 12, int(i % 28) + 1);
  t.put("NRDOW", Value("PK" + std::to_string(i / 2 + 1)));
  t.put("NR_POZ", Value(double(i % 2 + 1)));
  t.put("KONTO", Value(code_of(i)));
  t.put("WARTOSC", Value::num(double(i % 100000 + 1) / 100, 2, 17));
  t.put("DATA_K", Value(d));
  t.put("DATA_DOW", Value(d));
  t.put("DATA_OP", Value(d));
  t.put("FAKTURA", Value("FV/" + std::to_string(i)));
  t.put("TRESC", Value("Pozycja " + std::to_string(i)));
  const size_t order = i / 2;
  t.put("NR_UZYTK", Value(user_number_key(std::to_string(order % 2 == 0 ? 0 : order / 2 % kUsers + 1))));
}

void make_data() {
  fs::create_directories(paths::to_host(installation_directory()));
  if (!VANTOPEN(kUsersTable, {}, "APE")) std::exit(1);
  {
    table::AreaScope scope(kUsersTable);
    for (int u = 1; u <= kUsers; ++u) {
      UserRow row;
      row.number = std::to_string(u);
      row.ident = "OPER" + std::to_string(u);
      row.name = "Nowak";
      if (!append_user_row(row)) std::exit(1);
    }
  }
  VANTCLOSE(Value(kUsersTable));

  fs::create_directories(paths::to_host(kBatch));
  if (!ARCHOPEN(kpr_table::BatchLines, {}, "APEX", {}, Value(kBatch))) std::exit(1);
  table::Area& batch = table::area(kpr_table::BatchLines);
  for (size_t i = 0; i < g_lines; ++i) {
    batch.append_blank();
    put_line(batch, i);
  }
  batch.commit();
  batch.close();

  if (!ARCHOPEN(kpr_table::Book, {}, "APEX")) std::exit(1);
  table::Area& book = table::area(kpr_table::Book);
  book.clear_orders();
  for (size_t i = 0; i < g_lines; ++i) {
    book.append_blank();
    put_line(book, i);
    book.put("MM", Value("12"));
    book.put("LP", Value(std::to_string(i + 1)));
  }
  book.commit();
  book.close();
  if (!ARCHOPEN(kpr_table::Book, {}, "PEI")) std::exit(1);
  VANTCLOSE(Value(kpr_table::Book));

  // The column register and definitions, which give the codes their names
  // and pictures.
  for (int id : {kpr_table::ColumnRegister, kpr_table::ColumnDefinitions}) {
    if (!ARCHOPEN(id, {}, "APE")) std::exit(1);
    table::Area& t = table::area(id);
    for (size_t c = 0; c < 40; ++c) {
      if (id == kpr_table::ColumnDefinitions && c >= 5) continue;
      t.append_blank();
      t.put("KONTO", Value(id == kpr_table::ColumnRegister ? code_of(c) : code_of(c).substr(0, 2)));
      t.put("NAZWA", Value("Kolumna " + code_of(c)));
      if (id == kpr_table::ColumnDefinitions) t.put("STRUKT", Value("##-###"));
    }
    t.commit();
    VANTCLOSE(Value(id));
  }
  bench::settle_on_disk(g_root);
}

double seconds_of(const std::function<void()>& f) {
  const auto t0 = Clock::now();
  f();
  return std::chrono::duration<double>(Clock::now() - t0).count();
}

// A case that failed leaves no figure of its round (bench_goals.h).
bool measure_look_up(benchmark::State& state) {
  std::vector<double> each;
  bool found = true;
  for (int i = 0; i < kLookUps && found; ++i) {
    std::string ident;
    each.push_back(seconds_of([&] { ident = WEZ_UZYT(std::to_string(i % kUsers + 1)); }));
    found = !ident.empty();
  }
  const bool ok = bench::case_ok(state, "look-up", found, "no user found");
  g_look_up.push_back(bench::case_time(bench::median(each), ok));
  return ok;
}

bool open_tables(bool batch) {
  table::close_all();
  return batch ? ARCHOPEN(kpr_table::BatchLines, {}, "", {}, Value(kBatch))
               : ARCHOPEN(kpr_table::ColumnRegister) && ARCHOPEN(kpr_table::Book, Value("OBR"));
}

// Each print once; false when one failed.
bool measure_prints(benchmark::State& state) {
  const fs::path out = g_root / "C" / "OUT.PRN";
  for (Print& p : g_prints) {
    std::string trouble;
    if (!open_tables(p.batch)) trouble = std::string("the tables of ") + p.name + " do not open";
    fs::remove(out);
    if (trouble.empty() && !USTAW_SETPRN(Value("C:\\OUT.PRN"))) trouble = "no print file";
    if (trouble.empty() && g_console->script_left() != 0) trouble = "keys left over before a print";
    long printed = 0;
    double seconds = 0, writes = 0;
    if (trouble.empty()) {
      p.keys();
      const long writes_before = print_file_writes();
      seconds = seconds_of([&] { printed = p.run(); });
      close_print_channel();
      writes = double(print_file_writes() - writes_before);
      p.lines = printed;
      p.bytes = fs::exists(out) ? fs::file_size(out) : 0;
      if (printed <= 0) trouble = std::string(p.name) + " printed nothing";
    }
    fs::remove(out);
    const bool ok = bench::case_ok(state, p.name, trouble.empty(), trouble);
    p.seconds.push_back(bench::case_time(seconds, ok));
    p.writes.push_back(bench::case_time(writes, ok));
    if (!ok) return false;
  }
  table::close_all();
  return true;
}

void BM_BatchPrints(benchmark::State& state) {
  for (auto _ : state) {
    bool ok = false;
    try {
      ok = measure_look_up(state) && measure_prints(state);
    } catch (const std::exception& e) {
      ok = bench::case_ok(state, "batch prints", false, e.what());
    }
    state.SetIterationTime(ok ? g_prints.front().seconds.back() : 0);
    if (!ok) break;
  }
  for (const Print& p : g_prints)
    state.counters[std::string(p.name) + " writes a line"] = bench::median(p.writes) / double(g_lines);
}

BENCHMARK(BM_BatchPrints)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  g_root = bench::scratch_folder("bench_batch_prints");
  fs::create_directories(g_root / "C");
  paths::set_root(g_root.string());
  // The prints' range index is made in the current folder.
  fs::current_path(g_root);
  auto console = std::make_unique<PrintConsole>();
  g_console = console.get();
  install_console(std::move(console));
  register_all_functions();
  functions::add("SETDRVRPATH", [](std::span<Value> a) -> Value {
    return Value(arg(a, 1).is_text() && arg(a, 1).text() == "15_KPR" ? kLedger : std::string());
  });
  settings().date_format = "yyyy.mm.dd";
  vars::set("MEMMC", Value("202401"));
  vars::set("MEMMM", Value("12"));
  vars::set("MEMDLK", Value(5));
  vars::set("MEMWAR", Value("9,999,999.99"));
  vars::set("MEMCHNGBK", Value(""));
  vars::set("PRNPRZER", Value(1));
  vars::set("PACZ_MCKS", Value("12"));
  vars::set("PACZ_NR", Value("BENCH"));
  g_lines = bench::size_argument(argc, argv, "--lines=", bench::sized<size_t>(20000, 2000));
  make_data();
  std::fprintf(stderr, "batch and book of %zu lines made\n", g_lines);

  auto page_down = [] { g_console->script_keys({key::PgDn}); };
  auto december = [] {
    for (int m = 1; m < 12; ++m) g_console->script_keys({key::Down});
    g_console->script_keys({key::Space, key::Enter});
  };
  g_prints = {
      {"batch register", page_down, [] { return WYDDOW("REJESTR", kpr_table::BatchLines, false, "12", false); }, true},
      {"batch sums", page_down, [] { return WYDSUMDOW("REJESTR", kpr_table::BatchLines, false, "12", false); }, true},
      {"posting orders by number", page_down, [] { return DRUKDOW("", "NR", kpr_table::Book, false, "12", false); }, false},
      {"posting orders by date", page_down, [] { return DRUKDOW("", "DA", kpr_table::Book, false, "12", false); }, false},
      {"turnovers by column", page_down, [] { return DRUKOBR1(false, "OR", false); }, false},
      {"annual statement 12", december, [] { return DRUKROCZ1(false, false); }, false},
  };

  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  const double look_up = bench::median(g_look_up);
  std::printf("one look-up of a user in the closed users table: %.1f us\n", look_up * 1e6);
  for (const Print& p : g_prints) {
    const double line = bench::median(p.seconds) / double(g_lines);
    const double of_look_up = bench::ratio(line, look_up);
    const double writes = bench::median(p.writes) / double(g_lines);
    std::printf("%s of %zu lines: %.3f s, %.1f us a line, %.3f of a look-up %s; %.0f write calls, "
                "%.4f a line %s; %ld lines, %ju bytes printed\n",
                p.name, g_lines, bench::median(p.seconds), line * 1e6, of_look_up,
                bench::at_most(std::string(p.name) + ", a line / a look-up", of_look_up, 0.1).c_str(),
                bench::median(p.writes), writes,
                bench::at_most(std::string(p.name) + ", write calls a line", writes, 0.01).c_str(), p.lines, p.bytes);
  }
  return bench::exit_status();
}
