/*
 * Converts text between the single-byte code page (the high half from kCp852High, the low control
 * bytes and byte 127 shown as PC pictures) and Unicode or UTF-8. to_unicode maps one byte, and
 * from_unicode reverses it through a reverse table built on first use, then the house and
 * control-picture tables, answering -1 when no byte fits. to_utf8 chains to_unicode with the UTF-8
 * encoder. from_utf8 chains a strict decoder with from_unicode and falls back to accentless
 * letters and ASCII punctuation, then "?".
 */
#include "platform/text/codepage.h"

#include <array>

#include "platform/core/cp852.h"

namespace kpr::cp {

namespace {

// The PC character set's pictures of the control bytes 1 to 31.
constexpr std::array<char16_t, 32> kLowGlyphs = {
    0x0000, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022, 0x25D8, 0x25CB, 0x25D9,
    0x2642, 0x2640, 0x266A, 0x266B, 0x263C, 0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7,
    0x25AC, 0x21A8, 0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC};
constexpr char32_t kHouse = 0x2302;  // byte 127

// Letters of U+00C0 to U+017F without their accents, for text from outside
// that the code page cannot hold; "?" where there is no plain letter.
constexpr std::string_view kPlainLatin =
    "AAAAAAACEEEEIIIIDNOOOOO?OUUUUY?s"
    "aaaaaaaceeeeiiiidnooooo?ouuuuy?y"
    "AaAaAaCcCcCcCcDdDdEeEeEeEeEeGgGg"
    "GgGgHhHhIiIiIiIiIiIiJjKkkLlLlLlL"
    "lLlNnNnNnnNnOoOoOoOoRrRrRrSsSsSs"
    "SsTtTtTtUuUuUuUuUuUuWwYyYZzZzZzs";

// Reverse table of the high half, built once.
struct HighIndex {
  std::array<unsigned char, 0x2600> bmp{};  // enough for every character of the table
  HighIndex() {
    // Each entry's code point maps to 0x80 plus its position; an entry left 0 means no byte, which
    // is unambiguous because every stored byte is at least 0x80.
    for (size_t i = 0; i < kCp852High.size(); ++i) bmp[kCp852High[i]] = static_cast<unsigned char>(0x80 + i);
  }
};
const HighIndex& high_index() {
  // A function-local static, so the table is built once on first call and initialized
  // thread-safely by the language.
  static const HighIndex h;
  return h;
}

}  // namespace

char32_t to_unicode(unsigned char b, Controls controls) {
  if (b >= 0x80) return kCp852High[b - 0x80];
  if (b == 0x7F) return kHouse;
  // Control bytes become pictures only with Controls::Glyphs; otherwise, and for byte 0 in either
  // mode, the byte is its own code point.
  if (b < 0x20 && controls == Controls::Glyphs) return kLowGlyphs[b];
  return b;
}

int from_unicode(char32_t u) {
  if (u < 0x80) return static_cast<int>(u);
  // The size check comes first: a code point past the table falls through to the house and picture
  // lookups instead of indexing out of range.
  if (u < high_index().bmp.size() && high_index().bmp[u]) return high_index().bmp[u];
  if (u == kHouse) return 0x7F;
  for (size_t i = 1; i < kLowGlyphs.size(); ++i)
    if (kLowGlyphs[i] == u) return static_cast<int>(i);
  return -1;
}

void append_utf8(std::string& out, char32_t u) {
  if (u < 0x80) {
    out += static_cast<char>(u);
  } else if (u < 0x800) {
    // Example: U+00E9 gives 0xC0|3 = 0xC3, then 0x80|0x29 = 0xA9.
    out += static_cast<char>(0xC0 | (u >> 6));
    out += static_cast<char>(0x80 | (u & 0x3F));
  } else if (u < 0x10000) {
    out += static_cast<char>(0xE0 | (u >> 12));
    out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (u & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (u >> 18));
    out += static_cast<char>(0x80 | ((u >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (u & 0x3F));
  }
}

std::string to_utf8(std::string_view s, Controls controls) {
  std::string out;
  out.reserve(s.size() + s.size() / 2);
  for (char c : s) append_utf8(out, to_unicode(static_cast<unsigned char>(c), controls));
  return out;
}

namespace {

// Decodes one UTF-8 character at s[i]; advances i. Invalid input gives
// U+FFFD and advances by one byte.
char32_t decode(std::string_view s, size_t& i) {
  auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char c = b(i);
  if (c < 0x80) return ++i, c;
  int n = (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : (c & 0xF8) == 0xF0 ? 3 : -1;
  // Needs n continuation bytes after the lead; fewer left means a truncated sequence.
  if (n < 0 || s.size() - i <= static_cast<size_t>(n)) return ++i, 0xFFFD;
  // 0x3F >> n keeps the lead byte's payload: 5 bits for n = 1, 4 for n = 2, 3 for n = 3.
  char32_t u = c & (0x3F >> n);
  for (int k = 1; k <= n; ++k) {
    if ((b(i + k) & 0xC0) != 0x80) return ++i, 0xFFFD;
    u = u << 6 | (b(i + k) & 0x3F);
  }
  static constexpr char32_t kMin[] = {0, 0x80, 0x800, 0x10000};
  // Rejects overlong encodings, values past U+10FFFF and surrogates.
  if (u < kMin[n] || u > 0x10FFFF || (u >= 0xD800 && u <= 0xDFFF)) return ++i, 0xFFFD;
  i += n + 1;
  return u;
}

}  // namespace

std::string from_utf8(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    char32_t u = decode(s, i);
    int b = from_unicode(u);
    if (b >= 0) {
      out += static_cast<char>(b);
    } else if (u >= 0xC0 && u < 0xC0 + kPlainLatin.size()) {
      out += kPlainLatin[u - 0xC0];
    } else if (u >= 0x2018 && u <= 0x201B) {
      out += '\'';
    } else if (u >= 0x201C && u <= 0x201F) {
      out += '"';
    } else if (u == 0x2013 || u == 0x2014 || u == 0x2212) {
      out += '-';
    } else if (u == 0x2026) {
      out += "...";
    } else {
      out += '?';
    }
  }
  return out;
}

}  // namespace kpr::cp
