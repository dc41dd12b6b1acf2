// Evaluating a compiled index key against the same key written by hand in
// C++: "UPPER(FIELD->NAZWA)+DTOS(FIELD->DATA_OP)+STR(FIELD->WARTOSC,17,2)"
// over N records of an in-memory field source, compiled once. Both read the
// fields through the same source (the compiled key reads a character field
// in place where the source offers it, as the table engine does) and use
// the same text, date and number helpers. The same key read from a shared
// file (compiled for the step budget, every operator and call counted) is
// measured too.
// N is 1,000,000, or 10,000 with KPR_BENCH_SMALL=1.
//
// Also the backward search (RAT) against the forward one (AT) over 64 MB
// of one letter (1 MB with KPR_BENCH_SMALL=1), each for needles that keep
// a plain search busy in its direction: sixteen bytes that match but for
// the one met last, and the same turned round. Its goal is that searching
// backwards costs no more than searching forwards.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/bench_goals.h"
#include "bench/bench_size.h"
#include "platform/core/dates.h"
#include "platform/core/field_source.h"
#include "platform/core/number_format.h"
#include "platform/core/text_functions.h"
#include "platform/expr/expr.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace kpr;

constexpr const char* kKey = "UPPER(FIELD->NAZWA)+DTOS(FIELD->DATA_OP)+STR(FIELD->WARTOSC,17,2)";

size_t record_count() { return bench::sized<size_t>(1000000, 10000); }

// One table in area 1 whose records are decoded into values on each read,
// as the table engine decodes a record buffer.
class Records : public FieldSource {
 public:
  struct Row {
    std::string nazwa;  // C 40
    Date data_op;
    double wartosc;     // N 17.2
  };
  std::vector<Row> rows;
  size_t current = 0;

  int current_area() override { return 1; }
  int area_of_alias(std::string_view) override { return 0; }
  int field_pos(int, std::string_view name) override {
    if (name == "NAZWA") return 1;
    if (name == "DATA_OP") return 2;
    if (name == "WARTOSC") return 3;
    return 0;
  }
  Value get_field(int, int pos) override {
    const Row& r = rows[current];
    switch (pos) {
      case 1: return Value(r.nazwa);
      case 2: return Value(r.data_op);
      default: return Value::num(r.wartosc, 2, 17);
    }
  }
  bool text_in_place(int, int pos, std::string_view& text) override {
    if (pos != 1) return false;
    text = rows[current].nazwa;
    return true;
  }
  void put_field(int, int, const Value&) override {}
  uint64_t generation(int) override { return 1; }
};

Records& records() {
  static Records r = [] {
    Records out;
    size_t n = record_count();
    out.rows.reserve(n);
    for (size_t i = 0; i < n; ++i) {
      char name[48];
      std::snprintf(name, sizeof name, "kontrahent %zu sp. z o.o.", i * 7919 % 100003);
      std::string s(name);
      s.resize(40, ' ');
      out.rows.push_back({std::move(s), make_date(2024, 1 + int(i % 12), 1 + int(i % 28)), double(i % 100000) * 1.25});
    }
    return out;
  }();
  return r;
}

// The key as a programmer would write it for this one table.
std::string hand_written_key(FieldSource& fs) {
  int area = fs.current_area();
  Value nazwa = fs.get_field(area, 1);
  Value data = fs.get_field(area, 2);
  Value wartosc = fs.get_field(area, 3);
  std::string key = upper852(std::string_view(nazwa.text()));
  key += dtos(data.date());
  char buf[64];
  key.append(buf, str_to(buf, wartosc.number(), 17, 2));
  return key;
}

double hand_seconds = 0, compiled_seconds = 0, shared_seconds = 0;

void BM_HandWrittenKey(benchmark::State& state) {
  Records& r = records();
  FieldSource* old = set_field_source(&r);
  for (auto _ : state) {
    auto t0 = Clock::now();
    size_t total = 0;
    for (r.current = 0; r.current < r.rows.size(); ++r.current) total += hand_written_key(r).size();
    double s = std::chrono::duration<double>(Clock::now() - t0).count();
    benchmark::DoNotOptimize(total);
    const bool ok = bench::case_ok(state, "hand-written key", total > 0, "no key was made");
    state.SetIterationTime(s);
    bench::keep_best(hand_seconds, bench::case_time(s, ok));
    if (!ok) break;
  }
  set_field_source(old);
  state.SetItemsProcessed(int64_t(state.iterations() * r.rows.size()));
}

// One pass of the compiled key over every record, each round timed alone;
// the fastest round goes to `best`, for the ratios printed at the end.
void run_key(benchmark::State& state, const char* name, const expr::Compiled& key, double& best) {
  Records& r = records();
  FieldSource* old = set_field_source(&r);
  if (!bench::case_ok(state, name, key.ok(), key.ok() ? "" : key.error->description)) {
    best = bench::case_time(0, false);
    set_field_source(old);
    return;
  }
  for (auto _ : state) {
    auto t0 = Clock::now();
    size_t total = 0;
    for (r.current = 0; r.current < r.rows.size(); ++r.current) total += key.block.call().text().size();
    double s = std::chrono::duration<double>(Clock::now() - t0).count();
    benchmark::DoNotOptimize(total);
    const bool ok = bench::case_ok(state, name, total > 0, "no key was made");
    state.SetIterationTime(s);
    bench::keep_best(best, bench::case_time(s, ok));
    if (!ok) break;
  }
  set_field_source(old);
  state.SetItemsProcessed(int64_t(state.iterations() * r.rows.size()));
}

void BM_CompiledKey(benchmark::State& state) { run_key(state, "compiled key", expr::compile(kKey), compiled_seconds); }

void BM_SharedKey(benchmark::State& state) {
  run_key(state, "shared key", expr::compile_shared(kKey), shared_seconds);
}

double forward_seconds = 0, backward_seconds = 0;

const std::string& searched_text() {
  static const std::string text(bench::sized<size_t>(size_t(64) << 20, size_t(1) << 20), 'a');
  return text;
}

// Every needle once in its direction, each round timed alone; the fastest
// round goes to `best`.
void run_search(benchmark::State& state, const char* name, size_t (*search)(std::string_view, std::string_view),
                bool backward, double& best) {
  const std::string& hay = searched_text();
  const std::string pattern = std::string(15, 'a') + "b";
  const std::string turned(pattern.rbegin(), pattern.rend());
  // A plain search compares sixteen bytes at every byte for the needle
  // whose odd byte it meets last.
  const std::string needles[] = {backward ? turned : pattern, backward ? pattern : turned, "ab", "ba"};
  for (auto _ : state) {
    auto t0 = Clock::now();
    size_t found = 0;
    for (const std::string& n : needles) found += search(n, hay);
    double s = std::chrono::duration<double>(Clock::now() - t0).count();
    benchmark::DoNotOptimize(found);
    const bool ok = bench::case_ok(state, name, found == 0, "found what the text does not hold");
    state.SetIterationTime(s);
    bench::keep_best(best, bench::case_time(s, ok));
    if (!ok) break;
  }
  state.SetBytesProcessed(int64_t(state.iterations() * hay.size() * std::size(needles)));
}

void BM_ForwardSearch(benchmark::State& state) { run_search(state, "forward search", at_text, false, forward_seconds); }
void BM_BackwardSearch(benchmark::State& state) {
  run_search(state, "backward search", rat_text, true, backward_seconds);
}

BENCHMARK(BM_ForwardSearch)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_BackwardSearch)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

BENCHMARK(BM_HandWrittenKey)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_CompiledKey)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_SharedKey)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  expr::register_functions();
  // Both sides must build the same key.
  Records& r = records();
  FieldSource* old = set_field_source(&r);
  r.current = r.rows.size() / 2;
  expr::Compiled key = expr::compile(kKey);
  if (!key.ok() || key.block.call().text() != hand_written_key(r)) {
    std::fprintf(stderr, "the compiled key differs from the hand-written one\n");
    return 1;
  }
  set_field_source(old);

  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::printf("records: %zu\n", record_count());
  std::printf("compiled key / hand-written key: %.2f\n", bench::ratio(compiled_seconds, hand_seconds));
  std::printf("shared key (under the budget) / hand-written key: %.2f\n", bench::ratio(shared_seconds, hand_seconds));
  const double ratio = bench::ratio(backward_seconds, forward_seconds);
  std::printf("backward search (RAT) / forward search (AT): %.2f %s\n", ratio,
              bench::at_most("backward search / forward search", ratio, 1.2).c_str());
  return bench::exit_status();
}
