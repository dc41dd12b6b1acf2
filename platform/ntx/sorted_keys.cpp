#include "platform/ntx/sorted_keys.h"

#include <fcntl.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <span>
#include <stdexcept>
#include <vector>

#include "platform/core/cp852.h"
#include "platform/core/error.h"
#include "platform/text/files.h"
#include "platform/text/inside_dir.h"
#include "platform/text/paths.h"

namespace kpr::ntx {

namespace {

std::atomic<size_t> g_budget{0};
std::atomic<uint64_t> g_runs_written{0};

// A run is read and written through buffers of about this size; with many
// runs the merge's share of the budget is divided, down to the least.
constexpr size_t kRunBuffer = size_t(1) << 20;
constexpr size_t kLeastRunBuffer = size_t(64) << 10;

[[noreturn]] void fail(int gen_code, std::string_view description, const std::string& path, int err) {
  auto e = std::make_shared<ErrorObject>();
  e->gen_code = gen_code;
  e->subsystem = "DBFNTX";
  e->os_code = files::dos_error_code(err);
  e->description = std::string(description);
  e->filename = path;
  e->operation = "NTX";
  raise_error(e);
  throw ErrorException(e);
}

// What the build sorts: the first 16 key bytes as two numbers (most keys
// are no longer, so most pairs compare without touching the keys), the
// key's place in the batch and its record.
struct SortRec {
  uint64_t h1, h2;
  uint32_t idx, recno;
};

// Sorts by the first 16 key bytes a byte at a time from the first (each
// byte's records counted, then moved to their place through the spare
// room), a byte every record shares costing one counting pass; runs too
// short for that, and what the 16 bytes do not decide, go to less.
// Keys of a book share long prefixes (a year, a month) and spread over
// few values per byte, where this does a fraction of a comparison sort's
// work.
template <class Less>
void radix_sort(SortRec* a, SortRec* spare, size_t n, int byte, const Less& less) {
  constexpr size_t kSmall = 96;
  for (;;) {
    if (n < kSmall || byte >= 16) {
      std::sort(a, a + n, less);
      return;
    }
    const int shift = 56 - 8 * (byte % 8);
    auto digit = [&](const SortRec& r) { return unsigned(((byte < 8 ? r.h1 : r.h2) >> shift) & 0xFF); };
    size_t count[256] = {};
    for (size_t i = 0; i < n; ++i) ++count[digit(a[i])];
    if (count[digit(a[0])] == n) {
      ++byte;  // every record has this byte alike
      continue;
    }
    size_t at[256];
    size_t sum = 0;
    for (int d = 0; d < 256; ++d) {
      at[d] = sum;
      sum += count[d];
    }
    for (size_t i = 0; i < n; ++i) spare[at[digit(a[i])]++] = a[i];
    std::memcpy(static_cast<void*>(a), spare, n * sizeof(SortRec));
    size_t from = 0;
    for (int d = 0; d < 256; ++d) {
      if (count[d] > 1) radix_sort(a + from, spare + from, count[d], byte + 1, less);
      from += count[d];
    }
    return;
  }
}

// Eight key bytes from `from` as a number that compares as they do (bytes
// past the key's end count as zeros); the key lies in a buffer with room
// for 16 bytes at least.
uint64_t word(const uint8_t* k, size_t from, size_t len) {
  if (from + 8 <= len) {
    uint64_t w;
    std::memcpy(&w, k + from, 8);
    return __builtin_bswap64(w);
  }
  uint64_t w = 0;
  for (size_t b = from; b < from + 8; ++b) w = w << 8 | (b < len ? k[b] : 0);
  return w;
}

struct Run {
  uint64_t at = 0;     // offset in the file
  uint64_t count = 0;  // records
};

}  // namespace

struct SortedKeys::Impl {
  const size_t ks;
  const bool descend;
  const std::string beside;  // "" never spills
  const int folder_fd;       // beside's folder held by the caller, or -1
  const size_t budget;
  const size_t tail;      // key bytes past the first 16
  const size_t rec_size;  // of a record in a run: the key, then the record number
  size_t per_batch;

  std::vector<SortRec> recs;
  std::vector<uint8_t> tails;
  bool sorted = false;
  uint64_t added = 0;

  int fd = -1;
  uint64_t file_end = 0;
  std::vector<Run> runs;

  // The pass under way.
  bool unique = false;
  bool have_prev = false;
  std::vector<uint8_t> prev, cur;
  size_t pos = 0;  // in recs, when nothing was written out

  // The merge: a cursor per run, a heap of those not yet done.
  struct Cursor {
    Run run;
    uint64_t read = 0;  // records read into the buffer so far
    std::vector<uint8_t> buf;
    size_t at = 0, end = 0;  // bytes in buf
    uint64_t h1 = 0, h2 = 0;  // of the record at `at`, as the batch sorts
    uint32_t recno = 0;
  };
  std::vector<Cursor> cursors;
  std::vector<uint32_t> heap;
  int advance = -1;  // the cursor whose record the last next() answered

  Impl(size_t key_size, bool desc, std::string path, int folder, size_t bytes)
      : ks(key_size),
        descend(desc),
        beside(std::move(path)),
        folder_fd(folder),
        budget(bytes),
        tail(key_size > 16 ? key_size - 16 : 0),
        rec_size(key_size + 4) {
    per_batch = beside.empty() ? SIZE_MAX : std::max<size_t>(256, budget / (2 * sizeof(SortRec) + tail));
    cur.resize(ks);
    prev.resize(ks);
  }
  ~Impl() {
    if (fd >= 0) ::close(fd);
  }

  int tail_cmp(const SortRec& a, const SortRec& b) const {
    return std::memcmp(tails.data() + size_t(a.idx) * tail, tails.data() + size_t(b.idx) * tail, tail);
  }

  void add(std::string_view key, uint32_t recno) {
    if (recs.size() >= per_batch) spill();
    if (recs.size() == recs.capacity()) {
      size_t c = std::max<size_t>(1024, recs.capacity() * 2);
      c = std::min(c, per_batch);
      recs.reserve(c);
      tails.reserve(c * tail);
    }
    uint8_t k[256];
    const size_t n = std::min(key.size(), ks);
    std::memcpy(k, key.data(), n);
    std::memset(k + n, ' ', ks - n);
    if (descend)
      for (size_t b = 0; b < ks; ++b) k[b] = uint8_t(~k[b]);
    recs.push_back({word(k, 0, ks), word(k, 8, ks), uint32_t(recs.size()), recno});
    if (tail) tails.insert(tails.end(), k + 16, k + ks);
    sorted = false;
    ++added;
  }

  void sort() {
    if (sorted) return;
    auto less = [&](const SortRec& a, const SortRec& b) {
      if (a.h1 != b.h1) return a.h1 < b.h1;
      if (a.h2 != b.h2) return a.h2 < b.h2;
      if (tail) {
        int c = tail_cmp(a, b);
        if (c) return c < 0;
      }
      return a.recno < b.recno;
    };
    std::vector<SortRec> spare(recs.size());
    radix_sort(recs.data(), spare.data(), recs.size(), 0, less);
    sorted = true;
  }

  // The key bytes of a record of the batch.
  void key_of(const SortRec& r, uint8_t* out) const {
    uint8_t head[16];
    const uint64_t w1 = __builtin_bswap64(r.h1), w2 = __builtin_bswap64(r.h2);
    std::memcpy(head, &w1, 8);
    std::memcpy(head + 8, &w2, 8);
    std::memcpy(out, head, std::min<size_t>(ks, 16));
    if (tail) std::memcpy(out + 16, tails.data() + size_t(r.idx) * tail, tail);
  }

  // A file that never has a name where the system makes one (it goes with
  // the last descriptor, a killed process's too); elsewhere one named as
  // the index's temporaries are, held, and unnamed at once, so that a
  // process killed in between leaves one that the next build clears away.
  // Either in the index's folder as opened once and found inside the
  // installation: a folder that is (or becomes) a link out of it gets no
  // run.
  void open_file() {
    const paths::InsideDir folder =
        folder_fd >= 0 ? paths::InsideDir::copy_of(folder_fd) : paths::InsideDir(files::directory_of(beside));
    if (!folder.ok()) fail(gen::Create, "Błąd tworzenia pliku indeksu"_cp, beside, folder.error());
    fd = folder.open_unnamed(O_RDWR | O_EXCL);
    if (fd >= 0) return;
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)
      fail(gen::Create, "Błąd tworzenia pliku indeksu"_cp, beside, errno);
    std::string temp;
    fd = files::held_temporary_at(folder.fd(), files::file_name_of(beside), temp);
    if (fd < 0) fail(gen::Create, "Błąd tworzenia pliku indeksu"_cp, beside, errno);
    folder.remove(temp);
  }

  void write_out(std::vector<uint8_t>& buf) {
    if (buf.empty()) return;
    const iovec piece{buf.data(), buf.size()};
    if (int err = files::write_pieces(fd, std::span<const iovec>(&piece, 1), file_end))
      fail(gen::Write, "Błąd zapisu pliku indeksu"_cp, beside, err);
    file_end += buf.size();
    buf.clear();
  }

  // The batch, sorted, as a run at the end of the file.
  void spill() {
    if (recs.empty()) return;
    if (fd < 0) open_file();
    sort();
    Run run{file_end, recs.size()};
    std::vector<uint8_t> out;
    out.reserve(kRunBuffer + rec_size);
    for (const SortRec& r : recs) {
      const size_t at = out.size();
      out.resize(at + rec_size);
      key_of(r, out.data() + at);
      std::memcpy(out.data() + at + ks, &r.recno, 4);
      if (out.size() >= kRunBuffer) write_out(out);
    }
    write_out(out);
    runs.push_back(run);
    g_runs_written.fetch_add(1, std::memory_order_relaxed);
    recs.clear();
    tails.clear();
  }

  // -- merging ---------------------------------------------------------------

  const uint8_t* head_of(const Cursor& c) const { return c.buf.data() + c.at; }
  void take_head(Cursor& c) const {
    const uint8_t* k = head_of(c);
    c.h1 = word(k, 0, ks);
    c.h2 = word(k, 8, ks);
    std::memcpy(&c.recno, k + ks, 4);
  }
  bool before(uint32_t a, uint32_t b) const {
    const Cursor &x = cursors[a], &y = cursors[b];
    if (x.h1 != y.h1) return x.h1 < y.h1;
    if (x.h2 != y.h2) return x.h2 < y.h2;
    if (tail) {
      int c = std::memcmp(head_of(x) + 16, head_of(y) + 16, tail);
      if (c) return c < 0;
    }
    return x.recno < y.recno;
  }
  // False when the run is done; otherwise the record at `at` is taken in.
  bool fill(Cursor& c) {
    if (c.at < c.end) {
      take_head(c);
      return true;
    }
    if (c.read == c.run.count) return false;
    const uint64_t n = std::min<uint64_t>(c.buf.size() / rec_size, c.run.count - c.read);
    const size_t bytes = size_t(n) * rec_size;
    size_t got = 0;
    while (got < bytes) {
      ssize_t r = ::pread(fd, c.buf.data() + got, bytes - got, off_t(c.run.at + c.read * rec_size + got));
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0) fail(gen::Read, "Błąd odczytu pliku indeksu"_cp, beside, r < 0 ? errno : EIO);
      got += size_t(r);
    }
    c.read += n;
    c.at = 0;
    c.end = bytes;
    take_head(c);
    return true;
  }
  void sift_down(size_t i) {
    const size_t n = heap.size();
    for (;;) {
      size_t l = 2 * i + 1, m = i;
      if (l < n && before(heap[l], heap[m])) m = l;
      if (l + 1 < n && before(heap[l + 1], heap[m])) m = l + 1;
      if (m == i) return;
      std::swap(heap[i], heap[m]);
      i = m;
    }
  }
  void start_merge(const std::vector<Run>& list) {
    cursors.clear();
    heap.clear();
    advance = -1;
    const size_t share = std::clamp(budget / 2 / std::max<size_t>(1, list.size()), kLeastRunBuffer, kRunBuffer);
    const size_t buf = std::max<size_t>(1, share / rec_size) * rec_size;
    cursors.resize(list.size());
    for (size_t i = 0; i < list.size(); ++i) {
      cursors[i].run = list[i];
      cursors[i].buf.resize(buf);
      if (fill(cursors[i])) heap.push_back(uint32_t(i));
    }
    for (size_t i = heap.size() / 2; i-- > 0;) sift_down(i);
  }
  bool merge_next(const uint8_t*& key, uint32_t& recno) {
    if (advance >= 0) {
      Cursor& c = cursors[size_t(advance)];
      c.at += rec_size;
      if (!fill(c)) {
        heap.front() = heap.back();
        heap.pop_back();
      }
      if (!heap.empty()) sift_down(0);
      advance = -1;
    }
    if (heap.empty()) return false;
    const Cursor& c = cursors[heap.front()];
    key = head_of(c);
    recno = c.recno;
    advance = int(heap.front());
    return true;
  }
  // Too many runs for the merge's buffers: the first ones merged into one
  // at the end of the file, until the rest fit.
  void merge_down() {
    const size_t most = std::max<size_t>(2, budget / 2 / kLeastRunBuffer);
    while (runs.size() > most) {
      std::vector<Run> first(runs.begin(), runs.begin() + ptrdiff_t(most));
      start_merge(first);
      Run run{file_end, 0};
      std::vector<uint8_t> out;
      out.reserve(kRunBuffer + rec_size);
      const uint8_t* k;
      uint32_t r;
      while (merge_next(k, r)) {
        out.insert(out.end(), k, k + rec_size);
        ++run.count;
        if (out.size() >= kRunBuffer) write_out(out);
      }
      write_out(out);
      cursors.clear();
      runs.erase(runs.begin(), runs.begin() + ptrdiff_t(most));
      runs.push_back(run);
    }
  }

  // -- passes ----------------------------------------------------------------

  void start(bool uniq) {
    unique = uniq;
    have_prev = false;
    pos = 0;
    if (runs.empty()) {
      sort();
      return;
    }
    if (!recs.empty()) spill();
    std::vector<SortRec>().swap(recs);
    std::vector<uint8_t>().swap(tails);
    merge_down();
    start_merge(runs);
  }

  bool raw_next(const uint8_t*& key, uint32_t& recno) {
    if (runs.empty()) {
      if (pos >= recs.size()) return false;
      const SortRec& r = recs[pos++];
      key_of(r, cur.data());
      key = cur.data();
      recno = r.recno;
      return true;
    }
    return merge_next(key, recno);
  }

  bool next(const uint8_t*& key, uint32_t& recno) {
    for (;;) {
      if (!raw_next(key, recno)) return false;
      if (!unique) return true;
      if (have_prev && std::memcmp(prev.data(), key, ks) == 0) continue;
      std::memcpy(prev.data(), key, ks);
      have_prev = true;
      return true;
    }
  }
};

size_t SortedKeys::set_budget(size_t bytes) {
  const size_t was = g_budget.exchange(bytes);
  return was ? was : kDefaultBudget;
}

uint64_t SortedKeys::runs_written() { return g_runs_written.load(); }

SortedKeys::SortedKeys(size_t key_size, bool descend, std::string beside, int folder_fd) {
  if (key_size < 1 || key_size > 256) throw std::invalid_argument("key size");
  const size_t b = g_budget.load();
  impl_ = std::make_unique<Impl>(key_size, descend, std::move(beside), folder_fd, b ? b : kDefaultBudget);
}

SortedKeys::~SortedKeys() = default;

void SortedKeys::add(std::string_view key, uint32_t recno) { impl_->add(key, recno); }
size_t SortedKeys::key_size() const { return impl_->ks; }
bool SortedKeys::descend() const { return impl_->descend; }
uint64_t SortedKeys::size() const { return impl_->added; }
size_t SortedKeys::runs() const { return impl_->runs.size(); }
void SortedKeys::start(bool unique) { impl_->start(unique); }
bool SortedKeys::next(const uint8_t*& key, uint32_t& recno) { return impl_->next(key, recno); }

}  // namespace kpr::ntx
