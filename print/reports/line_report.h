// Line reports: the print run over the current table with the report's
// callbacks found by name (WGLO, WNAG, WLIN, WKON + report name), the page
// check, the standard page head, the paper prompt, the status line and the
// end line, and the column layout the reports format their lines with.
#pragma once

#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "platform/core/value.h"

namespace kpr {

// The report name in effect: ZBS when it is a text variable, else NT when
// NT exists, else nil.
Value report_name();
// Calls prefix + report name with the arguments; the report state is the
// last argument, passed by reference.
Value call_report_callback(std::string_view prefix, Value& state, std::span<Value> leading = {});

// One line of the report at line LW, column 0; LW moves on. After the
// paper was refused at a page break the run prints nothing more but its
// end line.
void print_report_line(const std::string& text);

// WYDRUK0(document): one print run with its run variables.
void WYDRUK0(const Value& document = {});
// WYDRUKUJ(scope, document): the standard print run; the scope is a key
// prefix (block or expression text).
void WYDRUKUJ(const Value& scope = {}, const Value& document = {});
bool POCZDR();
// SPR_STRONY(lines needed, line): false when the paper was refused at a
// page break.
bool SPR_STRONY(const Value& needed = {}, const Value& line = {});
void KONDR(const Value& completed = {});
bool PAPIER();
void KOMESC();
bool PRNREADY(const Value& device);
void N_POCZ(const Value& width, const Value& t1 = {}, const Value& t2 = {}, const Value& t3 = {});
// SETCARGODR(state): replaces the print state, answers the previous one.
Value SETCARGODR(const Value& state);

// JAKIFILTR(x): the stored filter description before the call; a list
// stores a copy of it, a logical clears it.
Value JAKIFILTR(const Value& x = {});

// Column layout.
Value OUTLINE(const Value& layout_or_values, const Value& define = {}, const Value& filler = {},
              const Value& get = {});
Value YOUTLINE(const Value& layout, const Value& values, const Value& filler = {});
std::string XOUTLINE(const Value& pictures, const Value& values, const Value& separator = {});
// KTOREIND(restore): remembers the area, order and index; with an argument
// puts them back and erases "TMPfhs.NTX".
void KTOREIND(const Value& restore = {});


}  // namespace kpr
