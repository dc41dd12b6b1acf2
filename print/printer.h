// The print subsystem's printers: the printer record and the selected
// printer, the control codes and dot-matrix drivers, the printer objects
// (page printer into PDF, dot-matrix raw jobs) and the spooler they print
// through.
#pragma once

#include "print/control_codes.h"
#include "print/graphics_printer.h"
#include "print/printer_config.h"
#include "print/printer_dialogs.h"
#include "print/printer_list.h"
#include "print/printer_object.h"
#include "print/printer_objects.h"
#include "print/printer_settings.h"
#include "print/spooler.h"
#include "print/win_dot_prn.h"
#include "print/win_std_prn.h"

namespace kpr {

// Registers the print layer's functions and gives the console's printer
// channel its raw jobs on the spooler.
void register_print_functions();

}  // namespace kpr
