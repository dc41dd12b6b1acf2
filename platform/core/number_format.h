// Numbers as text: STR, the default text of a number and VAL.
//
// Amounts are rounded the way a bookkeeper rounds them: half away from zero
// on the decimal digits of the number as it is written (2.675 -> 2.68 even
// though the double is a little below 2.675), never on its binary expansion.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/core/value.h"

namespace kpr {

// STR(v, width, dec): right-aligned in width characters, rounded half away
// from zero to dec decimals; width asterisks when it does not fit. A value
// that rounds to zero never shows a minus sign. Digits beyond the sixteenth
// significant one show as zeros.
std::string str(double v, int width = 10, int dec = 0);

// The same, written into out (at least width bytes); returns width. Width
// is clamped to 1..255. Used where a million calls must not allocate.
size_t str_to(char* out, double v, int width, int dec);

// The width and decimals STR uses for a number that carries no explicit
// ones: decimals as carried, else 0 for whole values and SET DECIMALS for
// the rest; width 10 for the integer part while the number's text fits it
// (from -999999999 to 9999999999), else 20, plus the decimals and the point.
int default_decimals(const Number& n);
int default_width(const Number& n);

// STR(n) without width: the number in its own width and decimals.
std::string str(const Number& n);

// The number as the typed value text writes it: the default text with the
// leading blanks removed ("15", "1.50", "-3"); never asterisks, however long.
std::string number_text(const Number& n);

// Writes the decimal digits of |v| rounded half away from zero to dec
// decimals: integer digits (at least "0"), then "." and exactly dec digits
// when dec > 0. Returns the length, or 0 when v is not finite. `negative` is
// set when v is below zero and the rounded value is not zero. out must hold
// 330 + dec bytes.
size_t format_fixed(char* out, double v, int dec, bool* negative);

// VAL(text): leading blanks, tabs and line ends, an optional sign, digits,
// an optional point and digits; reading stops at the first other character.
// No digits gives 0.
double val(std::string_view s);
// The same with the decimals written after the point.
Number val_number(std::string_view s);
// VAL() in expressions, with the width and decimals STR then shows: every
// character after the point counts as a decimal, whatever stopped the
// reading; the width is the text's length, at least "0." and the decimals
// (none for an empty text).
Number val_function(std::string_view s);

// Rounds half away from zero on the decimal digits of v (see above), at
// most at the sixteenth significant digit, as STR shows it.
double round_half_away(double v, int dec);

}  // namespace kpr
