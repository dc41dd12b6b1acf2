#include "framework/files/code_pages.h"

#include <array>
#include <cstdint>

namespace kpr {

namespace {

// Columns: ą ć ę ł ń ó ś ź ż, horizontal line, vertical line, Ą Ć Ę Ł Ń Ó Ś Ź Ż.
constexpr uint8_t kRows[6][20] = {
    {0xb9, 0xe6, 0xea, 0xb3, 0xf1, 0xf3, 0x9c, 0x9f, 0xbf, 0x97, 0x7c, 0xa5, 0xc6, 0xca, 0xa3, 0xd1, 0xd3, 0x8c, 0x8f, 0xaf},
    {0xa5, 0x86, 0xa9, 0x88, 0xe4, 0xa2, 0x98, 0xab, 0xbe, 0xc4, 0xb3, 0xa4, 0x8f, 0xa8, 0x9d, 0xe3, 0xe0, 0x97, 0x8d, 0xbd},
    {0x2c, 0x27, 0x2c, 0x2f, 0x27, 0x27, 0x27, 0x27, 0x27, 0xc4, 0xb3, 0x2c, 0x27, 0x2c, 0x2f, 0x27, 0x27, 0x27, 0x27, 0x27},
    {0x61, 0x63, 0x65, 0x6c, 0x6e, 0x6f, 0x73, 0x7a, 0x7a, 0xc4, 0xb3, 0x41, 0x43, 0x45, 0x4c, 0x4e, 0x4f, 0x53, 0x5a, 0x5a},
    {0xb1, 0xe6, 0xea, 0xb3, 0xf1, 0xf3, 0xb6, 0xbc, 0xbf, 0xc4, 0xb3, 0xa1, 0xc6, 0xca, 0xa3, 0xd1, 0xd3, 0xa6, 0xac, 0xaf},
    {0x86, 0x8d, 0x91, 0x92, 0xa4, 0xa2, 0x9e, 0xa6, 0xa7, 0xc4, 0xb3, 0x8f, 0x95, 0x90, 0x9c, 0xa5, 0xa3, 0x98, 0xa0, 0xa1},
};

// For each row, the first column of each byte (-1 when the byte is not in it).
struct ColumnIndex {
  std::array<std::array<int8_t, 256>, 6> col;
  ColumnIndex() {
    for (auto& r : col) r.fill(-1);
    for (int r = 0; r < 6; ++r)
      for (int c = 19; c >= 0; --c) col[r][kRows[r][c]] = static_cast<int8_t>(c);
  }
};
const ColumnIndex& columns() {
  static const ColumnIndex index;
  return index;
}

}  // namespace

std::string CPXCHANGE(std::string_view text, int from, int to, int* added) {
  if (added) *added = 0;
  if (text.empty() || to < 1 || to > 6 || from < 1 || from > 6) return std::string(text);
  const auto& col = columns().col[from - 1];
  std::string out;
  out.reserve(to == kRowOverstrike ? text.size() * 3 : text.size());
  for (char ch : text) {
    int c = col[static_cast<uint8_t>(ch)];
    if (c < 0) {
      out += ch;
    } else if (to == kRowOverstrike) {
      out += static_cast<char>(kRows[kRowPlain - 1][c]);
      out += '\b';
      out += static_cast<char>(kRows[kRowOverstrike - 1][c]);
    } else {
      out += static_cast<char>(kRows[to - 1][c]);
    }
  }
  if (added) *added = static_cast<int>(out.size() - text.size());
  return out;
}

std::string strip_printer_controls(std::string_view text, bool backspaces, bool escapes, int* dropped) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if ((backspaces && text[i] == '\b') || (escapes && text[i] == '\x1b')) {
      ++i;  // the byte after it goes too
      continue;
    }
    out += text[i];
  }
  if (dropped) *dropped = static_cast<int>(text.size() - out.size());
  return out;
}

}  // namespace kpr
