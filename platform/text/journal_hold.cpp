#include "platform/text/journal_hold.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "platform/text/files.h"
#include "platform/text/paths.h"

namespace kpr::paths {

TakenJournal::TakenJournal(TakenJournal&& o) noexcept
    : state(o.state), fd(std::exchange(o.fd, -1)), bytes(std::move(o.bytes)), error(o.error) {}

TakenJournal& TakenJournal::operator=(TakenJournal&& o) noexcept {
  if (this != &o) {
    if (fd >= 0) ::close(fd);
    state = o.state;
    fd = std::exchange(o.fd, -1);
    bytes = std::move(o.bytes);
    error = o.error;
  }
  return *this;
}

TakenJournal::~TakenJournal() {
  if (fd >= 0) ::close(fd);
}

int TakenJournal::release() { return std::exchange(fd, -1); }

TakenJournal take_journal(const InsideDir& dir, const std::string& name, size_t most) {
  TakenJournal t;
  // A writer replaces its journal and only then lets the old file go: a
  // file found free but no longer under the name is such an old one, and
  // the name is looked at again. One that keeps changing is being written.
  for (int attempt = 0; attempt < 16; ++attempt) {
    const int fd = dir.open(name, O_RDWR);
    if (fd < 0) {
      if (errno == ENOENT) return t;
      t.state = TakenJournal::State::Unreadable;
      t.error = errno;
      return t;
    }
    if (!files::temporary_left(fd)) {
      ::close(fd);
      t.state = TakenJournal::State::Live;
      return t;
    }
    struct stat held {}, named {};
    if (::fstat(fd, &held) != 0) {
      t.error = errno;
      ::close(fd);
      t.state = TakenJournal::State::Unreadable;
      return t;
    }
    if (!dir.look(name, named)) {
      // Removed by its writer as it ended.
      ::close(fd);
      return t;
    }
    if (named.st_dev != held.st_dev || named.st_ino != held.st_ino) {
      ::close(fd);
      continue;
    }
    std::string bytes;
    const int err = ::lseek(fd, 0, SEEK_SET) == 0 ? files::read_fd(fd, bytes, most) : errno;
    if (err) {
      ::close(fd);
      t.state = TakenJournal::State::Unreadable;
      t.error = err;
      return t;
    }
    t.state = TakenJournal::State::Taken;
    t.fd = fd;
    t.bytes = std::move(bytes);
    return t;
  }
  t.state = TakenJournal::State::Live;
  return t;
}

int JournalHold::write(const std::string& host_path, std::string_view bytes) {
  const bool first = fd_ < 0;
  // Held, the journal is rewritten where it was written first.
  const std::string host = first ? host_path : host_;
  int fd = -1;
  const int err = replace_inside(host, bytes, files::Flush::ToDisk, &fd, !first);
  if (err) return err;
  // The new file is held and named: the old one may go.
  if (!first) ::close(fd_);
  fd_ = fd;
  host_ = host;
  return 0;
}

int JournalHold::remove() {
  if (fd_ < 0) return 0;
  int err = 0;
  struct stat held {}, named {};
  if (::fstat(fd_, &held) == 0 && ::lstat(host_.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
      held.st_ino == named.st_ino)
    err = remove_inside(host_);
  // Let go only once the name is gone: a recovery that took the file
  // meanwhile finds no journal under the name.
  if (!err) let_go();
  return err;
}

void JournalHold::let_go() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  host_.clear();
}

void JournalHold::adopt(TakenJournal& taken, const std::string& host_path) {
  let_go();
  fd_ = taken.release();
  host_ = host_path;
}

}  // namespace kpr::paths
