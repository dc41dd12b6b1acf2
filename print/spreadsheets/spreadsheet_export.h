// print/spreadsheets/: the 2003 XML and .xlsx exports, their file dialogs and export settings.
//
// Spreadsheet export: a report runs as for a printer while an export driver
// is open, and every device-output call becomes one spreadsheet row (a list
// of texts one cell each, anything else an empty row). Two drivers: the
// 2003 XML spreadsheet file (TXMLDrvr, our own writer) and a new workbook
// for the desktop's spreadsheet program (TOleDrvr, an .xlsx file).
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "framework/startup/startup.h"
#include "platform/core/value.h"

namespace kpr {

// How a cell's text is written: as a number (with its value in the plain
// form a Number cell needs, "-1234.56") or as a string.
struct CellValue {
  bool number = false;
  std::string text;  // the number's plain form, or the text as given
};
// The number rule of both exports: only "0123456789-+.,", a sign only in
// front and not last, at most one comma with digits around it, not a date
// with two dots in the current date format, and at least one digit.
CellValue classify_cell(std::string_view utf8);
// The same test; the plain form goes to `plain` when it is a number.
bool number_form(std::string_view utf8, std::string& plain);
// The text with the five XML entities, bytes below 32 other than tab, CR
// and LF dropped.
std::string xml_escaped(std::string_view utf8);

class TXMLDrvr : public Object {
 public:
  std::string class_name() const override { return "TXMLDRVR"; }
  bool lInitXML = false;
  int CurrRow = 1;
  bool Hide = false;
  bool OpenRow = false;
  Value OldDevice;
  PrintDestination cOldPrintFile;

  static std::shared_ptr<TXMLDrvr> New() { return std::make_shared<TXMLDrvr>(); }
  ~TXMLDrvr() override;
  // Create(file): false with a message when the file cannot be written.
  bool Create(const Value& file);
  void Destroy();
  void SetCell(std::string_view utf8);
  void NewRow();
  void EndRow();
  void WriteLn(std::string_view text);
  void TmpAlert();

 private:
  void flush();
  int fd_ = -1;
  std::string buffer_, number_, name_;
  bool failed_ = false;
  int error_ = 0;
};

class TOleDrvr;

bool ISEXCEL();
bool ISPRNEXCEL();
bool ISPUREEXCEL();
bool ISXML();
bool ISACTIVEXML();
Value GETPRNXML();
Value GETPRNEXCEL();
// The drivers of the export in progress (null when none).
std::shared_ptr<TXMLDrvr>& xml_driver();
std::shared_ptr<TOleDrvr>& workbook_driver();
// The workbook's next row (from 1; 0 outside an export).
int& workbook_row();

// One row: a list gives one cell per element; a text (a printed line)
// gives the cells of line_cells(); anything else an empty row.
void EXCELDEVOUT(const Value& row);
// The cells of a printed line: its pieces between runs of two or more
// blanks or dot leaders of three or more dots, trimmed; none for an empty
// line or a rule drawn with one character ("-----", "=====").
Value line_cells(std::string_view line);

// A text standing at a place of a printed line.
struct PlacedText {
  size_t start = 0, width = 0;  // its first character and how many it takes
  std::string text;
};
// The row of texts as they stand in a line laid out in columns of these
// widths (negative for right-aligned ones; one blank between columns), so
// that each lands under its column's heading as on paper: a number in the
// column of its last character, other text in the column of its first (a
// label spanning columns in the first of them). A text that would share a
// column with the one before takes the next one; columns between are
// empty cells.
Value cells_in_columns(const std::vector<PlacedText>& texts, const std::vector<int>& widths);
// The cells of a printed line laid out in columns of these widths (a
// heading, an item): its pieces as line_cells() finds them, cut also where
// a single blank stands between two columns and the text on each side
// stays within its column ("Nr poz Data PK"), placed by cells_in_columns().
Value line_cells(std::string_view line, const std::vector<int>& widths);
// The same for a total's line: its pieces as line_cells() finds them, a
// label one cell however many columns it runs over.
Value total_cells(std::string_view line, const std::vector<int>& widths);
// The cells with something in them written since the export began.
int& spreadsheet_cells();
void PRNTOXML(const Value& document);
// The XML export into a file already chosen: the report runs once.
void export_to_xml_file(const Value& file, const Value& document);
void PRNTOEXCEL(const Value& document);

// GETFILETOSAVE(default name): the XML file to write; nil when cancelled.
Value GETFILETOSAVE(const Value& default_name = {});
// ALIASES: the aliases of the open tables, each followed by ";".
std::string ALIASES();
// VANTPARSEXC: the export settings box; on OK apply_export_settings.
void VANTPARSEXC();
// DODEXCOPEN and DODEXCDIR (trimmed) set and every "Dod" variable, with the
// workstation's pause, beeps and waits, written to "DODPAR.MEM".
bool apply_export_settings(bool open_after, const std::string& folder);

void register_spreadsheet_functions();

}  // namespace kpr
