// Reading the family's comma-separated text files (bank and code lists) and
// single lines of text from an open file.
#pragma once

#include <string>
#include <string_view>

#include "platform/core/value.h"

namespace kpr {

// Reads the file (a name as the program spells it) line by line and hands
// each line to the block: a comment line (starting with ";") as (line, 0),
// any other as (array of its trimmed comma-separated fields, its number
// among the non-comment lines from 1). Lines are trimmed first; an empty
// line gives no fields; lines longer than 3072 bytes come in pieces. A
// result of the block that is not empty stops the reading. False when the
// file cannot be opened (with a message when `alert`).
// A text file is read whole and only up to this length (a printer's
// driver file, a list of names: a few kilobytes).
inline constexpr size_t kMostTextFileBytes = size_t(16) << 20;
bool READTEXTFILE(std::string_view file, const Value& block, bool alert);

// Reads one line from the open file: the bytes before `line_end` (CR LF
// when not given), leaving the file just after it. A line longer than
// `max_length` (1024 when not a number) comes in pieces of that length on
// consecutive calls. At the end of the file, or at a Ctrl+Z, `line`
// becomes nil. Answers the file error code (0, or the DOS code).
int FREADLINE(int fd, Value& line, const Value& max_length = {}, const Value& line_end = {});

}  // namespace kpr
