// The writers of the home-banking import files, one function per family of
// layouts, each with the options of the standards it serves. Every writer
// gets the orders of one group (transfer rows), asks for its file through
// the export file dialog, sets `count` to the number of orders it wrote
// completely and answers false at the first line that cannot be written.
#pragma once

#include <ctime>

#include "platform/core/value.h"

namespace kpr {

struct MulticashOptions {
  bool drop_payer_check_digits = false;  // "BETA"
  bool bre_extension = false;            // "BREBANK"
  bool plain_letters = false;            // "MC-bez PL"
  bool pl_prefix = false;                // MultiCash+"PL"
};

bool PRZELMTC(const Value& rows, int& count, const MulticashOptions& options = {});
bool PRZELBREMC(const Value& rows, int& count);
bool PRZELHC(const Value& rows, int& count);

bool PRZELZORBA(const Value& rows, int& count);
bool PRZELNOVUM(const Value& rows, int& count);
bool PGONIEC(const Value& rows, int& count);
bool PPKOBPLI(const Value& rows, int& count);
bool TERMIT(const Value& rows, int& count);

bool SOLOCORP(const Value& rows, int& count);
bool DEFCOM2(const Value& rows, int& count);
bool PRZELBGZ(const Value& rows, int& count);
bool PVIDEOTEL(const Value& rows, int& count, bool millenet = false);
bool PHEUTHES(const Value& rows, int& count);
bool PHEUTHPOB(const Value& rows, int& count);
bool PNETBANK(const Value& rows, int& count);
bool INTEGRUM(const Value& rows, int& count, bool plain = false);
bool KREDYTBANK(const Value& rows, int& count);

bool PMTMSCITI(const Value& rows, int& count);
bool PMINIBANK(const Value& rows, int& count);
bool PMINI_IBAN(const Value& rows, int& count, bool uni = false);
// The control number of a Minibank record over its values (an array).
double CKONTMI(const Value& values);

// `now` gives the file name, the first line's date and time.
bool PKOBPPLACE(const Value& rows, int& count, const std::tm& now);
bool PKOBPPLACE(const Value& rows, int& count);
bool DEUTSCHEB(const Value& rows, int& count);

// Puts the writers of standards 1 to 28 in the registry's place and
// registers CKONTMI by name.
void register_bank_export_writers();

}  // namespace kpr
