/*
 * Checks the core built-in functions by looking each one up by name in the expression function
 * table and calling it with Value arguments. The fixture registers the core functions once per
 * suite. Before each test it pins the global settings to a known state (date format yy.mm.dd,
 * epoch 1930, 2 decimals), and afterwards it puts the saved settings back. The tests cover text,
 * numbers, dates, DESCEND ordering, type tests, clock functions and how wrong arguments go through
 * the error handler.
 */
#include <gtest/gtest.h>

#include <regex>

#include "platform/core/builtins.h"
#include "platform/core/cp852.h"
#include "platform/core/dates.h"
#include "platform/core/error.h"
#include "platform/core/functions.h"
#include "platform/core/settings.h"

using namespace kpr;

namespace {

// settings() is shared global state, and tests such as the date test change it. Saving a copy in
// SetUp and assigning it back in TearDown stops one test's format or epoch from leaking into the
// next.
class Builtins : public ::testing::Test {
 protected:
  // call() depends on this registration; without it every lookup returns null and call() throws.
  static void SetUpTestSuite() { register_core_functions(); }
  void SetUp() override {
    saved_ = settings();
    settings().date_format = "yy.mm.dd";
    settings().epoch = 1930;
    settings().decimals = 2;
  }
  void TearDown() override { settings() = saved_; }
  Settings saved_;
};

// Throws instead of returning a blank Value, so a function missing from the expression table fails
// the test loudly.
Value call(std::string_view name, std::vector<Value> args = {}) {
  const FunctionEntry* e = functions::find_for_expression(name);
  if (!e) throw std::runtime_error("not callable from expressions: " + std::string(name));
  return e->fn(args);
}

// An Object whose class_name is whatever string it was built with. TypeTests uses it to make one
// object ISGET accepts ("BGet") and one it rejects ("TBrowse").
class FormField : public Object {
 public:
  explicit FormField(std::string n) : name_(std::move(n)) {}
  std::string class_name() const override { return name_; }

 private:
  std::string name_;
};

}  // namespace

// The cases mix "upper" and "UPPER", so lookup must accept any case. A negative SUBSTR start
// counts from the end ("abcdef", -2 gives "ef"). TRIM cuts only trailing blanks. STR with one
// argument pads to width 10. STR of 1.5 at width 5 with no decimals rounds up to "    2". PADR of
// a date formats it under the current date format first.
TEST_F(Builtins, TextFunctionsByName) {
  struct Case {
    const char* fn;
    std::vector<Value> args;
    Value result;
  } cases[] = {
      {"upper", {std::string("księga"_cp)}, std::string("KSIĘGA"_cp)},
      {"LOWER", {std::string("ŻÓŁW"_cp)}, std::string("żółw"_cp)},
      {"SUBSTR", {"abcdef", 2, 3}, "bcd"},
      {"SUBSTR", {"abcdef", -2}, "ef"},
      {"LEFT", {"abc", 2}, "ab"},
      {"RIGHT", {"abc", 2}, "bc"},
      {"TRIM", {" a  "}, " a"},
      {"RTRIM", {" a  "}, " a"},
      {"LTRIM", {" a  "}, "a  "},
      {"ALLTRIM", {" a  "}, "a"},
      {"PADR", {"ab", 4}, "ab  "},
      {"PADR", {Value::num(1.5, 2), 6}, "1.50  "},
      {"PADL", {5, 3}, "  5"},
      {"PADL", {"7", 3, "0"}, "007"},
      {"PADC", {"ab", 5, "*"}, "*ab**"},
      {"PADR", {make_date(2014, 4, 1), 9}, "14.04.01 "},
      {"STR", {2.675, 5, 2}, " 2.68"},
      {"STR", {5}, "         5"},
      {"STR", {1.5, 5}, "    2"},
      {"STR", {Value::num(1234.5, 2, 17), 17, 2}, "          1234.50"},
      {"STRTRAN", {"a.b.c", "."}, "abc"},
      {"STRTRAN", {"a.b.c", ".", "-"}, "a-b-c"},
      {"REPLICATE", {"-", 3}, "---"},
      {"SPACE", {2}, "  "},
      {"CHR", {65}, "A"},
      {"STUFF", {"abcdef", 2, 3, "xy"}, "axyef"},
      {"TRANSFORM", {"12345", "@R ##-###"}, "12-345"},
      {"TRANSFORM", {-5, "9,999,999.99"}, "       -5.00"},
      {"TRANSFORM", {"abc", Value()}, "abc"},
      {"VALTYPE", {make_date(2014, 4, 1)}, "D"},
      {"VALTYPE", {Value()}, "U"},
      {"DTOS", {make_date(2014, 4, 1)}, "20140401"},
      {"DTOS", {Date{}}, "        "},
      {"DTOC", {make_date(2014, 4, 1)}, "14.04.01"},
      {"IIF", {true, "a", "b"}, "a"},
      {"IF", {false, "a", "b"}, "b"},
  };
  for (auto& c : cases) {
    Value r = call(c.fn, c.args);
    // same() compares the Value itself; the message prints the text form so a failing case shows
    // what came back.
    EXPECT_TRUE(r.same(c.result)) << c.fn << " gave \"" << r.text() << "\"";
  }
}

// MOD takes the divisor's sign: -1 mod 3 is 2 and 5 mod -3 is -1. ROUND(-2.5, 0) gives -3, so
// halves go away from zero. INT(-2.7) gives -2, so it truncates. DOW counts Sunday as 1: 1 Apr
// 2014 (a Tuesday) gives 3 and 1 Jan 2000 (a Saturday) gives 7. An empty date gives 0 for YEAR and
// DOW.
TEST_F(Builtins, NumbersAndCountsByName) {
  struct Case {
    const char* fn;
    std::vector<Value> args;
    double result;
  } cases[] = {
      {"AT", {"b", "abcb"}, 2},  {"RAT", {"b", "abcb"}, 4},    {"ASC", {"A"}, 65},
      {"ASC", {""}, 0},          {"LEN", {"abc"}, 3},         {"LEN", {make_array({1, 2})}, 2},
      {"VAL", {"12.50"}, 12.5},  {"ROUND", {2.675, 2}, 2.68}, {"ROUND", {-2.5, 0}, -3},
      {"ROUND", {1250, -2}, 1300}, {"INT", {-2.7}, -2},       {"ABS", {-3}, 3},
      {"MAX", {1, 2}, 2},        {"MIN", {1, 2}, 1},          {"MOD", {-1, 3}, 2},
      {"MOD", {5, -3}, -1},      {"MOD", {7, 2}, 1},          {"YEAR", {make_date(2014, 4, 1)}, 2014},
      {"MONTH", {make_date(2014, 4, 1)}, 4}, {"DAY", {make_date(2014, 4, 1)}, 1},
      {"DOW", {make_date(2014, 4, 1)}, 3},   {"DOW", {make_date(2000, 1, 1)}, 7},
      {"DOW", {make_date(2026, 12, 13)}, 1}, {"YEAR", {Date{}}, 0}, {"DOW", {Date{}}, 0},
  };
  for (auto& c : cases) EXPECT_DOUBLE_EQ(call(c.fn, c.args).number(), c.result) << c.fn;
  // Besides the value, the result carries its decimal count: VAL keeps the two decimals it read,
  // and INT drops them to 0.
  EXPECT_EQ(call("VAL", {"12.50"}).num_info().dec, 2);
  EXPECT_EQ(call("ROUND", {2.675, 2}).num_info().dec, 2);
  EXPECT_EQ(call("INT", {7.9}).num_info().dec, 0);
  EXPECT_EQ(call("MAX", {make_date(2014, 4, 1), make_date(2014, 5, 1)}).date(), make_date(2014, 5, 1));
}

// With epoch 1930, two-digit years 30–99 map to 1930–1999 and 00–29 map to 2000–2029. For example
// "29.12.31" becomes 2029 and "30.01.01" becomes 1930. DTOC must turn each date back into the
// exact text it came from.
TEST_F(Builtins, DatesUnderTheDateFormatAndEpoch) {
  struct Case {
    const char* format;
    const char* text;
    Date date;
  } cases[] = {
      {"yy.mm.dd", "14.04.01", make_date(2014, 4, 1)},
      {"yy.mm.dd", "29.12.31", make_date(2029, 12, 31)},
      {"yy.mm.dd", "30.01.01", make_date(1930, 1, 1)},
      {"yy.mm.dd", "99.12.31", make_date(1999, 12, 31)},
      {"yy.mm.dd", "00.02.29", make_date(2000, 2, 29)},
      {"yyyy.mm.dd", "2014.04.01", make_date(2014, 4, 1)},
      {"yyyy.mm.dd", "1929.12.31", make_date(1929, 12, 31)},
  };
  for (const auto& c : cases) {
    settings().date_format = c.format;
    EXPECT_EQ(call("CTOD", {c.text}).date(), c.date) << c.format << " " << c.text;
    EXPECT_EQ(call("DTOC", {c.date}).text(), c.text) << c.format;
  }
  settings().date_format = "yy.mm.dd";
  // An impossible day (30 February) and the blank template both give the empty date. DTOC of the
  // empty date prints the format with its digits blanked.
  EXPECT_TRUE(call("CTOD", {"14.02.30"}).date().empty());
  EXPECT_TRUE(call("CTOD", {"  .  .  "}).date().empty());
  EXPECT_EQ(call("DTOC", {Date{}}).text(), "  .  .  ");
  settings().date_format = "yyyy.mm.dd";
  EXPECT_EQ(call("DTOC", {Date{}}).text(), "    .  .  ");
  EXPECT_EQ(call("STOD", {"20140401"}).date(), make_date(2014, 4, 1));
  // STOD needs all eight digits; seven give the empty date.
  EXPECT_TRUE(call("STOD", {"2014041"}).date().empty());
  EXPECT_EQ(call("DATE").date(), today());
}

// Each text byte becomes 256 minus itself, modulo 256: 'A' (0x41) becomes 0xBF, 0x01 becomes 0xFF,
// and NUL stays NUL. Numbers are negated, logicals are flipped, and dates become numbers. A day
// later gives a number 1 lower, so later dates sort first.
TEST_F(Builtins, DescendInvertsTheKeyOrder) {
  Value d = call("DESCEND", {"AB\x01"});
  EXPECT_EQ(d.text(), std::string("\xBF\xBE\xFF"));
  EXPECT_EQ(call("DESCEND", {std::string(1, '\0')}).text(), std::string(1, '\0'));
  EXPECT_EQ(call("DESCEND", {5}).number(), -5);
  EXPECT_FALSE(call("DESCEND", {true}).logical());
  Value early = call("DESCEND", {make_date(2014, 4, 1)}), late = call("DESCEND", {make_date(2014, 4, 2)});
  EXPECT_TRUE(early.is_number());
  EXPECT_EQ(early.number() - late.number(), 1);
  // Later dates sort first under byte comparison of the descended text.
  EXPECT_GT(descend(Value("A")).text(), descend(Value("B")).text());
}

// Each case pairs a value the function must accept with one it must reject. Most rejected values
// are look-alikes of another type, such as the text "14.04.01" for ISDATE or "{}" for ISARRAY.
TEST_F(Builtins, TypeTests) {
  Value get = Value(ObjectRef(std::make_shared<FormField>("BGet")));
  Value other = Value(ObjectRef(std::make_shared<FormField>("TBrowse")));
  Value block = Value::block([](std::span<Value>) { return Value(); });
  struct Case {
    const char* fn;
    Value yes, no;
  } cases[] = {
      {"ISCHAR", "x", 1},          {"ISNUM", 1, "1"},         {"ISDATE", Date{}, "14.04.01"},
      {"ISARRAY", make_array({}), "{}"}, {"ISOBJECT", other, "O"}, {"ISBLOCK", block, "{||}"},
      {"ISLOGIC", false, 0},       {"ISUNDEFINED", Value(), false}, {"ISNIL", Value(), ""},
      {"ISGET", get, other},       {"EMPTY", "  ", "a"},      {"ISDIGIT", "1a", "a1"},
      {"ISALPHA", std::string("ża"_cp), "1"}, {"ISUPPER", std::string("Ża"_cp), std::string("żA"_cp)},
      {"ISLOWER", std::string("ż"_cp), std::string("Ż"_cp)},
  };
  for (auto& c : cases) {
    EXPECT_TRUE(call(c.fn, {c.yes}).logical()) << c.fn;
    EXPECT_FALSE(call(c.fn, {c.no}).logical()) << c.fn;
  }
  EXPECT_FALSE(call("ISGET", {Value()}).logical());
}

TEST_F(Builtins, TimeFunctions) {
  std::string t = call("TIME").text();
  EXPECT_TRUE(std::regex_match(t, std::regex("[0-2][0-9]:[0-5][0-9]:[0-6][0-9]"))) << t;
  double s = call("SECONDS").number();
  EXPECT_GE(s, 0);
  EXPECT_LT(s, 86400);
}

TEST_F(Builtins, WrongArgumentsAskTheErrorHandler) {
  // try_execute runs the call and hands back the error it raised. at() on args is 1-based here, so
  // index 1 is the single argument, 5.
  ErrorRef e = try_execute([] { call("UPPER", {5}); });
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->gen_code, gen::Arg);
  EXPECT_EQ(e->operation, "UPPER");
  EXPECT_EQ(at(e->args, 1).number(), 5);

  // A Substitute answer makes the failing call return "?" in place of its result. The previous
  // handler is kept in old and reinstalled at the end so later tests get it back.
  auto old = set_error_handler([](const ErrorRef&) { return ErrorAnswer{ErrorAnswer::Substitute, "?"}; });
  EXPECT_EQ(call("SUBSTR", {Value(), 1}).text(), "?");
  EXPECT_EQ(call("YEAR", {"2014"}).text(), "?");
  // A wrong argument has no default: a handler that answers one does not
  // get its way, the error unwinds.
  set_error_handler([](const ErrorRef&) { return ErrorAnswer{ErrorAnswer::Default, {}}; });
  EXPECT_THROW(call("DTOS", {1}), ErrorException);
  EXPECT_THROW(call("LEN", {5}), ErrorException);
  set_error_handler(old);
}

// Guards the expression table as a whole: each listed name must resolve, even those no other test
// calls.
TEST_F(Builtins, EveryStandardFunctionIsCallableFromExpressions) {
  for (const char* name : {"SUBSTR", "LEFT", "RIGHT", "UPPER", "LOWER", "TRIM", "RTRIM", "LTRIM", "ALLTRIM",
                           "PADR", "PADL", "PADC", "STR", "VAL", "AT", "RAT", "STRTRAN", "REPLICATE",
                           "SPACE", "CHR", "ASC", "LEN", "EMPTY", "STUFF", "ISDIGIT", "ISALPHA", "ISUPPER",
                           "ISLOWER", "DATE", "DTOS", "STOD", "CTOD", "DTOC", "YEAR", "MONTH", "DAY", "DOW",
                           "ROUND", "INT", "ABS", "MAX", "MIN", "MOD", "IIF", "IF", "DESCEND", "TRANSFORM",
                           "TIME", "SECONDS", "VALTYPE", "ISCHAR", "ISNUM", "ISDATE", "ISARRAY", "ISOBJECT",
                           "ISBLOCK", "ISLOGIC", "ISUNDEFINED", "ISNIL", "ISGET"})
    EXPECT_NE(functions::find_for_expression(name), nullptr) << name;
}
