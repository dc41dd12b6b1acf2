// The width of a field of an open table, for the screens and prints that
// size their columns by the table's own structure.
#pragma once

#include <string_view>

#include "platform/table/work_area.h"

namespace kpr {

// The width of the field, `fallback` when the table is closed or lacks it.
inline int field_width(table::Area& a, std::string_view name, int fallback) {
  if (!a.used()) return fallback;
  const int pos = a.field_pos(name);
  if (pos <= 0) return fallback;
  return a.structure()[size_t(pos - 1)].width;
}

}  // namespace kpr
