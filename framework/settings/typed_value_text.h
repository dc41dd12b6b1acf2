// Typed value text: the form in which values and arrays are written into
// files, registry values and INI values and read back.
//
//   number   "N" length " " text        15        -> "N2 15"
//   text     "C" length " " bytes       "ab"      -> "C2 ab"
//   date     "D" yyyy.mm.dd             2014-04-01 -> "D2014.04.01"
//   logical  "L" "T" or "F"
//   array    "A" count " " elements     {15, "ab"} -> "A2 N2 15C2 ab"
//   other    the type letter alone      nil -> "U"
//
// Dates are always written and read as yyyy.mm.dd, whatever the current
// date format. The progress closure, when it is a code block, is called once
// before every item, array elements included.
//
// The texts come from files that may be damaged. A reader never trusts a
// length beyond the bytes that are really there: a damaged item (an unknown
// type letter, a missing or absurd length, text that ends early) reads as
// no value as a whole, without a huge allocation.
#pragma once

#include <string>
#include <string_view>

#include "platform/core/value.h"

namespace kpr {

std::string A2S(const Value& v, const Value& progress = {});

// The value of a typed value text; no value when the text is damaged.
// Bytes after the first item are ignored. A text of more than `most_items`
// items (array elements counted one by one, nested ones too) is damaged:
// a reader whose writer writes at most so many bounds the memory a
// planted text costs (a nil item is one byte, a value some forty).
inline constexpr size_t kAnyItems = ~size_t(0);
Value S2A(std::string_view text, const Value& progress = {}, size_t most_items = kAnyItems);

// Reads the first item of the text and removes it from the front. Answers
// false (and no value) when the item is damaged; the text is then left
// where the damage was found.
bool S2A_front(std::string_view& text, Value& out, const Value& progress = {}, size_t most_items = kAnyItems);

// Writes the typed form to an open descriptor. Answers 0 or the DOS error
// code of the first failing write.
int A2F(int fd, const Value& v, const Value& progress = {});

// Reads one item from an open descriptor into out. Answers the DOS error
// code of a failing read, 0 when none failed; out is no value when the
// item could not be read whole (a read error, the end of the file, damage).
int F2A(int fd, Value& out, const Value& progress = {});

// File names are the program's own (code page 852, "C:\KPR\X.MEM"); they
// reach the disk through the installation's path mapping.
//
// Writes the value to the file so that the file holds the old contents or
// the new ones, never a mixture and never nothing: a temporary file in the
// same directory is written, flushed and renamed over the old file. True
// when the new contents are in place; on false the old file is untouched.
// WRITEARRAY and READARRAY put the screen back as it was when they end, so
// whatever the progress closure drew disappears.
bool WRITEARRAY(const std::string& path, const Value& v, const Value& progress = {});

// Reads one item from the file into out. False when the file cannot be
// opened (out unchanged) or the item cannot be read whole (out is no
// value).
bool READARRAY(const std::string& path, Value& out, const Value& progress = {});

// Registers A2S, S2A, A2F, F2A, WRITEARRAY and READARRAY.
void register_typed_value_text_functions();

}  // namespace kpr
