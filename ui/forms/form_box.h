// The form box of MYALERT: called by MYALERT when its second argument is
// an array of form fields.
#pragma once

#include "ui/screen/alert.h"

namespace kpr {

// Answers 1 unless the form was left with Esc (0); 0 when the array holds
// no form field.
int MYALERT_form(const AlertArgs& a);

}  // namespace kpr
