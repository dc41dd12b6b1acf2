// The text of a restore's journal read back: typed value text, the layout
// of this release or the earlier one.
#include <string_view>

#include "archive/restore_journal.h"
#include "framework/settings/typed_value_text.h"
#include "platform/core/value.h"

namespace kpr::restore_journal {

namespace {

std::vector<std::string> texts_of(const Value& v) {
  std::vector<std::string> out;
  if (v.is_array())
    for (const Value& s : v.arr())
      if (s.is_text()) out.push_back(s.text());
  return out;
}

Entry entry_of(const Value& v) {
  Entry e;
  e.dir = text_of(at(v, 1));
  e.name = text_of(at(v, 2));
  e.temp = text_of(at(v, 3));
  e.backup = text_of(at(v, 4));
  e.indexes = texts_of(at(v, 5));
  e.had_file = at(v, 6).is_logical() && at(v, 6).logical();
  return e;
}

// A journal of the earlier layout {directories, temporary, backup,
// directory, name, indexes} named one temporary name for every directory
// and the one file whose renames were under way; its rebuilt file was
// complete before they began.
Journal earlier_layout(const Value& v) {
  Journal j;
  j.stage = Stage::Replacing;
  j.dirs = texts_of(at(v, 1));
  const std::string temp = text_of(at(v, 2)), backup = text_of(at(v, 3));
  // The file under way first: its temporary is the rebuilt file to put
  // in place; what the name leaves in the other directories goes after.
  Entry e{text_of(at(v, 4)), text_of(at(v, 5)), temp, backup, texts_of(at(v, 6)), true};
  if (!e.name.empty() && !e.dir.empty()) j.entries.push_back(e);
  for (const auto& d : j.dirs) j.entries.push_back({d, "", temp, "", {}, false});
  return j;
}

}  // namespace

bool parse(std::string_view bytes, Journal& j) {
  Value v;
  if (!S2A_front(bytes, v, {}, kMostItems) || !v.is_array()) return false;
  if (at(v, 1).is_array()) {
    j = earlier_layout(v);
    return true;
  }
  if (!at(v, 1).is_number() || !at(v, 2).is_array() || !at(v, 3).is_array()) return false;
  const double stage = at(v, 1).number();
  if (stage != 0 && stage != 1 && stage != 2) return false;
  j.stage = stage == 1 ? Stage::Replacing : stage == 2 ? Stage::Undoing : Stage::Building;
  j.dirs = texts_of(at(v, 2));
  for (const Value& e : at(v, 3).arr()) {
    if (!e.is_array()) return false;
    j.entries.push_back(entry_of(e));
  }
  return true;
}

}  // namespace kpr::restore_journal
