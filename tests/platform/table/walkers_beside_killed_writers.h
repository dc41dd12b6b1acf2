// Workstations walking every order of a shared table, step by step, while
// others change keys and append and are killed half way (each at a write
// its own counter picks, see tests/write_counter.h), round after round:
// every step of every walk finds a record whose key belongs where it stands
// (a record and its place in the order both as they were or both as they
// are now), and after the round every order holds exactly its table.
//
// The binary links tests/write_counter.cpp; the caller points drive C at a
// scratch folder of its own.
#pragma once

#include <sched.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <new>
#include <random>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "platform/table/work_area.h"
#include "tests/write_counter.h"

namespace kpr::testing {

class WalkersBesideKilledWriters {
 public:
  struct Round {
    long walks = 0, steps = 0;
    int kills = 0;
    std::string fault;  // "" when the round held
  };

  // The table, made afresh: `records` records with random keys, and its
  // three orders (by key; by name and key; by name for the keys below
  // "K5", so that changes move records into and out of it).
  static void make_table(uint32_t seed, int records = 500) {
    table::close_all();
    table::select(1);
    table::create(table_path(), {{"KEY", 'C', 8, 0}, {"NAME", 'C', 8, 0}});
    if (!table::use(table_path(), "T", true)) return;
    table::Area& a = table::current();
    std::mt19937 rng(seed);
    for (int i = 0; i < records; ++i) {
      a.append_blank();
      a.put("KEY", Value(random_text('K', rng)));
      a.put("NAME", Value(random_text('N', rng)));
    }
    for (const Order& o : orders()) {
      table::IndexSpec s;
      s.key_text = o.key;
      s.for_text = o.cond;
      a.build_order(o.file, s);
    }
    table::close_all();
  }

  // One round: `walkers` workstations walk every order again and again
  // while `writers` others change records, each killed at a write drawn
  // from `seed`, until `kills` writers died; then the walkers stop and
  // the orders are checked, with the table kept shared.
  static Round round(uint32_t seed, int walkers = 3, int writers = 2, int kills = 8) {
    Round r;
    table::close_all();
    void* m = ::mmap(nullptr, sizeof(Board), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (m == MAP_FAILED) return {0, 0, 0, "no shared memory"};
    Board& b = *new (m) Board();
    std::vector<pid_t> walking;
    for (int i = 0; i < walkers && i < kMostWalkers; ++i) walking.push_back(start([&] { return walk(b, i); }));
    // A round starts once every walker walks.
    // (bounded only for a walker that never starts: it is reaped below)
    for (int i = 0; b.walking.load() < walkers && i < 60000; ++i) ::usleep(1000);
    std::mt19937 rng(seed);
    std::map<pid_t, long> writing;  // pid: the write it dies at
    int started = 0;
    auto start_writer = [&] {
      const long at = long(rng() % 80);
      const uint32_t own = uint32_t(rng());
      writing[start([&] { return write(b, own, at); })] = at;
      ++started;
    };
    for (int i = 0; i < writers && started < kills; ++i) start_writer();
    while (!writing.empty()) {
      int status = 0;
      const pid_t pid = ::waitpid(-1, &status, 0);
      if (pid < 0) break;
      auto w = writing.find(pid);
      if (w == writing.end()) {
        // A walker ended before it was told to: it failed.
        walking.erase(std::remove(walking.begin(), walking.end(), pid), walking.end());
        add(r.fault, "a walker ended early (" + std::to_string(status) + ")");
        continue;
      }
      if (WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
        ++r.kills;
      else
        add(r.fault, "a writer to die at write " + std::to_string(w->second) + " ended otherwise (" +
                         std::to_string(status) + ")");
      writing.erase(w);
      if (started < kills) start_writer();
    }
    b.stop = 1;
    for (pid_t pid : walking) {
      int status = 0;
      ::waitpid(pid, &status, 0);
      if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        add(r.fault, "a walker failed (" + std::to_string(status) + ")");
    }
    r.walks = b.walks;
    r.steps = b.steps;
    if (b.failed) add(r.fault, std::to_string(b.failed.load()) + " faults, the first: " + b.first);
    if (r.walks < walkers) add(r.fault, "the walkers walked " + std::to_string(r.walks) + " times");
    add(r.fault, orders_faults());
    ::munmap(m, sizeof(Board));
    return r;
  }

 private:
  struct Order {
    const char* file;
    const char* key;
    const char* cond;
  };
  static const std::vector<Order>& orders() {
    static const std::vector<Order> o = {
        {"C:\\WALKKEY.NTX", "KEY", ""},
        {"C:\\WALKNAME.NTX", "NAME+KEY", ""},
        {"C:\\WALKLOW.NTX", "NAME", "KEY < \"K5\""},
    };
    return o;
  }
  static std::string table_path() { return "C:\\WALK.DBF"; }

  static constexpr int kMostWalkers = 4;
  struct Board {
    std::atomic<int> stop{0};
    std::atomic<int> walking{0};
    std::atomic<long> walks{0}, steps{0};
    std::atomic<long> steps_now{0};  // steps of every walker so far, counted as they go
    std::atomic<uint64_t> at[kMostWalkers] = {};  // each walker's order and record now
    std::atomic<int> failed{0};
    char first[512] = {};
  };

  static std::string random_text(char first, std::mt19937& rng) {
    char b[16];
    std::snprintf(b, sizeof b, "%c%07u", first, unsigned(rng() % 10000000));
    return b;
  }
  static void add(std::string& to, const std::string& what) {
    if (what.empty()) return;
    if (!to.empty()) to += "; ";
    to += what;
  }

  // A workstation of its own, gone with the test.
  static pid_t start(const std::function<int()>& work) {
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid != 0) return pid;
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != parent) ::_exit(97);
    ::alarm(300);
    int code = 99;
    try {
      table::select(1);
      code = work();
    } catch (...) {
    }
    ::_exit(code);
  }

  static bool open_shared() {
    if (!table::use(table_path(), "T", false)) return false;
    for (const Order& o : orders())
      if (!table::current().add_order(o.file)) return false;
    return true;
  }

  // Walks every order from the top to the end until told to stop, and
  // checks each step: the record it stands on has a key no smaller than
  // the record before it. Where it stands is told to the writers. Every
  // other walk goes under a filter that turns three records down for each
  // one it lets through, and gives the processor away at the first it
  // turns down: a step then reads four records while the writers go on.
  static int walk(Board& b, int walker) {
    if (!open_shared()) return 2;
    table::Area& a = table::current();
    int turned_down = 0;
    const Value one_in_four = Value::block([&](std::span<Value>) {
      if (turned_down == 3) {
        turned_down = 0;
        return Value(true);
      }
      if (turned_down++ == 0) ::sched_yield();
      return Value(false);
    });
    b.walking.fetch_add(1);
    for (long pass = 0; !b.stop.load(); ++pass) {
      if (pass % 2)
        a.set_filter(one_in_four, "");
      else
        a.clear_filter();
      for (int o = 1; o <= a.order_count(); ++o) {
        a.set_order(o);
        std::string last;
        uint32_t last_recno = 0;
        long steps = 0;
        for (a.go_top(); !a.eof(); a.skip(1), ++steps) {
          const std::string key = a.order_key_value().text();
          if (key < last && b.failed.fetch_add(1) == 0)
            std::snprintf(b.first, sizeof b.first, "order %d: after record %u holding \"%s\", record %u holds \"%s\"",
                          o, last_recno, last.c_str(), a.recno(), key.c_str());
          last = key;
          last_recno = a.recno();
          b.at[walker].store(uint64_t(o) << 32 | a.recno());
          b.steps_now.fetch_add(1);
        }
        b.steps.fetch_add(steps);
        b.walks.fetch_add(1);
      }
    }
    table::close_all();
    return 0;
  }

  // Changes the key and name of records (one change in ten an append)
  // until its write counter kills it at write `at`: a few steps of the
  // walkers apart, each time the record a walker's next step but one will
  // read (in the walker's order, four records on from where it stands),
  // else a random one.
  static int write(Board& b, uint32_t seed, long at) {
    if (!open_shared()) return 2;
    table::Area& a = table::current();
    std::mt19937 rng(seed);
    testing_support::writes_left = at;
    for (;;) {
      if (rng() % 10 == 0) {
        if (!a.append_blank()) continue;
      } else {
        const uint64_t at_walker = b.at[rng() % kMostWalkers].load();
        const int order = int(at_walker >> 32);
        if (order > 0) {
          a.set_order(order);
          a.go_to(uint32_t(at_walker));
          a.skip(4);
        }
        if (a.eof()) a.go_to(1 + uint32_t(rng() % a.reccount()));
        if (!a.lock_record()) continue;
      }
      a.put("KEY", Value(random_text('K', rng)));
      a.put("NAME", Value(random_text('N', rng)));
      a.unlock();
      // A walker's move runs without the lock only when nobody wrote since
      // its last: the walkers make a few steps between two changes.
      for (const long next = b.steps_now.load() + 8; b.steps_now.load() < next && !b.stop.load();) ::sched_yield();
    }
  }

  // Each order walked by a workstation that keeps the table shared (so
  // that a mark a dead writer left is mended in place, never by a build at
  // an open alone): exactly the table's records, each once, in key order.
  static std::string orders_faults() {
    std::string fault;
    table::select(1);
    if (!open_shared()) return "the table does not open";
    table::Area& a = table::current();
    std::vector<std::vector<std::pair<std::string, uint32_t>>> expected(orders().size());
    a.set_order(0);
    for (a.go_top(); !a.eof(); a.skip(1)) {
      const std::string key = a.get("KEY").text(), name = a.get("NAME").text();
      expected[0].push_back({key, a.recno()});
      expected[1].push_back({name + key, a.recno()});
      if (key < "K5") expected[2].push_back({name, a.recno()});
    }
    for (size_t o = 0; o < orders().size(); ++o) {
      std::sort(expected[o].begin(), expected[o].end());
      a.set_order(int(o + 1));
      std::vector<std::pair<std::string, uint32_t>> found;
      for (a.go_top(); !a.eof(); a.skip(1)) found.push_back({a.order_key_value().text(), a.recno()});
      std::vector<std::pair<std::string, uint32_t>> sorted = found;
      std::sort(sorted.begin(), sorted.end());
      // Equal keys stand in any order of their records.
      if (sorted != expected[o])
        add(fault, std::string("order ") + orders()[o].key + " holds " + std::to_string(found.size()) +
                       " records, the table " + std::to_string(expected[o].size()) + " or others");
      for (size_t i = 1; i < found.size(); ++i)
        if (found[i].first < found[i - 1].first) {
          add(fault, std::string("order ") + orders()[o].key + " out of order at record " +
                         std::to_string(found[i].second));
          break;
        }
    }
    table::close_all();
    return fault;
  }
};

}  // namespace kpr::testing
