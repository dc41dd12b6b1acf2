// A table of the dictionary used for the length of a call: the open table
// is used as it is (its order and record are put back afterwards unless the
// caller leaves it on a record it chose), a closed one is opened shared
// without questions and closed again; the selected work area is put back
// either way. A table that cannot be opened shows the opener's error unless
// the mode says silent ("E").
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/table/work_area.h"

namespace kpr {

class TableUse {
 public:
  explicit TableUse(int id, bool put_back_position = true, std::string_view mode = "OHP");
  ~TableUse();
  TableUse(const TableUse&) = delete;
  TableUse& operator=(const TableUse&) = delete;

  bool ok() const { return area_ != nullptr; }
  table::Area& area() { return *area_; }

 private:
  int selected_;
  table::Area* area_ = nullptr;
  bool opened_here_ = false;
  bool put_back_;
  int order_ = 0;
  uint32_t record_ = 0;
};

}  // namespace kpr
