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
  EXPECT_EQ(upper852("ß"_cp), "ß"_cp);  // no single upper-case letter
}

TEST(Case852, NothingButLettersChanges) {
  int upper_changes = 0, lower_changes = 0;
  for (unsigned c = 0; c < 256; ++c) {
    upper_changes += upper852(static_cast<unsigned char>(c)) != c;
    lower_changes += lower852(static_cast<unsigned char>(c)) != c;
    // case changes are their own inverse
    unsigned char u = upper852(static_cast<unsigned char>(c));
    if (u != c) {
      EXPECT_EQ(lower852(u), c) << c;
    }
  }
  EXPECT_EQ(upper_changes, 26 + int(kLower.size()));
  EXPECT_EQ(lower_changes, 26 + int(kUpper.size()));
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
  EXPECT_EQ(substr("abcdef", 2, 3), "bcd");
  EXPECT_EQ(substr("abcdef", 2), "bcdef");
  EXPECT_EQ(substr("abcdef", -2), "ef");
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
  EXPECT_EQ(padc("ab", 5), " ab  ");
  EXPECT_EQ(padc("ab", 0), "");
}

TEST(TextFunctions, SearchingAndReplacing) {
  EXPECT_EQ(at_text("b", "abcb"), 2u);
  EXPECT_EQ(rat_text("b", "abcb"), 4u);
  EXPECT_EQ(at_text("", "abc"), 0u);
  EXPECT_EQ(at_text("x", "abc"), 0u);
  EXPECT_EQ(strtran("a.b.c", "."), "abc");
  EXPECT_EQ(strtran("aaaa", "a", "b", 2, 2), "abba");
  EXPECT_EQ(strtran("aaaa", "aa", "x"), "xx");
  EXPECT_EQ(strtran("abc", "", "x"), "abc");
  EXPECT_EQ(stuff("abcdef", 2, 3, "xy"), "axyef");
  EXPECT_EQ(stuff("abc", 9, 1, "x"), "abcx");
  EXPECT_EQ(replicate("ab", 3), "ababab");
  EXPECT_EQ(replicate("ab", -1), "");
  EXPECT_EQ(space(3), "   ");
}

TEST(TextFunctions, AbsurdSizesRaiseInsteadOfExhaustingMemory) {
  ErrorRef e = try_execute([] { replicate("ab", 2000000000L); });
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->gen_code, gen::StrOverflow);
  e = try_execute([] { space(2000000000L); });
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->gen_code, gen::StrOverflow);
}

TEST(TextFunctions, WordsAreJoinedTrimmedWithoutTheEmptyOnes) {
  EXPECT_EQ(joined_words({" ALFA  ", "", "   ", "Hurtownia "}), "ALFA Hurtownia");
  EXPECT_EQ(joined_words({"", " "}), "");
}
