// Read leases on the network path (forced here on the local disk): a lease
// ends at its time when nothing moves, at a wait for a key and before this
// workstation's locks and writes; readers under leases never see a record
// half changed or an order from before and after a change, see a change
// within one lease, and a writer waits only for the leases open when it
// came. With 2, 4 and 8 processes.
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <new>
#include <set>
#include <thread>

#include "platform/core/before_waiting.h"
#include "platform/core/text_functions.h"
#include "platform/ntx/read_mapping.h"
#include "platform/table/byte_locks.h"
#include "platform/table/read_lease.h"
#include "table_fixture.h"

namespace kpr::table::testing {
namespace {

using Clock = std::chrono::steady_clock;

// NAME C 10, N N 8, V N 8, ordered by NAME: "K00000".. with N its number;
// "Y0000w" (one per writer) with V, the field-only changes of writer w;
// a key change renames a K record to "Z" + its round's id and sets N to
// 100000 + the id, in one write. A record is whole when N agrees with the
// name.
constexpr int kRecords = 400;

std::string k_name(int i) {
  char b[16];
  snprintf(b, sizeof b, "K%05d", i);
  return b;
}
std::string y_name(int w) {
  char b[16];
  snprintf(b, sizeof b, "Y%05d", w);
  return b;
}
std::string z_name(int id) {
  char b[16];
  snprintf(b, sizeof b, "Z%05d", id);
  return b;
}
bool whole(const std::string& name, double n) {
  const int number = std::atoi(name.c_str() + 1);
  switch (name[0]) {
    case 'K':
    case 'Y': return n == number;
    case 'Z': return n == 100000 + number;
    default: return false;
  }
}

class ReadLeases : public TableTest {
 protected:
  void SetUp() override {
    TableTest::SetUp();
    ntx::force_descriptor_path(true);
  }
  void TearDown() override {
    TableTest::TearDown();
    ntx::force_descriptor_path(false);
  }
  void make(int writers) {
    create(path("t.dbf"), {{"NAME", 'C', 10, 0}, {"N", 'N', 8, 0}, {"V", 'N', 8, 0}});
    ASSERT_TRUE(use(path("t.dbf"), "T", true));
    for (int i = 0; i < kRecords; ++i) {
      ASSERT_TRUE(current().append_blank());
      current().put("NAME", Value(k_name(i)));
      current().put("N", Value(i));
    }
    for (int w = 0; w < writers; ++w) {
      ASSERT_TRUE(current().append_blank());
      current().put("NAME", Value(y_name(w)));
      current().put("N", Value(w));
      current().put("V", Value(0));
    }
    IndexSpec s;
    s.key_text = "NAME";
    current().build_order(path("name.ntx"), s);
    current().close();
  }
  static bool open_shared(const char* alias) {
    return use(path("t.dbf"), alias, false) && current().add_order(path("name.ntx"));
  }
  // Whether another workstation could change the index now: its lock taken
  // (and given back at once) from a descriptor of our own.
  bool index_free() {
    const int fd = ::open(host("name.ntx").c_str(), O_RDWR);
    const bool free = try_lock_range(fd, lock_offsets::kIndex, 1, true);
    ::close(fd);
    return free;
  }
  // Moves until a lease is seen held right after a move (a machine that
  // stalls past the lease's time between the two lets it go first).
  bool moved_under_a_lease(Area& a) {
    for (int i = 0; i < 200; ++i) {
      a.skip();
      a.skip(-1);
      if (!index_free()) return true;
    }
    return false;
  }
};

TEST_F(ReadLeases, ALeaseEndsAtItsTimeAtAWaitForAKeyAndBeforeOurLocks) {
  make(1);
  ASSERT_TRUE(open_shared("T"));
  Area& a = current();
  a.go_top();
  {
    SCOPED_TRACE("nothing moves: the lease ends at its time");
    ASSERT_TRUE(moved_under_a_lease(a));
    const Clock::time_point start = Clock::now();
    while (!index_free() && Clock::now() - start < std::chrono::seconds(20)) std::this_thread::sleep_for(std::chrono::microseconds(200));
    EXPECT_TRUE(index_free());
  }
  {
    SCOPED_TRACE("a wait for a key");
    ASSERT_TRUE(moved_under_a_lease(a));
    before_waiting();
    EXPECT_TRUE(index_free());
  }
  {
    SCOPED_TRACE("a record lock of ours, in another area of the table");
    select(2);
    ASSERT_TRUE(open_shared("T2"));
    ASSERT_TRUE(moved_under_a_lease(a));
    ASSERT_TRUE(area(2).lock_record(3));
    EXPECT_TRUE(index_free());
    area(2).unlock();
  }
  {
    SCOPED_TRACE("our append");
    ASSERT_TRUE(moved_under_a_lease(a));
    ASSERT_TRUE(area(2).append_blank());
    EXPECT_TRUE(index_free());
    area(2).put("NAME", Value("A"));
    area(2).unlock();
  }
  a.go_top();
  EXPECT_EQ(a.get("NAME").text(), "A         ");
}

// Another area of this workstation writes a key from the filter of a move
// under a lease of the same index: the write lets the lease go rather than
// wait for it, and the move goes on in the tree as it is then.
TEST_F(ReadLeases, OurWriteInTheMiddleOfALeasedMoveNeitherWaitsNorMixesTrees) {
  make(1);
  select(2);
  ASSERT_TRUE(open_shared("W"));
  select(1);
  ASSERT_TRUE(open_shared("R"));
  Area& r = current();
  r.go_top();
  ASSERT_EQ(r.get("NAME").text(), k_name(0) + "    ");
  bool inserted = false;
  r.set_filter(Value::block([&](std::span<Value>) {
                 if (!inserted) {
                   inserted = true;
                   Area& w = area(2);
                   if (!w.append_blank()) return Value(false);
                   w.put("NAME", Value("K00000A"));
                   w.put("N", Value(0));
                   w.unlock();
                 }
                 const std::string n = area(1).get("NAME").text();
                 return Value(n == "K00000A   " || n >= k_name(300));
               }),
               "");
  const uint64_t leases = read_leases_taken();
  r.skip();
  EXPECT_TRUE(inserted);
  EXPECT_GT(read_leases_taken(), leases);  // the move took the lease again
  EXPECT_EQ(r.get("NAME").text(), k_name(300) + "    ");
  r.skip(-1);  // behind the move, the new key is there
  EXPECT_EQ(r.get("NAME").text(), "K00000A   ");
}

// Another workstation gives the record the area stands on another key
// between two steps of a move from it (it gets in when the move's lease
// ends at its time): the move goes on from the step it had reached in the
// tree as it is now, missing none of the records after it, not from where
// the record's new key puts it.
TEST_F(ReadLeases, AChangeBetweenStepsOfAMoveLeavesTheMoveWhereItWas) {
  make(1);
  ASSERT_TRUE(open_shared("R"));
  Area& r = current();
  ASSERT_TRUE(r.seek(Value(k_name(5))));
  int renamed = -1;
  r.set_filter(Value::block([&](std::span<Value>) {
                 if (renamed < 0) {
                   renamed = in_child([&] {
                     select(50);
                     if (!open_shared("W")) return 1;
                     Area& w = current();
                     if (!w.seek(Value(k_name(5))) || !w.lock_record()) return 2;
                     w.put("NAME", Value("Z00005"));
                     w.put("N", Value(100005));
                     w.unlock();
                     return 0;
                   });
                   return Value(false);  // the next step finds the tree changed
                 }
                 return Value(true);
               }),
               "");
  r.skip();
  EXPECT_EQ(renamed, 0);
  EXPECT_EQ(r.get("NAME").text(), k_name(7) + "    ");
}

// What the processes of one test tell each other.
constexpr int kMost = 8;
struct Board {
  std::atomic<int> readers_ready{0};
  std::atomic<int> writers_done{0};
  std::atomic<int> renamed[kMost] = {};      // key changes writer w has made
  std::atomic<int> v[kMost] = {};            // field-only changes writer w has made
  std::atomic<uint64_t> leases[kMost] = {};  // leases reader r has taken so far
  // Writer w's turn: odd while it holds the turnstile waiting for the
  // index lock (from the turnstile granted to the index lock granted).
  std::atomic<uint64_t> queued[kMost] = {};
  std::atomic<int> worst_wait{0};            // leases a reader took from a writer's first try to its lock
  std::atomic<int> worst_moves{0};           // moves before a field-only change was seen
  std::atomic<long> worst_micros{0};         // the same in time
};

Board* new_board() {
  void* m = mmap(nullptr, sizeof(Board), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  return m == MAP_FAILED ? nullptr : new (m) Board();
}

void raise_to(std::atomic<int>& worst, int v) {
  int w = worst.load();
  while (v > w && !worst.compare_exchange_weak(w, v)) {
  }
}

struct Crowd {
  int readers, writers;
};

class ReadLeasesCrowd : public ReadLeases, public ::testing::WithParamInterface<Crowd> {
 protected:
  static constexpr int kRounds = 30;

  // Renames K records, one write each for the key and the field; with
  // field_too, first a field-only change of its Y record each round.
  // Before each rename it takes the index lock for writing as every write
  // takes it, on a descriptor of its own: queued on the turnstile first,
  // which it tells the readers, and counting the leases each reader took
  // from its first try until the lock was granted. Then it lets go and
  // writes.
  int writer(Board& b, int w, int writers, bool field_too) {
    if (!open_shared("W")) return 20;
    const int index = ::open(host("name.ntx").c_str(), O_RDWR);
    if (index < 0) return 23;
    Area& a = current();
    for (int j = 0; j < kRounds; ++j) {
      if (field_too) {
        if (!a.seek(Value(y_name(w))) || !a.lock_record()) return 21;
        a.put("V", Value(j + 1));
        a.unlock();
        b.v[w] = j + 1;
      }
      if (!a.seek(Value(k_name(w + writers * j))) || !a.lock_record()) return 22;
      a.put("NAME", Value(z_name(w * 1000 + j)));
      a.put("N", Value(100000 + w * 1000 + j));
      uint64_t arrived[kMost];
      for (int r = 0; r < kMost; ++r) arrived[r] = b.leases[r];
      if (!wait_lock_range(index, lock_offsets::kIndexTurnstile, 1, true)) return 24;
      ++b.queued[w];
      lock_index_for_writing(index);
      ++b.queued[w];
      unlock_range(index, lock_offsets::kIndexTurnstile, 1);
      for (int r = 0; r < kMost; ++r) raise_to(b.worst_wait, int(b.leases[r] - arrived[r]));
      unlock_index(index);
      a.unlock();
      b.renamed[w] = j + 1;
      std::this_thread::sleep_for(std::chrono::microseconds(50 * (j % 7)));
    }
    ++b.writers_done;
    return 0;
  }

  // Passes over the order until the writers are done, and one more. Every
  // record whole (else 10), names rising within a pass (else 11: a record
  // met where its old key stood, or pages of two trees), every rename done
  // before the pass began seen under its new name (else 12) and never
  // under its old one (else 13); no lease taken in a move that began and
  // ended within one writer's turn in the queue (else 16: new leases wait
  // behind a queued writer, so it waits only for those open when it
  // queued). With watch, another area seeks the Y records between the
  // steps: a field-only change is seen within one lease of that area, by
  // its moves (else 14). 15: gave up waiting.
  int reader(Board& b, int r, int writers, bool watch) {
    if (!open_shared("R")) return 30;
    Area& a = current();
    if (watch) {
      select(201);
      if (!open_shared("Y")) return 31;
      select(200);
    }
    Area* y = watch ? &area(201) : nullptr;
    int seen_v[kMost] = {};
    long pending_since[kMost];  // y's move count when the change was known
    Clock::time_point pending_at[kMost];
    for (long& p : pending_since) p = -1;
    long y_moves = 0;
    bool ready = false;
    const Clock::time_point give_up = Clock::now() + std::chrono::seconds(120);
    for (bool last = false;;) {
      last = b.writers_done == writers;
      int renamed[kMost];
      for (int w = 0; w < writers; ++w) renamed[w] = b.renamed[w];
      std::set<std::string> names;
      std::string prev;
      uint64_t turns[kMost];
      auto look_at_turns = [&] {
        for (int w = 0; w < writers; ++w) turns[w] = b.queued[w];
      };
      auto took_in_a_turn = [&](uint64_t leases_before) {
        if (read_leases_taken() == leases_before) return false;
        for (int w = 0; w < writers; ++w)
          if (turns[w] % 2 == 1 && b.queued[w] == turns[w]) return true;
        return false;
      };
      look_at_turns();
      uint64_t leases_before = read_leases_taken();
      for (a.go_top(); !a.eof(); a.skip()) {
        if (took_in_a_turn(leases_before)) return 16;
        look_at_turns();
        leases_before = b.leases[r] = read_leases_taken();
        const std::string name(rtrim(a.get("NAME").text()));
        if (!whole(name, a.get("N").number())) {
          std::fprintf(stderr, "reader %d: %s with N %.0f\n", r, name.c_str(), a.get("N").number());
          return 10;
        }
        if (name <= prev) {
          std::fprintf(stderr, "reader %d: %s after %s (record %u)\n", r, name.c_str(), prev.c_str(), a.recno());
          return 11;
        }
        prev = name;
        names.insert(name);
        if (y) {
          // Round the Y records: the one of writer w is sought at least
          // every `writers` moves.
          const int w = int(y_moves % writers);
          const int known = b.v[w];
          if (known > seen_v[w] && pending_since[w] < 0) pending_since[w] = y_moves, pending_at[w] = Clock::now();
          ++y_moves;
          if (!y->seek(Value(y_name(w)))) return 32;
          seen_v[w] = int(y->get("V").number());
          if (pending_since[w] >= 0 && seen_v[w] >= known) {
            raise_to(b.worst_moves, int(y_moves - pending_since[w]));
            const long us = long(std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - pending_at[w]).count());
            long worst = b.worst_micros;
            while (us > worst && !b.worst_micros.compare_exchange_weak(worst, us)) {
            }
            pending_since[w] = -1;
          }
          if (pending_since[w] >= 0 && y_moves - pending_since[w] > kLeaseMoves + writers) return 14;
        }
      }
      b.leases[r] = read_leases_taken();
      for (int w = 0; w < writers; ++w)
        for (int j = 0; j < renamed[w]; ++j) {
          const bool new_seen = names.count(z_name(w * 1000 + j)) > 0;
          const bool old_seen = names.count(k_name(w + writers * j)) > 0;
          if (!new_seen || old_seen) {
            std::fprintf(stderr, "reader %d: rename %d of writer %d, done before the pass, seen %s\n", r, j, w,
                         new_seen ? "under both names" : old_seen ? "under its old name" : "under neither name");
            return new_seen ? 13 : 12;
          }
        }
      if (!ready) ++b.readers_ready, ready = true;
      if (last) return 0;
      if (Clock::now() > give_up) return 15;
    }
  }

  void run(bool watch) {
    const Crowd c = GetParam();
    make(c.writers);
    Board* b = new_board();
    ASSERT_NE(b, nullptr);
    std::vector<pid_t> readers, writers;
    for (int r = 0; r < c.readers; ++r) readers.push_back(start_child([&, r] { return reader(*b, r, c.writers, watch); }));
    while (b->readers_ready < c.readers) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    for (int w = 0; w < c.writers; ++w) writers.push_back(start_child([&, w] { return writer(*b, w, c.writers, watch); }));
    for (pid_t p : writers) EXPECT_EQ(finish_child(p), 0) << "writer";
    for (pid_t p : readers) EXPECT_EQ(finish_child(p), 0) << "reader";
    std::printf("%d readers, %d writers: leases a reader took while a writer waited for the index, at most %d",
                c.readers, c.writers, b->worst_wait.load());
    if (watch)
      std::printf("; a field-only change seen after at most %d moves, %.1f ms", b->worst_moves.load(),
                  double(b->worst_micros) / 1000);
    std::printf("\n");
    munmap(b, sizeof(Board));
  }
};

TEST_P(ReadLeasesCrowd, ReadersSeeWholeRecordsOneTreeAndChangesWithinALease) { run(true); }

TEST_P(ReadLeasesCrowd, AWriterWaitsOnlyForTheLeasesOpenWhenItCame) { run(false); }

INSTANTIATE_TEST_SUITE_P(Processes, ReadLeasesCrowd, ::testing::Values(Crowd{1, 1}, Crowd{2, 2}, Crowd{4, 4}),
                         [](const ::testing::TestParamInfo<Crowd>& p) {
                           return std::to_string(p.param.readers + p.param.writers);
                         });

}  // namespace
}  // namespace kpr::table::testing
