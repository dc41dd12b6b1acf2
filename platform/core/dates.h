// Calendar arithmetic on Julian day numbers, and the date texts of the
// current date format.
#pragma once

#include <string>
#include <string_view>

#include "platform/core/value.h"

namespace kpr {

struct Ymd {
  int y = 0, m = 0, d = 0;
};

// A valid calendar date, or the empty date when y/m/d is not one.
Date make_date(int y, int m, int d);
Ymd split_date(Date d);  // {0,0,0} for the empty date
bool is_leap_year(int y);
int days_in_month(int y, int m);

// "yyyymmdd", or 8 blanks for the empty date (DTOS).
// DTOS into 8 bytes at out (blanks for an empty date), for record buffers.
void dtos_to(char* out, Date d);
std::string dtos(Date d);
// From "yyyymmdd"; anything invalid gives the empty date (STOD).
Date stod(std::string_view s);
// Whether eight bytes are the digits of a day of the calendar, which read
// as a date and written back give the same digits.
bool is_ymd(const char* eight);
// Under the current date format (DTOC), and with an explicit format.
std::string dtoc(Date d);
std::string dtoc(Date d, std::string_view format);
// Under the current date format and epoch (CTOD); invalid gives empty.
Date ctod(std::string_view s);
Date ctod(std::string_view s, std::string_view format, int epoch);

Date today();

// While it lives, the current date format gives the year in two digits,
// for rows, forms and printouts with room for eight characters of a date.
class TwoDigitYears {
 public:
  TwoDigitYears();
  ~TwoDigitYears();
  TwoDigitYears(const TwoDigitYears&) = delete;
  TwoDigitYears& operator=(const TwoDigitYears&) = delete;

 private:
  std::string saved_;
};

}  // namespace kpr
