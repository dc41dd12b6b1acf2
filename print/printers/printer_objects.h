// The current printer object made from the current printer record, and the
// state kept beside it (page width in inches, the stored system settings).
#pragma once

#include <memory>
#include <string>

#include "platform/core/value.h"
#include "print/printers/printer_object.h"

namespace kpr {

// WININITPRN: makes the current printer object; true on success.
bool WININITPRN();
// WINENDPRN: releases it.
void WINENDPRN();
void STARTPRINTDOC(const Value& name = {});
void ENDPRINTDOC();
// GETDEFPRINTER: the current object (nil when none).
Value GETDEFPRINTER();
std::shared_ptr<PrinterObject> current_printer_object();
std::string GETDEFPRINTERNAME();
// GETLENPAGEINCH: element 4 / element 16, cut down to one decimal.
double GETLENPAGEINCH();
void set_page_width_inches(double inches);
// FRMWININITPRN: WININITPRN in the form font and an OEM character set.
bool FRMWININITPRN();
// PRNDRAWBMP(file, column, row, width, height) on a page printer.
bool PRNDRAWBMP(const Value& file, double column, double row, double width, double height);
void SYSTEMPRNSTORE();
void SYSTEMPRNRESTORE();

}  // namespace kpr
