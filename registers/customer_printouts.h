// The customer register's printouts: the choice of what to print and the
// customer list's report callbacks (report name "KL").
#pragma once

#include <initializer_list>
#include <string>
#include <vector>

#include "platform/core/value.h"

namespace kpr {

struct PrintKind {
  int table = 0;            // 0: nothing chosen
  std::string report_name;  // "KL", "SKROT" or "OPIS"
  bool confirmed = false;   // the kind's range was accepted
};

// TYP_DRUK: "Wybierz typ wydruku:", then the chosen kind's range; the
// chosen kind's table is selected (ordered and limited by the range when
// it was accepted).
PrintKind TYP_DRUK();

// The eight lines the customer list prints for the current customer.
std::vector<std::string> customer_list_lines();

void WNAGKL();
void WLINKL();

// NEWOUTLINE(layout, values): sets the column layout and formats a row.
Value NEWOUTLINE(const Value& layout, const Value& values);
// The conversation (RO) and contact (HI) lists over the current table:
// short ("SKROT") and with the full text ("OPIS"). Each customer's block
// comes once per run of its rows and again at the top of every page.
void WGLOSKROT();
void WNAGSKROT();
void WLINSKROT();
void WGLOOPIS();
void WNAGOPIS();
void WLINOPIS();

// One printed row of values in columns of the given widths.
void print_row(std::initializer_list<int> layout, std::initializer_list<std::string> values);
// The preview's frame with its title and the column headings, its scroll
// offsets back at the start; one row of values in the same columns.
void preview_headings(const char* title, std::initializer_list<int> layout, std::initializer_list<std::string> titles);
void preview_row(int row, std::initializer_list<std::string> values);

// The print ranges in the search dialog; true when confirmed.
bool CZ_ZAKR_KL();
bool CZ_ZAKR_RO();
bool CZ_ZAKR_HI();
// STD_DRUKKL: the customer register's print: the kind, its range, the
// print; the customer, conversation and contact tables are opened again
// afterwards (the range index goes) and their orders and records come back.
void STD_DRUKKL();
// STD_PRZEGKL: the same on the screen preview.
void STD_PRZEGKL();
// The preview's heading and row callbacks.
void ENAGKL();
void ELINKL(int row);
void ENAGSKROT();
void ELINSKROT(int row);
void ENAGOPIS();
void ELINOPIS(int row);

// The total line of the reports "KL2", "KL3" (with the difference) and
// "KL4": "RAZEM " + the print currency's name and the two sums.
std::string total_line(const Value& sums, bool with_difference);

void register_customer_printout_functions();

}  // namespace kpr
