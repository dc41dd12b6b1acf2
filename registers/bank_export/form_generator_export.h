// Payment orders handed to the family's form generator: an INI-format
// ".DTA" file with one form per order (the last of the bank standards).
#pragma once

#include <optional>
#include <string>

#include "platform/core/value.h"

namespace kpr {

// The transfer-form format of the generator ("BPW_1", "BPW2_1", "BPW4_1");
// "" until chosen.
const std::string& transfer_form_format();
// Sets a valid new format (others are ignored); answers the previous one.
std::string SETFPRZ4(const std::string& symbol);
// Back to no format chosen (the next export asks).
void reset_transfer_form_format();
// The choice box of the format; false when it was left with Esc.
bool READFORMPRZ();

// The generator's data directory from "QVPARAM.INI" of the branch
// directory; none when that file cannot be opened.
std::optional<std::string> GETDTAPATH();
// The ".DTA" file name as checked for writing: 0 ok, else the check's
// status (a message was shown).
bool CHECKFILE(std::string& name, bool required = true, const std::string& extension = "DTA");
// Asks the file name (proposed in the generator's directory or the bank's
// export directory); false after Esc.
bool READFILENAME(std::string& name, const std::string& bank);
// Writes the orders (a collective order: its summary only); answers the
// number of forms written.
int QEVWRITETO(Value rows, const std::string& name, bool collective, const Value& info);
// The writer of the standard: file name, then the forms.
bool QEVEKSPORT(const Value& rows, int& count, bool collective, const Value& info);

void register_form_generator_export();

}  // namespace kpr
