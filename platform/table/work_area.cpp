#include "platform/table/work_area.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <exception>
#include <system_error>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "platform/console/console.h"
#include "platform/core/error.h"
#include "platform/core/ui_bridge.h"
#include "platform/core/field_source.h"
#include "platform/core/settings.h"
#include "platform/ntx/sorted_keys.h"
#include "platform/table/byte_locks.h"
#include "platform/table/io_errors.h"
#include "platform/table/key_reads.h"
#include "platform/core/lock_wait.h"
#include "platform/table/index_writers.h"
#include "platform/table/read_lease.h"
#include "platform/text/files.h"
#include "platform/text/paths.h"
#include "platform/text/inside_dir.h"

namespace kpr::table {

namespace {

// Waiting key changes as the index takes them, their keys looked up in the
// text that holds them side by side.
template <class Waiting>
std::vector<ntx::KeyChange> key_changes(const std::vector<Waiting>& waiting, std::string_view keys) {
  std::vector<ntx::KeyChange> list(waiting.size());
  for (size_t i = 0; i < waiting.size(); ++i) {
    const Waiting& w = waiting[i];
    list[i] = {w.recno, w.old_in, w.new_in, keys.substr(w.old_at, w.old_len), keys.substr(w.new_at, w.new_len)};
  }
  return list;
}

// What a piece of work run on a helper thread left: errors unwind to the
// trap of that thread and are raised afterwards on the thread that drives
// the screen, where the handler may show them.
struct Outcome {
  ErrorRef error;
  std::exception_ptr failure;
  template <class Work>
  void run(Work&& work) {
    try {
      error = try_execute(work);
    } catch (...) {
      failure = std::current_exception();
    }
  }
  void raise() const {
    if (failure) std::rethrow_exception(failure);
    if (error) {
      raise_error(error);
      throw ErrorException(error);
    }
  }
};

// Held exclusively, an order's changes waiting past this many go into its
// file on a thread of their own.
constexpr size_t kChangesPerBatch = 2048;
// Batches an order's thread may be behind the run of changes.
constexpr size_t kBatchesAhead = 4;

std::array<std::unique_ptr<Area>, kAreas + 1> g_areas;
int g_current = 1;
bool g_net_err = false;
uint64_t g_generation = 0;

std::string upper(std::string_view s) {
  std::string r(s);
  for (char& c : r)
    if (c >= 'a' && c <= 'z') c = char(c - 32);
  return r;
}

std::string trim(std::string_view s) {
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  return std::string(s);
}

int free_area() {
  for (int i = 1; i <= kAreas; ++i)
    if (!g_areas[size_t(i)] || !g_areas[size_t(i)]->used()) return i;
  return 0;
}

[[noreturn]] void raise_fatal(int gen_code, const std::string& description, const std::string& operation) {
  auto e = std::make_shared<ErrorObject>();
  e->gen_code = gen_code;
  e->subsystem = "DBFNTX";
  e->description = description;
  e->operation = operation;
  raise_error(e);
  throw ErrorException(e);
}

// The alias of a table opened without one: its file name, upper case,
// without the extension.
std::string alias_from_path(const std::string& path) {
  size_t slash = path.find_last_of("/\\:");
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  size_t dot = name.find('.');
  return upper(dot == std::string::npos ? name : name.substr(0, dot));
}

// The bytes from the first to the last that differ; none when the two
// are the same.
ByteRange changed_bytes(const char* a, const char* b, size_t n) {
  auto word = [](const char* p) {
    uint64_t w;
    std::memcpy(&w, p, 8);
    return w;
  };
  size_t lo = 0;
  while (lo + 8 <= n && word(a + lo) == word(b + lo)) lo += 8;
  while (lo < n && a[lo] == b[lo]) ++lo;
  if (lo == n) return {0, 0};
  size_t hi = n;
  while (hi >= lo + 8 && word(a + hi - 8) == word(b + hi - 8)) hi -= 8;
  while (hi > lo && a[hi - 1] == b[hi - 1]) --hi;
  return {uint32_t(lo), uint32_t(hi - lo)};
}

// A condition's answers by the bytes it read, asked for every changed
// record: open addressing over one table and one text, used again and
// again, forgotten whole when full.
class ConditionMemo {
 public:
  std::optional<bool> find(std::string_view probe) const {
    if (slots_.empty()) return std::nullopt;
    const uint64_t h = hash(probe);
    const size_t mask = slots_.size() - 1;
    for (size_t i = h & mask;; i = (i + 1) & mask) {
      const Slot& s = slots_[i];
      if (s.in < 0) return std::nullopt;
      if (s.hash == h && std::string_view(bytes_).substr(s.at, s.length) == probe) return s.in == 1;
    }
  }
  void add(std::string_view probe, bool in) {
    if (used_ >= slots_.size() / 2) grow();
    place({hash(probe), uint32_t(bytes_.size()), uint32_t(probe.size()), int8_t(in)});
    bytes_.append(probe);
    ++used_;
  }

 private:
  static constexpr size_t kFirst = 64, kMost = 8192;
  struct Slot {
    uint64_t hash = 0;
    uint32_t at = 0, length = 0;
    int8_t in = -1;  // none yet
  };
  static uint64_t hash(std::string_view s) {
    uint64_t h = 1469598103934665603ull;
    for (unsigned char c : s) h = (h ^ c) * 1099511628211ull;
    return h ^ (h >> 29);
  }
  void place(const Slot& slot) {
    const size_t mask = slots_.size() - 1;
    size_t i = slot.hash & mask;
    while (slots_[i].in >= 0) i = (i + 1) & mask;
    slots_[i] = slot;
  }
  // Twice the room, or all forgotten when the most is reached.
  void grow() {
    if (slots_.size() >= kMost) {
      std::fill(slots_.begin(), slots_.end(), Slot{});
      bytes_.clear();
      used_ = 0;
      return;
    }
    std::vector<Slot> old(std::max(kFirst, slots_.size() * 2));
    old.swap(slots_);
    for (const Slot& s : old)
      if (s.in >= 0) place(s);
  }
  std::vector<Slot> slots_;
  std::string bytes_;
  size_t used_ = 0;
};

}  // namespace

// One open index file with its compiled key and condition.
struct Area::Order {
  std::unique_ptr<ntx::NtxFile> file;
  // Counted among the index's writers (see index_writers.h): each order
  // of the area before the area first writes its table, and taken off when
  // the order goes with everything written.
  bool counted_writer = false;
  int writer_slot = -1;
  static void count_writer(Area& a);
  static void uncount_writer(Area& a);
  Value key;
  Value cond;
  // The record's key as it was before the current change.
  std::string old_key;
  bool old_in = false;
  // The key taken straight from the record's bytes, when it is a join of
  // its fields; the bytes key and condition read, none when they may read
  // more than the record (see key_reads.h).
  std::optional<std::vector<KeyPart>> plan;
  std::optional<std::vector<ByteRange>> reads, cond_reads;
  // Key changes waiting for the file, their keys side by side in `keys`.
  struct Waiting {
    uint32_t recno;
    bool old_in, new_in;
    uint32_t old_at, new_at;
    uint16_t old_len, new_len;
  };
  std::vector<Waiting> waiting;
  std::string waiting_keys;
  // On the network path, the read lease its moves run under (made at the
  // first of them); it ends before the file closes.
  std::unique_ptr<ReadLease> lease;
  // The new key of the current change; the condition's answers by the
  // bytes it read.
  std::string new_key;
  bool new_in = false;
  ConditionMemo cond_memo;
  std::string memo_probe;
  // The order's file taken over by a thread of its own while a long run
  // of changes goes on (see Area::hand_over): batches of waiting changes
  // go in one after another. Last, so that its thread has ended before the
  // file goes.
  struct Batch {
    std::vector<Waiting> waiting;
    std::string keys;
    bool write = false;  // the file written after the changes
  };
  struct Worker {
    std::mutex m;
    std::condition_variable work, room;
    std::deque<Batch> queue;
    std::vector<Batch> spare;  // emptied buffers, filled again
    bool stop = false;
    // The first failure; the batches after it are dropped, the file being
    // in no known state.
    Outcome outcome;
    bool failed = false;
    std::thread thread;
    // The thread's loop: each batch in turn until told to stop.
    void run(ntx::NtxFile& file) {
      for (;;) {
        Batch b;
        {
          std::unique_lock<std::mutex> l(m);
          work.wait(l, [&] { return stop || !queue.empty(); });
          if (queue.empty()) return;
          b = std::move(queue.front());
          queue.pop_front();
        }
        room.notify_one();
        if (!failed) {
          Outcome done;
          done.run([&] {
            std::vector<ntx::KeyChange> list = key_changes(b.waiting, b.keys);
            ntx::change_keys(file, list);
            if (b.write) file.flush();
          });
          if (done.error || done.failure) outcome = std::move(done), failed = true;
        }
        b.waiting.clear();
        b.keys.clear();
        std::lock_guard<std::mutex> l(m);
        spare.push_back(std::move(b));
      }
    }
    ~Worker() {
      if (!thread.joinable()) return;
      {
        std::lock_guard<std::mutex> l(m);
        stop = true;
      }
      work.notify_one();
      thread.join();
    }
  };
  std::unique_ptr<Worker> worker;
  // The buffers of the batches gone in, filled again by the next ones.
  std::vector<Batch> spare;

  // Learns what key and condition read; only for texts that are what the
  // key and condition blocks run.
  void learn(std::string_view key_text, std::string_view for_text, const std::vector<FieldInfo>& fields) {
    plan = key_from_bytes(key_text, fields);
    reads = bytes_read_by(key_text, fields);
    cond_reads = trim(for_text).empty() ? std::vector<ByteRange>() : bytes_read_by(for_text, fields);
    if (!reads || !cond_reads) {
      reads.reset();
      return;
    }
    for (const ByteRange& b : *cond_reads)
      if (std::none_of(reads->begin(), reads->end(), [&](const ByteRange& r) { return r.at == b.at; }))
        reads->push_back(b);
  }
};

namespace {
// The indexes a shared record's change moves keys in (each file given
// once, see files_once), locked together for changing, in the order of
// their names: two workstations locking the same indexes take them in the
// same order and never wait for each other.
class IndexWrites {
 public:
  explicit IndexWrites(std::vector<ntx::NtxFile*> files) {
    std::sort(files.begin(), files.end(), [](const ntx::NtxFile* a, const ntx::NtxFile* b) {
      const std::string name_a = files::file_name_of(a->path()), name_b = files::file_name_of(b->path());
      return name_a != name_b ? name_a < name_b : a->path() < b->path();
    });
    try {
      for (const ntx::NtxFile* f : files) {
        lock_index_for_writing(f->fd());
        locked_.push_back({f->fd(), f->path()});
      }
    } catch (...) {
      // A wait given up: nothing was written, and the indexes taken go.
      unlock_all();
      throw;
    }
  }
  ~IndexWrites() { unlock_all(); }
  IndexWrites(const IndexWrites&) = delete;
  IndexWrites& operator=(const IndexWrites&) = delete;

 private:
  void unlock_all() {
    for (const auto& [fd, path] : locked_) unlock_index(fd);
    locked_.clear();
  }
  std::vector<std::pair<int, std::string>> locked_;
};

// Runs a change of an index's header or tree under the index's write lock
// (on a table held alone nobody else has the index open).
template <class Change>
void under_index_lock(ntx::NtxFile& f, bool exclusive, Change change) {
  if (exclusive) return change();
  end_read_leases();
  lock_index_for_writing(f.fd());
  struct Unlock {
    int fd;
    ~Unlock() { unlock_index(fd); }
  } unlock{f.fd()};
  change();
}

// The change marks of a shared table's indexes, set for a record and its
// keys (see ntx::NtxFile::begin_change) under their write locks. Left
// without done() (a write failed), they stay for the next workstation to
// take the lock to build the trees again.
class ChangeMarks {
 public:
  explicit ChangeMarks(const std::vector<ntx::NtxFile*>& files) {
    try {
      for (ntx::NtxFile* f : files) {
        f->begin_change();
        marked_.push_back(f);
      }
    } catch (...) {
      for (ntx::NtxFile* f : marked_) f->end_change(false);
      throw;
    }
  }
  ~ChangeMarks() {
    for (ntx::NtxFile* f : marked_) f->end_change(false);
  }
  void done() {
    while (!marked_.empty()) {
      ntx::NtxFile* f = marked_.back();
      marked_.pop_back();
      f->end_change();
    }
  }
  ChangeMarks(const ChangeMarks&) = delete;
  ChangeMarks& operator=(const ChangeMarks&) = delete;

 private:
  std::vector<ntx::NtxFile*> marked_;
};

// The tree changed between the look at the index header and the lock.
struct IndexMoved {};

// The temporaries of builds of the index under that name that ended with
// their process; a build under way holds its own. One that is the index
// itself was renamed by a link (a network share) and cut off before its
// old name went: that name goes now, which ends the rename.
void clear_stray_builds(const paths::InsideDir& dir, const std::string& name) {
  const std::string prefix = files::temporary_prefix(name);
  for (const std::string& n : dir.names())
    if (n.size() > prefix.size() + 4 && n.compare(0, prefix.size(), prefix) == 0 && n.ends_with(".tmp") &&
        dir.same_file(n, name))
      dir.remove(n);
  dir.sweep(prefix, ".tmp");
}

// Takes the index's read lock the first time a move needs a page the cache
// does not hold, and gives the move up when the tree changed before the
// lock was granted.
class LockOnRead final : public ntx::ReadGuard {
 public:
  explicit LockOnRead(ntx::NtxFile& f) : f_(f), previous_(f.set_read_guard(this)) {}
  ~LockOnRead() { f_.set_read_guard(previous_); }
  LockOnRead(const LockOnRead&) = delete;
  LockOnRead& operator=(const LockOnRead&) = delete;

  void before_read() override {
    if (lock_) return;
    lock_.emplace(f_.fd(), lock_offsets::kIndex, 1, true, false);
    if (!f_.unchanged()) throw IndexMoved{};
  }

 private:
  ntx::NtxFile& f_;
  ntx::ReadGuard* previous_;
  std::optional<RangeLock> lock_;
};

// Read ahead at most at once, what one call of read_together takes: the
// record the move stands on, the records after it, and the pages of the
// index the moves need after those.
constexpr uint32_t kMostAhead = 60;
constexpr size_t kMostPagesAhead = 3;
}  // namespace

// A move in index order. In shared use another workstation's change must
// be seen: on a local file system at this move, on a network share at the
// first move after the read lease open during the change ends.
//
// On a local file system the header is looked at through the mapping, and
// while nobody changed the tree the move runs on the cached pages without
// the lock and without a system call; a page it must read from the file
// takes the lock first. When the tree changed in that moment the move
// starts again, from where the area stood, the locked way: under the
// index's read lock the header is read again (the cached pages go when its
// change counter moved).
//
// The records such a move reads come from the mapping without the lock
// too, and a writer marks the index (moving its change counter) before it
// writes the record whose keys it moves. So the header is looked at again
// once the move has read its records: still unchanged, every record read
// was read before any writer began, and stands where the cached pages put
// it; changed, a record read may already hold keys the pages do not show
// yet (a writer killed before its keys went in leaves it so until the index
// is mended), and the move starts again the locked way.
template <class Move>
void Area::read_order(Order& o, Move move) {
  ntx::NtxFile& f = *o.file;
  if (dbf_.exclusive()) return move();
  if (!f.mapped()) return leased_move(o, move);
  if (f.unchanged()) {
    keep_standing();
    const bool was_bof = bof_;
    try {
      LockOnRead guard(f);
      move();
      // The records' bytes are read before the header's.
      std::atomic_thread_fence(std::memory_order_acquire);
      if (f.unchanged()) return;
    } catch (const IndexMoved&) {
    }
    cursor_ok_ = false;
    bof_ = was_bof;
    stand_again();
  }
  for (;;) {
    {
      RangeLock lock(f.fd(), lock_offsets::kIndex, 1, true, false);
      f.refresh();
      if (!f.interrupted()) return move();
    }
    mend_interrupted(o);
    cursor_ok_ = false;
  }
}

// Through the descriptor (a network share) every system call is a round
// trip. The moves run under a read lease of the index: taken at the first
// step and again whenever it ended (its moves used up, its time over, or
// let go before a wait or a write), with one read of the header; within it
// the pages held stay good, each step counts, and the records come from
// what was read ahead together under it. A page the move must read is
// read under the lease too. When the lease had ended half way through a
// step and the tree changed meanwhile, the move starts again from where
// the area stood.
class Area::LeasedMove final : public ntx::ReadGuard {
 public:
  LeasedMove(Area& a, Order& o)
      : a_(a), o_(o), previous_(o.file->set_read_guard(this)), previous_moving_(std::exchange(a.moving_, &o)) {}
  ~LeasedMove() {
    o_.file->set_read_guard(previous_);
    a_.moving_ = previous_moving_;
  }
  LeasedMove(const LeasedMove&) = delete;
  LeasedMove& operator=(const LeasedMove&) = delete;

  void before_move() override { a_.lease_step(o_); }
  void before_read() override {
    for (;;) {
      reading_.emplace(*o_.lease);
      if (reading_->ok) return;
      reading_.reset();
      a_.take_lease(o_, false);
    }
  }
  void after_read() override { reading_.reset(); }

 private:
  Area& a_;
  Order& o_;
  ntx::ReadGuard* previous_;
  Order* previous_moving_;
  std::optional<ReadLease::Reading> reading_;
};

template <class Move>
void Area::leased_move(Order& o, Move move) {
  if (!o.lease) o.lease = std::make_unique<ReadLease>(o.file->fd());
  if (leased_ && leased_ != &o) drop_lease();
  LeasedMove guard(*this, o);
  keep_standing();
  for (bool again = false;; again = true) {
    try {
      if (again) stand_again();
      move();
      break;
    } catch (const IndexMoved&) {
      cursor_ok_ = false;
    }
  }
  // Its moves used up, the lease goes now rather than at its time.
  if (!o.lease->open()) o.lease->end();
}

// Takes the order's lease and reads the index header under it. Between two
// steps a changed tree only means the next step finds its place again; half
// way through a step it gives the move up.
void Area::take_lease(Order& o, bool between_steps) {
  ReadLease& lease = *o.lease;
  bool changed = false, mended = false;
  for (;;) {
    lease.take();
    dbf_.forget_lent();
    leased_ = &o;
    lent_epoch_ = lease.epoch();
    {
      ReadLease::Reading reading(lease);
      if (!reading.ok) continue;
      changed = o.file->refresh();
      if (!o.file->interrupted()) break;
    }
    mend_interrupted(o);
    mended = true;
  }
  // A tree built again holds no cursor: the move starts again from where
  // the area stood, even between steps.
  if (mended) cursor_ok_ = false;
  if ((changed && !between_steps) || mended) throw IndexMoved{};
}

void Area::lease_step(Order& o) {
  ReadLease& lease = *o.lease;
  if (!lease.open() || leased_ != &o || lent_epoch_ != lease.epoch()) take_lease(o, true);
  lease.count_move();
}

// A record as read under the lease open now; false when it was not read
// under it (outside a leased move the caller then reads it the plain way).
bool Area::load_lent(uint32_t recno) {
  const bool good = leased_ && leased_->lease && leased_->lease->held() && lent_epoch_ == leased_->lease->epoch();
  if (!good) {
    dbf_.forget_lent();
    leased_ = nullptr;
    if (!moving_) return false;
    take_lease(*moving_, false);
  }
  if (dbf_.read_lent(recno, rec_.data())) return true;
  if (!moving_) return false;
  read_ahead(*moving_, recno);
  return dbf_.read_lent(recno, rec_.data());
}

// Reads the record and, when the cursor stands on it, the records the
// cached pages name next in the move's way, with one call; the first pages
// the walk ahead could not find held come in the same call, so that the
// next call finds the records of several leaves named.
void Area::read_ahead(Order& o, uint32_t recno) {
  ntx::NtxFile& f = *o.file;
  ReadLease& lease = *o.lease;
  std::vector<uint32_t>& want = ahead_recnos_;
  want.assign(1, recno);
  std::array<uint32_t, kMostPagesAhead> missing{};
  size_t pages = 0;
  if (!f.eof() && !f.bof() && f.recno() == recno && ahead_ > 0) {
    const uint32_t n = std::min<uint32_t>({ahead_, uint32_t(lease.moves_left()), uint32_t(dbf_.lend_room() - 1)});
    pages = f.look_ahead(ahead_forward_, n, want, missing);
    ahead_ = std::min(2 * ahead_, kMostAhead);
  } else if (ahead_ == 0) {
    ahead_ = 4;  // the move after a seek may go on from it
  }
  std::array<std::array<uint8_t, ntx::kPageSize>, kMostPagesAhead> page;
  std::vector<ntx::ReadPiece>& pieces = ahead_pieces_;
  for (;;) {
    {
      ReadLease::Reading reading(lease);
      if (reading.ok) {
        if (recno > dbf_.count()) dbf_.refresh();  // an index may name a record appended since
        pieces.clear();
        dbf_.lend_pieces(want, pieces);
        const size_t records = pieces.size();
        for (size_t i = 0; i < pages; ++i) pieces.push_back({f.fd(), page[i].data(), ntx::kPageSize, missing[i]});
        if (pieces.empty()) return;
        ntx::read_together(pieces);
        dbf_.keep_lent(pieces);
        for (size_t i = 0; i < pages; ++i)
          if (pieces[records + i].got == ssize_t(ntx::kPageSize)) f.take_page(missing[i], page[i].data());
        return;
      }
    }
    take_lease(o, false);
  }
}

void Area::ahead_from_here(bool forward, uint32_t first, bool fresh) {
  if (fresh || forward != ahead_forward_) ahead_ = first;
  ahead_forward_ = forward;
}

// The lease of the order the lent records came from ends, and they are
// forgotten: the order changes or goes.
void Area::drop_lease() {
  if (leased_ && leased_->lease) leased_->lease->end();
  leased_ = nullptr;
  dbf_.forget_lent();
}

Area::Area(int number) : number_(number) {}

Area::~Area() {
  try {
    close();
  } catch (...) {
  }
}

bool Area::open(const std::string& path, const std::string& alias, bool exclusive, const paths::InsideDir* dir,
                int held_fd) {
  close();
  std::string a = alias.empty() ? alias_from_path(path) : upper(trim(alias));
  int other = area_of(a);
  if (other != 0 && other != number_) {
    auto e = make_file_error(gen::DupAlias, 0, path, "open", "Alias already in use: " + a);
    raise_error(e);
    throw ErrorException(e);
  }
  if (!dbf_.open(path, exclusive, dir, held_fd)) return false;
  // Expressions must reach the fields even when nobody installed another
  // source.
  if (!field_source()) install_field_source();
  alias_ = a;
  rec_.assign(dbf_.record_length(), ' ');
  generation_ = ++g_generation;
  go_top();
  return true;
}

void Area::close() {
  if (!used()) return;
  struct Reset {
    Area* a;
    ~Reset() {
      a->drop_lease();
      a->orders_.clear();
      a->waiting_records_.clear();
      a->waiting_ = 0;
      a->order_ = 0;
      a->relations_.clear();
      a->filter_ = Value();
      a->filter_text_.clear();
      a->locks_.clear();
      a->file_locked_ = false;
      a->dirty_ = a->is_new_ = a->keys_captured_ = false;
      a->cursor_ok_ = false;
      a->dbf_.close();
      a->alias_.clear();
      a->recno_ = 0;
      a->eof_ = a->bof_ = true;
      a->found_ = false;
      a->generation_ = ++g_generation;
    }
  } reset{this};
  flush_record();
  flush_orders();
  dbf_.flush();
  Order::uncount_writer(*this);
}

std::vector<FieldDef> Area::structure() const {
  std::vector<FieldDef> out;
  for (const FieldInfo& f : dbf_.fields()) out.push_back(FieldDef{f.name, f.type, f.width, f.dec});
  return out;
}

std::string Area::field_name(int pos) const {
  if (pos < 1 || pos > field_count()) return {};
  return dbf_.fields()[size_t(pos - 1)].name;
}

Value Area::get(int pos) {
  if (!used() || pos < 1 || pos > field_count()) return Value();
  return dbf_.get(rec_.data(), pos);
}

Value Area::get(std::string_view name) { return get(field_pos(name)); }

std::string_view Area::stored(int pos) const {
  if (!used() || pos < 1 || pos > field_count()) return {};
  const FieldInfo& f = dbf_.fields()[size_t(pos - 1)];
  return std::string_view(rec_.data() + f.offset, size_t(f.width));
}

bool Area::text_in_place(int pos, std::string_view& text) const {
  if (!used() || pos < 1 || pos > field_count()) return false;
  const FieldInfo& f = dbf_.fields()[size_t(pos - 1)];
  switch (f.type) {  // the types DbfFile::get makes another value of
    case 'N':
    case 'F':
    case 'D':
    case 'L':
    case 'M': return false;
    default: text = std::string_view(rec_.data() + f.offset, size_t(f.width)); return true;
  }
}

void Area::put(int pos, const Value& v) {
  if (!used()) raise_fatal(gen::NoTable, "Work area not in use", "REPLACE");
  if (pos < 1 || pos > field_count()) raise_fatal(gen::Arg, "Argument error: no such field", "REPLACE");
  if (eof_) return;
  capture_old_keys();
  dbf_.put(rec_.data(), pos, v);
  dirty_ = true;
}

void Area::put_stored(int pos, std::string_view bytes) {
  if (!used()) raise_fatal(gen::NoTable, "Work area not in use", "REPLACE");
  if (pos < 1 || pos > field_count()) raise_fatal(gen::Arg, "Argument error: no such field", "REPLACE");
  const FieldInfo& f = dbf_.fields()[size_t(pos - 1)];
  if (f.type == 'M' || bytes.size() != size_t(f.width))
    raise_fatal(gen::Arg, "Argument error: stored bytes of another field", "REPLACE");
  if (eof_) return;
  capture_old_keys();
  std::memcpy(rec_.data() + f.offset, bytes.data(), bytes.size());
  dirty_ = true;
}

std::string_view Area::stored_record() const {
  if (!used() || rec_.empty()) return {};
  return std::string_view(rec_.data() + 1, rec_.size() - 1);
}

void Area::put_stored_record(std::string_view bytes) {
  if (!used()) raise_fatal(gen::NoTable, "Work area not in use", "REPLACE");
  if (dbf_.has_memo() || bytes.size() + 1 != rec_.size())
    raise_fatal(gen::Arg, "Argument error: stored bytes of another record", "REPLACE");
  if (eof_) return;
  capture_old_keys();
  std::memcpy(rec_.data() + 1, bytes.data(), bytes.size());
  dirty_ = true;
}

void Area::put(std::string_view name, const Value& v) {
  int pos = field_pos(name);
  if (pos == 0 && used()) raise_fatal(gen::Arg, "Argument error: no field " + std::string(name), "REPLACE");
  put(pos, v);
}

Value Area::eval(const Value& block) {
  AreaScope scope(number_);
  return block.call();
}

std::string Area::key_of(Order& o) {
  std::string k;
  key_into(o, k);
  return k;
}

void Area::key_into(Order& o, std::string& out) {
  const ntx::Header& h = o.file->header();
  if (o.plan)
    key_of_record(*o.plan, rec_.data(), h.key_size, out);
  else
    out = ntx::encode_key(eval(o.key), h.key_size, h.key_dec);
}

bool Area::in_order(Order& o) {
  if (!o.cond.is_block()) return true;
  if (!o.cond_reads || o.cond_reads->empty()) return eval(o.cond).logical();
  // A condition of the record's bytes alone answers the same for the same
  // bytes: the few values a condition looks at (a column's code) are
  // remembered.
  std::string& probe = o.memo_probe;
  probe.clear();
  for (const ByteRange& b : *o.cond_reads) probe.append(rec_.data() + b.at, b.width);
  if (const std::optional<bool> known = o.cond_memo.find(probe)) return *known;
  const bool in = eval(o.cond).logical();
  o.cond_memo.add(probe, in);
  return in;
}

void Area::capture_old_keys() {
  if (is_new_ || keys_captured_ || orders_.empty()) return;
  old_rec_.assign(rec_.begin(), rec_.end());
  // What reads more than the record is evaluated now, before anything
  // else may change.
  for (auto& o : orders_) {
    if (o->reads) continue;
    o->old_in = in_order(*o);
    if (o->old_in)
      key_into(*o, o->old_key);
    else
      o->old_key.clear();
  }
  keys_captured_ = true;
}

void Area::update_keys() {
  changing_.clear();
  if (orders_.empty() || (!is_new_ && !keys_captured_)) return;
  bool shared = !dbf_.exclusive();
  // Held exclusively, the new keys go into all orders at once.
  std::vector<std::string>& keys = new_keys_;
  std::vector<ntx::Insertion>& batch = insertions_;
  keys.clear();
  batch.clear();
  if (!shared) {
    keys.reserve(orders_.size());  // the insertions look into these strings
    batch.reserve(orders_.size());
  }
  // A record changed again while its last change waits: the waiting
  // changes go in first, so that the old keys are what the files hold.
  if (!shared && !is_new_ && recno_ < waiting_records_.size() && waiting_records_[recno_]) apply_all_key_changes();
  if (!is_new_) changed_span_ = changed_bytes(old_rec_.data(), rec_.data(), std::min(old_rec_.size(), rec_.size()));
  for (size_t i = 0; i < orders_.size(); ++i) {
    Order* o = orders_[i].get();
    bool now_in = false;
    if (!is_new_ && o->reads) {
      // Only what lies among the changed bytes is compared.
      auto same = [&](const std::vector<ByteRange>& reads) {
        const ByteRange span = changed_span_;
        for (const ByteRange& b : reads)
          if (b.at < span.at + span.width && span.at < b.at + b.width &&
              std::memcmp(rec_.data() + b.at, old_rec_.data() + b.at, b.width) != 0)
            return false;
        return true;
      };
      // Nothing it reads changed: the key stays.
      if (same(*o->reads)) continue;
      if (!shared && o->plan && int(i) != order_ - 1) {
        const bool now = in_order(*o);
        bool was = now;
        if (!same(*o->cond_reads)) {
          rec_.swap(old_rec_);
          struct Back {
            Area* a;
            ~Back() { a->rec_.swap(a->old_rec_); }
          } back{this};
          was = in_order(*o);
        }
        defer_bytes_key_change(*o, was, now);
        continue;
      }
      now_in = in_order(*o);
      const bool cond_same = same(*o->cond_reads);
      rec_.swap(old_rec_);
      struct Back {
        Area* a;
        ~Back() { a->rec_.swap(a->old_rec_); }
      } back{this};
      o->old_in = cond_same ? now_in : in_order(*o);
      if (o->old_in)
        key_into(*o, o->old_key);
      else
        o->old_key.clear();
    } else {
      now_in = in_order(*o);
    }
    std::string& key = o->new_key;
    if (now_in)
      key_into(*o, key);
    else
      key.clear();
    if (!is_new_ && o->old_in == now_in && (!now_in || o->old_key == key)) continue;
    if (!shared && !is_new_ && int(i) != order_ - 1) {
      defer_key_change(*o, now_in, key);
      continue;
    }
    settle(*o);
    cursor_ok_ = false;
    if (!shared) {
      if (!is_new_ && o->old_in) o->file->remove(o->old_key, recno_);
      if (now_in) {
        keys.push_back(key);
        batch.push_back({o->file.get(), keys.back(), recno_, false});
      }
      continue;
    }
    // Shared, the keys go in with the record (see flush_record).
    o->new_in = now_in;
    changing_.push_back(o);
  }
  if (!batch.empty()) ntx::insert_all(batch);
}

void Area::defer_key_change(Order& o, bool now_in, const std::string& key) {
  Order::Waiting w{recno_, o.old_in, now_in, 0, 0, 0, 0};
  w.old_at = uint32_t(o.waiting_keys.size());
  if (o.old_in) o.waiting_keys += o.old_key, w.old_len = uint16_t(o.old_key.size());
  w.new_at = uint32_t(o.waiting_keys.size());
  if (now_in) o.waiting_keys += key, w.new_len = uint16_t(key.size());
  o.waiting.push_back(w);
  note_waiting(o);
}

// The same for a key that is the record's bytes: old and new key are
// taken from the two records straight into the waiting text, and dropped
// again when they are the same.
void Area::defer_bytes_key_change(Order& o, bool old_in, bool now_in) {
  const size_t size = o.file->header().key_size;
  std::string& keys = o.waiting_keys;
  const size_t old_at = keys.size();
  if (old_in) append_key_of_record(*o.plan, old_rec_.data(), size, keys);
  const size_t new_at = keys.size();
  if (now_in && old_in) {
    // The new key is the old one but for the parts reading changed bytes.
    keys.resize(new_at + size);
    std::memcpy(keys.data() + new_at, keys.data() + old_at, size);
    patch_key_of_record(*o.plan, rec_.data(), size, keys.data() + new_at, changed_span_);
  } else if (now_in) {
    append_key_of_record(*o.plan, rec_.data(), size, keys);
  }
  if (old_in == now_in && (!now_in || std::memcmp(keys.data() + old_at, keys.data() + new_at, size) == 0)) {
    keys.resize(old_at);
    return;
  }
  o.waiting.push_back({recno_, old_in, now_in, uint32_t(old_at), uint32_t(new_at), uint16_t(old_in ? size : 0),
                       uint16_t(now_in ? size : 0)});
  note_waiting(o);
}

void Area::note_waiting(Order& o) {
  if (recno_ >= waiting_records_.size()) waiting_records_.resize(std::max<size_t>(recno_ + 1, dbf_.count() + 1));
  waiting_records_[recno_] = true;
  ++waiting_;
  if (o.waiting.size() >= kChangesPerBatch) hand_over(o);
}

// A long run of changes (a month numbered) goes into the other files while
// it goes on: each full batch of an order to a thread that belongs to the
// order and takes its batches one after another. The file belongs to that
// thread until the order is settled, which every use of the file does
// first; errors unwind to the thread's trap and are raised when settled.
void Area::hand_over(Order& o, bool and_write) {
  Order::Batch b;
  b.waiting.swap(o.waiting);
  b.keys.swap(o.waiting_keys);
  b.write = and_write;
  waiting_ -= b.waiting.size();
  if (!o.spare.empty()) {
    o.waiting.swap(o.spare.back().waiting);
    o.waiting_keys.swap(o.spare.back().keys);
    o.spare.pop_back();
  }
  o.waiting.reserve(kChangesPerBatch);
  o.waiting_keys.reserve(b.keys.capacity());
  if (!o.worker) {
    auto w = std::make_unique<Order::Worker>();
    Order::Worker* raw = w.get();
    ntx::NtxFile* file = o.file.get();
    try {
      w->thread = std::thread([raw, file] { raw->run(*file); });
    } catch (const std::system_error&) {
      // No thread to be had: the batch goes in now.
      std::vector<ntx::KeyChange> list = key_changes(b.waiting, b.keys);
      ntx::change_keys(*file, list);
      if (b.write) file->flush();
      return;
    }
    o.worker = std::move(w);
  }
  Order::Worker& w = *o.worker;
  {
    // A few batches ahead at most: the file stays close behind the run.
    std::unique_lock<std::mutex> l(w.m);
    w.room.wait(l, [&] { return w.queue.size() < kBatchesAhead; });
    w.queue.push_back(std::move(b));
    for (Order::Batch& s : w.spare) o.spare.push_back(std::move(s));
    w.spare.clear();
  }
  w.work.notify_one();
}

// The order's thread ended, its batches all gone in (or dropped after a
// failure); false when it had none.
bool Area::end_worker(Order& o) {
  if (!o.worker) return false;
  {
    std::lock_guard<std::mutex> l(o.worker->m);
    o.worker->stop = true;
  }
  o.worker->work.notify_one();
  if (o.worker->thread.joinable()) o.worker->thread.join();
  return true;
}

void Area::settle(Order& o) {
  if (!end_worker(o)) return;
  std::unique_ptr<Order::Worker> w = std::move(o.worker);
  for (Order::Batch& b : w->spare) o.spare.push_back(std::move(b));
  w->outcome.raise();
}

void Area::settle_all() {
  // Every thread ends before the first error is raised.
  for (auto& o : orders_) end_worker(*o);
  for (auto& o : orders_) settle(*o);
}

void Area::apply_key_changes(Order& o) {
  settle(o);
  if (o.waiting.empty()) return;
  if (order_ > 0 && orders_[size_t(order_ - 1)].get() == &o) cursor_ok_ = false;
  std::vector<Order::Waiting> waiting;
  std::string keys;
  waiting.swap(o.waiting);
  keys.swap(o.waiting_keys);
  std::vector<ntx::KeyChange> list = key_changes(waiting, keys);
  ntx::change_keys(*o.file, list);
}

void Area::apply_all_key_changes(bool and_write) {
  std::vector<Order*> busy;
  bool running = false;
  for (auto& o : orders_) {
    if (!o->waiting.empty()) busy.push_back(o.get());
    running = running || o->worker;
  }
  if (!running && waiting_ == 0) return;
  auto all_gone = [this] {
    waiting_records_.assign(waiting_records_.size(), false);
    waiting_ = 0;
  };
  // A long run of changes (a month numbered) goes into its files side by
  // side, one thread per file, written there too when the table commits:
  // each file and its cache belong to one thread alone.
  constexpr size_t kChangesForThreads = 4096;
  if (!running && (busy.size() < 2 || waiting_ < kChangesForThreads)) {
    for (Order* o : busy) apply_key_changes(*o);
    all_gone();
    return;
  }
  cursor_ok_ = false;
  for (auto& o : orders_)
    if (!o->waiting.empty() || (o->worker && and_write)) hand_over(*o, and_write);
  // Every thread took its order's changes, done or not.
  all_gone();
  settle_all();
}

void Area::flush_record() {
  if (!used() || eof_ || recno_ == 0 || (!dirty_ && !is_new_)) return;
  // A change whose lock was given up is dropped whole, here as below:
  // closing the table must not try to write it again.
  struct Done {
    Area* a;
    ~Done() { a->dirty_ = a->is_new_ = a->keys_captured_ = false; }
  } done{this};
  // Counted among the writers before the record goes in: a crash from
  // here on may leave the record without its keys.
  Order::count_writer(*this);
  if (dbf_.exclusive()) {
    if (dirty_) dbf_.write_record(recno_, rec_.data());
    update_keys();
    return;
  }
  // Shared, nobody waits for a lease of ours while we write, and the
  // record is written with the keys it moves under the locks of those
  // indexes: a workstation reading under one of them finds the record and
  // its place in the order both as they were or both as they are now.
  end_read_leases();
  update_keys();
  std::vector<ntx::NtxFile*> files = files_once(changing_);
  IndexWrites locks(files);
  // A writer that died half way through its own change left the tree to
  // be built again before anything goes in.
  mend_any_interrupted(changing_);
  // Until the marks go, a workstation that finds them builds the indexes
  // again: a kill between the record and its keys leaves neither a record
  // its index misses nor one under its old key.
  ChangeMarks marks(files);
  if (dirty_) dbf_.write_record(recno_, rec_.data());
  const bool some_file_twice = files.size() != changing_.size();
  for (Order* o : changing_) {
    if (some_file_twice) o->file->refresh();  // what this area wrote through another order of it
    if (!is_new_ && o->old_in) o->file->remove(o->old_key, recno_);
    if (o->new_in) o->file->insert(o->new_key, recno_);
  }
  marks.done();
}

void Area::refresh_shared() {
  if (used() && !dbf_.exclusive()) dbf_.refresh();
}

uint32_t Area::refresh_count() {
  refresh_shared();
  return dbf_.count();
}

std::vector<ntx::NtxFile*> Area::files_once(const std::vector<Order*>& orders) {
  std::vector<ntx::NtxFile*> files;
  for (Order* o : orders)
    if (std::none_of(files.begin(), files.end(), [&](ntx::NtxFile* f) { return f->path() == o->file->path(); }))
      files.push_back(o->file.get());
  return files;
}

// Every order of the area whose index a dead writer left marked is built
// again at once, under the write locks of them all: one bar over them
// all, rather than one mend for each order as it comes to be read.
void Area::mend_interrupted(Order&) {
  std::vector<Order*> all;
  for (auto& o : orders_) all.push_back(o.get());
  IndexWrites locks(files_once(all));
  mend_any_interrupted(all);
}

namespace {

double g_mend_progress_after = 1.0;

// The progress of a mend of marked indexes, shown once it has run for a
// while (a short mend goes unseen): one bar over every index it builds
// again, as the opener shows its rebuild, and the screen under the box
// put back when the mend ends, however it ends.
class MendProgress {
 public:
  MendProgress(std::string table, uint64_t total)
      : title_("Indeksowanie zbioru: " + std::move(table)),
        total_(total),
        every_(std::max<uint64_t>(1, total / 40)),
        start_(std::chrono::steady_clock::now()) {}
  ~MendProgress() {
    if (!shown_) return;
    Console& con = console();
    con.restore(0, 0, con.max_row(), con.max_col(), saved_);
  }
  MendProgress(const MendProgress&) = delete;
  MendProgress& operator=(const MendProgress&) = delete;

  void index(const std::string& name) {
    line_ = "Indeks: " + name;
    if (shown_) draw();
  }
  void at(uint64_t done) {
    done_ = done;
    if (shown_) {
      if (done % every_ == 0 || done == total_) draw();
      return;
    }
    if (done % 256 != 0) return;
    const std::chrono::duration<double> ran = std::chrono::steady_clock::now() - start_;
    if (ran.count() < g_mend_progress_after) return;
    Console& con = console();
    saved_ = con.save(0, 0, con.max_row(), con.max_col());
    shown_ = true;
    draw();
  }

 private:
  void draw() { ui_bridge::progress(title_, line_, double(total_), double(done_)); }

  std::string title_, line_;
  uint64_t total_, every_, done_ = 0;
  std::chrono::steady_clock::time_point start_;
  bool shown_ = false;
  std::string saved_;
};

}  // namespace

double mend_progress_after() { return g_mend_progress_after; }
void set_mend_progress_after(double seconds) { g_mend_progress_after = seconds; }

void Area::mend_any_interrupted(const std::vector<Order*>& orders) {
  std::vector<Order*> marked;
  for (Order* o : orders) {
    o->file->refresh();
    if (o->file->interrupted()) marked.push_back(o);
  }
  if (marked.empty()) return;
  const uint64_t count = dbf_.refresh();
  MendProgress progress(name_of_open_file(dbf_.fd()), count * marked.size());
  for (size_t k = 0; k < marked.size(); ++k) {
    Order& o = *marked[k];
    // Two orders of one index: the first built it.
    if (k > 0) o.file->refresh();
    if (!o.file->interrupted()) continue;
    progress.index(name_of_open_file(o.file->fd()));
    build_again_in_place(o, [&](uint32_t recno) { progress.at(k * count + recno); });
  }
  // The writer that left the marks died counted in the other indexes too,
  // whose keys it had not begun to change: a shared writer changes keys
  // only under marks, so those are whole. Held under their write locks
  // like the ones built again, they count the living alone from here on,
  // and the next opening alone builds none of them.
  for (Order* o : orders)
    if (std::find(marked.begin(), marked.end(), o) == marked.end())
      settle_index_writers(o->file->fd(), o->file->path(), o->counted_writer);
}

// Under the index's write lock: no workstation appends to the table (an
// append takes the locks of every index) nor moves a key meanwhile. The
// records are read into a buffer of their own, so the area's record, with
// a change not yet written, stays as it is. Built so, the index is its
// table's: the writers that died counted in it are settled with it.
void Area::build_again_in_place(Order& o, const std::function<void(uint32_t)>& at_record) {
  std::vector<char> record(rec_.size());
  rec_.swap(record);
  const uint32_t was_recno = recno_;
  const bool was_eof = eof_;
  struct Back {
    Area* a;
    std::vector<char>& record;
    uint32_t recno;
    bool eof;
    ~Back() {
      a->rec_.swap(record);
      a->recno_ = recno;
      a->eof_ = eof;
    }
  } back{this, record, was_recno, was_eof};
  const uint32_t count = dbf_.refresh();
  // The keys are held up to the budget of a build and the rest written out
  // in sorted runs beside the index, as a new index's are: a mend in a
  // book of millions of lines takes the memory a small one takes. The runs
  // have no name, so a mend killed half way leaves nothing but its mark.
  const ntx::Header& h = o.file->header();
  ntx::SortedKeys keys(h.key_size, h.descend, o.file->path());
  std::string key;
  for (uint32_t r = 1; r <= count; ++r) {
    at_record(r);
    if (!dbf_.read_record(r, rec_.data())) break;
    recno_ = r;
    eof_ = false;
    if (!in_order(o)) continue;
    key_into(o, key);
    keys.add(key, r);
  }
  o.file->build(keys);
  settle_index_writers(o.file->fd(), o.file->path(), o.counted_writer);
  o.file->end_change();
  cursor_ok_ = false;
  count_index_mend();
}

void Area::load(uint32_t recno) {
  if ((moving_ || leased_) && load_lent(recno)) {
    recno_ = recno;
    eof_ = false;
    return;
  }
  if (!dbf_.read_record(recno, rec_.data())) {
    // An index may name a record appended after the count was read.
    dbf_.refresh();
    if (!dbf_.read_record(recno, rec_.data())) {
      to_eof();
      return;
    }
  }
  recno_ = recno;
  eof_ = false;
}

void Area::keep_standing() {
  stood_rec_.assign(rec_.begin(), rec_.end());
  stood_recno_ = recno_;
  stood_eof_ = eof_;
}

void Area::stand_again() {
  if (stood_eof_) return to_eof();
  rec_.assign(stood_rec_.begin(), stood_rec_.end());
  recno_ = stood_recno_;
  eof_ = false;
}

void Area::to_eof() {
  refresh_shared();
  dbf_.blank(rec_.data());
  recno_ = dbf_.count() + 1;
  eof_ = true;
  cursor_ok_ = false;
}

bool Area::visible() {
  if (eof_) return false;
  if (settings().deleted && rec_[0] == '*') return false;
  if (filter_.is_block()) return eval(filter_).logical();
  return true;
}

uint32_t Area::reccount() {
  if (!used()) return 0;
  flush_record();
  refresh_shared();
  return dbf_.count();
}

Area::Order& Area::controlling() {
  Order& o = *orders_[size_t(order_ - 1)];
  if (!o.waiting.empty() || o.worker) apply_key_changes(o);
  return o;
}

void Area::after_move() {
  found_ = false;
  for (const Relation& r : relations_) {
    if (r.child < 1 || r.child > kAreas || r.child == number_) continue;
    Area& c = area(r.child);
    if (!c.used()) continue;
    if (eof_) {
      c.flush_record();
      c.to_eof();
      c.found_ = false;
      continue;
    }
    Value k = eval(r.key);
    if (c.order_ > 0)
      c.seek(k, false);
    else
      c.go_to(uint32_t(k.number()));
  }
}

void Area::go_to(uint32_t recno) {
  if (!used()) return;
  flush_record();
  refresh_shared();
  cursor_ok_ = false;
  bof_ = false;
  if (recno >= 1 && recno <= dbf_.count())
    load(recno);
  else
    to_eof();
  after_move();
}

// Moves the controlling order's cursor to the current record. at_record
// tells whether it stands on it; otherwise it stands on the item that
// follows where the record would be (or nothing, answering false).
bool Area::sync_cursor(bool* at_record) {
  Order& o = controlling();
  ntx::NtxFile& f = *o.file;
  if (cursor_ok_ && !f.eof() && !f.bof() && f.recno() == recno_) {
    *at_record = true;
    return true;
  }
  *at_record = false;
  if (eof_) return false;
  std::string key = key_of(o);
  if (in_order(o) && f.go_to(key, recno_)) {
    *at_record = true;
    return true;
  }
  ntx::SeekResult r = f.seek(key, true);
  while (!r.eof && !f.eof() && f.key() == key && f.recno() < recno_) {
    if (!f.next()) return false;
  }
  return !f.eof();
}

// From the cursor's item, the first visible record in the direction; none
// leaves the cursor past the end.
bool Area::settle(bool forward) {
  ntx::NtxFile& f = *controlling().file;
  for (;;) {
    if (f.eof() || f.bof()) return false;
    load(f.recno());
    if (eof_) {
      // A record the table does not hold (a damaged or newer index).
      if (!(forward ? f.next() : f.prev())) return false;
      continue;
    }
    if (visible()) {
      cursor_ok_ = true;
      return true;
    }
    if (!(forward ? f.next() : f.prev())) return false;
  }
}

void Area::go_top() { go_end(true); }
void Area::go_bottom() { go_end(false); }

// The first visible record from one end in the current order.
void Area::go_end(bool top) {
  if (!used()) return;
  flush_record();
  bof_ = false;
  bool ok = false;
  if (order_ > 0) {
    Order& o = controlling();
    ahead_from_here(top, 8, true);
    read_order(o, [&] { ok = (top ? o.file->first() : o.file->last()) && settle(top); });
  } else {
    const uint32_t count = refresh_count();
    for (uint32_t i = 0; i < count && !ok; ++i) {
      load(top ? i + 1 : count - i);
      ok = visible();
    }
  }
  if (!ok) {
    to_eof();
    bof_ = true;
  }
  after_move();
}

void Area::skip(long n) {
  if (!used()) return;
  flush_record();
  // In index order a record past the known count is read after reading
  // the count again (load); in record order the count is read again where
  // the walk needs it.
  if (n == 0) {
    if (!eof_) load(recno_);
    after_move();
    return;
  }
  bof_ = false;
  if (n > 0 && eof_) {
    after_move();
    return;
  }
  if (order_ > 0) {
    Order& o = controlling();
    ntx::NtxFile& f = *o.file;
    auto walk = [&] {
      if (n > 0) {
        for (long i = 0; i < n; ++i) {
          bool at = false;
          bool ok = sync_cursor(&at);
          if (ok && at) ok = f.next();
          if (!ok || !settle(true)) {
            to_eof();
            break;
          }
        }
      } else {
        for (long i = 0; i < -n; ++i) {
          bool ok;
          if (eof_) {
            ok = f.last();
          } else {
            bool at = false;
            if (sync_cursor(&at))
              ok = f.prev();
            else
              ok = f.last();  // nothing follows: the previous item is the last
          }
          if (!ok || !settle(false)) {
            // Before the first visible record: stay on it with bof set.
            bool top = f.first() && settle(true);
            if (!top) to_eof();
            bof_ = true;
            break;
          }
        }
      }
    };
    ahead_from_here(n > 0, 4, false);
    read_order(o, walk);
  } else {
    uint32_t count = dbf_.count();
    if (n > 0) {
      uint32_t r = recno_;
      for (long i = 0; i < n && !eof_; ++i) {
        bool ok = false;
        for (;;) {
          if (++r > count) {
            if (r > (count = refresh_count())) break;
          }
          load(r);
          if (visible()) {
            ok = true;
            break;
          }
        }
        if (!ok) to_eof();
      }
    } else {
      count = refresh_count();
      uint32_t r = eof_ ? count + 1 : recno_;
      for (long i = 0; i < -n; ++i) {
        bool ok = false;
        while (r > 1) {
          load(--r);
          if (visible()) {
            ok = true;
            break;
          }
        }
        if (!ok) {
          bool top = false;
          for (uint32_t t = 1; t <= count && !top; ++t) {
            load(t);
            top = visible();
          }
          if (!top) to_eof();
          bof_ = true;
          break;
        }
      }
    }
  }
  after_move();
}

bool Area::append_blank(bool keep_locks, std::span<const FirstValue> first, bool deleted) {
  if (!used()) raise_fatal(gen::NoTable, "Work area not in use", "APPEND");
  flush_record();
  for (const FirstValue& v : first)
    if (field_pos(v.field) == 0) raise_fatal(gen::Arg, "Argument error: no field " + std::string(v.field), "APPEND");
  Order::count_writer(*this);
  dbf_.blank(rec_.data());
  for (const FirstValue& v : first) dbf_.put(rec_.data(), field_pos(v.field), v.value);
  if (deleted) rec_[0] = '*';
  uint32_t recno;
  if (!dbf_.exclusive()) {
    end_read_leases();
    if (!dbf_.lock_header()) {
      g_net_err = true;
      return false;
    }
    struct HeaderLock {
      DbfFile& dbf;
      ~HeaderLock() { dbf.unlock_header(); }
    } header{dbf_};
    uint32_t next = dbf_.refresh() + 1;
    bool locked_here = false;
    if (!file_locked_ && !locks_.count(next)) {
      if (!keep_locks) {
        for (uint32_t r : locks_) dbf_.unlock_record(r);
        locks_.clear();
      }
      if (!dbf_.lock_record(next)) {
        g_net_err = true;
        return false;
      }
      locks_.insert(next);
      locked_here = true;
    }
    // The record and its keys go in together, under the write locks of
    // every index and their change marks.
    std::vector<Order*> all;
    for (auto& o : orders_) all.push_back(o.get());
    const std::vector<ntx::NtxFile*> files = files_once(all);
    std::optional<IndexWrites> index_locks;
    try {
      index_locks.emplace(files);
    } catch (...) {
      // The wait for an index was given up: nothing written.
      if (locked_here) dbf_.unlock_record(next), locks_.erase(next);
      throw;
    }
    mend_any_interrupted(all);
    ChangeMarks marks(files);
    recno = dbf_.append(rec_.data());
    recno_ = recno;
    eof_ = false;
    const bool some_file_twice = files.size() != all.size();
    for (Order* o : all) {
      if (some_file_twice) o->file->refresh();  // what this area wrote through another order of it
      if (in_order(*o)) {
        key_into(*o, o->new_key);
        o->file->insert(o->new_key, recno);
      }
    }
    marks.done();
    is_new_ = false;
  } else {
    recno = dbf_.append(rec_.data());
    is_new_ = !orders_.empty();
  }
  g_net_err = false;
  recno_ = recno;
  eof_ = bof_ = false;
  dirty_ = false;
  keys_captured_ = false;
  cursor_ok_ = false;
  after_move();
  return true;
}

void Area::delete_record() {
  if (!used() || eof_) return;
  rec_[0] = '*';
  dirty_ = true;
}

void Area::recall() {
  if (!used() || eof_) return;
  rec_[0] = ' ';
  dirty_ = true;
}

bool Area::deleted() { return used() && !eof_ && rec_[0] == '*'; }

void Area::zap() {
  if (!used()) return;
  if (!dbf_.exclusive()) raise_fatal(gen::Shared, "Exclusive required", "ZAP");
  dirty_ = is_new_ = keys_captured_ = false;
  for (auto& o : orders_) o->worker.reset(), o->waiting.clear(), o->waiting_keys.clear();
  waiting_records_.clear();
  waiting_ = 0;
  Order::count_writer(*this);
  dbf_.zap();
  for (auto& o : orders_) o->file->build({});
  to_eof();
  bof_ = true;
}

void Area::commit() {
  if (!used()) return;
  flush_record();
  flush_orders();
  dbf_.flush();
}

void Area::take_written_files(std::vector<int>& fds) {
  if (!used()) return;
  commit();
  dbf_.take_written(fds);
  for (auto& o : orders_)
    if (o->file->take_written()) fds.push_back(o->file->fd());
}

void Area::flush_orders() {
  apply_all_key_changes(true);
  for (auto& o : orders_) o->file->flush();
}

bool Area::lock_record(uint32_t recno, bool keep_others) {
  if (!used()) return false;
  flush_record();
  uint32_t r = recno ? recno : recno_;
  if (r == 0 || r > dbf_.refresh()) return false;
  if (dbf_.exclusive() || file_locked_) return true;
  end_read_leases();
  if (!keep_others) {
    for (uint32_t x : locks_)
      if (x != r) dbf_.unlock_record(x);
    bool had = locks_.count(r) > 0;
    locks_.clear();
    if (had) locks_.insert(r);
  }
  if (!locks_.count(r)) {
    if (!dbf_.lock_record(r)) return false;
    locks_.insert(r);
  }
  // What we change must start from what another workstation last wrote.
  if (r == recno_ && !eof_) load(recno_);
  return true;
}

bool Area::lock_file() {
  if (!used()) return false;
  flush_record();
  if (dbf_.exclusive()) {
    file_locked_ = true;
    return true;
  }
  end_read_leases();
  for (uint32_t r : locks_) dbf_.unlock_record(r);
  locks_.clear();
  if (!file_locked_ && !dbf_.lock_file()) return false;
  file_locked_ = true;
  refresh_shared();
  if (!eof_) load(recno_);
  return true;
}

bool Area::hold_appends() {
  if (!used()) return false;
  if (dbf_.exclusive()) return true;
  flush_record();
  end_read_leases();
  return dbf_.lock_header();
}

void Area::release_appends() {
  if (used() && !dbf_.exclusive()) dbf_.unlock_header();
}

void Area::unlock() {
  if (!used()) return;
  flush_record();
  dbf_.flush();
  if (!dbf_.exclusive()) {
    for (uint32_t r : locks_) dbf_.unlock_record(r);
    if (file_locked_) dbf_.unlock_file();
  }
  locks_.clear();
  file_locked_ = false;
}

void Area::unlock_record(uint32_t recno) {
  if (!used() || !locks_.count(recno)) return;
  flush_record();
  if (!dbf_.exclusive()) dbf_.unlock_record(recno);
  locks_.erase(recno);
}

// --- Orders -----------------------------------------------------------------

void Area::clear_orders() {
  flush_record();
  flush_orders();
  Order::uncount_writer(*this);
  drop_lease();
  orders_.clear();
  order_ = 0;
  cursor_ok_ = false;
}

bool Area::add_order(const std::string& path) {
  if (!used()) raise_fatal(gen::NoTable, "Work area not in use", "SET INDEX");
  flush_record();
  auto o = std::make_unique<Order>();
  for (;;) {
    const std::string host = paths::to_host(path);
    // An index file is read only where the installation keeps it, never
    // through a link to another place: opened in its directory opened
    // once, no link followed on the way nor as its own name.
    const int fd = paths::InsideDir(files::directory_of(host)).open(files::file_name_of(host), O_RDWR);
    if (fd < 0 && errno == EACCES) {
      auto e = make_file_error(gen::Open, EACCES, host, "SET INDEX", "Open error");
      e->can_default = e->can_retry = true;
      if (raise_error(e).kind != ErrorAnswer::Retry) return false;
      continue;
    }
    o->file = ntx::NtxFile::open(fd, host);
    if (!o->file) return false;
    // Held while the index is open, so that a rebuild elsewhere sees it in
    // use. An opener looking the index over holds it alone for a moment,
    // and one building it again until the new file stands under its name.
    bool held = false;
    for (int attempt = 0; attempt < 50 && !held; ++attempt) {
      held = try_lock_range(o->file->fd(), lock_offsets::kOpenMode, 1, false);
      if (!held) ::usleep(20000);
    }
    // A new index put under the name while this one waited is opened by
    // name: the old file is no one's any more.
    if (held && !names_file(host, o->file->fd())) continue;
    if (held) break;
    auto e = make_file_error(gen::Open, EBUSY, o->file->path(), "SET INDEX", "Open error");
    e->can_default = e->can_retry = true;
    o->file.reset();
    if (raise_error(e).kind != ErrorAnswer::Retry) return false;
  }
  // Nobody else reads an index of a table held exclusively: its changed
  // pages are written together at commit, close or when the order goes.
  if (dbf_.exclusive()) o->file->set_write_behind(true);
  const ntx::Header& h = o->file->header();
  o->key = compile_stored_expression(h.key_text);
  if (!trim(h.for_text).empty()) o->cond = compile_stored_expression(h.for_text);
  o->learn(h.key_text, h.for_text, dbf_.fields());
  orders_.push_back(std::move(o));
  if (order_ == 0 && orders_.size() == 1) order_ = 1;
  cursor_ok_ = false;
  return true;
}

bool Area::order_fits(int n) {
  if (!used() || n < 1 || n > order_count()) return true;
  apply_all_key_changes(true);
  Order& o = *orders_[size_t(n - 1)];
  const int fd = o.file->fd();
  // Another workstation holding the index opened or built it whole, and
  // its appends may be half way (the record counted, its key not yet in).
  if (!try_lock_range(fd, lock_offsets::kOpenMode, 1, true)) return true;
  // A build of this index killed half way left its temporary: with the
  // index standing nobody builds it again, so it goes here.
  clear_stray_builds(paths::InsideDir(files::directory_of(o.file->path())), files::file_name_of(o.file->path()));
  // Held alone, nobody counted among its writers means every writer let
  // it go whole: an index is built whole before it takes its name, so
  // only a writer killed while it could change keys leaves one that may
  // not belong to its table.
  o.file->refresh();
  if (index_writers(fd, o.file->path()) == 0 && !o.file->interrupted()) {
    try_lock_range(fd, lock_offsets::kOpenMode, 1, false);
    return true;
  }
  // A writer died while it could change keys. Its index may be whole and
  // count every record and still name a record it rewrote under the key
  // the record had before, which no walk over the index alone can tell:
  // the index is built again.
  count_index_walk();
  cursor_ok_ = false;
  return false;
}

void Area::Order::count_writer(Area& a) {
  for (auto& o : a.orders_) {
    if (o->counted_writer) continue;
    a.settle(*o);
    ntx::NtxFile& f = *o->file;
    under_index_lock(f, a.dbf_.exclusive(), [&] {
      add_index_writer(f.fd(), f.path());
      if (o->writer_slot < 0) o->writer_slot = take_writer_slot(f.fd());
    });
    o->counted_writer = true;
  }
}

void Area::Order::uncount_writer(Area& a) {
  for (auto& o : a.orders_) {
    if (!o->counted_writer) continue;
    a.settle(*o);
    ntx::NtxFile& f = *o->file;
    f.flush();
    o->counted_writer = false;
    // A count that cannot be written (or whose lock the operator gave up
    // waiting for) stays as it was: the index is built again at the next
    // open alone, which costs time and loses nothing.
    try {
      try_execute([&] {
        under_index_lock(f, a.dbf_.exclusive(), [&] {
          remove_index_writer(f.fd(), f.path());
          let_go_writer_slot(f.fd(), std::exchange(o->writer_slot, -1));
        });
      });
    } catch (const LockGivenUp&) {
    }
  }
}

IndexHold Area::hold_order(int n) {
  if (!used() || n < 1 || n > order_count()) return {};
  Order& o = *orders_[size_t(n - 1)];
  settle(o);
  const int fd = o.file->fd();
  if (!try_lock_range(fd, lock_offsets::kOpenMode, 1, true)) return {};
  return IndexHold::adopt(fd, o.file->path());
}

void Area::set_order(int n) {
  flush_record();
  if (n != order_) drop_lease();
  order_ = (n >= 0 && n <= order_count()) ? n : order_;
  cursor_ok_ = false;
}

std::string Area::order_key(int n) const {
  if (n < 0) n = order_;
  if (n < 1 || n > order_count()) return {};
  return orders_[size_t(n - 1)]->file->header().key_text;
}

std::string Area::order_for(int n) const {
  if (n < 0) n = order_;
  if (n < 1 || n > order_count()) return {};
  return orders_[size_t(n - 1)]->file->header().for_text;
}

std::string Area::order_path(int n) const {
  if (n < 0) n = order_;
  if (n < 1 || n > order_count()) return {};
  return orders_[size_t(n - 1)]->file->path();
}

Value Area::order_key_value() {
  if (!used() || order_ == 0) return Value();
  return eval(controlling().key);
}

std::string Area::search_bytes(const Order& o, const Value& key) const {
  const ntx::Header& h = o.file->header();
  if (key.is_text()) return key.text().substr(0, h.key_size);
  return ntx::encode_key(key, h.key_size, h.key_dec);
}

bool Area::seek(const Value& key) { return seek(key, settings().softseek); }

// The record count is not read first: a record the index names past the
// count known makes load() read it again, and the end of file reads it.
bool Area::seek(const Value& key, bool soft) {
  if (!used()) return false;
  flush_record();
  bof_ = false;
  if (order_ == 0) {
    auto e = make_file_error(gen::NoOrder, 0, dbf_.path(), "SEEK", "No controlling order");
    e->can_default = true;
    raise_error(e);
    to_eof();
    found_ = false;
    return false;
  }
  Order& o = controlling();
  ntx::NtxFile& f = *o.file;
  std::string s = search_bytes(o, key);
  bool found = false, ok = false;
  ahead_from_here(true, 0, true);
  read_order(o, [&] {
    ntx::SeekResult r = f.seek(s, true);
    ok = !r.eof && settle(true);
    found = ok && f.key().substr(0, s.size()) == s;
  });
  if (!found && !(soft && ok)) to_eof();
  after_move();
  found_ = found;
  return found;
}

void Area::build_order(const std::string& path, const IndexSpec& spec) {
  if (!used()) raise_fatal(gen::NoTable, "Work area not in use", "INDEX");
  flush_record();
  const std::string host = paths::to_host(path);
  if (!paths::inside_installation(host)) {
    auto e = make_file_error(gen::Create, EACCES, host, "INDEX", "Create error");
    raise_error(e);
    throw ErrorException(e);
  }
  // An index file open elsewhere is not rebuilt under the other's feet,
  // nor one that another workstation opens before the build ends: the
  // name is held from before the first record is read until the new file
  // stands under it. This area's own order of that index takes the hold
  // along.
  IndexHold own;
  IndexHold* hold = spec.hold;
  if (!hold) {
    own = IndexHold::take(host);
    for (int n = 1; own.state() == IndexHold::State::InUse && n <= order_count(); ++n)
      if (names_file(host, orders_[size_t(n - 1)]->file->fd())) own = hold_order(n);
    hold = &own;
  }
  if (!hold->held()) {
    auto e = make_file_error(gen::Create, EBUSY, host, "INDEX", "Create error");
    raise_error(e);
    throw ErrorException(e);
  }
  refresh_shared();
  Value key = spec.key_block.is_block() ? spec.key_block : compile_expression(spec.key_text);
  Value cond = spec.for_block;
  if (!cond.is_block() && !trim(spec.for_text).empty()) cond = compile_expression(spec.for_text);
  bool scoped = spec.while_block.is_block() || spec.next > 0 || spec.rest || !spec.stretches.empty();

  // The key's type and size come from the first record looked at (the
  // blank record of an empty table).
  if (!scoped) {
    if (dbf_.count() > 0)
      load(1);
    else
      to_eof();
  }
  Value first = eval(key);
  int key_size = 10, key_dec = 0;
  if (first.is_text()) {
    key_size = int(first.text().size());
  } else if (first.is_number()) {
    const Number& n = first.num_info();
    key_dec = n.dec > 0 ? n.dec : 0;
    key_size = n.width > 0 ? n.width : 10 + (key_dec > 0 ? key_dec + 1 : 0);
  } else if (first.is_date()) {
    key_size = 8;
  } else if (first.is_logical()) {
    key_size = 1;
  }
  if (key_size < 1 || key_size > int(ntx::kMaxKeySize)) {
    auto e = make_file_error(gen::Create, 0, path, "INDEX", "Create error: key size");
    raise_error(e);
    throw ErrorException(e);
  }

  // The index's directory is opened once, no link followed: the runs, the
  // temporary and the rename are all made in it, whatever its path leads
  // to meanwhile.
  const paths::InsideDir dir(files::directory_of(host));
  if (!dir.ok()) {
    auto e = make_file_error(gen::Create, dir.error(), host, "INDEX", "Create error");
    raise_error(e);
    throw ErrorException(e);
  }
  const std::string name = files::file_name_of(host);
  // The keys are held up to a budget, the rest written out in sorted runs
  // beside the index: a book of millions of lines is indexed in the memory
  // a small one takes.
  ntx::SortedKeys keys(size_t(key_size), spec.descend, host, dir.fd());
  long seen = 0;
  auto take = [&] {
    if (!cond.is_block() || eval(cond).logical()) keys.add(ntx::encode_key(eval(key), key_size, key_dec), recno_);
    ++seen;
    if (spec.every > 0 && spec.progress.is_block() && seen % spec.every == 0) eval(spec.progress);
  };
  if (!scoped) {
    uint32_t count = dbf_.count();
    for (uint32_t r = 1; r <= count; ++r) {
      load(r);
      if (eof_) break;
      take();
    }
  } else if (!spec.stretches.empty()) {
    for (const IndexStretch& stretch : spec.stretches) {
      seek(stretch.from, true);
      for (; !eof_ && eval(stretch.within).logical(); skip(1)) take();
    }
  } else {
    long done = 0;
    while (!eof_) {
      if (spec.while_block.is_block() && !eval(spec.while_block).logical()) break;
      take();
      if (spec.next > 0 && ++done >= spec.next) break;
      skip(1);
    }
  }

  apply_all_key_changes();
  flush_orders();
  Order::uncount_writer(*this);
  drop_lease();
  orders_.clear();
  order_ = 0;
  cursor_ok_ = false;
  // The index is built under a temporary name beside its place and takes
  // the name only when whole: a crash leaves the old index or none, never
  // a short one. The temporary is held (a lock on the whole file) from
  // before it has its name, so that only the leftovers of builds that
  // ended with their process are cleared; it is written through the
  // descriptor it was made with, never opened again by its name.
  clear_stray_builds(dir, name);
  std::string temp;
  const int fd = files::held_temporary_at(dir.fd(), name, temp);
  if (fd < 0) {
    auto e = make_file_error(gen::Create, errno, host, "INDEX", "Create error");
    raise_error(e);
    throw ErrorException(e);
  }
  // The temporary's own file, for its removal on failure: only while its
  // name still leads to it.
  struct stat made {};
  ::fstat(fd, &made);
  auto o = std::make_unique<Order>();
  try {
    o->file = ntx::NtxFile::create(fd, host, spec.key_text, spec.for_text, key_size, key_dec, spec.unique, spec.descend);
    o->file->build(keys);
    o->file->rename_in(dir, temp, name, host, hold->replaces());
  } catch (...) {
    o.reset();
    struct stat named {};
    if (dir.look(temp, named) && named.st_dev == made.st_dev && named.st_ino == made.st_ino) dir.remove(temp);
    throw;
  }
  // Open before the old file is let go, a workstation waiting on that one
  // finds this one under the name: the byte of the open is taken shared out
  // of the whole file held since the making, in one step, and only then is
  // the rest let go.
  try_lock_range(o->file->fd(), lock_offsets::kOpenMode, 1, false);
  unlock_range(o->file->fd(), 0, lock_offsets::kOpenMode);
  unlock_range(o->file->fd(), lock_offsets::kOpenMode + 1, 0);
  own.release();
  if (dbf_.exclusive()) o->file->set_write_behind(true);
  o->key = key;
  o->cond = cond;
  if (!spec.key_block.is_block() && !spec.for_block.is_block()) o->learn(spec.key_text, spec.for_text, dbf_.fields());
  orders_.push_back(std::move(o));
  order_ = 1;
  go_top();
}

// --- Filter, relations, locate ---------------------------------------------

void Area::set_filter(Value block, std::string text) {
  flush_record();
  if (!block.is_block() && !trim(text).empty()) block = compile_expression(text);
  filter_ = std::move(block);
  filter_text_ = std::move(text);
}

void Area::clear_filter() {
  filter_ = Value();
  filter_text_.clear();
}

void Area::set_relation(int child, Value key_block, std::string text) {
  if (!key_block.is_block()) key_block = compile_expression(text);
  relations_.push_back({child, std::move(key_block), std::move(text)});
}

void Area::clear_relations() { relations_.clear(); }

bool Area::locate(Value cond, Value while_cond, long next, bool rest) {
  if (!used()) return false;
  bool scoped = while_cond.is_block() || next > 0 || rest;
  if (!scoped) go_top();
  long done = 0;
  while (!eof_) {
    if (while_cond.is_block() && !eval(while_cond).logical()) break;
    if (eval(cond).logical()) {
      found_ = true;
      return true;
    }
    if (next > 0 && ++done >= next) break;
    skip(1);
  }
  // Without a scope a failed search ends at the end of file; with one it
  // stays where the scope ended.
  if (!scoped && !eof_) {
    flush_record();
    to_eof();
  }
  found_ = false;
  return false;
}

// --- Copies -----------------------------------------------------------------

void Area::copy_structure(const std::string& path) { create(path, structure()); }

namespace {
// A free area for a helper table, closed again when done.
class HelperArea {
 public:
  HelperArea() : n_(free_area()) {
    if (n_ == 0) raise_fatal(gen::Limit, "No free work area", "OPEN");
  }
  ~HelperArea() {
    try {
      area(n_).close();
    } catch (...) {
    }
  }
  Area& operator*() { return area(n_); }
  Area* operator->() { return &area(n_); }

 private:
  int n_;
};
}  // namespace

void Area::append_from(const std::string& path, Value cond) {
  if (!used()) raise_fatal(gen::NoTable, "Work area not in use", "APPEND FROM");
  HelperArea src;
  if (!src->open(path, "APPEND_FROM_" + std::to_string(src->number()), false)) return;
  std::vector<std::pair<int, int>> map;  // our position, theirs
  for (int i = 1; i <= field_count(); ++i) {
    int j = src->field_pos(field_name(i));
    if (j > 0 && src->dbf_.fields()[size_t(j - 1)].type == dbf_.fields()[size_t(i - 1)].type) map.push_back({i, j});
  }
  for (src->go_top(); !src->eof(); src->skip(1)) {
    if (cond.is_block() && !src->eval(cond).logical()) continue;
    if (!append_blank()) {
      auto e = make_file_error(gen::AppendLock, 0, dbf_.path(), "APPEND FROM", "Append lock failed");
      raise_error(e);
      throw ErrorException(e);
    }
    for (auto [i, j] : map) put(i, src->get(j));
  }
  flush_record();
}

void Area::total(const std::string& path, Value key_block, const std::vector<std::string>& sum_fields, Value cond) {
  if (!used()) raise_fatal(gen::NoTable, "Work area not in use", "TOTAL");
  create(path, structure());
  HelperArea out;
  if (!out->open(path, "TOTAL_" + std::to_string(out->number()), true)) return;
  std::vector<int> sums;
  for (const std::string& name : sum_fields) {
    int p = field_pos(name);
    if (p > 0 && dbf_.fields()[size_t(p - 1)].type == 'N') sums.push_back(p);
  }
  bool any = false;
  Value last;
  for (go_top(); !eof_; skip(1)) {
    if (cond.is_block() && !eval(cond).logical()) continue;
    Value k = eval(key_block);
    if (!any || !k.same(last)) {
      out->append_blank();
      for (int i = 1; i <= field_count(); ++i) out->put(i, get(i));
      any = true;
      last = k;
    } else {
      for (int p : sums) {
        const FieldInfo& f = dbf_.fields()[size_t(p - 1)];
        out->put(p, Value::num(out->get(p).number() + get(p).number(), f.dec, f.width));
      }
    }
  }
  out->commit();
}

// --- Work areas -------------------------------------------------------------

Area& area(int n) {
  if (n < 1 || n > kAreas) raise_fatal(gen::Arg, "Argument error: work area " + std::to_string(n), "SELECT");
  auto& slot = g_areas[size_t(n)];
  if (!slot) slot = std::make_unique<Area>(n);
  return *slot;
}

Area& current() { return area(g_current); }
int current_area() { return g_current; }

int select(int n) {
  int previous = g_current;
  if (n == 0) n = free_area();
  if (n >= 1 && n <= kAreas) g_current = n;
  return previous;
}

int select(std::string_view alias) {
  int n = area_of(alias);
  if (n == 0) return 0;
  return select(n);
}

int area_of(std::string_view alias) {
  std::string a = upper(trim(alias));
  if (a.empty()) return 0;
  for (int i = 1; i <= kAreas; ++i) {
    const auto& slot = g_areas[size_t(i)];
    if (slot && slot->used() && slot->alias() == a) return i;
  }
  return 0;
}

std::string alias_of(int n) {
  if (n < 1 || n > kAreas || !g_areas[size_t(n)]) return {};
  return g_areas[size_t(n)]->alias();
}

bool use(const std::string& path, const std::string& alias, std::optional<bool> exclusive) {
  return current().open(path, alias, exclusive.value_or(settings().exclusive));
}

void create(const std::string& path, const std::vector<FieldDef>& fields) { DbfFile::create(path, fields); }

Value structure_value(const std::vector<FieldDef>& fields) {
  Value list = Value::array();
  for (const FieldDef& f : fields)
    list.arr().push_back(make_array({Value(f.name), Value(std::string(1, f.type)), Value(f.width), Value(f.dec)}));
  return list;
}

std::vector<FieldDef> fields_from_value(const Value& list) {
  std::vector<FieldDef> out;
  if (!list.is_array()) return out;
  for (const Value& e : list.arr()) {
    FieldDef f;
    f.name = upper(trim(at(e, 1).text()));
    const std::string& t = at(e, 2).text();
    f.type = t.empty() ? 'C' : upper(t)[0];
    f.width = int(at(e, 3).number());
    f.dec = int(at(e, 4).number());
    out.push_back(std::move(f));
  }
  return out;
}

void commit_all() {
  for (auto& a : g_areas)
    if (a && a->used()) a->commit();
}

void close_all() {
  for (auto& a : g_areas)
    if (a) a->close();
  g_current = 1;
}

bool net_err() { return g_net_err; }
void set_net_err(bool v) { g_net_err = v; }

namespace {
class AreaFields final : public FieldSource {
 public:
  int current_area() override { return g_current; }
  int area_of_alias(std::string_view alias) override { return area_of(alias); }
  int field_pos(int a, std::string_view name) override {
    Area* p = find(a);
    return p ? p->field_pos(name) : 0;
  }
  Value get_field(int a, int pos) override {
    Area* p = find(a);
    return p ? p->get(pos) : Value();
  }
  bool text_in_place(int a, int pos, std::string_view& text) override {
    Area* p = find(a);
    return p && p->text_in_place(pos, text);
  }
  void put_field(int a, int pos, const Value& v) override {
    Area* p = find(a);
    if (p) p->put(pos, v);
  }
  uint64_t generation(int a) override {
    Area* p = find(a);
    return p ? p->generation() : 0;
  }

 private:
  static Area* find(int a) {
    if (a < 1 || a > kAreas) return nullptr;
    Area* p = g_areas[size_t(a)].get();
    return p && p->used() ? p : nullptr;
  }
};
}  // namespace

void install_field_source() {
  static AreaFields source;
  set_field_source(&source);
}

}  // namespace kpr::table
