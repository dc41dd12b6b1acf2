// The print subsystem's printers: the printer record and the selected
// printer, the control codes and dot-matrix drivers, the printer objects
// (page printer into PDF, dot-matrix raw jobs) and the spooler they print
// through.
#pragma once

#include "print/printers/control_codes.h"
#include "print/printers/graphics_printer.h"
#include "print/printers/printer_config.h"
#include "print/printers/printer_dialogs.h"
#include "print/printers/printer_list.h"
#include "print/printers/printer_object.h"
#include "print/printers/printer_objects.h"
#include "print/printers/printer_settings.h"
#include "print/printers/spooler.h"
#include "print/printers/win_dot_prn.h"
#include "print/printers/win_std_prn.h"

namespace kpr {

// Registers the print layer's functions and gives the console's printer
// channel its raw jobs on the spooler.
void register_print_functions();

}  // namespace kpr
