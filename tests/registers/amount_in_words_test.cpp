// Amounts in words, rounding steps and the voivodeships.
#include "registers/amount_in_words.h"

#include <gtest/gtest.h>

#include "platform/core/cp852.h"
#include "platform/core/text_functions.h"
#include "platform/table/work_area.h"
#include "tests/registers/registers_fixture.h"

namespace kpr {
namespace {

using testing_support::RegistersFixture;

// Makes a std::string of its argument so a `_cp` literal can be joined by + with the blank padding
// and the "NN/100" ending in the cases below.
std::string cp(std::string_view s) { return std::string(s); }

// The expected form is the whole part in words, then four blanks (five after "jeden milion", two
// after "zero"), then the grosze as two digits over 100. For example, 1234.56 gives the words for
// 1234, four blanks, then "56/100".
TEST(AmountInWords, Slownie) {
  const std::string b4 = "    ", b5 = "     ";
  struct Case {
    double amount;
    std::string words;
  };
  // 9999999999.99 is the largest amount in the table that is still put into words. Both -1 and
  // 10000000000 give an empty string, so the accepted range is at least 0 up to just under ten
  // milliards.
  const Case cases[] = {
      {1234.56, cp("jeden tysiąc dwieście trzydzieści cztery"_cp) + b4 + "56/100"},
      {1000000, "jeden milion" + b5 + "00/100"},
      {0.56, "zero  56/100"},
      {1001, cp("jeden tysiąc jeden"_cp) + b4 + "00/100"},
      {2000, cp("dwa tysiące"_cp) + b4 + "00/100"},
      {5000, cp("pięć tysięcy"_cp) + b4 + "00/100"},
      {12000, cp("dwanaście tysięcy"_cp) + b4 + "00/100"},
      {22000, cp("dwadzieścia dwa tysiące"_cp) + b4 + "00/100"},
      {101000, cp("sto jeden tysięcy"_cp) + b4 + "00/100"},
      {10, cp("dziesięć"_cp) + b4 + "00/100"},
      {11, cp("jedenaście"_cp) + b4 + "00/100"},
      {12, cp("dwanaście"_cp) + b4 + "00/100"},
      {13, cp("trzynaście"_cp) + b4 + "00/100"},
      {14, cp("czternaście"_cp) + b4 + "00/100"},
      {15, cp("piętnaście"_cp) + b4 + "00/100"},
      {16, cp("szesnaście"_cp) + b4 + "00/100"},
      {17, cp("siedemnaście"_cp) + b4 + "00/100"},
      {18, cp("osiemnaście"_cp) + b4 + "00/100"},
      {19, cp("dziewiętnaście"_cp) + b4 + "00/100"},
      {100, "sto" + b4 + "00/100"},
      {200, cp("dwieście"_cp) + b4 + "00/100"},
      {500, cp("pięćset"_cp) + b4 + "00/100"},
      {9999999999.99, cp("dziewięć miliardów dziewięćset dziewięćdziesiąt dziewięć milionów dziewięćset "
                         "dziewięćdziesiąt dziewięć tysięcy dziewięćset dziewięćdziesiąt dziewięć"_cp) +
                          b4 + "99/100"},
      {-1, ""},
      {10000000000.0, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(SLOWNIE(Value(c.amount)), c.words) << c.amount;
  // An argument that is text and not a number gives "0", not the empty string that an out-of-range
  // number gives.
  EXPECT_EQ(SLOWNIE(Value("12")), "0");
}

// With "ZLN", both units follow the number: "złoty" and "grosz" for one, "złote" and "groszy"
// after 2–4 (102, 22), "złotych" after 21 or 0, and "groszy" after 5, 12, 21 or 0. The label
// defaults to "Słownie" and is replaced when it is given.
TEST(AmountInWords, DeclinedZlotyAndGrosz) {
  struct Case {
    Value amount, label;
    std::string text;
  };
  const Case cases[] = {
      {Value(102.21), {}, cp("Słownie: sto dwa złote dwadzieścia jeden groszy"_cp)},
      {Value(0), {}, cp("Słownie: zero złotych zero groszy"_cp)},
      {Value(1.01), Value("Kwota"), cp("Kwota: jeden złoty jeden grosz"_cp)},
      // Computed a hair below three złoty: never "sto groszy".
      {Value(2.9999999), {}, cp("Słownie: trzy złote zero groszy"_cp)},
      {Value(22.05), {}, cp("Słownie: dwadzieścia dwa złote pięć groszy"_cp)},
      {Value(21.12), {}, cp("Słownie: dwadzieścia jeden złotych dwanaście groszy"_cp)},
  };
  for (const Case& c : cases) EXPECT_EQ(FORM_SLOWNIE(c.amount, Value("ZLN"), c.label), c.text) << c.amount.number();
}

// A step n stands for the power 10^n. ZAOK2GET(2) gives 100 and a text gives 0, GET2ZAOK(1000)
// gives 3, and ZAOKVAL(1234.56, 2) brings the amount to the step of 100, which is 1200.
TEST(AmountInWords, RoundingSteps) {
  EXPECT_EQ(ZAOK2GET(Value(2)), 100);
  EXPECT_EQ(ZAOK2GET(Value("x")), 0);
  EXPECT_EQ(GET2ZAOK(1000), 3);
  EXPECT_DOUBLE_EQ(ZAOKVAL(1234.56, 2), 1200);

  // Each case holds the value typed, whether ZAOKVALID accepts it, and what the field holds
  // afterwards. 5 becomes 10 and 0.03 becomes 0.1, while 1 and 100 stay as they are. 0 and -2 are
  // refused and left unchanged.
  struct Case {
    double entered;
    bool accepted;
    double kept;
  };
  for (const Case& c : {Case{5, true, 10}, Case{0.03, true, 0.1}, Case{1, true, 1}, Case{100, true, 100},
                        Case{0, false, 0}, Case{-2, false, -2}}) {
    Value v(c.entered);
    // ZAOKVALID works through the FieldAccess, so a value it changes shows up in v, which is what
    // the next check reads.
    FieldAccess f = field_access(v);
    EXPECT_EQ(ZAOKVALID(f), c.accepted) << c.entered;
    EXPECT_DOUBLE_EQ(v.number(), c.kept) << c.entered;
  }
}

TEST(AmountInWords, Voivodeships) {
  // The list has 16 names, each padded to 20 characters. Index 0, index 4 and the last index are
  // checked by name, and every entry is checked for length.
  const Value list = GETWOJ();
  ASSERT_EQ(list.arr().size(), 16u);
  EXPECT_EQ(list.arr()[0].text(), padr("DOLNOŚLĄSKIE"_cp, 20));
  EXPECT_EQ(list.arr()[4].text(), padr("ŁÓDZKIE"_cp, 20));
  EXPECT_EQ(list.arr()[15].text(), padr("ZACHODNIOPOMORSKIE", 20));
  for (const Value& v : list.arr()) EXPECT_EQ(v.text().size(), 20u);
}

using VoivodeshipPrompt = RegistersFixture;

// The prompt opens on the field's current entry, MAZOWIECKIE. One Down key moves to OPOLSKIE, and
// Enter writes that name into the field, padded to 20, and returns 8.
TEST_F(VoivodeshipPrompt, OpensOnTheCurrentValueAndPutsTheChoiceIntoTheField) {
  Value field(padr("MAZOWIECKIE", 20));
  FieldAccess f = field_access(field);
  con->script({Event::key(key::Down), Event::key(key::Enter)});
  EXPECT_EQ(PODAJWOJEW(f), 8);
  EXPECT_EQ(field.text(), padr("OPOLSKIE", 20));
  // If the box headed with the field's name was shown, the console returns a non-empty screen text
  // for it.
  const std::string& box = con->shown_with("Podpowiedź dla pola Województwo:");
  EXPECT_NE(box, "");

  // Esc returns 0 and leaves the field as the previous choice set it.
  con->script({Event::key(key::Esc)});
  EXPECT_EQ(PODAJWOJEW(f), 0);
  EXPECT_EQ(field.text(), padr("OPOLSKIE", 20));
}

}  // namespace
}  // namespace kpr
