// Table engine speed against SQLite doing the same work in the same run:
// - appending N book-like records (the ledger's book table) without
//   indexes, then with its seven indexes, against SQLite inserting the same
//   rows in one transaction (without and with seven equivalent indexes);
//   the goal without indexes is at least 2 times SQLite's rate (the best
//   of five runs of each, the two engines by turns, after one run of each
//   that is not measured);
// - a full skip over the N records in index order against stepping an
//   ordered SQLite query through its index (the goal, shared: at least 3
//   times SQLite's speed, on either path, judged at N of 1,000,000 or more);
// - 100,000 random exact seeks against indexed SQLite look-ups (the same
//   goal);
// - a pass over a 200,000-line book in the order of its first index,
//   reading four fields of each record through the work area, shared
//   against the same pass exclusive (the goal: shared at most 1.5 times
//   the exclusive time);
// - 50,000 appends (2,000 small) to the book with its seven indexes by a
//   workstation sharing it, against the same appends exclusive: a shared
//   append puts the record's keys in with it, under the indexes' change
//   marks, and moves them again when the record is filled;
// - on the network path, the shared pass again while another process
//   changes a key of the book about every millisecond: how many read
//   leases the pass took while a change waited for the index.
// N is 1,000,000, or 10,000 with KPR_BENCH_SMALL=1 (and the book for the
// pass 2,000 lines); --rows=N sets another N (5,000,000 to see how the
// moves scale). KPR_BENCH_NETWORK_PATH=1 reads shared tables the way
// network file systems take (under read leases of the index, through the
// descriptor); the system calls per move on that path are printed. There
// the records read ahead are read with one call where the system offers an
// io_uring; KPR_BENCH_SEPARATE_READS=1 makes it read them one by one, to
// compare.
// Every reading case starts alike, whatever ran before it: the files,
// SQLite's and ours, written out, dropped from the system's cache and read
// into it again (KPR_BENCH_COLD=1 leaves them out of it), and the table
// opened afresh.

#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <new>
#include <thread>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_goals.h"
#include "bench/bench_scratch.h"
#include "bench/bench_size.h"
#include "platform/core/cp852.h"
#include "platform/core/dates.h"
#include "platform/core/settings.h"
#include "platform/expr/expr.h"
#include "platform/ntx/read_mapping.h"
#include "platform/ntx/read_together.h"
#include "platform/table/read_lease.h"
#include "platform/table/work_area.h"
#include "platform/text/paths.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace kpr;

size_t g_rows = 0;
size_t row_count() { return g_rows; }

const std::string& dir() {
  static std::string d = bench::scratch_folder("bench_table").string();
  return d;
}
std::string host(const std::string& name) { return dir() + "/" + name; }

const std::vector<table::FieldDef> kBook = {
    {"KONTO", 'C', 13, 0},  {"MM", 'C', 2, 0},       {"NRDOW", 'C', 10, 0},    {"TRESC", 'C', 60, 0},
    {"TRANS", 'C', 1, 0},   {"FAKTURA", 'C', 25, 0}, {"STR", 'C', 1, 0},       {"WARTOSC", 'N', 17, 2},
    {"DATA_K", 'D', 8, 0},  {"NR_UZYTK", 'C', 2, 0}, {"NR_POZ", 'N', 6, 0},    {"KOL_POZ", 'N', 2, 0},
    {"DATA_DOW", 'D', 8, 0}, {"DZIENNIK", 'C', 3, 0}, {"LP", 'C', 6, 0},       {"DATA_OP", 'D', 8, 0},
    {"NAZWA", 'C', 50, 0},  {"UWAGI", 'C', 60, 0},   {"NAZWAKOL", 'C', 50, 0},
};

struct IndexDef {
  const char* file;
  const char* key;
  const char* cond;
};
const std::vector<IndexDef> kIndexes = {
    {"KPRROCZ.NTX", "FIELD->KONTO+FIELD->MM+DTOS(FIELD->DATA_K)+FIELD->DZIENNIK+FIELD->LP", ""},
    {"KPRROCZ1.NTX", "FIELD->MM+FIELD->NRDOW+str(FIELD->NR_POZ,6)+str(FIELD->KOL_POZ,2)", ""},
    {"KPRROCZ2.NTX", "FIELD->MM+DTOS(FIELD->DATA_OP)+FIELD->LP", ""},
    {"KPRROCZ3.NTX", "FIELD->MM+DTOS(FIELD->DATA_OP)+FIELD->LP", "left(FIELD->KONTO,2) $ \"00;07;08;10;11;12;13;15\""},
    {"KPRDATA.NTX", "FIELD->DATA_OP", ""},
    {"KPRDAOP.NTX", "FIELD->KONTO+FIELD->MM+DTOS(FIELD->DATA_OP)+FIELD->DZIENNIK+FIELD->LP", ""},
    {"KPRORKL.NTX", "FIELD->NAZWA+FIELD->MM+DTOS(FIELD->DATA_OP)", ""},
};

// The rows, made once; both engines take the same values.
struct Row {
  std::string konto, mm, nrdow, tresc, faktura, str, nazwa, uwagi, nazwakol, lp;
  double wartosc;
  int nr_poz, kol_poz;
  Date data_k, data_dow, data_op;
};

const std::vector<Row>& rows() {
  static std::vector<Row> r = [] {
    std::mt19937 rng(42);
    std::vector<Row> out(row_count());
    for (size_t i = 0; i < out.size(); ++i) {
      Row& w = out[i];
      char b[64];
      snprintf(b, sizeof b, "%02u-%03u", unsigned(rng() % 17), unsigned(rng() % 40));
      w.konto = b;
      unsigned m = 1 + unsigned(rng() % 12);
      snprintf(b, sizeof b, "%02u", m);
      w.mm = b;
      snprintf(b, sizeof b, "%08u", unsigned(i / 7));
      w.nrdow = b;
      w.tresc = std::string("Zakup towarów handlowych wg faktury nr "_cp) + std::to_string(rng() % 100000);
      snprintf(b, sizeof b, "FV/%u/%02u/2024", unsigned(rng() % 10000), m);
      w.faktura = b;
      w.str = rng() % 2 ? "W" : "M";
      w.wartosc = double(rng() % 10000000) / 100;
      w.nr_poz = int(i % 999999) + 1;
      w.kol_poz = int(i % 7);
      w.data_k = make_date(2024, int(m), 1 + int(rng() % 28));
      w.data_dow = w.data_k;
      w.data_op = make_date(2024, int(m), 1 + int(rng() % 28));
      snprintf(b, sizeof b, "%6u", unsigned(i % 999999 + 1));
      w.lp = b;
      snprintf(b, sizeof b, "KLIENT%05u", unsigned(rng() % 20000));
      w.nazwa = b;
      w.uwagi = i % 3 ? "" : "uwagi do pozycji";
      w.nazwakol = std::string("Zakup towarów"_cp);
    }
    return out;
  }();
  return r;
}

std::string dbf_name(const char* name) { return std::string("C:\\") + name; }

void append_ours(bool with_indexes, const char* table = "KPRROCZ.DBF", size_t limit = SIZE_MAX,
                 const std::vector<IndexDef>& indexes = kIndexes, bool shared = false) {
  table::close_all();
  table::select(1);
  table::create(dbf_name(table), kBook);
  table::use(dbf_name(table), "OR", true);
  table::Area& a = table::current();
  if (with_indexes) {
    for (const IndexDef& d : indexes) {
      table::IndexSpec s;
      s.key_text = d.key;
      s.for_text = d.cond;
      a.build_order(dbf_name(d.file), s);
    }
    a.clear_orders();
    if (shared) {
      a.close();
      table::use(dbf_name(table), "OR", false);
    }
    for (const IndexDef& d : indexes) a.add_order(dbf_name(d.file));
  }
  size_t n = 0;
  for (const Row& w : rows()) {
    if (n++ == limit) break;
    a.append_blank();
    a.put(1, Value(w.konto));
    a.put(2, Value(w.mm));
    a.put(3, Value(w.nrdow));
    a.put(4, Value(w.tresc));
    a.put(5, Value("1"));
    a.put(6, Value(w.faktura));
    a.put(7, Value(w.str));
    a.put(8, Value::num(w.wartosc, 2));
    a.put(9, Value(w.data_k));
    a.put(10, Value(" 1"));
    a.put(11, Value(w.nr_poz));
    a.put(12, Value(w.kol_poz));
    a.put(13, Value(w.data_dow));
    a.put(14, Value("DZ "));
    a.put(15, Value(w.lp));
    a.put(16, Value(w.data_op));
    a.put(17, Value(w.nazwa));
    a.put(18, Value(w.uwagi));
    a.put(19, Value(w.nazwakol));
  }
  a.close();
}

sqlite3* g_db = nullptr;

void sql(const char* text) {
  char* err = nullptr;
  if (sqlite3_exec(g_db, text, nullptr, nullptr, &err) != SQLITE_OK) {
    std::fprintf(stderr, "sqlite: %s\n", err ? err : "?");
    sqlite3_free(err);
  }
}

void append_sqlite(bool with_indexes) {
  if (g_db) sqlite3_close(g_db);
  unlink(host("book.sqlite").c_str());
  sqlite3_open(host("book.sqlite").c_str(), &g_db);
  // The table engine does not force its writes to disk either.
  sql("PRAGMA synchronous=OFF");
  sql("CREATE TABLE book(konto TEXT, mm TEXT, nrdow TEXT, tresc TEXT, trans TEXT, faktura TEXT, str TEXT,"
      " wartosc REAL, data_k TEXT, nr_uzytk TEXT, nr_poz INTEGER, kol_poz INTEGER, data_dow TEXT,"
      " dziennik TEXT, lp TEXT, data_op TEXT, nazwa TEXT, uwagi TEXT, nazwakol TEXT)");
  if (with_indexes) {
    // Enough cache for its indexes, as the index files have the page cache.
    sql("PRAGMA cache_size=-524288");
    sql("CREATE INDEX i1 ON book(konto, mm, data_k, dziennik, lp)");
    sql("CREATE INDEX i2 ON book(mm, nrdow, nr_poz, kol_poz)");
    sql("CREATE INDEX i3 ON book(mm, data_op, lp)");
    sql("CREATE INDEX i4 ON book(mm, data_op, lp) WHERE substr(konto,1,2) IN "
        "('00','07','08','10','11','12','13','15')");
    sql("CREATE INDEX i5 ON book(data_op)");
    sql("CREATE INDEX i6 ON book(konto, mm, data_op, dziennik, lp)");
    sql("CREATE INDEX i7 ON book(nazwa, mm, data_op)");
  }
  sql("BEGIN");
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(g_db, "INSERT INTO book VALUES(?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)", -1, &st, nullptr);
  auto text = [&](int i, const std::string& s) { sqlite3_bind_text(st, i, s.data(), int(s.size()), SQLITE_STATIC); };
  for (const Row& w : rows()) {
    text(1, w.konto);
    text(2, w.mm);
    text(3, w.nrdow);
    text(4, w.tresc);
    sqlite3_bind_text(st, 5, "1", 1, SQLITE_STATIC);
    text(6, w.faktura);
    text(7, w.str);
    sqlite3_bind_double(st, 8, w.wartosc);
    std::string dk = dtos(w.data_k), dd = dtos(w.data_dow), dop = dtos(w.data_op);
    text(9, dk);
    sqlite3_bind_text(st, 10, " 1", 2, SQLITE_STATIC);
    sqlite3_bind_int(st, 11, w.nr_poz);
    sqlite3_bind_int(st, 12, w.kol_poz);
    text(13, dd);
    sqlite3_bind_text(st, 14, "DZ ", 3, SQLITE_STATIC);
    text(15, w.lp);
    text(16, dop);
    text(17, w.nazwa);
    text(18, w.uwagi);
    text(19, w.nazwakol);
    sqlite3_step(st);
    sqlite3_reset(st);
  }
  sqlite3_finalize(st);
  sql("COMMIT");
}

double ours_plain = 0, sqlite_plain = 0, ours_indexed = 0, sqlite_indexed = 0;
double ours_skip = 0, sqlite_skip = 0, ours_seek = 0, sqlite_seek = 0, ours_skip_x = 0, ours_seek_x = 0;
double pass_shared = 0, pass_exclusive = 0, pass_written = 0;
int writes_made = 0, worst_wait = -1;
double mean_wait = 0;
// System calls on the files per move, from the engine's own count.
double calls_skip = 0, calls_skip_x = 0, calls_seek = 0, calls_seek_x = 0, calls_pass = 0, calls_pass_x = 0;

double calls_per(uint64_t before, size_t moves) {
  return moves ? double(ntx::file_system_calls() - before) / double(moves) : 0.0;
}

template <class F>
double timed(F&& f) {
  auto t0 = Clock::now();
  f();
  return std::chrono::duration<double>(Clock::now() - t0).count();
}

// Each engine appends once before the measured runs: the first file of
// this size makes the system hand the process memory it never touched,
// which on a virtual machine costs more than the engine's whole work and
// says nothing about the engine. The two engines then append by turns, so
// that a stretch of another program's load falls on both alike rather than
// on all the runs of one, and of the measured runs the fastest of each
// counts.
void BM_AppendPlainByTurns(benchmark::State& state) {
  append_sqlite(false);
  append_ours(false);
  sqlite_plain = ours_plain = 0;
  for (auto _ : state) {
    const double s = timed([] { append_sqlite(false); });
    const double o = timed([] { append_ours(false); });
    const bool ok = bench::case_ok(state, "append without indexes", true);
    state.SetIterationTime(s + o);
    bench::keep_best(sqlite_plain, bench::case_time(s, ok));
    bench::keep_best(ours_plain, bench::case_time(o, ok));
    if (!ok) break;
  }
}
// One timed run of a case that checks nothing of its own, its time in
// `seconds` (no figure when the run was told to fail it).
template <class F>
void timed_case(benchmark::State& state, const char* name, double& seconds, F&& f) {
  for (auto _ : state) {
    const double s = timed(f);
    const bool ok = bench::case_ok(state, name, true);
    state.SetIterationTime(s);
    seconds = bench::case_time(s, ok);
    if (!ok) break;
  }
}
void BM_AppendSqliteIndexed(benchmark::State& state) {
  timed_case(state, "SQLite append with indexes", sqlite_indexed, [] { append_sqlite(true); });
}
void BM_AppendOursIndexed(benchmark::State& state) {
  timed_case(state, "append with indexes", ours_indexed, [] { append_ours(true); });
}
// Appends by a workstation sharing the book, as the register screens add
// records: each record's keys go in with its append, under the indexes'
// change marks, and move when the record is filled. Against the same
// appends exclusive.
size_t shared_appends() { return std::min(row_count(), bench::sized<size_t>(50000, 2000)); }
// The book's indexes under names of their own: the cases after these read
// the book the indexed append made.
const std::vector<IndexDef>& few_indexes() {
  static const std::vector<IndexDef> few = [] {
    static const char* names[] = {"FEW0.NTX", "FEW1.NTX", "FEW2.NTX", "FEW3.NTX", "FEW4.NTX", "FEW5.NTX", "FEW6.NTX"};
    std::vector<IndexDef> out = kIndexes;
    for (size_t i = 0; i < out.size(); ++i) out[i].file = names[i];
    return out;
  }();
  return few;
}
double ours_shared_appends = 0, ours_exclusive_appends = 0;
void BM_AppendOursIndexedExclusiveFew(benchmark::State& state) {
  timed_case(state, "exclusive appends", ours_exclusive_appends,
             [] { append_ours(true, "KPRFEW.DBF", shared_appends(), few_indexes()); });
}
void BM_AppendOursIndexedShared(benchmark::State& state) {
  timed_case(state, "shared appends", ours_shared_appends,
             [] { append_ours(true, "KPRFEW.DBF", shared_appends(), few_indexes(), true); });
}

// Every table and the SQLite database closed, every file of the run
// written out, dropped from the system's cache and read into it again
// from the start (left out of it with KPR_BENCH_COLD=1), so that a reading
// case finds the files as any other case does, whatever ran before it.
void start_alike() {
  const char* c = std::getenv("KPR_BENCH_COLD");
  const bool cold = c && *c && *c != '0';
  std::vector<char> buf(1 << 20);
  table::close_all();
  if (g_db) sqlite3_close(g_db);
  g_db = nullptr;
  for (const auto& e : std::filesystem::directory_iterator(dir())) {
    const int fd = paths::open_inside(e.path().string(), O_RDONLY);
    if (fd < 0) continue;
    ::fdatasync(fd);
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    if (!cold)
      while (::read(fd, buf.data(), buf.size()) > 0) {
      }
    ::close(fd);
  }
  if (std::filesystem::exists(host("book.sqlite"))) sqlite3_open(host("book.sqlite").c_str(), &g_db);
}

// The book opened shared (as the program opens it: every move takes the
// index's read lock and looks for other workstations' changes) or
// exclusive, in the order of its first index.
table::Area& open_book(bool exclusive) {
  start_alike();
  table::select(1);
  table::use(dbf_name("KPRROCZ.DBF"), "OR", exclusive);
  table::Area& a = table::current();
  a.add_order(dbf_name("KPRROCZ.NTX"));
  return a;
}

void skip_all(benchmark::State& state, const char* name, bool exclusive, double* seconds, double* calls) {
  table::Area& a = open_book(exclusive);
  for (auto _ : state) {
    size_t n = 0;
    const uint64_t before = ntx::file_system_calls();
    state.SetIterationTime(*seconds = timed([&] {
                             for (a.go_top(); !a.eof(); a.skip()) ++n;
                           }));
    *calls = calls_per(before, n + 1);
    const bool ok = bench::case_ok(state, name, n == rows().size(), "the walk missed records");
    *seconds = bench::case_time(*seconds, ok);
    if (!ok) break;
  }
}
void BM_SkipOurs(benchmark::State& state) { skip_all(state, "full skip shared", false, &ours_skip, &calls_skip); }
void BM_SkipOursExclusive(benchmark::State& state) {
  skip_all(state, "full skip exclusive", true, &ours_skip_x, &calls_skip_x);
}

void BM_SkipSqlite(benchmark::State& state) {
  start_alike();
  for (auto _ : state) {
    size_t n = 0;
    state.SetIterationTime(sqlite_skip = timed([&] {
                             sqlite3_stmt* st = nullptr;
                             sqlite3_prepare_v2(g_db,
                                                "SELECT * FROM book ORDER BY konto, mm, data_k, dziennik, lp",
                                                -1, &st, nullptr);
                             while (sqlite3_step(st) == SQLITE_ROW) ++n;
                             sqlite3_finalize(st);
                           }));
    const bool ok = bench::case_ok(state, "SQLite ordered query", n == rows().size(), "the query missed rows");
    sqlite_skip = bench::case_time(sqlite_skip, ok);
    if (!ok) break;
  }
}

std::vector<size_t> probes() {
  std::mt19937 rng(7);
  std::vector<size_t> p(100000);
  for (auto& x : p) x = rng() % rows().size();
  return p;
}

void seek_all(benchmark::State& state, const char* name, bool exclusive, double* seconds, double* calls) {
  table::Area& a = open_book(exclusive);
  auto p = probes();
  std::vector<std::string> keys;
  for (size_t i : p) {
    const Row& w = rows()[i];
    std::string k = w.konto;
    k.resize(13, ' ');
    keys.push_back(k + w.mm + dtos(w.data_k) + "DZ " + w.lp);
  }
  for (auto _ : state) {
    size_t found = 0;
    const uint64_t before = ntx::file_system_calls();
    state.SetIterationTime(*seconds = timed([&] {
                             for (auto& k : keys) found += a.seek(Value(k), false);
                           }));
    *calls = calls_per(before, keys.size());
    const bool ok = bench::case_ok(state, name, found == keys.size(), "a seek missed");
    *seconds = bench::case_time(*seconds, ok);
    if (!ok) break;
  }
}
void BM_SeekOurs(benchmark::State& state) { seek_all(state, "exact seeks shared", false, &ours_seek, &calls_seek); }
void BM_SeekOursExclusive(benchmark::State& state) {
  seek_all(state, "exact seeks exclusive", true, &ours_seek_x, &calls_seek_x);
}

void BM_SeekSqlite(benchmark::State& state) {
  auto p = probes();
  start_alike();
  for (auto _ : state) {
    size_t found = 0;
    state.SetIterationTime(sqlite_seek = timed([&] {
                             sqlite3_stmt* st = nullptr;
                             sqlite3_prepare_v2(g_db,
                                                "SELECT * FROM book WHERE konto=? AND mm=? AND data_k=? AND "
                                                "dziennik='DZ ' AND lp=? LIMIT 1",
                                                -1, &st, nullptr);
                             for (size_t i : p) {
                               const Row& w = rows()[i];
                               std::string dk = dtos(w.data_k);
                               sqlite3_bind_text(st, 1, w.konto.data(), int(w.konto.size()), SQLITE_STATIC);
                               sqlite3_bind_text(st, 2, w.mm.data(), 2, SQLITE_STATIC);
                               sqlite3_bind_text(st, 3, dk.data(), 8, SQLITE_TRANSIENT);
                               sqlite3_bind_text(st, 4, w.lp.data(), int(w.lp.size()), SQLITE_STATIC);
                               found += sqlite3_step(st) == SQLITE_ROW;
                               sqlite3_reset(st);
                             }
                             sqlite3_finalize(st);
                           }));
    const bool ok = bench::case_ok(state, "SQLite look-ups", found == p.size(), "a look-up missed");
    sqlite_seek = bench::case_time(sqlite_seek, ok);
    if (!ok) break;
  }
}

// The user's pass: a book of 200,000 lines in one order, four fields of
// each record read as a report or a browse reads them.
size_t pass_lines() { return bench::sized<size_t>(200000, 2000); }

void make_pass_book() {
  static bool made = false;
  if (!made) {
    append_ours(true, "KPRPASS.DBF", pass_lines(), {{"KPRPASS.NTX", kIndexes[0].key, ""}});
    made = true;
  }
}

// tell: where the pass tells, after every move, the leases it has taken
// (the caller started the case alike and another process writes).
void pass(benchmark::State& state, const char* name, bool exclusive, double* seconds, double* calls,
          std::atomic<uint64_t>* tell = nullptr, bool moving_keys = false) {
  make_pass_book();
  if (!tell) start_alike();
  table::select(1);
  table::use(dbf_name("KPRPASS.DBF"), "PS", exclusive);
  table::Area& a = table::current();
  a.add_order(dbf_name("KPRPASS.NTX"));
  const int konto = a.field_pos("KONTO"), data = a.field_pos("DATA_OP"), wartosc = a.field_pos("WARTOSC"),
            nazwa = a.field_pos("NAZWA");
  for (auto _ : state) {
    size_t n = 0;
    double sum = 0;
    const uint64_t before = ntx::file_system_calls();
    state.SetIterationTime(*seconds = timed([&] {
                             for (a.go_top(); !a.eof(); a.skip()) {
                               Value k = a.get(konto), d = a.get(data), v = a.get(wartosc), z = a.get(nazwa);
                               sum += v.number();
                               n += k.text().size() + z.text().size() > 0 && !d.is_nil();
                               if (tell) tell->store(table::read_leases_taken(), std::memory_order_relaxed);
                             }
                           }));
    *calls = calls_per(before, n + 1);
    benchmark::DoNotOptimize(sum);
    // A line whose key moved while the pass went on may be met twice or
    // not at all.
    const bool ok =
        bench::case_ok(state, name, moving_keys ? n >= pass_lines() / 2 : n == pass_lines(), "the pass missed records");
    *seconds = bench::case_time(*seconds, ok);
    if (!ok) break;
  }
}
void BM_PassShared(benchmark::State& state) { pass(state, "pass shared", false, &pass_shared, &calls_pass); }

// What the writer process tells the pass's process.
struct WriterBoard {
  std::atomic<uint64_t> leases{0};  // the pass's leases so far
  std::atomic<int> stop{0};
  std::atomic<int> writes{0};
  std::atomic<int> worst{0};        // leases the pass took while a change waited
  std::atomic<long> total{0};
};

// Changes the last part of a random line's key (its number) about every
// millisecond. Before each change it takes the index lock as every change
// takes it, on a descriptor of its own, counting the leases the pass takes
// until it is granted; then it lets go and makes the change.
int change_keys(WriterBoard& b) {
  table::select(2);
  if (!table::use(dbf_name("KPRPASS.DBF"), "PW", false)) return 1;
  table::Area& a = table::current();
  if (!a.add_order(dbf_name("KPRPASS.NTX"))) return 2;
  const int index = ::open(host("KPRPASS.NTX").c_str(), O_RDWR);
  if (index < 0) return 3;
  const int lp = a.field_pos("LP");
  std::mt19937 rng(11);
  while (!b.stop) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    a.go_to(uint32_t(rng() % pass_lines()) + 1);
    if (!a.lock_record()) continue;
    std::string number = a.get(lp).text();
    number[0] = number[0] == ' ' ? '#' : ' ';
    a.put(lp, Value(number));
    const uint64_t before = b.leases;
    table::lock_index_for_writing(index);
    const int waited = int(b.leases - before);
    table::unlock_index(index);
    a.unlock();
    if (waited > b.worst) b.worst = waited;
    b.total += waited;
    ++b.writes;
  }
  table::close_all();
  return 0;
}

void BM_PassSharedWithAWriter(benchmark::State& state) {
  void* m = mmap(nullptr, sizeof(WriterBoard), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  if (!bench::case_ok(state, "pass with a writer", m != MAP_FAILED, "no shared memory")) {
    pass_written = bench::case_time(0, false);
    return;
  }
  WriterBoard& b = *new (m) WriterBoard();
  make_pass_book();
  start_alike();
  const pid_t pid = fork();
  if (pid == 0) _exit(change_keys(b));
  double calls = 0;
  pass(state, "pass with a writer", false, &pass_written, &calls, &b.leases, true);
  b.stop = 1;
  int status = 0;
  waitpid(pid, &status, 0);
  const bool ok = bench::case_ok(state, "pass with a writer", WIFEXITED(status) && WEXITSTATUS(status) == 0,
                                 "the writer failed");
  pass_written = bench::case_time(pass_written, ok);
  writes_made = b.writes;
  worst_wait = b.worst;
  mean_wait = b.writes ? double(b.total) / b.writes : 0;
  munmap(m, sizeof(WriterBoard));
}
void BM_PassExclusive(benchmark::State& state) { pass(state, "pass exclusive", true, &pass_exclusive, &calls_pass_x); }

BENCHMARK(BM_AppendPlainByTurns)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_AppendSqliteIndexed)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_AppendOursIndexed)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_AppendOursIndexedExclusiveFew)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_AppendOursIndexedShared)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_SkipSqlite)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_SkipOurs)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_SkipOursExclusive)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_SeekSqlite)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_SeekOurs)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_SeekOursExclusive)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_PassExclusive)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_PassShared)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
  kpr::expr::register_functions();
  kpr::table::install_field_source();
  g_rows = kpr::bench::size_argument(argc, argv, "--rows=", kpr::bench::sized<size_t>(1000000, 10000));
  kpr::paths::set_drive('C', dir());
  const char* net = std::getenv("KPR_BENCH_NETWORK_PATH");
  const bool network = net && *net && *net != '0';
  kpr::ntx::force_descriptor_path(network);
  const char* separate = std::getenv("KPR_BENCH_SEPARATE_READS");
  const bool one_by_one = separate && *separate && *separate != '0';
  kpr::ntx::force_separate_reads(one_by_one);
  rows();
  // Leases exist on the network path only.
  if (network)
    benchmark::RegisterBenchmark("BM_PassSharedWithAWriter", BM_PassSharedWithAWriter)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond)
        ->Iterations(1);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  kpr::table::close_all();
  if (g_db) sqlite3_close(g_db);
  size_t n = row_count();
  std::printf("rows: %zu\n", n);
  using kpr::bench::ratio;
  auto rate = [n](double s) { return ratio(double(n), s); };
  std::printf("append without indexes: %.0f rows/s, SQLite %.0f rows/s: %.2f times SQLite %s\n", rate(ours_plain),
              rate(sqlite_plain), ratio(sqlite_plain, ours_plain),
              kpr::bench::at_least("append without indexes, times SQLite", ratio(sqlite_plain, ours_plain), 2).c_str());
  std::printf("append with 7 indexes: %.0f rows/s, SQLite with 7 indexes %.0f rows/s: %.2f times SQLite\n",
              rate(ours_indexed), rate(sqlite_indexed), ratio(sqlite_indexed, ours_indexed));
  std::printf("%zu appends with 7 indexes shared: %.1f us each, exclusive %.1f us each: shared takes %.2f times "
              "the exclusive time\n",
              shared_appends(), ours_shared_appends * 1e6 / double(shared_appends()),
              ours_exclusive_appends * 1e6 / double(shared_appends()), ratio(ours_shared_appends, ours_exclusive_appends));
  // Against SQLite the skip and the seeks speak of a million records: at a
  // few thousand both engines' fixed costs decide.
  const bool full_size = g_rows >= 1000000;
  const char* path = !network ? "local-disk path"
                     : one_by_one ? "network-file-system path, a call per read"
                                  : "network-file-system path";
  std::printf("full skip in index order (%s): shared %.0f ms, exclusive %.0f ms, ordered SQLite query %.0f ms: "
              "%.2f and %.2f times SQLite's speed, shared %s\n",
              path, ours_skip * 1000, ours_skip_x * 1000, sqlite_skip * 1000, ratio(sqlite_skip, ours_skip),
              ratio(sqlite_skip, ours_skip_x),
              kpr::bench::at_least_at_size(full_size, "1,000,000 rows", "full skip shared, times SQLite's speed",
                                           ratio(sqlite_skip, ours_skip), 3)
                  .c_str());
  std::printf("full skip: %.3f us per record shared\n", ours_skip * 1e6 / double(n));
  std::printf("100000 exact seeks (%s): shared %.0f ms, exclusive %.0f ms, SQLite look-ups %.0f ms: "
              "%.2f and %.2f times SQLite's speed, shared %s\n",
              path, ours_seek * 1000, ours_seek_x * 1000, sqlite_seek * 1000, ratio(sqlite_seek, ours_seek),
              ratio(sqlite_seek, ours_seek_x),
              kpr::bench::at_least_at_size(full_size, "1,000,000 rows", "exact seeks shared, times SQLite's speed",
                                           ratio(sqlite_seek, ours_seek), 3)
                  .c_str());
  std::printf("pass over %zu lines reading four fields (%s): shared %.0f ms, exclusive %.0f ms: shared takes "
              "%.2f times the exclusive time %s\n",
              pass_lines(), path, pass_shared * 1000, pass_exclusive * 1000, ratio(pass_shared, pass_exclusive),
              kpr::bench::at_most("pass shared / exclusive", ratio(pass_shared, pass_exclusive), 1.5).c_str());
  std::printf("system calls on the files per move, shared (exclusive): skip %.2f (%.2f), seek %.2f (%.2f), "
              "pass %.2f (%.2f)\n",
              calls_skip, calls_skip_x, calls_seek, calls_seek_x, calls_pass, calls_pass_x);
  if (network) {
    std::printf("read leases: at most %d moves or %lld ms\n", kpr::table::kLeaseMoves,
                static_cast<long long>(kpr::table::kLeaseTime.count() / 1000));
    if (worst_wait >= 0 && kpr::bench::measured(pass_written))
      std::printf("pass while another process changed %d keys: %.0f ms; leases the pass took while a change waited "
                  "for the index: at most %d, %.2f on average\n",
                  writes_made, pass_written * 1000, worst_wait, mean_wait);
  }
  return kpr::bench::exit_status();
}
