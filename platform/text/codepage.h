// Text leaves the program as UTF-8 (the terminal, file names on disk, mail)
// and comes back from it; inside, every text is code page 852 bytes.
#pragma once

#include <string>
#include <string_view>

namespace kpr::cp {

// What the bytes 1 to 31 become on the way out: the screen shows them as the
// PC character set's glyphs (☺ ☻ ♥ ... ▼); a text written to a file or used
// as a file name keeps them as control characters (tab, line feed...).
enum class Controls { Glyphs, Keep };

// The Unicode character of one code-page-852 byte. Byte 127 is "⌂" and 1 to
// 31 are glyphs under Controls::Glyphs; byte 0 stays 0.
char32_t to_unicode(unsigned char byte, Controls controls = Controls::Glyphs);

// The code-page-852 byte of a Unicode character, or -1 when the code page
// has none. The glyphs of bytes 1 to 31 and "⌂" map back to their bytes; a
// character that is both a glyph and a real 852 letter ("§") gives the real
// letter.
int from_unicode(char32_t u);

// Code page 852 to UTF-8.
std::string to_utf8(std::string_view cp852, Controls controls = Controls::Glyphs);

// UTF-8 to code page 852. A character the code page lacks becomes its
// nearest plain form where one is obvious (typographic quotes and dashes,
// accented Latin letters without their accent) and "?" otherwise; a byte
// that is not valid UTF-8 becomes "?".
std::string from_utf8(std::string_view utf8);

// Appends the UTF-8 bytes of one character.
void append_utf8(std::string& out, char32_t u);

}  // namespace kpr::cp
