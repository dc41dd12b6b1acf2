#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <cmath>
#include <random>
#include <thread>

#include "platform/core/cp852.h"
#include "platform/core/dates.h"
#include "platform/core/error.h"
#include "platform/core/functions.h"
#include "platform/core/settings.h"
#include "platform/core/variables.h"
#include "platform/expr/expr.h"
#include "platform/expr/operators.h"
#include "tests/outside_witness.h"
#include "tests/platform/expr/memory_fields.h"
#include "tests/stack_limits.h"

using namespace kpr;
using kpr::test::InstalledFields;
using kpr::test::MemoryFields;

namespace {

bool g_program_only_ran = false;

bool same_value(const Value& a, const Value& b) {
  if (a.type() != b.type()) return false;
  switch (a.type()) {
    case Type::Nil: return true;
    case Type::Text: return a.text() == b.text();
    case Type::Number: return std::fabs(a.number() - b.number()) < 1e-9;
    case Type::Date: return a.date() == b.date();
    case Type::Logical: return a.logical() == b.logical();
    case Type::Array:
      if (a.arr().size() != b.arr().size()) return false;
      for (size_t i = 1; i <= a.arr().size(); ++i)
        if (!same_value(at(a, i), at(b, i))) return false;
      return true;
    default: return true;  // blocks and objects: the type is what the cases check
  }
}

std::string shown(const Value& v) {
  switch (v.type()) {
    case Type::Text: return "\"" + v.text() + "\"";
    case Type::Number: return std::to_string(v.number()) + " dec " + std::to_string(v.num_info().dec);
    case Type::Date: return dtos(v.date());
    case Type::Logical: return v.logical() ? ".T." : ".F.";
    default: return std::string(1, v.type_letter());
  }
}

class Expr : public ::testing::Test {
 protected:
  void SetUp() override {
    vars::reset();
    expr::register_functions();  // the standard functions with the compiler's own
    functions::add("SECRET", [](std::span<Value>) -> Value {
      g_program_only_ran = true;
      return true;
    });
    g_program_only_ran = false;
    saved_ = settings();

    auto& t = fields_.open(1, "OR", {"ZWOLN", "NAZWISKO", "IMIE", "ODDATY", "IDENT", "CZYBANK", "KASA", "WALUTA",
                                     "DATA", "KONTO", "WARTOSC", "TYPE"});
    (void)t;
    fields_.append(1, {"N", "Kowalski  ", "Jan  ", make_date(2024, 3, 5), "ID000001", true, "K01", "EUR",
                       make_date(2024, 1, 31), "07-01        ", Value::num(1234.5, 2, 17), "03_BA2"});
    fields_.append(1, {"T", "Nowak     ", "Ewa  ", Date{}, "ID000002", false, "K02", "USD", make_date(2023, 12, 1),
                       "15           ", Value::num(-0.5, 2, 17), "04_XX1"});
    fields_.go(1, 1);
    fields_.open(2, "KURSY", {"WALUTA", "KURS_SRED"});
    fields_.append(2, {"PLN", Value::num(4.3215, 4, 11)});
    fields_.select(1);
  }
  void TearDown() override {
    settings() = saved_;
    set_error_handler({});
    vars::reset();
  }

  Value eval(std::string_view text) {
    expr::Compiled c = expr::compile(text);
    EXPECT_TRUE(c.ok()) << text << ": " << (c.error ? c.error->description : "");
    return c.ok() ? c.block.call() : Value();
  }

  // The error an evaluation raises, under a local trap.
  ErrorRef eval_error(std::string_view text) {
    expr::Compiled c = expr::compile(text);
    EXPECT_TRUE(c.ok()) << text;
    return try_execute([&] { c.block.call(); });
  }

  // The evaluation raises an error of this general code and operation (and
  // subcode, when one is given).
  void expect_error(const char* text, int gen_code, const char* operation, int sub_code = -1) {
    SCOPED_TRACE(text);
    ErrorRef e = eval_error(text);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->gen_code, gen_code);
    EXPECT_EQ(e->operation, operation);
    if (sub_code >= 0) {
      EXPECT_EQ(e->sub_code, sub_code);
    }
  }

  MemoryFields fields_;
  InstalledFields installed_{&fields_};
  Settings saved_;
};

struct Case {
  const char* text;
  Value want;
  int dec = -99;  // decimals to check, -99 for none
};

TEST_F(Expr, TableOfExpressionsAndTheirValues) {
  vars::declare_public("MEMX", "memory");
  vars::declare_public("KASA", "variable hidden by the field");
  vars::declare_public("MEMCHNGBK", "");
  vars::declare_public("NAZWAZ", "WALS");
  const Case cases[] = {
      // literals
      {"12.50", 12.5, 2},
      {"7", 7, 0},
      {".5", 0.5, 1},
      {"\"ab c\"", "ab c"},
      {"[in brackets]", "in brackets"},
      {".T.", true},
      {".f.", false},
      {".y.", true},
      {".N.", false},
      {"NIL", Value()},
      {"{1, 'a', .T.}", make_array({1, "a", true})},
      {"{}", Value::array()},
      {"{1,,3}", make_array({1, Value(), 3})},
      {"{|a,b| a+b}", Value::block(nullptr)},
      // names
      {"NAZWISKO", "Kowalski  "},
      {"nazwisko", "Kowalski  "},
      {"FIELD->IMIE", "Jan  "},
      {"field->imie", "Jan  "},
      {"_FIELD->IDENT", "ID000001"},
      {"KURSY->WALUTA", "PLN"},
      {"kursy->KURS_SRED", 4.3215, 4},
      {"M->MEMX", "memory"},
      {"MEMVAR->memx", "memory"},
      {"memx", "memory"},
      {"KASA", "K01"},  // the field wins over the variable
      {"M->KASA", "variable hidden by the field"},
      {"WARTOSC", 1234.5, 2},
      // arithmetic with the runtime's decimals
      {"1+2*3", 7, 0},
      {"(1+2)*3", 9, 0},
      {"1.5+2.25", 3.75, 2},
      {"1.5-2.25", -0.75, 2},
      {"1.5*2.25", 3.375, 3},
      {"WARTOSC*2", 2469, 2},
      {"10/4", 2.5, 2},
      {"7%3", 1, 0},
      {"2**3", 8},
      {"2^3^2", 64},
      {"-2**2", 4},
      {"-WARTOSC", -1234.5, 2},
      {"- -3", 3},
      {"+3", 3},
      {"10-2-3", 5},
      {"2*(3+4)-1", 13},
      // texts
      {"'ab '+'cd'", "ab cd"},
      {"'ab  '-'cd'", "abcd  "},
      {"NAZWISKO-IMIE", "KowalskiJan    "},
      {"'BC' $ 'ABCD'", true},
      {"'BD' $ 'ABCD'", false},
      {"'' $ 'ABCD'", false},
      // dates
      {"ODDATY+1", make_date(2024, 3, 6)},
      {"1+ODDATY", make_date(2024, 3, 6)},
      {"ODDATY-5", make_date(2024, 2, 29)},
      {"ODDATY-DATA", 34, 0},
      {"ODDATY > DATA", true},
      // comparisons
      {"'AB' = 'A'", true},
      {"'A' = 'AB'", false},
      {"'AB' = ''", true},
      {"'AB' == 'A'", false},
      {"'AB' == 'AB'", true},
      {"'AB' != 'A'", false},
      {"'AB' <> 'AC'", true},
      {"'AB' # 'AB'", false},
      {"'a' < 'b'", true},
      {"'ABC' < 'AB'", false},
      {"'ABC' <= 'AB'", true},
      {"2 > 1", true},
      {"2 >= 3", false},
      {"1 <= 1", true},
      {"1 = 1.0", true},
      {"1 == 1", true},
      {".F. < .T.", true},
      {"NIL == NIL", true},
      {"1 = NIL", false},
      {"NIL != 'x'", true},
      // logicals, short-circuit
      {".NOT. .T.", false},
      {"!.F.", true},
      {"! 1 = 2", true},
      {".T. .AND. .F.", false},
      {".F. .OR. .T.", true},
      {".T. .OR. 1/0", true},                 // the right side never runs
      {".F. .AND. NO_SUCH_NAME", false},      // nor here
      {"1 < 2 .AND. 'a' $ 'abc' .OR. .F.", true},
      {".NOT. .F. .AND. .F.", false},         // .NOT. binds tighter than .AND.
      {"IIF(.T., 1, 1/0)", 1},
      {"IIF(1 > 2, 'yes', 'no')", "no"},
      {"if(.F., 'a', 'b')", "b"},
      // lists and calls
      {"(1, 2, 3)", 3},
      {"UPPER('abc')", "ABC"},
      {"upper(IMIE)", "JAN  "},
      {"EVAL({|a,b| a*b}, 6, 7)", 42},
      {"EVAL({|| 5})", 5},
      {"EVAL({|a| a})", Value()},
      {"EVAL({|a| EVAL({|b| a+b}, 2)}, 1)", 3},
      {"TYPE('NAZWISKO')", "C"},
      {"STR(12.5,6,2)", " 12.50"},
      // the index keys and FOR texts of the program's tables
      {"FIELD->ZWOLN+FIELD->NAZWISKO+FIELD->IMIE", "NKowalski  Jan  "},
      {"LEFT(DTOS(FIELD->ODDATY),4)+FIELD->IDENT", "2024ID000001"},
      {"if(FIELD->CZYBANK,\"B\",\"K\")+FIELD->KASA", "BK01"},
      {"FIELD->TYPE$\"03_BA1|03_BA2|03_BA5\"", true},
      {"left(FIELD->KONTO,2) $ \"00;07;08;10;11;12;13;14;16\"", true},
      {"left(FIELD->KONTO,2) $ \"00;07;08;10;11;12;13;15\"", true},
      {"STR(FIELD->WARTOSC,17,2)", "          1234.50"},
      {".not.FIELD->TYPE$\"03_BA1|03_BA2|03_BA5\"", false},
      {"or->NAZWISKO+Or->IMIE", "Kowalski  Jan  "},  // the book's alias OR is no operator
      {"(empty(nazwaZ).or.(nazwaZ$upper(or->nazwisko).or.nazwaZ$upper(or->imie)))", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Value v = eval(c.text);
    EXPECT_TRUE(same_value(v, c.want)) << "got " << shown(v) << ", want " << shown(c.want);
    if (c.dec != -99) {
      EXPECT_EQ(v.num_info().dec, c.dec);
    }
  }

  // The currency-rate key orders dates descending within a currency.
  Value k1 = eval("WALUTA+descend(dtos(data))");
  EXPECT_EQ(k1.text().substr(0, 3), "EUR");
  fields_.go(1, 2);
  Value k2 = eval("WALUTA+descend(dtos(data))");
  EXPECT_EQ(k2.text().substr(0, 3), "USD");
  Value a = eval("descend(dtos(data))");
  fields_.go(1, 1);
  Value b = eval("descend(dtos(data))");  // the later date sorts first
  EXPECT_LT(b.text(), a.text());
}

TEST_F(Expr, BookOrderFourConditionFollowsTheColumnLayout) {
  const char* old_layout = "left(FIELD->KONTO,2) $ \"00;07;08;10;11;12;13;14;16\"";
  const char* new_layout = "left(FIELD->KONTO,2) $ \"00;07;08;10;11;12;13;15\"";
  expr::Compiled o = expr::compile(old_layout), n = expr::compile(new_layout);
  ASSERT_TRUE(o.ok() && n.ok());
  fields_.go(1, 2);  // KONTO "15"
  EXPECT_FALSE(o.block.call().logical());
  EXPECT_TRUE(n.block.call().logical());
  fields_.go(1, 1);  // KONTO "07-01"
  EXPECT_TRUE(o.block.call().logical());
  EXPECT_TRUE(n.block.call().logical());
}

TEST_F(Expr, TextsAreCodePage852Bytes) {
  std::string polish = std::string("'") + std::string("Ąę"_cp) + "'";
  EXPECT_EQ(eval(polish).text(), std::string("\xA4\xA9"));
  // Byte order of code page 852: Ą (0xA4) sorts after Z, ź (0xAB) after ą.
  EXPECT_TRUE(eval(std::string("'") + std::string("Ą"_cp) + "' > 'Z'").logical());
  EXPECT_TRUE(eval(std::string("'") + std::string("ź"_cp) + "' > '" + std::string("ą"_cp) + "'").logical());
  EXPECT_TRUE(eval(std::string("'") + std::string("Ó"_cp) + "' $ '" + std::string("ŁÓDŹ"_cp) + "'").logical());
}

TEST_F(Expr, NumbersKeepTheirDecimalsForFormatting) {
  settings().decimals = 4;
  Value v = eval("1/3");
  EXPECT_EQ(v.num_info().dec, 4);
  EXPECT_NEAR(v.number(), 1.0 / 3, 1e-12);
  EXPECT_EQ(eval("2**0.5").num_info().dec, 4);
  EXPECT_EQ(eval("WARTOSC+KURSY->KURS_SRED").num_info().dec, 4);
  EXPECT_EQ(eval("WARTOSC*KURSY->KURS_SRED").num_info().dec, 6);
}

TEST_F(Expr, ExactComparisonIgnoresOnlyTrailingBlanks) {
  settings().exact = true;
  EXPECT_FALSE(eval("'AB' = 'A'").logical());
  EXPECT_TRUE(eval("'A  ' = 'A'").logical());
  EXPECT_TRUE(eval("'A' = 'A  '").logical());
  EXPECT_FALSE(eval("'A' == 'A  '").logical());
  EXPECT_TRUE(eval("'AB' > 'A'").logical());
  EXPECT_FALSE(eval("'' = 'A'").logical());
}

TEST_F(Expr, TextOrderFollowsTheRuntime) {
  struct { const char* a; const char* b; bool exact; int want; } cases[] = {
      {"ABC", "AB", false, 0}, {"AB", "ABC", false, -1}, {"", "A", false, -1}, {"A", "", false, 0},
      {"", "", false, 0},      {"AB", "AC", false, -1},  {"A ", "A", true, 0}, {"A", "A ", true, 0},
      {"AB", "A", true, 1},    {"", "A", true, -1},      {"\xA4", "Z", false, 1},
  };
  for (auto& c : cases) EXPECT_EQ(expr::compare_text(c.a, c.b, c.exact), c.want) << c.a << " vs " << c.b;
}

TEST_F(Expr, CodeBlocksAssignParametersFieldsAndVariables) {
  expr::Compiled twice = expr::compile_block("x*2", "x");
  ASSERT_TRUE(twice.ok());
  EXPECT_EQ(twice.block(21).number(), 42);

  // Parameters are passed by reference: the caller sees the assignment.
  expr::Compiled inc = expr::compile_block("x := x + 1, x * 10", "x");
  ASSERT_TRUE(inc.ok());
  Value args[] = {Value(4)};
  EXPECT_EQ(inc.block.call(args).number(), 50);
  EXPECT_EQ(args[0].number(), 5);

  // Fewer arguments than parameters: the rest are nil.
  expr::Compiled two = expr::compile_block("b == NIL", "a, b");
  ASSERT_TRUE(two.ok());
  EXPECT_TRUE(two.block(1).logical());

  ASSERT_TRUE(expr::compile_block("FIELD->KASA := 'XYZ'", "").block.call().text() == "XYZ");
  EXPECT_EQ(eval("KASA").text(), "XYZ");
  ASSERT_TRUE(expr::compile_block("KURSY->WALUTA := 'CHF'", "").ok());
  expr::compile_block("KURSY->WALUTA := 'CHF'", "").block.call();
  EXPECT_EQ(eval("KURSY->WALUTA").text(), "CHF");
  expr::compile_block("M->NEWVAR := 5", "").block.call();
  EXPECT_EQ(vars::get("NEWVAR").number(), 5);
  expr::compile_block("OTHER := 'v'", "").block.call();  // no such field: a variable
  EXPECT_EQ(vars::get("OTHER").text(), "v");
  expr::compile_block("IMIE := 'Anna '", "").block.call();  // a field of the current area
  EXPECT_EQ(eval("FIELD->IMIE").text(), "Anna ");
  EXPECT_FALSE(vars::exists("IMIE"));

  // Inside a block literal of a plain expression.
  EXPECT_EQ(eval("EVAL({|a| a := a * 3, a + 1}, 2)").number(), 7);
  Value arr = eval("EVAL({|n| {n, n := n + 1, n}}, 1)");
  EXPECT_TRUE(same_value(arr, make_array({1, 2, 2})));

  // A block that calls itself through a variable.
  vars::declare_public("FACT", expr::compile_block("IIF(n <= 1, 1, n * EVAL(FACT, n - 1))", "n").block);
  EXPECT_EQ(eval("EVAL(FACT, 6)").number(), 720);
  EXPECT_EQ(eval("EVAL(FACT, 300)").number(), std::tgamma(301.0));
  // Without end it is an error object, not a stack overflow; the next call
  // nests afresh.
  for (const char* endless : {"EVAL({|b| EVAL(b, b)}, {|b| EVAL(b, b)})", "EVAL(FACT, 1000000)",
                              "EVAL({|a| a := {|b| EVAL(b, b)}, EVAL(a, a)})"})
    expect_error(endless, gen::Limit, "EVAL");
  EXPECT_EQ(eval("EVAL(FACT, 5)").number(), 120);

  // A block keeps the enclosing parameters it was made with.
  expr::Compiled maker = expr::compile_block("{|y| x + y}", "x");
  ASSERT_TRUE(maker.ok());
  Value add10 = maker.block(10);
  EXPECT_EQ(add10(5).number(), 15);
  EXPECT_EQ(add10.block_ref()->source, "{|y| x + y}");
}

TEST_F(Expr, FieldPositionsAreLookedUpOncePerTable) {
  expr::Compiled c = expr::compile("FIELD->NAZWISKO+IMIE");
  ASSERT_TRUE(c.ok());
  c.block.call();
  int after_first = fields_.lookups;
  for (int i = 0; i < 10; ++i) c.block.call();
  EXPECT_EQ(fields_.lookups, after_first);
  // Another table in the area: the names are found again, at new positions.
  fields_.open(1, "X", {"IMIE", "NAZWISKO"});
  fields_.append(1, {"Ola", "Lis"});
  EXPECT_EQ(c.block.call().text(), "LisOla");
  // Another area selected.
  fields_.open(3, "Y", {"A", "NAZWISKO", "IMIE"});
  fields_.append(3, {1, "Kot", "Ala"});
  fields_.select(3);
  EXPECT_EQ(c.block.call().text(), "KotAla");
}

struct ErrorCase {
  const char* text;
  int gen_code;
  const char* description_part;
};

TEST_F(Expr, TextsThatDoNotCompileGiveAnErrorObject) {
  functions::add("SECRET", [](std::span<Value>) -> Value {
    g_program_only_ran = true;
    return true;
  }, Reach::Program);
  std::string deep = std::string(300, '(') + "1" + std::string(300, ')');
  std::string longsum = "1";
  for (int i = 0; i < 1500; ++i) longsum += "+1";
  const ErrorCase cases[] = {
      {"1 +", gen::Syntax, "unexpected end of expression"},
      {"(1", gen::Syntax, "')' expected"},
      {"'abc", gen::Syntax, "unterminated text"},
      {"[abc", gen::Syntax, "unterminated text"},
      {"a b", gen::Syntax, "unexpected 'b' at position 3"},
      {"1 ; 2", gen::Syntax, "unexpected ';'"},
      {"", gen::Syntax, "empty expression"},
      {"   ", gen::Syntax, "empty expression"},
      {"FOO(1)", gen::NoFunc, "Undefined function: FOO"},
      {"UPPER(foo())", gen::NoFunc, "Undefined function: FOO"},
      {"SECRET()", gen::NoFunc, "SECRET may not be called"},
      {"IIF(.T., SECRET(), 1)", gen::NoFunc, "SECRET"},
      {"&cMacro", gen::Syntax, "macro operator '&'"},
      {"NAZWISKO := 'x'", gen::Syntax, "only inside a code block"},
      {"{|| 1 := 2}", gen::Syntax, "must follow a variable"},
      {"{|a, a| a}", gen::Syntax, "named twice"},
      {"IIF(.T., 1)", gen::Syntax, "needs three arguments"},
      {"KURSY->(WALUTA)", gen::Syntax, "not supported"},
      {"x.y", gen::Syntax, "unexpected '.'"},
      {"a:b", gen::Syntax, "unexpected ':'"},
      {"{1, 2", gen::Syntax, "unexpected end of expression"},
      {deep.c_str(), gen::CompTooComplex, "too complex"},
      {longsum.c_str(), gen::CompTooComplex, "too complex"},
  };
  for (const ErrorCase& c : cases) {
    SCOPED_TRACE(std::string(c.text).substr(0, 40));
    expr::Compiled r = expr::compile(c.text);
    ASSERT_FALSE(r.ok());
    ASSERT_TRUE(r.error);
    EXPECT_TRUE(r.block.is_nil());
    EXPECT_EQ(r.error->gen_code, c.gen_code);
    EXPECT_NE(r.error->description.find(c.description_part), std::string::npos) << r.error->description;
    EXPECT_EQ(r.error->operation, c.text);
  }
  EXPECT_FALSE(g_program_only_ran);

  EXPECT_FALSE(expr::compile_block("x", "x,").ok());
  EXPECT_FALSE(expr::compile_block("x", "1").ok());
  EXPECT_FALSE(expr::compile_block("x", "a b").ok());
  EXPECT_TRUE(expr::compile_block("a+b", " a , b ").ok());
}

TEST_F(Expr, ValueOnlyTextsRefuseAssignmentsInsideBlockLiteralsToo) {
  struct Case {
    const char* text;
    bool compiles;
  };
  const Case cases[] = {{"{|| DA->KWOTA := 0}", false},
                        {"EVAL({|x| x := 1})", false},
                        {"IIF(.T., {|| M->X := 1}, 0)", false},
                        {"NAZWISKO := 'x'", false},
                        {"KWOTA * 0.1", true},
                        {"EVAL({|x| x + 1}, 2)", true},
                        {"'a' = 'a' .AND. 1 <= 2", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    expr::Compiled r = expr::compile_value(c.text);
    EXPECT_EQ(r.ok(), c.compiles);
    if (!c.compiles) {
      ASSERT_TRUE(r.error);
      EXPECT_EQ(r.error->gen_code, gen::Syntax);
      EXPECT_NE(r.error->description.find("':='"), std::string::npos) << r.error->description;
    }
  }
  // The ordinary compile still takes assignments inside a block literal.
  EXPECT_TRUE(expr::compile("{|| M->X := 1}").ok());
}

// A value-only text cannot write through a function that compiles or runs
// text for it: TYPE compiles its argument value-only too, and EVAL runs no
// block but the text's own (a variable's block may assign).
TEST_F(Expr, AValueOnlyTextCannotAssignThroughTypeOrEval) {
  vars::declare_public("MEMMM") = Value("04");
  vars::declare_public("ZAPIS") = expr::compile("{|| MEMMM := '13'}").block.call();
  ASSERT_TRUE(vars::get("ZAPIS").is_block());
  struct Case {
    const char* text;
    const char* value;  // what the text gives, as TYPE would name it
  } cases[] = {
      {"TYPE(\"EVAL({|| MEMMM := '13'})\")", "U"},
      {"TYPE(\"TYPE('EVAL({|| MEMMM := [13]})')\")", "C"},
      {"TYPE(\"EVAL({|x| x := MEMMM := '13'}, 1)\")", "U"},
      {"EVAL(ZAPIS)", "error"},
      {"TYPE('EVAL(ZAPIS)')", "UE"},
      {"EVAL({|a| a + '1'}, MEMMM)", "041"},  // the text's own blocks run
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    expr::Compiled r = expr::compile_value(c.text);
    ASSERT_TRUE(r.ok()) << r.error->description;
    Value out;
    ErrorRef e = try_execute([&] { out = r.block.call(); });
    if (std::string(c.value) == "error") {
      ASSERT_TRUE(e);
      EXPECT_NE(e->description.find("value-only"), std::string::npos) << e->description;
    } else {
      ASSERT_FALSE(e) << e->description;
      EXPECT_EQ(out.is_text() ? out.text() : std::string(), c.value);
    }
    EXPECT_EQ(vars::get("MEMMM").text(), "04");
  }
  // Outside a value-only text the program's own texts still assign.
  EXPECT_EQ(expr::type_of("EVAL({|| MEMMM := '13'})"), "C");
  EXPECT_EQ(vars::get("MEMMM").text(), "13");
}

// A text from a shared file that would run for days (a block calling
// itself twice, forty levels deep) stops at its step budget, naming
// itself; so does one the operator stops with Esc. Ordinary texts, heavy
// ones too, are not touched. The work each text gets done is counted by a
// function at its leaves: every run of it is a step at least, every copy
// of sixteen megabytes sixteen thousand, so the count shows where the
// budget stopped it; one past the budget stops it as the operator would.
TEST_F(Expr, TextsFromSharedFilesStopAtTheirStepBudget) {
  static uint64_t leaves = 0;
  static uint64_t most_leaves = 0;
  functions::add("LISC", [](std::span<Value>) -> Value {
    if (++leaves > most_leaves) throw expr::Stopped(expr::Stopped::Operator, "LISC");
    return Value(1);
  }, Reach::Expressions);
  const std::string twice = "{|b,n| IIF(n>0,EVAL(b,b,n-1)+EVAL(b,b,n-1),LISC())}";
  const std::string endless = "EVAL(" + twice + ", " + twice + ", 40) > 0";
  const std::string fat = "EVAL({|b,n| IIF(n>0, LEN(REPLICATE('x', 16000000)) + LISC() + EVAL(b,b,n-1), 0)}, "
                          "{|b,n| IIF(n>0, LEN(REPLICATE('x', 16000000)) + LISC() + EVAL(b,b,n-1), 0)}, 300) > 0";
  constexpr uint64_t kStepsOfACopy = 16000000 / 1024;
  struct Case {
    std::string text;
    bool value_only;
    uint64_t most;  // leaves the budget lets run
  } cases[] = {{endless, true, expr::kStepBudget},
               {endless, false, expr::kStepBudget},
               {fat, true, expr::kStepBudget / kStepsOfACopy + 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    expr::Compiled r = c.value_only ? expr::compile_value(c.text) : expr::compile_shared(c.text);
    ASSERT_TRUE(r.ok());
    leaves = 0;
    most_leaves = c.most;
    try {
      // Under a local trap, as the runs evaluate: the stop is no error
      // object a trap could turn into a value.
      try_execute([&] { r.block.call(); });
      ADD_FAILURE() << "the text ran to its end";
    } catch (const expr::Stopped& s) {
      EXPECT_EQ(s.reason(), expr::Stopped::Budget) << leaves << " leaves ran";
      EXPECT_EQ(s.expression(), c.text);
      EXPECT_NE(s.message().find("EVAL({|b,n|"), std::string::npos);
    }
    EXPECT_GT(leaves, 0u);
  }
  most_leaves = UINT64_MAX;
  // A block kept from such a text is held to the budget when run later.
  Value kept = expr::compile_shared("{|b,n| IIF(n>0,EVAL(b,b,n-1)+EVAL(b,b,n-1),1)}").block.call();
  std::vector<Value> args{kept, Value(40)};
  EXPECT_THROW(kept.call(std::span<Value>(args)), expr::Stopped);
  // The program's own texts run on.
  expr::Compiled own = expr::compile("EVAL(" + twice + ", " + twice + ", 16)");
  EXPECT_EQ(own.block.call().number(), 65536);
  // Esc during a long evaluation: here each step takes a millisecond, so
  // the budget alone would take a quarter of an hour.
  functions::add("WOLNO", [](std::span<Value>) -> Value {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return Value(1);
  }, Reach::Expressions);
  expr::set_stop_check([] { return true; });
  try {
    expr::compile_shared("EVAL({|b,n| IIF(n>0,EVAL(b,b,n-1)+EVAL(b,b,n-1),WOLNO())}, "
                         "{|b,n| IIF(n>0,EVAL(b,b,n-1)+EVAL(b,b,n-1),WOLNO())}, 40)").block.call();
    ADD_FAILURE() << "Esc did not stop the text";
  } catch (const expr::Stopped& s) {
    EXPECT_EQ(s.reason(), expr::Stopped::Operator);
  }
  // A short evaluation never looks at the keyboard.
  EXPECT_EQ(expr::compile_shared("LEN(REPLICATE('x', 100)) + 1").block.call().number(), 101);
  expr::set_stop_check(nullptr);
}

// A block calling itself `levels` deep, each level `width` operators deep.
std::string deep_block_call(int levels, int width, const char* op = "-") {
  std::string body = "IIF(n>0, EVAL(b,b,n-1)";
  for (int i = 0; i < width; ++i) body += std::string(op) + "1";
  const std::string block = "{|b,n| " + body + ", 0)}";
  return "EVAL(" + block + ", " + block + ", " + std::to_string(levels) + ")";
}

// A block calling itself `levels` deep that wraps its parameter `wraps`
// times a level (in an array, or in a block holding it) and answers it:
// the value is nested levels * wraps deep.
std::string deep_nesting(int levels, int wraps, const char* wrap = "{a}") {
  std::string w = "(a:=" + std::string(wrap);
  for (int i = 1; i < wraps; ++i) w += ",a:=" + std::string(wrap);
  const std::string block = "{|b,n,a| IIF(n>0, EVAL(b,b,n-1," + w + ",a)), a)}";
  return "VALTYPE(EVAL(" + block + ", " + block + ", " + std::to_string(levels) + ", {}))";
}

// How deep a text may go is what the stack holds, not a count of levels:
// every text that would take more than the thread's stack ends, from a
// shared file, in the budget's error, and otherwise in the error of blocks
// nested too deeply, on the main thread and on a thread of a small stack
// alike, and the parser refuses a text too deep for the stack it is
// called on. Nothing ends with a signal.
TEST_F(Expr, RecursionEndsAtTheStackNotWithASignal) {
  const std::string parens = std::string(95, '(') + "1" + std::string(95, ')');
  struct Case {
    const char* what;
    std::string text;
    enum How { Shared, Value, Own } how;
    const char* ends;  // "budget", "nested" or "too complex"
  } cases[] = {
      {"50 deep, 900 wide, shared", deep_block_call(50, 900), Case::Shared, "budget"},
      {"399 deep, 100 wide, value-only", deep_block_call(399, 100), Case::Value, "budget"},
      {"399 deep, 900 wide of '*', value-only", deep_block_call(399, 900, "*"), Case::Value, "budget"},
      {"399 deep, 900 wide, the program's own", deep_block_call(399, 900), Case::Own, "nested"},
      // Values nested 200,000 deep are let go without a recursion as deep.
      {"an array nested 200,000 deep, shared", deep_nesting(50, 4000), Case::Shared, "its value"},
      {"a block in a block 200,000 deep, shared", deep_nesting(50, 4000, "{|| a}"), Case::Shared, "its value"},
  };
  auto ended_as = [](const Case& c) -> std::string {
    expr::Compiled r = c.how == Case::Shared ? expr::compile_shared(c.text)
                       : c.how == Case::Value ? expr::compile_value(c.text)
                                              : expr::compile(c.text);
    if (!r.ok()) return r.error->description.find("too complex") != std::string::npos ? "too complex" : "";
    try {
      ErrorRef e = try_execute([&] { r.block.call(); });
      if (!e) return "its value";
      return e->gen_code == gen::Limit && e->description == "Code blocks nested too deeply" ? "nested" : e->description;
    } catch (const expr::Stopped& s) {
      return s.reason() == expr::Stopped::Budget ? "budget" : "Esc";
    }
  };
  for (const Case& c : cases) {
    for (const size_t stack : {size_t(0), size_t(256) << 10}) {
      SCOPED_TRACE(std::string(c.what) + (stack ? " on a thread of 256 KB" : " on the main thread"));
      const std::string failure = kpr::testing::in_bounded_child(
          [&] {
            auto run = [&] {
              const std::string ended = ended_as(c);
              if (ended != c.ends) std::fprintf(stderr, "ended as [%s]\n", ended.c_str());
              return ended == c.ends;
            };
            return stack ? kpr::testing::on_thread_with_stack(stack, run) : run();
          },
          size_t(512) << 20, 60);
      EXPECT_EQ(failure, "");
    }
  }
  // Ninety-five parentheses compile where there is stack for them, and
  // not on a stack of 64 KB.
  EXPECT_TRUE(expr::compile(parens).ok());
  const std::string failure = kpr::testing::in_bounded_child([&] {
    return kpr::testing::on_thread_with_stack(size_t(64) << 10, [&] {
      const expr::Compiled r = expr::compile(parens);
      return !r.ok() && r.error->gen_code == gen::CompTooComplex;
    });
  });
  EXPECT_EQ(failure, "");
}

// Every operator, every item of a list or an array and every argument of a
// call costs a step: a text of numbers alone is held to its budget as one
// that calls functions is. Each case is cheap per step and costs more
// steps than the budget of five hundred gives it.
TEST_F(Expr, EveryOperatorPaysItsStep) {
  auto chain = [](const char* op, int n, const std::string& operand = "1") {
    std::string t = operand;
    for (int i = 1; i < n; ++i) t += std::string(op) + operand;
    return t;
  };
  auto items = [&](int n) { return chain(",", n); };
  const std::string cases[] = {
      chain("+", 900) + " > 0",
      "LEN({" + items(400) + "," + items(400) + "," + items(400) + "})",
      "(" + items(600) + ") + (" + items(600) + ")",
      chain("*", 900),
      chain("-", 900),
      chain(".AND.", 900, ".T."),
      chain("<", 2, "(" + chain("-", 700) + ")") + " .OR. .T.",
      chain(" + ", 400, "ABS(-1)"),
      chain(" + ", 400, "IIF(.T., 1, 0)"),
  };
  const uint64_t saved = expr::set_step_budget(500);
  for (const std::string& text : cases) {
    SCOPED_TRACE(text.substr(0, 60));
    // The program's own text computes it.
    ASSERT_TRUE(expr::compile(text).ok());
    EXPECT_NO_THROW(expr::compile(text).block.call());
    const expr::Compiled r = expr::compile_shared(text);
    ASSERT_TRUE(r.ok());
    try {
      r.block.call();
      ADD_FAILURE() << "ran to its end within five hundred steps";
    } catch (const expr::Stopped& s) {
      EXPECT_EQ(s.reason(), expr::Stopped::Budget);
    }
  }
  // The ordinary texts of a filter stay far within the budget.
  EXPECT_EQ(expr::compile_shared("IIF(WARTOSC > 0 .AND. 'Kow' $ NAZWISKO, 1 + 2 * 3, 0)").block.call().number(), 7);
  expr::set_step_budget(saved);
}

TEST_F(Expr, WrongTypesRaiseTheRuntimeArgumentError) {
  struct { const char* text; int gen_code; int sub_code; const char* operation; } cases[] = {
      {"1 + 'a'", gen::Arg, 1081, "+"},     {"'a' - 1", gen::Arg, 1082, "-"},
      {"'a' * 2", gen::Arg, 1083, "*"},     {"ODDATY + ODDATY", gen::Arg, 1081, "+"},
      {"1 < 'a'", gen::Arg, 1073, "<"},     {"1 = 'a'", gen::Arg, 1071, "="},
      {"1 == 'a'", gen::Arg, 1070, "=="},   {"-'a'", gen::Arg, 1080, "-"},
      {".NOT. 1", gen::Arg, 1077, ".NOT."}, {"1 .AND. 2", gen::Arg, 1066, "conditional"},
      {"1 $ 'a'", gen::Arg, 1109, "$"},     {"IIF(1, 2, 3)", gen::Arg, 1066, "conditional"},
      {"1/0", gen::ZeroDiv, 1340, "/"},     {"5 % 0", gen::ZeroDiv, 1341, "%"},
      {"NO_SUCH_NAME", gen::NoVar, 1003, "NO_SUCH_NAME"},
      {"FIELD->NO_SUCH", gen::NoVar, 1003, "NO_SUCH"},
      {"M->NAZWISKO", gen::NoVar, 1003, "NAZWISKO"},
      {"NOALIAS->X", gen::NoAlias, 1002, "NOALIAS"},
      {"EVAL(1)", gen::NoMethod, 1004, "EVAL"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.text);
    ErrorRef e = eval_error(c.text);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->gen_code, c.gen_code);
    EXPECT_EQ(e->sub_code, c.sub_code);
    EXPECT_EQ(e->operation, c.operation);
  }
  ErrorRef e = eval_error("1 + 'a'");
  ASSERT_TRUE(e && e->args.is_array());
  EXPECT_EQ(e->args.arr().size(), 2u);
  EXPECT_EQ(e->description, "Argument error");
  // Without any handler the error unwinds to the caller.
  EXPECT_THROW(expr::compile("1 + 'a'").block.call(), ErrorException);
}

// Date arithmetic that leaves the calendar (a number from a field added to a
// date) is the numeric-overflow error; the ends of the calendar are dates.
TEST_F(Expr, DateArithmeticOutOfTheCalendarIsNumericOverflow) {
  struct { const char* text; int sub_code; const char* operation; } overflows[] = {
      {"DATE()+3000000000", 1081, "+"},  {"DATE()+2000000000", 1081, "+"},
      {"3000000000+DATE()", 1081, "+"},  {"DATE()-2147483000", 1082, "-"},
      {"DATE()-10**300", 1082, "-"},      {"STOD('99991231')+1", 1081, "+"},
      {"STOD('00010101')-1", 1082, "-"}, {"STOD('00010101')+(-1)", 1081, "+"},
  };
  for (auto& c : overflows) expect_error(c.text, gen::NumOverflow, c.operation, c.sub_code);
  EXPECT_EQ(eval("STOD('99991230')+1").date(), make_date(9999, 12, 31));
  EXPECT_EQ(eval("STOD('00010102')-1.9").date(), make_date(1, 1, 1));
  EXPECT_TRUE(eval("STOD('')+3000000000").date().empty());  // the empty date stays empty

  // Every formatter takes every day number a date value may hold.
  for (int32_t jd : {INT32_MIN, -1, 1, INT32_MAX}) {
    SCOPED_TRACE(jd);
    vars::declare_public("FARDATE", Date{jd});
    EXPECT_EQ(eval("DTOS(FARDATE)").text().size(), 8u);
    EXPECT_EQ(eval("DTOC(FARDATE)").text().size(), settings().date_format.size());
    EXPECT_EQ(eval("TRANSFORM(FARDATE, '@D')").text().size(), settings().date_format.size());
    double month = eval("MONTH(FARDATE)").number(), dow = eval("DOW(FARDATE)").number();
    EXPECT_TRUE(month >= 1 && month <= 12) << month;
    EXPECT_TRUE(dow >= 1 && dow <= 7) << dow;
    EXPECT_TRUE(eval("DAY(FARDATE) >= 1 .AND. YEAR(FARDATE) <> 0").logical());
  }
}

// Every operation that builds a text stops at the longest text with the
// string-overflow error, before it allocates; up to the limit it works.
TEST_F(Expr, TextsGrowingPastTheLimitAreStringOverflow) {
  struct { const char* text; const char* operation; } overflows[] = {
      {"SPACE(60000000)+SPACE(60000000)", "+"},
      {"SPACE(60000000)-SPACE(60000000)", "-"},
      {"EVAL({|x| x+x+x+x}, SPACE(20000000))", "+"},
      {"STRTRAN(SPACE(60000000), ' ', SPACE(40))", "STRTRAN"},
      {"STRTRAN(SPACE(60000000), ' ', SPACE(2), 2)", "STRTRAN"},
      {"STUFF(SPACE(60000000), 1, 0, SPACE(10000000))", "STUFF"},
      {"PADR('a', 70000000)", "PADR"},
      {"PADL('a', 70000000)", "PADL"},
      {"PADC('a', 70000000)", "PADC"},
      {"REPLICATE('ab', 40000000)", "REPLICATE"},
      {"SPACE(70000000)", "SPACE"},
      {"TRANSFORM(1, SPACE(67108864))", "TRANSFORM"},
  };
  for (auto& c : overflows) expect_error(c.text, gen::StrOverflow, c.operation);
  EXPECT_EQ(eval("LEN(SPACE(33554432)+SPACE(33554432))").number(), 67108864);
  EXPECT_EQ(eval("LEN(STRTRAN(SPACE(60000000), '  ', 'x'))").number(), 30000000);
  EXPECT_EQ(eval("LEN(STRTRAN(SPACE(1000), ' ', SPACE(40)))").number(), 40000);
  EXPECT_EQ(eval("LEN(STUFF(SPACE(60000000), 1, 60000000, 'abc'))").number(), 3);
  EXPECT_EQ(eval("LEN(TRANSFORM(SPACE(67108864), '@!'))").number(), 67108864);
}

TEST_F(Expr, DivisionByZeroGoesOnWithTheHandlersAnswer) {
  int asked = 0;
  set_error_handler([&](const ErrorRef& e) {
    ++asked;
    EXPECT_EQ(e->gen_code, gen::ZeroDiv);
    EXPECT_TRUE(e->can_substitute);
    EXPECT_FALSE(e->can_default);
    return ErrorAnswer{ErrorAnswer::Substitute, Value(0)};
  });
  EXPECT_EQ(eval("1/0").number(), 0);
  EXPECT_EQ(eval("WARTOSC/0 + 5").number(), 5);
  EXPECT_EQ(eval("STR(10 % 0 + 1, 3)").text(), "  1");
  EXPECT_EQ(asked, 3);
  // Only a substitute is offered: a handler that answers "default" unwinds.
  set_error_handler([](const ErrorRef&) { return ErrorAnswer{ErrorAnswer::Default, {}}; });
  EXPECT_THROW(expr::compile("7/0+1").block.call(), ErrorException);
  // A local trap unwinds instead.
  ErrorRef e = try_execute([&] { expr::compile("1/0").block.call(); });
  ASSERT_TRUE(e);
  EXPECT_EQ(e->gen_code, gen::ZeroDiv);
  // A type error takes the handler's substitute too.
  set_error_handler([](const ErrorRef&) { return ErrorAnswer{ErrorAnswer::Substitute, Value("S")}; });
  EXPECT_EQ(eval("1 + 'a' + 'b'").text(), "Sb");
}

// A key joins field texts with "+" into one text. Whatever the operands
// are, the result is what each "+" gives on its own: a non-text operand, a
// wrong argument or a handler's substitute in the middle of the chain, and
// a function replaced after the key was compiled.
TEST_F(Expr, ChainsOfPlusGiveWhatEachPlusGives) {
  EXPECT_EQ(eval("UPPER(NAZWISKO)+DTOS(DATA)+STR(WARTOSC,10,2)+LEFT(IMIE,2)").text(), "KOWALSKI  20240131   1234.50Ja");
  EXPECT_EQ(eval("'<'+LOWER('ĄB'+CHR(143))+SUBSTR('abcdef',2,3)+RIGHT('xyz',1)+TRIM('a  ')+LTRIM('  b')+ALLTRIM(' c ')+'>'"_cp)
                .text(),
            std::string("<ąbć"_cp) + "bcdzabc>");
  EXPECT_EQ(eval("DTOS(STOD(''))+'|'+STR(7)+'|'+SUBSTR('abc',2)").text(), "        |         7|bc");
  EXPECT_EQ(eval("1+2+WARTOSC").number(), 1237.5);
  EXPECT_EQ(eval("DATA+1+1").date(), make_date(2024, 2, 2));
  expect_error("'a'+UPPER(1)+'b'", gen::Arg, "UPPER", 1102);
  expect_error("'a'+DTOS(5)", gen::Arg, "DTOS", 1120);
  expect_error("STR('x')+'a'", gen::Arg, "STR", 1099);
  expect_error("'a'+1+'b'", gen::Arg, "+", 1081);
  expect_error("IMIE+DATA", gen::Arg, "+", 1081);

  // The handler's substitute stands for the failed part; the chain goes on.
  std::vector<std::string> asked;
  set_error_handler([&](const ErrorRef& e) {
    asked.push_back(e->operation);
    return ErrorAnswer{ErrorAnswer::Substitute, Value("S")};
  });
  EXPECT_EQ(eval("'a'+UPPER(1)+'b'").text(), "aSb");
  EXPECT_EQ(eval("'a'+1+'b'").text(), "Sb");
  EXPECT_EQ(eval("'a'+STR(7,3)+DTOS(1)").text(), "a  7S");
  EXPECT_EQ(asked, (std::vector<std::string>{"UPPER", "+", "DTOS"}));
  set_error_handler({});

  // A function replaced after compiling is the one the key calls.
  expr::Compiled key = expr::compile("'<'+UPPER(IMIE)+'>'");
  ASSERT_TRUE(key.ok());
  EXPECT_EQ(key.block.call().text(), "<JAN  >");
  functions::add("UPPER", [](std::span<Value> a) -> Value { return "u" + arg(a, 1).text(); }, Reach::Expressions);
  EXPECT_EQ(key.block.call().text(), "<uJan  >");
  expr::register_functions();
  EXPECT_EQ(key.block.call().text(), "<JAN  >");
}

TEST_F(Expr, TypeOfAnswersTheLetterOrU) {
  functions::add("SECRET", [](std::span<Value>) -> Value {
    g_program_only_ran = true;
    return true;
  }, Reach::Program);
  vars::declare_public("MEMDATE", make_date(2020, 1, 1));
  struct { const char* text; const char* want; } cases[] = {
      {"NAZWISKO", "C"},       {"WARTOSC", "N"},        {"ODDATY", "D"},      {"CZYBANK", "L"},
      {"MEMDATE", "D"},        {"{1}", "A"},            {"{|| 1}", "B"},      {"NIL", "U"},
      {"NO_SUCH_NAME", "U"},   {"NOALIAS->X", "U"},     {"UPPER(NO_SUCH)", "U"},
      {"1 +", "U"},            {"", "U"},               {"x := 1", "U"},      {"'a' + 1", "UE"},
      {"1/0", "UE"},           {"SECRET()", "UI"},      {"NOFUNC(1)", "UI"},
      {"IIF(CZYBANK, 'B', 1)", "C"},                    {"TYPE('1')", "C"},
  };
  for (auto& c : cases) EXPECT_EQ(expr::type_of(c.text), c.want) << c.text;
  EXPECT_FALSE(g_program_only_ran);
  // The global handler is not asked while the type is found.
  bool asked = false;
  set_error_handler([&](const ErrorRef&) {
    asked = true;
    return ErrorAnswer{ErrorAnswer::Substitute, Value(0)};
  });
  EXPECT_EQ(expr::type_of("1/0"), "UE");
  EXPECT_FALSE(asked);
}

TEST_F(Expr, BlocksRememberTheirText) {
  expr::Compiled c = expr::compile("FIELD->ZWOLN+FIELD->NAZWISKO");
  ASSERT_TRUE(c.ok());
  EXPECT_EQ(c.block.block_ref()->source, "FIELD->ZWOLN+FIELD->NAZWISKO");
  expr::Compiled b = expr::compile_block("x*2", "x");
  EXPECT_EQ(b.block.block_ref()->source, "{|x| x*2 }");
}

// Random and truncated texts: every one compiles or gives an error object,
// and what compiles evaluates or raises an error, without crashing.
TEST_F(Expr, RandomAndTruncatedTextsNeverCrash) {
  const std::vector<std::string> seeds = {
      "FIELD->ZWOLN+FIELD->NAZWISKO+FIELD->IMIE",
      "LEFT(DTOS(FIELD->ODDATY),4)+FIELD->IDENT",
      "if(FIELD->CZYBANK,\"B\",\"K\")+FIELD->KASA",
      "WALUTA+descend(dtos(data))",
      "left(FIELD->KONTO,2) $ \"00;07;08;10;11;12;13;14;16\"",
      "EVAL({|a,b| a := a*2, {a, b}}, 2, 'x')[1]",
      "IIF(WARTOSC > 0 .AND. !CZYBANK, STR(WARTOSC,17,2), [neg])",
  };
  const std::vector<std::string> pieces = {
      "(", ")", "{", "}", "|", ",", "+", "-", "*", "/", "%", "**", "^", "=", "==", "!=", "<>", "#", "<",
      "<=", ">", ">=", "$", ".AND.", ".OR.", ".NOT.", "!", ".T.", ".F.", ":=", "->", "FIELD", "M", "KURSY",
      "NAZWISKO", "WARTOSC", "ODDATY", "CZYBANK", "IIF", "EVAL", "UPPER", "STR", "DTOS", "LEFT", "1", "0",
      "2.5", "'x'", "\"y\"", "[z]", "'", "\"", "[", "]", "&", "@", ":", ";", ".", "NIL", "a", " ", "\xA4", "\x01",
  };
  std::mt19937 rng(12345);
  int compiled = 0;
  auto run = [&](const std::string& text) {
    expr::Compiled c = expr::compile(text);
    if (!c.ok()) {
      EXPECT_TRUE(c.error) << text;
      EXPECT_FALSE(c.error->description.empty()) << text;
      return;
    }
    ++compiled;
    try_execute([&] { c.block.call(); });
    expr::type_of(text);
  };
  for (const std::string& s : seeds)
    for (size_t n = 0; n <= s.size(); ++n) run(s.substr(0, n));
  for (int i = 0; i < 400; ++i) {
    std::string text;
    int n = 1 + int(rng() % 12);
    for (int k = 0; k < n; ++k) text += pieces[rng() % pieces.size()];
    run(text);
  }
  for (int i = 0; i < 200; ++i) {
    std::string text(1 + rng() % 20, ' ');
    for (char& ch : text) ch = char(rng() % 256);
    run(text);
  }
  EXPECT_GT(compiled, 20);
}

}  // namespace
