#include "platform/core/picture.h"

#include <cctype>
#include <cmath>

#include "platform/core/dates.h"
#include "platform/core/number_format.h"
#include "platform/core/settings.h"
#include "platform/core/text_functions.h"

namespace kpr {

namespace {

bool is_digit_slot(char c) { return c == '9' || c == '#' || c == '$' || c == '*'; }

bool is_text_slot(char c) {
  switch (c) {
    case '9': case '#': case 'A': case 'N': case 'X': case 'L': case 'Y': case '!':
    case 'a': case 'n': case 'x': case 'l': case 'y':
      return true;
    default:
      return false;
  }
}

// A date format as a template: each y, m and d becomes a 9.
std::string date_template(std::string t) {
  for (char& c : t) {
    char l = char(std::tolower(static_cast<unsigned char>(c)));
    if (l == 'y' || l == 'm' || l == 'd') c = '9';
  }
  return t;
}

std::string date_template() { return date_template(settings().date_format); }

// "@E" shows dates day first: dd/mm/yy, or dd/mm/yyyy where the current
// format has the century, with the current format's separator.
std::string day_first_format() {
  size_t years = 0;
  char sep = 0;
  for (char c : settings().date_format) {
    char l = char(std::tolower(static_cast<unsigned char>(c)));
    if (l == 'y') ++years;
    else if (l != 'm' && l != 'd' && !sep) sep = c;
  }
  std::string f = years >= 4 ? "dd/mm/yyyy" : "dd/mm/yy";
  if (sep) f[2] = f[5] = sep;
  return f;
}

// "@B": the text starts at the left, its width kept.
void move_leading_blanks_to_end(std::string& r) {
  size_t b = r.find_first_not_of(' ');
  if (b != std::string::npos && b > 0) r = r.substr(b) + std::string(b, ' ');
}

bool has_text_slot(std::string_view t) {
  for (char c : t)
    if (is_text_slot(c)) return true;
  return false;
}

// A text laid into a template: each position takes the text's next
// character ("!" upper-cased, "Y" as Y or N from a T or Y); a literal takes
// its place, or under @R is put in and takes none. The result is as long as
// the template: a short text leaves blanks, a long one loses its rest, but
// under @R a template of literals alone is followed by the whole text.
std::string text_with_template(std::string_view s, std::string_view t, const PictureFlags& f) {
  std::string r;
  r.reserve(t.size());
  size_t p = 0;
  for (char c : t) {
    if (is_text_slot(c)) {
      unsigned char ch = p < s.size() ? static_cast<unsigned char>(s[p++]) : ' ';
      if (c == 'Y' || c == 'y') {
        unsigned char u = upper852(ch);
        r += u == 'T' || u == 'Y' ? 'Y' : 'N';
      } else {
        r += char(c == '!' || f.upper ? upper852(ch) : ch);
      }
    } else {
      r += c;
      if (!f.remain && p < s.size()) ++p;
    }
  }
  if (f.remain && p < s.size() && !has_text_slot(t)) {
    std::string_view rest = s.substr(p);
    if (f.upper) r += upper852(rest);
    else r += rest;
  }
  return r;
}

// The decimals laid after the template's point (the first "."): the q-th
// position after it takes the q-th decimal, literals included, so that a
// literal hides the decimal that falls on it; digit positions past the
// decimals stay blank. An overflowing number shows "*" where a decimal would
// stand.
void lay_decimals(std::string& r, std::string_view t, size_t dp, std::string_view frac, size_t dec,
                  bool overflow) {
  for (size_t i = dp + 1, q = 0; i < t.size(); ++i, ++q)
    if (is_digit_slot(t[i])) r[i] = q >= dec ? ' ' : overflow ? '*' : q < frac.size() ? frac[q] : ' ';
}

// A number laid into a numeric template. The whole part, its sign in front
// as STR writes it, fills the digit positions before the point from the
// right, literals staying where they stand; digit positions left over show
// blank, or their own "*" or "$". Then each comma followed by a digit
// position shows, from the left: the separator where a digit stands just
// left of it ("." under @E), the sign where the number's "-" stands just
// left of it with nothing but blanks and fill before (the "-" giving way to
// a blank), else the character just left of it repeated. A comma after the
// last digit position is a literal. Under @E the point shows as ",". @B
// gives a whole part too long for its positions the room it needs.
std::string number_with_template(double v, std::string_view t, const PictureFlags& f, bool* zero) {
  size_t dp = t.find('.');
  size_t int_end = dp == std::string_view::npos ? t.size() : dp;
  size_t dec = 0, int_slots = 0;
  for (size_t i = 0; i < t.size(); ++i)
    (i < int_end ? int_slots : dec) += i != dp && is_digit_slot(t[i]);

  char buf[480];
  bool neg = false;
  size_t len = format_fixed(buf, v, int(dec), &neg);
  std::string_view digits(buf, len);
  size_t point = digits.find('.');
  std::string_view int_digits = digits.substr(0, point);
  std::string_view frac_digits =
      point == std::string_view::npos ? std::string_view() : digits.substr(point + 1);
  *zero = !neg;
  for (char c : digits) *zero = *zero && (c == '0' || c == '.');
  bool show_sign = neg && !f.debit && !f.parens && !f.parens_tight;
  if (int_digits == "0" && int_slots == 0) int_digits = {};
  std::string whole = std::string(show_sign ? "-" : "") + std::string(int_digits);

  bool overflow = len == 0;
  if (!overflow && whole.size() > int_slots && f.left) {
    std::string tail(t.substr(int_end));
    if (!tail.empty()) {
      lay_decimals(tail, tail, 0, frac_digits, dec, false);
      if (f.euro) tail[0] = ',';
    }
    return whole + tail;
  }
  overflow = overflow || whole.size() > int_slots;

  std::string r(t);
  if (!overflow) {
    long k = long(whole.size()) - 1;  // next character to place, from the right
    bool slot_right = false;
    std::string separator(int_end, '\0');
    for (long i = long(int_end) - 1; i >= 0; --i) {
      char c = t[size_t(i)];
      if (is_digit_slot(c)) {
        slot_right = true;
        r[size_t(i)] = k >= 0 ? whole[size_t(k--)] : c == '*' || c == '$' ? c : ' ';
      } else if (c == ',' && slot_right) {
        separator[size_t(i)] = 1;
      }
    }
    auto blank_or_fill = [&](size_t i) {
      return r[i] == ' ' || ((t[i] == '*' || t[i] == '$') && r[i] == t[i]);
    };
    for (size_t i = 0; i < int_end; ++i) {
      if (!separator[i]) continue;
      char left = i > 0 ? r[i - 1] : ' ';
      if (is_digit(static_cast<unsigned char>(left))) {
        r[i] = f.euro ? '.' : ',';
      } else if (left == '-') {
        bool sign = true;
        for (size_t j = 0; j + 1 < i && sign; ++j) sign = blank_or_fill(j);
        r[i] = '-';
        if (sign) r[i - 1] = ' ';
      } else {
        r[i] = left;
      }
    }
    if (dp != std::string_view::npos && f.euro) r[dp] = ',';
  } else {
    for (size_t i = 0; i < int_end; ++i)
      if (is_digit_slot(t[i])) r[i] = '*';
  }
  if (dp != std::string_view::npos) lay_decimals(r, t, dp, frac_digits, dec, overflow);
  return r;
}

std::string format_number(const Value& v, const Picture& p) {
  const PictureFlags& f = p.flags;
  const Number& n = v.num_info();
  bool signed_by_flag = f.debit || f.parens || f.parens_tight;
  double x = n.v;
  bool negative = x < 0;
  std::string r;
  bool zero = false;
  // "@D" lays the digits into the date format's template, in place of the
  // picture's own.
  std::string date_mask = f.date ? date_template() : std::string();
  std::string_view tmpl = f.date ? std::string_view(date_mask) : std::string_view(p.tmpl);
  if (tmpl.empty()) {
    int dec = default_decimals(n);
    r = str(signed_by_flag ? std::fabs(x) : x, default_width(n), dec);
    char buf[480];
    bool neg = false;
    size_t len = format_fixed(buf, x, dec, &neg);
    zero = len > 0 && !neg;
    for (size_t i = 0; i < len && zero; ++i) zero = buf[i] == '0' || buf[i] == '.';
    if (f.euro)
      for (char& c : r) c = c == '.' ? ',' : c;
  } else {
    r = number_with_template(x, tmpl, f, &zero);
  }
  negative = negative && !zero;
  if (f.zero_blank && zero) return std::string(r.size(), ' ');
  if ((f.parens || f.parens_tight) && negative) {
    // The opening parenthesis never covers a literal of the template: "@("
    // puts it in the first digit position, "@)" and "@B(" move it on from
    // there over the blanks up to the number's first printed character (a
    // digit or a fill). Where a digit would be covered it is put in; the
    // closing one always widens the text by one.
    size_t p0 = 0;
    while (p0 < tmpl.size() && !is_digit_slot(tmpl[p0])) ++p0;
    if (p0 >= r.size()) p0 = 0;
    if (f.parens_tight || f.left)
      while (p0 + 1 < r.size() && r[p0 + 1] == ' ') ++p0;
    if (p0 >= r.size() || is_digit(static_cast<unsigned char>(r[p0]))) r.insert(std::min(p0, r.size()), 1, '(');
    else r[p0] = '(';
    r += ')';
  }
  if (f.left) move_leading_blanks_to_end(r);
  if (f.debit && negative) r += " DB";
  if (f.credit && !negative && !zero) r += " CR";
  return r;
}

// A logical: without @R the template's first position alone, which shows
// the value (Y or N under "Y", T or F under "L" or "#") or itself; with @R
// every position, the value once and blanks for its later places, and the
// value after the template when no position took it. @D and @E take the
// date format for the template; @Z blanks the value, true or false.
std::string format_logical(bool v, const Picture& p) {
  const PictureFlags& f = p.flags;
  std::string tmpl = f.date || f.euro ? date_template(f.euro ? day_first_format() : settings().date_format) : p.tmpl;
  std::string r;
  bool done = false;
  for (size_t i = 0; i < tmpl.size(); ++i) {
    char c = tmpl[i];
    char u = char(std::toupper(static_cast<unsigned char>(c)));
    if (u == 'Y' || u == 'L' || c == '#') {
      r += done ? ' ' : u == 'Y' ? (v ? 'Y' : 'N') : (v ? 'T' : 'F');
      done = true;
    } else {
      r += c;
    }
    if (!f.remain) {
      done = true;
      break;
    }
  }
  if (!done) r += v ? 'T' : 'F';
  if (f.zero_blank) r.assign(r.size(), ' ');
  return r;
}

}  // namespace

Picture Picture::parse(std::string_view pic) {
  Picture p;
  if (pic.empty() || pic[0] != '@') {
    p.tmpl = std::string(pic);
    return p;
  }
  size_t i = 1;
  for (; i < pic.size() && pic[i] != ' ' && pic[i] != '\t'; ++i) {
    switch (std::toupper(static_cast<unsigned char>(pic[i]))) {
      case '!': p.flags.upper = true; break;
      case 'R': p.flags.remain = true; break;
      case 'Z': p.flags.zero_blank = true; break;
      case 'D': p.flags.date = true; break;
      case 'X': p.flags.debit = true; break;
      case 'C': p.flags.credit = true; break;
      case '(': p.flags.parens = true; break;
      case ')': p.flags.parens_tight = true; break;
      case 'E': p.flags.euro = true; break;
      case 'B': p.flags.left = true; break;
      case '9': p.flags.digits = true; break;
      case 'K': p.flags.clear = true; break;
      case 'S': {
        int n = 0;
        while (i + 1 < pic.size() && pic[i + 1] >= '0' && pic[i + 1] <= '9' && n < 10000)
          n = n * 10 + (pic[++i] - '0');
        p.flags.scroll = n;
        break;
      }
      default: break;  // "@" between flags and letters we do not know
    }
  }
  if (i < pic.size()) p.tmpl = std::string(pic.substr(i + 1));
  return p;
}

std::string transform(const Value& v, std::string_view picture) {
  return transform(v, Picture::parse(picture));
}

std::string transform(const Value& v, const Picture& p) {
  // As long as the template (a number's flags add at most four, @B a few
  // hundred digits), or as the text when there is none; under @R a text follows a template of literals
  // alone.
  size_t text_size = v.is_text() ? v.text().size() : 0;
  bool text_follows = p.flags.remain && v.is_text() && !has_text_slot(p.tmpl);
  check_text_length(p.tmpl.empty() && v.is_text() ? text_size
                    : p.tmpl.size() + (v.is_number() ? 4 : 0) + (text_follows ? text_size : 0),
                    "TRANSFORM");
  const PictureFlags& f = p.flags;
  std::string r;
  switch (v.type()) {
    case Type::Text: {
      const std::string& s = v.text();
      if (f.date && p.tmpl.empty()) {
        // The date format's template over the text, position by position,
        // as long as the text.
        std::string t = date_template();
        r = s;
        for (size_t i = 0; i < r.size() && i < t.size(); ++i)
          if (!is_text_slot(t[i])) r[i] = t[i];
        if (f.upper) r = upper852(r);
      } else if (!p.tmpl.empty()) {
        r = text_with_template(s, p.tmpl, f);
      } else if (f.upper) {
        r = upper852(s);
      } else {
        r = s;
      }
      if (f.left) move_leading_blanks_to_end(r);
      if (f.zero_blank) r.assign(r.size(), ' ');
      break;
    }
    case Type::Number: r = format_number(v, p); break;
    case Type::Date: r = f.euro ? dtoc(v.date(), day_first_format()) : dtoc(v.date()); break;
    case Type::Logical: r = format_logical(v.logical(), p); break;
    default: break;
  }
  if (f.scroll > 0 && r.size() > size_t(f.scroll)) r.resize(size_t(f.scroll));
  return r;
}

// ---------------------------------------------------------------------------

EditTemplate::EditTemplate(std::string_view picture, const Value& value) : pic_(Picture::parse(picture)) {
  const PictureFlags& f = pic_.flags;
  switch (value.type()) {
    case Type::Number: {
      type_ = 'N';
      if (f.date) {
        positions_ = date_template();  // as TRANSFORM shows the number
      } else if (!pic_.tmpl.empty()) {
        positions_ = pic_.tmpl;
      } else {
        const Number& n = value.num_info();
        int dec = default_decimals(n), w = default_width(n);
        if (dec > 0 && w > dec + 1)
          positions_ = std::string(size_t(w - dec - 1), '9') + "." + std::string(size_t(dec), '9');
        else
          positions_ = std::string(size_t(w), '9');
      }
      size_t dp = positions_.find('.');
      if (dp != std::string::npos)
        for (size_t i = dp + 1; i < positions_.size(); ++i) decimals_ += is_digit_slot(positions_[i]);
      break;
    }
    case Type::Date:
      type_ = 'D';
      positions_ = date_template();
      break;
    case Type::Logical:
      type_ = 'L';
      positions_ =
          !pic_.tmpl.empty() && std::toupper(static_cast<unsigned char>(pic_.tmpl[0])) == 'Y' ? "Y" : "L";
      break;
    default:
      type_ = 'C';
      if (!pic_.tmpl.empty()) positions_ = pic_.tmpl;
      else if (f.date) positions_ = date_template();
      else positions_ = std::string(value.text().size(), f.digits ? '#' : f.upper ? '!' : 'X');
      break;
  }
}

size_t EditTemplate::display_width() const {
  return pic_.flags.scroll > 0 && size_t(pic_.flags.scroll) < width() ? size_t(pic_.flags.scroll)
                                                                        : width();
}

bool EditTemplate::editable(size_t pos) const {
  if (pos >= positions_.size()) return false;
  char c = positions_[pos];
  switch (type_) {
    case 'N': return is_digit_slot(c);
    case 'D': return c == '9';
    case 'L': return true;
    default: return is_text_slot(c);
  }
}

char EditTemplate::accept(size_t pos, unsigned char k) const {
  if (!editable(pos)) return 0;
  char c = char(std::toupper(static_cast<unsigned char>(positions_[pos])));
  auto yes = [](unsigned char x) { x = upper852(x); return x == 'T' || x == 'Y'; };
  auto no = [](unsigned char x) { x = upper852(x); return x == 'F' || x == 'N'; };
  if (type_ == 'L' || c == 'L' || c == 'Y') {
    bool y = c == 'Y';
    if (yes(k)) return y ? 'Y' : 'T';
    if (no(k)) return y ? 'N' : 'F';
    return 0;
  }
  bool ok = false;
  switch (c) {
    case '9': ok = is_digit(k) || (type_ == 'N' && (k == '-' || k == '+')); break;
    case '#': ok = is_digit(k) || k == ' ' || k == '.' || k == '+' || k == '-'; break;
    case '$': case '*': ok = is_digit(k); break;
    case 'A': ok = is_alpha852(k); break;
    case 'N': ok = is_alpha852(k) || is_digit(k); break;
    default: ok = k >= ' '; break;  // X and !
  }
  if (!ok) return 0;
  if (type_ == 'C' && pic_.flags.digits && !(is_digit(k) || k == ' ')) return 0;
  if (c == '!' || pic_.flags.upper) k = upper852(k);
  return char(k);
}

size_t EditTemplate::first_editable() const { return next_editable(size_t(-1)); }

size_t EditTemplate::next_editable(size_t pos) const {
  for (size_t i = pos + 1; i < positions_.size(); ++i)
    if (editable(i)) return i;
  return std::string::npos;
}

size_t EditTemplate::prev_editable(size_t pos) const {
  for (size_t i = std::min(pos, positions_.size()); i-- > 0;)
    if (editable(i)) return i;
  return std::string::npos;
}

size_t EditTemplate::decimal_pos() const {
  return type_ == 'N' ? positions_.find('.') : std::string::npos;
}

std::string EditTemplate::buffer(const Value& v) const {
  Picture p = pic_;
  p.flags.scroll = 0;
  p.flags.zero_blank = p.flags.zero_blank && type_ == 'N';  // a text being edited stays shown
  std::string r;
  if (type_ == 'L') {
    Picture letter;
    letter.tmpl = positions_;
    r = transform(v, letter);
  } else if (type_ == 'C' && p.tmpl.empty()) {
    r = text_with_template(v.text(), positions_, p.flags);
  } else if (type_ == 'N' && p.tmpl.empty()) {
    p.tmpl = positions_;
    r = transform(v, p);
  } else {
    r = transform(v, p);
  }
  r.resize(positions_.size(), ' ');
  return r;
}

Value EditTemplate::value(std::string_view b) const {
  switch (type_) {
    case 'N': {
      std::string t;
      bool neg = false;
      for (size_t i = 0; i < b.size() && i < positions_.size(); ++i) {
        char c = b[i];
        if (c == '-' || c == '(') neg = true;
        else if (is_digit(static_cast<unsigned char>(c))) t += c;
        else if (i == decimal_pos()) t += '.';
      }
      double v = val(t);
      return Value::num(neg ? -v : v, decimals_, int(positions_.size()));
    }
    case 'D': return ctod(b);
    case 'L': {
      unsigned char c = b.empty() ? ' ' : upper852(static_cast<unsigned char>(b[0]));
      return c == 'T' || c == 'Y';
    }
    default: {
      if (!pic_.flags.remain || pic_.tmpl.empty()) return std::string(b);
      std::string t;
      for (size_t i = 0; i < b.size(); ++i)
        if (i >= positions_.size() || is_text_slot(positions_[i])) t += b[i];
      return t;
    }
  }
}

}  // namespace kpr
