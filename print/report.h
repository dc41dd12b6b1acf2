// What reports write through: the device-output layer, printer text with
// its control codes and densities, print files, user print forms and the
// report-options dialog.
#pragma once

#include "print/printers/device_output.h"
#include "print/reports/line_report.h"
#include "print/reports/output_menu.h"
#include "print/files/print_files.h"
#include "print/forms/print_forms.h"
#include "print/printers/printer_output.h"
#include "print/report_options/report_filter.h"
#include "print/report_options/report_options.h"
#include "print/spreadsheets/spreadsheet_export.h"
#include "print/spreadsheets/xlsx_workbook.h"
