/*
 * Implements BINARYFILE over host file descriptors. start opens a name only while no handle is
 * held; the name is trimmed, passed through upper852, mapped by paths::to_host and opened with
 * paths::open_inside. Each operation then sets error_ to its own errno or 0. position_ is kept as
 * the running offset, while count_ and buffer_ describe only the last transfer; SEEK, READ and
 * CLOSE clear them.
 */
#include "print/reports/binary_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "framework/print_channel/print_channel.h"
#include "platform/core/text_functions.h"
#include "platform/text/paths.h"

namespace kpr {

BinaryFile::~BinaryFile() { CLOSE(); }

void BinaryFile::reset() {
  position_ = 0;
  count_ = 0;
  buffer_.clear();
}

bool BinaryFile::start(const std::string& name, int flags) {
  // A second open on an already open object fails without touching the name, the error or the
  // transfer state.
  if (handle_ >= 0) return false;
  flush_print_channel();  // a print file opened here holds all printed so far
  name_ = upper852(alltrim(name));
  reset();
  handle_ = paths::open_inside(paths::to_host(name_), flags, 0644);
  error_ = handle_ < 0 ? errno : 0;
  return handle_ >= 0 && error_ == 0;
}

bool BinaryFile::CREATE(const std::string& name, int) { return start(name, O_RDWR | O_CREAT | O_TRUNC); }

bool BinaryFile::OPEN(const std::string& name, int mode) {
  // Only the low two bits count: 0 or 3 read only, 1 write only, 2 both; mode 6 gives 6 & 3 = 2,
  // read and write.
  const int access = (mode & 3) == 1 ? O_WRONLY : (mode & 3) == 2 ? O_RDWR : O_RDONLY;
  return start(name, access);
}

bool BinaryFile::APPEND(const std::string& name) {
  if (!start(name, O_WRONLY | O_CREAT)) return false;
  // Opened without O_APPEND, so the end is reached by moving the offset; if lseek fails the
  // position stays 0.
  const off_t end = ::lseek(handle_, 0, SEEK_END);
  position_ = end < 0 ? 0 : long(end);
  return true;
}

void BinaryFile::CLOSE() {
  if (handle_ < 0) return;
  reset();
  error_ = ::close(handle_) == 0 ? 0 : errno;
  handle_ = -1;
}

long BinaryFile::SEEK(long offset, int origin) {
  if (handle_ < 0) return -1;
  const off_t at = ::lseek(handle_, offset, origin == 1 ? SEEK_CUR : origin == 2 ? SEEK_END : SEEK_SET);
  error_ = at < 0 ? errno : 0;
  count_ = 0;
  buffer_.clear();
  // A failed seek leaves the old position, which is still returned; ERROR() then holds the errno.
  if (at >= 0) position_ = long(at);
  return position_;
}

bool BinaryFile::READ(long n) {
  buffer_.clear();
  count_ = 0;
  if (handle_ < 0 || n <= 0) return false;
  buffer_.resize(size_t(n));
  ssize_t got;
  // Interrupted reads are retried; a short read, such as 4 bytes left when 10 are asked, leaves a
  // buffer and count of 4 and returns false.
  do got = ::read(handle_, buffer_.data(), buffer_.size());
  while (got < 0 && errno == EINTR);
  error_ = got < 0 ? errno : 0;
  count_ = got < 0 ? 0 : long(got);
  buffer_.resize(size_t(count_));
  position_ += count_;
  return count_ == n;
}

bool BinaryFile::WRITE(const std::string& text) {
  count_ = 0;
  if (handle_ < 0) return false;
  size_t done = 0;
  while (done < text.size()) {
    ssize_t n = ::write(handle_, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    // A write that returns 0 would loop forever, so it ends the loop and is reported as ENOSPC.
    if (n <= 0) {
      error_ = n < 0 ? errno : ENOSPC;
      break;
    }
    done += size_t(n);
  }
  // Clears any error left by an earlier operation once every byte went out.
  if (done == text.size()) error_ = 0;
  count_ = long(done);
  position_ += count_;
  return done == text.size() && error_ == 0;
}

bool BinaryFile::ERASE() {
  CLOSE();
  // An object that was never opened has nothing to erase.
  if (name_.empty()) return true;
  const std::string host = paths::to_host(name_);
  const int err = paths::remove_inside(host);
  return err == 0 || err == ENOENT;
}

}  // namespace kpr
