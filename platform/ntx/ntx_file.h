// One NTX index file: a B-tree of 1024-byte pages in the public layout the
// family's programs share, so files written elsewhere read here and ours read
// there.
//
// Layout (all numbers little-endian):
//   header page at 0: signature word (6; 7 when a FOR condition is stored),
//   change counter word, root page offset (dword), first free page offset
//   (dword; freed pages chain through the child pointer of their first item),
//   item size (word, key size + 8), key size, key decimals, maximum items per
//   page, half of it (words), key text at 22 (256 bytes, zero-terminated),
//   unique flag at 278, descend flag at 280, FOR text at 282 (256 bytes).
//   Bytes the layout leaves free near the end of the header page carry two
//   marks of our own that other programs ignore: the change under way
//   (dword at 1016, see begin_change()) and the writer count (dword at
//   1020, see platform/table/index_writers.h).
//   Tree pages: item count (word), then max items + 1 item offsets (words,
//   from the page start), then the items {child page offset (dword), record
//   number (dword), key bytes}. The item in the slot after the last key
//   carries only the right-most child pointer. A leaf has child pointers 0.
//
// Keys compare as plain code-page-852 bytes; equal keys are kept in record
// number order. With the descend flag set the tree holds the keys from the
// greatest down (record numbers still rising within equal keys).
//
// Every change moves the change counter and is written through at once (or
// at flush() under write-behind), so another process sharing the file sees
// it after refresh(). Locking is the caller's business (fd() is the
// descriptor to lock on); a process changing a shared file calls refresh()
// under its lock first.
//
// A damaged file (a page outside the file, a loop of pages, counts beyond a
// page) raises an error object with general code gen::Corruption (unwinding
// as ErrorException when nothing handles it); it never crashes or hangs.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/value.h"

namespace kpr::paths {
class InsideDir;
}

namespace kpr::ntx {

inline constexpr size_t kPageSize = 1024;
inline constexpr size_t kMaxKeySize = 256;
inline constexpr size_t kMaxText = 255;  // key and FOR texts, without the zero
inline constexpr uint64_t kChangeMarkAt = 1016;

struct Header {
  uint16_t signature = 6;
  uint16_t version = 0;  // change counter
  uint32_t root = 0;
  uint32_t next_free = 0;
  uint16_t item_size = 0;
  uint16_t key_size = 0;
  uint16_t key_dec = 0;
  uint16_t max_items = 0;
  uint16_t half_page = 0;
  std::string key_text;  // verbatim, as stored
  bool unique = false;
  bool descend = false;
  std::string for_text;  // verbatim, "" when none
};

// One key of a record. Keys shorter than the key size are padded with
// blanks, longer ones cut.
struct Item {
  std::string key;
  uint32_t recno = 0;
};

struct SeekResult {
  bool found = false;  // a key starting with the searched bytes is current
  bool eof = false;    // nothing current: no key at or after the searched one
};

// Called before a move reads a page from the file rather than from the
// cache, and after that read (see NtxFile::set_read_guard); before_read may
// throw to give the move up. before_move is called as each move of the
// cursor starts (first, last, next, prev, seek, go_to), before it looks at
// any page.
class ReadGuard {
 public:
  virtual void before_move() {}
  virtual void before_read() = 0;
  virtual void after_read() {}

 protected:
  ~ReadGuard() = default;
};

// Called now and then while a build writes its pages: done of total items.
using Progress = std::function<void(uint64_t done, uint64_t total)>;

class NtxFile;
class SortedKeys;

// What a walk over a whole index found (NtxFile::survey).
struct TreeSurvey {
  // Every page of the tree and of the free list lies in the file, is
  // reached once and holds no more items than a page takes; every leaf is
  // as deep as the others; each record number is one of the table's and
  // appears at most once.
  bool sound = false;
  uint64_t keys = 0;  // the items of the tree, when sound
};

// One key to add to an index, for insert_all().
struct Insertion {
  NtxFile* file = nullptr;
  std::string_view key;
  uint32_t recno = 0;
  bool added = false;  // answered as insert() answers
};

// Adds each key to its index (each file at most once in the list), as
// insert() would one after another; the descents through the files run
// side by side, so that one index's pages come from memory while another's
// are searched. Under write-behind with nobody else writing.
void insert_all(std::span<Insertion> list);

// One record's key changed, for change_keys(): its item goes under the old
// key when old_in, and comes under the new one when new_in.
struct KeyChange {
  uint32_t recno = 0;
  bool old_in = false, new_in = false;
  std::string_view old_key, new_key;
};

// Applies the key changes of many records (each record at most once in the
// list) as remove() and insert() one after another would. Taken from the
// greatest old key down, a change that keeps its item between its
// neighbours rewrites the key where the item stands; the others are
// removed, and added afterwards in key order, so consecutive changes meet
// the same pages.
void change_keys(NtxFile& file, std::span<KeyChange> list);

class NtxFile {
 public:
  // Writes an empty tree into a new, empty file open at `fd` (read and
  // write), which it takes over: it is closed with the NtxFile, or here
  // when the creation fails. The file is never looked up by a name: an
  // index is built into the very temporary its builder made in the
  // directory it holds open. `path` names the file in errors. Key and FOR
  // texts longer than 255 bytes or a key size outside 1..256 raise
  // gen::Create; so does an fd below 0 (errno then says why).
  static std::unique_ptr<NtxFile> create(int fd, const std::string& path, std::string_view key_text,
                                         std::string_view for_text, int key_size, int key_dec,
                                         bool unique, bool descend);
  // Opens an existing file. A missing or unreadable file raises gen::Open
  // (os_code the DOS code); a header that is not a sane NTX header raises
  // gen::Corruption.
  static std::unique_ptr<NtxFile> open(const std::string& path, bool read_only = false);
  // The same for a file the caller opened (through the directory it holds
  // open), taken over: closed with the NtxFile, or here when the open
  // fails. An fd below 0 raises gen::Open with errno's code.
  static std::unique_ptr<NtxFile> open(int fd, const std::string& path, bool read_only = false);

  ~NtxFile();
  NtxFile(const NtxFile&) = delete;
  NtxFile& operator=(const NtxFile&) = delete;

  const Header& header() const;
  const std::string& path() const;
  int fd() const;

  // Flushes the file to disk and renames it from `from` to `to`, both
  // names in the directory held open, the directory flushed too:
  // how an index built under a temporary name takes its place only when
  // whole. path() answers to_path afterwards. Without `replace` a file
  // standing under the name stays and the rename fails (DOS code 80). A
  // failure raises gen::Create and leaves the file under its old name.
  void rename_in(const paths::InsideDir& dir, const std::string& from, const std::string& to,
                 const std::string& to_path, bool replace = true);

  // Walks every page once, for a table of `records` records (see
  // TreeSurvey): the header and every page read from the file as it
  // stands, whatever this process holds in memory; moves nothing. A header
  // that is not a sane one raises gen::Corruption, as at the open.
  TreeSurvey survey(uint32_t records);

  // Replaces the whole tree by the items: sorted (key, then record number),
  // with UNIQUE only the first record of each key, then written page by
  // page bottom up.
  void build(std::vector<Item>&& items, const Progress& progress = {});
  // The same from keys gathered for this index's key size and direction,
  // in bounded memory (see sorted_keys.h): the file is the one the same
  // items give above, byte for byte. A pass over the keys is started here.
  void build(SortedKeys& keys, const Progress& progress = {});

  // Adds one item; false (nothing written) when the index is unique and the
  // key is there already.
  bool insert(std::string_view key, uint32_t recno);
  // Removes the item of this key and record; false when there is none.
  bool remove(std::string_view key, uint32_t recno);

  // Exact seek: the first key that starts with the searched bytes (a
  // shorter search key finds the first key beginning with it); nothing
  // current (eof) when there is none. Soft seek: when no key matches, the
  // first key after the searched one in index order, eof when none.
  SeekResult seek(std::string_view key, bool soft);
  // Positions on the item of this key and record; false and eof when absent.
  bool go_to(std::string_view key, uint32_t recno);

  // Moves; each answers whether an item is current afterwards. next() past
  // the last key leaves eof, prev() before the first leaves bof; next()
  // from bof gives the first key and prev() from eof the last.
  bool first();
  bool last();
  bool next();
  bool prev();
  bool eof() const;
  bool bof() const;
  // The current item (empty key and 0 when nothing is current).
  std::string_view key() const;
  uint32_t recno() const;

  // Write-behind: changed pages and the header wait in memory until
  // flush() (or until write-behind is switched off, or the file is closed),
  // so many changes under one lock cost one write per page. A process
  // sharing the file flushes before it unlocks. Off at open.
  void set_write_behind(bool on);
  void flush();
  // Whether the file was written since the last call (or the open); the
  // caller flushes it to disk.
  bool take_written();

  // Re-reads the header (after writing whatever waits); when the change counter moved (another process
  // wrote), cached pages are dropped and the current position is found
  // again by its key and record (the next item when it went away). Answers
  // whether the file had changed.
  bool refresh();
  // The same on the header page as the caller read it under the lock
  // (kPageSize bytes from the start of the file).
  bool refresh(const uint8_t* header);

  // A workstation sharing the file changes a table record and the keys
  // that go with it in several writes. It marks the tree first (the change
  // counter moves with the mark, so every reader looks at the header
  // again), writes, and takes the mark off: all under the index's write
  // lock. A mark found by whoever takes the lock next was left by a writer
  // that died half way, and the tree may be torn or disagree with its
  // table: it must be built again from the table (build()) before anyone
  // uses it, and the mark then taken off. interrupted() answers whether
  // the header last read (at open or refresh()) carried another's mark.
  // A change that fails half way (a write error) ends without `done`: the
  // mark stays, and this process too builds the tree again before it
  // reads it.
  void begin_change();
  void end_change(bool done = true);
  bool interrupted() const;

  // The records the next n moves one way (next() or prev()) would reach,
  // appended to out, told from the pages held in memory alone: the cursor
  // stays where it stands and nothing is read from the file. The walk stops
  // at the first page it would need from the file, named first in missing;
  // up to missing.size() pages are named, the next ones being those the
  // moves reach after it, and how many is returned (the first page is
  // named even when the n records were found before it, if it comes
  // within about a page's items). For reading ahead: the moves themselves
  // confirm the guess.
  size_t look_ahead(bool forward, size_t n, std::vector<uint32_t>& out, std::span<uint32_t> missing) const;
  // A page read by the caller while the tree stands as held (under a read
  // lease, or with the header refresh() found unchanged), into the cache.
  void take_page(uint32_t off, const uint8_t* bytes);

  // Shared reading without the lock. On a local file system (mapped())
  // unchanged() looks at the header through the mapping, without a system
  // call: true when nobody changed the tree since this process last read
  // or wrote it, so the cached pages are the tree as it stands (never
  // while the tree is known to be interrupted). It answers
  // false on the descriptor path, where refresh() under the lock decides.
  // A move run on that answer without the lock must still take the lock
  // before it reads a page from the file (the writer may be half way
  // through): the guard set here is called first, and gives the move up
  // by throwing when the tree changed meanwhile. Answers the guard set
  // before; nullptr clears it.
  bool mapped() const;
  bool unchanged() const;
  ReadGuard* set_read_guard(ReadGuard* guard);

 private:
  struct Impl;
  friend void insert_all(std::span<Insertion> list);
  friend void change_keys(NtxFile& file, std::span<KeyChange> list);
  explicit NtxFile(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// Key bytes of a value for an index of this key size and decimals:
// text blank-padded or cut; a number as its STR text in the NTX numeric
// encoding (leading blanks become zeros; a negative number has its digits
// complemented so it sorts below every positive one and lower the greater
// its magnitude); a date as DTOS; a logical as "T" or "F".
std::string encode_key(const Value& v, int key_size, int key_dec);

// The NTX numeric key of a number, key_size bytes.
std::string encode_number(double v, int key_size, int key_dec);

}  // namespace kpr::ntx
