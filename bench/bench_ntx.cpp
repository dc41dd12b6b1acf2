// Index speed against plain in-memory baselines on the same keys:
// - building an NTX index of N keys (sort, then pages bottom up) against
//   std::sort of the same key strings; the goal is at most half its time,
//   both for a build whose keys fit its memory and for one that writes
//   them out in runs (its budget a quarter of the keys) and merges them;
// - 100,000 random exact seeks against std::lower_bound on the sorted keys;
// - inserting keys one by one (write-behind, one flush at the end) against
//   std::multiset of the same key strings.
// N is 1,000,000, or 10,000 with KPR_BENCH_SMALL=1.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "bench/bench_goals.h"
#include "bench/bench_scratch.h"
#include "bench/bench_size.h"
#include "platform/ntx/ntx_file.h"
#include "platform/ntx/sorted_keys.h"
#include "platform/text/paths.h"

namespace {

using Clock = std::chrono::steady_clock;
using kpr::ntx::Item;
using kpr::ntx::NtxFile;
using kpr::ntx::SortedKeys;

constexpr int kKeySize = 12;

size_t key_count() { return kpr::bench::sized<size_t>(1000000, 10000); }

// Book-like keys: a date, then a document number of varying length.
const std::vector<std::string>& keys() {
  static std::vector<std::string> k = [] {
    std::mt19937 rng(1234);
    std::vector<std::string> out;
    size_t n = key_count();
    out.reserve(n);
    for (size_t i = 0; i < n; ++i) {
      char buf[32];
      snprintf(buf, sizeof buf, "2024%02u%02u%u", unsigned(1 + rng() % 12), unsigned(1 + rng() % 28),
               unsigned(rng() % 100000));
      std::string s(buf);
      s.resize(kKeySize, ' ');
      out.push_back(std::move(s));
    }
    return out;
  }();
  return k;
}

std::string index_path() {
  static std::string p = [] {
    const std::filesystem::path folder = kpr::bench::scratch_folder("bench_ntx");
    // The installation the builds work in: their runs go nowhere else.
    kpr::paths::set_drive('T', folder.string());
    return (folder / "bench.ntx").string();
  }();
  return p;
}

double sort_seconds = 0, build_seconds = 0, spilled_build_seconds = 0, index_seek_seconds = 0, vector_seek_seconds = 0;
double index_insert_seconds = 0, multiset_insert_seconds = 0;

// The best of the runs, the figure least disturbed by other work (none
// when a run failed).
using kpr::bench::keep_best;

size_t insert_count() { return std::min<size_t>(100000, key_count()); }

void BM_SortKeyStrings(benchmark::State& state) {
  for (auto _ : state) {
    std::vector<std::string> v = keys();
    auto t0 = Clock::now();
    std::sort(v.begin(), v.end());
    double s = std::chrono::duration<double>(Clock::now() - t0).count();
    benchmark::DoNotOptimize(v.data());
    const bool ok = kpr::bench::case_ok(state, "sort", std::is_sorted(v.begin(), v.end()), "the keys are not sorted");
    state.SetIterationTime(s);
    keep_best(sort_seconds, kpr::bench::case_time(s, ok));
    if (!ok) break;
  }
}

// A new index file at a scratch path (emptied when there).
std::unique_ptr<NtxFile> new_index(const std::string& path, std::string_view key, std::string_view cond, int size,
                                   int dec, bool unique, bool descend) {
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  return NtxFile::create(fd, path, key, cond, size, dec, unique, descend);
}

// The keys gathered as the table's build gathers them, then the file
// built; with a budget of a quarter of the keys' room they go out in runs.
void build_index(benchmark::State& state, const char* name, bool spill, double& best) {
  auto f = new_index(index_path(), "DTOS(DATA)+NUMER", "", kKeySize, 0, false, false);
  const size_t was = SortedKeys::set_budget(spill ? keys().size() * 48 / 4 : SIZE_MAX / 2);
  for (auto _ : state) {
    auto t0 = Clock::now();
    SortedKeys sorted(kKeySize, false, index_path());
    uint32_t r = 0;
    for (auto& k : keys()) sorted.add(k, ++r);
    const bool as_meant = spill == (sorted.runs() > 0);
    f->build(sorted, [](uint64_t, uint64_t) {});
    double s = std::chrono::duration<double>(Clock::now() - t0).count();
    const bool ok =
        kpr::bench::case_ok(state, name, as_meant, spill ? "nothing was written out" : "keys were written out");
    state.SetIterationTime(s);
    keep_best(best, kpr::bench::case_time(s, ok));
    if (!ok) break;
  }
  SortedKeys::set_budget(was);
}

void BM_BuildIndex(benchmark::State& state) { build_index(state, "index build", false, build_seconds); }
void BM_BuildIndexThroughRuns(benchmark::State& state) {
  build_index(state, "index build through runs", true, spilled_build_seconds);
}

std::vector<std::string> seek_keys() {
  std::mt19937 rng(99);
  std::vector<std::string> out;
  for (int i = 0; i < 100000; ++i) out.push_back(keys()[rng() % keys().size()]);
  return out;
}

void BM_IndexExactSeeks(benchmark::State& state) {
  auto f = NtxFile::open(index_path());
  auto probe = seek_keys();
  for (auto _ : state) {
    auto t0 = Clock::now();
    size_t found = 0;
    for (auto& k : probe) found += f->seek(k, false).found;
    double s = std::chrono::duration<double>(Clock::now() - t0).count();
    const bool ok = kpr::bench::case_ok(state, "index seeks", found == probe.size(), "a seek missed");
    state.SetIterationTime(s);
    keep_best(index_seek_seconds, kpr::bench::case_time(s, ok));
    if (!ok) break;
  }
}

void BM_VectorLowerBound(benchmark::State& state) {
  std::vector<std::string> sorted = keys();
  std::sort(sorted.begin(), sorted.end());
  auto probe = seek_keys();
  for (auto _ : state) {
    auto t0 = Clock::now();
    size_t found = 0;
    for (auto& k : probe) found += *std::lower_bound(sorted.begin(), sorted.end(), k) == k;
    double s = std::chrono::duration<double>(Clock::now() - t0).count();
    const bool ok = kpr::bench::case_ok(state, "vector seeks", found == probe.size(), "a seek missed");
    state.SetIterationTime(s);
    keep_best(vector_seek_seconds, kpr::bench::case_time(s, ok));
    if (!ok) break;
  }
}

void BM_IndexInserts(benchmark::State& state) {
  std::string p = index_path() + ".ins";
  for (auto _ : state) {
    auto f = new_index(p, "DTOS(DATA)+NUMER", "", kKeySize, 0, false, false);
    f->set_write_behind(true);
    auto t0 = Clock::now();
    for (size_t i = 0; i < insert_count(); ++i) f->insert(keys()[i], uint32_t(i + 1));
    f->flush();
    double s = std::chrono::duration<double>(Clock::now() - t0).count();
    const bool ok = kpr::bench::case_ok(state, "index inserts", true);
    state.SetIterationTime(s);
    keep_best(index_insert_seconds, kpr::bench::case_time(s, ok));
    if (!ok) break;
  }
  unlink(p.c_str());
}

void BM_MultisetInserts(benchmark::State& state) {
  for (auto _ : state) {
    std::multiset<std::string> m;
    auto t0 = Clock::now();
    for (size_t i = 0; i < insert_count(); ++i) m.insert(keys()[i]);
    double s = std::chrono::duration<double>(Clock::now() - t0).count();
    const bool ok = kpr::bench::case_ok(state, "multiset inserts", m.size() == insert_count(), "keys were lost");
    state.SetIterationTime(s);
    keep_best(multiset_insert_seconds, kpr::bench::case_time(s, ok));
    if (!ok) break;
  }
}

BENCHMARK(BM_SortKeyStrings)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_BuildIndex)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_BuildIndexThroughRuns)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_IndexExactSeeks)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_VectorLowerBound)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_IndexInserts)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_MultisetInserts)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::printf("keys: %zu\n", key_count());
  // A build of ten thousand keys is mostly the making of its file: the
  // goal speaks of the sorting of a book's keys, judged at full size.
  const bool full_size = key_count() >= 1000000;
  auto build_goal = [&](const char* what, double ratio) {
    return kpr::bench::at_most_at_size(full_size, "1,000,000 keys", what, ratio, 0.5);
  };
  using kpr::bench::ratio;
  std::printf("index build / std::sort of the key strings: %.2f %s\n", ratio(build_seconds, sort_seconds),
              build_goal("index build / std::sort", ratio(build_seconds, sort_seconds)).c_str());
  std::printf("index build through runs / std::sort of the key strings: %.2f %s\n",
              ratio(spilled_build_seconds, sort_seconds),
              build_goal("index build through runs / std::sort", ratio(spilled_build_seconds, sort_seconds)).c_str());
  std::printf("100000 exact seeks: %.1f ms in the index file, %.2f times lower_bound on a sorted vector\n",
              index_seek_seconds * 1000, ratio(index_seek_seconds, vector_seek_seconds));
  std::printf("%zu single inserts: %.1f ms into the index file, %.2f times std::multiset\n", insert_count(),
              index_insert_seconds * 1000, ratio(index_insert_seconds, multiset_insert_seconds));
  return kpr::bench::exit_status();
}
