// The print files afterwards: the viewer of the print files of a directory
// (look at one, delete it, print a range of its pages) and the writing of
// print-file text to the printer object.
#pragma once

#include <cstdint>
#include <string>

#include "platform/core/value.h"

namespace kpr {

// The size column of the viewer: whole MB, kB or bytes ("B ") padded on the
// left to 6 characters.
std::string print_file_size_text(uint64_t bytes);
// The viewer's lines for a mask (name padded to 12, size, date, time),
// sorted by name, and the names they show.
struct PrintFileEntry {
  std::string name;  // as the program names files
  uint64_t size = 0;
  std::string date, time;
  std::string line() const;
};
std::vector<PrintFileEntry> print_file_entries(const std::string& mask);

// PRNVIEWPRN(mask): "*.prn" when empty.
void PRNVIEWPRN(const std::string& mask = {});
// PRNPAGES(file, no question): asks the range unless told not to (then 1
// to 9999) and prints it.
bool PRNPAGES(const std::string& file, bool no_question = false);
// The print run of a page range on the selected printer.
bool print_file_pages(const std::string& file, int from, int to);
// FILEDEVOUT(text): CR LF ends a line, FF CR a page.
void FILEDEVOUT(const std::string& text);

void register_print_file_viewer_functions();

}  // namespace kpr
