/*
 * Turns a batch job's journal into the text kept on disk and back, and judges whether a journal
 * read back is fit for recovery. to_text lays the fields out as a thirteen-item array led by the
 * tag. from_text accepts only that exact shape. sound then checks every name: paths inside the
 * installation, the header beside the output, and work files carrying the journal's own number.
 * work_number reads a job's number from a hidden work file's name, which is what ties those files
 * to one journal.
 */
#include "generator/batch_journal_text.h"

#include <algorithm>
#include <cctype>

#include "framework/settings/typed_value_text.h"
#include "platform/core/value.h"
#include "platform/text/files.h"
#include "platform/text/paths.h"

namespace kpr::batch_journal_text {

namespace {

// First item of every journal; text without it here is not read as one.
constexpr std::string_view kJournalTag = "PKJ";

Value texts(const std::vector<std::string>& v) {
  Value a = Value::array();
  for (const auto& s : v) a.arr().push_back(Value(s));
  return a;
}

}  // namespace

// Also true for an empty string, so callers fix the length themselves.
bool hex(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); });
}

bool same_text(std::string_view a, std::string_view b) {
  return paths::same_name(paths::from_host_name(a), paths::from_host_name(b));
}

// Example: ".PK00A1F3B.DBF" gives "00A1F3": a dot, PK, six hex digits, one letter or digit, then
// .DBF or .MEM; any other name gives "".
std::string work_number(std::string_view name) {
  if (name.size() != 14 || name[0] != '.' || !same_text(name.substr(1, 2), "PK") || name[10] != '.') return {};
  const std::string_view ext = name.substr(10);
  if (!same_text(ext, ".DBF") && !same_text(ext, ".MEM")) return {};
  if (!std::isalnum(static_cast<unsigned char>(name[9]))) return {};
  const std::string_view n = name.substr(3, 6);
  return hex(n) ? std::string(n) : std::string();
}

std::string to_text(const Journal& j) {
  Value ranges = Value::array();
  // Record numbers are written as numbers in pairs, the form from_text reads them back in.
  for (const auto& [from, to] : j.ranges) ranges.arr().push_back(make_array({Value(double(from)), Value(double(to))}));
  return A2S(make_array({Value(std::string(kJournalTag)), Value(j.committed), Value(j.output), Value(j.shown),
                         Value(j.header), Value(j.id), texts(j.dirs), Value(j.finished), Value(j.header_work),
                         Value(j.input), Value(j.field), Value(j.month), ranges}));
}

std::optional<Journal> from_text(std::string_view bytes) {
  // at() counts from 1, so item 1 is the tag and item 13 the ranges, matching to_text's order.
  const Value v = S2A(bytes, {}, kMostItems);
  if (!v.is_array() || v.arr().size() != 13 || !at(v, 1).is_text() || at(v, 1).text() != kJournalTag ||
      !at(v, 2).is_logical() || !at(v, 7).is_array() || !at(v, 13).is_array())
    return std::nullopt;
  for (size_t i : {3, 4, 5, 6, 8, 9, 10, 11, 12})
    if (!at(v, i).is_text()) return std::nullopt;
  Journal j;
  j.committed = at(v, 2).logical();
  j.output = at(v, 3).text(), j.shown = at(v, 4).text(), j.header = at(v, 5).text(), j.id = at(v, 6).text();
  for (const Value& d : at(v, 7).arr()) {
    if (!d.is_text()) return std::nullopt;
    j.dirs.push_back(d.text());
  }
  j.finished = at(v, 8).text(), j.header_work = at(v, 9).text();
  j.input = at(v, 10).text(), j.field = at(v, 11).text(), j.month = at(v, 12).text();
  for (const Value& r : at(v, 13).arr()) {
    if (!r.is_array() || r.arr().size() != 2 || !at(r, 1).is_number() || !at(r, 2).is_number()) return std::nullopt;
    const double from = at(r, 1).number(), to = at(r, 2).number();
    // Each range must be ordered and inside uint32, so {5, 3} or {0, 2} rejects the whole journal.
    if (!(from >= 1 && to >= from && to <= 4294967295.0)) return std::nullopt;
    j.ranges.emplace_back(uint32_t(from), uint32_t(to));
  }
  return j;
}

bool sound(const Journal& j) {
  // A NUL would cut a name short of what was checked.
  auto inside = [](const std::string& p) {
    // Empty passes, since a journal may have no header or input.
    return p.empty() || (p[0] == '/' && p.find('\0') == std::string::npos && paths::inside_installation(p));
  };
  // At most eight ASCII digits; an empty month passes too.
  auto digits = [](const std::string& t) {
    return t.size() <= 8 && std::all_of(t.begin(), t.end(), [](char c) { return c >= '0' && c <= '9'; });
  };
  if (j.id.size() != 6 || !hex(j.id) || j.output.empty() || !inside(j.output) || !inside(j.header) ||
      !inside(j.input) || !digits(j.month))
    return false;
  for (const auto& d : j.dirs)
    if (d.empty() || !inside(d)) return false;
  // The output's own directory must be among those listed.
  if (std::find(j.dirs.begin(), j.dirs.end(), files::directory_of(j.output)) == j.dirs.end()) return false;
  const std::string header_name = files::file_name_of(j.header);
  if (!j.header.empty() && (files::directory_of(j.header) != files::directory_of(j.output) || header_name.size() < 10 ||
                            !same_text(header_name.substr(header_name.size() - 10), "PACZKA.MEM")))
    return false;
  for (const std::string* w : {&j.finished, &j.header_work}) {
    if (w->empty()) continue;
    // A work file passes only when its name carries this journal's number and it lies in a listed
    // directory.
    if (work_number(files::file_name_of(*w)) != j.id ||
        std::find(j.dirs.begin(), j.dirs.end(), files::directory_of(*w)) == j.dirs.end())
      return false;
  }
  // The field is checked only when an input is named: one to ten letters, digits or underscores.
  if (!j.input.empty() &&
      (j.field.empty() || j.field.size() > 10 || !std::all_of(j.field.begin(), j.field.end(), [](char c) {
         return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
       })))
    return false;
  return true;
}


}  // namespace kpr::batch_journal_text
