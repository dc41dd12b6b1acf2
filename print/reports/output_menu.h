// print/reports/: the output menu, line, page, control-break and temporary reports, the screen preview, and their list and binary-file helpers.
//
// The output menu every report reaches its user through (screen preview,
// printer, print file, spreadsheet file and workbook, printer choice, an
// optional export, the print-file viewer), the paged screen preview of a
// line report, and the temporary text report collected in a scratch table.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "platform/core/value.h"

namespace kpr {

// OutputTarget: the choices of the output menu.
namespace target {
inline constexpr int Screen = 1, Printer = 2, File = 3, Viewer = 5, Export = 7, Printers = 8, Workbook = 9,
                     XmlFile = 10;
}

// WYDRUK(export closure, export label, document name).
void WYDRUK(const Value& export_action = {}, const Value& export_label = {}, const Value& document = {});
// The menu's entries as {label, target} for the variables in force now.
std::vector<std::pair<std::string, int>> output_menu_entries(const Value& export_action, const Value& export_label);

// EKRAN0(): one preview run with its run variables; PRZEGLADAJ(): the
// standard preview.
void EKRAN0();
void PRZEGLADAJ();
// The filter text that makes the first-field range: field = value, the
// value a literal that compares as typed whatever quotes it holds.
std::string range_filter_text(const std::string& field, const std::string& value);

// TMPREPORT(fill closure, field list, print-first text).
void TMPREPORT(const Value& fill, const Value& fields = {}, const Value& print_first = {});
void TMPADDLINE(const Value& line);
// The scratch table's file name for the second of the day, the next number
// taken while one exists; the file is created (empty) so no other run gets it.
std::string claim_scratch_name(long seconds);

// The callbacks of the report name TMP (WGLOTMP does nothing).
void WNAGTMP();
void WLINTMP();
void ENAGTMP();
void ELINTMP(int row);

// Registers the output menu, the line reports, the preview, the temporary
// report and the spreadsheet export by name.
void register_report_functions();

}  // namespace kpr
