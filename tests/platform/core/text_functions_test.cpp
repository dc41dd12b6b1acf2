/*
 * Tests the code page 852 text routines: case mapping and letter tests over all 256 byte values,
 * then cutting, trimming, padding, searching, replacing and repeating helpers with 1-based
 * positions and out-of-range arguments. The backward search is checked against a table of
 * repetitive texts and against std::string_view::rfind for every needle of up to four letters
 * 'a'/'b' in every text of up to nine. Oversized repeats must come back from try_execute as a
 * StrOverflow error object.
 */
#include <gtest/gtest.h>

#include "platform/core/cp852.h"
#include "platform/core/error.h"
#include "platform/core/text_functions.h"

using namespace kpr;

// Every upper/lower pair of code page 852, lower case and upper case in the
// same order.
constexpr std::string_view kLower = "ąćęłńóśźżüéâäůçëőîĺôöľťčáíúžşăđďěňšŕýţűř"_cp;
constexpr std::string_view kUpper = "ĄĆĘŁŃÓŚŹŻÜÉÂÄŮÇËŐÎĹÔÖĽŤČÁÍÚŽŞĂĐĎĚŇŠŔÝŢŰŘ"_cp;

TEST(Case852, PolishLettersAndEveryOtherPair) {
  EXPECT_EQ(upper852("ąćęłńóśźż"_cp), "ĄĆĘŁŃÓŚŹŻ"_cp);
  EXPECT_EQ(lower852("ĄĆĘŁŃÓŚŹŻ"_cp), "ąćęłńóśźż"_cp);
  EXPECT_EQ(upper852(kLower), kUpper);
  EXPECT_EQ(lower852(kUpper), kLower);
  EXPECT_EQ(upper852(std::string_view("abcxyz 019")), "ABCXYZ 019");
  EXPECT_EQ(lower852(std::string_view("ABCXYZ 019")), "abcxyz 019");
  // ß is a letter with no single upper-case byte, so upper852 leaves it as it is.
  EXPECT_EQ(upper852("ß"_cp), "ß"_cp);  // no single upper-case letter
}

TEST(Case852, NothingButLettersChanges) {
  int upper_changes = 0, lower_changes = 0;
  for (unsigned c = 0; c < 256; ++c) {
    // The comparison adds one for each byte that the mapping changes.
    upper_changes += upper852(static_cast<unsigned char>(c)) != c;
    lower_changes += lower852(static_cast<unsigned char>(c)) != c;
    // case changes are their own inverse
    unsigned char u = upper852(static_cast<unsigned char>(c));
    if (u != c) {
      EXPECT_EQ(lower852(u), c) << c;
    }
  }
  // There are 26 ASCII letters plus one for each code page pair, so no other byte may change.
  EXPECT_EQ(upper_changes, 26 + int(kLower.size()));
  EXPECT_EQ(lower_changes, 26 + int(kUpper.size()));
  // Box-drawing bytes are not letters and pass through unchanged.
  EXPECT_EQ(upper852(std::string_view("─│┌"_cp)), "─│┌"_cp);
}

TEST(Case852, LetterTests) {
  EXPECT_TRUE(is_alpha852("ż"_cp[0]));
  EXPECT_TRUE(is_alpha852("ß"_cp[0]));
  EXPECT_TRUE(is_upper852("Ł"_cp[0]));
  EXPECT_TRUE(is_lower852("ł"_cp[0]));
  EXPECT_FALSE(is_upper852("ł"_cp[0]));
  EXPECT_FALSE(is_alpha852('1'));
  EXPECT_FALSE(is_alpha852("─"_cp[0]));
  EXPECT_TRUE(is_digit('7'));
}

TEST(TextFunctions, CuttingAndPadding) {
  // Positions are 1-based: start 2 of "abcdef" is 'b', and three bytes from there give "bcd".
  EXPECT_EQ(substr("abcdef", 2, 3), "bcd");
  EXPECT_EQ(substr("abcdef", 2), "bcdef");
  // A negative start counts from the end, so -2 gives the last two bytes, "ef".
  EXPECT_EQ(substr("abcdef", -2), "ef");
  // A start of -9 reaches past the front of a six-byte text and is clamped to the first byte.
  EXPECT_EQ(substr("abcdef", -9, 2), "ab");
  EXPECT_EQ(substr("abcdef", 0, 2), "ab");
  EXPECT_EQ(substr("abc", 5), "");
  EXPECT_EQ(substr("abc", 2, -1), "");
  EXPECT_EQ(substr("abc", 2, 99), "bc");
  EXPECT_EQ(left("abc", 5), "abc");
  EXPECT_EQ(left("abc", -1), "");
  EXPECT_EQ(right("abc", 2), "bc");
  EXPECT_EQ(right("abc", 7), "abc");
  EXPECT_EQ(rtrim("  a b  "), "  a b");
  EXPECT_EQ(ltrim("  a b  "), "a b  ");
  EXPECT_EQ(alltrim("  a b  "), "a b");
  EXPECT_EQ(alltrim("   "), "");
  EXPECT_EQ(padr("ab", 4), "ab  ");
  EXPECT_EQ(padr("abcdef", 3), "abc");
  EXPECT_EQ(padl("ab", 4, '0'), "00ab");
  EXPECT_EQ(padl("abcdef", 3), "abc");
  // Padding "ab" to 5 leaves 3 blanks: one goes on the left and two on the right.
  EXPECT_EQ(padc("ab", 5), " ab  ");
  EXPECT_EQ(padc("ab", 0), "");
}

TEST(TextFunctions, SearchingAndReplacing) {
  // Answers are 1-based positions, and 0 means not found; an empty needle also gives 0.
  EXPECT_EQ(at_text("b", "abcb"), 2u);
  EXPECT_EQ(rat_text("b", "abcb"), 4u);
  EXPECT_EQ(at_text("", "abc"), 0u);
  EXPECT_EQ(at_text("x", "abc"), 0u);
  EXPECT_EQ(strtran("a.b.c", "."), "abc");
  // With start 2 and count 2, only the second and third occurrences are replaced: "aaaa" becomes
  // "abba".
  EXPECT_EQ(strtran("aaaa", "a", "b", 2, 2), "abba");
  // Matches do not overlap: "aaaa" holds two "aa", giving "xx".
  EXPECT_EQ(strtran("aaaa", "aa", "x"), "xx");
  EXPECT_EQ(strtran("abc", "", "x"), "abc");
  EXPECT_EQ(stuff("abcdef", 2, 3, "xy"), "axyef");
  // A start past the end appends the insertion.
  EXPECT_EQ(stuff("abc", 9, 1, "x"), "abcx");
  EXPECT_EQ(replicate("ab", 3), "ababab");
  EXPECT_EQ(replicate("ab", -1), "");
  EXPECT_EQ(space(3), "   ");
}

// The backward search finds the last occurrence as a plain search from
// the end does, however the texts repeat themselves: overlapping matches,
// a needle that is its own border, the text's first and last bytes, bytes
// above 127 and zero bytes; and every pair of short texts over two letters.
TEST(TextFunctions, TheLastOccurrenceIsFoundWhateverTheTextsRepeat) {
  struct Case {
    std::string needle, hay;
    size_t at;  // RAT's answer, 1-based, 0 when none
  } cases[] = {
      {"aa", "aaaa", 3},
      {"aba", "abababa", 5},
      {"abab", "ababcabab", 6},
      {"aab", "aaabaab", 5},
      {"b", "baaa", 1},
      {"ab", "aaaaaaab", 7},
      {"ba", "abbbbbbb", 0},
      {std::string(15, 'a') + "b", std::string(100, 'a'), 0},
      {"b" + std::string(15, 'a'), "b" + std::string(15, 'a') + std::string(40, 'a'), 1},
      {std::string("\x00\xA5", 2), std::string("\xA5\x00\xA5\x00", 4), 2},
      {"abc", "ab", 0},
      {"", "abc", 0},
      {"abc", "abc", 1},
  };
  // The two-argument std::string constructor keeps the zero bytes in the needle and the text.
  for (const Case& c : cases) EXPECT_EQ(rat_text(c.needle, c.hay), c.at) << c.needle << " in " << c.hay;
  // The strings are built level by level; from..to spans the last level, and each of its strings
  // is extended by 'a' and by 'b'. For most = 2 this gives "", a, b, aa, ab, ba, bb.
  auto texts = [](size_t most) {
    std::vector<std::string> all{""};
    for (size_t from = 0; all.back().size() < most;) {
      const size_t to = all.size();
      for (size_t i = from; i < to; ++i)
        for (char c : {'a', 'b'}) all.push_back(all[i] + c);
      from = to;
    }
    return all;
  };
  for (const std::string& hay : texts(9))
    for (const std::string& needle : texts(4)) {
      const size_t plain = std::string_view(hay).rfind(needle);
      // rfind finds an empty needle at the end, but rat_text answers 0 for it; any other 0-based
      // hit becomes 1-based.
      const size_t expected = needle.empty() || plain == std::string_view::npos ? 0 : plain + 1;
      // ASSERT stops at the first disagreement rather than report thousands.
      ASSERT_EQ(rat_text(needle, hay), expected) << needle << " in " << hay;
    }
}

TEST(TextFunctions, AbsurdSizesRaiseInsteadOfExhaustingMemory) {
  // Two billion copies of two bytes would be four billion bytes.
  ErrorRef e = try_execute([] { replicate("ab", 2000000000L); });
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->gen_code, gen::StrOverflow);
  e = try_execute([] { space(2000000000L); });
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->gen_code, gen::StrOverflow);
}

TEST(TextFunctions, WordsAreJoinedTrimmedWithoutTheEmptyOnes) {
  // Each word is trimmed, empty or blank-only words are dropped, and the rest are joined by single
  // spaces.
  EXPECT_EQ(joined_words({" ALFA  ", "", "   ", "Hurtownia "}), "ALFA Hurtownia");
  EXPECT_EQ(joined_words({"", " "}), "");
}
