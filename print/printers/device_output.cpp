/*
 * Routes report output to one of three places. The local printer object is used when the output
 * device is the printer and an object is set; a spreadsheet export is used while ISPRNEXCEL says
 * so; otherwise output goes to the console or the print channel. Every entry point tests these
 * routes in that order, so a set printer object takes precedence over an export. SETLOCALPRINTER
 * fills the shared slot that the position and page calls use.
 */
#include "print/printers/device_output.h"

#include "framework/print_channel/print_channel.h"
#include "platform/console/console.h"
#include "platform/core/functions.h"
#include "platform/core/picture.h"
#include "print/printers/printer_output.h"
#include "print/spreadsheets/spreadsheet_export.h"

namespace kpr {
namespace {

std::shared_ptr<PrinterObject>& local() {
  // The slot is empty until SETLOCALPRINTER fills it; while it is empty, printer output goes to
  // the print channel.
  static std::shared_ptr<PrinterObject> p;
  return p;
}

bool printer_path() { return output_device() == OutputDevice::Printer && local(); }

// A spreadsheet export receives the output while its test says so.
bool spreadsheet_path() { return ISPRNEXCEL(); }

void spreadsheet_row(const Value& v) { EXCELDEVOUT(v); }

void console_out(const std::string& text, const Value& colour) {
  // The printer device reaches this point only without a printer object, and the colour is then
  // ignored.
  if (output_device() == OutputDevice::Printer) {
    printer_write(text);
    return;
  }
  Console& c = console();
  std::optional<Attr> a;
  // Only the text before the first comma is parsed, and an unparsable colour falls back to the
  // console's standard attribute.
  if (colour.is_text()) a = parse_colour(colour.text().substr(0, colour.text().find(',')));
  c.write(text, a.value_or(c.standard()));
}

std::string printable_text(const Value& v) { return v.is_text() ? v.text() : transform(v, ""); }

void devout(const Value& text, const Value& colour, bool form) {
  if (printer_path()) {
    if (form)
      FRMPRNDEVOUT(printable_text(text));
    else
      PRNDEVOUT(printable_text(text));
  } else if (spreadsheet_path()) {
    spreadsheet_row(text);
  } else {
    console_out(printable_text(text), colour);
  }
}

}  // namespace

bool spreadsheet_export_active() { return spreadsheet_path(); }

void SETLOCALPRINTER(std::shared_ptr<PrinterObject> printer) { local() = std::move(printer); }
std::shared_ptr<PrinterObject> local_printer() { return local(); }

void WINDEVOUT(const Value& text, const Value& colour) { devout(text, colour, false); }
void FORMDEVOUT(const Value& text, const Value& colour) { devout(text, colour, true); }

void WINDEVOUTPICT(const Value& value, const Value& picture, const Value& colour) {
  const std::string pic = picture.is_text() ? picture.text() : std::string();
  if (printer_path())
    PRNDEVOUTPICT(value, pic);
  else if (spreadsheet_path())
    spreadsheet_row(value);
  else
    console_out(transform(value, pic), colour);
}

void WINDEVPOS(int row, int col) {
  if (printer_path()) {
    PrinterObject& p = *local();
    // An earlier row starts a new page, and an earlier column starts a new line, before the
    // position is set. For example, moving from row 10, column 40 to row 10, column 5 gives a new
    // line.
    if (row < p.PRow())
      p.NewPage();
    else if (col < p.PCol())
      p.NewLine();
    p.SetPrc(row, col);
  } else if (spreadsheet_path()) {
  } else if (output_device() == OutputDevice::Printer) {
    // Spreadsheet output skips positioning entirely, so only non-export printer output reaches
    // this call.
    printer_move(row, col);
  } else {
    console().set_cursor(row, col);
  }
}

void WINSETPRC(int row, int col) {
  if (printer_path())
    local()->SetPrc(row, col);
  else if (!spreadsheet_path())
    set_printer_position(row, col);
}

Value WINPROW() {
  if (printer_path()) return Value(local()->PRow());
  // An export has no print position, so the result is an empty Value.
  if (spreadsheet_path()) return {};
  return Value(printer_row());
}

Value WINPCOL() {
  if (printer_path()) return Value(local()->PCol());
  if (spreadsheet_path()) return {};
  return Value(printer_col());
}

void WINEJECT() {
  if (printer_path())
    local()->NewPage();
  else if (!spreadsheet_path() && output_device() == OutputDevice::Printer)
    printer_eject();
}

}  // namespace kpr
