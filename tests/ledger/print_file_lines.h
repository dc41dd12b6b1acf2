// The lines of a print file as a test reads them back: CR LF ends a line,
// the text turns from code page 852 into UTF-8.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/text/codepage.h"

namespace kpr::testing_support {

inline std::vector<std::string> print_file_lines(const std::filesystem::path& file) {
  std::vector<std::string> lines;
  std::ifstream in(file, std::ios::binary);
  for (std::string l; std::getline(in, l);) {
    if (!l.empty() && l.back() == '\r') l.pop_back();
    lines.push_back(cp::to_utf8(l));
  }
  return lines;
}

}  // namespace kpr::testing_support
