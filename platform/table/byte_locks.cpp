/*
 * Locks byte ranges of shared files with open-file-description fcntl locks. set_lock retries each
 * fcntl interrupted by a signal. wait_lock_range tries once, then ends the process's read leases
 * and hands a retrying predicate to wait_for_lock, labelled with the file's name.
 * lock_range_or_give_up turns a given-up wait into LockGivenUp. LockFileHold holds byte 0 of a
 * lock file for its lifetime and records why it could not.
 */
#include "platform/table/byte_locks.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include <climits>

#include "platform/core/lock_wait.h"
#include "platform/ntx/read_mapping.h"
#include "platform/table/read_lease.h"
#include "platform/text/files.h"
#include "platform/text/paths.h"

namespace kpr::table {

namespace {
bool set_lock(int fd, uint64_t start, uint64_t length, short type, int cmd) {
  struct flock fl {};
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = static_cast<off_t>(start);
  fl.l_len = static_cast<off_t>(length);
  fl.l_pid = 0;  // required for open-file-description locks
  for (;;) {
    ntx::count_file_system_call();
    if (fcntl(fd, cmd, &fl) == 0) return true;
    if (errno != EINTR) return false;
  }
}
}  // namespace

bool try_lock_range(int fd, uint64_t start, uint64_t length, bool exclusive) {
  // F_OFD_SETLK never blocks: a held range fails at once with EAGAIN or EACCES.
  return set_lock(fd, start, length, exclusive ? F_WRLCK : F_RDLCK, F_OFD_SETLK);
}

std::string name_of_open_file(int fd) {
  char link[PATH_MAX];
  const std::string proc = "/proc/self/fd/" + std::to_string(fd);
  // The link text is not NUL-terminated, so its length n builds the string. One byte is kept spare
  // below PATH_MAX.
  const ssize_t n = ::readlink(proc.c_str(), link, sizeof link - 1);
  if (n <= 0) return {};
  return paths::from_host_name(files::file_name_of(std::string(link, size_t(n))));
}

bool wait_lock_range(int fd, uint64_t start, uint64_t length, bool exclusive) {
  const short type = exclusive ? F_WRLCK : F_RDLCK;
  if (set_lock(fd, start, length, type, F_OFD_SETLK)) return true;
  // Only a lock somebody holds is waited for; any other failure (a
  // descriptor that cannot take it, no locks on the file system) answers
  // at once, as it did.
  if (errno != EAGAIN && errno != EACCES) return false;
  end_read_leases();
  int failed = 0;
  const bool locked = wait_for_lock(
      [&] {
        if (set_lock(fd, start, length, type, F_OFD_SETLK)) return true;
        // Any failure other than a held lock is saved, and the predicate answers true so the wait
        // stops there.
        if (errno != EAGAIN && errno != EACCES) failed = errno;
        return failed != 0;
      },
      name_of_open_file(fd));
  // errno tells the caller why: the saved failure, or EAGAIN when the lock was not had.
  errno = failed ? failed : EAGAIN;
  return locked && !failed;
}

bool lock_range_or_give_up(int fd, uint64_t start, uint64_t length, bool exclusive) {
  if (wait_lock_range(fd, start, length, exclusive)) return true;
  // Only a given-up wait throws. Other failures return false with errno set.
  if (errno == EAGAIN) throw LockGivenUp(name_of_open_file(fd));
  return false;
}

void unlock_range(int fd, uint64_t start, uint64_t length) { set_lock(fd, start, length, F_UNLCK, F_OFD_SETLK); }

LockFileHold::LockFileHold(const std::string& host_path, bool wait) {
  fd_ = paths::open_inside(host_path, O_RDWR | O_CREAT, 0644);
  if (fd_ < 0) {
    // An open failing with errno 0 is still reported, as EACCES.
    open_error_ = errno ? errno : EACCES;
    return;
  }
  held_ = wait ? wait_lock_range(fd_, 0, 1, true) : try_lock_range(fd_, 0, 1, true);
  // A lock held by another or a given-up wait leaves open_error_ at 0. Any other failure keeps its
  // errno.
  if (!held_ && errno != EAGAIN && errno != EACCES) open_error_ = errno;
}

LockFileHold::~LockFileHold() {
  if (held_) unlock_range(fd_, 0, 1);
  if (fd_ >= 0) ::close(fd_);
}

}  // namespace kpr::table
