// Pictures: the one formatter behind TRANSFORM, browse columns, report
// cells and form fields, and the template rules of the field editor.
//
// A picture is an optional function part ("@" and flag letters up to the
// first blank or tab, which is dropped) followed by a template, one character per
// position:
//   9  a digit (numbers: also a sign)       #  a digit, blank, point or sign
//   A  a letter                              N  a letter or a digit
//   X  anything                              !  anything, upper-cased
//   L  a logical as T/F                      Y  a logical or a T/Y as Y/N
//   ,  a thousands separator in numbers when a digit position follows it
//      (where no digit stands just left of it, it repeats the character
//      there, the number's sign moving onto it); after the last, a literal
//   .  the decimal point in numbers (the first one; after it each position
//      takes one decimal); anything else is shown as it stands.
// Flags: !  upper case   R  template literals are inserted into text, not
// put over its characters (a template of literals alone is followed by the
// text)   Z  zero, any logical or any text shown as blanks   S<n>  only n
// positions shown   D  a date template of the current date format (for
// numbers too, in place of their own template)   X  " DB" after negative
// numbers   C  " CR" after positive numbers
// (  negative numbers in parentheses, the opening one in the first digit
// position   )  negative numbers in parentheses next to their first printed
// character; neither covers a literal of the template
// E  numbers with "," as the point and "." between thousands, dates day
// first with the current separator   B  numbers and texts left-aligned, a
// number's whole part taking the room it needs
// 9  text that takes digits (and blanks) only   K  the field is cleared
// when the first key typed is not a movement (an edit flag only).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/core/value.h"

namespace kpr {

struct PictureFlags {
  bool upper = false;       // !
  bool remain = false;      // R
  bool zero_blank = false;  // Z
  bool date = false;        // D
  bool debit = false;       // X
  bool credit = false;      // C
  bool parens = false;      // (
  bool parens_tight = false;  // )
  bool euro = false;        // E
  bool left = false;        // B
  bool digits = false;      // 9
  bool clear = false;       // K
  int scroll = 0;           // S<n>; 0 when absent
};

struct Picture {
  PictureFlags flags;
  std::string tmpl;  // the template part, possibly empty

  static Picture parse(std::string_view picture);
};

// TRANSFORM(value, picture). Numbers that do not fit show their digit
// positions as asterisks; dates show in the current date format; logicals
// as T/F (Y/N under a "Y" template) at the template's first position, or
// through the whole template under @R; nil, arrays, blocks and objects as
// "" (the expression function refuses them).
std::string transform(const Value& v, std::string_view picture);
std::string transform(const Value& v, const Picture& picture);

// The template rules of the field editor for one field: which positions of
// the edit buffer take keys, what each accepts and how it converts it, and
// how the edited buffer turns back into a value. Built once per field from
// its picture and its current value (which gives the type and, without a
// template, the width).
class EditTemplate {
 public:
  EditTemplate(std::string_view picture, const Value& value);

  char type() const { return type_; }  // 'C', 'N', 'D' or 'L'
  const PictureFlags& flags() const { return pic_.flags; }
  // One template character per buffer position.
  const std::string& positions() const { return positions_; }
  size_t width() const { return positions_.size(); }
  // Positions shown at once (the @S width, else the whole buffer).
  size_t display_width() const;

  bool editable(size_t pos0) const;
  // The character a key puts at pos0, converted as the position wants
  // (upper case, T/F); 0 when the position refuses it.
  char accept(size_t pos0, unsigned char key) const;
  // Editable neighbours; npos when there is none.
  size_t first_editable() const;
  size_t next_editable(size_t pos0) const;
  size_t prev_editable(size_t pos0) const;
  // Position of the decimal point of a numeric template, npos without one.
  size_t decimal_pos() const;

  // The edit buffer showing a value (width() characters).
  std::string buffer(const Value& v) const;
  // The value an edited buffer stands for: text without the inserted
  // literals of "@R", a number read from its digits, point and sign (with
  // the template's decimals and width), a date in the current date format,
  // a logical.
  Value value(std::string_view buffer) const;

 private:
  Picture pic_;
  char type_ = 'C';
  std::string positions_;
  int decimals_ = 0;
};

}  // namespace kpr
