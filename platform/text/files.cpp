#include "platform/text/files.h"
#include "platform/text/inside_dir.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <vector>

namespace kpr::files {

namespace {

bool write_fully(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

}  // namespace

std::string directory_of(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string file_name_of(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

void sync_dir(const std::string& dir) {
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    ::fsync(fd);
    ::close(fd);
  }
}

int remove_to_disk(const std::string& path) {
  if (::unlink(path.c_str()) != 0) return errno;
  sync_dir(directory_of(path));
  return 0;
}

namespace {

std::atomic<unsigned> g_temp_counter{0};

// A name tried for a temporary: prefix + six hexadecimal digits + ext.
std::string temp_name(std::string_view prefix, std::string_view ext, unsigned seed) {
  char part[8];
  std::snprintf(part, sizeof part, "%06X", (seed + g_temp_counter.fetch_add(1) * 40503u) & 0xFFFFFF);
  std::string name(prefix);
  name.append(part).append(ext);
  return name;
}

std::string joined(const std::string& dir, const std::string& name) {
  std::string path = dir.empty() ? std::string(".") : dir;
  if (path.back() != '/') path += '/';
  return path + name;
}

unsigned temp_seed() {
  return static_cast<unsigned>(::getpid()) * 2654435761u ^
         static_cast<unsigned>(std::chrono::steady_clock::now().time_since_epoch().count());
}

}  // namespace

TempFile create_exclusive_temp(const std::string& dir, std::string_view prefix, std::string_view ext) {
  TempFile t;
  const unsigned seed = temp_seed();
  for (int attempt = 0; attempt < 1000; ++attempt) {
    std::string path = joined(dir, temp_name(prefix, ext, seed));
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) {
      t.fd = fd;
      t.path = std::move(path);
      return t;
    }
    if (errno != EEXIST) {
      t.error = errno;
      return t;
    }
  }
  t.error = EEXIST;
  return t;
}

namespace {

// A new file in a directory held open, held from before it has a name
// (an unnamed file, held, then named), so that nobody clearing away strays
// at that instant takes it for a dead writer's; where the file system
// makes no unnamed files it is held just after it is made. Answers the
// descriptor, its name in `name`, or -1 with errno.
int held_temp_at(int dir_fd, std::string_view prefix, std::string_view ext, std::string& name) {
  const unsigned seed = temp_seed();
  const int fd = ::openat(dir_fd, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
  if (fd >= 0) {
    hold_temporary(fd);
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    for (int attempt = 0; attempt < 1000; ++attempt) {
      name = temp_name(prefix, ext, seed);
      if (::linkat(AT_FDCWD, self.c_str(), dir_fd, name.c_str(), AT_SYMLINK_FOLLOW) == 0) return fd;
      if (errno != EEXIST) break;
    }
    ::close(fd);
  }
  for (int attempt = 0; attempt < 1000; ++attempt) {
    name = temp_name(prefix, ext, seed);
    const int made = ::openat(dir_fd, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (made >= 0) {
      hold_temporary(made);
      return made;
    }
    if (errno != EEXIST) return -1;
  }
  errno = EEXIST;
  return -1;
}

// Whether the name in the directory is still the file held open.
bool still_named(int dir_fd, const std::string& name, int fd) {
  struct stat named, held;
  return ::fstatat(dir_fd, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 && ::fstat(fd, &held) == 0 &&
         named.st_dev == held.st_dev && named.st_ino == held.st_ino;
}

// A temporary of ours given up: its name goes only while it is still ours.
void drop_temp(int dir_fd, const std::string& name, int fd) {
  if (still_named(dir_fd, name, fd)) ::unlinkat(dir_fd, name.c_str(), 0);
}

int open_dir(const std::string& dir) {
  return ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

}  // namespace

TempFile create_held_temp(const std::string& dir, std::string_view prefix, std::string_view ext) {
  const int dir_fd = open_dir(dir);
  if (dir_fd < 0) {
    TempFile t;
    t.error = errno;
    return t;
  }
  TempFile t = create_held_temp_at(dir_fd, prefix, ext);
  if (t.fd >= 0) t.path = joined(dir, t.path);
  ::close(dir_fd);
  return t;
}

TempFile create_held_temp_at(int dir_fd, std::string_view prefix, std::string_view ext) {
  TempFile t;
  std::string name;
  t.fd = held_temp_at(dir_fd, prefix, ext, name);
  if (t.fd < 0)
    t.error = errno;
  else
    t.path = std::move(name);
  return t;
}

int held_temporary_at(int dir_fd, const std::string& name, std::string& temp) {
  return held_temp_at(dir_fd, temporary_prefix(name), ".tmp", temp);
}

void hold_temporary(int fd) {
  struct flock l {};
  l.l_type = F_WRLCK;
  l.l_whence = SEEK_SET;
  ::fcntl(fd, F_OFD_SETLK, &l);
}

bool temporary_left(int fd) {
  struct flock l {};
  l.l_type = F_WRLCK;
  l.l_whence = SEEK_SET;
  return ::fcntl(fd, F_OFD_SETLK, &l) == 0;
}

std::string temporary_prefix(std::string_view name) { return "." + std::string(name.substr(0, 16)) + "."; }

int stray_temporaries_at(int dir_fd, std::string_view prefix, std::string_view ext, bool remove,
                         const std::function<bool(int fd)>& may_go) {
  auto same = [](std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
             return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
  };
  // Listed through a description of its own, so that the held one's
  // position is nobody's concern.
  const int list_fd = ::openat(dir_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  DIR* d = list_fd >= 0 ? ::fdopendir(list_fd) : nullptr;
  if (!d) {
    if (list_fd >= 0) ::close(list_fd);
    return 0;
  }
  std::vector<std::string> names;
  while (const dirent* e = ::readdir(d)) {
    std::string_view n = e->d_name;
    // The unique part is six hexadecimal digits.
    if (n.size() != prefix.size() + 6 + ext.size() || !same(n.substr(0, prefix.size()), prefix) ||
        !same(n.substr(n.size() - ext.size()), ext))
      continue;
    std::string_view part = n.substr(prefix.size(), 6);
    if (std::all_of(part.begin(), part.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); }))
      names.emplace_back(n);
  }
  ::closedir(d);
  if (!remove) return int(names.size());
  for (const std::string& n : names) {
    // Only a file this sweep holds is a dead writer's (a live one holds
    // its temporary until it has its own name), and it goes only while the
    // name is still that very file: meanwhile it may have been renamed into
    // place and another file given the name.
    const int fd = ::openat(dir_fd, n.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) continue;
    struct stat st;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && temporary_left(fd) && (!may_go || may_go(fd)) &&
        still_named(dir_fd, n, fd))
      ::unlinkat(dir_fd, n.c_str(), 0);
    ::close(fd);
  }
  return int(names.size());
}

int stray_temporaries(const std::string& dir, std::string_view prefix, std::string_view ext, bool remove,
                      const std::function<bool(int fd)>& may_go) {
  // The directory is opened once: what is looked at and what is removed
  // are in it, whatever its name leads to meanwhile.
  const int dir_fd = open_dir(dir);
  if (dir_fd < 0) return 0;
  const int found = stray_temporaries_at(dir_fd, prefix, ext, remove, may_go);
  ::close(dir_fd);
  return found;
}

namespace {

std::function<void()> g_before_rename_hook;

}  // namespace

void set_before_rename_hook_for_tests(std::function<void()> hook) { g_before_rename_hook = std::move(hook); }

namespace {

// A file written whole under a temporary name beside its own and renamed
// over it (or given the name only when none stands there): fill writes the
// contents and answers 0 or errno. The temporary stays held until it has
// its name, so that no sweep takes it for a dead writer's meanwhile; with
// held it stays open, and held, for the caller.
template <class Fill>
int replace_through_temp(int dir_fd, const std::string& name, Flush flush, int* held, bool replace, Fill fill) {
  std::string temp;
  const int fd = held_temp_at(dir_fd, temporary_prefix(name), ".tmp", temp);
  if (fd < 0) return errno;
  struct stat st;
  if (::fstatat(dir_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode))
    ::fchmod(fd, st.st_mode & 07777);
  int err = fill(fd);
  if (!err && flush == Flush::ToDisk && ::fsync(fd) != 0) err = errno;
  if (!err && g_before_rename_hook) g_before_rename_hook();
  if (!err)
    err = replace ? (::renameat(dir_fd, temp.c_str(), dir_fd, name.c_str()) != 0 ? errno : 0)
                  : rename_noreplace_at(dir_fd, temp, dir_fd, name);
  if (err) {
    drop_temp(dir_fd, temp, fd);
    ::close(fd);
    return err;
  }
  if (flush == Flush::ToDisk) ::fsync(dir_fd);
  if (held)
    *held = fd;
  else
    ::close(fd);
  return 0;
}

template <class Fill>
int replace_through_temp(const std::string& path, Flush flush, int* held, bool replace, Fill fill) {
  const int dir_fd = open_dir(directory_of(path));
  if (dir_fd < 0) return errno;
  const int err = replace_through_temp(dir_fd, file_name_of(path), flush, held, replace, fill);
  ::close(dir_fd);
  return err;
}

int copy_rest(int from_fd, int fd, const Copied& copied = {}) {
  // Written behind in pieces of this size: each piece is sent to the disk
  // once written, and the one before it waited for.
  constexpr off_t kBehind = off_t(8) << 20;
  std::vector<char> buf(65536);
  off_t written = 0, sent = 0, waited = 0;
  for (;;) {
    const ssize_t n = read_up_to(from_fd, buf.data(), buf.size());
    if (n < 0) return errno;
    if (n == 0) return 0;
    if (!write_fully(fd, std::string_view(buf.data(), size_t(n)))) return errno;
    if (!copied) continue;
    written += n;
    if (written - sent >= kBehind) {
      ::sync_file_range(fd, sent, written - sent, SYNC_FILE_RANGE_WRITE);
      if (sent > waited)
        ::sync_file_range(fd, waited, sent - waited,
                          SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER);
      waited = sent;
      sent = written;
    }
    copied(size_t(n));
  }
}

}  // namespace

int atomic_write(const std::string& path, std::string_view bytes, Flush flush, int* held, bool replace) {
  return replace_through_temp(path, flush, held, replace,
                              [&](int fd) { return write_fully(fd, bytes) ? 0 : errno; });
}

int atomic_write_at(int dir_fd, const std::string& name, std::string_view bytes, Flush flush, int* held,
                    bool replace) {
  return replace_through_temp(dir_fd, name, flush, held, replace,
                              [&](int fd) { return write_fully(fd, bytes) ? 0 : errno; });
}

int atomic_copy_at(int dir_fd, const std::string& name, int from_fd, Flush flush, const Copied& copied) {
  return replace_through_temp(dir_fd, name, flush, nullptr, true,
                              [&](int fd) { return copy_rest(from_fd, fd, copied); });
}

bool can_create_in_at(int dir_fd, std::string_view prefix, std::string_view ext) {
  if (dir_fd < 0) return false;
  const int fd = ::openat(dir_fd, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd >= 0) {
    ::close(fd);
    return true;
  }
  if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return false;
  std::string name;
  const int made = held_temp_at(dir_fd, prefix, ext, name);
  if (made < 0) return false;
  drop_temp(dir_fd, name, made);
  ::close(made);
  return true;
}

bool can_create_in(const std::string& dir, std::string_view prefix, std::string_view ext) {
  const int dir_fd = open_dir(dir);
  const bool can = can_create_in_at(dir_fd, prefix, ext);
  if (dir_fd >= 0) ::close(dir_fd);
  return can;
}

ssize_t read_up_to(int fd, char* out, size_t size) {
  size_t got = 0;
  while (got < size) {
    const ssize_t n = ::read(fd, out + got, size - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return -1;
    if (n == 0) break;
    got += size_t(n);
  }
  return ssize_t(got);
}

int atomic_copy(int from_fd, const std::string& path, Flush flush) {
  return replace_through_temp(path, flush, nullptr, true, [&](int fd) { return copy_rest(from_fd, fd); });
}

namespace {

// -1 not yet known, 0 the system's rename, 1 link and unlink.
std::atomic<int> g_rename_by_link{-1};

bool rename_by_link() {
  int on = g_rename_by_link.load();
  if (on < 0) {
    const char* env = std::getenv("KPR_RENAME_BY_LINK");
    on = env && env[0] == '1' ? 1 : 0;
    int unknown = -1;
    g_rename_by_link.compare_exchange_strong(unknown, on);
    on = g_rename_by_link.load();
  }
  return on == 1;
}

}  // namespace

void set_rename_by_link(bool on) { g_rename_by_link = on ? 1 : 0; }

bool same_file(const std::string& a, const std::string& b) {
  struct stat x, y;
  return ::lstat(a.c_str(), &x) == 0 && ::lstat(b.c_str(), &y) == 0 && x.st_dev == y.st_dev && x.st_ino == y.st_ino;
}

namespace {

// Two entries of one file, never one entry spelled twice ("a" and "./a"),
// which would lose the file when one went.
bool two_names_of_one_file(const std::string& a, const std::string& b) {
  struct stat st;
  if (!same_file(a, b) || ::lstat(a.c_str(), &st) != 0 || st.st_nlink < 2) return false;
  std::error_code ec;
  const auto x = std::filesystem::absolute(a, ec).lexically_normal(), y = std::filesystem::absolute(b, ec).lexically_normal();
  return !ec && x != y;
}

// The same for names in directories held open: one entry is one name in
// one directory.
bool two_names_of_one_file_at(int a_dir, const std::string& a, int b_dir, const std::string& b) {
  struct stat x, y, dx, dy;
  if (::fstatat(a_dir, a.c_str(), &x, AT_SYMLINK_NOFOLLOW) != 0 ||
      ::fstatat(b_dir, b.c_str(), &y, AT_SYMLINK_NOFOLLOW) != 0 || x.st_dev != y.st_dev || x.st_ino != y.st_ino ||
      x.st_nlink < 2)
    return false;
  if (::fstat(a_dir, &dx) != 0 || ::fstat(b_dir, &dy) != 0) return false;
  return dx.st_dev != dy.st_dev || dx.st_ino != dy.st_ino || a != b;
}

}  // namespace

int rename_noreplace(const std::string& from, const std::string& to) {
  int err = EINVAL;
  if (!rename_by_link()) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
    err = errno;
  }
  if (err == EINVAL || err == ENOSYS) {
    // File systems without the flag: a hard link fails on an existing target
    // just the same, and the old name is dropped only once the new one exists.
    if (::link(from.c_str(), to.c_str()) == 0) {
      ::unlink(from.c_str());
      return 0;
    }
    err = errno;
  }
  // Both names on one file: the same rename cut off between its link and
  // its unlink. Only the old name goes.
  if (err == EEXIST && two_names_of_one_file(from, to)) return ::unlink(from.c_str()) == 0 ? 0 : errno;
  return err;
}

int rename_noreplace_at(int from_dir, const std::string& from, int to_dir, const std::string& to) {
  if (from_dir == AT_FDCWD && to_dir == AT_FDCWD) return rename_noreplace(from, to);
  int err = EINVAL;
  if (!rename_by_link()) {
    if (::renameat2(from_dir, from.c_str(), to_dir, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
    err = errno;
  }
  if (err == EINVAL || err == ENOSYS) {
    if (::linkat(from_dir, from.c_str(), to_dir, to.c_str(), 0) == 0) {
      ::unlinkat(from_dir, from.c_str(), 0);
      return 0;
    }
    err = errno;
    // A directory has no second name: it is renamed when nothing bears
    // the new name, in the directories held, so that only what is done in
    // them meanwhile could come between the look and the rename.
    struct stat st;
    if (err == EPERM && ::fstatat(from_dir, from.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode)) {
      if (::fstatat(to_dir, to.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) return EEXIST;
      return ::renameat(from_dir, from.c_str(), to_dir, to.c_str()) == 0 ? 0 : errno;
    }
  }
  if (err == EEXIST && two_names_of_one_file_at(from_dir, from, to_dir, to))
    return ::unlinkat(from_dir, from.c_str(), 0) == 0 ? 0 : errno;
  return err;
}

int remove_to_disk_at(int dir, const std::string& name) {
  if (::unlinkat(dir, name.c_str(), 0) != 0) return errno;
  ::fsync(dir);
  return 0;
}

int read_fd(int fd, std::string& out, size_t most) {
  out.clear();
  struct stat st;
  // The size the file says it has is only a first guess: it may grow.
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    if (uint64_t(st.st_size) > most) return EFBIG;
    out.reserve(size_t(st.st_size));
  }
  char buf[65536];
  for (;;) {
    const size_t room = most - out.size();
    ssize_t n = ::read(fd, buf, room < sizeof buf ? room + 1 : sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      out.clear();
      return errno;
    }
    if (n == 0) return 0;
    if (size_t(n) > room) {
      out.clear();
      out.shrink_to_fit();
      return EFBIG;
    }
    out.append(buf, static_cast<size_t>(n));
  }
}

int read_all(const std::string& path, std::string& out, size_t most) {
  out.clear();
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return errno;
  struct stat st;
  int err = ::fstat(fd, &st) != 0 ? errno : !S_ISREG(st.st_mode) ? (S_ISDIR(st.st_mode) ? EISDIR : EACCES) : 0;
  if (!err) {
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    err = read_fd(fd, out, most);
  }
  ::close(fd);
  return err;
}

int open_device_for_reading(const char* path) {
  const int fd = ::open(path, O_RDONLY | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode)) {
    ::close(fd);
    errno = EACCES;
    return -1;
  }
  return fd;
}

int dos_error_code(int e) {
  switch (e) {
    case 0: return 0;
    case ENOSYS: return 1;                       // invalid function
    case ENOENT: return 2;                       // file not found
    case ENOTDIR: return 3;                      // path not found
    case EMFILE: case ENFILE: return 4;          // too many open files
    case EACCES: case EPERM: case EROFS: case EISDIR: return 5;  // access denied
    case EBADF: return 6;                        // invalid handle
    case ENOMEM: return 8;                       // not enough memory
    case ENOEXEC: return 11;                     // bad format
    case ENODEV: case ENXIO: return 15;          // invalid drive
    case EXDEV: return 17;                       // not the same device
    case EIO: return 31;                         // general failure
    case EBUSY: case ETXTBSY: return 32;         // sharing violation
    case EAGAIN: case EDEADLK: case ENOLCK: return 33;  // lock violation
    case ENOSPC: case EDQUOT: return 29;         // write fault: the disk is full
    case ENOTEMPTY: return 5;                    // as DOS answers removing a full directory
    case EEXIST: return 80;                      // file exists
    case ENAMETOOLONG: case ELOOP: return 3;     // path not found
    case EINVAL: return 87;                      // invalid parameter
    default: return 31;
  }
}

int dos_error_code(int e, const std::string& path) {
  if (e == ENOENT) {
    struct stat st;
    std::string dir = directory_of(path);
    if (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return 3;
  }
  return dos_error_code(e);
}

int write_pieces(int fd, std::span<const iovec> pieces, uint64_t offset) {
  std::vector<iovec> left;
  for (;;) {
    // Empty pieces write nothing and are no sign of a full disk.
    while (!pieces.empty() && pieces.front().iov_len == 0) pieces = pieces.subspan(1);
    if (pieces.empty()) break;
    const size_t n = std::min<size_t>(pieces.size(), IOV_MAX);
    ssize_t done = ::pwritev(fd, pieces.data(), int(n), off_t(offset));
    if (done < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (done == 0) return ENOSPC;
    offset += uint64_t(done);
    // Whole pieces written drop out; a piece cut short goes on from where
    // the write stopped, from a copy of the list.
    size_t i = 0;
    while (i < n && size_t(done) >= pieces[i].iov_len) done -= ssize_t(pieces[i++].iov_len);
    if (done > 0) {
      std::vector<iovec> rest(pieces.begin() + ptrdiff_t(i), pieces.end());
      rest[0].iov_base = static_cast<char*>(rest[0].iov_base) + done;
      rest[0].iov_len -= size_t(done);
      left.swap(rest);
      pieces = left;
      continue;
    }
    pieces = pieces.subspan(i);
  }
  return 0;
}

}  // namespace kpr::files
