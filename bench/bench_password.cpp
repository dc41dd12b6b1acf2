// What an attacker with a copy of the users table and the installation's
// secret faces offline: guesses per second of the password check value on
// this machine, against a plain keyed hash of the same password (what a
// fast check would cost him) run in the same process, and the time to walk
// the whole space of 10^9 check values. Without the secret no table made
// for another installation helps at all. 20 guesses, or 3 with
// KPR_BENCH_SMALL=1.

#include <benchmark/benchmark.h>
#include <sodium.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "bench/bench_goals.h"
#include "bench/bench_scratch.h"
#include "bench/bench_size.h"
#include "framework/users/users.h"
#include "platform/core/variables.h"
#include "platform/text/paths.h"

namespace {

using namespace kpr;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

int guess_count() { return bench::sized<int>(20, 3); }

double g_check_rate = 0, g_plain_rate = 0;

std::string guess(int i) { return "haslo" + std::to_string(i); }

void BM_PasswordCheckValue(benchmark::State& state) {
  const int n = guess_count();
  for (auto _ : state) {
    auto t0 = Clock::now();
    int64_t sum = 0;
    for (int i = 0; i < n; ++i) sum += H_CHKSUM(guess(i), " 0");
    benchmark::DoNotOptimize(sum);
    double s = std::chrono::duration<double>(Clock::now() - t0).count();
    const bool ok = bench::case_ok(state, "check value", true);
    state.SetIterationTime(s);
    g_check_rate = bench::case_time(n / s, ok);
    if (!ok) break;
  }
}

void BM_PlainKeyedHash(benchmark::State& state) {
  const int n = guess_count() * 10000;
  unsigned char key[crypto_generichash_KEYBYTES] = {1};
  unsigned char out[32];
  for (auto _ : state) {
    auto t0 = Clock::now();
    for (int i = 0; i < n; ++i) {
      std::string g = guess(i);
      crypto_generichash(out, sizeof out, reinterpret_cast<const unsigned char*>(g.data()), g.size(), key,
                         sizeof key);
      benchmark::DoNotOptimize(out);
    }
    double s = std::chrono::duration<double>(Clock::now() - t0).count();
    const bool ok = bench::case_ok(state, "plain keyed hash", true);
    state.SetIterationTime(s);
    g_plain_rate = bench::case_time(n / s, ok);
    if (!ok) break;
  }
}

BENCHMARK(BM_PlainKeyedHash)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_PasswordCheckValue)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
  if (sodium_init() < 0) return 1;
  // An installation with its secret, as the attacker's copy would hold it.
  const fs::path root = kpr::bench::scratch_folder("bench_password");
  fs::create_directories(root / "C" / "TQ" / "INSTAL");
  paths::set_root(root.string());
  std::string error;
  if (!create_installation_secret(error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (g_check_rate > 0 && g_plain_rate > 0) {  // no figure when a case failed
    unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    double space = 1e9;
    std::printf("check values per second, one core: %.1f\n", g_check_rate);
    std::printf("plain keyed hash / check value (guesses per second): %.0f\n", g_plain_rate / g_check_rate);
    std::printf("whole 10^9 space, one core: %.0f days; all %u cores of this machine: %.0f days\n",
                space / g_check_rate / 86400, cores, space / g_check_rate / cores / 86400);
  }
  return bench::exit_status();
}
