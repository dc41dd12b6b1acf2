#include "platform/core/dates.h"

#include <cctype>
#include <cstdint>
#include <cstring>
#include <ctime>

#include "platform/core/settings.h"

namespace kpr {

bool is_leap_year(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int days_in_month(int y, int m) {
  static const int k[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (m < 1 || m > 12) return 0;
  return m == 2 && is_leap_year(y) ? 29 : k[m - 1];
}

Date make_date(int y, int m, int d) {
  if (y < 1 || y > 9999 || m < 1 || m > 12 || d < 1 || d > days_in_month(y, m)) return {};
  // Proleptic Gregorian calendar to Julian day number.
  int a = (14 - m) / 12;
  int yy = y + 4800 - a;
  int mm = m + 12 * a - 3;
  return Date{d + (153 * mm + 2) / 5 + 365 * yy + yy / 4 - yy / 100 + yy / 400 - 32045};
}

namespace {
// Division rounding down, so days before the calendar's epoch split the
// same way as those after it.
int64_t floor_div(int64_t a, int64_t b) { return a / b - (a % b != 0 && (a < 0) != (b < 0)); }
}  // namespace

Ymd split_date(Date dt) {
  if (dt.empty()) return {};
  // In 64 bits: any day number a value may hold splits without overflow.
  int64_t a = int64_t(dt.jd) + 32044;
  int64_t b = floor_div(4 * a + 3, 146097);
  int64_t c = a - floor_div(146097 * b, 4);
  int64_t d = floor_div(4 * c + 3, 1461);
  int64_t e = c - floor_div(1461 * d, 4);
  int64_t m = floor_div(5 * e + 2, 153);
  Ymd r;
  r.d = int(e - floor_div(153 * m + 2, 5) + 1);
  r.m = int(m + 3 - 12 * floor_div(m, 10));
  r.y = int(100 * b + d - 4800 + floor_div(m, 10));
  return r;
}

void dtos_to(char* out, Date d) {
  if (d.empty()) {
    std::memset(out, ' ', 8);
    return;
  }
  // Keys and records are built from this a million times over: no
  // formatting calls, constant divisors.
  Ymd v = split_date(d);
  const int y = v.y;
  out[0] = char('0' + y / 1000 % 10), out[1] = char('0' + y / 100 % 10);
  out[2] = char('0' + y / 10 % 10), out[3] = char('0' + y % 10);
  out[4] = char('0' + v.m / 10), out[5] = char('0' + v.m % 10);
  out[6] = char('0' + v.d / 10), out[7] = char('0' + v.d % 10);
}

std::string dtos(Date d) {
  std::string s(8, ' ');
  dtos_to(s.data(), d);
  return s;
}

bool is_ymd(const char* b) {
  // Eight digits at once: a byte below '0' or above '9' borrows or carries
  // into its high bit.
  uint64_t w;
  std::memcpy(&w, b, 8);
  const uint64_t below = w - 0x3030303030303030ull, above = w + 0x4646464646464646ull;
  if (((below | above) & 0x8080808080808080ull) != 0) return false;
  const int m = (b[4] - '0') * 10 + (b[5] - '0'), d = (b[6] - '0') * 10 + (b[7] - '0');
  if (m < 1 || m > 12 || d < 1) return false;
  if (d <= 28) return (b[0] | b[1] | b[2] | b[3]) != '0';
  const int y = (b[0] - '0') * 1000 + (b[1] - '0') * 100 + (b[2] - '0') * 10 + (b[3] - '0');
  return y >= 1 && d <= days_in_month(y, m);
}

Date stod(std::string_view s) {
  if (s.size() < 8) return {};
  int v[3] = {0, 0, 0};
  const int len[3] = {4, 2, 2};
  size_t p = 0;
  for (int i = 0; i < 3; ++i)
    for (int k = 0; k < len[i]; ++k, ++p) {
      if (!std::isdigit(static_cast<unsigned char>(s[p]))) return {};
      v[i] = v[i] * 10 + (s[p] - '0');
    }
  return make_date(v[0], v[1], v[2]);
}

std::string dtoc(Date d) { return dtoc(d, settings().date_format); }

std::string dtoc(Date d, std::string_view f) {
  Ymd v = split_date(d);
  std::string out;
  size_t i = 0;
  while (i < f.size()) {
    char c = char(std::tolower(static_cast<unsigned char>(f[i])));
    size_t n = 1;
    while (i + n < f.size() && std::tolower(static_cast<unsigned char>(f[i + n])) == c) ++n;
    if (c == 'y' || c == 'm' || c == 'd') {
      if (d.empty()) {
        out.append(n, ' ');
      } else {
        int x = c == 'y' ? v.y : c == 'm' ? v.m : v.d;
        std::string t = std::to_string(x);
        if (t.size() < n) t.insert(0, n - t.size(), '0');
        out += t.substr(t.size() - n);
      }
    } else {
      out.append(f.substr(i, n));
    }
    i += n;
  }
  return out;
}

Date ctod(std::string_view s) { return ctod(s, settings().date_format, settings().epoch); }

Date ctod(std::string_view s, std::string_view f, int epoch) {
  int y = -1, m = -1, d = -1, ydigits = 0;
  size_t i = 0, p = 0;
  bool any = false;
  while (i < f.size()) {
    char c = char(std::tolower(static_cast<unsigned char>(f[i])));
    size_t n = 1;
    while (i + n < f.size() && std::tolower(static_cast<unsigned char>(f[i + n])) == c) ++n;
    if (c == 'y' || c == 'm' || c == 'd') {
      int x = 0, k = 0;
      while (p < s.size() && s[p] == ' ' && k == 0 && p < s.size()) { ++p; }
      while (k < int(n) && p < s.size() && std::isdigit(static_cast<unsigned char>(s[p]))) {
        x = x * 10 + (s[p++] - '0');
        ++k;
        any = true;
      }
      if (c == 'y') y = k ? x : -1, ydigits = k;
      else if (c == 'm') m = k ? x : -1;
      else d = k ? x : -1;
    } else {
      p += n;
    }
    i += n;
  }
  if (!any || y < 0 || m < 0 || d < 0) return {};
  if (ydigits <= 2) {
    int century = epoch / 100 * 100;
    y += century;
    if (y < epoch) y += 100;
  }
  return make_date(y, m, d);
}

Date today() {
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  return make_date(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
}

TwoDigitYears::TwoDigitYears() : saved_(settings().date_format) {
  std::string& f = settings().date_format;
  if (const size_t y = f.find("yyyy"); y != std::string::npos) f.erase(y, 2);
}

TwoDigitYears::~TwoDigitYears() { settings().date_format = saved_; }

}  // namespace kpr
