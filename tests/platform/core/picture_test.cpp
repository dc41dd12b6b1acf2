#include <gtest/gtest.h>

#include "platform/core/cp852.h"
#include "platform/core/dates.h"
#include "platform/core/picture.h"
#include "platform/core/settings.h"

using namespace kpr;

namespace {

class PictureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = settings();
    settings().date_format = "yy.mm.dd";
    settings().decimals = 2;
  }
  void TearDown() override { settings() = saved_; }
  Settings saved_;
};

struct Case {
  Value v;
  const char* picture;
  std::string text;
};

void check(const std::vector<Case>& cases) {
  for (const auto& c : cases)
    EXPECT_EQ(transform(c.v, c.picture), c.text) << "value " << c.v.type_letter() << " picture \""
                                                  << c.picture << "\"";
}

}  // namespace

TEST_F(PictureTest, TextPictures) {
  check({
      {"abc", "@!", "ABC"},
      {std::string("zażółć gęślą jaźń"_cp), "@!", std::string("ZAŻÓŁĆ GĘŚLĄ JAŹŃ"_cp)},
      {"12345", "@R ##-###", "12-345"},
      {"1234", "@R ##-###", "12-34 "},
      {"12345", "##-###", "12-45 "},  // without R a literal stands over a character
      {"202401", "@R 9999/99", "2024/01"},
      {"ab", "@R !!!/!!!/", "AB /   /"},
      {"abcdefgh", "@S5", "abcde"},
      {"abc", "@S5", "abc"},
      {"abcdef", "@K@!S4", "ABCD"},
      {"abcdef", "@K@!@S4", "ABCD"},
      {"abcdef", "@S3!", "ABC"},
      {"1 2 3", "@S45@9", "1 2 3"},
      {"abc", "@X", "abc"},
      {"abc", "@K", "abc"},
      {"a1b2c3", "@! NNNNNN", "A1B2C3"},
      {"abcd", "XX", "ab"},
      {"abc", "!XX", "Abc"},
      {"14.04.01", "@D", "14.04.01"},
      {"15", "@Z", "  "},  // @Z blanks any text
      {"", "@!", ""},
  });
}

TEST_F(PictureTest, NumberTemplates) {
  check({
      {1234567.891, "9,999,999.99", "1,234,567.89"},
      {5, "9,999,999.99", "        5.00"},
      {-5, "9,999,999.99", "       -5.00"},
      {-1234.5, "9,999,999.99", "   -1,234.50"},
      {999999.999, "9,999,999.99", "1,000,000.00"},
      {0, "9,999,999.99", "        0.00"},
      {2.675, "9,999,999.99", "        2.68"},
      {12345678, "9,999,999.99", "*,***,***.**"},
      {-1234567.89, "9,999,999.99", "*,***,***.**"},  // no room for the sign
      {0, "@Z 9,999,999.99", "            "},
      {0.004, "@Z 999.99", "      "},
      {-617.29, "@Z 9,999,999.99", "     -617.29"},
      {50, "99%", "50%"},
      {5, "99%", " 5%"},
      {100, "99%", "**%"},
      {123, "999", "123"},
      {1234, "999", "***"},
      {-12, "999", "-12"},
      {-123, "999", "***"},
      {-0.001, "999.99", "  0.00"},
      {3.14159, "99.99", " 3.14"},
      {0.5, ".99", ".50"},
      {1234, "@R 99-99", "12-34"},
      {5, "999999", "     5"},
      {12, "##-###", "  - 12"},  // a literal stays where it stands
      {-12, "##-###", "  --12"},
      {5, "@B 9999", "5   "},
      {7, "$$$9", "$$$7"},
      {-5, "@( 999", "( 5)"},
  });
}

TEST_F(PictureTest, NumbersWithoutTemplate) {
  check({
      {42, "", "        42"},
      {42, "@!", "        42"},
      {Value::num(12.5, 2, 8), "", "   12.50"},
      {Value::num(12.5, 2, 8), "@K", "   12.50"},
      {10.0 / 4, "", "         2.50"},
      {Value::num(0, 2, 8), "@Z", "        "},
      {-5, "@X", "         5 DB"},
      {5, "@X", "         5"},
      {5, "@C", "         5 CR"},
      {Value::num(123456, 0, 4), "", "****"},
  });
}

TEST_F(PictureTest, DatesLogicalsAndTheRest) {
  Date d = make_date(2014, 4, 1);
  check({
      {d, "@D", "14.04.01"},
      {d, "", "14.04.01"},
      {Date{}, "@D", "  .  .  "},
      {true, "", "T"},
      {false, "", "F"},
      {true, "Y", "Y"},
      {false, "Y", "N"},
      {false, "L", "F"},
      {Value(), "@!", ""},
      {make_array({1}), "", ""},
  });
  settings().date_format = "yyyy.mm.dd";
  EXPECT_EQ(transform(d, "@D"), "2014.04.01");
}

TEST(PictureParse, FunctionPartEndsAtTheFirstBlank) {
  Picture p = Picture::parse("@K@!S14");
  EXPECT_TRUE(p.flags.clear);
  EXPECT_TRUE(p.flags.upper);
  EXPECT_EQ(p.flags.scroll, 14);
  EXPECT_EQ(p.tmpl, "");
  p = Picture::parse("@R ##- ###");
  EXPECT_TRUE(p.flags.remain);
  EXPECT_EQ(p.tmpl, "##- ###");
  p = Picture::parse("@S45@9");
  EXPECT_EQ(p.flags.scroll, 45);
  EXPECT_TRUE(p.flags.digits);
  p = Picture::parse("9,999.99");
  EXPECT_EQ(p.tmpl, "9,999.99");
  EXPECT_FALSE(p.flags.upper);
}

// ---------------------------------------------------------------------------

TEST_F(PictureTest, EditTextWithInsertedLiterals) {
  EditTemplate t("@R ##-###", Value("12345"));
  EXPECT_EQ(t.type(), 'C');
  EXPECT_EQ(t.positions(), "##-###");
  EXPECT_TRUE(t.editable(1));
  EXPECT_FALSE(t.editable(2));
  EXPECT_EQ(t.next_editable(1), 3u);
  EXPECT_EQ(t.prev_editable(3), 1u);
  EXPECT_EQ(t.buffer(Value("12345")), "12-345");
  EXPECT_EQ(t.value("12-345").text(), "12345");
  EXPECT_EQ(t.accept(0, '7'), '7');
  EXPECT_EQ(t.accept(0, ' '), ' ');
  EXPECT_EQ(t.accept(0, 'a'), 0);
}

TEST_F(PictureTest, EditTextPositionsConvertWhatIsTyped) {
  const unsigned char a_ogonek = "ą"_cp[0], A_ogonek = "Ą"_cp[0], z_dot = "ż"_cp[0];
  EditTemplate up("@!", Value("abc "));
  EXPECT_EQ(up.positions(), "!!!!");
  EXPECT_EQ(static_cast<unsigned char>(up.accept(0, a_ogonek)), A_ogonek);
  EXPECT_EQ(up.accept(1, 'q'), 'Q');
  EXPECT_EQ(up.buffer(Value("ab")), "AB  ");

  EditTemplate mixed("A9N!X", Value("     "));
  EXPECT_EQ(static_cast<unsigned char>(mixed.accept(0, z_dot)), z_dot);
  EXPECT_EQ(mixed.accept(0, '1'), 0);
  EXPECT_EQ(mixed.accept(1, '1'), '1');
  EXPECT_EQ(mixed.accept(1, 'a'), 0);
  EXPECT_EQ(mixed.accept(1, '-'), 0);  // a sign only in numbers
  EXPECT_EQ(mixed.accept(2, '1'), '1');
  EXPECT_EQ(mixed.accept(2, '-'), 0);
  EXPECT_EQ(mixed.accept(3, 'x'), 'X');
  EXPECT_EQ(mixed.accept(4, '%'), '%');
  EXPECT_EQ(mixed.accept(5, 'a'), 0);  // past the end

  EditTemplate digits("@S45@9", Value(std::string(60, ' ')));
  EXPECT_EQ(digits.width(), 60u);
  EXPECT_EQ(digits.display_width(), 45u);
  EXPECT_EQ(digits.accept(0, '5'), '5');
  EXPECT_EQ(digits.accept(0, ' '), ' ');
  EXPECT_EQ(digits.accept(0, 'a'), 0);
  EXPECT_EQ(digits.accept(0, '-'), 0);

  EditTemplate keyed("@K@!S14", Value(std::string(20, ' ')));
  EXPECT_TRUE(keyed.flags().clear);
  EXPECT_EQ(keyed.display_width(), 14u);
  EXPECT_EQ(keyed.accept(0, 'k'), 'K');
}

TEST_F(PictureTest, EditNumbers) {
  EditTemplate t("9,999,999.99", Value::num(1234.5, 2, 12));
  EXPECT_EQ(t.type(), 'N');
  EXPECT_EQ(t.buffer(Value::num(1234.5, 2)), "    1,234.50");
  EXPECT_FALSE(t.editable(1));
  EXPECT_FALSE(t.editable(9));
  EXPECT_EQ(t.decimal_pos(), 9u);
  EXPECT_EQ(t.accept(0, '-'), '-');
  EXPECT_EQ(t.accept(0, 'x'), 0);
  Value v = t.value("   -1,234.55");
  EXPECT_DOUBLE_EQ(v.number(), -1234.55);
  EXPECT_EQ(v.num_info().dec, 2);
  EXPECT_EQ(v.num_info().width, 12);
  EXPECT_EQ(t.value("            ").number(), 0);

  EditTemplate bare("", Value::num(12.5, 2, 8));
  EXPECT_EQ(bare.positions(), "99999.99");
  EXPECT_EQ(bare.buffer(Value::num(12.5, 2, 8)), "   12.50");
  EXPECT_DOUBLE_EQ(bare.value("  -12.50").number(), -12.5);

  EditTemplate whole("99", Value(7));
  EXPECT_EQ(whole.buffer(Value(7)), " 7");
  EXPECT_EQ(whole.decimal_pos(), std::string::npos);
  EXPECT_EQ(whole.value("12").number(), 12);
  EXPECT_EQ(whole.value("12").num_info().dec, 0);
}

TEST_F(PictureTest, EditDatesAndLogicals) {
  EditTemplate d("@D", Value(Date{}));
  EXPECT_EQ(d.type(), 'D');
  EXPECT_EQ(d.positions(), "99.99.99");
  EXPECT_FALSE(d.editable(2));
  EXPECT_EQ(d.accept(0, 'a'), 0);
  EXPECT_EQ(d.accept(0, '3'), '3');
  EXPECT_EQ(d.buffer(Value(Date{})), "  .  .  ");
  EXPECT_EQ(d.value("14.04.01").date(), make_date(2014, 4, 1));
  EXPECT_EQ(d.value("29.12.31").date(), make_date(2029, 12, 31));
  EXPECT_TRUE(d.value("  .  .  ").date().empty());
  EXPECT_TRUE(d.value("14.02.30").date().empty());

  EditTemplate l("", Value(false));
  EXPECT_EQ(l.accept(0, 'y'), 'T');
  EXPECT_EQ(l.accept(0, 't'), 'T');
  EXPECT_EQ(l.accept(0, 'n'), 'F');
  EXPECT_EQ(l.accept(0, 'x'), 0);
  EXPECT_TRUE(l.value("T").logical());
  EXPECT_FALSE(l.value("F").logical());
  EditTemplate y("Y", Value(true));
  EXPECT_EQ(y.buffer(Value(true)), "Y");
  EXPECT_EQ(y.accept(0, 't'), 'Y');
  EXPECT_EQ(y.accept(0, 'f'), 'N');
  EXPECT_TRUE(y.value("Y").logical());
}
