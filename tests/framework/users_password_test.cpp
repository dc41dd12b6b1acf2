/*
 * Tests H_CHKSUM, a nine-digit check value made from a password and a user number, and
 * user_number_key, which aligns the number to two places.
 */
#include <gtest/gtest.h>

#include <string>

#include "framework/users/users.h"

namespace kpr {
namespace {

TEST(PasswordCheck, SameInputsSameValueWithinNineDigits) {
  int64_t a = H_CHKSUM("tajne", " 5");
  EXPECT_EQ(a, H_CHKSUM("tajne", "5"));
  // A leading blank on the user number and trailing blanks on the password both give the same
  // value.
  EXPECT_EQ(a, H_CHKSUM("tajne      ", " 5"));  // padded to 11 with blanks anyway
  EXPECT_GE(a, 0);
  EXPECT_LT(a, 1000000000);
}

TEST(PasswordCheck, DependsOnEveryCharacterAndOnTheUser) {
  int64_t a = H_CHKSUM("tajne", " 5");
  EXPECT_NE(a, H_CHKSUM("tajnf", " 5"));
  EXPECT_NE(a, H_CHKSUM("Tajne", " 5"));
  EXPECT_NE(a, H_CHKSUM("tajne", " 6"));
  EXPECT_NE(H_CHKSUM("", " 5"), H_CHKSUM("", " 6"));
  // An eleventh character changes the value, so the padding does not cut the password at ten.
  EXPECT_NE(H_CHKSUM("12345678901", " 1"), H_CHKSUM("1234567890", " 1"));
}

TEST(PasswordCheck, NeverThePasswordItself) {
  EXPECT_NE(H_CHKSUM("123456789", " 1"), 123456789);
}

TEST(UserNumberKey, RightAlignedToTwo) {
  EXPECT_EQ(user_number_key("5"), " 5");
  EXPECT_EQ(user_number_key(" 5 "), " 5");
  EXPECT_EQ(user_number_key("12"), "12");
  // The number is trimmed, then right-aligned to width two; an empty one gives two blanks.
  EXPECT_EQ(user_number_key(""), "  ");
}

}  // namespace
}  // namespace kpr
