/*
 * Opens an installation directory once, without following a link or climbing by "..", and then
 * does every lookup and change relative to that one descriptor. The constructor splits the host
 * path into a base and the rest below it. It opens the base as given and the rest through openat2
 * beneath it, or by walking it one directory at a time when openat2 is unavailable or
 * set_open_beneath_by_components turned the walk on. Each member then checks ok() and that the
 * name is plain before calling the matching *at function, and answers errno values. Calls that add
 * or remove a name fsync the directory afterwards.
 */
#include "platform/text/inside_dir.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <linux/openat2.h>
#include <stdlib.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cstdio>
#include <cerrno>

#include "platform/core/cp852.h"
#include "platform/text/codepage.h"
#include "platform/text/files.h"
#include "platform/text/paths.h"

namespace kpr::paths {

namespace {

// When set, open_beneath skips openat2 and always takes the walk; it is read with load() on every
// open_beneath.
std::atomic<bool> g_by_components{false};

// O_NOFOLLOW makes a link as the last name fail; with O_DIRECTORY that can show as ENOTDIR, which
// is why callers check such a name with AT_SYMLINK_NOFOLLOW.
constexpr int kDirFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW;

// Matches only at a name boundary: "/srv" matches "/srv" and "/srv/a" but not "/srvx", while a dir
// ending in '/', such as "/", matches any path under it.
bool starts_with_dir(std::string_view path, std::string_view dir) {
  if (dir.empty() || path.substr(0, dir.size()) != dir) return false;
  return path.size() == dir.size() || path[dir.size()] == '/' || dir.back() == '/';
}

// Keeps a lone "/" intact: "/a//" becomes "/a", and "/" stays "/".
std::string without_trailing_slashes(std::string p) {
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  return p;
}

// The directory a host path starts in and the rest of it below that: the
// deepest base the path names, spelled as configured or as its links
// resolve. False for a path below none of them.
bool split_at_base(const std::string& path, std::string& base, std::string& rest) {
  // A relative path starts in the current directory, so all of it is the rest.
  if (path.empty() || path.front() != '/') {
    base = ".";
    rest = path;
    return true;
  }
  // Holds the matched length plus one, so zero means no base matched.
  size_t best = 0;
  for (const std::string& b : installation_bases()) {
    // Each base is tried as written and as realpath resolves it, and the longest match wins.
    // Example: with bases "/" and "/srv/kpr", the path "/srv/kpr/a/b" gives base "/srv/kpr" and
    // rest "/a/b". An empty second form (realpath failed) never matches.
    std::string forms[2] = {without_trailing_slashes(b), {}};
    char buf[PATH_MAX];
    if (::realpath(b.c_str(), buf)) forms[1] = buf;
    for (const std::string& f : forms)
      if (starts_with_dir(path, f) && f.size() + 1 > best) {
        best = f.size() + 1;
        base = f;
      }
  }
  if (best == 0) return false;
  // A path that is exactly the base leaves an empty rest.
  rest = path.size() > base.size() ? path.substr(base.size()) : std::string();
  return true;
}

// The walk a directory at a time: each name opened relative to the one
// before it, never through a link, never upwards.
int open_by_components(int base_fd, const std::string& rest) {
  // Works on a duplicate so that each step can close the descriptor before it without closing the
  // caller's base_fd; if the dup fails, the loop is skipped and -1 is returned.
  int cur = ::fcntl(base_fd, F_DUPFD_CLOEXEC, 0);
  for (size_t i = 0; cur >= 0 && i < rest.size();) {
    size_t j = rest.find('/', i);
    if (j == std::string::npos) j = rest.size();
    const std::string c = rest.substr(i, j - i);
    i = j + 1;
    // Empty names from doubled or trailing slashes, and ".", stay where the walk is.
    if (c.empty() || c == ".") continue;
    if (c == "..") {
      ::close(cur);
      // EXDEV is one of the two codes the constructor turns into EACCES.
      errno = EXDEV;
      return -1;
    }
    const int next = ::openat(cur, c.c_str(), kDirFlags);
    // Saved now, because fstatat and close below may overwrite errno.
    int err = errno;
    struct stat st;
    // A link fails the O_NOFOLLOW | O_DIRECTORY open as ENOTDIR; this tells it apart from a true
    // non-directory and reports it as ELOOP, which the constructor maps to EACCES.
    if (next < 0 && err == ENOTDIR && ::fstatat(cur, c.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode))
      err = ELOOP;
    ::close(cur);
    if (next < 0) {
      errno = err;
      return -1;
    }
    cur = next;
  }
  return cur;
}

int open_beneath(int base_fd, const std::string& rest) {
  if (!g_by_components.load()) {
    open_how how{};
    how.flags = kDirFlags;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
    // openat2 with an empty path fails, so "." names the base itself.
    const std::string r = rest.empty() ? std::string(".") : rest;
    // A rename anywhere on the system while a ".." is resolved makes the
    // kernel answer EAGAIN rather than vouch for the climb: ask again, and
    // on a system that renames without pause take the walk, which checks
    // each step itself.
    constexpr int kTries = 16;
    for (int tries = 1;; ++tries) {
      // Called through syscall directly, so a missing kernel call shows up as ENOSYS and not as a
      // link error.
      const long fd = ::syscall(SYS_openat2, base_fd, r.c_str(), &how, sizeof how);
      if (fd >= 0) return int(fd);
      if (errno != EAGAIN || tries == kTries) break;
    }
    // A kernel without it, or a sandbox that forbids it: the walk.
    if (errno != ENOSYS && errno != EPERM && errno != E2BIG && errno != EAGAIN) return -1;
  }
  return open_by_components(base_fd, rest);
}

// A single name directly in the directory. An embedded NUL is refused because c_str() would cut
// the name short there.
bool plain(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
         name.find('\0') == std::string::npos;
}

// Entries are read in full before any is removed, so deletions do not disturb readdir. Nothing is
// followed: non-directories and links are unlinked, and directories are opened with O_NOFOLLOW.
int remove_tree_at(int dir, const std::string& name, int depth) {
  struct stat st;
  if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return errno;
  if (!S_ISDIR(st.st_mode)) return ::unlinkat(dir, name.c_str(), 0) == 0 ? 0 : errno;
  // Directories more than sixteen levels below the named one are refused, which bounds the
  // recursion.
  if (depth > 16) return ELOOP;
  const int sub = ::openat(dir, name.c_str(), kDirFlags);
  if (sub < 0) return errno;
  DIR* d = ::fdopendir(sub);
  if (!d) {
    const int err = errno;
    ::close(sub);
    return err;
  }
  std::vector<std::string> entries;
  while (const dirent* e = ::readdir(d)) {
    const std::string n = e->d_name;
    if (n != "." && n != "..") entries.push_back(n);
  }
  int err = 0;
  for (const std::string& n : entries)
    if (const int e = remove_tree_at(::dirfd(d), n, depth + 1); e && e != ENOENT) err = e;
  ::closedir(d);
  // The directory itself is removed only when every child went.
  if (err) return err;
  return ::unlinkat(dir, name.c_str(), AT_REMOVEDIR) == 0 ? 0 : errno;
}

}  // namespace

void set_open_beneath_by_components(bool on) { g_by_components = on; }

InsideDir::InsideDir(const std::string& host_dir) {
  std::string base, rest;
  // An empty host path means the current directory.
  if (!split_at_base(host_dir.empty() ? std::string(".") : host_dir, base, rest)) {
    error_ = EACCES;
    return;
  }
  // The base itself is the installation's own configuration, followed as
  // it is set; below it nothing is.
  const int base_fd = ::open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (base_fd < 0) {
    error_ = errno;
    return;
  }
  while (!rest.empty() && rest.front() == '/') rest.erase(0, 1);
  fd_ = open_beneath(base_fd, rest);
  // ELOOP (a link) and EXDEV (a climb out) both become EACCES; ENOENT and others pass through.
  error_ = fd_ >= 0 ? 0 : (errno == ELOOP || errno == EXDEV) ? EACCES : errno;
  // A link as the last name is refused as "not a directory": it is a link
  // all the same.
  struct stat st;
  if (error_ == ENOTDIR && ::fstatat(base_fd, rest.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode))
    error_ = EACCES;
  ::close(base_fd);
}

InsideDir::~InsideDir() {
  if (fd_ >= 0) ::close(fd_);
}

InsideDir::InsideDir(InsideDir&& o) noexcept : fd_(o.fd_), error_(o.error_) {
  o.fd_ = -1;
  // The source is left like a default-constructed one, not ok() with EBADF.
  o.error_ = EBADF;
}

InsideDir& InsideDir::operator=(InsideDir&& o) noexcept {
  if (this != &o) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = o.fd_, error_ = o.error_;
    o.fd_ = -1, o.error_ = EBADF;
  }
  return *this;
}

InsideDir InsideDir::configured(const std::string& host_dir, bool create) {
  InsideDir d;
  // A failed mkdir, for example because the directory exists, is not checked; the open below
  // reports what matters.
  if (create) ::mkdir(host_dir.c_str(), 0777);
  d.fd_ = ::open(host_dir.c_str(), kDirFlags);
  // The last name must be a real directory: a link (ELOOP) or anything else that is not a
  // directory (ENOTDIR) answers EACCES.
  d.error_ = d.fd_ >= 0 ? 0 : (errno == ELOOP || errno == ENOTDIR) ? EACCES : errno;
  return d;
}

InsideDir InsideDir::copy() const {
  InsideDir d;
  d.error_ = error_;
  if (ok()) {
    // A duplicate of the held descriptor, so even a rename of the path cannot make the copy a
    // different directory.
    d.fd_ = ::fcntl(fd_, F_DUPFD_CLOEXEC, 0);
    d.error_ = d.fd_ >= 0 ? 0 : errno;
  }
  return d;
}

InsideDir InsideDir::copy_of(int dir_fd) {
  InsideDir held;
  held.fd_ = dir_fd;
  held.error_ = 0;
  InsideDir d = held.copy();
  // Cleared before held is destroyed, so the caller's dir_fd is not closed.
  held.fd_ = -1;
  return d;
}

bool InsideDir::is(const InsideDir& other) const {
  struct stat a, b;
  return ok() && other.ok() && ::fstat(fd_, &a) == 0 && ::fstat(other.fd_, &b) == 0 && a.st_dev == b.st_dev &&
         a.st_ino == b.st_ino;
}

std::vector<std::string> InsideDir::names() const {
  std::vector<std::string> out;
  if (!ok()) return out;
  // A fresh descriptor for "." that fdopendir and closedir own, so fd_ stays open and its read
  // position untouched.
  const int own = ::openat(fd_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (own < 0) return out;
  DIR* d = ::fdopendir(own);
  if (!d) {
    ::close(own);
    return out;
  }
  while (const dirent* e = ::readdir(d)) {
    const std::string n = e->d_name;
    if (n != "." && n != "..") out.push_back(n);
  }
  ::closedir(d);
  return out;
}

std::string InsideDir::name_on_disk(std::string_view name852) const {
  const std::string utf8 = cp::to_utf8(name852, cp::Controls::Keep);
  // The exact spelling wins when it exists. Otherwise, with entries "abc" and "Abc" both folding
  // to the wanted name, "Abc" is chosen because 'A' sorts before 'a'. With no match, the UTF-8
  // spelling is returned although nothing bears it.
  if (exists(utf8)) return utf8;
  // The first by byte order that differs only in case, as the paths find it.
  std::string best;
  const std::string want = fold_name(name852);
  for (const std::string& n : names())
    if (fold_name(from_host_name(n)) == want && (best.empty() || n < best)) best = n;
  return best.empty() ? utf8 : best;
}

bool InsideDir::look(const std::string& name, struct stat& st) const {
  // Only names directly in this directory; a link reports itself.
  return ok() && plain(name) && ::fstatat(fd_, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
}

bool InsideDir::exists(const std::string& name) const {
  struct stat st;
  return look(name, st);
}

bool InsideDir::same_file(const std::string& a, const std::string& b) const {
  struct stat x, y;
  // Hard links to one inode are the same file; a symbolic link and its target are not, because
  // neither is followed.
  return look(a, x) && look(b, y) && x.st_dev == y.st_dev && x.st_ino == y.st_ino;
}

int InsideDir::remove(const std::string& name) const {
  if (!ok()) return error_;
  if (!plain(name)) return EINVAL;
  return files::remove_to_disk_at(fd_, name);
}

int InsideDir::rename_noreplace(const std::string& from, const InsideDir& to_dir, const std::string& to) const {
  if (!ok()) return error_;
  if (!to_dir.ok()) return to_dir.error_;
  if (!plain(from) || !plain(to)) return EINVAL;
  return files::rename_noreplace_at(fd_, from, to_dir.fd_, to);
}

int InsideDir::rename_over(const std::string& from, const std::string& to) const {
  if (!ok()) return error_;
  if (!plain(from) || !plain(to)) return EINVAL;
  // Unlike rename_noreplace, an existing target is replaced silently.
  return ::renameat(fd_, from.c_str(), fd_, to.c_str()) == 0 ? 0 : errno;
}

int InsideDir::open(const std::string& name, int flags, unsigned mode) const {
  if (!ok() || !plain(name)) {
    // EINVAL for a bad name; otherwise the error the directory failed to open with.
    errno = ok() ? EINVAL : error_;
    return -1;
  }
  // Never waits for a FIFO's other end; only a plain file is handed back.
  const int fd = ::openat(fd_, name.c_str(), (flags & ~O_TRUNC) | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, mode);
  if (fd < 0) {
    if (errno == ELOOP || errno == ENXIO) errno = EACCES;
    return -1;
  }
  auto refuse = [fd](int err) {
    ::close(fd);
    errno = err;
    return -1;
  };
  struct stat st;
  if (::fstat(fd, &st) != 0) return refuse(errno);
  if (!S_ISREG(st.st_mode)) return refuse(S_ISDIR(st.st_mode) ? EISDIR : EACCES);
  // The non-blocking mode added above is dropped again unless the caller asked for it.
  if (!(flags & O_NONBLOCK) && ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) return refuse(errno);
  if ((flags & O_TRUNC) && ::ftruncate(fd, 0) != 0) return refuse(errno);
  return fd;
}

int InsideDir::replace_from(int from_fd, const std::string& name, files::Flush flush,
                            const files::Copied& copied) const {
  if (!ok()) return error_;
  if (!plain(name)) return EINVAL;
  return files::atomic_copy_at(fd_, name, from_fd, flush, copied);
}

int InsideDir::replace(const std::string& name, std::string_view bytes, files::Flush flush, int* held,
                       bool replace) const {
  if (!ok()) return error_;
  if (!plain(name)) return EINVAL;
  return files::atomic_write_at(fd_, name, bytes, flush, held, replace);
}

int InsideDir::sweep(std::string_view prefix, std::string_view ext, const std::function<bool(int fd)>& may_go) const {
  // A directory that is not held sweeps nothing and answers 0.
  return ok() ? files::stray_temporaries_at(fd_, prefix, ext, true, may_go) : 0;
}

InsideDir InsideDir::sub(const std::string& name) const {
  InsideDir d;
  if (!ok()) {
    d.error_ = error_;
    return d;
  }
  if (!plain(name)) {
    d.error_ = EINVAL;
    return d;
  }
  d.fd_ = ::openat(fd_, name.c_str(), kDirFlags);
  d.error_ = d.fd_ >= 0 ? 0 : errno == ELOOP ? EACCES : errno;
  return d;
}

int InsideDir::open_unnamed(int flags) const {
  if (!ok()) {
    errno = error_;
    return -1;
  }
  // O_TMPFILE needs write access in flags (O_WRONLY or O_RDWR); the file is created with mode
  // 0600.
  return ::openat(fd_, ".", O_TMPFILE | flags | O_CLOEXEC, 0600);
}

int InsideDir::remove_tree(const std::string& name) const {
  if (!ok()) return error_;
  if (!plain(name)) return EINVAL;
  const int err = remove_tree_at(fd_, name, 0);
  // Flushes the removal of the name only after the whole tree went.
  if (!err) sync();
  return err;
}

int InsideDir::make_dir(const std::string& name, unsigned mode) const {
  if (!ok()) return error_;
  if (!plain(name)) return EINVAL;
  if (::mkdirat(fd_, name.c_str(), mode) != 0) return errno;
  sync();
  return 0;
}

int InsideDir::remove_empty_dir(const std::string& name) const {
  if (!ok()) return error_;
  if (!plain(name)) return EINVAL;
  if (::unlinkat(fd_, name.c_str(), AT_REMOVEDIR) != 0) return errno;
  sync();
  return 0;
}

void InsideDir::sync() const {
  if (ok()) ::fsync(fd_);
}

}  // namespace kpr::paths
