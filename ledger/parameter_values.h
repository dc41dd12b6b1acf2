// The ledger parameters the sums and the tax screens read: the processing
// month, the accounting-year start, the amount picture and the layout-change
// month, each with its default when unset.
#pragma once

#include <string>
#include <string_view>

#include "platform/core/text_functions.h"
#include "platform/core/variables.h"

namespace kpr::ledger_parameter {

inline std::string text(std::string_view name) {
  Value v = vars::get(name);
  return v.is_text() ? v.text() : std::string();
}
// MEMMM as a number (its last two characters).
inline int processing_month() {
  std::string mm = text("MEMMM");
  return std::atoi(std::string(right(mm, 2)).c_str());
}
// The year of MEMMC.
inline std::string year() { return std::string(left(text("MEMMC"), 4)); }
// MEMWAR as the amounts are shown.
inline std::string amount_picture() {
  std::string p(alltrim(text("MEMWAR")));
  return p.empty() ? std::string("9,999,999.99") : p;
}
inline bool layout_changed() { return !alltrim(text("MEMCHNGBK")).empty(); }

}  // namespace kpr::ledger_parameter
