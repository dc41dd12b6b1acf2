#include "framework/data_sets/restore_marks.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <ctime>
#include <optional>
#include <utility>

#include "framework/startup/startup.h"
#include "platform/text/files.h"
#include "platform/text/inside_dir.h"
#include "platform/text/paths.h"

namespace kpr::restore_marks {

namespace {

// The file lies in the shared folder: read within a bound, and each line
// taken only when it has the form written here. A line is a mark of 16
// hexadecimal digits, a blank and the directory.
constexpr size_t kMostBytes = 64 * 1024;
constexpr size_t kMostMarks = 512;
constexpr size_t kMarkDigits = 16;

using Marks = std::vector<std::pair<std::string, std::string>>;  // directory, mark

// A directory as every workstation names it: its path on disk below the
// installation root (the root itself may lie elsewhere on each).
std::string key_of(const std::string& family_dir) {
  std::string host = paths::find_existing(family_dir).value_or(paths::to_host(family_dir));
  while (host.size() > 1 && host.back() == '/') host.pop_back();
  const std::string& root = paths::root();
  if (!root.empty() && host.size() > root.size() && host.compare(0, root.size(), root) == 0 && host[root.size()] == '/')
    host = host.substr(root.size() + 1);
  return host;
}

bool plain_line(const std::string& key) {
  for (char c : key)
    if (static_cast<unsigned char>(c) < 32) return false;
  return !key.empty();
}

Marks parse(const std::string& text) {
  Marks out;
  size_t at = 0;
  while (at < text.size() && out.size() < kMostMarks) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(at, end - at);
    at = end + 1;
    if (line.size() < kMarkDigits + 2 || line[kMarkDigits] != ' ') continue;
    bool hex = true;
    for (size_t i = 0; i < kMarkDigits; ++i) hex = hex && std::isxdigit(static_cast<unsigned char>(line[i]));
    const std::string key = line.substr(kMarkDigits + 1);
    if (hex && plain_line(key)) out.emplace_back(key, line.substr(0, kMarkDigits));
  }
  return out;
}

struct Identity {
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  timespec modified{}, changed{};
  bool operator==(const Identity& o) const {
    return device == o.device && inode == o.inode && size == o.size && modified.tv_sec == o.modified.tv_sec &&
           modified.tv_nsec == o.modified.tv_nsec && changed.tv_sec == o.changed.tv_sec &&
           changed.tv_nsec == o.changed.tv_nsec;
  }
};

// The marks as last read, with the identity of the file they were read
// from and the installation they belong to.
struct Cache {
  std::string installation;
  std::optional<Identity> identity;
  Marks marks;
};

Cache& cache() {
  static Cache c;
  return c;
}

// The marks now; nothing when the file is not there or cannot be read as
// a plain file within the bound.
std::optional<Marks> read_marks(const paths::InsideDir& home, std::optional<Identity>* identity = nullptr) {
  const std::string name = home.name_on_disk(kMarksFile);
  const int fd = home.open(name, O_RDONLY | O_NOFOLLOW);
  if (fd < 0) return std::nullopt;
  struct stat st {};
  std::string text;
  const bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && files::read_fd(fd, text, kMostBytes) == 0;
  ::close(fd);
  if (!ok) return std::nullopt;
  if (identity) *identity = Identity{st.st_dev, st.st_ino, st.st_size, st.st_mtim, st.st_ctim};
  return parse(text);
}

std::string new_mark() {
  uint64_t n = 0;
  if (::getrandom(&n, sizeof n, GRND_NONBLOCK) != sizeof n) {
    timespec t{};
    ::clock_gettime(CLOCK_REALTIME, &t);
    n = (uint64_t(t.tv_sec) << 32) ^ uint64_t(t.tv_nsec) ^ (uint64_t(::getpid()) << 16);
  }
  char digits[kMarkDigits + 1];
  std::snprintf(digits, sizeof digits, "%016llX", static_cast<unsigned long long>(n));
  return digits;
}

}  // namespace

std::string of(const std::string& family_dir) {
  const paths::InsideDir home = installation_held();
  if (!home.ok()) return {};
  Cache& c = cache();
  const std::string installation = installation_directory() + '\n' + paths::root();
  struct stat st {};
  if (!home.look(home.name_on_disk(kMarksFile), st) || !S_ISREG(st.st_mode)) {
    c = Cache{installation, std::nullopt, {}};
    return {};
  }
  const Identity now{st.st_dev, st.st_ino, st.st_size, st.st_mtim, st.st_ctim};
  if (c.installation != installation || !c.identity || !(*c.identity == now)) {
    std::optional<Identity> read_from;
    std::optional<Marks> marks = read_marks(home, &read_from);
    c = Cache{installation, read_from, marks ? std::move(*marks) : Marks{}};
  }
  const std::string key = key_of(family_dir);
  for (const auto& [dir, mark] : c.marks)
    if (dir == key) return mark;
  return {};
}

bool renew(const std::vector<std::string>& family_dirs) {
  const paths::InsideDir home = installation_held();
  if (!home.ok()) return false;
  const std::string name = home.name_on_disk(kMarksFile);
  // What a writer killed between making its temporary and renaming it
  // left; one still being written (held) stays.
  home.sweep(files::temporary_prefix(name), ".tmp");
  Marks marks;
  for (const auto& d : family_dirs) {
    const std::string key = key_of(d);
    if (!plain_line(key)) continue;
    bool seen = false;
    for (const auto& m : marks) seen = seen || m.first == key;
    if (!seen) marks.emplace_back(key, new_mark());
  }
  // The other directories keep theirs, the most recent first, as many as
  // the bound holds.
  if (std::optional<Marks> old = read_marks(home))
    for (auto& m : *old) {
      bool renewed = false;
      for (const auto& n : marks) renewed = renewed || n.first == m.first;
      if (!renewed) marks.push_back(std::move(m));
    }
  std::string text;
  size_t count = 0;
  for (const auto& [key, mark] : marks) {
    const std::string line = mark + " " + key + "\n";
    if (++count > kMostMarks || text.size() + line.size() > kMostBytes) break;
    text += line;
  }
  return home.replace(name, text) == 0;
}

}  // namespace kpr::restore_marks
