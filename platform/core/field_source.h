// How compiled expressions reach the fields of the tables open in work areas.
// The table engine implements it; tests may install an in-memory source.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/core/value.h"

namespace kpr {

class FieldSource {
 public:
  virtual ~FieldSource() = default;
  virtual int current_area() = 0;
  // 0 when no open table has that alias.
  virtual int area_of_alias(std::string_view alias) = 0;
  // 1-based field position in the table of the area, 0 when none.
  virtual int field_pos(int area, std::string_view name) = 0;
  virtual Value get_field(int area, int pos) = 0;
  // A character field's text where the record holds it, without a copy;
  // false for a field of any other type, which get_field reads. The view
  // lasts until the record changes: it is used at once.
  virtual bool text_in_place(int area, int pos, std::string_view& text) {
    (void)area, (void)pos, (void)text;
    return false;
  }
  virtual void put_field(int area, int pos, const Value& v) = 0;
  // Changes whenever the area gets another table, so that a compiled
  // expression may cache field positions per area.
  virtual uint64_t generation(int area) = 0;
};

// The installed source, or null while no table engine runs.
FieldSource* field_source();
FieldSource* set_field_source(FieldSource* s);

}  // namespace kpr
