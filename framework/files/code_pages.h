// Conversion of the Polish letters between the code pages the program's text
// meets on its way out: Windows-1250 for window titles and dialogs, the
// printers' code pages, and letter + backspace + accent for printers that
// print accents by striking over.
#pragma once

#include <string>
#include <string_view>

namespace kpr {

// Rows of the conversion table.
enum CodePageRow {
  kRowWin1250 = 1,
  kRowCp852 = 2,
  kRowOverstrike = 3,  // letter, backspace, accent mark
  kRowPlain = 4,       // letters without accents
  kRowIso8859_2 = 5,
  kRowMazovia = 6,
};

// Converts text from row `from` to row `to` (1 to 6). Bytes that are none of
// the row's Polish letters or line characters are copied. `added`, when
// given, receives how many bytes longer the result is (2 per converted byte
// into row 3). `to` 0, a row outside 1 to 6 or an empty text give the text
// unchanged.
std::string CPXCHANGE(std::string_view text, int from, int to, int* added = nullptr);

// The reverse filter of printer text: copies the text, dropping every
// backspace with the byte after it (when `backspaces`) and every escape with
// the byte after it (when `escapes`); `dropped` receives how many bytes went.
std::string strip_printer_controls(std::string_view text, bool backspaces, bool escapes,
                                   int* dropped = nullptr);

}  // namespace kpr
