#include "framework/settings/typed_value_text.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>

#include "platform/console/console.h"
#include "platform/core/dates.h"
#include "platform/core/functions.h"
#include "platform/core/number_format.h"
#include "platform/core/settings.h"
#include "platform/core/ui_bridge.h"
#include "platform/text/files.h"
#include "platform/text/paths.h"

namespace kpr {

namespace {

constexpr std::string_view kDateFormat = "yyyy.mm.dd";
constexpr size_t kDateLength = 10;
// Deeper nesting than any real file has; it only stops damaged text from
// exhausting the stack.
constexpr int kMaxDepth = 1000;
// No real text or array comes near this; longer "lengths" are damage.
constexpr uint64_t kMaxLength = uint64_t(1) << 40;

void tick(const Value& progress) {
  if (progress.is_block()) progress.call();
}

void append_length(std::string& out, size_t n) { out += std::to_string(n); }

// One item that is not an array, as A2S and A2F write it.
void append_scalar(std::string& out, const Value& v) {
  switch (v.type()) {
    case Type::Number: {
      std::string t = number_text(v.num_info());
      out += 'N';
      append_length(out, t.size());
      out += ' ';
      out += t;
      break;
    }
    case Type::Text:
      out += 'C';
      append_length(out, v.text().size());
      out += ' ';
      out += v.text();
      break;
    case Type::Date:
      out += 'D';
      out += dtoc(v.date(), kDateFormat);
      break;
    case Type::Logical:
      out += 'L';
      out += v.logical() ? 'T' : 'F';
      break;
    default:
      out += v.type_letter();
      break;
  }
}

void append_item(std::string& out, const Value& v, const Value& progress) {
  tick(progress);
  if (!v.is_array()) {
    append_scalar(out, v);
    return;
  }
  const Array& a = v.arr();
  out += 'A';
  append_length(out, a.size());
  out += ' ';
  for (const Value& e : a) append_item(out, e, progress);
}

// Bytes of a typed value text held in memory.
class TextSource {
 public:
  explicit TextSource(std::string_view s) : s_(s) {}
  bool byte(char& c) {
    if (s_.empty()) return false;
    c = s_.front();
    s_.remove_prefix(1);
    return true;
  }
  bool bytes(size_t n, std::string& out) {
    if (n > s_.size()) return false;
    out.assign(s_.substr(0, n));
    s_.remove_prefix(n);
    return true;
  }
  uint64_t left() const { return s_.size(); }
  std::string_view rest() const { return s_; }

 private:
  std::string_view s_;
};

// Bytes read from a descriptor without reading ahead, so that the next item
// of the file is still there for the next call. A length is checked against
// what is left of a regular file before anything is allocated for it.
class FileSource {
 public:
  explicit FileSource(int fd) : fd_(fd) {
    struct stat st;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
      off_t pos = ::lseek(fd, 0, SEEK_CUR);
      if (pos >= 0) left_ = st.st_size > pos ? uint64_t(st.st_size - pos) : 0;
    }
  }
  bool byte(char& c) { return read_some(&c, 1) == 1; }
  bool bytes(size_t n, std::string& out) {
    out.clear();
    if (n > left_) return false;
    // In pieces, so that what is kept never exceeds what really arrived.
    constexpr size_t kPiece = 65536;
    while (out.size() < n) {
      size_t want = std::min(kPiece, n - out.size());
      size_t had = out.size();
      out.resize(had + want);
      size_t got = read_some(out.data() + had, want);
      out.resize(had + got);
      if (got < want) return false;
    }
    return true;
  }
  uint64_t left() const { return left_; }
  int error() const { return error_; }

 private:
  size_t read_some(char* p, size_t n) {
    size_t got = 0;
    while (got < n) {
      ssize_t r = ::read(fd_, p + got, n - got);
      if (r < 0) {
        if (errno == EINTR) continue;
        error_ = files::dos_error_code(errno);
        break;
      }
      if (r == 0) break;
      got += size_t(r);
    }
    if (left_ != std::numeric_limits<uint64_t>::max()) left_ -= std::min<uint64_t>(left_, got);
    return got;
  }

  int fd_;
  uint64_t left_ = std::numeric_limits<uint64_t>::max();
  int error_ = 0;
};

// Decimal digits up to a blank; at least one digit.
template <class Source>
bool read_length(Source& src, uint64_t& n) {
  n = 0;
  int digits = 0;
  char c;
  while (src.byte(c)) {
    if (c == ' ') return digits > 0;
    if (c < '0' || c > '9') return false;
    n = n * 10 + uint64_t(c - '0');
    if (++digits > 13 || n > kMaxLength) return false;
  }
  return false;
}

// One item; false when it could not be read whole (out is then no value).
// `items_left` counts down every item read, array elements included: an
// array is refused before anything is allocated for it when it claims more
// elements than the bytes left or the items its reader allows.
template <class Source>
bool read_item(Source& src, Value& out, const Value& progress, int depth, size_t& items_left) {
  out = Value();
  tick(progress);
  if (depth > kMaxDepth || items_left == 0) return false;
  --items_left;
  char type;
  if (!src.byte(type)) return false;
  std::string body;
  uint64_t n = 0;
  switch (type) {
    case 'L': {
      char c;
      if (!src.byte(c)) return false;
      out = c == 'T';
      return true;
    }
    case 'D':
      if (!src.bytes(kDateLength, body)) return false;
      out = ctod(body, kDateFormat, settings().epoch);
      return true;
    case 'C':
    case 'N':
      if (!read_length(src, n) || n > src.left() || !src.bytes(size_t(n), body)) return false;
      if (type == 'C') out = std::move(body);
      else out = val_number(body);
      return true;
    case 'A': {
      // Every element takes at least one byte.
      if (!read_length(src, n) || n > src.left() || n > items_left) return false;
      Array items;
      items.reserve(size_t(n));
      for (uint64_t i = 0; i < n; ++i) {
        Value e;
        if (!read_item(src, e, progress, depth + 1, items_left)) return false;
        items.push_back(std::move(e));
      }
      out = Value::array(std::move(items));
      return true;
    }
    case 'U':
    case 'B':
    case 'O':
      return true;
    default:
      return false;
  }
}

bool write_fully(int fd, std::string_view bytes, int& code) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      code = files::dos_error_code(errno);
      return false;
    }
    if (n == 0) {
      code = files::dos_error_code(ENOSPC);
      return false;
    }
    bytes.remove_prefix(size_t(n));
  }
  return true;
}

// Whatever a progress closure draws while a file is written or read goes
// away with it.
class ScreenKept {
 public:
  ScreenKept()
      : bottom_(console().max_row()), right_(console().max_col()), saved_(console().save(0, 0, bottom_, right_)) {}
  ~ScreenKept() { console().restore(0, 0, bottom_, right_, saved_); }
  ScreenKept(const ScreenKept&) = delete;
  ScreenKept& operator=(const ScreenKept&) = delete;

 private:
  int bottom_, right_;
  std::string saved_;
};

}  // namespace

std::string A2S(const Value& v, const Value& progress) {
  std::string out;
  append_item(out, v, progress);
  return out;
}

bool S2A_front(std::string_view& text, Value& out, const Value& progress, size_t most_items) {
  TextSource src(text);
  if (!read_item(src, out, progress, 0, most_items)) {
    out = Value();
    return false;
  }
  text = src.rest();
  return true;
}

Value S2A(std::string_view text, const Value& progress, size_t most_items) {
  Value out;
  S2A_front(text, out, progress, most_items);
  return out;
}

int A2F(int fd, const Value& v, const Value& progress) {
  tick(progress);
  std::string head;
  int code = 0;
  if (!v.is_array()) {
    append_scalar(head, v);
    write_fully(fd, head, code);
    return code;
  }
  const Array& a = v.arr();
  head += 'A';
  append_length(head, a.size());
  head += ' ';
  if (!write_fully(fd, head, code)) return code;
  for (const Value& e : a)
    if ((code = A2F(fd, e, progress)) != 0) return code;
  return 0;
}

int F2A(int fd, Value& out, const Value& progress) {
  FileSource src(fd);
  size_t items = kAnyItems;
  if (!read_item(src, out, progress, 0, items)) out = Value();
  return src.error();
}

bool WRITEARRAY(const std::string& path, const Value& v, const Value& progress) {
  ScreenKept screen;
  std::string host = paths::to_host(path);
  return !host.empty() && paths::replace_inside(host, A2S(v, progress)) == 0;
}

bool READARRAY(const std::string& path, Value& out, const Value& progress) {
  ScreenKept screen;
  std::string bytes;
  std::string host = paths::to_host(path);
  if (host.empty()) return false;
  if (const int err = paths::read_inside(host, bytes, paths::kMostTextSettings)) {
    if (err == EFBIG) ui_bridge::alert(paths::too_long_text(path, paths::kMostTextSettings));
    return false;
  }
  Value v;
  TextSource src(bytes);
  size_t items = kAnyItems;
  bool whole = read_item(src, v, progress, 0, items);
  out = whole ? std::move(v) : Value();
  return whole;
}

void register_typed_value_text_functions() {
  // Writes back into the caller's variable when it was passed by reference.
  auto store = [](std::span<Value> a, size_t i1, Value v) {
    if (a.size() >= i1) a[i1 - 1] = std::move(v);
  };
  functions::add("A2S", [](std::span<Value> a) { return Value(A2S(arg(a, 1), arg(a, 2))); });
  functions::add("S2A", [](std::span<Value> a) { return S2A(arg(a, 1).text(), arg(a, 2)); });
  functions::add("A2F", [](std::span<Value> a) {
    return Value(A2F(to_int(arg(a, 1).number()), arg(a, 2), arg(a, 3)));
  });
  functions::add("F2A", [store](std::span<Value> a) {
    Value v;
    int code = F2A(to_int(arg(a, 1).number()), v, arg(a, 3));
    store(a, 2, std::move(v));
    return Value(code);
  });
  functions::add("WRITEARRAY", [](std::span<Value> a) {
    return Value(arg(a, 1).is_text() && WRITEARRAY(arg(a, 1).text(), arg(a, 2), arg(a, 3)));
  });
  functions::add("READARRAY", [store](std::span<Value> a) {
    if (!arg(a, 1).is_text()) return Value(false);
    Value v = arg(a, 2);
    bool ok = READARRAY(arg(a, 1).text(), v, arg(a, 3));
    store(a, 2, std::move(v));
    return Value(ok);
  });
}

}  // namespace kpr
