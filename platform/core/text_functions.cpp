#include "platform/core/text_functions.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "platform/core/cp852.h"
#include "platform/core/error.h"

namespace kpr {

namespace {

// Simple lower case of the Latin letters code page 852 can hold (Basic
// Latin, Latin-1 and Latin Extended-A); 0 for anything that is not an
// upper-case letter there.
constexpr char16_t unicode_lower(char16_t u) {
  if (u >= 0x41 && u <= 0x5A) return u + 0x20;
  if (u >= 0xC0 && u <= 0xDE && u != 0xD7) return u + 0x20;
  if ((u >= 0x100 && u <= 0x12F) || (u >= 0x132 && u <= 0x137) || (u >= 0x14A && u <= 0x177))
    return u % 2 == 0 ? u + 1 : 0;
  if ((u >= 0x139 && u <= 0x148) || (u >= 0x179 && u <= 0x17E)) return u % 2 == 1 ? u + 1 : 0;
  if (u == 0x178) return 0xFF;
  return 0;
}

constexpr char16_t unicode_of(unsigned b) { return b < 0x80 ? char16_t(b) : kCp852High[b - 0x80]; }

struct CaseTables {
  std::array<unsigned char, 256> upper{}, lower{};
};

constexpr CaseTables make_case_tables() {
  CaseTables t;
  for (unsigned b = 0; b < 256; ++b) t.upper[b] = t.lower[b] = static_cast<unsigned char>(b);
  for (unsigned b = 0; b < 256; ++b) {
    char16_t lo = unicode_lower(unicode_of(b));
    if (!lo) continue;
    for (unsigned k = 0; k < 256; ++k)
      if (unicode_of(k) == lo) {
        t.lower[b] = static_cast<unsigned char>(k);
        t.upper[k] = static_cast<unsigned char>(b);
      }
  }
  return t;
}

constexpr CaseTables kCase = make_case_tables();
constexpr unsigned char kSharpS = 0xE1;  // ß has no single upper-case letter

}  // namespace

unsigned char upper852(unsigned char c) { return kCase.upper[c]; }
unsigned char lower852(unsigned char c) { return kCase.lower[c]; }

void upper852_in_place(std::string& s) {
  for (char& c : s) c = static_cast<char>(kCase.upper[static_cast<unsigned char>(c)]);
}
void lower852_in_place(std::string& s) {
  for (char& c : s) c = static_cast<char>(kCase.lower[static_cast<unsigned char>(c)]);
}

void upper852_append(std::string& out, std::string_view s) {
  size_t at = out.size();
  out.resize(at + s.size());
  for (size_t i = 0; i < s.size(); ++i)
    out[at + i] = static_cast<char>(kCase.upper[static_cast<unsigned char>(s[i])]);
}

void lower852_append(std::string& out, std::string_view s) {
  size_t at = out.size();
  out.resize(at + s.size());
  for (size_t i = 0; i < s.size(); ++i)
    out[at + i] = static_cast<char>(kCase.lower[static_cast<unsigned char>(s[i])]);
}

std::string upper852(std::string_view s) {
  std::string r;
  upper852_append(r, s);
  return r;
}

std::string lower852(std::string_view s) {
  std::string r;
  lower852_append(r, s);
  return r;
}

bool is_upper852(unsigned char c) { return kCase.lower[c] != c; }
bool is_lower852(unsigned char c) { return kCase.upper[c] != c || c == kSharpS; }
bool is_alpha852(unsigned char c) { return is_upper852(c) || is_lower852(c); }
bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }

std::string_view substr(std::string_view s, long start) { return substr(s, start, long(s.size())); }

std::string_view substr(std::string_view s, long start, long count) {
  long n = long(s.size());
  if (count <= 0) return {};
  if (start < 0) {
    start = n + start + 1;
    if (start < 1) start = 1;
  } else if (start == 0) {
    start = 1;
  }
  if (start > n) return {};
  long avail = n - start + 1;
  if (count > avail) count = avail;
  return s.substr(size_t(start - 1), size_t(count));
}

std::string_view left(std::string_view s, long n) {
  if (n <= 0) return {};
  return s.substr(0, size_t(n));
}

std::string_view right(std::string_view s, long n) {
  if (n <= 0) return {};
  if (size_t(n) >= s.size()) return s;
  return s.substr(s.size() - size_t(n));
}

std::string_view rtrim(std::string_view s) {
  size_t e = s.size();
  while (e > 0 && s[e - 1] == ' ') --e;
  return s.substr(0, e);
}

std::string_view ltrim(std::string_view s) {
  size_t b = 0;
  while (b < s.size() && (s[b] == ' ' || s[b] == '\t' || s[b] == '\r' || s[b] == '\n')) ++b;
  return s.substr(b);
}

std::string_view alltrim(std::string_view s) { return ltrim(rtrim(s)); }

void check_text_length(size_t n, const char* operation) {
  if (n > kMaxTextLength) raise_error(gen::StrOverflow, "String overflow", operation);
}

namespace {
constexpr long kMaxText = long(kMaxTextLength);

void check_size(long n, const char* op) {
  if (n > kMaxText) check_text_length(size_t(n), op);
}
}  // namespace

std::string padr(std::string_view s, long n, char fill) {
  if (n <= 0) return {};
  check_size(n, "PADR");
  std::string r(s.substr(0, size_t(n)));
  r.resize(size_t(n), fill);
  return r;
}

std::string padl(std::string_view s, long n, char fill) {
  if (n <= 0) return {};
  check_size(n, "PADL");
  if (size_t(n) <= s.size()) return std::string(s.substr(0, size_t(n)));
  std::string r(size_t(n) - s.size(), fill);
  r.append(s);
  return r;
}

std::string padc(std::string_view s, long n, char fill) {
  if (n <= 0) return {};
  check_size(n, "PADC");
  if (size_t(n) <= s.size()) return std::string(s.substr(0, size_t(n)));
  size_t extra = size_t(n) - s.size();
  std::string r(extra / 2, fill);
  r.append(s);
  r.append(extra - extra / 2, fill);
  return r;
}

size_t find_text(std::string_view hay, std::string_view needle, size_t from) {
  if (from > hay.size()) return std::string_view::npos;
  if (needle.empty()) return from;
  // glibc's memmem is the two-way search: linear whatever the texts hold.
  const void* p = ::memmem(hay.data() + from, hay.size() - from, needle.data(), needle.size());
  return p ? size_t(static_cast<const char*>(p) - hay.data()) : std::string_view::npos;
}

size_t at_text(std::string_view needle, std::string_view hay) {
  if (needle.empty()) return 0;
  size_t p = find_text(hay, needle);
  return p == std::string_view::npos ? 0 : p + 1;
}

size_t rfind_text(std::string_view hay, std::string_view needle) {
  const size_t m = needle.size(), n = hay.size();
  if (m == 0) return n;
  if (m > n) return std::string_view::npos;
  // Knuth, Morris and Pratt's search run from the end, the needle read
  // from its last byte: each byte of the text is looked at a bounded
  // number of times on average, whatever the two texts hold, and nothing
  // but the needle's table is made. While nothing matches, the text is
  // skipped to the next byte that may end a match.
  auto r = [&](size_t i) { return needle[m - 1 - i]; };
  std::vector<size_t> fail(m, 0);
  for (size_t i = 1, k = 0; i < m; ++i) {
    while (k > 0 && r(i) != r(k)) k = fail[k - 1];
    if (r(i) == r(k)) ++k;
    fail[i] = k;
  }
  size_t j = 0;
  for (size_t pos = n; pos-- > 0;) {
    if (j == 0) {
      const void* last = ::memrchr(hay.data(), r(0), pos + 1);
      if (!last) return std::string_view::npos;
      pos = size_t(static_cast<const char*>(last) - hay.data());
    }
    while (j > 0 && hay[pos] != r(j)) j = fail[j - 1];
    if (hay[pos] == r(j)) ++j;
    if (j == m) return pos;
  }
  return std::string_view::npos;
}

size_t rat_text(std::string_view needle, std::string_view hay) {
  if (needle.empty() || needle.size() > hay.size()) return 0;
  const size_t p = rfind_text(hay, needle);
  return p == std::string_view::npos ? 0 : p + 1;
}

std::string strtran(std::string_view s, std::string_view search, std::string_view repl, long start,
                    long count) {
  if (search.empty() || count == 0) return std::string(s);
  if (start < 1) start = 1;
  std::string r;
  r.reserve(s.size());
  long seen = 0, done = 0;
  size_t pos = 0;
  while (true) {
    size_t p = find_text(s, search, pos);
    if (p == std::string_view::npos) break;
    ++seen;
    if (seen >= start) {
      // The result is at least what is built so far, this replacement and
      // the rest of the text: past the limit before it is built.
      if (repl.size() > search.size())
        check_text_length(r.size() + (p - pos) + repl.size() + (s.size() - p - search.size()), "STRTRAN");
      r.append(s.substr(pos, p - pos));
      r.append(repl);
      pos = p + search.size();
      if (count > 0 && ++done >= count) break;
    } else {
      r.append(s.substr(pos, p + search.size() - pos));
      pos = p + search.size();
    }
  }
  r.append(s.substr(pos));
  return r;
}

std::string replicate(std::string_view s, long n) {
  if (n <= 0 || s.empty()) return {};
  if (n > kMaxText / long(s.size())) check_size(kMaxText + 1, "REPLICATE");
  std::string r;
  r.reserve(s.size() * size_t(n));
  for (long i = 0; i < n; ++i) r.append(s);
  return r;
}

std::string space(long n) {
  if (n <= 0) return {};
  check_size(n, "SPACE");
  return std::string(size_t(n), ' ');
}

std::string stuff(std::string_view s, long start, long del, std::string_view ins) {
  check_text_length(s.size() + ins.size(), "STUFF");
  const long len = long(s.size());
  // A start before the text or past it appends; a count below one or past
  // the end takes the rest; zero for either means what it says.
  long b = start == 0 ? 0 : start < 1 || start > len ? len : start - 1;
  long d = del == 0 ? 0 : del < 1 || del > len - b ? len - b : del;
  std::string r(s.substr(0, size_t(b)));
  r.append(ins);
  r.append(s.substr(size_t(b + d)));
  return r;
}

std::string joined_words(std::initializer_list<std::string_view> parts) {
  std::string out;
  for (std::string_view p : parts) {
    const std::string_view t = alltrim(p);
    if (t.empty()) continue;
    if (!out.empty()) out += ' ';
    out += t;
  }
  return out;
}

}  // namespace kpr
