// Expression texts that come from files (index keys of another workstation,
// report standards, print forms, algorithms) must give the bytes the
// family's runtime gave: the width and decimals of computed numbers, the
// pictures, the text functions, the operators and the argument errors.
// Every case is an expression text compiled and evaluated; its result is
// compared byte for byte in a form that shows its type, its width and its
// decimals, or the error it raised.

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "platform/core/cp852.h"
#include "platform/core/dates.h"
#include "platform/core/error.h"
#include "platform/core/number_format.h"
#include "platform/core/settings.h"
#include "platform/core/variables.h"
#include "platform/expr/expr.h"

using namespace kpr;

namespace {

// "text" as it stands; a number as "N:" and STR() of it without a width (so
// its width and decimals show); "L:T"; "D:yyyymmdd"; an error as
// "E:BASE/subcode".
std::string shown(const Value& v) {
  switch (v.type()) {
    case Type::Text: return v.text();
    case Type::Number: return "N:" + str(v.num_info());
    case Type::Logical: return v.logical() ? "L:T" : "L:F";
    case Type::Date: return "D:" + dtos(v.date());
    default: return std::string(1, v.type_letter()) + ":";
  }
}

struct Case {
  Case(std::string_view t, std::string_view w) : text(t), want(w) {}
  std::string_view text;
  std::string want;
};

class Fidelity : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = settings();
    settings().date_format = "yy.mm.dd";
    settings().decimals = 2;
    settings().exact = false;
    vars::reset();
    expr::register_functions();
  }
  void TearDown() override {
    settings() = saved_;
    set_error_handler({});
  }

  static std::string run(std::string_view text) {
    expr::Compiled c = expr::compile(text);
    if (!c.ok()) return "compile: " + (c.error ? c.error->description : std::string());
    Value r;
    ErrorRef e = try_execute([&] { r = c.block.call(); });
    if (e) return "E:" + e->subsystem + "/" + std::to_string(e->sub_code);
    return shown(r);
  }

  void check(std::initializer_list<Case> cases) {
    for (const Case& c : cases) EXPECT_EQ(run(c.text), c.want) << c.text;
  }

  Settings saved_;
};

TEST_F(Fidelity, WidthAndDecimalsOfComputedNumbers) {
  check({
      // VAL: the text's length gives the width, its digits after the point
      // the decimals; leading blanks, tabs and line ends are skipped.
      {"STR(VAL('15'))", "15"},
      {"STR(VAL(' 13.1.9'))", " 13.100"},
      {"STR(VAL('  -7'))", "  -7"},
      {"VAL(CHR(10)+'12')", "N: 12"},
      {"VAL(CHR(9)+CHR(13)+'3.25')", "N:  3.25"},
      {"STR(VAL('1234567890123.45'))", "1234567890123.45"},
      {"STR(VAL('abc'))", "  0"},
      {"STR(VAL(''))", "         0"},
      // dates' parts
      {"STR(YEAR(STOD('19990905')))", " 1999"},
      {"STR(MONTH(STOD('19990905')))", "  9"},
      {"STR(DAY(STOD('19990905')))", "  5"},
      {"STR(DOW(STOD('19990905')))", "  1"},
      {"STR(YEAR(STOD('')))", "    0"},
      // MOD carries SET DECIMALS
      {"STR(MOD(8,3))", "         2.00"},
      {"STR(MOD(-1,3))", "         2.00"},
      {"STR(MOD(7.5,2))", "         1.50"},
      {"STR(SQRT(4))", "         2.00"},
      {"STR(SQRT(-4))", "         0.00"},
      {"MOD(1,0)", "E:BASE/1341"},
      // literals of ten digits and more one wider than their digits,
      // larger computed numbers twenty
      {"STR(50000000000)", " 50000000000"},
      {"STR(5000000000)", " 5000000000"},
      {"STR(-5000000000)", "         -5000000000"},
      {"STR(999999999)", " 999999999"},
      {"STR(-999999999)", "-999999999"},
      {"STR(5000000000.5)", " 5000000000.5"},
      {"STR(1234567890*10)", "         12345678900"},
      // STR's own width and decimals
      {"STR(10,-5)", "        10"},
      {"STR(10,0)", "        10"},
      {"STR(3.14159,8,-1)", "       3"},
      {"STR(123456,3)", "***"},
      {"STR(-1.005,6,2)", " -1.01"},
      // DESCEND of a number has the SET DECIMALS decimals
      {"STR(DESCEND(-740.354))", "       740.35"},
      {"STR(DESCEND(12))", "       -12.00"},
      // beyond 16 significant digits, zeros instead of the binary tail
      {"STR(0.1+0.2,20,18)", "0.300000000000000000"},
      {"STR(12345678901234567890,20)", "12345678901234570000"},
      {"STR(1/3,20,18)", "0.333333333333333300"},
      {"STR(2.675,10,2)", "      2.68"},
  });
}

TEST_F(Fidelity, PicturesOfTransform) {
  check({
      // @E: comma as the point, dot between thousands; dates day first
      {"TRANSFORM(1234,'@E 9,999.99')", "1.234,00"},
      {"TRANSFORM(-1234.5,'@E 999,999.99')", " -1.234,50"},
      {"TRANSFORM(1234.5,'@E')", "      1234,5"},
      {"TRANSFORM(STOD('20240307'),'@E')", "07.03.24"},
      // @) and @(
      {"TRANSFORM(-1234,'@)')", "     (1234)"},
      {"TRANSFORM(1234,'@)')", "      1234"},
      {"TRANSFORM(-1234,'@( 99999')", "(1234)"},
      {"TRANSFORM(-5,'@(Z $###,##9.99')", "(      5.00)"},
      {"TRANSFORM(0,'@(Z $###,##9.99')", "           "},
      {"TRANSFORM(-5,'@B( 9999')", "(5)  "},
      {"TRANSFORM(-5,'@) 9999')", "  (5)"},
      // @R, @Z, @B and @D on numbers and texts
      {"TRANSFORM(12345,'@R 99-999')", "12-345"},
      {"TRANSFORM('12345','@R 99-999')", "12-345"},
      {"TRANSFORM('12345','99-999')", "12-45 "},
      {"TRANSFORM(0,'@Z 9999')", "    "},
      {"TRANSFORM(12,'@B 9999')", "12  "},
      {"TRANSFORM('  ab','@B')", "ab  "},
      {"TRANSFORM(' ab','@B XXXX')", "ab  "},
      {"TRANSFORM('24.03.07','@D')", "24.03.07"},
      {"TRANSFORM('abc','@!')", "ABC"},
      {"TRANSFORM('ząb','@! XXX')"_cp, "ZĄB"_cp},
      // logicals under a template
      {"TRANSFORM(.T.,'X')", "X"},
      {"TRANSFORM(.F.,'Y')", "N"},
      {"TRANSFORM(.T.,'@R Y')", "Y"},
      {"TRANSFORM(.T.,'L')", "T"},
      // numeric templates: several points, commas before any digit
      {"TRANSFORM(1234.5,'9,999.9')", "1,234.5"},
      {"TRANSFORM(5,'9,999')", "    5"},
      {"TRANSFORM(5,',999')", "   5"},
      {"TRANSFORM(12.345,'99.9.9')", "12.3. "},
      {"TRANSFORM(-5,'999')", " -5"},
      {"TRANSFORM(-500,'999')", "***"},
      // @X, @C on a number from VAL
      {"TRANSFORM(VAL('-15'),'@X')", " 15 DB"},
      {"TRANSFORM(VAL('15'),'@C')", "15 CR"},
      // the function part ends at a blank or a TAB
      {"TRANSFORM('ab','@!'+CHR(9)+'XX')", "AB"},
      // a text shorter than its template fills with blanks
      {"TRANSFORM('ab','XXXX')", "ab  "},
      {"TRANSFORM('ab','@R X-X-X')", "a-b- "},
      // a picture that is not a text
      {"TRANSFORM('hello',100)", "E:BASE/1122"},
      {"TRANSFORM(12,NIL)", "        12"},
  });
}

TEST_F(Fidelity, TextFunctions) {
  check({
      {"LTRIM(CHR(9)+CHR(13)+CHR(10)+' ab ')", "ab "},
      {"ALLTRIM(CHR(9)+' ab  ')", "ab"},
      {"RTRIM('ab'+CHR(9)+' ')", "ab\t"},
      {"STUFF('ABCDEF',2,-2,'xyz')", "Axyz"},
      {"STUFF('ABCDEF',-2,1,'xyz')", "ABCDEFxyz"},
      {"STUFF('ABCDEF',0,2,'xyz')", "xyzCDEF"},
      {"STUFF('ABCDEF',10,2,'xyz')", "ABCDEFxyz"},
      {"STUFF('ABCDEF',3,100,'')", "AB"},
      {"PADL(NIL,5)", ""},
      {"PADR(.T.,5)", ""},
      {"PADC(.F.,5,'*')", ""},
      {"PADR('ab',4,'')", std::string("ab\0\0", 4)},
      {"PADL(12,5,'0')", "00012"},
      {"PADR(STOD('20240307'),10)", "24.03.07  "},
      {"PADC('ab',5,'*')", "*ab**"},
      {"RAT(90,100)", "N:         0"},
      {"RAT('a','banana')", "N:         6"},
      {"UPPER('łódź')"_cp, "ŁÓDŹ"_cp},
      {"LOWER('ŻÓŁW')"_cp, "żółw"_cp},
      {"ISUPPER('Ś')"_cp, "L:T"},
      {"ISLOWER('ę')"_cp, "L:T"},
  });
}

TEST_F(Fidelity, Operators) {
  check({
      {".T. .AND. 1", "N:         1"},
      {".F. .OR. 'x'", "x"},
      {".F. .AND. 1", "L:F"},
      {".T. .OR. 1", "L:T"},
      {"1 .AND. .T.", "N:         1"},
      {"1 .OR. .T.", "L:T"},
      {"1 .AND. 2", "E:BASE/1066"},
      {"{||1} = {||1}", "E:BASE/1071"},
      {"{||1} == {||1}", "E:BASE/1070"},
      {"{||1} != {||1}", "E:BASE/1072"},
      {"{||1} < {||1}", "E:BASE/1073"},
      {"{1} == {1}", "L:F"},
  });
}

TEST_F(Fidelity, ArgumentErrorsCarryTheRuntimesSubcodes) {
  check({
      {"CHR('a')", "E:BASE/1104"},
      {"ASC(1)", "E:BASE/1107"},
      {"AT(1,'a')", "E:BASE/1108"},
      {"SUBSTR(1,1)", "E:BASE/1110"},
      {"SUBSTR('a','b')", "E:BASE/1110"},
      {"YEAR('x')", "E:BASE/1112"},
      {"MONTH(1)", "E:BASE/1113"},
      {"DAY(1)", "E:BASE/1114"},
      {"DOW(1)", "E:BASE/1115"},
      {"DTOC(1)", "E:BASE/1118"},
      {"CTOD(1)", "E:BASE/1119"},
      {"DTOS(1)", "E:BASE/1120"},
      {"UPPER(1)", "E:BASE/1102"},
      {"LOWER(1)", "E:BASE/1103"},
      {"TRIM(1)", "E:BASE/1100"},
      {"LTRIM(1)", "E:BASE/1101"},
      {"SPACE('a')", "E:BASE/1105"},
      {"REPLICATE(1,2)", "E:BASE/1106"},
      {"LEN(1)", "E:BASE/1111"},
      {"LEFT(1,1)", "E:BASE/1124"},
      {"STRTRAN(1,'a')", "E:BASE/1126"},
      {"VAL(1)", "E:BASE/1098"},
      {"STR('a')", "E:BASE/1099"},
      {"STR(100,10,NIL)", "E:BASE/1099"},
      {"STR(100,'a')", "E:BASE/1099"},
      {"ROUND(0,NIL)", "E:BASE/1094"},
      {"ROUND(0)", "E:BASE/1094"},
      {"INT('a')", "E:BASE/1090"},
      {"ABS('a')", "E:BASE/1089"},
      {"SQRT('a')", "E:BASE/1097"},
      {"MOD('a',1)", "E:BASE/1085"},
      {"MAX(1,'a')", "E:BASE/1093"},
      {"MIN(1,'a')", "E:BASE/1092"},
      {"STR(100,10)", "       100"},
      {"ROUND(2.5,0)", "N:         3"},
  });
}

TEST_F(Fidelity, ArgumentErrorsAreSubstitutedButNotDefaulted) {
  ErrorRef seen;
  ErrorAnswer::Kind answer = ErrorAnswer::Substitute;
  set_error_handler([&](const ErrorRef& e) {
    seen = e;
    return ErrorAnswer{answer, Value("stand-in")};
  });
  auto run_handled = [](std::string_view text) {
    expr::Compiled c = expr::compile(text);
    return c.ok() ? shown(c.block.call()) : std::string("compile");
  };
  EXPECT_EQ(run_handled("CHR('a')"), "stand-in");
  ASSERT_TRUE(seen);
  EXPECT_EQ(seen->gen_code, gen::Arg);
  EXPECT_EQ(seen->operation, "CHR");
  EXPECT_EQ(seen->description, "Argument error");
  EXPECT_TRUE(seen->can_substitute);
  EXPECT_FALSE(seen->can_default);
  ASSERT_TRUE(seen->args.is_array());
  EXPECT_EQ(at(seen->args, 1).text(), "a");

  // A handler that answers "default" is not allowed to: the error unwinds.
  answer = ErrorAnswer::Default;
  expr::Compiled c = expr::compile("SUBSTR(1,1)");
  ASSERT_TRUE(c.ok());
  EXPECT_THROW(c.block.call(), ErrorException);

  // The zero divisor of MOD may be substituted, as "%", not defaulted.
  answer = ErrorAnswer::Substitute;
  EXPECT_EQ(run_handled("MOD(1,0)"), "stand-in");
  EXPECT_EQ(seen->gen_code, gen::ZeroDiv);
  EXPECT_FALSE(seen->can_default);
}

// Each case below follows one rule of the classic runtime; the comment over
// a group names the rule, the cases are what the rule gives.
TEST_F(Fidelity, ClassicResultsByRule) {
  check({
      // A negated number takes a computed number's width, not its operand's.
      {"STR(-(VAL('10')))", "       -10"},
      {"STR(-(VAL('100000')))", "   -100000"},
      {"STR(-(MONTH(STOD('20240307'))))", "        -3"},
      {"STR(-DAY(STOD('20240307')))", "        -7"},
      {"STR(ABS(-YEAR(STOD('20240307'))))", "      2024"},
      {"-(-1000000000)", "N:1000000000"},
      {"STR(-5)", "        -5"},
      {"STR(-(VAL('2.5')))", "        -2.5"},
      // A computed number has ten positions for its whole part while its
      // text fits them, else twenty; decimals add their own and the point.
      {"-1000000000", "N:         -1000000000"},
      {"STR(-999999999-1)", "         -1000000000"},
      {"999999999+1", "N:1000000000"},
      {"STR(9999999999+1)", "         10000000000"},
      {"STR(1234567890*10)", "         12345678900"},
      {"STR(1000000000.5+0)", "1000000000.5"},
      {"STR(-1000000000.5+0)", "         -1000000000.5"},
      {"STR(100000000000*100000000000)", "********************"},
      // A literal has ten positions for its whole part, or its digits and
      // one for a sign when it has ten or more.
      {"STR(1000000000.0)", " 1000000000.0"},
      {"STR(12345678901)", " 12345678901"},
      {"STR(5000000000)", " 5000000000"},
      {"STR(12345678901.25)", " 12345678901.25"},
      {"STR(123.45)", "       123.45"},
      // Sixteen significant digits show.
      {"STR(2.000000000000001)", "         2.000000000000001"},
      {"STR(0.1+0.2,20,18)", "0.300000000000000000"},
      // VAL: the text's length is the width, every character after the
      // point a decimal; an empty text has the usual width.
      {"STR(VAL(''))", "         0"},
      {"STR(VAL('15.0'))", "15.0"},
      {"STR(VAL('..'))", "0.0"},
      {"STR(VAL('15'))", "15"},
      {"STR(VAL('12.5x'))", "12.50"},
      {"STR(VAL('1x.23'))", " 1.00"},
      {"STR(VAL('1.'))", " 1"},
      // TRANSFORM of a logical: the template's first position without @R,
      // every position with it and the value after the template.
      {"TRANSFORM(.T.,'@R X!')", "X!T"},
      {"TRANSFORM(.F.,'@R L-L')", "F- "},
      {"TRANSFORM(.T.,'@R Y')", "Y"},
      {"TRANSFORM(.F.,'Y')", "N"},
      {"TRANSFORM(.T.,'L')", "T"},
      {"TRANSFORM(.T.,'X')", "X"},
      {"TRANSFORM(.T.,'')", "T"},
      {"TRANSFORM(.F.,'@Z')", " "},
      {"TRANSFORM(.F.,'@RZ X!')", "   "},
      {"TRANSFORM(.T.,'@Z Y')", " "},
      {"TRANSFORM(.T.,'@RD')", "99.99.99T"},
      {"TRANSFORM(.F.,'@RE')", "99.99.99F"},
      // @E exchanges the separating commas and the point; a comma after
      // the last digit position is a literal.
      {"TRANSFORM(12.34,'@E 99,99,11')", "   12,11"},
      {"TRANSFORM(123456.78,'@E 888,$$$,$$$.$$')", "888.123.456,78"},
      {"TRANSFORM(1234567.5,'@E 9,999,999.99')", "1.234.567,50"},
      {"TRANSFORM(12.5,'@E 99,999.99')", "    12,50"},
      {"TRANSFORM(12.34,'99,99,11')", "   12,11"},
      // @) puts "(" just before the first digit, past the template's
      // literals.
      {"TRANSFORM(-12345,'@) $999999')", "$(12345)"},
      {"TRANSFORM(-12,'@) ab999')", "ab(12)"},
      {"TRANSFORM(-1234567890,'@)')", "         (1234567890)"},
      // "Y" in a text template: Y from a T or Y, N from anything else.
      {"TRANSFORM('a','@! Y')", "N"},
      {"TRANSFORM('t','Y')", "Y"},
      {"TRANSFORM('y','Y')", "Y"},
      {"TRANSFORM('Tx','YX')", "Yx"},
      // STUFF: a start before or past the text appends, a count below one
      // or past the end takes the rest.
      {"STUFF('ABCDEF',-6,-5,'xyz')", "ABCDEFxyz"},
      {"STUFF('ABCDEF',2,-5,'xyz')", "Axyz"},
      {"STUFF('ABCDEF',0,0,'xyz')", "xyzABCDEF"},
      {"STUFF('ABCDEF',0,-1,'xyz')", "xyz"},
      {"STUFF('ABCDEF',7,2,'xyz')", "ABCDEFxyz"},
      {"STUFF('ABCDEF',6,0,'xyz')", "ABCDExyzF"},
      // @D on text keeps the text's length; @Z blanks a text; @R keeps a
      // text to its template's length.
      {"TRANSFORM('240307','@D')", "24.30."},
      {"TRANSFORM('2403','@D')", "24.3"},
      {"TRANSFORM('abc','@Z')", "   "},
      {"TRANSFORM('abc','@Z XX')", "  "},
      {"TRANSFORM('12345678','@R 99-99')", "12-34"},
      {"TRANSFORM('abcd','@R! X-X')", "A-B"},
      // .AND. and .OR.: the logical operand decides, the other one is the
      // result unchecked; two operands that are not logical are an error.
      {"'1' .AND. .F.", "L:F"},
      {"1 .OR. .F.", "N:         1"},
      {"1 .AND. .T.", "N:         1"},
      {"1 .OR. .T.", "L:T"},
      {".T. .AND. 1", "N:         1"},
      {"'a' .AND. 1", "E:BASE/1066"},
      {"1 .OR. 'a'", "E:BASE/1066"},
      // Numeric templates: decimals fill the positions after the first
      // point one by one; a "$" or "*" fill leaves a blank before a sign
      // that stands on a comma.
      {"TRANSFORM(123.123456,'999.99.99.99')", "123.12.45.  "},
      {"TRANSFORM(12.345,'99.9.9')", "12.3. "},
      {"TRANSFORM(-123456.78,'$$$,$$$,$$$.$$')", "$$ -123,456.78"},
      {"TRANSFORM(-123456.78,'***,***,***.**')", "** -123,456.78"},
      {"TRANSFORM(-123456,'999,999,999')", "   -123,456"},
      {"TRANSFORM(-5,'$$$$')", "$$-5"},
      // Values TRANSFORM has no text for, and TYPE of a non-text.
      {"TRANSFORM(NIL,'X')", "E:BASE/1122"},
      {"TRANSFORM({1},'X')", "E:BASE/1122"},
      {"TRANSFORM({||1},'X')", "E:BASE/1122"},
      {"TYPE(1)", "E:BASE/1121"},
      // @E keeps the date format's separator; DESCEND of a number has
      // the SET DECIMALS decimals.
      {"TRANSFORM(STOD('20240307'),'@E')", "07.03.24"},
      {"STR(DESCEND(12))", "       -12.00"},
      {"STR(DESCEND(-740.354))", "       740.35"},
      // A quotient and a power show the SET DECIMALS decimals, whatever
      // the operands' own.
      {"STR(10/4)", "         2.50"},
      {"STR(10/2)", "         5.00"},
      {"STR(1.2345/1)", "         1.23"},
      {"STR(-7/2)", "        -3.50"},
      {"STR(2**3)", "         8.00"},
  });
  settings().decimals = 4;
  check({
      {"STR(1/3)", "         0.3333"},
      {"STR(5/1)", "         5.0000"},
      {"STR(2^-1)", "         0.5000"},
  });
  settings().date_format = "yyyy/mm/dd";
  check({
      // @D lays a number's digits into the date format's template.
      {"TRANSFORM(12345678,'@D')", "1234/56/78"},
      {"TRANSFORM(STOD('20240307'),'@E')", "07/03/2024"},
  });
}

// A comma followed by a digit position separates thousands only where a
// digit stands just left of it ("." under @E); elsewhere it repeats the
// character left of it, literal or fill, and the number's sign moves onto
// it.
TEST_F(Fidelity, CommasRepeatWhatStandsLeftOfThem) {
  check({
      {"TRANSFORM(12345,'@E |--,|999,999')", "|---| 12.345"},
      {"TRANSFORM(123456.78,'@E 888x,$$$,$$$.$$')", "888xx123.456,78"},
      {"TRANSFORM(12345,'@E -,999,999')", " - 12.345"},
      {"TRANSFORM(123456.78,'@E 888,$$$,$$$.$$')", "888.123.456,78"},
      {"TRANSFORM(-123456.78,'$$$,$$$,$$$.$$')", "$$ -123,456.78"},
      {"TRANSFORM(-123456.78,'***,***,***.**')", "** -123,456.78"},
      {"TRANSFORM(-123456,'999,999,999')", "   -123,456"},
      {"TRANSFORM(5,'***,***.**')", "******5.00"},
      {"TRANSFORM(5,'@E 9,999')", "    5"},
      {"TRANSFORM(12.34,'@E 99,99,11')", "   12,11"},
  });
}

// "@)" and "@(" never put the opening parenthesis over a literal of the
// template: "@(" in the first digit position, "@)" on from there over the
// blanks to the number's first printed character.
TEST_F(Fidelity, OpeningParenthesisStaysOffTheLiterals) {
  check({
      {"TRANSFORM(-12345,'@) *9$9*999]')", "*($12345])"},
      {"TRANSFORM(-12345,'@) *****999]')", "(**12345])"},
      {"TRANSFORM(-12345,'@) *[99*999]')", "([ 12345])"},
      {"TRANSFORM(-12345,'@) $999999')", "$(12345)"},
      {"TRANSFORM(-12,'@) ab999')", "ab(12)"},
      {"TRANSFORM(-12,'@( ab999')", "ab(12)"},
      {"TRANSFORM(-5,'@(Z $###,##9.99')", "(      5.00)"},
      {"TRANSFORM(-5,'@( 999')", "( 5)"},
      {"TRANSFORM(-5,'@B( 9999')", "(5)  "},
  });
}

// A template with an input position gives a text its own length; only a
// template of literals alone is followed by the text under @R.
TEST_F(Fidelity, TextLongerThanItsTemplate) {
  check({
      {"TRANSFORM('abcdefgh','@R !!!!!!')", "ABCDEF"},
      {"TRANSFORM('abc','@R XX')", "ab"},
      {"TRANSFORM('abcdefghijklmnopqrstuvwxyz','@R! 1234567890')", "12345678A0"},
      {"TRANSFORM('abcdefghijklmnopqrstuvwxyz','@R! ,./')", ",./ABCDEFGHIJKLMNOPQRSTUVWXYZ"},
      {"TRANSFORM('12345678','@R 99-99')", "12-34"},
      {"TRANSFORM('ab','@R X-X-X')", "a-b- "},
      {"TRANSFORM('abcd','@! XX')", "AB"},
  });
}

// @Z blanks a logical whatever its value; @D lays a number into the date
// format's template in place of its own, "*" only where digits would stand;
// @B gives the whole part the room it needs.
TEST_F(Fidelity, ZeroDateAndLeftFlagsOnLogicalsAndNumbers) {
  check({
      {"TRANSFORM(.T.,'@Z YLNTFHEKKO#')", " "},
      {"TRANSFORM(.F.,'@Z L')", " "},
      {"TRANSFORM(.T.,'@RZ Y-Y')", "   "},
      {"TRANSFORM(1234,'@D 9999')", "**.**.* "},
      {"TRANSFORM(1234,'@BD 9999')", "1234.00.0 "},
      {"TRANSFORM(12,'@D 9999')", "12.00.0 "},
      {"TRANSFORM(1234567890,'@9')", " 1234567890"},
  });
}

// Widths of long numbers: a literal of ten digits or more has one position
// more than its digits; a negated number takes a computed number's width;
// INT keeps its argument's width less the decimals and point; a quotient
// has the SET DECIMALS decimals.
TEST_F(Fidelity, WidthsOfLongNumbers) {
  vars::set("WHOLE_TEN", Value::num(1234567890.12, 2));
  vars::set("FIELD_TEN", Value::num(1234567890.12, 2, 14));
  check({
      {"STR(50000000000000)", " 50000000000000"},
      {"STR(1234567890)", " 1234567890"},
      {"STR(999999999)", " 999999999"},
      {"STR(-WHOLE_TEN)", "         -1234567890.12"},
      {"STR(-FIELD_TEN)", "         -1234567890.12"},
      {"STR(-1234567890.12)", "         -1234567890.12"},
      {"STR(INT(VAL('100.290')))", "100"},
      {"STR(INT(VAL('-7.5')))", "-7"},
      {"STR(INT(VAL('15')))", "15"},
      {"STR(INT(10/4))", "         2"},
      {"STR(4/2)", "         2.00"},
  });
  settings().decimals = 0;
  check({
      {"STR(4/2)", "         2"},
      {"STR(10/4)", "         3"},
      {"STR(2**3)", "         8"},
  });
}

// How an error is offered to the handler: its subcode, operation, what the
// handler may answer (D default, R retry, S substitute) and its tries.
TEST_F(Fidelity, ErrorsOfferWhatTheClassicRuntimeOffered) {
  auto offered = [](std::string_view text) {
    ErrorRef e = try_execute([&] { expr::compile(text).block.call(); });
    if (!e) return std::string("no error");
    std::string flags = std::string(e->can_default ? "D" : "") + (e->can_retry ? "R" : "") +
                        (e->can_substitute ? "S" : "");
    return std::to_string(e->sub_code) + "|" + e->operation + "|" + flags + "|" + std::to_string(e->tries);
  };
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"1/0", "1340|/|S|0"},
      {"5%0", "1341|%|S|0"},
      {"MOD(5,0)", "1341|%|S|0"},
      {"2**'a'", "1088|^|S|0"},
      {"2^'a'", "1088|^|S|0"},
      {"NO_SUCH_NAME", "1003|NO_SUCH_NAME|R|1"},
      {"M->NO_SUCH_NAME", "1003|NO_SUCH_NAME|R|1"},
      {"NOALIAS->X", "1002|NOALIAS|R|1"},
      {"'a' .OR. 1", "1066|conditional|S|0"},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(offered(text), want) << text;
}

// A retried name is looked up again: the handler may create it meanwhile;
// each new try counts.
TEST_F(Fidelity, AMissingNameIsLookedUpAgainOnRetry) {
  std::vector<int> tries;
  set_error_handler([&](const ErrorRef& e) {
    tries.push_back(e->tries);
    if (tries.size() == 2) vars::set("LATE", Value("here"));
    return ErrorAnswer{ErrorAnswer::Retry, {}};
  });
  expr::Compiled c = expr::compile("LATE+'!'");
  ASSERT_TRUE(c.ok());
  EXPECT_EQ(c.block.call().text(), "here!");
  EXPECT_EQ(tries, (std::vector<int>{1, 2}));

  // A substitute is not offered: the error unwinds.
  set_error_handler([](const ErrorRef&) { return ErrorAnswer{ErrorAnswer::Substitute, Value(1)}; });
  expr::Compiled d = expr::compile("NOT_THERE");
  EXPECT_THROW(d.block.call(), ErrorException);
}

}  // namespace
