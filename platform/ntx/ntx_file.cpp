// The NTX B-tree: reading, navigation, insertion, removal and the bottom-up
// build. Pages are read through a small cache and every change is written
// through at once.

#include "platform/ntx/ntx_file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <stdexcept>
#include <utility>

#include "platform/core/cp852.h"
#include "platform/core/error.h"
#include "platform/ntx/read_mapping.h"
#include "platform/ntx/sorted_keys.h"
#include "platform/text/files.h"
#include "platform/text/inside_dir.h"

namespace kpr::ntx {

namespace {

constexpr size_t kKeyTextAt = 22;
constexpr size_t kUniqueAt = 278;
constexpr size_t kDescendAt = 280;
constexpr size_t kForTextAt = 282;
constexpr size_t kTextRoom = 256;
constexpr size_t kCacheLimit = 16384;  // pages kept before leaves are dropped
// Under write-behind the pages wait for their write in the cache: the more
// it holds, the fewer times a page changed again and again is written.
constexpr size_t kWriteBehindLimit = 65536;
// Read through the descriptor (a network share) every page missing from
// the cache is a round trip, while pages kept stay good as long as the
// change counter stands: a book's index of a million keys fits.
constexpr size_t kDescriptorCacheLimit = 65536;

uint16_t get16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
uint32_t get32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
void put16(uint8_t* p, uint16_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}
void put32(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
  p[2] = uint8_t(v >> 16);
  p[3] = uint8_t(v >> 24);
}

[[noreturn]] void fail(int gen_code, std::string description, const std::string& path, std::string operation,
                       int os_code = 0) {
  auto e = std::make_shared<ErrorObject>();
  e->gen_code = gen_code;
  e->subsystem = "DBFNTX";
  e->os_code = os_code;
  e->description = std::move(description);
  e->filename = path;
  e->operation = std::move(operation);
  raise_error(e);
  throw ErrorException(e);  // no answer lets a damaged index go on
}

[[noreturn]] void corrupt(const std::string& path, std::string_view what) {
  std::string d("Uszkodzony plik indeksu: "_cp);
  d += what;
  fail(gen::Corruption, std::move(d), path, "NTX");
}

// Items per page for a key size: count word, max + 1 offsets and max + 1
// items fit the page, and the maximum is even so a full page splits into
// two halves.
uint16_t max_items_for(int key_size) {
  int m = int(kPageSize - 2) / (key_size + 10) - 1;
  if (m % 2) --m;
  return uint16_t(m);
}

}  // namespace

// The pages read or changed, found by offset with three looks into tables
// indexed by page number: every descent looks a page up per level, and
// hash look-ups there cost more than the rest of an insert. The tables
// cover 64 MB of the file and 256 KB of it, made when a page of theirs
// comes in: the root of a built index lies at its end, and one table as
// long as the file cost every opening of a big index a clearing of a
// megabyte. Under
// write-behind a page changed since the last write is marked here and
// stays until it is written; the marked pages are also listed, so that a
// write goes over them and not over the whole table. Offsets are whole
// pages (the readers check it before a page comes here).
//
// The pages lie side by side in blocks of 2 MB (after a first small one).
// Once the cache is big the blocks may be backed with large pages: a
// descent through a big index touches pages all over the cache, and with
// one small page of memory per index page most of its time went to finding
// the memory rather than reading it. A cache of a few megabytes stays in
// small pages: the system clears a large page whole at its first touch,
// which costs a few milliseconds each on a virtual machine and is wasted
// on a cache that never fills it.
// Blocks of closed caches kept for the next ones, up to a bound: memory
// the system has already cleared and mapped costs nothing to take again,
// while a fresh page costs a fault and a clearing each. Any thread may
// take or give (index changes run on threads of their own).
class BlockPool {
 public:
  static BlockPool& get() {
    static BlockPool* pool = new BlockPool();  // never destroyed: caches may close at exit
    return *pool;
  }
  uint8_t* take(size_t size) {
    std::lock_guard lock(m_);
    std::vector<uint8_t*>& kept = size == kSmall ? small_ : large_;
    if (kept.empty()) return nullptr;
    uint8_t* b = kept.back();
    kept.pop_back();
    return b;
  }
  // False when the pool is full; the caller then gives the block back to
  // the system.
  bool give(uint8_t* b, size_t size) {
    std::lock_guard lock(m_);
    std::vector<uint8_t*>& kept = size == kSmall ? small_ : large_;
    if (size != kSmall && size != kLarge) return false;
    if (kept.size() >= (size == kSmall ? kMostSmall : kMostLarge)) return false;
    kept.push_back(b);
    return true;
  }
  static constexpr size_t kSmall = 128 * kPageSize, kLarge = 2u << 20;

 private:
  static constexpr size_t kMostSmall = 32, kMostLarge = 16;
  std::mutex m_;
  std::vector<uint8_t*> small_, large_;
};

class PageCache {
 public:
  PageCache() = default;
  ~PageCache() { release(); }
  PageCache(const PageCache&) = delete;
  PageCache& operator=(const PageCache&) = delete;

  uint8_t* find(uint32_t off) const {
    const Piece* k = piece_of(off / kPageSize);
    return k ? k->pages[off / kPageSize & kPieceMask] : nullptr;
  }
  // The page's place in the cache, taken for it when it has none; the
  // caller fills it.
  uint8_t* slot(uint32_t off) {
    const size_t i = off / kPageSize;
    std::unique_ptr<Span>& span = spans_[i >> kSpanBits];
    if (!span) span = std::make_unique<Span>();
    std::unique_ptr<Piece>& piece = span->pieces[i >> kPieceBits & kPieceMask];
    if (!piece) piece = std::make_unique<Piece>();
    uint8_t*& p = piece->pages[i & kPieceMask];
    if (!p) {
      p = take();
      ++count_;
    }
    return p;
  }
  // A page that never held what its offset holds.
  void drop(uint32_t off) {
    const size_t i = off / kPageSize;
    Piece* k = piece_of(i);
    if (!k || !k->pages[i & kPieceMask]) return;
    uint8_t*& p = k->pages[i & kPieceMask];
    // Its entry in the list of changed pages stays, unmarked: passed over.
    if (k->changed[i & kPieceMask]) k->changed[i & kPieceMask] = 0, --changed_count_;
    free_.push_back(p);
    p = nullptr;
    --count_;
  }
  // Leaves pages marked changed in place.
  template <class Drop>
  void drop_unchanged_if(Drop drop) {
    for (auto& span : spans_)
      for (size_t c = 0; span && c < kPiecePages; ++c)
        if (Piece* k = span->pieces[c].get())
          for (size_t j = 0; j < kPiecePages; ++j)
            if (k->pages[j] && !k->changed[j] && drop(k->pages[j])) {
              free_.push_back(k->pages[j]);
              k->pages[j] = nullptr;
              --count_;
            }
  }
  void clear() {
    for (auto& span : spans_) {
      for (size_t c = 0; span && c < kPiecePages; ++c)
        if (const Piece* k = span->pieces[c].get())
          for (uint8_t* p : k->pages)
            if (p) free_.push_back(p);
      span.reset();
    }
    changed_list_.clear();
    count_ = changed_count_ = 0;
  }
  size_t size() const { return count_; }

  void mark_changed(uint32_t off) {
    const size_t i = off / kPageSize;
    Piece* k = piece_of(i);
    if (!k || !k->pages[i & kPieceMask] || k->changed[i & kPieceMask]) return;
    k->changed[i & kPieceMask] = 1;
    ++changed_count_;
    changed_list_.push_back(uint32_t(i));
  }
  bool any_changed() const { return changed_count_ > 0; }
  // The changed pages in file order.
  template <class Visit>
  void each_changed(Visit visit) {
    if (changed_count_ == 0) return;
    std::sort(changed_list_.begin(), changed_list_.end());
    changed_list_.erase(std::unique(changed_list_.begin(), changed_list_.end()), changed_list_.end());
    // A failed write empties the cache from inside the visit.
    for (size_t n = 0; n < changed_list_.size(); ++n) {
      const uint32_t i = changed_list_[n];
      const Piece& k = *piece_of(i);
      if (k.changed[i & kPieceMask] && k.pages[i & kPieceMask])
        visit(uint32_t(i * kPageSize), k.pages[i & kPieceMask]);
    }
  }
  // A shared reader flushes at every look at the header, with nothing
  // marked: that look must not cost a pass over a big index's marks.
  void forget_marks() {
    for (uint32_t i : changed_list_) piece_of(i)->changed[i & kPieceMask] = 0;
    changed_list_.clear();
    changed_count_ = 0;
  }

 private:
  static constexpr size_t kBlock = BlockPool::kLarge;
  static constexpr size_t kFirstBlock = BlockPool::kSmall;
  static constexpr size_t kSmallBlocks = 4;  // after the first, before large pages
  // A page number has 22 bits (offsets have 32): 6 choose the span, 8 the
  // piece in it and 8 the page in the piece.
  static constexpr size_t kPieceBits = 8;
  static constexpr size_t kPiecePages = size_t(1) << kPieceBits;
  static constexpr size_t kPieceMask = kPiecePages - 1;
  static constexpr size_t kSpanBits = 2 * kPieceBits;
  static constexpr size_t kSpans = (size_t(UINT32_MAX) / kPageSize >> kSpanBits) + 1;

  struct Piece {
    std::array<uint8_t*, kPiecePages> pages{};
    std::array<uint8_t, kPiecePages> changed{};
  };
  struct Span {
    std::array<std::unique_ptr<Piece>, kPiecePages> pieces;
  };

  Piece* piece_of(size_t i) const {
    const Span* span = spans_[i >> kSpanBits].get();
    return span ? span->pieces[i >> kPieceBits & kPieceMask].get() : nullptr;
  }

  uint8_t* take() {
    if (free_.empty()) {
      // The first pages in small pages of memory: an index opened for a
      // few seeks would otherwise have the system clear a large page
      // first, which costs more than the seeks.
      const size_t size = blocks_.empty() ? kFirstBlock : kBlock;
      uint8_t* b = blocks_.empty() ? first_block() : new_block();
      for (size_t at = size; at > 0; at -= kPageSize) free_.push_back(b + at - kPageSize);
    }
    uint8_t* p = free_.back();
    free_.pop_back();
    return p;
  }
  uint8_t* first_block() {
    if (uint8_t* kept = BlockPool::get().take(kFirstBlock)) {
      blocks_.push_back({kept, kFirstBlock});
      return kept;
    }
    void* m = mmap(nullptr, kFirstBlock, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (m == MAP_FAILED) throw std::bad_alloc();
    blocks_.push_back({static_cast<uint8_t*>(m), kFirstBlock});
    return static_cast<uint8_t*>(m);
  }
  // Straight from the system and aligned to the large page: memory the
  // heap hands back again is mostly mapped in small pages already.
  uint8_t* new_block() {
    if (uint8_t* kept = BlockPool::get().take(kBlock)) {
      blocks_.push_back({kept, kBlock});
      return kept;
    }
    void* m = mmap(nullptr, 2 * kBlock, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (m == MAP_FAILED) throw std::bad_alloc();
    uintptr_t start = reinterpret_cast<uintptr_t>(m);
    uintptr_t aligned = (start + kBlock - 1) / kBlock * kBlock;
    if (aligned > start) munmap(m, aligned - start);
    if (uintptr_t end = start + 2 * kBlock; end > aligned + kBlock) munmap(reinterpret_cast<void*>(aligned + kBlock), end - aligned - kBlock);
    auto* b = reinterpret_cast<uint8_t*>(aligned);
    if (blocks_.size() > kSmallBlocks) madvise(b, kBlock, MADV_HUGEPAGE);
    blocks_.push_back({b, kBlock});
    return b;
  }
  void release() {
    for (const auto& [b, size] : blocks_)
      if (!BlockPool::get().give(b, size)) munmap(b, size);
    blocks_.clear();
    free_.clear();
  }

  std::array<std::unique_ptr<Span>, kSpans> spans_;
  // Page numbers marked changed since the last write, in the order marked
  // (one dropped meanwhile stays listed, unmarked).
  std::vector<uint32_t> changed_list_;
  std::vector<uint8_t*> free_;
  std::vector<std::pair<uint8_t*, size_t>> blocks_;
  size_t count_ = 0, changed_count_ = 0;
};

// A page decoded for changing: the items as on disk {child, recno, key}
// one after another, and the right-most child.
struct Node {
  uint32_t off = 0;
  std::vector<uint8_t> items;
  uint32_t right = 0;
  size_t isz = 0;

  int n() const { return int(items.size() / isz); }
  uint8_t* at(int i) { return items.data() + size_t(i) * isz; }
  uint32_t child(int i) { return i < n() ? get32(at(i)) : right; }
  void set_child(int i, uint32_t c) {
    if (i < n())
      put32(at(i), c);
    else
      right = c;
  }
  void insert(int i, const uint8_t* item) { items.insert(items.begin() + long(i * isz), item, item + isz); }
  void erase(int i) { items.erase(items.begin() + long(i * isz), items.begin() + long((i + 1) * isz)); }
  // Key and record of item i taken from another item; the child stays.
  void set_key_rec(int i, const uint8_t* from) { std::memcpy(at(i) + 4, from + 4, isz - 4); }
};

struct NtxFile::Impl {
  std::string path;
  int fd = -1;
  bool read_only = false;
  bool interrupted = false;  // the header last read carried another's change mark
  bool marking = false;      // the mark on the file is this process's own
  bool behind_before_change = false;
  // The header page as last read, for the writes that mark a change: the
  // bytes this program does not use are written back as they were.
  std::array<uint8_t, kPageSize> raw_header{};
  Header hdr;
  uint64_t file_size = 0;
  int max_depth = 2;

  PageCache cache;

  // On a local file system the file is read through a shared mapping; see
  // read_mapping.h.
  ReadMapping view;
  bool use_view = false;
  ReadGuard* read_guard = nullptr;

  // Write-behind: changed pages wait in the cache until flush().
  bool write_behind = false;
  bool header_dirty = false;
  uint64_t alloc_end = 0;  // end of the pages handed out but not yet written
  bool written = false;    // since take_written()
  std::vector<iovec> flush_pieces;

  // The cursor: the path from the root, each level a page and the slot
  // taken there; the last level is the current item.
  struct Level {
    uint32_t page;
    int slot;
  };
  enum class State { Bof, On, Eof } state = State::Eof;
  std::vector<Level> stack;
  std::string cur_key;
  uint32_t cur_recno = 0;
  uint16_t cursor_version = 0;
  // The path a look ahead walks (kept in room of the file's own: a read
  // ahead asks at every few moves).
  std::vector<Level> ahead_path;

  // -- file ---------------------------------------------------------------

  void stat_size() {
    struct stat st;
    count_file_system_call();
    if (fstat(fd, &st) == 0) {
      file_size = std::max(uint64_t(st.st_size), alloc_end);
      see_file_reach(uint64_t(st.st_size));
    }
    uint64_t pages = file_size / kPageSize;
    int d = 2;
    while (pages > 1) pages >>= 1, ++d;
    max_depth = std::min(d, 64);
  }

  // The file is known to hold this many bytes (never more than it holds).
  void see_file_reach(uint64_t bytes) {
    if (use_view && !view.reach(fd, bytes)) use_view = false;
  }
  void start_view() {
    struct stat st;
    use_view = read_path_for(fd) == ReadPath::Mapped && fstat(fd, &st) == 0 && view.map(fd, uint64_t(st.st_size));
  }

  void read_at(uint8_t* buf, size_t n, uint64_t off) {
    if (use_view) {
      if (const unsigned char* p = view.at(off, n)) {
        std::memcpy(buf, p, n);
        return;
      }
    }
    size_t got = 0;
    while (got < n) {
      count_file_system_call();
      ssize_t r = pread(fd, buf + got, n - got, off_t(off + got));
      if (r < 0 && errno == EINTR) continue;
      if (r < 0) fail(gen::Read, std::string("Błąd odczytu pliku indeksu"_cp), path, "NTX", files::dos_error_code(errno));
      if (r == 0) corrupt(path, "plik krótszy niż wskazuje indeks"_cp);
      got += size_t(r);
    }
  }

  // After a failed write nothing held in memory can be trusted: pages and
  // the moving header fields are read from the file again.
  void forget_changes() {
    cache.clear();
    header_dirty = false;
    alloc_end = 0;
    uint8_t h[12];
    if (pread(fd, h, sizeof h, 0) == ssize_t(sizeof h)) {
      hdr.version = get16(h + 2);
      hdr.root = get32(h + 4);
      hdr.next_free = get32(h + 8);
    }
    ++cursor_version;  // the cursor finds its item again
  }

  void check_writable() {
    if (read_only) fail(gen::ReadOnly, std::string("Plik indeksu otwarty tylko do odczytu"_cp), path, "NTX");
  }

  void write_at(const uint8_t* buf, size_t n, uint64_t off) {
    const iovec piece{const_cast<uint8_t*>(buf), n};
    write_pieces_at(std::span<const iovec>(&piece, 1), off);
  }
  // Pieces lying apart in memory (pages of the cache), one after another
  // in the file.
  void write_pieces_at(std::span<const iovec> pieces, uint64_t off) {
    check_writable();
    written = true;
    if (int err = files::write_pieces(fd, pieces, off)) {
      forget_changes();
      fail(gen::Write, std::string("Błąd zapisu pliku indeksu"_cp), path, "NTX", files::dos_error_code(err));
    }
    uint64_t n = 0;
    for (const iovec& p : pieces) n += p.iov_len;
    if (off + n > file_size) file_size = off + n;
    if (use_view && off + n > view.known()) see_file_reach(off + n);
  }

  // -- header -------------------------------------------------------------

  void parse_header(const uint8_t* h) {
    Header x;
    x.signature = get16(h);
    x.version = get16(h + 2);
    x.root = get32(h + 4);
    x.next_free = get32(h + 8);
    x.item_size = get16(h + 12);
    x.key_size = get16(h + 14);
    x.key_dec = get16(h + 16);
    x.max_items = get16(h + 18);
    x.half_page = get16(h + 20);
    auto text = [&](size_t at) {
      const char* s = reinterpret_cast<const char*>(h + at);
      return std::string(s, strnlen(s, kTextRoom));
    };
    x.key_text = text(kKeyTextAt);
    x.unique = h[kUniqueAt] != 0;
    x.descend = h[kDescendAt] != 0;
    x.for_text = text(kForTextAt);

    if (x.signature != 6 && x.signature != 7 && x.signature != 3) corrupt(path, "to nie jest plik indeksu NTX"_cp);
    if (x.key_size < 1 || x.key_size > kMaxKeySize || x.item_size != x.key_size + 8)
      corrupt(path, "błędna długość klucza"_cp);
    if (x.max_items < 2 || 2 + (size_t(x.max_items) + 1) * (2 + x.item_size) > kPageSize || x.half_page < 1 ||
        x.half_page > x.max_items / 2)
      corrupt(path, "błędna liczba pozycji na stronie"_cp);
    check_page_offset(x.root);
    hdr = std::move(x);
  }

  void encode_header(uint8_t* h) const {
    std::memset(h, 0, kPageSize);
    put16(h, hdr.signature);
    put16(h + 2, hdr.version);
    put32(h + 4, hdr.root);
    put32(h + 8, hdr.next_free);
    put16(h + 12, hdr.item_size);
    put16(h + 14, hdr.key_size);
    put16(h + 16, hdr.key_dec);
    put16(h + 18, hdr.max_items);
    put16(h + 20, hdr.half_page);
    std::memcpy(h + kKeyTextAt, hdr.key_text.data(), std::min(hdr.key_text.size(), kMaxText));
    h[kUniqueAt] = hdr.unique ? 1 : 0;
    h[kDescendAt] = hdr.descend ? 1 : 0;
    std::memcpy(h + kForTextAt, hdr.for_text.data(), std::min(hdr.for_text.size(), kMaxText));
  }

  // The moving part of the header: change counter, root and free list.
  void write_header_counters() {
    ++hdr.version;
    if (write_behind) {
      header_dirty = true;
      return;
    }
    write_counters();
  }
  void write_counters() {
    uint8_t b[12];
    put16(b, hdr.signature);
    put16(b + 2, hdr.version);
    put32(b + 4, hdr.root);
    put32(b + 8, hdr.next_free);
    write_at(b, sizeof b, 0);
  }

  // -- pages --------------------------------------------------------------

  void check_page_offset(uint32_t off) {
    if (off % kPageSize != 0) corrupt(path, "strona poza plikiem"_cp);
    if (off >= kPageSize && off + kPageSize <= file_size) return;
    stat_size();  // another process may have made the file longer
    if (off < kPageSize || off + kPageSize > file_size) corrupt(path, "strona poza plikiem"_cp);
  }

  const uint8_t* page(uint32_t off) {
    if (const uint8_t* cached = cache.find(off)) return cached;
    return read_page(off);
  }

  // A whole page on its way into the processor's cache before the search
  // in it starts: its lines come in together rather than one per step.
  static void prefetch(const uint8_t* p) {
    for (size_t i = 0; i < kPageSize; i += 64) __builtin_prefetch(p + i);
  }

  [[gnu::noinline]] const uint8_t* read_page(uint32_t off) {
    struct AfterRead {
      ReadGuard* guard;
      ~AfterRead() {
        if (guard) guard->after_read();
      }
    } after{nullptr};
    if (read_guard) {
      try {
        read_guard->before_read();
      } catch (...) {
        // The move is given up half way: the cursor finds its item again
        // by key at the next move.
        cursor_version = uint16_t(hdr.version + 1);
        throw;
      }
      after.guard = read_guard;
    }
    check_page_offset(off);
    uint8_t* p = cache.slot(off);
    try {
      read_at(p, kPageSize, off);
      int n = get16(p);
      if (n > hdr.max_items) corrupt(path, "za dużo pozycji na stronie"_cp);
      for (int i = 0; i <= n; ++i) {
        uint16_t o = get16(p + 2 + 2 * i);
        if (o < 2 || o + hdr.item_size > kPageSize) corrupt(path, "pozycja poza stroną"_cp);
      }
    } catch (...) {
      cache.drop(off);
      throw;
    }
    return p;
  }

  // A page the caller read from the file under the lock, while the header
  // showed no change; one that does not look like a page is left out (the
  // move reads it and reports it).
  void take_page(uint32_t off, const uint8_t* bytes) {
    if (cache.find(off) || off % kPageSize != 0 || off < kPageSize || off + kPageSize > file_size) return;
    const int n = get16(bytes);
    if (n > hdr.max_items) return;
    for (int i = 0; i <= n; ++i) {
      const uint16_t o = get16(bytes + 2 + 2 * i);
      if (o < 2 || o + hdr.item_size > kPageSize) return;
    }
    std::memcpy(cache.slot(off), bytes, kPageSize);
  }

  void before_move() {
    if (read_guard) read_guard->before_move();
  }

  int count(const uint8_t* p) const { return get16(p); }
  const uint8_t* item(const uint8_t* p, int i) const { return p + get16(p + 2 + 2 * i); }
  uint32_t child(const uint8_t* p, int i) const { return get32(item(p, i)); }

  // Leaves go first, so the few inner pages every seek passes stay read.
  void trim_cache() {
    const size_t limit = write_behind ? kWriteBehindLimit : use_view ? kCacheLimit : kDescriptorCacheLimit;
    if (cache.size() <= limit) return;
    // Written first, the changed leaves may go too; the inner pages stay.
    if (write_behind) flush();
    cache.drop_unchanged_if([&](const uint8_t* p) { return child(p, 0) == 0; });
    if (cache.size() > limit / 2) {
      flush();
      cache.clear();
    }
  }

  Node decode(uint32_t off) {
    const uint8_t* p = page(off);
    Node nd;
    nd.off = off;
    nd.isz = hdr.item_size;
    int n = count(p);
    nd.items.resize(size_t(n) * nd.isz);
    for (int i = 0; i < n; ++i) std::memcpy(nd.at(i), item(p, i), nd.isz);
    nd.right = child(p, n);
    return nd;
  }

  // Lays a page out the plain way: offsets in slot order, items after them.
  void encode_page(uint8_t* p, const uint8_t* items, int n, uint32_t right) const {
    std::memset(p, 0, kPageSize);
    const size_t isz = hdr.item_size;
    const size_t base = 2 + 2 * (size_t(hdr.max_items) + 1);
    put16(p, uint16_t(n));
    for (int i = 0; i <= hdr.max_items; ++i) put16(p + 2 + 2 * i, uint16_t(base + i * isz));
    if (n) std::memcpy(p + base, items, size_t(n) * isz);
    put32(p + base + size_t(n) * isz, right);
  }

  void write_node(const Node& nd) {
    if (nd.n() > hdr.max_items) corrupt(path, "za dużo pozycji na stronie"_cp);
    uint8_t* p = cache.slot(nd.off);
    encode_page(p, nd.items.data(), nd.n(), nd.right);
    page_changed(nd.off, p);
  }

  // A page changed in the cache goes to the file now, or under
  // write-behind at the next flush. A failed write empties the cache.
  void page_changed(uint32_t off, const uint8_t* p) {
    if (write_behind)
      cache.mark_changed(off);
    else
      write_at(p, kPageSize, off);
  }

  // An item into a page with room, the way the format allows: the unused
  // item place named after the last offset in use moves to the slot, the
  // offsets behind it shift by one, and no other item moves. Most inserts
  // end here without taking the page apart. False (nothing changed) when
  // the page is full or its unused place is not one a page may have.
  bool insert_in_place(uint32_t off, int slot, const uint8_t* it) {
    page(off);  // read into the cache when it is not there
    uint8_t* p = cache.find(off);
    const int n = count(p);
    if (n >= hdr.max_items || slot < 0 || slot > n) return false;
    const size_t isz = hdr.item_size;
    const size_t table_end = 2 + 2 * (size_t(hdr.max_items) + 1);
    const uint16_t free_at = get16(p + 2 + 2 * (n + 1));
    if (free_at < table_end || free_at + isz > kPageSize) return false;
    for (int i = 0; i <= n; ++i) {
      uint16_t o = get16(p + 2 + 2 * i);
      if (o < free_at + isz && free_at < o + isz) return false;  // would overwrite an item
    }
    std::memmove(p + 2 + 2 * (slot + 1), p + 2 + 2 * slot, 2 * size_t(n + 1 - slot));
    put16(p + 2 + 2 * slot, free_at);
    std::memcpy(p + free_at, it, isz);
    put16(p, uint16_t(n + 1));
    if (write_behind)
      cache.mark_changed(off);
    else
      write_at(p, kPageSize, off);
    return true;
  }

  // Writes the waiting pages, runs of neighbours in one go, then the header.
  void flush() {
    flush_pages();
    if (header_dirty) write_counters();
    header_dirty = false;
  }
  void flush_pages() {
    // Neighbouring pages go in one write of at most 1 MB, straight from
    // the cache.
    std::vector<iovec>& run = flush_pieces;
    run.clear();
    uint64_t run_at = 0;
    auto write_run = [&] {
      if (!run.empty()) write_pieces_at(run, run_at);
      run.clear();
    };
    cache.each_changed([&](uint32_t off, const uint8_t* p) {
      if (!run.empty() && (run_at + run.size() * kPageSize != off || run.size() * kPageSize >= (1u << 20))) write_run();
      if (run.empty()) run_at = off;
      run.push_back({const_cast<uint8_t*>(p), kPageSize});
    });
    write_run();
    cache.forget_marks();
    alloc_end = 0;
  }

  // The header up to the writer count in one write: the counters as held,
  // the change mark as given.
  void write_header_with_mark(uint32_t mark) {
    uint8_t h[kChangeMarkAt + 4];
    std::memcpy(h, raw_header.data(), kChangeMarkAt);
    put16(h, hdr.signature);
    put16(h + 2, hdr.version);
    put32(h + 4, hdr.root);
    put32(h + 8, hdr.next_free);
    put32(h + kChangeMarkAt, mark);
    write_at(h, sizeof h, 0);
  }

  uint32_t alloc_page() {
    if (hdr.next_free) {
      uint32_t off = hdr.next_free;
      bool ok = off % kPageSize == 0 && off >= kPageSize && off + kPageSize <= file_size;
      if (!ok && off % kPageSize == 0) {
        stat_size();
        ok = off >= kPageSize && off + kPageSize <= file_size;
      }
      if (ok) {
        uint8_t buf[kPageSize];
        const uint8_t* b = buf;
        if (const uint8_t* cached = cache.find(off))
          b = cached;
        else
          read_at(buf, kPageSize, off);
        // A free page holds no items; anything else on the list would be a
        // live page about to be overwritten.
        if (get16(b) == 0 && off != hdr.root) {
          uint16_t o = get16(b + 2);
          uint32_t next = size_t(o) + 4 <= kPageSize ? get32(b + o) : 0;
          if (next && (next < kPageSize || next + kPageSize > file_size || next == off)) next = 0;
          hdr.next_free = next;
          return off;
        }
      }
      hdr.next_free = 0;  // a broken free list loses its pages, never the tree
    }
    stat_size();
    uint64_t off = (file_size + kPageSize - 1) / kPageSize * kPageSize;
    if (off + kPageSize > UINT32_MAX) fail(gen::Limit, std::string("Plik indeksu za duży"_cp), path, "NTX");
    file_size = off + kPageSize;
    if (write_behind) alloc_end = file_size;
    return uint32_t(off);
  }

  // A freed page joins the free list: its first slot's child pointer holds
  // the page freed before it.
  void free_page(uint32_t off) {
    uint8_t* p = cache.slot(off);
    encode_page(p, nullptr, 0, hdr.next_free);
    page_changed(off, p);
    hdr.next_free = off;
  }

  // -- comparing ----------------------------------------------------------

  // Order of an item against a key prefix: below zero when the item comes
  // before it in index order.
  // Eight bytes at a time, as big-endian numbers: most keys differ within
  // the first word.
  static int compare_bytes(const uint8_t* a, const uint8_t* b, size_t n) {
    for (; n >= 8; a += 8, b += 8, n -= 8) {
      uint64_t x, y;
      std::memcpy(&x, a, 8);
      std::memcpy(&y, b, 8);
      if (x != y) return __builtin_bswap64(x) < __builtin_bswap64(y) ? -1 : 1;
    }
    return n ? std::memcmp(a, b, n) : 0;
  }
  int cmp_prefix(const uint8_t* it, std::string_view key) const {
    int c = compare_bytes(it + 8, reinterpret_cast<const uint8_t*>(key.data()), key.size());
    return hdr.descend ? -c : c;
  }
  int cmp_full(const uint8_t* it, std::string_view key, uint32_t recno) const {
    int c = cmp_prefix(it, key);
    if (c) return c;
    uint32_t r = get32(it + 4);
    return r < recno ? -1 : r > recno ? 1 : 0;
  }

  std::string norm(std::string_view key) const {
    std::string k(key.substr(0, hdr.key_size));
    k.resize(hdr.key_size, ' ');
    return k;
  }

  // -- descending ---------------------------------------------------------

  // Walks from the root to a leaf taking at each page the first slot whose
  // item is not before the target; the path ends in the leaf.
  template <class Before>
  void descend(std::vector<Level>& trail, Before before) {
    trail.clear();
    uint32_t off = hdr.root;
    for (;;) {
      if (int(trail.size()) >= max_depth) corrupt(path, "pętla stron"_cp);
      const uint8_t* p = page(off);
      prefetch(p);
      int lo = 0, hi = count(p);
      while (lo < hi) {
        int mid = (lo + hi) / 2;
        if (before(item(p, mid)))
          lo = mid + 1;
        else
          hi = mid;
      }
      trail.push_back({off, lo});
      uint32_t c = child(p, lo);
      if (!c) return;
      off = c;
    }
  }

  // From a leaf slot that may hold no item, up to the nearest level that
  // does; false when there is none.
  bool settle_up(std::vector<Level>& st) {
    while (!st.empty() && st.back().slot >= count(page(st.back().page))) st.pop_back();
    return !st.empty();
  }

  void set_current() {
    const uint8_t* it = item(page(stack.back().page), stack.back().slot);
    cur_key.assign(reinterpret_cast<const char*>(it + 8), hdr.key_size);
    cur_recno = get32(it + 4);
    state = State::On;
    cursor_version = hdr.version;
  }
  void set_end(State s) {
    stack.clear();
    state = s;
    cur_key.clear();
    cur_recno = 0;
    cursor_version = hdr.version;
  }

  bool lower_bound_full(std::string_view key, uint32_t recno) {
    descend(stack, [&](const uint8_t* it) { return cmp_full(it, key, recno) < 0; });
    if (!settle_up(stack)) {
      set_end(State::Eof);
      return false;
    }
    set_current();
    return true;
  }

  // Leftmost (or rightmost) descent from a page into the cursor path.
  void down_left(uint32_t off) {
    for (;;) {
      if (int(stack.size()) >= max_depth) corrupt(path, "pętla stron"_cp);
      const uint8_t* p = page(off);
      stack.push_back({off, 0});
      uint32_t c = child(p, 0);
      if (!c) return;
      off = c;
    }
  }
  void down_right(uint32_t off) {
    for (;;) {
      if (int(stack.size()) >= max_depth) corrupt(path, "pętla stron"_cp);
      const uint8_t* p = page(off);
      int n = count(p);
      stack.push_back({off, n});
      uint32_t c = child(p, n);
      if (!c) {
        stack.back().slot = n - 1;
        return;
      }
      off = c;
    }
  }

  bool go_first() {
    trim_cache();
    stack.clear();
    down_left(hdr.root);
    if (!settle_up(stack)) {
      set_end(State::Eof);
      return false;
    }
    set_current();
    return true;
  }
  bool go_last() {
    trim_cache();
    stack.clear();
    down_right(hdr.root);
    if (!settle_prev()) {
      set_end(State::Bof);
      return false;
    }
    set_current();
    return true;
  }

  // From a slot of -1 (nothing left in this page), up to the nearest level
  // with an item before the path.
  bool settle_prev() {
    while (!stack.empty() && stack.back().slot < 0) {
      stack.pop_back();
      if (!stack.empty()) --stack.back().slot;
    }
    return !stack.empty();
  }

  // Finds the cursor again after the tree changed. Answers whether the
  // current item itself is still there; otherwise the cursor stands on the
  // next item (or eof).
  bool relocate() {
    if (state != State::On || cursor_version == hdr.version) return true;
    std::string k = norm(cur_key);  // a rebuild elsewhere may have changed the key size
    uint32_t r = cur_recno;
    if (!lower_bound_full(k, r)) return false;
    return cur_recno == r && cur_key == k;
  }

  bool step_next() {
    trim_cache();
    if (state == State::Bof) return go_first();
    if (state == State::Eof) return false;
    if (!relocate()) {
      if (state == State::On) return true;  // the item after the vanished one
      return false;
    }
    Level& top = stack.back();
    const uint8_t* p = page(top.page);
    uint32_t c = child(p, top.slot + 1);
    top.slot += 1;
    if (c) {
      down_left(c);
    }
    if (!settle_up(stack)) {
      set_end(State::Eof);
      return false;
    }
    set_current();
    return true;
  }

  bool step_prev() {
    trim_cache();
    if (state == State::Eof) return go_last();
    if (state == State::Bof) return false;
    relocate();
    if (state == State::Eof) return go_last();
    Level& top = stack.back();
    const uint8_t* p = page(top.page);
    uint32_t c = child(p, top.slot);
    if (c) {
      down_right(c);
    } else {
      top.slot -= 1;
    }
    if (!settle_prev()) {
      set_end(State::Bof);
      return false;
    }
    set_current();
    return true;
  }

  // The items the next n steps would reach, on the pages held alone: the
  // cursor's path copied and walked as step_next and step_prev walk it.
  // A page not held stops the walk and is named in missing, with the pages
  // beside it under the same parent that the moves reach after it. When n
  // items were found first, the walk goes on a little without telling
  // them, so that the page the moves will need next is named all the same.
  // Nothing is checked beyond what the pages were checked for when read:
  // the answer is a guess the real moves confirm.
  size_t look_ahead(bool forward, size_t n, std::vector<uint32_t>& out, std::span<uint32_t> missing) {
    size_t named = 0;
    if (state != State::On || cursor_version != hdr.version || header_dirty || stack.empty() || missing.empty())
      return named;
    std::vector<Level>& st = ahead_path;
    st.assign(stack.begin(), stack.end());
    // The page the walk stops at; when it hangs below st.back() (at its
    // slot), the children after it that are not held either.
    auto stop_at = [&](uint32_t off, bool below) {
      missing[named++] = off;
      if (!below) return;
      const uint8_t* p = cache.find(st.back().page);
      if (!p) return;
      const int last = count(p);
      for (int j = st.back().slot + (forward ? 1 : -1); named < missing.size() && j >= 0 && j <= last;
           j += forward ? 1 : -1) {
        const uint32_t c = child(p, j);
        if (!c || cache.find(c)) return;
        missing[named++] = c;
      }
    };
    auto held = [&](uint32_t off, bool below) -> const uint8_t* {
      const uint8_t* p = cache.find(off);
      if (!p) stop_at(off, below);
      return p;
    };
    // Past the n told, about a leaf's worth.
    const size_t quiet = size_t(hdr.max_items) + 1;
    for (size_t k = 0; k < n + quiet; ++k) {
      const uint8_t* p = held(st.back().page, false);
      if (!p) return named;
      if (forward) {
        Level& top = st.back();
        uint32_t c = child(p, top.slot + 1);
        top.slot += 1;
        while (c) {  // leftmost down
          if (int(st.size()) >= max_depth) return named;
          const uint8_t* q = held(c, true);
          if (!q) return named;
          st.push_back({c, 0});
          c = child(q, 0);
        }
        for (;;) {  // up while the level is used up
          if (st.empty()) return named;
          const uint8_t* q = held(st.back().page, false);
          if (!q) return named;
          if (st.back().slot < count(q)) break;
          st.pop_back();
        }
      } else {
        Level& top = st.back();
        uint32_t c = child(p, top.slot);
        if (c) {
          while (c) {  // rightmost down
            if (int(st.size()) >= max_depth) return named;
            const uint8_t* q = held(c, true);
            if (!q) return named;
            const int m = count(q);
            st.push_back({c, m});
            c = child(q, m);
          }
          st.back().slot -= 1;
        } else {
          top.slot -= 1;
        }
        while (!st.empty() && st.back().slot < 0) {
          st.pop_back();
          if (!st.empty()) --st.back().slot;
        }
        if (st.empty()) return named;
      }
      const uint8_t* q = held(st.back().page, false);
      if (!q) return named;
      if (k < n) out.push_back(get32(item(q, st.back().slot) + 4));
    }
    return named;
  }

  // -- changing -----------------------------------------------------------

  bool do_insert(std::string_view key_in, uint32_t recno) {
    check_writable();
    trim_cache();
    std::string key = norm(key_in);
    std::vector<Level> trail;
    if (hdr.unique) {
      descend(trail, [&](const uint8_t* it) { return cmp_prefix(it, key) < 0; });
      if (settle_up(trail)) {
        const uint8_t* it = item(page(trail.back().page), trail.back().slot);
        if (std::memcmp(it + 8, key.data(), key.size()) == 0) return false;
      }
    }
    descend(trail, [&](const uint8_t* it) { return cmp_full(it, key, recno) < 0; });
    return insert_along(key, recno, trail);
  }

  // The insert once the descent for the key and record is done: trail ends
  // in the leaf slot the item goes to. False when the item is there.
  bool insert_along(const std::string& key, uint32_t recno, std::vector<Level>& trail) {
    // The item at or after the slot, as settle_up would find it.
    for (size_t d = trail.size(); d-- > 0;) {
      const uint8_t* p = page(trail[d].page);
      if (trail[d].slot < count(p)) {
        if (cmp_full(item(p, trail[d].slot), key, recno) == 0) return false;
        break;
      }
    }
    std::array<uint8_t, kMaxKeySize + 8> up;
    put32(up.data(), 0);
    put32(up.data() + 4, recno);
    std::memcpy(up.data() + 8, key.data(), key.size());

    for (int d = int(trail.size()) - 1;; --d) {
      if (insert_in_place(trail[size_t(d)].page, trail[size_t(d)].slot, up.data())) break;
      Node nd = decode(trail[size_t(d)].page);
      nd.insert(trail[size_t(d)].slot, up.data());
      if (nd.n() <= hdr.max_items) {
        write_node(nd);
        break;
      }
      // Full: the left half moves to a new page, the middle item goes up
      // pointing at it, and this page keeps the right half, so the parent's
      // pointer to this page stays right.
      int mid = nd.n() / 2;
      Node left;
      left.isz = nd.isz;
      left.off = alloc_page();
      left.items.assign(nd.items.begin(), nd.items.begin() + long(mid * nd.isz));
      left.right = get32(nd.at(mid));
      std::memcpy(up.data(), nd.at(mid), nd.isz);
      put32(up.data(), left.off);
      nd.items.erase(nd.items.begin(), nd.items.begin() + long((mid + 1) * nd.isz));
      write_node(left);
      write_node(nd);
      if (d == 0) {
        Node root;
        root.isz = nd.isz;
        root.off = alloc_page();
        root.items.assign(up.data(), up.data() + hdr.item_size);
        root.right = nd.off;
        write_node(root);
        hdr.root = root.off;
        stat_size();
        break;
      }
    }
    write_header_counters();
    return true;
  }

  // A leaf item out of its page without taking the page apart: the place
  // it held joins the unused ones after the last offset in use, where
  // insert_in_place looks for room. False (nothing changed) when the page
  // would fall below half full; the root may.
  bool remove_in_place(const std::vector<Level>& trail) {
    const Level& l = trail.back();
    page(l.page);  // read into the cache when it is not there
    uint8_t* p = cache.find(l.page);
    const int n = count(p);
    if (l.slot < 0 || l.slot >= n || child(p, 0) != 0) return false;
    if (trail.size() > 1 && n - 1 < hdr.half_page) return false;
    const uint16_t freed = get16(p + 2 + 2 * l.slot);
    std::memmove(p + 2 + 2 * l.slot, p + 2 + 2 * (l.slot + 1), 2 * size_t(n - l.slot));
    put16(p + 2 + 2 * n, freed);
    put16(p, uint16_t(n - 1));
    page_changed(l.page, p);
    return true;
  }

  // The items just before and after the item at level `at` of the trail,
  // in index order; nullptr at either end of the tree.
  void neighbours(const std::vector<Level>& trail, int at, const uint8_t*& pred, const uint8_t*& succ) {
    const uint8_t* p = page(trail[size_t(at)].page);
    const int s = trail[size_t(at)].slot;
    pred = succ = nullptr;
    if (child(p, s) == 0) {
      // A leaf: its neighbours in the page, or the items of the pages
      // above that bound it.
      if (s > 0) {
        pred = item(p, s - 1);
      } else {
        for (int d = at - 1; d >= 0 && !pred; --d)
          if (trail[size_t(d)].slot > 0) pred = item(page(trail[size_t(d)].page), trail[size_t(d)].slot - 1);
      }
      if (s + 1 < count(p)) {
        succ = item(p, s + 1);
      } else {
        for (int d = at - 1; d >= 0 && !succ; --d) {
          const uint8_t* q = page(trail[size_t(d)].page);
          if (trail[size_t(d)].slot < count(q)) succ = item(q, trail[size_t(d)].slot);
        }
      }
      return;
    }
    // An inner item: the last of its left subtree, the first of its right.
    uint32_t off = child(p, s);
    for (int depth = 0;; ++depth) {
      if (depth >= max_depth) corrupt(path, "pętla stron"_cp);
      const uint8_t* q = page(off);
      const int n = count(q);
      const uint32_t c = child(q, n);
      if (!c) {
        if (n) pred = item(q, n - 1);
        break;
      }
      off = c;
    }
    off = child(p, s + 1);
    for (int depth = 0;; ++depth) {
      if (depth >= max_depth) corrupt(path, "pętla stron"_cp);
      const uint8_t* q = page(off);
      const uint32_t c = child(q, 0);
      if (!c) {
        if (count(q)) succ = item(q, 0);
        break;
      }
      off = c;
    }
  }

  bool do_remove(std::string_view key_in, uint32_t recno) {
    check_writable();
    trim_cache();
    std::string key = norm(key_in);
    std::vector<Level> trail;
    descend(trail, [&](const uint8_t* it) { return cmp_full(it, key, recno) < 0; });
    int at = int(trail.size()) - 1;
    while (at >= 0 && trail[size_t(at)].slot >= count(page(trail[size_t(at)].page))) --at;
    if (at < 0) return false;
    if (cmp_full(item(page(trail[size_t(at)].page), trail[size_t(at)].slot), key, recno) != 0) return false;

    std::vector<Node> nodes;
    for (auto& l : trail) nodes.push_back(decode(l.page));
    std::vector<bool> dirty(nodes.size(), false);
    int leaf = int(nodes.size()) - 1;
    if (at == leaf) {
      nodes[size_t(leaf)].erase(trail[size_t(leaf)].slot);
    } else {
      // An inner item gives way to its predecessor: the path went down the
      // right edge of its left subtree, so that is the leaf's last item.
      Node& lf = nodes[size_t(leaf)];
      if (lf.n() == 0) corrupt(path, "pusta strona"_cp);
      nodes[size_t(at)].set_key_rec(trail[size_t(at)].slot, lf.at(lf.n() - 1));
      dirty[size_t(at)] = true;
      lf.erase(lf.n() - 1);
    }
    dirty[size_t(leaf)] = true;

    std::vector<uint32_t> freed;
    for (int d = leaf; d > 0; --d) {
      Node& x = nodes[size_t(d)];
      if (x.n() >= hdr.half_page) break;
      Node& q = nodes[size_t(d - 1)];
      int j = trail[size_t(d - 1)].slot;
      dirty[size_t(d - 1)] = true;
      if (j > 0) {
        Node l = decode(q.child(j - 1));
        if (l.n() > hdr.half_page) {
          std::vector<uint8_t> it(q.at(j - 1), q.at(j - 1) + q.isz);
          put32(it.data(), l.right);
          x.insert(0, it.data());
          l.right = get32(l.at(l.n() - 1));
          q.set_key_rec(j - 1, l.at(l.n() - 1));
          l.erase(l.n() - 1);
          write_node(l);
          break;
        }
        if (j < q.n()) {
          Node r = decode(q.child(j + 1));
          if (r.n() > hdr.half_page) {
            borrow_right(x, q, j, r);
            break;
          }
        }
        // Merge with the left sibling into this page.
        std::vector<uint8_t> it(q.at(j - 1), q.at(j - 1) + q.isz);
        put32(it.data(), l.right);
        std::vector<uint8_t> merged = std::move(l.items);
        merged.insert(merged.end(), it.begin(), it.end());
        merged.insert(merged.end(), x.items.begin(), x.items.end());
        x.items = std::move(merged);
        q.erase(j - 1);
        freed.push_back(l.off);
        trail[size_t(d - 1)].slot = j - 1;
      } else {
        if (q.n() == 0) corrupt(path, "pusta strona"_cp);
        Node r = decode(q.child(j + 1));
        if (r.n() > hdr.half_page) {
          borrow_right(x, q, j, r);
          break;
        }
        // Merge the right sibling into its page, this page goes free.
        std::vector<uint8_t> it(q.at(j), q.at(j) + q.isz);
        put32(it.data(), x.right);
        std::vector<uint8_t> merged = std::move(x.items);
        merged.insert(merged.end(), it.begin(), it.end());
        merged.insert(merged.end(), r.items.begin(), r.items.end());
        r.items = std::move(merged);
        q.erase(j);
        freed.push_back(x.off);
        dirty[size_t(d)] = false;
        write_node(r);
      }
    }
    for (size_t d = 0; d < nodes.size(); ++d)
      if (dirty[d]) write_node(nodes[d]);
    Node& root = nodes[0];
    if (root.n() == 0 && root.right) {
      hdr.root = root.right;
      freed.push_back(root.off);
    }
    for (uint32_t f : freed) free_page(f);
    write_header_counters();
    return true;
  }

  void borrow_right(Node& x, Node& q, int j, Node& r) {
    std::vector<uint8_t> it(q.at(j), q.at(j) + q.isz);
    put32(it.data(), x.right);
    x.insert(x.n(), it.data());
    x.right = get32(r.at(0));
    q.set_key_rec(j, r.at(0));
    r.erase(0);
    write_node(r);
  }

  // -- building -----------------------------------------------------------

  struct Builder {
    Impl& f;
    SortedKeys& keys;
    std::vector<uint8_t> out;  // pages waiting to be written
    uint64_t out_at = kPageSize;
    uint64_t next_page = kPageSize;
    uint64_t done = 0, total = 0, next_report = 0, step = 1, reported = 0;
    const Progress* progress = nullptr;
    std::vector<uint64_t> cap;  // most keys a subtree of each height holds

    uint32_t emit(const std::vector<uint8_t>& items, int n, uint32_t right) {
      size_t at = out.size();
      out.resize(at + kPageSize);
      f.encode_page(out.data() + at, items.data(), n, right);
      uint32_t off = uint32_t(next_page);
      next_page += kPageSize;
      if (out.size() >= (1u << 20)) flush();
      return off;
    }
    void flush() {
      if (out.empty()) return;
      f.write_at(out.data(), out.size(), out_at);
      out_at += out.size();
      out.clear();
    }
    // The keys come in order, one for each item the walk below puts.
    void put_item(std::vector<uint8_t>& items, size_t slot, uint32_t child) {
      const size_t ks = f.hdr.key_size;
      const uint8_t* key = nullptr;
      uint32_t recno = 0;
      if (!keys.next(key, recno)) throw std::logic_error("index build: fewer keys than counted");
      uint8_t* p = items.data() + slot * f.hdr.item_size;
      put32(p, child);
      put32(p + 4, recno);
      std::memcpy(p + 8, key, ks);
      if (f.hdr.descend)
        for (size_t b = 0; b < ks; ++b) p[8 + b] = uint8_t(~p[8 + b]);
      if (++done >= next_report && progress && *progress) {
        (*progress)(done, total);
        reported = done;
        next_report = done + step;
      }
    }

    // Items [lo, hi) as a subtree of height h, children written before
    // their parent; the keys are spread evenly so every page but the root
    // is at least half full.
    uint32_t build(uint64_t lo, uint64_t hi, int h) {
      uint64_t n = hi - lo;
      std::vector<uint8_t> items;
      if (h == 1) {
        items.resize(n * f.hdr.item_size);
        for (uint64_t i = 0; i < n; ++i) put_item(items, i, 0);
        return emit(items, int(n), 0);
      }
      uint64_t c = std::max<uint64_t>(2, (n + 1 + cap[size_t(h - 1)]) / (cap[size_t(h - 1)] + 1));
      uint64_t keys_below = n - (c - 1);
      uint64_t base = keys_below / c, extra = keys_below % c;
      items.resize((c - 1) * f.hdr.item_size);
      uint64_t at = lo;
      uint32_t last = 0;
      for (uint64_t i = 0; i < c; ++i) {
        uint64_t len = base + (i < extra ? 1 : 0);
        uint32_t sub = build(at, at + len, h - 1);
        at += len;
        if (i + 1 < c) {
          put_item(items, i, sub);
          ++at;
        } else {
          last = sub;
        }
      }
      return emit(items, int(c - 1), last);
    }
  };

  void do_build(SortedKeys& keys, const Progress& progress) {
    check_writable();
    if (keys.key_size() != hdr.key_size || keys.descend() != hdr.descend)
      throw std::logic_error("index build: keys gathered for another index");
    trim_cache();
    // The tree's shape follows from the number of items: under UNIQUE,
    // which keeps the first record of each key, they are counted first.
    uint64_t m = keys.size();
    if (hdr.unique) {
      m = 0;
      keys.start(true);
      const uint8_t* k;
      uint32_t r;
      while (keys.next(k, r)) ++m;
    }
    keys.start(hdr.unique);

    Builder b{*this, keys, {}, kPageSize, kPageSize, 0, 0, 0, 1, 0, nullptr, {}};
    b.total = m;
    uint64_t pages_guess = m / std::max<uint64_t>(1, hdr.max_items / 2) + 2;
    b.out.reserve(size_t(std::min<uint64_t>(pages_guess, 1024)) * kPageSize + kPageSize);
    b.progress = &progress;
    b.step = std::max<uint64_t>(1, m / 100);
    b.next_report = b.step;
    const uint64_t M = hdr.max_items;
    b.cap.push_back(0);
    int h = 1;
    for (;;) {
      uint64_t c = b.cap.back();
      uint64_t next = c > (1ull << 40) ? c : (c + 1) * (M + 1) - 1;
      b.cap.push_back(next);
      if (next >= m) break;
      ++h;
    }
    header_dirty = false;  // the old tree goes, changes waiting for it too
    alloc_end = 0;
    cache.clear();
    // The new pages go over the old ones from the first page on; what is
    // left of a longer old tree is cut off afterwards.
    uint32_t root = b.build(0, m, h);
    b.flush();
    if (ftruncate(fd, off_t(b.next_page)) != 0)
      fail(gen::Write, std::string("Błąd zapisu pliku indeksu"_cp), path, "NTX", files::dos_error_code(errno));
    file_size = b.next_page;
    hdr.root = root;
    hdr.next_free = 0;
    stat_size();
    write_header_counters();
    flush();
    if (progress && b.reported != m) progress(m, m);
    set_end(State::Eof);
  }

  // -- surveying ------------------------------------------------------------

  // One pass over every page of the tree and of the free list, in the file
  // as it stands: the header read again and every page from the file, for
  // another workstation may have changed the tree since this one last
  // looked (pages waiting under write-behind are written first).
  TreeSurvey do_survey(uint32_t records) {
    TreeSurvey s;
    flush();
    cache.clear();
    stat_size();
    if (file_size < 2 * kPageSize) return s;
    uint8_t head[kPageSize];
    read_at(head, kPageSize, 0);
    parse_header(head);  // the cursor finds its item again when the tree moved
    const uint64_t pages = file_size / kPageSize;
    auto inside = [&](uint32_t off) { return off % kPageSize == 0 && off >= kPageSize && off + kPageSize <= file_size; };
    if (!inside(hdr.root)) return s;
    std::vector<uint8_t> reached(size_t(pages), 0);
    std::vector<uint64_t> listed((size_t(records) + 64) / 64, 0);
    uint8_t buf[kPageSize];
    auto load = [&](uint32_t off) -> const uint8_t* {
      if (use_view)
        if (const unsigned char* p = view.at(off, kPageSize)) return p;
      read_at(buf, kPageSize, off);
      return buf;
    };
    const size_t isz = hdr.item_size;
    struct Visit {
      uint32_t off;
      int depth;
    };
    std::vector<Visit> todo{{hdr.root, 0}};
    int leaf_depth = -1;
    uint64_t keys = 0;
    while (!todo.empty()) {
      const Visit v = todo.back();
      todo.pop_back();
      if (!inside(v.off) || v.depth > 64 || reached[v.off / kPageSize]) return s;
      reached[v.off / kPageSize] = 1;
      const uint8_t* p = load(v.off);
      const int n = get16(p);
      if (n > hdr.max_items) return s;
      for (int i = 0; i <= n; ++i) {
        const uint16_t o = get16(p + 2 + 2 * i);
        if (o < 2 || size_t(o) + isz > kPageSize) return s;
      }
      const bool leaf = get32(p + get16(p + 2)) == 0;
      if (leaf) {
        if (leaf_depth < 0) leaf_depth = v.depth;
        if (leaf_depth != v.depth) return s;
      }
      for (int i = 0; i <= n; ++i) {
        const uint8_t* it = p + get16(p + 2 + 2 * i);
        const uint32_t c = get32(it);
        if ((c == 0) != leaf) return s;
        if (!leaf) todo.push_back({c, v.depth + 1});
        if (i == n) break;
        const uint32_t r = get32(it + 4);
        if (r == 0 || r > records) return s;
        uint64_t& word = listed[r / 64];
        const uint64_t bit = uint64_t(1) << (r % 64);
        if (word & bit) return s;
        word |= bit;
        ++keys;
      }
    }
    // The free list: pages of the file, empty, off the tree, without a loop.
    for (uint32_t off = hdr.next_free; off != 0;) {
      if (!inside(off) || reached[off / kPageSize]) return s;
      reached[off / kPageSize] = 1;
      const uint8_t* p = load(off);
      const uint16_t o = get16(p + 2);
      if (get16(p) != 0 || o < 2 || size_t(o) + 4 > kPageSize) return s;
      off = get32(p + o);
    }
    s.sound = true;
    s.keys = keys;
    return s;
  }
};

// Descents through several files side by side, one level of each in turn:
// a file's next page is asked of the memory when it is known and searched
// only after the other files had their turn, so the fetches overlap.
void insert_all(std::span<Insertion> list) {
  struct Walk {
    NtxFile::Impl* x;
    Insertion* in;
    std::string key;
    std::vector<NtxFile::Impl::Level> trail;
    uint32_t off;
    bool down;
  };
  // Kept from call to call with their buffers: one append calls this once
  // per record.
  static thread_local std::vector<Walk> kept;
  size_t used = 0;
  for (Insertion& in : list) {
    NtxFile::Impl& x = *in.file->impl_;
    if (x.hdr.unique) {
      in.added = x.do_insert(in.key, in.recno);
      continue;
    }
    x.check_writable();
    x.trim_cache();
    if (used == kept.size()) kept.emplace_back();
    Walk& w = kept[used++];
    w.x = &x;
    w.in = &in;
    w.key.assign(in.key.substr(0, x.hdr.key_size));
    w.key.resize(x.hdr.key_size, ' ');
    w.trail.clear();
    w.off = x.hdr.root;
    w.down = true;
  }
  std::span<Walk> walks(kept.data(), used);
  for (bool any = !walks.empty(); any;) {
    any = false;
    for (Walk& w : walks) {
      if (!w.down) continue;
      NtxFile::Impl& x = *w.x;
      if (int(w.trail.size()) >= x.max_depth) corrupt(x.path, "pętla stron"_cp);
      const uint8_t* p = x.page(w.off);
      int lo = 0, hi = x.count(p);
      while (lo < hi) {
        int mid = (lo + hi) / 2;
        if (x.cmp_full(x.item(p, mid), w.key, w.in->recno) < 0)
          lo = mid + 1;
        else
          hi = mid;
      }
      w.trail.push_back({w.off, lo});
      uint32_t c = x.child(p, lo);
      if (!c) {
        w.down = false;
        continue;
      }
      w.off = c;
      if (const uint8_t* next = x.cache.find(c)) NtxFile::Impl::prefetch(next);
      any = true;
    }
  }
  for (Walk& w : walks) w.in->added = w.x->insert_along(w.key, w.in->recno, w.trail);
}

void change_keys(NtxFile& file, std::span<KeyChange> list) {
  using Impl = NtxFile::Impl;
  Impl& x = *file.impl_;
  x.check_writable();
  x.trim_cache();
  const size_t ks = x.hdr.key_size;
  // Keys of another length made key-size long (the caller's usually are).
  std::vector<std::string> made;
  made.reserve(2 * list.size());
  for (KeyChange& c : list) {
    if (c.old_in && c.old_key.size() != ks) c.old_key = made.emplace_back(x.norm(c.old_key));
    if (c.new_in && c.new_key.size() != ks) c.new_key = made.emplace_back(x.norm(c.new_key));
  }
  // Index order by the first 32 key bytes as four numbers, then the rest
  // of the key and the record; descending keys complemented, so that one
  // ascending order serves both.
  struct Rank {
    uint64_t w[4];
    uint32_t recno;
    uint32_t at;  // in list
  };
  const bool descend = x.hdr.descend;
  auto rank = [&](size_t at, std::string_view key) {
    Rank r{{0, 0, 0, 0}, list[at].recno, uint32_t(at)};
    for (size_t i = 0; i < 4; ++i) {
      uint64_t w = 0;
      if (8 * i + 8 <= key.size()) {
        std::memcpy(&w, key.data() + 8 * i, 8);
        w = __builtin_bswap64(w);
      } else {
        for (size_t b = 8 * i; b < 8 * i + 8; ++b) w = w << 8 | (b < key.size() ? uint8_t(key[b]) : 0);
      }
      r.w[i] = descend ? ~w : w;
    }
    return r;
  };
  // Old keys while removing, new ones while adding.
  bool by_new = false;
  auto less = [&](const Rank& a, const Rank& b) {
    for (int i = 0; i < 4; ++i)
      if (a.w[i] != b.w[i]) return a.w[i] < b.w[i];
    if (ks > 32) {
      const KeyChange &ca = list[a.at], &cb = list[b.at];
      const std::string_view ka = by_new ? ca.new_key : ca.old_key, kb = by_new ? cb.new_key : cb.old_key;
      int d = Impl::compare_bytes(reinterpret_cast<const uint8_t*>(ka.data()) + 32,
                                  reinterpret_cast<const uint8_t*>(kb.data()) + 32, ks - 32);
      if (descend) d = -d;
      if (d) return d < 0;
    }
    return a.recno < b.recno;
  };
  auto in_order = [&](std::vector<Rank>& v) {
    if (!std::is_sorted(v.begin(), v.end(), less)) std::sort(v.begin(), v.end(), less);
  };

  std::vector<Rank> going;
  going.reserve(list.size());
  for (size_t i = 0; i < list.size(); ++i)
    if (list[i].old_in) going.push_back(rank(i, list[i].old_key));
  in_order(going);
  // From the greatest old key down: a key that grows (a line numbered)
  // then meets neighbours after it that already have their new keys.
  std::vector<Rank> coming;
  std::vector<Impl::Level> trail;
  bool finger = false;  // the trail's leaf slot is where the last item was
  bool rewritten = false;
  for (auto it = going.rbegin(); it != going.rend(); ++it) {
    KeyChange& c = list[it->at];
    int at = -1;
    bool found = false;
    // Most often the item before the last one handled.
    if (finger && trail.back().slot > 0) {
      Impl::Level& l = trail.back();
      const uint8_t* p = x.page(l.page);
      if (l.slot - 1 < x.count(p) && x.cmp_full(x.item(p, l.slot - 1), c.old_key, c.recno) == 0) {
        --l.slot;
        at = int(trail.size()) - 1;
        found = true;
      }
    }
    if (!found) {
      x.trim_cache();
      x.descend(trail, [&](const uint8_t* item) { return x.cmp_full(item, c.old_key, c.recno) < 0; });
      at = int(trail.size()) - 1;
      while (at >= 0 && trail[size_t(at)].slot >= x.count(x.page(trail[size_t(at)].page))) --at;
      found = at >= 0 && x.cmp_full(x.item(x.page(trail[size_t(at)].page), trail[size_t(at)].slot), c.old_key,
                                    c.recno) == 0;
    }
    finger = false;
    if (!found) {
      // An index that lacked the item gets it all the same.
      if (c.new_in) coming.push_back(rank(it->at, c.new_key));
      continue;
    }
    if (c.new_in) {
      const uint8_t *pred = nullptr, *succ = nullptr;
      x.neighbours(trail, at, pred, succ);
      if ((!pred || x.cmp_full(pred, c.new_key, c.recno) < 0) && (!succ || x.cmp_full(succ, c.new_key, c.recno) > 0)) {
        const uint32_t off = trail[size_t(at)].page;
        uint8_t* p = x.cache.find(off);
        std::memcpy(p + get16(p + 2 + 2 * trail[size_t(at)].slot) + 8, c.new_key.data(), ks);
        x.page_changed(off, p);
        rewritten = true;
        finger = at == int(trail.size()) - 1;
        continue;
      }
      coming.push_back(rank(it->at, c.new_key));
    }
    if (at == int(trail.size()) - 1 && x.remove_in_place(trail)) {
      rewritten = true;
      finger = true;
      continue;
    }
    x.do_remove(c.old_key, c.recno);
  }
  if (rewritten) x.write_header_counters();

  for (size_t i = 0; i < list.size(); ++i)
    if (list[i].new_in && !list[i].old_in) coming.push_back(rank(i, list[i].new_key));
  by_new = true;
  in_order(coming);
  for (const Rank& r : coming) x.do_insert(list[r.at].new_key, r.recno);
}

// -- NtxFile ---------------------------------------------------------------

NtxFile::NtxFile(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

NtxFile::~NtxFile() {
  if (!impl_ || impl_->fd < 0) return;
  if (impl_->cache.any_changed() || impl_->header_dirty) try_execute([&] { impl_->flush(); });
  ::close(impl_->fd);
}

std::unique_ptr<NtxFile> NtxFile::create(int fd, const std::string& path, std::string_view key_text,
                                         std::string_view for_text, int key_size, int key_dec, bool unique,
                                         bool descend) {
  if (fd < 0)
    fail(gen::Create, std::string("Nie można utworzyć pliku indeksu"_cp), path, "NTX", files::dos_error_code(errno, path));
  if (key_size < 1 || key_size > int(kMaxKeySize) || key_text.size() > kMaxText || for_text.size() > kMaxText ||
      key_dec < 0) {
    ::close(fd);
    fail(gen::Create, std::string("Błędny klucz indeksu"_cp), path, "NTX");
  }
  if (::ftruncate(fd, 0) != 0) {
    const int err = errno;
    ::close(fd);
    fail(gen::Create, std::string("Nie można utworzyć pliku indeksu"_cp), path, "NTX", files::dos_error_code(err, path));
  }
  auto im = std::make_unique<Impl>();
  im->path = path;
  im->fd = fd;
  std::unique_ptr<NtxFile> f(new NtxFile(std::move(im)));
  Impl& x = *f->impl_;
  Header& h = x.hdr;
  h.signature = for_text.empty() ? 6 : 7;
  h.version = 0;
  h.key_size = uint16_t(key_size);
  h.item_size = uint16_t(key_size + 8);
  h.key_dec = uint16_t(key_dec);
  h.max_items = max_items_for(key_size);
  h.half_page = uint16_t(h.max_items / 2);
  h.key_text = std::string(key_text);
  h.for_text = std::string(for_text);
  h.unique = unique;
  h.descend = descend;
  h.root = uint32_t(kPageSize);
  h.next_free = 0;
  uint8_t buf[2 * kPageSize];
  x.encode_header(buf);
  x.encode_page(buf + kPageSize, nullptr, 0, 0);
  x.write_at(buf, sizeof buf, 0);
  x.start_view();
  x.stat_size();
  return f;
}

std::unique_ptr<NtxFile> NtxFile::open(const std::string& path, bool read_only) {
  const paths::InsideDir dir(files::directory_of(path));
  const int fd = dir.open(files::file_name_of(path), read_only ? O_RDONLY : O_RDWR);
  return NtxFile::open(fd, path, read_only);
}

std::unique_ptr<NtxFile> NtxFile::open(int fd, const std::string& path, bool read_only) {
  if (fd < 0)
    fail(gen::Open, std::string("Nie można otworzyć pliku indeksu"_cp), path, "NTX", files::dos_error_code(errno, path));
  auto im = std::make_unique<Impl>();
  im->path = path;
  im->fd = fd;
  im->read_only = read_only;
  std::unique_ptr<NtxFile> f(new NtxFile(std::move(im)));
  Impl& x = *f->impl_;
  x.start_view();
  x.stat_size();
  if (x.file_size < 2 * kPageSize) corrupt(path, "plik za krótki"_cp);
  uint8_t h[kPageSize];
  x.read_at(h, kPageSize, 0);
  x.parse_header(h);
  std::memcpy(x.raw_header.data(), h, kPageSize);
  x.interrupted = get32(h + kChangeMarkAt) != 0;
  // The root of a built index lies at its end, megabytes away from the
  // header in a big one: read through the mapping it would cost the
  // system a table of its own for that corner of the file, at every
  // opening. Read through the descriptor it waits in the cache.
  {
    struct Descriptor {
      bool& view;
      bool was = std::exchange(view, false);
      ~Descriptor() { view = was; }
    } descriptor{x.use_view};
    x.page(x.hdr.root);
  }
  return f;
}

const Header& NtxFile::header() const { return impl_->hdr; }
const std::string& NtxFile::path() const { return impl_->path; }
int NtxFile::fd() const { return impl_->fd; }

void NtxFile::build(SortedKeys& keys, const Progress& progress) { impl_->do_build(keys, progress); }

void NtxFile::build(std::vector<Item>&& items, const Progress& progress) {
  SortedKeys keys(impl_->hdr.key_size, impl_->hdr.descend, "");
  for (const Item& i : items) keys.add(i.key, i.recno);
  std::vector<Item>().swap(items);
  impl_->do_build(keys, progress);
}
TreeSurvey NtxFile::survey(uint32_t records) { return impl_->do_survey(records); }

void NtxFile::rename_in(const paths::InsideDir& dir, const std::string& from, const std::string& to,
                        const std::string& to_path, bool replace) {
  Impl& x = *impl_;
  x.flush();
  int err = ::fsync(x.fd) != 0 ? errno : 0;
  if (err == 0) err = replace ? dir.rename_over(from, to) : dir.rename_noreplace(from, to);
  if (err != 0)
    fail(gen::Create, std::string("Nie można utworzyć pliku indeksu"_cp), to_path, "NTX",
         files::dos_error_code(err, to_path));
  // A rename goes by names: whoever put another file (a link) under the
  // temporary's name meanwhile had that renamed instead. It does not stay
  // under the index's name, and the build is told it failed.
  struct stat named {}, own {};
  if (!dir.look(to, named) || ::fstat(x.fd, &own) != 0 || named.st_dev != own.st_dev || named.st_ino != own.st_ino) {
    dir.remove(to);
    fail(gen::Create, std::string("Nie można utworzyć pliku indeksu"_cp), to_path, "NTX", files::dos_error_code(EACCES));
  }
  dir.sync();
  x.path = to_path;
}
bool NtxFile::insert(std::string_view key, uint32_t recno) { return impl_->do_insert(key, recno); }
bool NtxFile::remove(std::string_view key, uint32_t recno) { return impl_->do_remove(key, recno); }

SeekResult NtxFile::seek(std::string_view key, bool soft) {
  Impl& x = *impl_;
  x.before_move();
  x.trim_cache();
  std::string_view k = key.substr(0, x.hdr.key_size);
  x.descend(x.stack, [&](const uint8_t* it) { return x.cmp_prefix(it, k) < 0; });
  if (!x.settle_up(x.stack)) {
    x.set_end(Impl::State::Eof);
    return {false, true};
  }
  x.set_current();
  bool found = x.cur_key.compare(0, k.size(), k) == 0;
  if (!found && !soft) {
    x.set_end(Impl::State::Eof);
    return {false, true};
  }
  return {found, false};
}

bool NtxFile::go_to(std::string_view key, uint32_t recno) {
  Impl& x = *impl_;
  x.before_move();
  x.trim_cache();
  std::string k = x.norm(key);
  if (x.lower_bound_full(k, recno) && x.cur_recno == recno && x.cur_key == k) return true;
  x.set_end(Impl::State::Eof);
  return false;
}

void NtxFile::set_write_behind(bool on) {
  if (!on) impl_->flush();
  impl_->write_behind = on;
}
void NtxFile::flush() { impl_->flush(); }
bool NtxFile::take_written() { return std::exchange(impl_->written, false); }

bool NtxFile::first() {
  impl_->before_move();
  return impl_->go_first();
}
bool NtxFile::last() {
  impl_->before_move();
  return impl_->go_last();
}
bool NtxFile::next() {
  impl_->before_move();
  return impl_->step_next();
}
bool NtxFile::prev() {
  impl_->before_move();
  return impl_->step_prev();
}
bool NtxFile::eof() const { return impl_->state == Impl::State::Eof; }
bool NtxFile::bof() const { return impl_->state == Impl::State::Bof; }
std::string_view NtxFile::key() const { return impl_->cur_key; }
uint32_t NtxFile::recno() const { return impl_->cur_recno; }

bool NtxFile::unchanged() const {
  const Impl& x = *impl_;
  if (!x.use_view || x.header_dirty || x.interrupted) return false;
  const unsigned char* p = x.view.at(0, 8);
  if (!p) return false;
  // Another process writes these bytes while we look: a torn look reads
  // as a change and sends the caller to the locked path.
  uint8_t h[8];
  for (int i = 0; i < 8; ++i) h[i] = static_cast<const volatile unsigned char*>(p)[i];
  return get16(h + 2) == x.hdr.version && get32(h + 4) == x.hdr.root;
}

ReadGuard* NtxFile::set_read_guard(ReadGuard* guard) {
  ReadGuard* previous = impl_->read_guard;
  impl_->read_guard = guard;
  return previous;
}

bool NtxFile::mapped() const { return impl_->use_view; }

bool NtxFile::refresh() {
  uint8_t h[kPageSize];
  impl_->flush();
  impl_->read_at(h, kPageSize, 0);
  return refresh(h);
}

bool NtxFile::refresh(const uint8_t* h) {
  Impl& x = *impl_;
  x.flush();
  // A writer may die between its mark and the first change of the
  // counter: the mark is looked at whatever the counter says.
  x.interrupted = !x.marking && get32(h + kChangeMarkAt) != 0;
  std::memcpy(x.raw_header.data(), h, kPageSize);
  // Every move of a shared table asks: an unchanged header means nobody
  // wrote, so the size known is still right and the check costs one read.
  if (get16(h + 2) == x.hdr.version && get32(h + 4) == x.hdr.root) return false;
  // Someone else wrote: every cached page may be stale, and a rebuild may
  // have changed the whole header.
  x.stat_size();
  if (x.file_size < 2 * kPageSize) corrupt(x.path, "plik za krótki"_cp);
  x.cache.clear();
  x.parse_header(h);
  return true;
}

void NtxFile::take_page(uint32_t off, const uint8_t* bytes) { impl_->take_page(off, bytes); }

// The mark goes with a move of the change counter in one write, and the
// pages of the change wait in memory until the end, which writes them and
// then the counters with the mark taken off in one write: a change costs
// one write more than without the mark.
void NtxFile::begin_change() {
  Impl& x = *impl_;
  x.flush();
  ++x.hdr.version;
  x.write_header_with_mark(1);
  x.marking = true;
  x.behind_before_change = x.write_behind;
  x.write_behind = true;
}

void NtxFile::end_change(bool done) {
  Impl& x = *impl_;
  if (x.marking) x.write_behind = x.behind_before_change;
  x.marking = false;
  if (!done) {
    // What waits in memory may be half a change: it goes, and the mark
    // stays on the file.
    x.forget_changes();
    x.interrupted = true;
    return;
  }
  x.flush_pages();
  x.header_dirty = false;
  x.write_header_with_mark(0);
  x.interrupted = false;
}

bool NtxFile::interrupted() const { return impl_->interrupted; }

size_t NtxFile::look_ahead(bool forward, size_t n, std::vector<uint32_t>& out, std::span<uint32_t> missing) const {
  return impl_->look_ahead(forward, n, out, missing);
}

}  // namespace kpr::ntx
