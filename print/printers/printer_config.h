// The printer record (prnConfig, 26 elements) that every report reads while
// it formats its output, the name of the selected printer and the installed
// printers as the spooler knows them.
#pragma once

#include <string>
#include <string_view>

#include "platform/core/value.h"

namespace kpr {

// Element numbers of the printer record.
namespace prn {
inline constexpr int Device = 1, Driver = 2, Length = 3, Width = 4, AutoFeed = 5, EjectAfter = 6, Codes = 7;
inline constexpr int Name = 11, Default = 12, Font = 13, CharSet = 14, Points = 15, Cpi = 16, ThroughDevice = 17;
inline constexpr int Paper = 18, Landscape = 19, Quality = 20, FormFont = 21, Type = 22;
inline constexpr int MarginLeft = 23, MarginRight = 24, MarginTop = 25, MarginBottom = 26;
inline constexpr int Elements = 26;
}  // namespace prn

// A record of the defaults.
Value default_printer_record();
// Completes a record to 26 elements with the defaults of its missing tail.
Value complete_printer_record(const Value& record);

// The current printer record (an array shared by reference).
Value& current_printer_record();
// PRNCONFGET(n, new): element n ("" when the record is shorter); a second
// argument, even an empty one, replaces the element after reading.
Value PRNCONFGET(int n);
Value PRNCONFGET(int n, const Value& replacement);
Value PRNLENGTHPRN();
Value PRNWIDTHPRN();
// PRNCONFSG(record): a copy of the current record; a given record replaces it.
Value PRNCONFSG(const Value& record = {});
// Numbers and flags of the record with their types checked.
double printer_number(int n, double fallback = 0);
bool printer_flag(int n);
std::string printer_text(int n);

// The selected printer ("" when none).
const std::string& selected_printer_name();
void select_printer_name(std::string name);

// ISPRNDEVICE(name): position of the name (trimmed, ignoring case) among
// the system's printers read at start-up; 0 when not installed.
int ISPRNDEVICE(std::string_view name);

}  // namespace kpr
