#include <cstring>
#include <gtest/gtest.h>

#include <limits>

#include "platform/core/cp852.h"
#include "platform/core/dates.h"
#include "platform/core/error.h"
#include "platform/core/functions.h"
#include "platform/core/settings.h"
#include "platform/core/value.h"
#include "platform/core/variables.h"

using namespace kpr;

TEST(Cp852Literal, PolishLettersBecomeCodePage852Bytes) {
  EXPECT_EQ("Księga"_cp, std::string_view("\x4B\x73\x69\xA9\x67\x61"));
  EXPECT_EQ("ŻÓŁĆ"_cp, std::string_view("\xBD\xE0\x9D\x8F"));
  EXPECT_EQ("─│"_cp, std::string_view("\xC4\xB3"));
}

TEST(Value, ArraysAreSharedByReference) {
  Value a = make_array({1, "x"});
  Value b = a;
  at_ref(b, 1) = 5;
  EXPECT_EQ(at(a, 1).number(), 5);
  EXPECT_TRUE(a.same(b));
  EXPECT_TRUE(at(a, 3).is_nil());
  EXPECT_EQ(a.type_letter(), 'A');
}

TEST(Value, EmptyFollowsTheRuntimeRules) {
  struct Case { Value v; bool empty; } cases[] = {
      {Value(), true}, {"   ", true}, {" x", false}, {0, true}, {0.5, false},
      {Date{}, true}, {false, true}, {true, false}, {Value::array(), true}};
  for (auto& c : cases) EXPECT_EQ(c.v.empty(), c.empty) << c.v.type_letter();
}

// Numbers from files become ints without leaving the int's range.
TEST(Value, ToIntTakesTheWholePartAndHoldsToTheRange) {
  struct Case {
    double in;
    int out;
  };
  const Case cases[] = {{3.9, 3},          {-3.9, -3},          {0.0, 0},
                        {2147483647.5, INT_MAX}, {-2147483648.9, INT_MIN}, {1e300, INT_MAX},
                        {-1e300, INT_MIN}, {std::numeric_limits<double>::infinity(), INT_MAX},
                        {std::numeric_limits<double>::quiet_NaN(), 0}};
  for (const Case& c : cases) EXPECT_EQ(kpr::to_int(c.in), c.out) << c.in;
}

TEST(Variables, PrivateEndsWithItsScopeAndHidesThePublic) {
  vars::reset();
  vars::declare_public("Memmm", "01");
  {
    PrivateScope scope;
    scope.declare("MEMMM", "07");
    EXPECT_EQ(vars::get("memmm").text(), "07");
    vars::set("MemMM", "08");  // assigns the private
    EXPECT_EQ(vars::get("MEMMM").text(), "08");
  }
  EXPECT_EQ(vars::get("MEMMM").text(), "01");
  {
    PrivateScope scope;
    scope.declare("NT", 3);
  }
  EXPECT_FALSE(vars::exists("NT"));
}

TEST(Variables, MatchingEnumeratesVisibleNamesByPattern) {
  vars::reset();
  vars::declare_public("MEMMM", "01");
  vars::declare_public("MEMDLK", 5);
  vars::declare_public("pacz_id", "x");
  PrivateScope s;
  s.declare("MEMWAR", "9");
  EXPECT_EQ(vars::matching("mem*"), (std::vector<std::string>{"MEMDLK", "MEMMM", "MEMWAR"}));
  EXPECT_EQ(vars::matching("PACZ_*"), (std::vector<std::string>{"PACZ_ID"}));
}

TEST(Errors, LocalTrapHandsBackTheErrorObject) {
  auto e = try_execute([] { raise_error(gen::ZeroDiv, "Zero divisor", "/", 1340, true); });
  ASSERT_TRUE(e);
  EXPECT_EQ(e->gen_code, gen::ZeroDiv);
  EXPECT_EQ(try_execute([] {}), nullptr);
}

TEST(Errors, HandlerAnswerResumesOnlyWhenAllowed) {
  auto old = set_error_handler([](const ErrorRef&) { return ErrorAnswer{ErrorAnswer::Substitute, 0}; });
  auto a = raise_error(gen::ZeroDiv, "Zero divisor", "/", 1340, false, false, true);
  EXPECT_EQ(a.kind, ErrorAnswer::Substitute);
  EXPECT_THROW(raise_error(gen::Arg, "Argument error", "+", 1081), ErrorException);
  set_error_handler(old);
}

TEST(Functions, NamesIgnoreCaseAndExpressionsReachOnlyMarkedOnes) {
  functions::add("kpr_test_a", [](std::span<Value> a) { return Value(arg(a, 1).number() + 1); },
                 Reach::Expressions);
  functions::add("kpr_test_b", [](std::span<Value>) { return Value(); });
  Value args[] = {41};
  EXPECT_EQ(functions::call("KPR_TEST_A", args).number(), 42);
  EXPECT_TRUE(functions::find_for_expression("Kpr_Test_A"));
  EXPECT_FALSE(functions::find_for_expression("kpr_test_b"));
  EXPECT_THROW(functions::call("no_such_function"), ErrorException);
}

TEST(Dates, TextsFollowFormatAndEpoch) {
  Date d = make_date(2014, 4, 1);
  EXPECT_EQ(dtos(d), "20140401");
  EXPECT_EQ(dtoc(d, "yyyy.mm.dd"), "2014.04.01");
  EXPECT_EQ(dtoc(d, "yy.mm.dd"), "14.04.01");
  EXPECT_EQ(dtoc(Date{}, "yyyy.mm.dd"), "    .  .  ");
  EXPECT_EQ(ctod("29.12.31", "yy.mm.dd", 1930), make_date(1929 + 100, 12, 31));
  EXPECT_EQ(ctod("30.01.02", "yy.mm.dd", 1930), make_date(1930, 1, 2));
  EXPECT_EQ(ctod("2004.02.30", "yyyy.mm.dd", 1930), Date{});
  EXPECT_EQ(stod("20040229"), make_date(2004, 2, 29));
  EXPECT_EQ(split_date(make_date(2100, 2, 28)).d, 28);
  EXPECT_EQ(make_date(2100, 2, 29), Date{});
}

// Stored date digits are a day exactly when STOD reads them as one.
TEST(Dates, StoredDigitsAreADayWhenTheyReadAsOne) {
  for (const char* t : {"20240229", "20230229", "21000229", "20000229", "20241301", "20240001", "20240100",
                        "20241131", "20241130", "00000101", "00010101", "99991231", "2024013a", "2024 101",
                        "        ", "2024-1-1", "\xb0\xb0\xb0\xb0\xb0\xb0\xb0\xb0", "\x39\x3a" "202401", "202401\x2f" "1"}) {
    EXPECT_EQ(is_ymd(t), stod(std::string_view(t, 8)) != Date{}) << t;
  }
  // Every digit, each place.
  char b[9] = "20240315";
  for (int at = 0; at < 8; ++at)
    for (int c = 0; c < 256; ++c) {
      char k[9];
      std::memcpy(k, b, 9);
      k[at] = char(c);
      ASSERT_EQ(is_ymd(k), stod(std::string_view(k, 8)) != Date{}) << at << " " << c;
    }
}
