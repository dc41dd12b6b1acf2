#include <optional>
#include "data/money.h"

#include <gtest/gtest.h>

#include <cmath>

#include "platform/core/functions.h"

using namespace kpr;

TEST(Money, XroundTable) {
  struct Case {
    double x;
    int dec;
    double want;
  } cases[] = {
      // half away from zero
      {2.5, 0, 3},
      {-2.5, 0, -3},
      {0.5, 0, 1},
      {-0.5, 0, -1},
      {2.4999, 0, 2},
      {-2.4999, 0, -2},
      {1.25, 1, 1.3},
      {-1.25, 1, -1.3},
      // binary fractions a hair below the half
      {2.675, 2, 2.68},
      {1.005, 2, 1.01},
      {0.285, 2, 0.29},
      {-0.285, 2, -0.29},
      {-2.675, 2, -2.68},
      {1.0049999999, 2, 1.01},  // within the tolerance of a whole unit
      {1.0049, 2, 1.0},
      {617.285, 2, 617.29},
      {1234.57 * 50 / 100, 2, 617.29},
      {0.1 + 0.2, 2, 0.3},
      {8.325, 2, 8.33},
      {123456789.125, 2, 123456789.13},
      // sixteen digits of cents, and fifteen
      {99999999999999.99, 2, 99999999999999.99},
      {-1234567890123.455, 2, -1234567890123.46},
      // negative decimals round to tens, hundreds
      {1250, -2, 1300},
      {-1250, -2, -1300},
      {1249.99, -2, 1200},
      {15, -1, 20},
      {-15, -1, -20},
      {14.9, -1, 10},
      // more decimals than given, and the cap at 16
      {3, 2, 3},
      {0, 2, 0},
      {1.23456789, 4, 1.2346},
      {0.1, 20, 0.1},
  };
  for (const auto& c : cases) EXPECT_EQ(XROUND(c.x, c.dec), c.want) << c.x << " at " << c.dec;
  // A rounded zero carries no sign.
  EXPECT_FALSE(std::signbit(XROUND(-0.001, 2)));
  // Amounts too large for a fraction come back unchanged.
  EXPECT_EQ(XROUND(1e300, 2), 1e300);
}

TEST(Money, ComparisonTable) {
  struct Case {
    double a, b;
    int dec;
    bool eq, gt, ge;
  } cases[] = {
      {0.1 + 0.2, 0.3, 2, true, false, true},
      {1.004, 1, 2, true, false, true},
      {1.005, 1, 2, false, true, true},
      {2.675, 2.68, 2, true, false, true},
      {-2.675, -2.68, 2, true, false, true},
      {-1.004, -1, 2, true, false, true},
      {-1.006, -1, 2, false, false, false},
      {1.4, 1, 0, true, false, true},
      {1.5, 1, 0, false, true, true},
      {1.5, 1, -3, false, true, true},  // 0 or less: whole numbers
      {100.001, 100.002, 3, false, false, false},
      {100.002, 100.001, 3, false, true, true},
      {617.285, 617.29, 2, true, false, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(EQ(c.a, c.b, c.dec), c.eq) << c.a << " " << c.b << " " << c.dec;
    EXPECT_EQ(GT(c.a, c.b, c.dec), c.gt) << c.a << " " << c.b << " " << c.dec;
    EXPECT_EQ(GE(c.a, c.b, c.dec), c.ge) << c.a << " " << c.b << " " << c.dec;
  }
  EXPECT_TRUE(EQ(0.1 + 0.2, 0.3));  // two decimals by default
}

TEST(Money, ExactAmountEqualsTheRoundedDouble) {
  EXPECT_EQ(Money::from_double(1234.57).percent(50).to_double(), 617.29);
  EXPECT_EQ(Money::from_double(1234.57).times(0.5).grosze(), 61729);
  EXPECT_EQ(Money::from_double(-2.675).grosze(), -268);
  EXPECT_EQ(Money::from_double(1.005).grosze(), 101);
  EXPECT_EQ(Money::from_double(0.1 + 0.2), Money::from_grosze(30));

  // Ten thousand postings of 0.10 add up to exactly 1000.00, as XROUND of the
  // double sum gives, while the double sum alone drifts.
  Money sum;
  double dsum = 0;
  for (int i = 0; i < 10000; ++i) {
    sum += Money::from_double(0.1);
    dsum += 0.1;
  }
  EXPECT_NE(dsum, 1000.0);
  EXPECT_EQ(sum.to_double(), XROUND(dsum, 2));
  EXPECT_EQ(sum.to_double(), 1000.0);

  // Every amount of whole grosze comes back as the double XROUND stores.
  for (int64_t g = -100000; g <= 100000; g += 7) {
    double d = Money::from_grosze(g).to_double();
    ASSERT_EQ(d, XROUND(d, 2)) << g;
    ASSERT_EQ(Money::from_double(d).grosze(), g);
  }
  // VAT at 23 % of net amounts, by Money and by XROUND.
  for (int64_t g = 1; g < 20000; g += 13) {
    double net = Money::from_grosze(g).to_double();
    ASSERT_EQ(Money::from_grosze(g).percent(23).to_double(), XROUND(net * 23 / 100, 2)) << net;
  }
  EXPECT_LT(Money::from_grosze(-1), Money());
  EXPECT_EQ((Money::from_grosze(5) - Money::from_grosze(7)).grosze(), -2);
}

// A stored amount read as its grosze; whatever is not a plain number with
// at most two decimals is left to the long way (nothing).
TEST(Money, FromStoredText) {
  struct Case {
    const char* text;
    std::optional<int64_t> grosze;
  } cases[] = {
      {"          123.45", 12345},  {"         -123.45", -12345}, {"           -0.01", -1},
      {"            12.5", 1250},   {"              12", 1200},   {"             12.", 1200},
      {"                ", 0},      {"", 0},                      {"999999999999999.00", std::nullopt},
      {"      9999999999999.99", 999999999999999}, {"           1.005", std::nullopt},
      {"       1,234.00", std::nullopt}, {"            -", std::nullopt}, {"      12.34  ", std::nullopt},
      {"   1e5", std::nullopt},   {"    **********", std::nullopt}, {"  --1", std::nullopt},
  };
  for (const Case& c : cases) {
    const std::optional<Money> m = Money::from_stored(c.text);
    ASSERT_EQ(m.has_value(), c.grosze.has_value()) << '"' << c.text << '"';
    if (m) {
      EXPECT_EQ(m->grosze(), *c.grosze) << '"' << c.text << '"';
    }
  }
}

TEST(Money, RegisteredFunctions) {
  register_money_functions();
  std::vector<Value> x = {2.675, 2};
  Value r = functions::call("XROUND", x);
  EXPECT_EQ(r.number(), 2.68);
  EXPECT_EQ(r.num_info().dec, 2);
  ASSERT_NE(functions::find_for_expression("EQ"), nullptr);
  std::vector<Value> eq = {0.1 + 0.2, 0.3};
  EXPECT_TRUE(functions::call("EQ", eq).logical());
  std::vector<Value> gt = {1.004, 1};
  EXPECT_FALSE(functions::call("GT", gt).logical());
  std::vector<Value> ge = {"1", 1};
  EXPECT_FALSE(functions::call("GE", ge).logical());
}
