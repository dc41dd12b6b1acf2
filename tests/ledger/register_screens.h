// What the tests of the ledger's register screens set up around a screen:
// the register dispatcher and the form register registered with no register
// open and no hooks left from before, the command bar on row 2 and every
// right granted.
#pragma once

#include "data/table_helpers.h"
#include "platform/core/functions.h"
#include "ui/registers/form_register.h"
#include "ui/registers/list_register.h"
#include "ui/registers/register_dispatcher.h"

namespace kpr::testing_support {

inline void start_register_screens() {
  register_register_functions();
  register_form_register_functions();
  register_table_helper_functions();
  EWGRCLEAR();
  MW_LINIA(Value(2));
  functions::add("USER_RIGHT", [](std::span<Value>) { return Value(true); });
  CLEARBLOCK();
  SETEXIT(Value(3));
}

inline void end_register_screens() {
  CLEARBLOCK();
  EWGRCLEAR();
}

}  // namespace kpr::testing_support
