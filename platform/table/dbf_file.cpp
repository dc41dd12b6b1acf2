/*
 * Reads and writes a dBase-style table: a little-endian header, 32-byte field descriptors,
 * fixed-length records and a 0x1A end mark, with memo text in a companion DBT file. In exclusive
 * use, appends gather in tail_ and changes in changed_. Both are handed to a BackgroundWriter when
 * they grow, and the in_flight markers make reads of those records wait for the writer first. In
 * shared use each write goes straight to the file, and refresh rereads the record count another
 * workstation may have raised. Reads try the buffers, then a memory map, then records lent by a
 * batched read (lend_pieces/keep_lent), then the file. flush, and close through it, write
 * everything buffered, then the end mark and header.
 */
#include "platform/table/dbf_file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <utility>

#include "platform/core/dates.h"
#include "platform/core/error.h"
#include "platform/core/number_format.h"
#include "platform/table/byte_locks.h"
#include "platform/table/io_errors.h"
#include "platform/text/files.h"
#include "platform/text/inside_dir.h"
#include "platform/text/paths.h"

namespace kpr::table {

namespace {

// Appended bytes kept before tail_ goes to the writer: 4 MiB.
constexpr size_t kTailLimit = 4u << 20;
// Changed-record bytes kept before they go to the writer: 512 KiB.
constexpr size_t kChangedLimit = 512u << 10;

// Header numbers are little-endian: bytes 01 02 00 00 read as 0x0201.
uint32_t get_u32(const unsigned char* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t(p[3]) << 24); }
uint16_t get_u16(const unsigned char* p) { return uint16_t(p[0] | (p[1] << 8)); }
void put_u32(unsigned char* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = (v >> (8 * i)) & 0xFF;
}
void put_u16(unsigned char* p, uint16_t v) {
  p[0] = v & 0xFF;
  p[1] = v >> 8;
}

char upper_ascii(char c) { return (c >= 'a' && c <= 'z') ? char(c - 32) : c; }

// Names compare case-blind for ASCII letters only.
bool same_name(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (upper_ascii(a[i]) != upper_ascii(b[i])) return false;
  return true;
}

void today_ymd(unsigned char* p) {
  time_t t = time(nullptr);
  struct tm tm {};
  localtime_r(&t, &tm);
  // The year byte is tm_year, counted from 1900, taken modulo 256.
  p[0] = static_cast<unsigned char>(tm.tm_year % 256);
  p[1] = static_cast<unsigned char>(tm.tm_mon + 1);
  p[2] = static_cast<unsigned char>(tm.tm_mday);
}

ErrorAnswer raise_data_error(int gen_code, int sub_code, const std::string& field, const std::string& path) {
  auto e = std::make_shared<ErrorObject>();
  e->gen_code = gen_code;
  e->sub_code = sub_code;
  e->subsystem = "DBFNTX";
  // The description follows the code: DataWidth is a width error, and anything else a type error.
  e->description = gen_code == gen::DataWidth ? "Data width error" : "Data type error";
  e->operation = field;
  e->filename = path;
  e->can_default = true;
  return raise_error(e);
}

// The block number a memo field holds; a number too large for a block reads
// as the last one, which lies past the end of any memo file.
uint32_t memo_block(const char* p, int width) {
  // Digits are collected and other characters skipped, so "    12" gives block 12. The value is
  // held at UINT32_MAX while it grows.
  uint64_t block = 0;
  for (int i = 0; i < width; ++i)
    if (p[i] >= '0' && p[i] <= '9') block = std::min<uint64_t>(block * 10 + uint64_t(p[i] - '0'), UINT32_MAX);
  return uint32_t(block);
}

}  // namespace

std::string memo_path_for(const std::string& table_path) {
  size_t slash = table_path.find_last_of('/');
  size_t dot = table_path.find_last_of('.');
  // Only a dot in the last path part counts. "/a/SALES.DBF" gives "/a/SALES.DBT", and "/a.b/SALES"
  // gives "/a.b/SALES.DBT".
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return table_path + ".DBT";
  return table_path.substr(0, dot) + ".DBT";
}

DbfFile::~DbfFile() {
  try {
    // Errors from the final flush are dropped, since a destructor cannot pass them on.
    close();
  } catch (...) {
  }
}

void DbfFile::create(const std::string& name, const std::vector<FieldDef>& fields) {
  std::string path = paths::to_host(name);
  // fail raises the error, then throws, so no step after a failed check runs.
  auto fail = [&](int errnum, const std::string& what) {
    auto e = make_file_error(gen::Create, errnum, path, "create", what);
    raise_error(e);
    throw ErrorException(e);
  };
  if (fields.empty()) fail(0, "Create error: no fields");
  bool memo = false;
  // Field offsets start at 1: each record's first byte comes before its fields.
  uint32_t record_len = 1;
  // 32 header bytes, 32 per field and the 0x0D terminator: three fields give 129 bytes.
  std::vector<unsigned char> head(32 + 32 * fields.size() + 1, 0);
  for (size_t i = 0; i < fields.size(); ++i) {
    const FieldDef& f = fields[i];
    char type = upper_ascii(f.type);
    int width = f.width, dec = f.dec;
    switch (type) {
      // Date, logical and memo widths are fixed whatever the definition says.
      case 'D': width = 8; dec = 0; break;
      case 'L': width = 1; dec = 0; break;
      case 'M': width = 10; dec = 0; memo = true; break;
      case 'C': dec = 0; break;
      case 'N': break;
      default: fail(0, "Create error: field " + f.name + " of unknown type");
    }
    if (f.name.empty() || f.name.size() > 10) fail(0, "Create error: field name " + f.name);
    // C allows up to 65535 bytes, others 255. A numeric field with decimals needs room for them
    // and two more characters: width 5 takes dec 3 but not 4.
    if (width < 1 || (type == 'C' ? width > 65535 : width > 255) ||
        (type == 'N' && (dec < 0 || (dec > 0 && dec > width - 2))))
      fail(0, "Create error: width of field " + f.name);
    unsigned char* d = &head[32 + 32 * i];
    for (size_t k = 0; k < f.name.size(); ++k) d[k] = static_cast<unsigned char>(upper_ascii(f.name[k]));
    d[11] = static_cast<unsigned char>(type);
    if (type == 'C') {
      // A character width is spread over the width and decimals bytes, low byte first.
      d[16] = static_cast<unsigned char>(width & 0xFF);
      d[17] = static_cast<unsigned char>(width >> 8);
    } else {
      d[16] = static_cast<unsigned char>(width);
      d[17] = static_cast<unsigned char>(dec);
    }
    record_len += uint32_t(width);
  }
  if (record_len > 65535) fail(0, "Create error: record too long");
  head[0] = memo ? 0x83 : 0x03;
  today_ymd(&head[1]);
  // The stored header length counts the 0x0D terminator but not the 0x1A pushed next.
  put_u16(&head[8], uint16_t(head.size()));
  put_u16(&head[10], uint16_t(record_len));
  head.back() = 0x0D;
  head.push_back(0x1A);
  // The table and its memo are made in their directory opened once, so
  // that both land where it was checked, whatever its name leads to
  // meanwhile.
  const paths::InsideDir dir(files::directory_of(path));
  if (!dir.ok()) fail(dir.error(), "Create error");
  // The file is not truncated at open: its old contents stay until the lock below is had.
  int fd = dir.open(files::file_name_of(path), O_RDWR | O_CREAT, 0666);
  if (fd < 0) fail(errno, "Create error");
  // Nobody may have the table open while it is made anew: the old
  // contents go only once that is sure.
  if (!try_lock_range(fd, lock_offsets::kOpenMode, 1, true)) {
    ::close(fd);
    fail(EBUSY, "Create error");
  }
  bool ok = ftruncate(fd, 0) == 0 && write_all(fd, head.data(), head.size(), 0);
  // errno is taken before close can change it.
  int err = errno;
  ::close(fd);
  if (!ok) fail(err, "Create error");
  if (memo) {
    const std::string memo_name = files::file_name_of(paths::to_host(memo_path_for(name)));
    // An old memo file is removed first, and one that is already gone is no error.
    if (const int e = dir.remove(memo_name); e && e != ENOENT) fail(e, "Create error");
    if (int e = DbtFile::create(dir, memo_name)) fail(e, "Create error");
  }
}

// Closes whatever was opened and raises an Open error. True means the answer was Retry, and open
// then starts again from the top.
bool DbfFile::fail_open(int errnum, const std::string& description) {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  memo_.close();
  auto e = make_file_error(gen::Open, errnum, path_, "open", description);
  e->can_default = true;
  e->can_retry = true;
  ErrorAnswer a = raise_error(e);
  return a.kind == ErrorAnswer::Retry;
}

bool DbfFile::open(const std::string& name, bool exclusive, const paths::InsideDir* dir, int held_fd) {
  close();
  for (int replaced = 0;;) {
    path_ = paths::to_host(name);
    exclusive_ = exclusive;
    // A handed-in descriptor is duplicated, so closing fd_ leaves the caller's own open.
    fd_ = held_fd >= 0 ? ::fcntl(held_fd, F_DUPFD_CLOEXEC, 0)
          : dir      ? dir->open(files::file_name_of(path_), O_RDWR)
                     : paths::open_inside(path_, O_RDWR);
    if (fd_ < 0) {
      if (fail_open(errno, "Open error")) continue;
      return false;
    }
    // The open-mode byte is held shared by shared opens and exclusive by an exclusive one, so the
    // two kinds exclude each other.
    if (!try_lock_range(fd_, lock_offsets::kOpenMode, 1, exclusive)) {
      if (fail_open(EBUSY, "Open error")) continue;
      return false;
    }
    // Granted on a file no longer under the name: the holder put another
    // there and let the old one go. That one is opened instead.
    struct stat named {}, locked {};
    const bool under_name =
        (dir ? dir->look(files::file_name_of(path_), named) : ::stat(path_.c_str(), &named) == 0) &&
        ::fstat(fd_, &locked) == 0 && named.st_dev == locked.st_dev && named.st_ino == locked.st_ino;
    // The replaced file is opened again under the name, up to 99 times. Past that, or with a
    // handed-in descriptor, it fails as busy.
    if (!under_name && held_fd < 0 && ++replaced < 100) {
      ::close(fd_);
      fd_ = -1;
      continue;
    }
    if (!under_name) {
      if (fail_open(EBUSY, "Open error")) continue;
      return false;
    }
    struct stat st {};
    fstat(fd_, &st);
    std::vector<unsigned char> head(32);
    // Each header check raises corruption. The catch closes the descriptor before passing the
    // error on.
    try {
      if (uint64_t(st.st_size) < 32 || !read_all_at(fd_, head.data(), 32, 0))
        raise_corrupt(path_, "table header longer than the file");
      uint32_t hlen = get_u16(&head[8]);
      // At least one field descriptor and the terminator must fit: 65 bytes.
      if (hlen < 32 + 32 + 1 || hlen > uint64_t(st.st_size)) raise_corrupt(path_, "table header longer than the file");
      head.resize(hlen);
      if (!read_all_at(fd_, head.data(), hlen, 0)) raise_corrupt(path_, "table header longer than the file");
      // Another workstation appends the record before it counts it in the
      // header: the size taken after the header holds every counted record.
      fstat(fd_, &st);
      parse_header(head, uint64_t(st.st_size));
    } catch (...) {
      ::close(fd_);
      fd_ = -1;
      throw;
    }
    // The map is used when the table is exclusive or the read path says Mapped. If mapping fails,
    // records are read from the file.
    use_view_ = exclusive || ntx::read_path_for(fd_) == ntx::ReadPath::Mapped;
    if (use_view_) use_view_ = view_.map(fd_, uint64_t(st.st_size));
    bool has_memo_field = std::any_of(fields_.begin(), fields_.end(), [](const FieldInfo& f) { return f.type == 'M'; });
    if (has_memo_field) {
      std::string mp = paths::to_host(memo_path_for(name));
      // With a directory handle the memo is opened through the same handle, under the name it has
      // on disk.
      const int e = dir ? memo_.open_in(*dir, dir->name_on_disk(paths::from_host_name(files::file_name_of(mp))), mp, false)
                        : memo_.open(mp, false);
      if (e) {
        std::string keep = path_;
        // path_ briefly names the memo file so the error reports the file that failed.
        path_ = mp;
        bool retry = fail_open(e, "Open error");
        path_ = keep;
        if (retry) continue;
        return false;
      }
    }
    return true;
  }
}

void DbfFile::parse_header(const std::vector<unsigned char>& head, uint64_t file_size) {
  version_ = head[0];
  count_ = get_u32(&head[4]);
  header_len_ = get_u16(&head[8]);
  record_len_ = get_u16(&head[10]);
  fields_.clear();
  uint32_t offset = 1;
  // Descriptors end at the 0x0D terminator or where the header runs out.
  for (size_t p = 32; p + 32 <= head.size() && head[p] != 0x0D; p += 32) {
    FieldInfo f;
    const unsigned char* d = &head[p];
    size_t n = 0;
    while (n < 11 && d[n] != 0) ++n;
    for (size_t k = 0; k < n; ++k) f.name.push_back(upper_ascii(char(d[k])));
    while (!f.name.empty() && f.name.back() == ' ') f.name.pop_back();
    f.type = upper_ascii(char(d[11]));
    if (f.type == 'C') {
      f.width = d[16] | (d[17] << 8);
      f.dec = 0;
    } else {
      f.width = d[16];
      f.dec = d[17];
    }
    if (f.width == 0) raise_corrupt(path_, "field " + f.name + " of zero length");
    f.offset = offset;
    offset += uint32_t(f.width);
    fields_.push_back(std::move(f));
  }
  if (fields_.empty()) raise_corrupt(path_, "table without fields");
  if (record_len_ < offset) raise_corrupt(path_, "record length shorter than its fields");
  // The counted records must fit: a 130-byte header, 10 records of 50 bytes and a file of 600
  // bytes fail, since 630 > 600.
  if (uint64_t(header_len_) + uint64_t(count_) * record_len_ > file_size)
    raise_corrupt(path_, "record count beyond the end of the file");
}

void DbfFile::close() {
  if (fd_ < 0) return;
  // The Closer's destructor resets everything even when flush throws, so the table is closed
  // either way.
  struct Closer {
    DbfFile* f;
    ~Closer() {
      f->writer_.reset();  // waits for a piece still on its way
      f->view_.unmap();
      f->use_view_ = false;
      ::close(f->fd_);
      f->fd_ = -1;
      f->memo_.close();
      f->in_flight_first_ = 0;
      f->in_flight_changed_.clear();
      f->eof_mark_due_ = false;
      f->tail_.clear();
      f->tail_first_ = 0;
      f->changed_at_.clear();
      f->changed_.clear();
      f->fields_.clear();
      f->count_ = 0;
      f->forget_lent();
    }
  } closer{this};
  flush();
}

int DbfFile::field_pos(std::string_view name) const {
  while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
  for (size_t i = 0; i < fields_.size(); ++i)
    if (same_name(fields_[i].name, name)) return int(i + 1);
  return 0;
}

uint32_t DbfFile::refresh() {
  // An exclusive table has no other writer, so its own count stands.
  if (exclusive_ || fd_ < 0) return count_;
  unsigned char b[4];
  bool got = false;
  if (const unsigned char* p = use_view_ ? view_.at(4, 4) : nullptr) {
    // Volatile reads make each byte come from the map as it is now.
    for (int i = 0; i < 4; ++i) b[i] = static_cast<const volatile unsigned char*>(p)[i];
    got = true;
  } else {
    got = read_all_at(fd_, b, 4, 4);
  }
  if (got) {
    uint32_t c = get_u32(b);
    // Never trust a count the file cannot hold: a record past the end
    // would read as garbage.
    if (c != count_) {
      struct stat st {};
      ntx::count_file_system_call();
      if (fstat(fd_, &st) == 0 && record_len_ > 0) {
        // The count is capped by whole records past the header: a 1000-byte file, a 130-byte
        // header and 50-byte records hold 17.
        uint64_t room = (uint64_t(st.st_size) - std::min<uint64_t>(uint64_t(st.st_size), header_len_)) / record_len_;
        if (c > room) c = uint32_t(room);
        // The map is widened to the new size. If it cannot be, reads fall back to the file.
        if (use_view_ && !view_.reach(fd_, uint64_t(st.st_size))) use_view_ = false;
      }
      count_ = c;
    }
  }
  return count_;
}

void DbfFile::wait_for_writer() {
  // The markers clear first: once the wait returns, nothing is in flight, even when it raises.
  in_flight_first_ = 0;
  in_flight_changed_.clear();
  if (!writer_) return;
  if (int err = writer_->wait()) raise_io(gen::Write, err, path_, "write");
}

// Whether the view holds the file up to end, asking the file's size when
// the view knows less.
bool DbfFile::file_reaches(uint64_t end) {
  // known() is how far the map already reaches. Only a longer end asks fstat.
  if (end <= view_.known()) return true;
  struct stat st {};
  ntx::count_file_system_call();
  if (fstat(fd_, &st) != 0 || uint64_t(st.st_size) < end) return false;
  if (!view_.reach(fd_, uint64_t(st.st_size))) use_view_ = false;
  return use_view_;
}

bool DbfFile::read_mapped(uint32_t recno, char* buf) {
  // The end of record recno. Record 1 ends at header_len_ + record_len_.
  uint64_t end = header_len_ + uint64_t(recno) * record_len_;
  if (!file_reaches(end)) return false;
  memcpy(buf, view_.at(end - record_len_, record_len_), record_len_);
  return true;
}

size_t DbfFile::lend_room() const {
  // A few hundred records of a book line's length; never fewer than 16.
  return record_len_ ? std::max<size_t>(16, (256u << 10) / record_len_) : 16;
}

void DbfFile::lend_pieces(std::span<const uint32_t> recnos, std::vector<ntx::ReadPiece>& pieces) {
  lending_.clear();
  // Lending serves only shared, unmapped tables, where each record would otherwise be read on its
  // own.
  if (exclusive_ || use_view_ || fd_ < 0 || record_len_ == 0) return;
  const size_t room = lend_room();
  auto collect = [&] {
    lending_.clear();
    // The first ones asked for come first when not all fit.
    for (const uint32_t r : recnos)
      if (lending_.size() < room && r >= 1 && r <= count_ && !lent_at_.find(r)) lending_.push_back(r);
    std::sort(lending_.begin(), lending_.end());
    lending_.erase(std::unique(lending_.begin(), lending_.end()), lending_.end());
  };
  collect();
  // When the new ones do not fit beside those kept, every lent record is forgotten and the batch
  // is collected again.
  if (lent_at_.records().size() + lending_.size() > room) {
    lent_at_.clear();
    collect();
  }
  // lent_ only grows, so earlier places stay valid.
  if (lent_.size() < room * record_len_) lent_.resize(room * record_len_);
  // Places follow the ones given before, in record order, so that a run of
  // neighbours lies side by side in lent_ as it does in the file.
  size_t place = lent_at_.records().size();
  for (size_t i = 0; i < lending_.size();) {
    size_t n = 1;
    while (i + n < lending_.size() && lending_[i + n] == lending_[i] + n) ++n;
    pieces.push_back({fd_, lent_.data() + place * record_len_, n * record_len_,
                      header_len_ + uint64_t(lending_[i] - 1) * record_len_});
    place += n;
    i += n;
  }
}

// Lent records count only once their reads completed. Pieces for other files or buffers are
// skipped.
void DbfFile::keep_lent(std::span<const ntx::ReadPiece> pieces) {
  const char* begin = lent_.data();
  const char* end = begin + lent_.size();
  for (const ntx::ReadPiece& p : pieces) {
    const char* at = static_cast<const char*>(p.buf);
    if (p.fd != fd_ || at < begin || at >= end) continue;  // another file's piece
    // One short read drops the whole batch, and nothing of it is placed.
    if (p.got != ssize_t(p.n)) {
      lending_.clear();
      return;
    }
  }
  // Records are placed in the sorted order lend_pieces laid them out, matching where their bytes
  // landed.
  for (const uint32_t r : lending_) lent_at_.place(r);
  lending_.clear();
}

bool DbfFile::read_lent(uint32_t recno, char* buf) const {
  const std::optional<uint32_t> at = lent_at_.find(recno);
  if (!at) return false;
  // Place p holds the record at byte p * record_len_ of lent_.
  memcpy(buf, lent_.data() + size_t(*at) * record_len_, record_len_);
  return true;
}

void DbfFile::forget_lent() {
  lent_at_.clear();
  lending_.clear();
}

bool DbfFile::read_record(uint32_t recno, char* buf) {
  if (recno == 0 || recno > count_) return false;
  // Buffered data is newer than the file, so appended records come first, then changed ones.
  if (!tail_.empty() && recno >= tail_first_) {
    memcpy(buf, &tail_[size_t(recno - tail_first_) * record_len_], record_len_);
    return true;
  }
  if (const std::optional<uint32_t> at = changed_at_.find(recno)) {
    memcpy(buf, &changed_[size_t(*at) * record_len_], record_len_);
    return true;
  }
  // A record the writer still holds may not be in the file yet, so the read waits for it.
  if ((in_flight_first_ && recno >= in_flight_first_) ||
      (!in_flight_changed_.empty() && std::binary_search(in_flight_changed_.begin(), in_flight_changed_.end(), recno)))
    wait_for_writer();
  if (use_view_ && read_mapped(recno, buf)) return true;
  uint64_t pos = header_len_ + uint64_t(recno - 1) * record_len_;
  if (!read_all_at(fd_, buf, record_len_, pos)) {
    // A short read with errno 0 means the file ends before the record.
    if (errno == 0) raise_corrupt(path_, "record " + std::to_string(recno) + " beyond the end of the file");
    raise_io(gen::Read, errno, path_, "read");
  }
  return true;
}

void DbfFile::write_record(uint32_t recno, const char* buf) {
  written_ = true;
  // Any lent copy may now be stale, so all of them are forgotten.
  if (lent_at_.find(recno)) forget_lent();  // our own change is what the record holds now
  if (!tail_.empty() && recno >= tail_first_) {
    memcpy(&tail_[size_t(recno - tail_first_) * record_len_], buf, record_len_);
    return;
  }
  if (exclusive_) {
    // A new record adds a slot at the end of changed_. A record already buffered is overwritten in
    // its slot.
    const auto [at, fresh] = changed_at_.place(recno);
    // A small buffer written whenever it fills and used again: a long run
    // of changes (a month numbered) then touches no new memory.
    if (changed_.capacity() == 0) changed_.reserve(kChangedLimit + record_len_);
    if (fresh)
      changed_.insert(changed_.end(), buf, buf + record_len_);
    else
      memcpy(&changed_[size_t(at) * record_len_], buf, record_len_);
    dirty_header_ = true;
    // A full buffer goes to the writer and comes back empty.
    if (changed_.size() >= kChangedLimit) write_changed(true);
    return;
  }
  // A record in an appended block still on its way is waited for, so this write lands after it.
  if (in_flight_first_ && recno >= in_flight_first_) wait_for_writer();
  uint64_t pos = header_len_ + uint64_t(recno - 1) * record_len_;
  if (!write_all(fd_, buf, record_len_, pos)) raise_io(gen::Write, errno, path_, "write");
  dirty_header_ = true;
}

uint32_t DbfFile::append(const char* buf) {
  written_ = true;
  if (exclusive_) {
    // The first buffered append fixes which record tail_ starts at.
    if (tail_.empty()) tail_first_ = count_ + 1;
    tail_.insert(tail_.end(), buf, buf + record_len_);
    ++count_;
    dirty_header_ = true;
    if (tail_.size() >= kTailLimit) {
      if (!writer_) writer_ = std::make_unique<BackgroundWriter>();
      uint64_t pos = header_len_ + uint64_t(tail_first_ - 1) * record_len_;
      // Only the earliest block in flight is marked, so every later record waits too.
      if (!in_flight_first_) in_flight_first_ = tail_first_;
      // submit swaps tail_ for the writer's emptied buffer, so the next append starts a new block.
      if (int err = writer_->submit(fd_, tail_, pos)) raise_io(gen::Write, err, path_, "write");
      tail_.reserve(kTailLimit + record_len_);
      // A block written this way has no 0x1A after it, so flush must write one.
      eof_mark_due_ = true;
    }
    return count_;
  }
  // The count is reread so the record goes after any another workstation appended.
  refresh();
  uint32_t recno = count_ + 1;
  std::vector<char> out(buf, buf + record_len_);
  // The 0x1A end mark follows the new record in the same write.
  out.push_back(0x1A);
  if (!write_all(fd_, out.data(), out.size(), header_len_ + uint64_t(recno - 1) * record_len_))
    raise_io(gen::Write, errno, path_, "append");
  count_ = recno;
  write_header_count();
  return recno;
}

void DbfFile::write_header_count() {
  written_ = true;
  unsigned char h[7];
  today_ymd(h);
  // Bytes 1 to 3 take the date and bytes 4 to 7 the count, in one 7-byte write at offset 1.
  put_u32(h + 3, count_);
  if (!write_all(fd_, h, sizeof h, 1)) raise_io(gen::Write, errno, path_, "write");
  dirty_header_ = false;
}

void DbfFile::write_changed(bool in_background) {
  if (changed_at_.empty()) return;
  wait_for_writer();
  std::vector<std::pair<uint32_t, uint32_t>> order;
  order.reserve(changed_at_.records().size());
  // The position in records() is taken as the record's slot in changed_. Sorting then gives file
  // order with the slot kept.
  for (const uint32_t recno : changed_at_.records()) order.push_back({recno, uint32_t(order.size())});
  std::sort(order.begin(), order.end());
  auto file_at = [&](uint32_t recno) { return header_len_ + uint64_t(recno - 1) * record_len_; };
  if (in_background) {
    // The buffer itself goes to the writer, each record to its place in
    // record order; the buffer the writer had comes back empty for the
    // next time.
    std::vector<BackgroundWriter::Run> runs;
    runs.reserve(order.size());
    for (const auto& [recno, at] : order) {
      runs.push_back({file_at(recno), size_t(at) * record_len_, record_len_});
      // Pushed in sorted order, so read_record can binary-search in_flight_changed_.
      in_flight_changed_.push_back(recno);
    }
    if (!writer_) writer_ = std::make_unique<BackgroundWriter>();
    // changed_ itself goes to the writer, and its slots no longer hold anything.
    changed_at_.clear();
    if (int err = writer_->submit(fd_, changed_, runs)) raise_io(gen::Write, err, path_, "write");
    return;
  }
  // Neighbouring records go in one write, straight from the buffer. The
  // system is asked to start putting each run on the disk at once: a long
  // run of changes then waits much less for the flush at its end.
  std::vector<iovec> run;
  uint32_t run_first = 0;
  int err = 0;
  auto write_run = [&] {
    const uint64_t at = file_at(run_first);
    if (!run.empty() && !err) err = files::write_pieces(fd_, run, at);
    if (!run.empty() && !err) ::sync_file_range(fd_, off_t(at), off_t(run.size() * record_len_), SYNC_FILE_RANGE_WRITE);
    run.clear();
  };
  for (const auto& [recno, at] : order) {
    // A run breaks at a gap or once it reaches 1 MiB: records 3, 4, 5 and 8 write 3..5, then 8.
    if (!run.empty() && (recno != run_first + run.size() || run.size() * record_len_ >= (1u << 20))) write_run();
    if (run.empty()) run_first = recno;
    run.push_back({&changed_[size_t(at) * record_len_], record_len_});
  }
  // The last run is written here. An error stops later writes and is raised only once the buffer
  // is cleared.
  write_run();
  changed_at_.clear();
  changed_.clear();
  if (err) raise_io(gen::Write, err, path_, "write");
}

void DbfFile::take_written(std::vector<int>& fds) {
  if (fd_ < 0) return;
  flush();
  // Each descriptor is reported once per batch of writes, since written_ is reset as it is read.
  if (std::exchange(written_, false)) fds.push_back(fd_);
  if (memo_.is_open() && memo_.take_written()) fds.push_back(memo_.fd());
}

void DbfFile::flush() {
  if (fd_ < 0) return;
  // Pending background writes go before anything else, so the flushed buffers land after them.
  wait_for_writer();
  write_changed();
  if (!tail_.empty()) {
    // Buffered appends go out with their 0x1A, so no separate end mark is needed.
    tail_.push_back(0x1A);
    uint64_t pos = header_len_ + uint64_t(tail_first_ - 1) * record_len_;
    bool ok = write_all(fd_, tail_.data(), tail_.size(), pos);
    tail_.clear();
    eof_mark_due_ = false;
    if (!ok) raise_io(gen::Write, errno, path_, "write");
  }
  // Only needed when the last appends went out through the writer, which adds no end mark.
  if (eof_mark_due_) {
    char eof = 0x1A;
    eof_mark_due_ = false;
    if (!write_all(fd_, &eof, 1, header_len_ + uint64_t(count_) * record_len_))
      raise_io(gen::Write, errno, path_, "write");
  }
  if (dirty_header_) {
    if (exclusive_) {
      write_header_count();
    } else {
      // Another workstation may have appended since: only the date moves.
      unsigned char h[3];
      today_ymd(h);
      write_all(fd_, h, 3, 1);
      dirty_header_ = false;
    }
  }
}

void DbfFile::zap() {
  written_ = true;
  wait_for_writer();
  changed_at_.clear();
  changed_.clear();
  // The map is dropped before truncating, then remade over the header and end mark only.
  view_.unmap();
  eof_mark_due_ = false;
  tail_.clear();
  count_ = 0;
  char eof = 0x1A;
  if (ftruncate(fd_, header_len_) != 0 || !write_all(fd_, &eof, 1, header_len_))
    raise_io(gen::Write, errno, path_, "zap");
  if (use_view_) use_view_ = view_.map(fd_, uint64_t(header_len_) + 1);
  write_header_count();
  // Memo text goes too, since no record points at it any more.
  if (memo_.is_open()) memo_.clear();
}

// A blank record: spaces in the first byte and every field.
void DbfFile::blank(char* buf) const { memset(buf, ' ', record_len_); }

Value DbfFile::get(const char* rec, int pos) const {
  // pos is 1-based, as field_pos answers.
  const FieldInfo& f = fields_[size_t(pos - 1)];
  const char* p = rec + f.offset;
  switch (f.type) {
    case 'N':
    case 'F': {
      Number n = val_number(std::string_view(p, size_t(f.width)));
      return Value::num(n.v, f.dec, f.width);
    }
    case 'D':  // narrower than a date (a damaged header): the empty date
      return Value(stod(std::string_view(p, std::min(size_t(f.width), size_t(8)))));
    // T, t, Y and y read true, and any other byte false.
    case 'L': return Value(*p == 'T' || *p == 't' || *p == 'Y' || *p == 'y');
    case 'M': {
      uint32_t block = memo_block(p, f.width);
      return Value(memo_.read(block));
    }
    // Other types come back as their raw bytes, trailing spaces and all.
    default: return Value(std::string(p, size_t(f.width)));
  }
}

void DbfFile::put(char* rec, int pos, const Value& v) {
  const FieldInfo& f = fields_[size_t(pos - 1)];
  char* p = rec + f.offset;
  auto type_error = [&] { raise_data_error(gen::DataType, 1020, f.name, path_); };
  switch (f.type) {
    case 'N':
    case 'F': {
      if (!v.is_number()) return type_error();
      char buf[256];
      str_to(buf, v.number(), f.width, f.dec);
      // A leading '*' from str_to means the number does not fit the width.
      if (buf[0] == '*') {
        raise_data_error(gen::DataWidth, 1021, f.name, path_);
        return;
      }
      memcpy(p, buf, size_t(f.width));
      return;
    }
    case 'D': {
      if (!v.is_date()) return type_error();
      if (f.width < 8) {
        raise_data_error(gen::DataWidth, 1021, f.name, path_);
        return;
      }
      dtos_to(p, v.date());
      return;
    }
    case 'L':
      if (!v.is_logical()) return type_error();
      *p = v.logical() ? 'T' : 'F';
      return;
    case 'M': {
      if (!v.is_text()) return type_error();
      uint32_t block = memo_block(p, f.width);
      // The field's old block goes with the text. A result of 0 leaves the field blank.
      uint32_t nb = memo_.write(block, v.text());
      if (nb == 0) {
        memset(p, ' ', size_t(f.width));
      } else {
        std::string s = std::to_string(nb);
        if (s.size() > size_t(f.width)) {  // a memo field narrower than its block number
          raise_data_error(gen::DataWidth, 1021, f.name, path_);
          return;
        }
        memset(p, ' ', size_t(f.width));
        // Block numbers are right-aligned: width 10 and block 42 give eight spaces, then "42".
        memcpy(p + f.width - int(s.size()), s.data(), s.size());
      }
      return;
    }
    default: {
      if (!v.is_text()) return type_error();
      const std::string& s = v.text();
      // Longer text is cut to the width, and shorter text padded with spaces.
      size_t n = std::min(s.size(), size_t(f.width));
      memcpy(p, s.data(), n);
      memset(p + n, ' ', size_t(f.width) - n);
      return;
    }
  }
}

// A record's lock is the byte at kHeader plus its number, tried once.
bool DbfFile::lock_record(uint32_t recno) { return try_lock_range(fd_, lock_offsets::record(recno), 1, true); }
void DbfFile::unlock_record(uint32_t recno) { unlock_range(fd_, lock_offsets::record(recno), 1); }
bool DbfFile::lock_file() {
  return try_lock_range(fd_, lock_offsets::kFileStart, lock_offsets::kFileLength, true);
}
void DbfFile::unlock_file() { unlock_range(fd_, lock_offsets::kFileStart, lock_offsets::kFileLength); }

bool DbfFile::lock_header() {
  // Another workstation holds the header only while it appends one record.
  for (int i = 0; i < 400; ++i) {
    if (try_lock_range(fd_, lock_offsets::kHeader, 1, true)) return true;
    std::this_thread::sleep_for(std::chrono::microseconds(i < 50 ? 50 : 5000));
  }
  return false;
}
void DbfFile::unlock_header() { unlock_range(fd_, lock_offsets::kHeader, 1); }

}  // namespace kpr::table
