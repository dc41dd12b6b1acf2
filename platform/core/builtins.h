// The standard functions of the runtime: text, dates, numbers, pictures and
// type tests, registered by name for the program and for expression text.
// C++ code calls the plain functions directly (this header brings them all).
#pragma once

#include <string>

#include "platform/core/dates.h"
#include "platform/core/number_format.h"
#include "platform/core/picture.h"
#include "platform/core/text_functions.h"
#include "platform/core/value.h"

namespace kpr {

// Registers SUBSTR, UPPER, STR, DTOS, TRANSFORM, ISCHAR ... as callable from
// expressions. Called once at start-up (and by tests).
void register_core_functions();

// DESCEND as index keys need it: text byte by byte as 256 - b, numbers
// negated, dates as the number 5231808 - day number, logicals inverted.
Value descend(const Value& v);

// Day of the week, Sunday 1 to Saturday 7; 0 for the empty date.
int day_of_week(Date d);

// MOD with the sign of the divisor (MOD(-1, 3) is 2); MOD(x, 0) is x here,
// while MOD() in expression text raises the zero-divisor error.
double mod(double x, double y);

// TIME() "hh:mm:ss" and SECONDS() since midnight, in local time.
std::string time_text();
double seconds_since_midnight();

// The type tests of the program (ISGET: an object of a form-field class).
inline bool is_char(const Value& v) { return v.is_text(); }
inline bool is_num(const Value& v) { return v.is_number(); }
inline bool is_date(const Value& v) { return v.is_date(); }
inline bool is_array(const Value& v) { return v.is_array(); }
inline bool is_object(const Value& v) { return v.is_object(); }
inline bool is_block(const Value& v) { return v.is_block(); }
inline bool is_logic(const Value& v) { return v.is_logical(); }
inline bool is_undefined(const Value& v) { return v.type_letter() == 'U'; }
inline bool is_nil(const Value& v) { return v.is_nil(); }
bool is_get(const Value& v);

}  // namespace kpr
