// The printer control codes a report asks for by number (new line, new
// page, densities, attributes) and where they come from: the token table of
// page printers, the print-file table, or a dot-matrix driver of the driver
// file "PRINTERS.CFG". Also the splitting of printer text into plain pieces
// and the tokens that follow them.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/core/value.h"

namespace kpr {

// Code numbers of the ControlCodeTable.
namespace code {
inline constexpr int Driver = 1, Description = 2, Init = 3, Stop = 4, NewLine = 5, NewPage = 6;
inline constexpr int Cpi10 = 7, Cpi12 = 8, Cpi17 = 9, Cpi20 = 10;
inline constexpr int BoldOn = 11, BoldOff = 12;
}  // namespace code

using ControlCodeTable = std::vector<std::string>;  // entry n at index n - 1

// The token table of page printers, the print-file table, the labels of
// the token table (codes 5 to 26 in order).
ControlCodeTable token_table();
ControlCodeTable print_file_table();
std::vector<std::string> token_labels();

// The table in effect with its labels and the label-to-code numbers.
struct CodeTableState {
  ControlCodeTable table;
  std::vector<std::string> labels;
  std::vector<int> label_codes;
};
CodeTableState& code_tables();

// PrintToken: "~~" + name, 8 characters.
std::string print_token(std::string_view name);

// PRNPARGET(number, new text): the entry in effect ("" beyond the table,
// and for all but 1, 5 and 6 while control codes are off); a new text
// replaces a readable entry.
std::string PRNPARGET(int number, const Value& replacement = {});
void WINCHNG2PRN();
void WINCHNG2FILE();

// The driver file's directory: DIRINST when it holds a text, else
// "\TQ\INSTAL\".
std::string driver_file_directory();
// PRNGETDOTDRIVER(code): loads a dot-matrix driver as the table in effect.
bool PRNGETDOTDRIVER(std::string_view driver_code);
// WINDOTDRVRSLIST: {description, code} of every driver of the file.
Value WINDOTDRVRSLIST();
// The driver file's item notation ("27 69" -> ESC E).
std::string driver_items_to_bytes(std::string_view items);

// A piece of printer text: the text and the tokens that follow it.
struct PrinterPiece {
  std::string text;
  std::vector<std::string> tokens;
};
std::vector<PrinterPiece> split_printer_text(std::string_view text);
// PLCONVERT: the same as {text, {tokens}} arrays.
Value PLCONVERT(std::string_view text);
// PRNPARINTER(1, 2 or 3): a copy of the table, the labels or the numbers.
Value PRNPARINTER(int which);
// PRNGETCODE(current): the code picked by its label, 0 when none.
int PRNGETCODE(int current);

}  // namespace kpr
