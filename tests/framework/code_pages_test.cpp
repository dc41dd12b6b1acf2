/*
 * Checks CPXCHANGE, which converts text between numbered code-page rows, and
 * strip_printer_controls. Row 2 is what the _cp literals produce, row 1 is Windows-1250, row 3
 * writes a letter, a backspace and an accent, and row 4 drops accents. The optional last argument
 * receives the count of bytes the conversion added.
 */
#include "framework/files/code_pages.h"

#include <gtest/gtest.h>

#include "platform/core/cp852.h"

using namespace kpr;

namespace {
// Builds a string from byte values, so exact bytes can be written without a hex escape swallowing
// a following hex digit.
std::string bytes(std::initializer_list<int> b) {
  std::string s;
  for (int c : b) s += static_cast<char>(c);
  return s;
}
}  // namespace

TEST(CodePages, Cp852AndWindows1250BothWays) {
  std::string cp852 = bytes({0x4B, 0x73, 0x69, 0xA9, 0x67, 0x61});
  std::string win = bytes({0x4B, 0x73, 0x69, 0xEA, 0x67, 0x61});
  EXPECT_EQ(cp852, std::string("Księga"_cp));
  // Preset to -1, so the check below proves the call writes 0 when every letter stays one byte.
  int added = -1;
  EXPECT_EQ(CPXCHANGE(cp852, 2, 1, &added), win);
  EXPECT_EQ(added, 0);
  EXPECT_EQ(CPXCHANGE(win, 1, 2), cp852);
}

TEST(CodePages, EveryPolishLetterAcrossTheFullRows) {
  std::string_view letters = "ąćęłńóśźżĄĆĘŁŃÓŚŹŻ"_cp;
  std::string win = bytes({0xb9, 0xe6, 0xea, 0xb3, 0xf1, 0xf3, 0x9c, 0x9f, 0xbf, 0xa5, 0xc6, 0xca, 0xa3,
                           0xd1, 0xd3, 0x8c, 0x8f, 0xaf});
  std::string iso = bytes({0xb1, 0xe6, 0xea, 0xb3, 0xf1, 0xf3, 0xb6, 0xbc, 0xbf, 0xa1, 0xc6, 0xca, 0xa3,
                           0xd1, 0xd3, 0xa6, 0xac, 0xaf});
  std::string maz = bytes({0x86, 0x8d, 0x91, 0x92, 0xa4, 0xa2, 0x9e, 0xa6, 0xa7, 0x8f, 0x95, 0x90, 0x9c,
                           0xa5, 0xa3, 0x98, 0xa0, 0xa1});
  struct Case {
    int row;
    const std::string& text;
  } cases[] = {{1, win}, {5, iso}, {6, maz}};
  for (auto& c : cases) {
    // Each row is converted both to and from, so all 18 letters must map one to one; the row
    // number is printed on failure.
    EXPECT_EQ(CPXCHANGE(letters, 2, c.row), c.text) << c.row;
    EXPECT_EQ(CPXCHANGE(c.text, c.row, 2), letters) << c.row;
  }
}

TEST(CodePages, LineCharactersBecomeDashAndBarInWindows1250) {
  EXPECT_EQ(CPXCHANGE("\xc4\xc4\xb3", 2, 1), "\x97\x97|");
  EXPECT_EQ(CPXCHANGE("\x97|", 1, 2), "\xc4\xb3");
  // the other code pages keep the 852 line bytes
  EXPECT_EQ(CPXCHANGE("\xc4\xb3", 2, 5), "\xc4\xb3");
}

TEST(CodePages, OverstrikeGivesLetterBackspaceAccent) {
  int added = 0;
  // An accented letter grows from one byte to three, so added is 2 here, and 6 for the three
  // accented letters of the next word.
  EXPECT_EQ(CPXCHANGE("\xa5", 2, 3, &added), "a\b,");
  EXPECT_EQ(added, 2);
  EXPECT_EQ(CPXCHANGE("Łódź"_cp, 2, 3, &added), "L\b/o\b'dz\b'");
  EXPECT_EQ(added, 6);
  // line characters stay themselves, but still take three bytes
  EXPECT_EQ(CPXCHANGE("\xc4", 2, 3, &added), "\xc4\b\xc4");
  EXPECT_EQ(added, 2);
}

TEST(CodePages, PlainLettersAreLossyAndReadBackAsTheFirstMatch) {
  EXPECT_EQ(CPXCHANGE("Źdźbło żółte"_cp, 2, 4), "Zdzblo zolte");
  // from the plain row every a, c, e, l, n, o, s becomes accented and z is ź
  EXPECT_EQ(CPXCHANGE("Zazolc", 4, 2), "Źąźółć"_cp);
  // from the accent row "'" is ć's column and "," is ą's
  EXPECT_EQ(CPXCHANGE("',/", 3, 1), "\xe6\xb9\xb3");
}

TEST(CodePages, TextWithoutPolishLettersOrNothingToDo) {
  int added = 7;
  EXPECT_EQ(CPXCHANGE("Faktura 12/2024", 2, 1, &added), "Faktura 12/2024");
  EXPECT_EQ(added, 0);
  added = 7;
  EXPECT_EQ(CPXCHANGE("\xa5", 2, 0, &added), "\xa5");
  EXPECT_EQ(added, 0);
  EXPECT_EQ(CPXCHANGE("", 2, 3, &added), "");
  EXPECT_EQ(CPXCHANGE("\xa5", 9, 1), "\xa5");
}

TEST(CodePages, PrinterControlFilter) {
  int dropped = 0;
  // The first flag drops a backspace with the byte after it, and the second drops an escape with
  // the byte after it: two pairs, so 4 bytes are dropped. The literal is split because E would
  // extend the hex escape.
  EXPECT_EQ(strip_printer_controls("a\b,b\x1b" "Ec", true, true, &dropped), "abc");
  EXPECT_EQ(dropped, 4);
  EXPECT_EQ(strip_printer_controls("a\b,\x1b" "E", false, true, &dropped), "a\b,");
  EXPECT_EQ(dropped, 2);
}
