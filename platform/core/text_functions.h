// The standard text functions, on code-page-852 bytes. Positions are
// 1-based as the program counts them; out-of-range arguments give the
// nearest sensible result (an empty text), never an error.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>

namespace kpr {

// Case of code page 852: ASCII and every letter that has an upper/lower
// pair in the code page (the Polish ąćęłńóśźż/ĄĆĘŁŃÓŚŹŻ among them).
unsigned char upper852(unsigned char c);
unsigned char lower852(unsigned char c);
std::string upper852(std::string_view s);
std::string lower852(std::string_view s);
void upper852_in_place(std::string& s);
// s in upper case appended to out.
void upper852_append(std::string& out, std::string_view s);
void lower852_append(std::string& out, std::string_view s);
void lower852_in_place(std::string& s);
// A letter of code page 852 (ASCII letters, the paired letters and ß).
bool is_alpha852(unsigned char c);
bool is_upper852(unsigned char c);
bool is_lower852(unsigned char c);
bool is_digit(unsigned char c);

// SUBSTR: a negative start counts from the end; start 0 reads as 1; without
// a count to the end, a negative count gives "".
std::string_view substr(std::string_view s, long start);
std::string_view substr(std::string_view s, long start, long count);
std::string_view left(std::string_view s, long n);
std::string_view right(std::string_view s, long n);

// RTRIM removes trailing blanks (" ") only; LTRIM and ALLTRIM also remove
// leading tabs, carriage returns and line feeds.
std::string_view rtrim(std::string_view s);
std::string_view ltrim(std::string_view s);
std::string_view alltrim(std::string_view s);

// Cut or padded with fill (CHR(0) included) to n bytes: text on the left (PADR), on the
// right (PADL) or centred (PADC, the odd blank on the right).
std::string padr(std::string_view s, long n, char fill = ' ');
std::string padl(std::string_view s, long n, char fill = ' ');
std::string padc(std::string_view s, long n, char fill = ' ');

// The 0-based position of needle in hay at or after from, npos when none:
// in time linear in the two lengths, however alike they are (a plain
// substring search takes their product, hours for two texts of megabytes).
size_t find_text(std::string_view hay, std::string_view needle, size_t from = 0);
// The 0-based position of the last occurrence of needle in hay, npos when
// none (hay's length for an empty needle): in linear time as find_text.
size_t rfind_text(std::string_view hay, std::string_view needle);

// AT / RAT: 1-based position of the first / last occurrence, 0 when none or
// when the searched text is empty.
size_t at_text(std::string_view needle, std::string_view hay);
size_t rat_text(std::string_view needle, std::string_view hay);

// STRTRAN: replaces the occurrences from the start-th on (1-based), at most
// count of them (count < 0: all).
std::string strtran(std::string_view s, std::string_view search, std::string_view repl = {},
                    long start = 1, long count = -1);

// The longest text the runtime builds. Every operation that builds a text
// calls check_text_length with the length it is about to build (or a bound
// of it): past the limit it raises the string-overflow error before
// allocating, instead of exhausting memory.
inline constexpr size_t kMaxTextLength = size_t(64) << 20;
void check_text_length(size_t n, const char* operation);

// REPLICATE and SPACE refuse absurd sizes (they raise the string-overflow
// error) instead of exhausting memory.
std::string replicate(std::string_view s, long n);
std::string space(long n);

// The parts trimmed and joined by one blank, the empty ones left out (a
// name or an address from its lines).
std::string joined_words(std::initializer_list<std::string_view> parts);

// STUFF: deletes del bytes at start (1-based) and inserts ins there; a
// start of 0 inserts in front, one below 0 or past the end appends; a count
// below 0 or past the end deletes the rest.
std::string stuff(std::string_view s, long start, long del, std::string_view ins);

}  // namespace kpr
