// What reports write through: the device-output layer, printer text with
// its control codes and densities, and print files.
#pragma once

#include "print/device_output.h"
#include "print/line_report.h"
#include "print/output_menu.h"
#include "print/print_files.h"
#include "print/printer_output.h"
#include "print/spreadsheet_export.h"
#include "print/xlsx_workbook.h"
