// The code tables by number, the driver file and the splitting of printer
// text.
#include "print_fixture.h"

namespace kpr::print_testing {
namespace {

using CodeTables = PrintFixture;

TEST_F(CodeTables, TheTokenTableAnswersTokensAndControlCodesOffLeaveOnlyLineAndPage) {
  EXPECT_EQ(PRNPARGET(5), "~~NL    ");
  EXPECT_EQ(PRNPARGET(6), "~~NP    ");
  EXPECT_EQ(PRNPARGET(11), "~~BON   ");
  EXPECT_EQ(PRNPARGET(26), "~~DRAFT ");
  EXPECT_EQ(PRNPARGET(27), "");  // beyond the table
  PRNCONFGET(prn::Codes, Value(false));
  EXPECT_EQ(PRNPARGET(11), "");
  EXPECT_EQ(PRNPARGET(7), "");
  EXPECT_EQ(PRNPARGET(5), "~~NL    ");
  EXPECT_EQ(PRNPARGET(6), "~~NP    ");
  PRNCONFGET(prn::Codes, Value(true));
  // A second argument replaces the entry after answering the old one.
  EXPECT_EQ(PRNPARGET(11, Value("~~XX    ")), "~~BON   ");
  EXPECT_EQ(PRNPARGET(11), "~~XX    ");
  WINCHNG2FILE();
  EXPECT_EQ(PRNPARGET(5), "\r\n");
  EXPECT_EQ(PRNPARGET(6), "\f\r");
  EXPECT_EQ(PRNPARGET(7), "");
  WINCHNG2PRN();
  EXPECT_EQ(PRNPARGET(11), "~~BON   ");
  Value labels = PRNPARINTER(2), numbers = PRNPARINTER(3);
  ASSERT_EQ(labels.arr().size(), 22u);
  EXPECT_EQ(labels.arr().front().text(), "Zmiana wiersza");
  EXPECT_EQ(labels.arr().back().text(), std::string("Jakość Draft"_cp));
  EXPECT_EQ(numbers.arr().front().number(), 5);
  EXPECT_EQ(numbers.arr().back().number(), 26);
}

TEST_F(CodeTables, USTAW_SETPRNSwitchesTheTableWithTheDestination) {
  ASSERT_TRUE(USTAW_SETPRN(Value("wydruk")));
  EXPECT_EQ(PRNPARGET(5), "\r\n");
  EXPECT_EQ(PRNCONFGET(1).text(), "wydruk");
  ASSERT_TRUE(USTAW_SETPRN(Value("Igla")));  // an installed queue
  EXPECT_FALSE(print_destination().to_file);
  EXPECT_EQ(PRNPARGET(5), "~~NL    ");
}

TEST_F(CodeTables, ADriverLoadsItsBytesAndLabels) {
  driver_file(four_line_driver_file());
  ASSERT_TRUE(PRNGETDOTDRIVER("IGLA24"));
  EXPECT_EQ(PRNPARGET(1), "IGLA24");
  EXPECT_EQ(PRNPARGET(3), "\x1b@");
  EXPECT_EQ(PRNPARGET(5), "\r\n");
  EXPECT_EQ(PRNPARGET(6), "\x0c");
  EXPECT_EQ(PRNPARGET(10), "\x1bM\x0f");
  EXPECT_EQ(PRNPARGET(code::BoldOn), "\x1b" "E");
  EXPECT_EQ(PRNPARGET(13), "");  // beyond the driver's 12 entries
  Value labels = PRNPARINTER(2), numbers = PRNPARINTER(3);
  ASSERT_EQ(labels.arr().size(), 8u);
  EXPECT_EQ(labels.arr()[0].text(), "Zmiana wiersza");
  EXPECT_EQ(labels.arr()[6].text(), std::string("Pogrubienie - początek"_cp));
  EXPECT_EQ(numbers.arr()[6].number(), 7);
  Value list = WINDOTDRVRSLIST();
  ASSERT_EQ(list.arr().size(), 2u);
  EXPECT_EQ(at(list.arr()[0], 1).text(), std::string("Igłowa 24"_cp));
  EXPECT_EQ(at(list.arr()[0], 2).text(), "IGLA24");
}

TEST_F(CodeTables, AnExactCodeWinsOverALongerOneThatBeginsWithIt) {
  for (bool longer_first : {true, false}) {
    driver_file(four_line_driver_file(longer_first));
    ASSERT_TRUE(PRNGETDOTDRIVER("IGLA"));
    EXPECT_EQ(PRNPARGET(1), "IGLA") << longer_first;
    EXPECT_EQ(PRNPARGET(3), "\x1b@\x1b" "0") << longer_first;
    ASSERT_TRUE(PRNGETDOTDRIVER("IGLA24"));
    EXPECT_EQ(PRNPARGET(1), "IGLA24") << longer_first;
  }
  // A shortened code of an old record still finds its driver.
  ASSERT_TRUE(PRNGETDOTDRIVER("IGLA2"));
  EXPECT_EQ(PRNPARGET(1), "IGLA24");
}

TEST_F(CodeTables, AnUnknownCodeAndAMissingFileSaySoAndLeaveTheTableEmpty) {
  driver_file(four_line_driver_file());
  EXPECT_FALSE(PRNGETDOTDRIVER("XYZ"));
  EXPECT_EQ(last_alert(), "Nieznany sterownik drukarki: XYZ");
  EXPECT_EQ(PRNPARGET(5), "");
  fs::remove(install / "PRINTERS.CFG");
  EXPECT_FALSE(PRNGETDOTDRIVER("IGLA24"));
  EXPECT_EQ(last_alert(), std::string("U W A G A;;Brak lub brak dostępu do zbioru sterowników drukarek;"_cp) +
                              "\\TQ\\INSTAL\\PRINTERS.CFG" + std::string(";Wydruki będą nieprawidłowe !"_cp));
  vars::declare_public("DIRINST", Value("C:\\INNY\\"));
  EXPECT_FALSE(PRNGETDOTDRIVER("IGLA24"));
  EXPECT_NE(last_alert().find("C:\\INNY\\PRINTERS.CFG;"), std::string::npos);
}

TEST_F(CodeTables, PrinterTextSplitsIntoPiecesWithTheTokensAfterThem) {
  struct Case {
    std::string text;
    std::vector<std::pair<std::string, std::vector<std::string>>> pieces;
  } cases[] = {
      {"ab~~BON   cd~~BOFF  ", {{"ab", {"~~BON   "}}, {"cd", {"~~BOFF  "}}}},
      {"~~NL    ~~NP    x", {{"", {"~~NL    ", "~~NP    "}}, {"x", {}}}},
      {"abc~~", {{"abc", {"~~"}}}},
      {"plain", {{"plain", {}}}},
      {"", {}},
  };
  for (const Case& c : cases) {
    auto got = split_printer_text(c.text);
    ASSERT_EQ(got.size(), c.pieces.size()) << c.text;
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].text, c.pieces[i].first) << c.text;
      EXPECT_EQ(got[i].tokens, c.pieces[i].second) << c.text;
    }
  }
}

}  // namespace
}  // namespace kpr::print_testing
