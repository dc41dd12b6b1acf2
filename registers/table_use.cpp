/*
 * Binds a dictionary table to one scope: an area already open is borrowed with its order and
 * record saved, and a closed one is opened and marked to be closed. The destructor closes or
 * restores it, then selects the caller's area again.
 */
#include "registers/table_use.h"

#include "data/table_access.h"
#include "data/table_catalogue.h"

namespace kpr {

TableUse::TableUse(int id, bool put_back_position, std::string_view mode)
    : selected_(table::current_area()), put_back_(put_back_position) {
  Value def = VANTFILE(id);
  if (!def.is_array()) return;
  const std::string alias = at(def, td::Alias).text();
  int n = table::area_of(alias);
  if (n > 0) {
    area_ = &table::area(n);
    order_ = area_->order();
    record_ = area_->recno();
    return;
  }
  if (!VANTOPEN(id, {}, mode)) {
    table::select(selected_);
    return;
  }
  opened_here_ = true;
  n = table::area_of(alias);
  // If the alias is still not found after opening, area_ stays null, so ok() reports failure.
  if (n > 0) area_ = &table::area(n);
  table::select(selected_);
}

TableUse::~TableUse() {
  if (area_ && opened_here_) {
    VANTCLOSE(Value(area_->number()));
  } else if (area_ && area_->used() && put_back_) {
    area_->set_order(order_);
    area_->go_to(record_);
  }
  table::select(selected_);
}

}  // namespace kpr
