#include "platform/table/index_hold.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "platform/table/byte_locks.h"
#include "platform/text/paths.h"

namespace kpr::table {

namespace {

// Refused the byte alone: by holders that have the index open (a shared
// hold is granted) or by one holding it alone (even that is refused).
IndexHold::State refused(int fd) {
  if (!try_lock_range(fd, lock_offsets::kOpenMode, 1, false)) return IndexHold::State::Busy;
  unlock_range(fd, lock_offsets::kOpenMode, 1);
  return IndexHold::State::InUse;
}

}  // namespace

bool names_file(const std::string& host, int fd) {
  struct stat named {}, open {};
  return ::stat(host.c_str(), &named) == 0 && ::fstat(fd, &open) == 0 && named.st_ino == open.st_ino &&
         named.st_dev == open.st_dev;
}

IndexHold IndexHold::take(const std::string& host) {
  IndexHold h;
  h.host_ = host;
  // A file that stops standing under the name between the open and the
  // lock gave way to a new one: that one is taken instead.
  for (int tries = 0; tries < 100; ++tries) {
    const int fd = paths::open_inside(host, O_RDWR);
    if (fd < 0) {
      h.state_ = errno == ENOENT ? State::Vacant : State::InUse;
      return h;
    }
    if (!try_lock_range(fd, lock_offsets::kOpenMode, 1, true)) {
      h.state_ = refused(fd);
      ::close(fd);
      return h;
    }
    if (names_file(host, fd)) {
      h.fd_ = fd;
      h.state_ = State::Held;
      return h;
    }
    ::close(fd);
  }
  h.state_ = State::Busy;
  return h;
}

IndexHold IndexHold::adopt(int fd, const std::string& host) {
  IndexHold h;
  h.host_ = host;
  // The copy shares the file's open description, and with it the lock.
  h.fd_ = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
  h.state_ = h.fd_ >= 0 ? State::Held : State::InUse;
  return h;
}

bool IndexHold::busy(const std::string& host) {
  const int fd = paths::open_inside(host, O_RDWR);
  if (fd < 0) return false;
  const bool busy = !try_lock_range(fd, lock_offsets::kOpenMode, 1, false);
  ::close(fd);
  return busy;
}

IndexHold& IndexHold::operator=(IndexHold&& other) noexcept {
  if (this != &other) {
    release();
    host_ = std::move(other.host_);
    fd_ = std::exchange(other.fd_, -1);
    state_ = std::exchange(other.state_, State::None);
  }
  return *this;
}

void IndexHold::release() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  state_ = State::None;
}

}  // namespace kpr::table
