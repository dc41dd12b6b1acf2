#include "platform/text/registry_store.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <optional>

#include "platform/core/lock_wait.h"
#include "platform/text/codepage.h"
#include "platform/text/files.h"
#include "platform/text/inside_dir.h"
#include "platform/text/paths.h"

namespace kpr::registry {

namespace {

std::string& configured_dir() {
  static std::string dir;
  return dir;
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
  std::vector<std::string> root;   // the folders of HKCU (per user) or HKLM in the store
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
    k.root = {"HKCU", escape(user_name())};
  } else if (root == "HKLM" || root == "HKEY_LOCAL_MACHINE") {
    k.root = {"HKLM"};
  } else {
    k.error = kBadRoot;
    return k;
  }
  k.parts.assign(parts.begin() + 1, parts.end());
  return k;
}

// A key's folders held open, from the store's down: every key and value
// is reached through the folder above it, never by a name looked up again,
// and a key folder made a symbolic link to another place (by anyone who
// can write the shared store) is refused, as is the store's own folder
// made one.
struct HeldKey {
  paths::InsideDir root;    // the folder of HKCU's user or of HKLM
  paths::InsideDir parent;  // the folder the key is in (none for a root)
  std::string name;         // its name there
  paths::InsideDir dir;     // the key's own folder
};

int held_error(int err) {
  return err == ENOENT ? kNotFound : err == EACCES || err == ELOOP ? kAccessDenied : files::dos_error_code(err);
}

bool is_folder(const paths::InsideDir& d, const std::string& name) {
  struct stat st;
  return d.look(name, st) && S_ISDIR(st.st_mode);
}

// The subkey folder of that name, found without regard to case.
std::optional<std::string> find_subkey(const paths::InsideDir& dir, const std::string& name) {
  std::string exact = escape(name);
  if (is_folder(dir, exact)) return exact;
  std::optional<std::string> best;
  std::string want = paths::fold_name(name);
  for (const std::string& n : dir.names()) {
    if (n.empty() || n.front() == '.' || n.front() == '=') continue;
    if (paths::fold_name(unescape(n)) == want && is_folder(dir, n) && (!best || n < *best)) best = n;
  }
  return best;
}

// The folder of that name in `in`, made first with `create`.
paths::InsideDir folder_in(const paths::InsideDir& in, const std::string& name, bool create, int& err) {
  if (create) {
    const int made = in.make_dir(name);
    if (made && made != EEXIST) {
      err = made;
      return {};
    }
  }
  paths::InsideDir d = in.sub(name);
  err = d.ok() ? 0 : d.error();
  // A link in a folder's place is none of the store's.
  struct stat st;
  if (err == ENOTDIR && in.look(name, st) && S_ISLNK(st.st_mode)) err = EACCES;
  return d;
}

// The folder of a key's root; with `create` the missing ones are made.
int open_root(const KeyPath& k, bool create, paths::InsideDir& root) {
  if (k.error) return k.error;
  root = paths::InsideDir::configured(store_dir(), create);
  if (!root.ok()) return held_error(root.error());
  for (const std::string& part : k.root) {
    int err = 0;
    paths::InsideDir d = folder_in(root, part, create, err);
    if (err) return held_error(err);
    root = std::move(d);
  }
  return kOk;
}

// The folders of a key; with `create` the missing keys are made.
int resolve(const KeyPath& k, bool create, HeldKey& key) {
  if (int e = open_root(k, create, key.root)) return e;
  key.dir = key.root.copy();
  if (!key.dir.ok()) return held_error(key.dir.error());
  for (auto& part : k.parts) {
    struct stat st;
    if (key.dir.look(escape(part), st) && S_ISLNK(st.st_mode)) return kAccessDenied;
    const std::optional<std::string> found = find_subkey(key.dir, part);
    if (!found && !create) return kNotFound;
    key.name = found ? *found : escape(part);
    int err = 0;
    paths::InsideDir d = folder_in(key.dir, key.name, !found, err);
    if (err) return held_error(err);
    key.parent = std::move(key.dir);
    key.dir = std::move(d);
  }
  return kOk;
}

int read_store_file(const paths::InsideDir& dir, const std::string& name, std::string& out) {
  out.clear();
  // Never through a link (the store writes its files by renaming, so a
  // link there is none of its own), never a FIFO or a device.
  const int fd = dir.open(name, O_RDONLY);
  if (fd < 0) return errno;
  const int err = files::read_fd(fd, out, size_t(-1));
  ::close(fd);
  return err;
}

// Serialises the changes of one root among all processes.
class RootLock {
 public:
  explicit RootLock(const KeyPath& k) {
    if (k.error) return;
    paths::InsideDir root;
    if (int e = open_root(k, true, root)) {
      error_ = e == kNotFound ? kAccessDenied : e;
      return;
    }
    fd_ = root.open(".lock", O_RDWR | O_CREAT, 0666);
    if (fd_ < 0) {
      error_ = held_error(errno);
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
  HeldKey held;
  if (int e = resolve(k, create, held)) return e;
  return fn(held);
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
  HeldKey held;
  if (int e = resolve(parse(key), false, held)) return e;
  for (const std::string& n : held.dir.names()) {
    if (n.empty() || n.front() == '.') continue;
    if (n.front() == '=') {
      std::string image, name;
      if (read_store_file(held.dir, n, image) == 0 && decode(image, &name, nullptr)) out.values.push_back(name);
    } else if (is_folder(held.dir, n)) {
      out.keys.push_back(unescape(n));
    }
  }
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
  return change_key(key, true, true, [&](const HeldKey& held) {
    int err = held.dir.replace(value_file(name), encode(name, value), files::Flush::No);
    return err ? held_error(err) : kOk;
  });
}

int read_value(std::string_view key, std::string_view name, Value& out) {
  HeldKey held;
  std::string image;
  if (int e = resolve(parse(key), false, held)) return e;
  if (int err = read_store_file(held.dir, value_file(name), image)) return held_error(err);
  if (!decode(image, nullptr, &out)) return 13;  // invalid data
  return kOk;
}

std::string read_text(std::string_view key, std::string_view name) {
  Value v;
  if (read_value(key, name, v) != kOk) return {};
  return v.type == Value::Number ? std::to_string(v.number) : v.text;
}

int create_key(std::string_view key) {
  return change_key(key, true, true, [](const HeldKey&) { return kOk; });
}

bool key_exists(std::string_view key) {
  HeldKey held;
  return resolve(parse(key), false, held) == kOk;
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
  return change_key(key, false, true, [&](const HeldKey& held) {
    const int err = held.dir.remove(value_file(name));
    return err ? held_error(err) : kOk;
  });
}

int delete_key(std::string_view key) {
  return change_key(key, false, false, [](const HeldKey& held) {
    for (const std::string& n : held.dir.names())
      if (is_folder(held.dir, n)) return kAccessDenied;
    const int err = held.parent.remove_tree(held.name);
    return err ? held_error(err) : kOk;
  });
}

int delete_tree(std::string_view key) {
  return change_key(key, false, false, [](const HeldKey& held) {
    // Out of sight first, so that nobody finds the key half deleted.
    static std::atomic<unsigned> counter{0};
    const std::string gone = ".deleted-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
    if (int err = held.parent.rename_noreplace(held.name, held.root, gone)) return held_error(err);
    held.root.remove_tree(gone);
    return kOk;
  });
}

}  // namespace kpr::registry
