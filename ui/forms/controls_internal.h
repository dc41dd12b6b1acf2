// Helpers the control files share.
#pragma once

#include <utility>

#include "platform/core/value.h"
#include "ui/screen/alert.h"
#include "ui/forms/get.h"

namespace kpr::controls_detail {

// A check passes unless it answers false.
bool check_passes(const Value& check, BGet& g, bool flag);
// The value behind a value callback (or the value itself).
Value read_var(const Value& var);
void write_var(const Value& var, const Value& v);
// The framed dialog window of a drop-down list of `entries` rows of
// `width` for a field: below the field, or ending above it when it would
// pass the screen, and inside the screen's columns; closed when this goes.
class FieldListBox {
 public:
  FieldListBox(const BGet& g, int entries, int width);
  ~FieldListBox();
  FieldListBox(const FieldListBox&) = delete;
  FieldListBox& operator=(const FieldListBox&) = delete;

 private:
  BoxScope scope_;
};
bool same_value(const Value& a, const Value& b);

}  // namespace kpr::controls_detail
