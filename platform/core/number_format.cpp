#include "platform/core/number_format.h"

#include <charconv>
#include <cstdint>
#include <cmath>
#include <cstring>
#include <algorithm>

#include "platform/core/settings.h"

namespace kpr {

namespace {

// |v| rounded half away from zero at 10^-dec, on the shortest decimal
// representation of v: the digits K with |v| ~ 0.K * 10^ip, from 10^(ip-1)
// down to 10^-dec. Returns how many digits went into k (room for 340 + dec);
// 0 when the value rounds away to nothing. With max_digits > 0, digits past
// that many significant ones are rounded away and written as zeros (one
// rounding only, so that no tie is decided twice).
size_t round_digits(double v, int dec, char* k, int* ip, size_t max_digits = 0) {
  char buf[40];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, std::fabs(v), std::chars_format::scientific);
  (void)ec;
  char digits[24];
  size_t n = 0;
  const char* p = buf;
  for (; p < end && *p != 'e'; ++p)
    if (*p != '.') digits[n++] = *p;
  int e = 0;
  if (p < end) std::from_chars(p + (p[1] == '+' ? 2 : 1), end, e);
  while (n > 0 && digits[n - 1] == '0') --n;  // "0e+00" and trailing zeros
  if (n == 0) {
    *ip = 0;
    return 0;
  }
  int point = e + 1;
  long keep = long(point) + dec;
  if (keep < 0) {
    *ip = point;
    return 0;
  }
  long cut = max_digits > 0 && keep > long(max_digits) ? long(max_digits) : keep;
  size_t len = 0;
  for (long i = 0; i < cut; ++i) k[len++] = size_t(i) < n ? digits[i] : '0';
  if (size_t(cut) < n && digits[cut] >= '5') {
    long i = long(len) - 1;
    while (i >= 0 && k[i] == '9') k[i--] = '0';
    if (i >= 0) {
      ++k[i];
    } else {
      std::memmove(k + 1, k, len);
      k[0] = '1';
      ++len;
      ++point;
    }
  }
  while (long(len) < long(point) + dec) k[len++] = '0';
  *ip = point;
  return len;
}

// Sixteen significant digits are shown; what the shortest representation
// holds beyond them is the binary tail, printed as zeros.
constexpr size_t kSignificantDigits = 16;

constexpr double kPow10[] = {1e0, 1e1, 1e2, 1e3, 1e4,  1e5,  1e6,  1e7,
                             1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
constexpr uint64_t kPow10Int[] = {1ull, 10ull, 100ull, 1000ull, 10000ull, 100000ull, 1000000ull, 10000000ull,
                                  100000000ull, 1000000000ull, 10000000000ull, 100000000000ull,
                                  1000000000000ull, 10000000000000ull, 100000000000000ull,
                                  1000000000000000ull};

// The common case without the decimal digits: |v| scaled to whole units of
// the last decimal is rounded directly when its fraction is clearly away
// from one half, where the scaled double and the written digits cannot
// decide differently. Returns false when the exact path must decide.
bool format_fixed_fast(char* out, double v, int dec, bool* negative, size_t* len) {
  if (dec > 15) return false;
  double x = std::fabs(v) * kPow10[dec];
  if (!(x < 1e15)) return false;
  double whole = std::floor(x);
  double frac = x - whole;
  if (std::fabs(frac - 0.5) <= x * 0x1p-48 + 0x1p-60) return false;
  uint64_t units = uint64_t(whole) + (frac > 0.5 ? 1 : 0);
  if (negative) *negative = units != 0 && v < 0;
  uint64_t ip = units / kPow10Int[dec], fp = units % kPow10Int[dec];
  char* o = std::to_chars(out, out + 24, ip).ptr;
  if (dec > 0) {
    *o++ = '.';
    for (int i = dec - 1; i >= 0; --i, fp /= 10) o[i] = char('0' + fp % 10);
    o += dec;
  }
  *len = size_t(o - out);
  return true;
}

}  // namespace

size_t format_fixed(char* out, double v, int dec, bool* negative) {
  if (negative) *negative = false;
  if (!std::isfinite(v)) return 0;
  if (dec < 0) dec = 0;
  if (dec > 99) dec = 99;
  size_t fast_len = 0;
  if (format_fixed_fast(out, v, dec, negative, &fast_len)) return fast_len;
  char k[440];
  int ip = 0;
  size_t len = round_digits(v, dec, k, &ip, kSignificantDigits);
  bool nonzero = false;
  for (size_t i = 0; i < len; ++i) nonzero |= k[i] != '0';
  if (negative) *negative = nonzero && v < 0;
  // k holds the digits from 10^(ip-1) down to 10^-dec (len == ip + dec) or
  // nothing at all when everything was rounded away.
  char* o = out;
  if (!nonzero) {
    *o++ = '0';
    if (dec > 0) {
      *o++ = '.';
      std::memset(o, '0', size_t(dec));
      o += dec;
    }
    return size_t(o - out);
  }
  if (ip <= 0) {
    *o++ = '0';
    if (dec > 0) {
      *o++ = '.';
      std::memset(o, '0', size_t(-ip));
      o += -ip;
      std::memcpy(o, k, len);
      o += len;
    }
  } else {
    std::memcpy(o, k, size_t(ip));
    o += ip;
    if (dec > 0) {
      *o++ = '.';
      std::memcpy(o, k + ip, size_t(dec));
      o += dec;
    }
  }
  return size_t(o - out);
}

size_t str_to(char* out, double v, int width, int dec) {
  if (width < 1) width = 1;
  if (width > 255) width = 255;
  char buf[480];
  bool neg = false;
  size_t len = format_fixed(buf, v, dec, &neg);
  size_t need = len + (neg ? 1 : 0);
  if (len == 0 || need > size_t(width)) {
    std::memset(out, '*', size_t(width));
    return size_t(width);
  }
  size_t pad = size_t(width) - need;
  std::memset(out, ' ', pad);
  if (neg) out[pad++] = '-';
  std::memcpy(out + pad, buf, len);
  return size_t(width);
}

std::string str(double v, int width, int dec) {
  char buf[256];
  size_t n = str_to(buf, v, width, dec);
  return std::string(buf, n);
}

int default_decimals(const Number& n) {
  if (n.dec >= 0) return n.dec;
  if (!std::isfinite(n.v) || n.v == std::trunc(n.v)) return 0;
  return settings().decimals;
}

int default_width(const Number& n) {
  if (n.width > 0) return n.width;
  int dec = default_decimals(n);
  // Ten positions for the whole part while its text fits them (a minus
  // sign takes one), twenty for any larger number.
  int whole = n.v > -1e9 && n.v < 1e10 ? 10 : std::isfinite(n.v) ? 20 : 10;
  return std::min(whole + (dec > 0 ? dec + 1 : 0), 255);
}

std::string str(const Number& n) { return str(n.v, default_width(n), default_decimals(n)); }

std::string number_text(const Number& n) {
  char buf[480];
  bool neg = false;
  buf[0] = '-';
  size_t len = format_fixed(buf + 1, n.v, default_decimals(n), &neg);
  if (len == 0) return "0";
  return neg ? std::string(buf, len + 1) : std::string(buf + 1, len);
}

Number val_number(std::string_view s) {
  size_t i = 0;
  while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\r' || s[i] == '\n')) ++i;
  bool neg = false;
  if (i < s.size() && (s[i] == '-' || s[i] == '+')) neg = s[i++] == '-';
  size_t digits_from = i;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
  size_t int_digits = i - digits_from;
  int dec = 0;
  if (i < s.size() && s[i] == '.') {
    size_t f = ++i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
    dec = int(i - f);
  }
  dec = std::min(dec, 99);
  if (int_digits == 0 && dec == 0) return Number{0.0, -1, 0};
  double v = 0;
  std::string_view body = s.substr(digits_from, i - digits_from);
  if (int_digits == 0) {
    // from_chars wants a digit before the point
    char buf[400];
    size_t m = std::min(body.size(), sizeof buf - 1);
    buf[0] = '0';
    std::memcpy(buf + 1, body.data(), m);
    std::from_chars(buf, buf + m + 1, v);
  } else {
    std::from_chars(body.data(), body.data() + body.size(), v);
  }
  return Number{neg ? -v : v, -1, int16_t(dec)};
}

double val(std::string_view s) { return val_number(s).v; }

Number val_function(std::string_view s) {
  Number n = val_number(s);
  // The decimals are every character after the point, whatever stopped the
  // reading ("12.5x" has two); the width is the text's length, enough for
  // "0." and those decimals, and the usual one for an empty text.
  size_t point = s.find('.');
  int dec = point == std::string_view::npos ? 0 : int(std::min<size_t>(s.size() - point - 1, 99));
  n.dec = int16_t(dec);
  if (s.empty()) return n;
  int width = int(std::min<size_t>(s.size(), 255));
  if (dec > 0) width = std::max(width, dec + 2);
  n.width = int16_t(width);
  return n;
}

double round_half_away(double v, int dec) {
  if (!std::isfinite(v)) return v;
  if (dec > 99) dec = 99;
  if (dec < -330) return 0.0;
  char k[480];
  int ip = 0;
  size_t len = round_digits(v, dec, k, &ip, kSignificantDigits);
  if (len == 0) return 0.0;
  // 0.K * 10^ip as text, read back exactly.
  char buf[520];
  char* o = buf;
  if (v < 0) *o++ = '-';
  *o++ = '0';
  *o++ = '.';
  std::memcpy(o, k, len);
  o += len;
  *o++ = 'e';
  auto r = std::to_chars(o, buf + sizeof buf, ip);
  double out = 0;
  std::from_chars(buf, r.ptr, out);
  return out;
}

}  // namespace kpr
