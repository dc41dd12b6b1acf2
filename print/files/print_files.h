// print/files/: print files as a destination and their viewer.
//
// Print files: choosing one as the destination of the printer channel,
// checking a name typed in a field, and the dormant helpers that print a
// whole print file or write one through a file handle.
#pragma once

#include <cstddef>
#include <string>

#include "platform/core/value.h"

namespace kpr {

// A print file is read whole (to view or to print it) only up to this
// length: the book of a year prints in a few megabytes.
inline constexpr size_t kMostPrintFileBytes = size_t(64) << 20;

// PRNSETOUTFILE: asks for the name and routes the channel into the file.
bool PRNSETOUTFILE();
// VALIDDEVICE(field): checks (and completes with ".PRN") a print file name
// in the field; false with a message when it cannot be written.
bool VALIDDEVICE(const Value& field);
// The same check of a name; the completed name goes to *completed.
bool valid_print_file_name(const std::string& name, std::string* completed);

// Dormant: PRINTFILE(file), OPENPRNFILE(prefix) and WRITETO(handle, text,
// prefix).
bool PRINTFILE(const std::string& file);
int OPENPRNFILE(const std::string& prefix);
bool WRITETO(int handle, const std::string& text, const std::string& prefix);

}  // namespace kpr
