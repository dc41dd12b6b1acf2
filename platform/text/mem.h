// Memory-variable files: named variables saved to and restored from the
// xBase MEM layout, which the family's other programs read and write too
// ("PACZKA.MEM", the module and customer parameter files).
//
// Layout: per variable a 32-byte header (name, 11 bytes, zero-padded; type
// byte 'C', 'N', 'D' or 'L' with the high bit set; 4 reserved bytes; length
// and decimals bytes; 14 reserved bytes), then the value: text with its
// terminating zero (the two length bytes hold its length, zero included, as
// one 16-bit number), numbers and dates as 8-byte IEEE doubles (the date as
// its Julian day number, 0 when empty), a logical as one byte. 0x1A ends the
// file. Arrays, code blocks and objects are not saved, as in the family.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/value.h"

namespace kpr {
class PrivateScope;
}

namespace kpr::mem {

struct Result {
  enum Status { Ok, OpenFailed, WriteFailed, Damaged, TooLong } status = Ok;
  int dos_code = 0;  // the operating system's error as a DOS code, for the messages
  size_t count = 0;  // variables saved or restored
  explicit operator bool() const { return status == Ok; }
};

struct Variable {
  std::string name;  // upper case, at most 10 characters
  Value value;
};

// The file image of variables, and back. parse() answers false for a damaged
// image (short, a wrong type byte, a value running past the end) and then
// leaves `out` empty.
Result serialize(const std::vector<Variable>& vars, std::string& out);
Result parse(std::string_view image, std::vector<Variable>& out);

// A memory-variable file is read whole and only up to this length: the
// layout keeps a text to 65,535 bytes, and no file of settings holds more
// than sixty-four such texts. A longer file is refused, with its message.
inline constexpr size_t kMostMemFileBytes = size_t(64) * 65536;

// The file image of the visible named variables whose names match the
// pattern ("*" and "?"; "*" when empty): what save() writes.
Result image_of(std::string_view pattern, std::string& out);

// Saves the variables image_of() takes to a file named as the program names
// it; the file is replaced in one step, never left half-written.
Result save(std::string_view family_path, std::string_view pattern = "*");

// The names a file may set. Every file the program restores holds a known
// set of names (the workstation settings begin with DOD, the ledger
// parameters with MEM, the key macros are DEFMEM2 to DEFMEM12); anyone who
// can write a shared file could add others (a DIRINST that moves the users
// table, say), so each restore names what it takes: exact names and name
// prefixes, compared without case. A filter that names nothing takes nothing.
struct Names {
  std::vector<std::string> exact;
  std::vector<std::string> prefixes;

  static Names prefix(std::string_view p) { return Names{{}, {std::string(p)}}; }
  static Names list(std::initializer_list<std::string_view> names);
  bool admits(std::string_view name) const;
};

// Restores a file additively: the variables the filter admits are assigned,
// all others (in the file or not) left as they are. With `into_privates`
// each value becomes a private of that scope, gone when the scope ends;
// otherwise it goes to the visible variable of its name (a new one is
// public). A file that is missing or damaged restores nothing. `taken`,
// when given, receives a copy of every variable assigned.
Result restore(std::string_view family_path, const Names& only, PrivateScope* into_privates = nullptr,
               std::vector<Variable>* taken = nullptr);

}  // namespace kpr::mem
