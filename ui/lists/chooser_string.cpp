/*
 * Reads, builds and extends the blank-separated key strings that hold a multi-choice list's
 * answer. chooser_key_text gives the word form of a key, and CHOOSED looks for that form as a
 * whole word, so keys must take that form when they are written into a string. MYALCHADD appends
 * the entries such a list is built from.
 */
#include "ui/lists/chooser_string.h"

#include "platform/core/dates.h"
#include "platform/core/number_format.h"
#include "platform/core/text_functions.h"
#include "platform/core/work_meter.h"
#include "ui/screen/text_wrap.h"

namespace kpr {

std::string chooser_key_text(const Value& key) {
  if (key.is_text()) return std::string(alltrim(key.text()));
  if (key.is_number()) {
    // str pads numbers on the left, so a number that formats as "   42" becomes "42".
    std::string s = str(key.num_info());
    size_t b = s.find_first_not_of(' ');
    return b == std::string::npos ? std::string() : s.substr(b);
  }
  if (key.is_date()) return dtos(key.date());
  return {};
}

bool CHOOSED(const Value& chooser_string, const Value& key) {
  if (key.is_nil() || !chooser_string.is_text()) return false;
  const std::string& s = chooser_string.text();
  if (s.starts_with(kAllMark)) return true;
  std::string k = chooser_key_text(key);
  if (k.empty()) return false;
  // Each search compares at most twice the bytes it passes and the key: a
  // key that starts again at every byte of a long text is charged for
  // every start.
  work::Tally tally;
  bool chosen = false;
  // A hit inside another word is skipped and the search resumes one byte later. In "XABC ABC" the
  // key "ABC" first hits at 1, where 'X' comes before it, and then at 5, which is chosen.
  for (size_t from = 0; !chosen;) {
    const size_t pos = find_text(s, k, from);
    tally.add(2 * ((pos == std::string::npos ? s.size() : pos) - from + k.size()));
    if (pos == std::string::npos) break;
    bool starts = pos == 0 || s[pos - 1] == ' ';
    bool ends = pos + k.size() == s.size() || s[pos + k.size()] == ' ';
    chosen = starts && ends;
    from = pos + 1;
  }
  tally.settle();
  return chosen;
}

std::string build_chooser_string(bool all_chosen, const std::vector<std::string>& keys) {
  std::string s;
  // With the mark set and keys {"A","B"} the result is the mark, a blank, then "A B"; with no mark
  // it is just "A B".
  if (all_chosen) s = kAllMark;
  for (const auto& k : keys) {
    if (!s.empty()) s += ' ';
    s += k;
  }
  return s;
}

Value MYALCHADD(Value& entries, const Value& label, const Value& key, const Value& cargo) {
  Value entry = make_array({label, key, deep_copy(cargo)});
  // Anything that is not an array is replaced by a new empty array before the entry is appended.
  if (!entries.is_array()) entries = Value::array();
  entries.arr().push_back(entry);
  return entry;
}

}  // namespace kpr
