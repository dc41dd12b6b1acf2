// The mail dialogs: the settings box "Obsługa poczty", the sender (the
// attachment choice, the box "Przygotowanie wiadomości", the body editor)
// and Alt+S, which starts the sender once either was used.
#pragma once

#include <string>
#include <vector>

#include "platform/core/value.h"

namespace kpr {

// Alt+S, as the key bindings hold it.
inline constexpr int kMailKey = 256 + 0x1F;

void VANTPARSMAIL();
// VANTSENDMAIL(recipient, subject); true when the mail was sent.
bool VANTSENDMAIL(const Value& recipient = {}, const Value& subject = {});
// The preset recipient and subject of the next send; each answers the
// previous value.
std::string SETSENDTO(const Value& v = {});
std::string SETSUBJECT(const Value& v = {});
// The body editor: Ctrl+W keeps the edit, Esc gives it up. The body comes
// back trimmed, padded to 255 characters when shorter than 60.
void MOREBODY(std::string& body);

// The attachment choice of the sender: the files of the folder under the
// chosen filter ("Wszystkie pliki", "Wydruki", "Pliki tekstowe", "Pliki
// PDF"; F2 changes it), Space marks, Enter takes the marked files (or the
// one under the bar), Esc takes none. Names as the program names files.
std::vector<std::string> choose_attachments(const std::string& folder);

// "Wybór" of the message box: the customers marked in the customers table
// (opened for the choice when it is not open), each non-empty e-mail
// address followed by ";".
std::string customer_mail_addresses();

void register_mail_dialog_functions();

}  // namespace kpr
