// The text field in which a multi-choice list keeps its answer: the keys of
// the chosen entries as blank-separated words, or the all mark at its start
// when the operator chose every entry at once.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/core/value.h"

namespace kpr {

// The three bytes 1, 246, 2 that stand for "all entries".
inline constexpr std::string_view kAllMark = "\x01\xF6\x02";

// A key as the string holds it: a text trimmed, a number without leading
// blanks, a date as yyyymmdd; nothing (and any other type) gives "".
std::string chooser_key_text(const Value& key);

// CHOOSED / MYALCHSED: the key is chosen when it occurs as a whole
// blank-delimited word or when the string starts with the all mark; a
// missing key (nil) is never chosen.
bool CHOOSED(const Value& chooser_string, const Value& key);

// The string of a set of choices in list order: the all mark when it is
// chosen, then the keys, blank-separated (not padded).
std::string build_chooser_string(bool all_chosen, const std::vector<std::string>& keys);

// MYALCHADD: appends the chooser entry {label, key, copy of cargo} to the
// entries array and answers the entry.
Value MYALCHADD(Value& entries, const Value& label, const Value& key, const Value& cargo = {});

}  // namespace kpr
