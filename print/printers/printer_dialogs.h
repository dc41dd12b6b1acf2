// The printer settings dialog ("Parametry wydruków") with its management of
// the printer list, and the configuration dialog of one printer.
#pragma once

#include <string>
#include <vector>

#include "platform/core/value.h"

namespace kpr {

// PRNSETCONFIG(full): the settings dialog; without `full` the management
// buttons are left out.
void PRNSETCONFIG(bool full = true);
// "Konfiguracja" of the current record; false when cancelled (the record's
// edited elements then are as before).
bool configure_printer();

// The list operations behind the dialog's buttons, on the edited record at
// `position` (1-based); they answer the new position of the edited record.
// Dopisz: the new printer takes the position, the edited record goes last.
int add_printer_at(int position, const std::string& name);
// Usuń: the entry goes; the one before it (the first, when it was the
// first) becomes current; 0 when none is left.
int delete_printer_at(int position);

// The value lists of the dialogs: {label, value}.
std::vector<std::pair<std::string, int>> paper_list();
std::vector<std::pair<std::string, int>> font_charset_list();
std::vector<std::pair<std::string, int>> dot_charset_list();
std::vector<std::pair<std::string, int>> quality_list();
// Fixed-pitch fonts of the printer that resolve with the Polish letters.
std::vector<std::string> printer_font_list();

}  // namespace kpr
