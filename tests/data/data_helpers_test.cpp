
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <fstream>

#include "data/table_dictionary.h"
#include "data/table_helpers.h"
#include "framework/settings/typed_value_text.h"
#include "platform/core/cp852.h"
#include "platform/core/dates.h"
#include "platform/core/functions.h"
#include "platform/core/settings.h"
#include "tests/framework/test_support.h"

using namespace kpr;
using kpr::testing::deep_equal;
using kpr::testing::TempDrive;

namespace {

Date D(int y, int m, int d) { return make_date(y, m, d); }

}  // namespace

TEST(Periods, BoundaryTable) {
  struct Case {
    const char* what;
    Date (*f)(Date);
    Date in, want;
  } cases[] = {
      {"BEGINMONTH", BEGINMONTH, D(2024, 2, 15), D(2024, 2, 1)},
      {"ENDMONTH", ENDMONTH, D(2024, 2, 15), D(2024, 2, 29)},
      {"ENDMONTH", ENDMONTH, D(2023, 2, 1), D(2023, 2, 28)},
      {"ENDMONTH", ENDMONTH, D(2023, 12, 31), D(2023, 12, 31)},
      {"BEGINKWART", BEGINKWART, D(2023, 3, 31), D(2023, 1, 1)},
      {"BEGINKWART", BEGINKWART, D(2023, 5, 17), D(2023, 4, 1)},
      {"BEGINKWART", BEGINKWART, D(2023, 9, 1), D(2023, 7, 1)},
      {"BEGINKWART", BEGINKWART, D(2023, 12, 31), D(2023, 10, 1)},
      {"ENDKWART", ENDKWART, D(2023, 1, 1), D(2023, 3, 31)},
      {"ENDKWART", ENDKWART, D(2023, 4, 1), D(2023, 6, 30)},
      {"ENDKWART", ENDKWART, D(2023, 8, 31), D(2023, 9, 30)},
      {"ENDKWART", ENDKWART, D(2023, 10, 1), D(2023, 12, 31)},
      // 2024-06-02 is a Sunday, 2024-06-07 a Friday, 2024-06-08 a Saturday.
      {"BEGINWEEK", BEGINWEEK, D(2024, 6, 2), D(2024, 6, 2)},
      {"BEGINWEEK", BEGINWEEK, D(2024, 6, 8), D(2024, 6, 2)},
      {"BEGINWEEK", BEGINWEEK, D(2024, 6, 3), D(2024, 6, 2)},
      {"ENDWEEK", ENDWEEK, D(2024, 6, 8), D(2024, 6, 8)},
      {"ENDWEEK", ENDWEEK, D(2024, 6, 7), D(2024, 6, 7)},
      {"ENDWEEK", ENDWEEK, D(2024, 6, 2), D(2024, 6, 7)},
      {"ENDWEEK", ENDWEEK, D(2024, 6, 6), D(2024, 6, 7)},
      {"ENDWEEK", ENDWEEK, D(2024, 6, 9), D(2024, 6, 14)},
      {"BOD", BOD, D(2023, 2, 10), D(2023, 2, 1)},
      {"BOD", BOD, D(2023, 2, 11), D(2023, 2, 11)},
      {"BOD", BOD, D(2023, 2, 25), D(2023, 2, 21)},
      {"EOD", EOD, D(2023, 2, 1), D(2023, 2, 10)},
      {"EOD", EOD, D(2023, 2, 20), D(2023, 2, 20)},
      {"EOD", EOD, D(2023, 2, 25), D(2023, 2, 28)},
      {"EOD", EOD, D(2024, 1, 21), D(2024, 1, 31)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.f(c.in), c.want) << c.what << " " << dtos(c.in);
    EXPECT_TRUE(c.f(Date{}).empty()) << c.what;
  }
}

TEST(Periods, DateTexts) {
  settings().date_format = "yy.mm.dd";
  EXPECT_EQ(DATALL(Value(D(2014, 4, 1))), "2014.04.01");
  EXPECT_EQ(DATALL(Value(D(2014, 4, 1)), "dd-mm-yyyy"), "01-04-2014");
  EXPECT_EQ(DATALL(Value("tekst")), "tekst");
  EXPECT_EQ(DATALL(Value(5)), "");
  EXPECT_EQ(settings().date_format, "yy.mm.dd");

  Value fallback = "none";
  EXPECT_EQ(date_in_text("Faktura 24.03.15 nr 7", fallback).date(), D(2024, 3, 15));
  // The first dot that gives no date is passed over.
  EXPECT_EQ(date_in_text("v1.2 z dnia 23.11.30 ", fallback).date(), D(2023, 11, 30));
  EXPECT_EQ(date_in_text("bez daty", fallback).text(), "none");
  EXPECT_EQ(date_in_text("84.12.31 xx", fallback).text(), "none");  // 1984: before 1985
  settings().date_format = "yyyy.mm.dd";
  EXPECT_EQ(date_in_text("x 1984.12.31 y", fallback).text(), "none");  // 84.12.31 is 1984
  settings().date_format = "dd.mm.yy";
  EXPECT_EQ(date_in_text("Wplata 15.01.24 r.", fallback).date(), D(2024, 1, 15));
  Date soon = Date{today().jd + 14};
  std::string text = "o " + dtoc(soon) + " !";
  EXPECT_EQ(date_in_text(text, fallback).date(), soon);
  text = "o " + dtoc(Date{today().jd + 15}) + " !";
  EXPECT_EQ(date_in_text(text, fallback).text(), "none");
  settings().date_format = "yy.mm.dd";

  register_period_functions();
  std::vector<Value> a = {D(2024, 2, 15)};
  EXPECT_EQ(functions::call("ENDMONTH", a).date(), D(2024, 2, 29));
  std::vector<Value> bad = {"2024.02.15"};
  EXPECT_TRUE(functions::call("ENDMONTH", bad).date().empty());
  ASSERT_NE(functions::find_for_expression("BOD"), nullptr);
}

TEST(Dictionary, KeepsInsertionOrderAndCopies) {
  Value d = DICTNEW();
  EXPECT_TRUE(DICTPUT(d, "b", 1).is_nil());
  EXPECT_TRUE(DICTPUT(d, "a", make_array({1, 2})).is_nil());
  EXPECT_TRUE(DICTPUT(d, 5, "five").is_nil());
  EXPECT_TRUE(DICTPUT(d, "a ", "blank").is_nil());  // another key: lengths differ

  // Replacing keeps the position and answers the old pair.
  Value old = DICTPUT(d, "b", 2);
  EXPECT_TRUE(deep_equal(old, make_array({"b", 1})));
  EXPECT_TRUE(deep_equal(DICTKEY(at(d, 1)), "b"));
  EXPECT_EQ(DICTVALUE(at(d, 1)).number(), 2);
  ASSERT_EQ(d.arr().size(), 4u);

  // What comes out is a copy.
  Value list = DICTSCAN(d, "a");
  at_ref(list, 1) = 99;
  EXPECT_EQ(at(DICTSCAN(d, "a"), 1).number(), 1);
  // What goes in is a copy.
  Value pair = make_array({"c", make_array({7})});
  DICTPUTPAIR(d, pair);
  at_ref(at_ref(pair, 2), 1) = 8;
  EXPECT_EQ(at(DICTSCAN(d, "c"), 1).number(), 7);

  EXPECT_EQ(DICTSCAN(d, 5).text(), "five");
  EXPECT_TRUE(DICTSCAN(d, "5").is_nil());
  EXPECT_TRUE(DICTSCAN(d, "x").is_nil());

  // Removing the first key moves the others up.
  Value removed = DICTREMOVE(d, "b");
  EXPECT_TRUE(deep_equal(removed, make_array({"b", 2})));
  ASSERT_EQ(d.arr().size(), 4u);
  EXPECT_EQ(DICTKEY(at(d, 1)).text(), "a");
  EXPECT_EQ(DICTKEY(at(d, 4)).text(), "c");
  EXPECT_TRUE(DICTREMOVE(d, "b").is_nil());

  // Changing a key keeps the position; an absent key changes nothing.
  Value changed = DICTCHANGE(d, 5, "pięć"_cp, 55);
  EXPECT_TRUE(deep_equal(changed, make_array({5, "five"})));
  EXPECT_EQ(DICTKEY(at(d, 2)).text(), "pięć"_cp);
  EXPECT_TRUE(DICTCHANGE(d, "zz", "y", 1).is_nil());
  EXPECT_EQ(d.arr().size(), 4u);

  std::string order;
  DICTEVAL(d, Value::block([&](std::span<Value> a) {
    order += arg(a, 2).text() + "=" + arg(a, 1).type_letter() + ";";
    return Value();
  }));
  EXPECT_EQ(order, std::string("a=A;pięć=N;a =C;c=A;"_cp));

  // Not a dictionary: nothing changes and nothing breaks.
  Value none;
  EXPECT_TRUE(DICTPUT(none, "k", 1).is_nil());
  EXPECT_TRUE(none.is_nil());
  EXPECT_TRUE(DICTSCAN(none, "k").is_nil());
}

TEST(Dictionary, FileRoundTripAndFailures) {
  settings().date_format = "yy.mm.dd";
  TempDrive dir;
  Value d = DICTNEW();
  DICTPUT(d, "data", D(2024, 3, 1));
  DICTPUT(d, "lista", make_array({"a;b c", 1.5}));
  ASSERT_TRUE(DICTWRITE("T:\\SLOWNIK.MEM", d));
  Value back = DICTNEW();
  ASSERT_TRUE(DICTREAD(dir / "SLOWNIK.MEM", back));
  EXPECT_TRUE(deep_equal(back, d));

  // Not a list, missing, damaged: false and the caller's dictionary stays.
  ASSERT_TRUE(WRITEARRAY(dir / "n.mem", 5));
  for (const char* name : {"n.mem", "missing.mem"}) {
    Value mine = DICTNEW();
    DICTPUT(mine, "k", 1);
    EXPECT_FALSE(DICTREAD(dir / name, mine)) << name;
    EXPECT_EQ(DICTSCAN(mine, "k").number(), 1) << name;
  }
  std::ofstream(dir / "cut.mem") << "A2 A2 C1 kN1 1A2 C1";
  Value mine = DICTNEW();
  EXPECT_FALSE(DICTREAD(dir / "cut.mem", mine));
  EXPECT_TRUE(mine.is_array());

  register_dictionary_functions();
  std::vector<Value> args = {"T:\\SLOWNIK.MEM", Value()};
  EXPECT_TRUE(functions::call("DICTREAD", args).logical());
  EXPECT_TRUE(deep_equal(args[1], d));
}

TEST(BitSet, Operations) {
  uint32_t s = BNEW();
  s = BON(s, 1 | 4);
  EXPECT_EQ(s, 5u);
  EXPECT_TRUE(BISON(s, 4 | 8));
  EXPECT_FALSE(BISON(s, 2 | 8));
  s = BOFF(s, 1);
  EXPECT_EQ(s, 4u);
  EXPECT_EQ(BB2S(0x01020304), std::string("\x04\x03\x02\x01", 4));
  EXPECT_EQ(BB2S(0), std::string(4, '\0'));
  EXPECT_EQ(BS2B(BB2S(0x80000001u)), 0x80000001u);
  EXPECT_EQ(BS2B("\x05"), 5u);

  register_bit_set_functions();
  std::vector<Value> on = {0, 2147483648.0};
  Value big = functions::call("BON", on);
  EXPECT_EQ(big.number(), 2147483648.0);
  std::vector<Value> text = {big};
  EXPECT_EQ(functions::call("BB2S", text).text(), std::string("\0\0\0\x80", 4));
}

TEST(Extension, DefaultExtensions) {
  struct Case {
    std::string name, ext, want;
  } cases[] = {
      {"DANE", "", "DANE.DBF"},
      {"C:\\X.Y\\DANE1", "", "C:\\X.Y\\DANE1.DBF"},
      {"ARCH.ZIP", "", "ARCH.ZIP"},
      {"KPR", "NTX", "KPR.NTX"},
      {"DANE    ", "", "DANE.DBF    "},  // trailing blanks move behind
      {"C:\\KPR\\", "", "C:\\KPR\\"},    // a directory, no file name
      {"A.B\\CD", "", "A.B\\CD.DBF"},
      {"X.DB", "", "X.DB"},
      {"", "", ""},
      {"   ", "", "   "},
  };
  for (auto c : cases) {
    std::string name = c.name;
    std::string& r = c.ext.empty() ? EXTENSION(name) : EXTENSION(name, c.ext);
    EXPECT_EQ(name, c.want) << c.name;
    EXPECT_EQ(&r, &name);
  }
  register_extension_function();
  std::vector<Value> a = {"DANE"};
  EXPECT_EQ(functions::call("EXTENSION", a).text(), "DANE.DBF");
  EXPECT_EQ(a[0].text(), "DANE.DBF");  // in place
  std::vector<Value> n = {5};
  EXPECT_EQ(functions::call("EXTENSION", n).number(), 5);
}

// The creation check finds out without making the file: a process killed
// in the middle leaves no empty file where a batch or a copy is expected.
TEST(CreationCheck, AnswersWithoutEverNamingAFile) {
  TempDrive drive;
  std::ofstream(drive.path / "STARY.DBF") << "x";
  const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  ASSERT_GE(::inotify_add_watch(watch, drive.str().c_str(), IN_CREATE | IN_MOVED_TO), 0);
  struct Case {
    const char* name;
    bool creatable;
  };
  for (const Case c : {Case{"T:\\NOWY.DBF", true}, Case{"T:\\STARY.DBF", true}, Case{"T:\\BRAK\\NOWY.DBF", false},
                       Case{"T:\\NO*WY.DBF", false}})
    EXPECT_EQ(CAN_CREATE(c.name), c.creatable) << c.name;
  char events[4096];
  EXPECT_LE(::read(watch, events, sizeof events), 0) << "a file was made in the directory";
  ::close(watch);
  EXPECT_EQ(drive.entries(), 0u) << "an existing file is erased, no new one is left";
}
