#include "platform/table/dbt_file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/ntx/read_mapping.h"
#include "platform/table/byte_locks.h"
#include "platform/table/io_errors.h"
#include "platform/text/inside_dir.h"
#include "platform/text/paths.h"

namespace kpr::table {

namespace {
constexpr char kEnd = 0x1A;

void put_u32(unsigned char* p, uint32_t v) {
  p[0] = v & 0xFF;
  p[1] = (v >> 8) & 0xFF;
  p[2] = (v >> 16) & 0xFF;
  p[3] = (v >> 24) & 0xFF;
}
}  // namespace

DbtFile::~DbtFile() { close(); }

int DbtFile::create(const paths::InsideDir& dir, const std::string& name) {
  const int fd = dir.open(name, O_RDWR | O_CREAT | O_EXCL, 0666);
  if (fd < 0) return errno;
  unsigned char head[kBlock] = {};
  put_u32(head, 1);
  head[16] = 0x03;  // dBase III memo
  int err = write_all(fd, head, sizeof head, 0) ? 0 : errno;
  ::close(fd);
  return err;
}

int DbtFile::open(const std::string& path, bool read_only) {
  close();
  // Checked as opened: a plain file of the installation, never a FIFO or
  // a link that led elsewhere by the time of the open.
  return take(paths::open_inside(path, read_only ? O_RDONLY : O_RDWR), path);
}

int DbtFile::open_in(const paths::InsideDir& dir, const std::string& name, const std::string& path, bool read_only) {
  close();
  return take(dir.open(name, read_only ? O_RDONLY : O_RDWR), path);
}

int DbtFile::take(int fd, const std::string& path) {
  if (fd < 0) return errno;
  fd_ = fd;
  path_ = path;
  return 0;
}

void DbtFile::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

uint64_t DbtFile::file_size() const {
  struct stat st {};
  ntx::count_file_system_call();
  if (fstat(fd_, &st) != 0) raise_io(gen::Read, errno, path_, "read");
  return uint64_t(st.st_size);
}

uint32_t DbtFile::next_free() const {
  unsigned char b[4] = {};
  if (!read_all_at(fd_, b, 4, 0)) return 1;
  uint32_t v = b[0] | (b[1] << 8) | (b[2] << 16) | (uint32_t(b[3]) << 24);
  uint64_t by_size = std::max<uint64_t>((file_size() + kBlock - 1) / kBlock, 1);
  // Below the end: a damaged header must not make us write over the header
  // block or over texts. Past the end: the next text would leave a hole of
  // up to two terabytes, which any text without its end mark reads across.
  if (v > by_size) raise_corrupt(path_, "next free memo block beyond the end of the file");
  return uint32_t(by_size);
}

void DbtFile::set_next_free(uint32_t b) {
  unsigned char v[4];
  put_u32(v, b);
  written_ = true;
  if (!write_all(fd_, v, 4, 0)) raise_io(gen::Write, errno, path_, "write");
}

std::string DbtFile::read_upto(uint32_t block, size_t limit, bool& ended) const {
  std::string out;
  ended = true;
  char buf[kBlock];
  uint64_t pos = uint64_t(block) * kBlock;
  while (out.size() < limit) {
    ntx::count_file_system_call();
    ssize_t n = pread(fd_, buf, kBlock, static_cast<off_t>(pos));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) raise_io(gen::Read, errno, path_, "read");
    if (n == 0) return out;
    const char* end = static_cast<const char*>(memchr(buf, kEnd, size_t(n)));
    size_t take = std::min(end ? size_t(end - buf) : size_t(n), limit - out.size());
    out.append(buf, take);
    if (end && take == size_t(end - buf)) return out;
    pos += uint64_t(n);
  }
  ended = false;
  return out;
}

std::string DbtFile::read(uint32_t block) const {
  if (block == 0 || fd_ < 0) return {};
  if (uint64_t(block) * kBlock >= file_size()) raise_corrupt(path_, "memo block beyond the end of the file");
  bool ended = false;
  std::string out = read_upto(block, kMaxText + 1, ended);
  if (!ended || out.size() > kMaxText) raise_corrupt(path_, "memo text without its end within 16 MB");
  return out;
}

uint32_t DbtFile::write(uint32_t old_block, std::string_view text) {
  if (text.empty()) return 0;
  if (text.size() > kMaxText) {
    auto e = make_file_error(gen::Limit, 0, path_, "write", "Memo longer than 16 MB");
    raise_error(e);
    throw ErrorException(e);
  }
  std::string data(text);
  data.push_back(kEnd);
  data.push_back(kEnd);
  uint32_t blocks = uint32_t((data.size() + kBlock - 1) / kBlock);
  // Other workstations allocate blocks too: the header is read and moved on
  // under the lock.
  RangeLock lock(fd_, lock_offsets::kIndex, 1);
  uint32_t target = 0;
  if (old_block > 0 && uint64_t(old_block) * kBlock < file_size()) {
    // Only as much of the old text as tells whether the new one fits.
    bool ended = false;
    std::string old = read_upto(old_block, size_t(blocks) * kBlock, ended);
    uint64_t old_blocks = ended ? (old.size() + 2 + kBlock - 1) / kBlock : blocks;
    if (blocks <= old_blocks) target = old_block;
  }
  if (target == 0) {
    target = next_free();
    set_next_free(target + blocks);
  }
  data.resize(size_t(blocks) * kBlock, '\0');
  written_ = true;
  if (!write_all(fd_, data.data(), data.size(), uint64_t(target) * kBlock))
    raise_io(gen::Write, errno, path_, "write");
  return target;
}

void DbtFile::clear() {
  if (ftruncate(fd_, kBlock) != 0) raise_io(gen::Write, errno, path_, "zap");
  set_next_free(1);
}

void DbtFile::flush() {
  if (fd_ >= 0) fdatasync(fd_);
}

}  // namespace kpr::table
