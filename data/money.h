// Money: rounding and comparing amounts at a number of decimals, and an
// exact amount in whole grosze for code that adds up many records.
//
// Amounts are doubles, as the tables store them, so 2.675 is really a hair
// below 2.675. Every stored or compared amount is rounded half away from
// zero with a tolerance for that error, so the amount the user typed is the
// amount that counts.
#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string_view>

namespace kpr {

// Rounds half away from zero to dec decimals (at most 16); a fraction within
// 0.000005 of a whole unit of the last place counts as that unit. A negative
// dec rounds to tens, hundreds, ... (XROUND(1250, -2) is 1300).
double XROUND(double x, int dec);

// a = b, a > b, a >= b after both are rounded to dec decimals (0 or less:
// whole numbers).
bool EQ(double a, double b, int dec = 2);
bool GT(double a, double b, int dec = 2);
bool GE(double a, double b, int dec = 2);

// An amount in whole grosze. Sums and differences are exact; a double
// enters through XROUND at 2 decimals, so a Money made from any amount
// equals that amount as XROUND stores it.
class Money {
 public:
  constexpr Money() = default;
  static constexpr Money from_grosze(int64_t g) { return Money(g); }
  static Money from_double(double amount);
  // A number field as the table stores it ("   -1234.56"): the exact
  // grosze of a plain number with at most two decimals, blanks as zero;
  // nothing for anything else, which the caller reads as a value.
  static std::optional<Money> from_stored(std::string_view text);

  constexpr int64_t grosze() const { return g_; }
  double to_double() const;

  // amount * factor rounded as XROUND rounds it: percentages, rates,
  // quantities times prices.
  Money times(double factor) const;
  // percent % of the amount (amount * percent / 100), rounded as above.
  Money percent(double percent) const;

  constexpr Money operator-() const { return Money(-g_); }
  constexpr Money& operator+=(Money o) { g_ += o.g_; return *this; }
  constexpr Money& operator-=(Money o) { g_ -= o.g_; return *this; }
  friend constexpr Money operator+(Money a, Money b) { return a += b; }
  friend constexpr Money operator-(Money a, Money b) { return a -= b; }
  friend constexpr bool operator==(Money, Money) = default;
  friend constexpr auto operator<=>(Money, Money) = default;

 private:
  constexpr explicit Money(int64_t g) : g_(g) {}
  int64_t g_ = 0;
};

// Registers XROUND, EQ, GT and GE.
void register_money_functions();

}  // namespace kpr
