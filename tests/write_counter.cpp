#include "tests/write_counter.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace kpr::testing_support {

long writes_left = -1;
long failing_write = -1;
bool every_change_counts = false;
bool flushes_skipped = false;
const char* failing_rename_onto = nullptr;
bool failing_rename_once = false;
std::function<void(const char* name)> before_rename_or_unlink;
void (*before_unlink)(const char* name) = nullptr;
const char* failing_unlink_of = nullptr;

namespace {

// False when this write is to fail.
bool count_write() {
  if (failing_write >= 0 && failing_write-- == 0) {
    errno = ENOSPC;
    return false;
  }
  if (writes_left < 0) return true;
  if (writes_left-- == 0) ::kill(::getpid(), SIGKILL);
  return true;
}

// A rename, flush, truncation or erasure: counted only when asked for, and
// never failed as a full disk would fail a write.
void count_change() {
  if (!every_change_counts || writes_left < 0) return;
  if (writes_left-- == 0) ::kill(::getpid(), SIGKILL);
}

const char* last_component(const char* path) {
  const char* slash = std::strrchr(path, '/');
  return slash ? slash + 1 : path;
}

void tell_rename_or_unlink(const char* name) {
  if (before_rename_or_unlink && name) before_rename_or_unlink(last_component(name));
}

// False when a rename onto `to` is to fail.
bool rename_allowed(const char* to) {
  tell_rename_or_unlink(to);
  if (!failing_rename_onto || !to) return true;
  if (std::strcmp(last_component(to), failing_rename_onto) != 0) return true;
  if (failing_rename_once) failing_rename_onto = nullptr;
  errno = EIO;
  return false;
}

// False when an unlink of `path` is to fail.
bool unlink_allowed(const char* path) {
  if (!failing_unlink_of || !path) return true;
  const char* slash = std::strrchr(path, '/');
  if (std::strcmp(slash ? slash + 1 : path, failing_unlink_of) != 0) return true;
  errno = EIO;
  return false;
}

}  // namespace
}  // namespace kpr::testing_support

using kpr::testing_support::count_change;
using kpr::testing_support::rename_allowed;
using kpr::testing_support::unlink_allowed;
using kpr::testing_support::count_write;
using kpr::testing_support::tell_rename_or_unlink;

extern "C" ssize_t write(int fd, const void* buf, size_t n) {
  if (!count_write()) return -1;
  return ::syscall(SYS_write, fd, buf, n);
}
extern "C" ssize_t pwrite(int fd, const void* buf, size_t n, off_t offset) {
  if (!count_write()) return -1;
  return ::syscall(SYS_pwrite64, fd, buf, n, offset);
}
extern "C" ssize_t pwrite64(int fd, const void* buf, size_t n, off_t offset) {
  if (!count_write()) return -1;
  return ::syscall(SYS_pwrite64, fd, buf, n, offset);
}
extern "C" ssize_t pwritev(int fd, const struct iovec* iov, int count, off_t offset) {
  if (!count_write()) return -1;
  return ::syscall(SYS_pwritev, fd, iov, count, offset, 0);
}
extern "C" ssize_t pwritev64(int fd, const struct iovec* iov, int count, off_t offset) {
  if (!count_write()) return -1;
  return ::syscall(SYS_pwritev, fd, iov, count, offset, 0);
}
extern "C" int rename(const char* from, const char* to) {
  count_change();
  if (!rename_allowed(to)) return -1;
  return int(::syscall(SYS_renameat2, AT_FDCWD, from, AT_FDCWD, to, 0));
}
extern "C" int renameat(int from_dir, const char* from, int to_dir, const char* to) {
  count_change();
  if (!rename_allowed(to)) return -1;
  return int(::syscall(SYS_renameat2, from_dir, from, to_dir, to, 0));
}
extern "C" int renameat2(int from_dir, const char* from, int to_dir, const char* to, unsigned flags) {
  count_change();
  if (!rename_allowed(to)) return -1;
  return int(::syscall(SYS_renameat2, from_dir, from, to_dir, to, flags));
}
extern "C" int fsync(int fd) {
  count_change();
  if (kpr::testing_support::flushes_skipped) return 0;
  return int(::syscall(SYS_fsync, fd));
}
extern "C" int fdatasync(int fd) {
  count_change();
  if (kpr::testing_support::flushes_skipped) return 0;
  return int(::syscall(SYS_fdatasync, fd));
}
extern "C" int ftruncate(int fd, off_t length) {
  count_change();
  return int(::syscall(SYS_ftruncate, fd, length));
}
extern "C" int ftruncate64(int fd, off_t length) {
  count_change();
  return int(::syscall(SYS_ftruncate, fd, length));
}
extern "C" int unlink(const char* path) {
  if (kpr::testing_support::before_unlink) kpr::testing_support::before_unlink(path);
  count_change();
  tell_rename_or_unlink(path);
  if (!unlink_allowed(path)) return -1;
  return int(::syscall(SYS_unlinkat, AT_FDCWD, path, 0));
}
extern "C" int unlinkat(int dir, const char* path, int flags) {
  if (kpr::testing_support::before_unlink) kpr::testing_support::before_unlink(path);
  count_change();
  tell_rename_or_unlink(path);
  if (!unlink_allowed(path)) return -1;
  return int(::syscall(SYS_unlinkat, dir, path, flags));
}
