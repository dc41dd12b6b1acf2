#include "platform/text/registry_store.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <filesystem>
#include <optional>

#include "platform/core/lock_wait.h"
#include "platform/text/codepage.h"
#include "platform/text/files.h"
#include "platform/text/paths.h"

namespace kpr::registry {

namespace {

std::string& configured_dir() {
  static std::string dir;
  return dir;
}

bool is_dir(const std::string& p) {
  struct stat st;
  return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// A name (code page 852) as a file name: UTF-8, with "/", "%", control
// bytes and a leading "." or "=" written as %XX so that no name can step
// out of its key or pass for a value or a hidden file.
std::string escape(std::string_view name) {
  std::string utf8 = cp::to_utf8(name, cp::Controls::Keep), out;
  for (size_t i = 0; i < utf8.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(utf8[i]);
    if (c < 0x20 || c == '/' || c == '%' || (i == 0 && (c == '.' || c == '='))) {
      static const char* hex = "0123456789ABCDEF";
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

std::string unescape(std::string_view s) {
  std::string raw;
  for (size_t i = 0; i < s.size(); ++i) {
    int hi = -1, lo = -1;
    if (s[i] == '%' && i + 2 < s.size()) hi = hex_digit(s[i + 1]), lo = hex_digit(s[i + 2]);
    if (hi >= 0 && lo >= 0) {
      raw += static_cast<char>(hi << 4 | lo);
      i += 2;
    } else {
      raw += s[i];
    }
  }
  return cp::from_utf8(raw);
}

std::string user_name() {
  if (passwd* pw = ::getpwuid(::geteuid()); pw && pw->pw_name && *pw->pw_name) return pw->pw_name;
  return "uid" + std::to_string(::geteuid());
}

struct KeyPath {
  int error = kOk;
  std::string root_dir;            // host directory of HKCU or HKLM
  std::vector<std::string> parts;  // key names below the root, code page 852
};

KeyPath parse(std::string_view key) {
  KeyPath k;
  std::vector<std::string> parts;
  for (size_t i = 0; i <= key.size();) {
    size_t j = key.find('\\', i);
    if (j == std::string_view::npos) j = key.size();
    if (j > i) parts.emplace_back(key.substr(i, j - i));
    i = j + 1;
  }
  std::string root = parts.empty() ? std::string() : paths::fold_name(parts.front());
  if (root == "HKCU" || root == "HKEY_CURRENT_USER") {
    k.root_dir = store_dir() + "/HKCU/" + escape(user_name());
  } else if (root == "HKLM" || root == "HKEY_LOCAL_MACHINE") {
    k.root_dir = store_dir() + "/HKLM";
  } else {
    k.error = kBadRoot;
    return k;
  }
  k.parts.assign(parts.begin() + 1, parts.end());
  return k;
}

// The subkey directory of that name, found without regard to case.
std::optional<std::string> find_subkey(const std::string& dir, const std::string& name) {
  std::string exact = escape(name);
  if (is_dir(dir + "/" + exact)) return exact;
  DIR* d = ::opendir(dir.c_str());
  if (!d) return std::nullopt;
  std::optional<std::string> best;
  std::string want = paths::fold_name(name);
  while (dirent* e = ::readdir(d)) {
    std::string_view n = e->d_name;
    if (n.empty() || n.front() == '.' || n.front() == '=') continue;
    if (paths::fold_name(unescape(n)) == want && is_dir(dir + "/" + std::string(n)) && (!best || n < *best))
      best = std::string(n);
  }
  ::closedir(d);
  return best;
}

// The store's own folder stays in the folder that holds it: the
// installation's REGISTRY made a symbolic link to another place (by anyone
// who can write the shared installation) is refused as a whole.
bool store_in_place() {
  std::string store = store_dir();
  while (store.size() > 1 && store.back() == '/') store.pop_back();
  const size_t slash = store.rfind('/');
  const std::string holder = slash == std::string::npos ? "." : slash == 0 ? "/" : store.substr(0, slash);
  return paths::resolves_below(store, holder);
}

// Every key lives in the store: a key directory made a symbolic link to
// another place (by anyone who can write the shared store) is not followed.
bool inside_store(const std::string& dir) { return store_in_place() && paths::resolves_below(dir, store_dir()); }

// A file of the store: never reached through a link (the store writes its
// files by renaming, so a link there is none of its own), never a FIFO or a
// device.
int open_store_file(const std::string& path, int flags, unsigned mode = 0666) {
  int fd = ::open(path.c_str(), flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, mode);
  if (fd < 0) return errno == ELOOP || errno == ENXIO ? (errno = EACCES, -1) : -1;
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    errno = EACCES;
    return -1;
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

int read_store_file(const std::string& path, std::string& out) {
  out.clear();
  const int fd = open_store_file(path, O_RDONLY);
  if (fd < 0) return errno;
  const int err = files::read_fd(fd, out, size_t(-1));
  ::close(fd);
  return err;
}

// The host directory of a key; with `create` the missing keys are made.
int resolve(const KeyPath& k, bool create, std::string& dir) {
  if (k.error) return k.error;
  dir = k.root_dir;
  if (!inside_store(dir)) return kAccessDenied;
  if (!is_dir(dir)) {
    if (!create) return kNotFound;
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (ec) return files::dos_error_code(ec.value());
  }
  for (auto& part : k.parts) {
    auto found = find_subkey(dir, part);
    if (found) {
      dir += "/" + *found;
      if (!inside_store(dir)) return kAccessDenied;
      continue;
    }
    if (!create) return kNotFound;
    dir += "/" + escape(part);
    if (::mkdir(dir.c_str(), 0777) != 0 && errno != EEXIST) return files::dos_error_code(errno);
  }
  return kOk;
}

// Serialises the changes of one root among all processes.
class RootLock {
 public:
  explicit RootLock(const KeyPath& k) {
    if (k.error) return;
    if (!inside_store(k.root_dir)) {
      error_ = kAccessDenied;
      return;
    }
    std::error_code ec;
    std::filesystem::create_directories(k.root_dir, ec);
    fd_ = open_store_file(k.root_dir + "/.lock", O_RDWR | O_CREAT);
    if (fd_ < 0) {
      error_ = files::dos_error_code(errno);
      return;
    }
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = 0;
    fl.l_len = 1;
    // Another process holds the root for one change; one that hangs there
    // is waited for as any other workstation is, and given up, the change
    // is refused with access denied.
    int err = 0;
    const bool held = wait_for_lock(
        [&] {
          if (::fcntl(fd_, F_OFD_SETLK, &fl) == 0) return true;
          if (errno != EINTR && errno != EAGAIN && errno != EACCES) err = errno;
          return err != 0;
        },
        "REGISTRY");
    if (err) error_ = files::dos_error_code(err);
    else if (!held) error_ = kAccessDenied;
  }
  ~RootLock() {
    if (fd_ >= 0) ::close(fd_);
  }
  RootLock(const RootLock&) = delete;
  RootLock& operator=(const RootLock&) = delete;
  int error() const { return error_; }

 private:
  int fd_ = -1;
  int error_ = kOk;
};

// Runs a change of a key under the lock of its root, with the key's
// directory (created first when `create`); `whole_root` lets the change
// name the root itself.
template <class Fn>
int change_key(std::string_view key, bool create, bool whole_root, Fn&& fn) {
  KeyPath k = parse(key);
  if (k.error) return k.error;
  if (k.parts.empty() && !whole_root) return kAccessDenied;
  RootLock lock(k);
  if (lock.error()) return lock.error();
  std::string dir;
  if (int e = resolve(k, create, dir)) return e;
  return fn(k, dir);
}

std::string value_file(std::string_view name) { return "=" + escape(paths::fold_name(name)); }

// Value file: type byte, name length (2 bytes, little-endian), the name as
// spelled, then the text or the 4-byte number.
std::string encode(std::string_view name, const Value& v) {
  std::string s;
  s += static_cast<char>(v.type);
  s += static_cast<char>(name.size() & 0xFF);
  s += static_cast<char>(name.size() >> 8);
  s += name;
  if (v.type == Value::Number) {
    for (int i = 0; i < 4; ++i) s += static_cast<char>((v.number >> (8 * i)) & 0xFF);
  } else {
    s += v.text;
  }
  return s;
}

bool decode(std::string_view s, std::string* name, Value* v) {
  if (s.size() < 3 || (s[0] != Value::Text && s[0] != Value::Number)) return false;
  size_t len = static_cast<unsigned char>(s[1]) | static_cast<unsigned char>(s[2]) << 8;
  if (s.size() < 3 + len) return false;
  if (name) *name = std::string(s.substr(3, len));
  if (!v) return true;
  std::string_view data = s.substr(3 + len);
  v->type = static_cast<Value::Type>(s[0]);
  v->text.clear();
  v->number = 0;
  if (v->type == Value::Number) {
    if (data.size() != 4) return false;
    for (int i = 3; i >= 0; --i) v->number = v->number << 8 | static_cast<unsigned char>(data[i]);
  } else {
    v->text = std::string(data);
  }
  return true;
}

struct Listing {
  std::vector<std::string> keys, values;  // names as spelled
};

int list_key(std::string_view key, Listing& out) {
  std::string dir;
  if (int e = resolve(parse(key), false, dir)) return e;
  DIR* d = ::opendir(dir.c_str());
  if (!d) return errno == ENOENT ? kNotFound : files::dos_error_code(errno);
  while (dirent* e = ::readdir(d)) {
    std::string n = e->d_name;
    if (n.empty() || n.front() == '.') continue;
    if (n.front() == '=') {
      std::string image, name;
      if (read_store_file(dir + "/" + n, image) == 0 && decode(image, &name, nullptr)) out.values.push_back(name);
    } else if (is_dir(dir + "/" + n)) {
      out.keys.push_back(unescape(n));
    }
  }
  ::closedir(d);
  auto by_name = [](const std::string& a, const std::string& b) {
    return paths::fold_name(a) < paths::fold_name(b);
  };
  std::sort(out.keys.begin(), out.keys.end(), by_name);
  std::sort(out.values.begin(), out.values.end(), by_name);
  return kOk;
}

}  // namespace

void set_store_dir(std::string host_dir) { configured_dir() = std::move(host_dir); }

std::string store_dir() {
  return configured_dir().empty() ? paths::root() + "/REGISTRY" : configured_dir();
}

int write_value(std::string_view key, std::string_view name, const Value& value) {
  if (name.size() > 0xFFFF) return 87;
  return change_key(key, true, true, [&](const KeyPath&, const std::string& dir) {
    int err = files::atomic_write(dir + "/" + value_file(name), encode(name, value), files::Flush::No);
    return err ? files::dos_error_code(err) : kOk;
  });
}

int read_value(std::string_view key, std::string_view name, Value& out) {
  std::string dir, image;
  if (int e = resolve(parse(key), false, dir)) return e;
  if (int err = read_store_file(dir + "/" + value_file(name), image))
    return err == ENOENT ? kNotFound : files::dos_error_code(err);
  if (!decode(image, nullptr, &out)) return 13;  // invalid data
  return kOk;
}

std::string read_text(std::string_view key, std::string_view name) {
  Value v;
  if (read_value(key, name, v) != kOk) return {};
  return v.type == Value::Number ? std::to_string(v.number) : v.text;
}

int create_key(std::string_view key) {
  return change_key(key, true, true, [](const KeyPath&, const std::string&) { return kOk; });
}

bool key_exists(std::string_view key) {
  std::string dir;
  return resolve(parse(key), false, dir) == kOk;
}

int count_keys(std::string_view key, int& count) {
  Listing l;
  int e = list_key(key, l);
  count = e ? 0 : static_cast<int>(l.keys.size());
  return e;
}

int count_values(std::string_view key, int& count) {
  Listing l;
  int e = list_key(key, l);
  count = e ? 0 : static_cast<int>(l.values.size());
  return e;
}

int enum_key(std::string_view key, int index, std::string& name) {
  Listing l;
  if (int e = list_key(key, l)) return e;
  if (index < 0 || static_cast<size_t>(index) >= l.keys.size()) return kNoMoreItems;
  name = l.keys[index];
  return kOk;
}

int enum_value(std::string_view key, int index, std::string& name) {
  Listing l;
  if (int e = list_key(key, l)) return e;
  if (index < 0 || static_cast<size_t>(index) >= l.values.size()) return kNoMoreItems;
  name = l.values[index];
  return kOk;
}

std::vector<std::string> subkeys(std::string_view key) {
  Listing l;
  list_key(key, l);
  return l.keys;
}

std::vector<std::string> value_names(std::string_view key) {
  Listing l;
  list_key(key, l);
  return l.values;
}

int delete_value(std::string_view key, std::string_view name) {
  return change_key(key, false, true, [&](const KeyPath&, const std::string& dir) {
    if (::unlink((dir + "/" + value_file(name)).c_str()) == 0) return kOk;
    return errno == ENOENT ? kNotFound : files::dos_error_code(errno);
  });
}

int delete_key(std::string_view key) {
  return change_key(key, false, false, [](const KeyPath&, const std::string& dir) {
    std::vector<std::string> files_in_key;
    DIR* d = ::opendir(dir.c_str());
    if (!d) return files::dos_error_code(errno);
    bool has_subkeys = false;
    while (dirent* e = ::readdir(d)) {
      std::string n = e->d_name;
      if (n == "." || n == "..") continue;
      if (is_dir(dir + "/" + n))
        has_subkeys = true;
      else
        files_in_key.push_back(n);
    }
    ::closedir(d);
    if (has_subkeys) return kAccessDenied;
    for (auto& f : files_in_key) ::unlink((dir + "/" + f).c_str());
    return ::rmdir(dir.c_str()) == 0 ? kOk : files::dos_error_code(errno);
  });
}

int delete_tree(std::string_view key) {
  return change_key(key, false, false, [](const KeyPath& k, const std::string& dir) {
    // Out of sight first, so that nobody finds the key half deleted.
    static std::atomic<unsigned> counter{0};
    std::string gone = k.root_dir + "/.deleted-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
    if (::rename(dir.c_str(), gone.c_str()) != 0) return files::dos_error_code(errno);
    std::error_code ec;
    std::filesystem::remove_all(gone, ec);
    return kOk;
  });
}

}  // namespace kpr::registry
