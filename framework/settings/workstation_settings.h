// The workstation's own settings, kept in "DODPAR.MEM" in the current
// directory: error beeps and pause, lock waits, the registers' windows and
// the mouse buttons; and VARSAVE, which saves named variables with a retry
// question.
#pragma once

#include <string_view>

namespace kpr {

inline constexpr std::string_view kWorkstationFile = "DODPAR.MEM";

// Creates the "DOD" variables with their defaults and, when "DODPAR.MEM"
// exists, restores it and copies the values to PRNBELL, PRNPRZER, PRNTF,
// PRNTR and FLAGMTEWID.
void CZYT_DOD_PAR();

// The additional-parameters dialog "Podaj parametry dodatkowe" (a form of
// the screen toolkit, found by name; without the toolkit it changes
// nothing).
void SETUPN();
// What the dialog does on OK: the values become the public settings and
// every "DOD" variable is saved to "DODPAR.MEM".
struct AdditionalParameters {
  int bell = 1;     // "Ilość sygnałów po błędzie  "
  int pause = 2;    // "Długość przerwy po błędzie "
  int file_wait = 5;    // "Czas oczekiwania na zbiór  "
  int record_wait = 5;  // "Czas oczekiwania na rekord "
  bool own_windows = false;  // "Ewidencje wielowątkowe " (modules 3, 4 and 13)
};
bool apply_additional_parameters(const AdditionalParameters& p);

// The mouse dialog "Parametry obsługi myszki" (no caller in this module).
// On OK: the other button and the double clicks follow the active one and
// "DODM*" is saved.
void SETMOUSEPAR();
bool apply_mouse_parameters(bool right_button_active, bool handle_movement);

// Saves the variables matching the pattern ("*" when empty) to the file;
// on a failure shows the error with "Powtórz" and "Zaniechaj" and tries
// again while the answer is "Powtórz". True when saved.
bool VARSAVE(std::string_view file, std::string_view pattern = {});

void register_workstation_functions();

}  // namespace kpr
