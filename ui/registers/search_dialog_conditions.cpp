// The conditions of the search dialog: what each form field stands for,
// which field leads the scan, and the WHILE and FOR texts built from them.
#include <string>
#include <string_view>

#include "data/definition_helpers.h"
#include "platform/core/dates.h"
#include "platform/core/number_format.h"
#include "platform/core/settings.h"
#include "platform/core/text_functions.h"
#include "platform/expr/expr.h"
#include "ui/forms/get.h"
#include "ui/registers/search_dialog.h"

namespace kpr {

namespace {

const Value& def_of(const Value& definitions, size_t i) { return at(definitions, i); }
bool has_def(const Value& definitions, size_t i) { return def_of(definitions, i).is_array(); }
// A field counts as a range start only when its definition is an array whose third element is
// logical true, so the field after a field with no definition is never a range end.
bool range_start(const Value& definitions, size_t i) {
  return has_def(definitions, i) && at(def_of(definitions, i), kSearchRangeStart).logical();
}
// The upper bound of a range: the field after a range start.
bool range_end(const Value& definitions, size_t i) { return i > 1 && range_start(definitions, i - 1); }
// Callers check has_def first; a field without a definition has no weight to read.
double weight(const Value& definitions, size_t i) { return at(def_of(definitions, i), kSearchWeight).number(); }

// The expression the conditions test: the alternative when it is text.
std::string condition_expression(const Value& definitions, size_t i) {
  const Value& d = def_of(definitions, i);
  const Value& alt = at(d, kSearchAlternative);
  return alt.is_text() ? alt.text() : at(d, kSearchExpression).text();
}

// UST_WYJ turns check boxes, logicals and numbers into these marks, so the literal and condition
// builders recognise them by text, and only these four spellings count.
bool is_logical_text(const Value& v) {
  if (!v.is_text()) return false;
  const std::string& t = v.text();
  return t == ".t." || t == ".f." || t == ".T." || t == ".F.";
}
bool logical_true(const Value& v) { return v.text() == ".t." || v.text() == ".T."; }

// Blank text and nil ask for nothing; a number or a logical always counts as filled, and any other
// value counts when it is not empty.
bool filled(const Value& v) {
  if (v.is_text()) return !alltrim(v.text()).empty();
  if (v.is_nil()) return false;
  return !v.empty() || v.is_number() || v.is_logical();
}

// Only text can carry MYLIKE's patterns; such a value cannot lead a seek, so MAKS_WAGA passes over
// it and UST_FOR tests it with MYLIKE.
bool has_wildcard(const Value& v) { return v.is_text() && v.text().find_first_of("*?") != std::string::npos; }

// The type of the expression's value in the current work area: C, N, D or
// L; anything unknown counts as text.
char type_of(const std::string& expression) {
  std::string t = expr::type_of(expression);
  return t == "N" || t == "D" || t == "L" ? t[0] : 'C';
}

// Formats with ten decimals, then strips the trailing zeros and a bare point: 12.5 becomes
// "12.5000000000" and then "12.5", while 3 ends as "3".
std::string number_literal(double v) {
  std::string s(alltrim(str(v, 30, 10)));
  if (s.find('.') != std::string::npos) {
    while (s.back() == '0') s.pop_back();
    if (s.back() == '.') s.pop_back();
  }
  return s;
}

// Dates travel as texts with the century, whatever the date format, so
// that 2099-12-31 comes back as itself.
std::string century_format() {
  // Widens a two-digit year by inserting "yy" before the first "yy": "dd.mm.yy" becomes
  // "dd.mm.yyyy"; a format that already has "yyyy" is kept as it is.
  std::string f = settings().date_format;
  if (f.find("yyyy") == std::string::npos)
    if (size_t p = f.find("yy"); p != std::string::npos) f.insert(p, "yy");
  return f;
}
Date text_date(std::string_view text) { return ctod(text, century_format(), settings().epoch); }

// The literal a value is compared with, for an expression of that type;
// empty when the value cannot stand for such an expression (a logical mark
// against a number).
std::string literal(const Value& v, char type) {
  // A number only stands for an N expression and a logical only for an L one; the empty answer
  // makes compare drop that part of the condition.
  if (v.is_number()) return type == 'N' ? number_literal(v.number()) : std::string();
  if (v.is_logical()) return type == 'L' ? (v.logical() ? ".T." : ".F.") : std::string();
  std::string text(rtrim(v.text()));
  switch (type) {
    case 'L':
      if (is_logical_text(v)) return logical_true(v) ? ".T." : ".F.";
      return {};
    case 'D':
      // The date text is read in the century format and written back as a yyyymmdd text inside
      // STOD, so the condition does not depend on the date format in force when it is evaluated.
      return "STOD(" + condition_literal(dtos(text_date(text))) + ")";
    case 'N':
      if (is_logical_text(v)) return {};
      return "VAL(" + condition_literal(text) + ")";
    default:
      return condition_literal(text);
  }
}

// The seek key of a value for an expression of that type.
Value seek_value(const Value& v, char type) {
  // Values that are not text seek as they are; for an L expression any text other than the true
  // marks seeks false.
  if (!v.is_text()) return v;
  std::string text(rtrim(v.text()));
  switch (type) {
    case 'D': return Value(text_date(text));
    case 'N': return Value(val(text));
    case 'L': return Value(logical_true(v));
    default: return Value(text);
  }
}

// The expression is parenthesised so that its own operators bind before the comparison:
// ("KSO->konto", "=", "'201'") gives "(KSO->konto)='201'".
std::string compare(const std::string& expression, std::string_view op, const std::string& lit) {
  if (lit.empty()) return {};
  return "(" + expression + ")" + std::string(op) + lit;
}


}  // namespace

// Tries the delimiters in the order " then ' then [ ]. Only text holding all three falls to the
// loop, which traces a"b'] as ("a"+CHR(34)+"b']").
std::string condition_literal(std::string_view text) {
  for (char d : {'"', '\''})
    if (text.find(d) == std::string_view::npos) return d + std::string(text) + d;
  if (text.find(']') == std::string_view::npos) return "[" + std::string(text) + "]";
  // Every piece between double quotes is quoted with them; the quotes
  // themselves come from CHR(34).
  std::string out = "(";
  size_t p = 0;
  for (;;) {
    size_t q = text.find('"', p);
    out += '"';
    out += text.substr(p, q == std::string_view::npos ? std::string_view::npos : q - p);
    out += '"';
    if (q == std::string_view::npos) break;
    out += "+CHR(34)+";
    p = q + 1;
  }
  return out + ")";
}

Value UST_WYJ(const Value& fields, const Value& definitions) {
  Array values;
  if (!fields.is_array()) return Value::array();
  const size_t n = fields.arr().size();
  for (size_t i = 1; i <= n; ++i) {
    const Value& field = at(fields, i);
    BGet* g = as_get(field);
    Value v;
    if (g) {
      const int kind = g->kind();
      // Drop-downs and combo boxes are read from their cargo control value, every other control
      // from its variable; a check box's text becomes ".t." when it begins with "[X]", a radio's
      // text ".t." when it begins with its marked prefix, and empty otherwise.
      v = kind == button::DropDown || kind == button::Combo ? g->cargo_value(kCargoControlValue) : g->var_get();
      if (kind == button::CheckBox && v.is_text()) v = Value(v.text().rfind("[X]", 0) == 0 ? ".t." : ".f.");
      else if (kind == button::Radio && v.is_text()) v = Value(v.text().rfind("(\xFE)", 0) == 0 ? ".t." : "");
    }
    // Upper bounds go through MAXTRIM, so an upper text takes every key beginning with it, and an
    // empty upper date becomes 2099-12-31; an empty lower date becomes empty text.
    const bool upper = range_end(definitions, i);
    if (v.is_text() && upper) {
      v = MAXTRIM(v);
    } else if (v.is_date()) {
      Date d = upper ? MAXTRIM(v).date() : v.date();
      v = Value(d.empty() ? std::string() : dtoc(d, century_format()));
    } else if (v.is_number()) {
      v = Value(".t.");
    } else if (v.is_logical()) {
      v = Value(v.logical() ? ".t." : ".f.");
    }
    if (has_def(definitions, i)) {
      const Value& t = at(def_of(definitions, i), kSearchTransform);
      // The transform block gets the converted value and the parameter in element 1, and its
      // answer replaces the value.
      if (t.is_array() && at(t, 2).is_block()) v = at(t, 2)(v, at(t, 1));
      if (!range_start(definitions, i)) {
        // Copying the Value shares the array, so the grown weight stays in the caller's
        // definitions: weight 10 with a fill ratio of 0.5 becomes 15, and a second call on the
        // same definitions grows it again. Range starts keep their weight.
        Value def = def_of(definitions, i);  // shares the caller's array
        Value& w = at_ref(def, kSearchWeight);
        w = Value(w.number() * (1 + PR_WYP(v)));
      }
    }
    values.push_back(std::move(v));
  }
  return Value::array(std::move(values));
}

// The strict comparison gives ties to the earlier field, and a weight of 0 or below is never
// chosen.
int MAKS_WAGA(const Value& definitions, const Value& values, bool* forced) {
  int best = 0;
  double top = 0;
  const size_t n = values.is_array() ? values.arr().size() : 0;
  for (size_t i = 1; i <= n; ++i) {
    if (!has_def(definitions, i) || has_wildcard(at(values, i))) continue;
    double w = weight(definitions, i);
    if (w > top) {
      top = w;
      best = int(i);
    }
  }
  if (forced) *forced = best > 0 && top >= kForcedWeight;
  return best;
}

WhileAndSeek UST_WH(const Value& definitions, const Value& values, int chosen) {
  WhileAndSeek r;
  // With no chosen field, or one without a definition, the WHILE stays ".T." and the seek key nil.
  if (chosen < 1 || !has_def(definitions, size_t(chosen))) return r;
  const size_t i = size_t(chosen);
  const std::string e = condition_expression(definitions, i);
  const char type = type_of(e);
  const Value& own = at(values, i);
  std::string cond;
  // A chosen range start seeks its own lower bound and runs while the expression stays within the
  // next field's upper bound; a chosen range end seeks the previous field's value and bounds the
  // scan by its own. For "100" to "199", the seek is "100" and the WHILE is (e)<= the 255-padded
  // "199".
  if (range_start(definitions, i)) {
    cond = compare(e, "<=", literal(at(values, i + 1), type));
    r.seek_key = seek_value(own, type);
  } else if (range_end(definitions, i)) {
    cond = compare(e, "<=", literal(own, type));
    r.seek_key = seek_value(at(values, i - 1), type);
  } else {
    // An empty value asks for nothing: the scan starts at the top.
    if (filled(own)) cond = compare(e, "=", literal(own, type));
    r.seek_key = seek_value(own, type);
  }
  // A literal that cannot stand for the expression's type leaves ".T.", so the scan is bounded
  // only by the seek.
  if (!cond.empty()) r.while_text = cond;
  return r;
}

std::string UST_FOR(const Value& definitions, const Value& values, int chosen, int count, std::string_view extra_for) {
  std::string out;
  // Joins the non-empty parts with ".AND."; parts that come back empty add nothing.
  auto add = [&](const std::string& part) {
    if (part.empty()) return;
    if (!out.empty()) out += ".AND.";
    out += part;
  };
  for (size_t i = 1; i <= size_t(count); ++i) {
    if (!has_def(definitions, i)) continue;
    const Value& d = def_of(definitions, i);
    const Value& v = at(values, i);
    const Value& fragment = at(d, kSearchForFragment);
    // A FOR-fragment block replaces the field's own test, even for a range end; a blank answer
    // adds nothing.
    if (fragment.is_block()) {
      Value part = fragment(v);
      if (part.is_text() && !alltrim(part.text()).empty()) add("(" + part.text() + ")");
      continue;
    }
    // A range end is tested together with its start below.
    if (range_end(definitions, i)) continue;
    const std::string e = condition_expression(definitions, i);
    if (range_start(definitions, i)) {
      const Value& upper = at(values, i + 1);
      const char type = type_of(e);
      // An empty lower bound tests only the upper one, which MAXTRIM has already opened to the top
      // when it, too, was empty.
      if (!filled(v)) {
        add(compare(e, "<=", literal(upper, type)));
      } else if (chosen != int(i) && chosen != int(i) + 1) {
        if (is_logical_text(v) && type == 'L') {
          add(compare(e, "=", literal(v, type)));
        } else {
          std::string low = compare(e, ">=", literal(v, type)), high = compare(e, "<=", literal(upper, type));
          // The pair is added only when both bounds have literals of the expression's type.
          if (!low.empty() && !high.empty()) add("(" + low + ".AND." + high + ")");
        }
      }
      continue;
    }
    // The chosen field is already enforced by the WHILE condition.
    if (chosen == int(i) || !filled(v)) continue;
    const char type = type_of(e);
    if (has_wildcard(v)) {
      // Dates are matched through DTOC and other types through TRIM: "20*" against KSO->konto
      // gives MYLIKE('20*',TRIM(KSO->konto)).
      std::string text_of = type == 'D' ? "DTOC(" + e + ")" : "TRIM(" + e + ")";
      add("MYLIKE(" + condition_literal(rtrim(v.text())) + "," + text_of + ")");
    } else {
      add(compare(e, "=", literal(v, type)));
    }
  }
  if (out.empty()) out = ".T.";
  // The extra condition is appended in parentheses even when the fields gave only ".T.".
  if (!alltrim(extra_for).empty()) out += ".AND.(" + std::string(extra_for) + ")";
  return out;
}

Value UST_CZAKRES(const Value& fields, const Value& values, int count) {
  Array lines;
  std::string text;
  for (size_t i = 1; i <= size_t(count); ++i) {
    const Value& v = at(values, i);
    // Only text values are described, and the true mark is left out.
    if (!v.is_text() || v.text() == ".t.") continue;
    // The padding MAXTRIM gave an upper bound is not part of what was typed.
    std::string typed = v.text();
    while (!typed.empty() && static_cast<unsigned char>(typed.back()) == 0xFF) typed.pop_back();
    std::string value = CZYSTE(typed);
    if (value.empty()) continue;
    BGet* g = as_get(at(fields, i));
    text += CZYSTE(g ? g->prompt() : std::string()) + value + " ";
    // A line closes as soon as it grows past 50 characters, so one long entry can make a line
    // longer than that.
    if (text.size() > 50) {
      lines.push_back(Value(text));
      text.clear();
    }
  }
  // Text that never passed 50 characters comes back as a single text; otherwise the lines come
  // back with the remainder as the last one.
  if (lines.empty()) return Value(text);
  if (!text.empty()) lines.push_back(Value(text));
  return Value::array(std::move(lines));
}

}  // namespace kpr
