// What reports write through: the device-output layer, printer text with
// its control codes and densities, and print files.
#pragma once

#include "print/printers/device_output.h"
#include "print/reports/line_report.h"
#include "print/reports/output_menu.h"
#include "print/files/print_files.h"
#include "print/printers/printer_output.h"
#include "print/spreadsheets/spreadsheet_export.h"
#include "print/spreadsheets/xlsx_workbook.h"
