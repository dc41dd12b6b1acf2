// The device-output layer every text of the program passes through: to the
// printer object while the output device is the printer and a local
// printer is set, to a running spreadsheet export, or to the console (the
// screen, or the console's printer channel).
#pragma once

#include <memory>
#include <string_view>

#include "platform/core/value.h"
#include "print/printers/printer_object.h"

namespace kpr {

// A spreadsheet export receives the output now.
bool spreadsheet_export_active();

void SETLOCALPRINTER(std::shared_ptr<PrinterObject> printer);
std::shared_ptr<PrinterObject> local_printer();

void WINDEVOUT(const Value& text, const Value& colour = {});
void WINDEVOUTPICT(const Value& value, const Value& picture, const Value& colour = {});
void WINDEVPOS(int row, int col);
void WINSETPRC(int row, int col);
Value WINPROW();
Value WINPCOL();
void WINEJECT();
// No caller in this program.
void FORMDEVOUT(const Value& text, const Value& colour = {});

}  // namespace kpr
