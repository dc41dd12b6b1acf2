#include "data/money.h"

#include <algorithm>
#include <cmath>

#include "platform/core/functions.h"
#include "platform/core/number_format.h"

namespace kpr {

double XROUND(double x, int dec) {
  if (!std::isfinite(x)) return x;
  if (dec < 0) return round_half_away(x, dec);
  dec = std::min(dec, 16);
  static constexpr double kScale[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,
                                      1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15, 1e16};
  const double scale = kScale[dec];
  double y = x * scale;
  // Beyond 2^52 a double has no fraction left to round.
  if (std::fabs(y) >= 4503599627370496.0) return x;
  y += x > 0 ? 0.5 : x < 0 ? -0.5 : 0.0;
  double whole = std::trunc(y);
  // Whatever the binary error left of the fraction, one that reads as a
  // whole unit at 5 decimals is one: 2.675 * 100 + 0.5 is 267.99999999999997.
  // A fraction below 0.99999 cannot read as one; only those above are
  // written out (amounts are rounded by the hundred thousand in a run).
  if (const double frac = y - whole; std::fabs(frac) >= 0.99999) {
    const double f = round_half_away(frac, 5);
    if (f >= 1) whole += 1;
    else if (f <= -1) whole -= 1;
  }
  // A rounded zero carries no sign.
  if (whole == 0) return 0.0;
  // The nearest double to the decimal result, as the formatter writes it.
  // Up to fifteen digits that is the quotient itself: two decimals of
  // fifteen digits never share the nearest double.
  if (std::fabs(whole) < 1e15) return whole / scale;
  return round_half_away(whole / scale, dec);
}

namespace {
double at_decimals(double v, int dec) { return round_half_away(v, std::max(dec, 0)); }
}  // namespace

bool EQ(double a, double b, int dec) { return at_decimals(a, dec) == at_decimals(b, dec); }
bool GT(double a, double b, int dec) { return at_decimals(a, dec) > at_decimals(b, dec); }
bool GE(double a, double b, int dec) { return at_decimals(a, dec) >= at_decimals(b, dec); }

Money Money::from_double(double amount) { return Money(std::llround(XROUND(amount, 2) * 100.0)); }

std::optional<Money> Money::from_stored(std::string_view s) {
  size_t i = s.find_first_not_of(' ');
  if (i == std::string_view::npos) return Money();
  const bool minus = s[i] == '-';
  if (minus) ++i;
  int64_t g = 0;
  int digits = 0, decimals = -1;
  for (; i < s.size(); ++i) {
    const char c = s[i];
    if (c >= '0' && c <= '9') {
      if (++digits > 15 || decimals == 2) return std::nullopt;
      g = g * 10 + (c - '0');
      if (decimals >= 0) ++decimals;
    } else if (c == '.' && decimals < 0) {
      decimals = 0;
    } else {
      return std::nullopt;
    }
  }
  if (digits == 0) return std::nullopt;
  for (int d = decimals < 0 ? 0 : decimals; d < 2; ++d) g *= 10;
  return Money(minus ? -g : g);
}

double Money::to_double() const { return double(g_) / 100.0; }

Money Money::times(double factor) const { return from_double(to_double() * factor); }

Money Money::percent(double percent) const { return from_double(to_double() * percent / 100.0); }

void register_money_functions() {
  functions::add(
      "XROUND",
      [](std::span<Value> a) {
        int dec = arg(a, 2).is_number() ? to_int(arg(a, 2).number()) : 0;
        return Value::num(XROUND(arg(a, 1).number(), dec), std::clamp(dec, 0, 16));
      },
      Reach::Expressions);
  auto comparison = [](bool (*cmp)(double, double, int)) {
    return [cmp](std::span<Value> a) {
      if (!arg(a, 1).is_number() || !arg(a, 2).is_number()) return Value(false);
      int dec = arg(a, 3).is_number() ? to_int(arg(a, 3).number()) : 2;
      return Value(cmp(arg(a, 1).number(), arg(a, 2).number(), dec));
    };
  };
  functions::add("EQ", comparison(EQ), Reach::Expressions);
  functions::add("GT", comparison(GT), Reach::Expressions);
  functions::add("GE", comparison(GE), Reach::Expressions);
}

}  // namespace kpr
