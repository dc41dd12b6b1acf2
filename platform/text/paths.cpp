#include "platform/text/paths.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <map>

#include "platform/core/cp852.h"
#include "platform/core/variables.h"
#include "platform/text/codepage.h"
#include "platform/text/files.h"
#include "platform/text/inside_dir.h"

namespace kpr::paths {

namespace {

struct State {
  std::string root;
  std::map<char, std::string> drives;
  char current = 'C';
};

State& state() {
  static State s = [] {
    State st;
    char buf[4096];
    st.root = ::getcwd(buf, sizeof buf) ? buf : ".";
    return st;
  }();
  return s;
}

char upper_ascii(char c) { return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c; }
bool is_sep(char c) { return c == '\\' || c == '/'; }

char32_t upper_unicode(char32_t u) {
  if (u >= 'a' && u <= 'z') return u - 0x20;
  if (u >= 0xE0 && u <= 0xFE && u != 0xF7) return u - 0x20;
  if (u == 0xFF) return 0x178;
  if ((u >= 0x100 && u <= 0x137) || (u >= 0x14A && u <= 0x177)) return (u & 1) ? u - 1 : u;
  if ((u >= 0x139 && u <= 0x148) || (u >= 0x179 && u <= 0x17E)) return (u & 1) ? u : u - 1;
  return u;
}

// Upper case of every code-page-852 byte, Polish and other accented letters included.
const std::array<unsigned char, 256>& fold_table() {
  static const auto table = [] {
    std::array<unsigned char, 256> t{};
    for (int b = 0; b < 256; ++b) {
      int up = cp::from_unicode(upper_unicode(cp::to_unicode(static_cast<unsigned char>(b), cp::Controls::Keep)));
      t[b] = static_cast<unsigned char>(up >= 0 ? up : b);
    }
    return t;
  }();
  return table;
}

std::string fold(std::string_view s) {
  std::string r(s);
  for (auto& c : r) c = static_cast<char>(fold_table()[static_cast<unsigned char>(c)]);
  return r;
}

std::string join(const std::string& dir, const std::string& name) {
  if (dir.empty()) return name;
  if (dir.back() == '/') return dir + name;
  return dir + "/" + name;
}

// The on-disk spelling of a name in a directory: the exact name when it
// exists, else the first (by byte order) that differs only in case.
std::optional<std::string> match_in_dir(const std::string& dir, std::string_view name852,
                                        const std::string& name_utf8) {
  struct stat st;
  if (::lstat(join(dir, name_utf8).c_str(), &st) == 0) return name_utf8;
  DIR* d = ::opendir(dir.empty() ? "." : dir.c_str());
  if (!d) return std::nullopt;
  std::optional<std::string> best;
  std::string want = fold(name852);
  while (dirent* e = ::readdir(d)) {
    std::string_view n = e->d_name;
    if (n == "." || n == "..") continue;
    if (fold(from_host_name(n)) == want && (!best || n < *best)) best = std::string(n);
  }
  ::closedir(d);
  return best;
}

bool starts_with_dir(std::string_view path, std::string_view dir) {
  if (dir.empty() || path.substr(0, dir.size()) != dir) return false;
  return path.size() == dir.size() || path[dir.size()] == '/' || dir.back() == '/';
}

// The directories a name may lead into: the root, the drives' own
// directories and the current directory.
std::vector<std::string> bases() {
  std::vector<std::string> b{root()};
  for (auto& [letter, dir] : state().drives) b.push_back(dir);
  char buf[4096];
  if (::getcwd(buf, sizeof buf)) b.push_back(buf);
  return b;
}

// The base a host path starts with, if any.
std::optional<std::string> host_base_of(std::string_view p) {
  if (p.empty() || p.front() != '/') return std::nullopt;
  if (starts_with_dir(p, root())) return root();
  for (auto& [letter, dir] : state().drives)
    if (starts_with_dir(p, dir)) return dir;
  return std::nullopt;
}

// Whether a run of names separated by "\" or "/" climbs above where it starts.
bool climbs_out(std::string_view rest) {
  int depth = 0;
  for (size_t i = 0; i < rest.size();) {
    size_t j = i;
    while (j < rest.size() && !is_sep(rest[j])) ++j;
    std::string_view c = rest.substr(i, j - i);
    i = j + 1;
    if (c.empty() || c == ".") continue;
    if (c == "..") {
      if (--depth < 0) return true;
    } else {
      ++depth;
    }
  }
  return false;
}

// A host path below `base` with "." and ".." taken out, never above base.
std::string normalised_below(const std::string& base, std::string_view rest) {
  std::vector<std::string_view> parts;
  for (size_t i = 0; i < rest.size();) {
    size_t j = i;
    while (j < rest.size() && rest[j] != '/') ++j;
    std::string_view c = rest.substr(i, j - i);
    i = j + 1;
    if (c.empty() || c == ".") continue;
    if (c == "..") {
      if (!parts.empty()) parts.pop_back();
      continue;
    }
    parts.push_back(c);
  }
  std::string out = base;
  for (auto c : parts) out = join(out, std::string(c));
  if (!rest.empty() && rest.back() == '/' && out.back() != '/') out += '/';
  return out;
}

bool resolved_inside(const std::string& resolved) {
  char buf[PATH_MAX];
  for (auto& b : bases())
    if (::realpath(b.c_str(), buf) && starts_with_dir(resolved, buf)) return true;
  return false;
}

}  // namespace

std::vector<std::string> installation_bases() { return bases(); }

void set_root(std::string host_dir) {
  while (host_dir.size() > 1 && host_dir.back() == '/') host_dir.pop_back();
  state().root = std::move(host_dir);
}

const std::string& root() { return state().root; }

void set_drive(char letter, std::string host_dir) {
  letter = upper_ascii(letter);
  while (host_dir.size() > 1 && host_dir.back() == '/') host_dir.pop_back();
  if (host_dir.empty())
    state().drives.erase(letter);
  else
    state().drives[letter] = std::move(host_dir);
}

void set_current_drive(char letter) { state().current = upper_ascii(letter); }
char current_drive() { return state().current; }

std::string from_host_name(std::string_view host_name) { return cp::from_utf8(host_name); }

bool same_name(std::string_view a, std::string_view b) { return fold(a) == fold(b); }
std::string fold_name(std::string_view name) { return fold(name); }

std::string to_host(std::string_view p) {
  if (p.empty()) return {};
  // A name that is already a host path (mapped once before) stays as it is,
  // but a ".." in it never climbs above the root or the drive it is in.
  if (auto base = host_base_of(p)) {
    std::string_view rest = p.substr(base->size());
    bool dots = rest.find("/.") != std::string_view::npos || rest.starts_with(".");
    return dots ? normalised_below(*base, rest) : std::string(p);
  }
  bool absolute = false;
  char drive = current_drive();
  std::string_view rest = p;
  if (p.size() >= 2 && p[1] == ':' && ((p[0] >= 'A' && p[0] <= 'Z') || (p[0] >= 'a' && p[0] <= 'z'))) {
    drive = upper_ascii(p[0]);
    absolute = true;
    rest = p.substr(2);
  } else if (is_sep(p.front())) {
    absolute = true;
  }
  bool trailing = rest.empty() ? absolute : is_sep(rest.back());

  std::vector<std::string_view> parts;
  for (size_t i = 0; i < rest.size();) {
    size_t j = i;
    while (j < rest.size() && !is_sep(rest[j])) ++j;
    std::string_view c = rest.substr(i, j - i);
    i = j + 1;
    if (c.empty() || c == ".") continue;
    if (c == "..") {
      // above a drive's directory or the current directory: stays there
      if (!parts.empty()) parts.pop_back();
      continue;
    }
    parts.push_back(c);
  }

  std::string cur;
  bool exists = true;
  std::string letter(1, drive);
  if (absolute) {
    auto it = state().drives.find(drive);
    if (it != state().drives.end()) {
      cur = it->second;
    } else {
      cur = root();
      parts.insert(parts.begin(), std::string_view(letter));
    }
  }
  for (auto c : parts) {
    std::string name = cp::to_utf8(c, cp::Controls::Keep);
    if (exists) {
      auto found = match_in_dir(cur, c, name);
      if (found)
        name = *found;
      else
        exists = false;
    }
    cur = join(cur, name);
  }
  if (cur.empty()) cur = ".";
  if (trailing && cur.back() != '/') cur += '/';
  return cur;
}

bool leaves_root(std::string_view p) {
  if (p.empty()) return false;
  if (p.front() == '/') {
    auto base = host_base_of(p);
    return !base || climbs_out(p.substr(base->size()));
  }
  if (p.size() >= 2 && p[1] == ':') p.remove_prefix(2);
  return climbs_out(p);
}

namespace {

// Where a host path leads once every symbolic link is followed; for a name
// that does not exist yet, where its nearest existing parent leads, with
// the missing names after it.
std::optional<std::string> resolved(const std::string& host_path) {
  std::string probe = host_path.empty() ? "." : host_path, missing;
  char buf[PATH_MAX];
  int appeared = 0;
  while (!::realpath(probe.c_str(), buf)) {
    if (errno != ENOENT) return std::nullopt;
    struct stat st;
    if (::lstat(probe.c_str(), &st) == 0) {
      // A name that is there but leads nowhere is a link to a place that
      // does not exist yet: where a new file would appear cannot be told.
      if (S_ISLNK(st.st_mode) || ++appeared > 8) return std::nullopt;
      // Another process made it a moment ago: follow it now.
      continue;
    }
    while (probe.size() > 1 && probe.back() == '/') probe.pop_back();
    size_t cut = probe.find_last_of('/');
    std::string last = cut == std::string::npos ? probe : probe.substr(cut + 1);
    if (last == "..") return std::nullopt;  // cannot tell where it climbs to
    missing = missing.empty() ? last : last + "/" + missing;
    if (cut == std::string::npos)
      probe = ".";
    else
      probe = cut == 0 ? "/" : probe.substr(0, cut);
  }
  return missing.empty() ? std::string(buf) : join(buf, missing);
}

}  // namespace

bool inside_installation(const std::string& host_path) {
  auto r = resolved(host_path);
  return r && resolved_inside(*r);
}

bool resolves_below(const std::string& host_path, const std::string& base) {
  auto r = resolved(host_path), b = resolved(base);
  return r && b && starts_with_dir(*r, *b);
}

int open_inside(const std::string& host_path, int flags, unsigned mode) {
  auto refuse = [](int fd, int err) {
    if (fd >= 0) ::close(fd);
    errno = err;
    return -1;
  };
  // Emptying waits until the file is known to be ours; the open itself
  // never waits, so that a FIFO put in place of a file cannot hang it.
  const bool truncate = flags & O_TRUNC;
  const int open_flags = (flags & ~O_TRUNC) | O_NONBLOCK | O_CLOEXEC;
  int fd = -1;
  if (flags & O_CREAT) {
    // A new file must not appear elsewhere: neither through its directory
    // nor through a link in its own name that points at nothing yet. The
    // file is made in its directory as opened and found ours, whatever
    // the directory's name leads to a moment later; a link as its own
    // name makes nothing, it only opens what it leads to.
    if (!inside_installation(host_path)) return refuse(-1, EACCES);
    const int dir = open_inside(files::directory_of(host_path), O_RDONLY | O_DIRECTORY);
    if (dir < 0) return -1;
    const std::string name = files::file_name_of(host_path);
    fd = ::openat(dir, name.c_str(), open_flags | O_NOFOLLOW, mode);
    if (fd < 0 && errno == ELOOP) fd = ::openat(dir, name.c_str(), open_flags & ~(O_CREAT | O_EXCL));
    const int err = errno;
    ::close(dir);
    errno = err;
  } else {
    fd = ::open(host_path.c_str(), open_flags, mode);
  }
  if (fd < 0) return refuse(-1, errno == ENXIO ? EACCES : errno);
  // What was opened, not what the name said a moment before.
  char link[64], buf[PATH_MAX];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  ssize_t n = ::readlink(link, buf, sizeof buf - 1);
  if (n > 0) buf[n] = '\0';
  // Without /proc the name is followed once more instead.
  if (n > 0 ? !resolved_inside(buf) : !inside_installation(host_path)) return refuse(fd, EACCES);
  // Only a plain file (or a directory asked for as one): a FIFO, a device or
  // a socket in a shared folder is never read or written.
  struct stat st;
  if (::fstat(fd, &st) != 0) return refuse(fd, errno);
  if (!S_ISREG(st.st_mode) && !(S_ISDIR(st.st_mode) && (flags & O_DIRECTORY)))
    return refuse(fd, S_ISDIR(st.st_mode) ? EISDIR : EACCES);
  if (!(flags & O_NONBLOCK)) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  if (truncate && ::ftruncate(fd, 0) != 0) return refuse(fd, errno);
  return fd;
}

int read_inside(const std::string& host_path, std::string& out, size_t most) {
  out.clear();
  const int fd = open_inside(host_path, O_RDONLY);
  if (fd < 0) return errno;
  const int err = files::read_fd(fd, out, most);
  ::close(fd);
  return err;
}

std::string too_long_text(std::string_view shown_name, size_t most) {
  return std::string("Zbiór "_cp) + std::string(shown_name) + std::string(" jest za duży (ponad "_cp) +
         std::to_string((most + 1023) / 1024) + std::string(" KB) i nie został odczytany."_cp);
}

using files::directory_of;

int make_directory_inside(const std::string& host_path, unsigned mode) {
  struct stat st;
  if (::lstat(host_path.c_str(), &st) == 0) {
    if (!inside_installation(host_path)) return EACCES;
    return ::stat(host_path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
  }
  // Made in its parent opened once, no link followed on the way: the
  // directory lands where it was checked, whatever the parent's name leads
  // to meanwhile.
  std::string path = host_path;
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  const int err = InsideDir(directory_of(path)).make_dir(files::file_name_of(path), mode);
  if (err == 0) return 0;
  if (err != EEXIST) return err;
  // Made meanwhile by someone else: it counts when it is a directory of ours.
  // Asked again only once it is there, so a plain file named with a
  // trailing slash (which lstat refuses and mkdir finds) ends here.
  if (::lstat(host_path.c_str(), &st) != 0) return ENOTDIR;
  return make_directory_inside(host_path, mode);
}

int make_directories_inside(const std::string& host_path, unsigned mode) {
  std::string path = host_path;
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  std::vector<std::string> missing;
  struct stat st;
  while (!path.empty() && path != "/" && path != "." && ::lstat(path.c_str(), &st) != 0) {
    missing.push_back(path);
    path = directory_of(path);
  }
  if (missing.empty()) return make_directory_inside(host_path, mode);
  // Each missing directory is made in the one before it as opened, never
  // looked up again by its path.
  InsideDir dir(path.empty() ? std::string(".") : path);
  if (!dir.ok()) return dir.error();
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    const std::string name = files::file_name_of(*it);
    if (const int err = dir.make_dir(name, mode); err && err != EEXIST) return err;
    dir = dir.sub(name);
    if (!dir.ok()) return dir.error();
  }
  return 0;
}

int remove_inside(const std::string& host_path) {
  // The directory is opened once, no link followed on the way; the file
  // goes from that directory, whatever its name leads to a moment later.
  const InsideDir dir(directory_of(host_path));
  if (!dir.ok()) return dir.error();
  return dir.remove(files::file_name_of(host_path));
}

int rename_inside(const std::string& from_host, const std::string& to_host) {
  const InsideDir from(directory_of(from_host)), to(directory_of(to_host));
  if (!from.ok()) return from.error();
  if (!to.ok()) return to.error();
  return from.rename_noreplace(files::file_name_of(from_host), to, files::file_name_of(to_host));
}

int rename_over_inside(const std::string& from_host, const std::string& to_host) {
  const InsideDir from(directory_of(from_host)), to(directory_of(to_host));
  if (!from.ok()) return from.error();
  if (!to.ok()) return to.error();
  const std::string a = files::file_name_of(from_host), b = files::file_name_of(to_host);
  if (!plain_name(a) || !plain_name(b)) return EINVAL;
  return ::renameat(from.fd(), a.c_str(), to.fd(), b.c_str()) == 0 ? 0 : errno;
}

bool plain_name(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  if (name.find_first_of("/\\:") != std::string_view::npos) return false;
  return std::none_of(name.begin(), name.end(), [](char c) { return uint8_t(c) < 32; });
}

bool directory_inside(std::string_view family_dir) {
  if (family_dir.empty()) return false;
  if (std::any_of(family_dir.begin(), family_dir.end(), [](char c) { return uint8_t(c) < 32; })) return false;
  return !leaves_root(family_dir) && inside_installation(to_host(family_dir));
}

int copy_inside(const std::string& from_host, const std::string& to_host, files::Flush flush) {
  const InsideDir to(directory_of(to_host));
  if (!to.ok()) return to.error();
  const int fd = open_inside(from_host, O_RDONLY);
  if (fd < 0) return errno;
  const int err = to.replace_from(fd, files::file_name_of(to_host), flush);
  ::close(fd);
  return err;
}

int compare_inside(const std::string& a_host, const std::string& b_host, bool& same) {
  same = false;
  const int a = open_inside(a_host, O_RDONLY);
  if (a < 0) return errno;
  const int b = open_inside(b_host, O_RDONLY);
  if (b < 0) {
    const int err = errno;
    ::close(a);
    return err;
  }
  std::array<char, 65536> x, y;
  int err = 0;
  for (;;) {
    const ssize_t n = files::read_up_to(a, x.data(), x.size());
    const ssize_t m = files::read_up_to(b, y.data(), y.size());
    if (n < 0 || m < 0) {
      err = errno;
      break;
    }
    if (n != m || std::memcmp(x.data(), y.data(), size_t(n)) != 0) break;
    if (n == 0) {
      same = true;
      break;
    }
  }
  ::close(a);
  ::close(b);
  return err;
}

int replace_inside(const std::string& host_path, std::string_view bytes, files::Flush flush, int* held,
                   bool replace) {
  // The new file appears beside the old one, in its directory held open
  // once: made, renamed and cleared away there, whatever the directory's
  // name leads to meanwhile.
  const InsideDir dir(directory_of(host_path));
  if (!dir.ok()) return dir.error();
  return dir.replace(files::file_name_of(host_path), bytes, flush, held, replace);
}

bool could_create(const std::string& host_path) {
  const std::string dir = directory_of(host_path);
  const std::string name = files::file_name_of(host_path);
  if (name.empty() || name.size() > NAME_MAX || !inside_installation(host_path)) return false;
  const int fd = ::open(dir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0644);
  if (fd >= 0) return ::close(fd) == 0;
  if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return false;
  struct stat st;
  return ::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) &&
         ::faccessat(AT_FDCWD, dir.c_str(), W_OK | X_OK, AT_EACCESS) == 0;
}

std::optional<std::string> find_existing(std::string_view family_path) {
  std::string h = to_host(family_path);
  struct stat st;
  if (h.empty() || ::stat(h.c_str(), &st) != 0) return std::nullopt;
  return h;
}

std::vector<DirEntry> list(std::string_view pattern) {
  size_t cut = pattern.find_last_of("\\/");
  if (cut == std::string_view::npos && pattern.size() >= 2 && pattern[1] == ':') cut = 1;
  std::string_view dir = cut == std::string_view::npos ? std::string_view() : pattern.substr(0, cut + 1);
  std::string name_pattern(cut == std::string_view::npos ? pattern : pattern.substr(cut + 1));
  if (name_pattern == "*.*" || name_pattern.empty()) name_pattern = "*";
  name_pattern = fold(name_pattern);

  std::string host_dir = dir.empty() ? "." : to_host(dir);
  std::vector<DirEntry> out;
  if (!inside_installation(host_dir)) return out;  // a link to another place lists nothing
  DIR* d = ::opendir(host_dir.c_str());
  if (!d) return out;
  while (dirent* e = ::readdir(d)) {
    std::string_view n = e->d_name;
    if (n.empty() || n.front() == '.') continue;
    std::string name = from_host_name(n);
    if (!name_matches(name_pattern, fold(name))) continue;
    DirEntry entry;
    entry.name = std::move(name);
    struct stat st;
    if (::stat(join(host_dir, std::string(n)).c_str(), &st) == 0) {
      entry.directory = S_ISDIR(st.st_mode);
      entry.size = static_cast<uint64_t>(st.st_size);
      entry.modified = st.st_mtime;
    }
    out.push_back(std::move(entry));
  }
  ::closedir(d);
  std::sort(out.begin(), out.end(), [](const DirEntry& a, const DirEntry& b) { return a.name < b.name; });
  return out;
}

}  // namespace kpr::paths
