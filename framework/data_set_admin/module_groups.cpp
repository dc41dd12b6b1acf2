// Adding a module's data groups to the registry.
#include "framework/data_set_admin/admin_support.h"
#include "framework/data_set_admin/data_set_admin.h"

namespace kpr {

bool INTEGRGROUP(const Value& modules, const Value& states) {
  (void)modules;
  (void)states;
  return false;
}

}  // namespace kpr
