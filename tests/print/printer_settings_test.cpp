// The margin check, the test page and the margin assistant.
#include <fstream>

#include "print_fixture.h"
#include "platform/core/number_format.h"
#include "ui/forms.h"
#include "run_program.h"

namespace kpr::print_testing {
namespace {

using MarginCheck = PrintFixture;

// Each case switches on some of the left, right, top and bottom flags. One margin gives the
// singular sentence "Margines … może"; several give the plural "Marginesy … mogą". The names are
// joined by commas without spaces, always in the order left, right, top, bottom.
TEST_F(MarginCheck, TheQuestionNamesTheMarginsOutsideInOneOrManyWords) {
  struct Case {
    bool l, r, t, b;
    std::string text;
  } cases[] = {
      {true, false, false, true, "Marginesy lewy,dolny mogą leżeć poza obszarem drukowania."},
      {true, false, false, false, "Margines lewy może leżeć poza obszarem drukowania."},
      {false, true, false, false, "Margines prawy może leżeć poza obszarem drukowania."},
      {false, false, true, false, "Margines górny może leżeć poza obszarem drukowania."},
      {true, true, true, true, "Marginesy lewy,prawy,górny,dolny mogą leżeć poza obszarem drukowania."},
  };
  for (const Case& c : cases) EXPECT_EQ(margin_question(c.l, c.r, c.t, c.b), cp::from_utf8(c.text)) << c.text;
}

TEST_F(MarginCheck, PowrotPutsTheMarginsBackAndDomyslnyTakesThePrintableArea) {
  // 5 mm (59 pixels) of unprintable edge all round.
  recording_geometry() = PageGeometry{2480, 3508, 59, 59, 2480 - 118, 3508 - 118, 300, 300};
  select_printer_name("Biuro");
  ASSERT_TRUE(WININITPRN());
  auto p = std::dynamic_pointer_cast<Win_StdPrn>(current_printer_object());
  const double left = p->left, right = p->right, top = p->top, bottom = p->bottom;
  // Against the 5 mm edge, the 1 mm left and 2 mm bottom margins fall outside. The 10 mm right and
  // top margins do not, so the question names only "lewy,dolny".
  PRNCONFGET(prn::MarginLeft, Value(1));    // inside the edge
  PRNCONFGET(prn::MarginRight, Value(10));  // inside the page
  PRNCONFGET(prn::MarginTop, Value(10));
  PRNCONFGET(prn::MarginBottom, Value(2));  // inside the edge
  // Answer 1 picks "Powrót": check_margins fails and the printer object's margins stay as they
  // were.
  answers = {1};
  EXPECT_FALSE(check_margins(*p, "LRTB", true));
  ASSERT_EQ(alerts.size(), 1u);
  EXPECT_EQ(alerts[0].text, cp::from_utf8("Marginesy lewy,dolny mogą leżeć poza obszarem drukowania."));
  EXPECT_EQ(alerts[0].buttons, (std::vector<std::string>{cp::from_utf8("Powrót"), cp::from_utf8("Domyślny"),
                                                         cp::from_utf8("Zatwierdź")}));
  EXPECT_EQ(p->left, left);
  EXPECT_EQ(p->right, right);
  EXPECT_EQ(p->top, top);
  EXPECT_EQ(p->bottom, bottom);
  // Answer 2 picks "Domyślny": the object takes the printable area. Left becomes 59 and bottom
  // becomes 59+3508−118 = 3449, and all four stored margins become 5 mm.
  answers = {2};
  EXPECT_TRUE(check_margins(*p, "LRTB", true));
  EXPECT_EQ(p->left, 59);
  EXPECT_EQ(p->bottom, 59 + 3508 - 118);
  EXPECT_EQ(PRNCONFGET(prn::MarginLeft).number(), 5);
  EXPECT_EQ(PRNCONFGET(prn::MarginRight).number(), 5);
  EXPECT_EQ(PRNCONFGET(prn::MarginTop).number(), 5);
  EXPECT_EQ(PRNCONFGET(prn::MarginBottom).number(), 5);
  // Without the question the check passes and the values stay.
  PRNCONFGET(prn::MarginLeft, Value(1));
  alerts.clear();
  // When asked nothing, a 1 mm left margin is applied as is: 1/25.4·300 ≈ 11.8 pixels, which lands
  // as 11.
  EXPECT_TRUE(check_margins(*p, "L", false));
  EXPECT_TRUE(alerts.empty());
  EXPECT_EQ(p->left, 11);
}

// page_text clears the graphics device factory and prints the test page, then writes the last
// spooled job's bytes to test.pdf. It returns pdftotext's layout text, or "(no job)" so that a
// failed find shows why.
struct TestPage : PrintFixture {
  // The test page of the record's printer into a real PDF; its text.
  std::string page_text() {
    set_graphics_device_factory(nullptr);
    WINTSTRPT();
    if (spool->jobs.empty()) return "(no job)";
    std::ofstream(work / "test.pdf", std::ios::binary) << spool->jobs.back().bytes;
    return run_program({"pdftotext", "-layout", (work / "test.pdf").string(), "-"});
  }
};

TEST_F(TestPage, ThePageShowsItsNumberedLinesPolishLettersAndTheMarginMarks) {
  if (!program_exists("pdftotext")) GTEST_SKIP() << "pdftotext is not installed (poppler-utils)";
  // Character set 300 is shown as a row of asterisks, while a known set is printed by name (next
  // test).
  PRNCONFGET(prn::Device, Value("Igla"));
  PRNCONFGET(prn::CharSet, Value(300));
  select_printer_name("Biuro");
  std::string text = page_text();
  EXPECT_NE(text.find("001) Początek testu"), std::string::npos) << text;
  EXPECT_NE(text.find("Drukarka: Igla, użytkownik: "), std::string::npos) << text;
  EXPECT_NE(text.find("Zestaw znaków: *****************"), std::string::npos) << text;
  // pdftotext spaces the columns its own way; the letters come out whole.
  EXPECT_NE(text.find("|ąćęłńóśżź"), std::string::npos) << text;
  EXPECT_NE(text.find("|ĄĆĘŁŃÓŚŻŹ"), std::string::npos) << text;
  EXPECT_NE(text.find("|01234567890 |"), std::string::npos) << text;
  EXPECT_NE(text.find("symulacja wydruku w pogrubionym oraz pochylonym trybie 17 CPI"), std::string::npos) << text;
  EXPECT_NE(text.find("Koniec testu >>> Ustawiony dolny margines"), std::string::npos) << text;
  EXPECT_NE(text.find(">>>Ustawiony górny margines"), std::string::npos) << text;
  EXPECT_EQ(spool->jobs.back().request.queue, "Igla");
  EXPECT_EQ(spool->jobs.back().request.title, "Strona testowa");
  // The printer selected before is selected again.
  EXPECT_EQ(selected_printer_name(), "Biuro");
  EXPECT_FALSE(current_printer_object());
}

TEST_F(TestPage, AKnownCharacterSetIsNamedAndABottomMarginLeavesItsMark) {
  if (!program_exists("pdftotext")) GTEST_SKIP() << "pdftotext is not installed (poppler-utils)";
  PRNCONFGET(prn::Device, Value("Biuro"));
  // A 20 mm bottom margin puts its mark on a line of its own rather than after "Koniec testu".
  PRNCONFGET(prn::MarginBottom, Value(20));
  std::string text = page_text();
  EXPECT_NE(text.find("Zestaw znaków: EASTEUROPE_CHARSET"), std::string::npos) << text;
  EXPECT_NE(text.find(">>>Ustawiony dolny margines"), std::string::npos) << text;
  EXPECT_EQ(text.find("Koniec testu >>>"), std::string::npos) << text;
}

// A dot-matrix printer (type 1) gets raw bytes in the spool, not a PDF. Each density line is
// preceded by the driver's control code and ended with CR LF.
TEST_F(TestPage, ADotMatrixTestPageWritesEachDensity) {
  driver_file(four_line_driver_file());
  PRNCONFGET(prn::Type, Value(1));
  PRNCONFGET(prn::Driver, Value("IGLA24"));
  PRNCONFGET(prn::Device, Value("Igla"));
  PRNCONFGET(prn::Length, Value(40));
  WINTSTRPT();
  ASSERT_EQ(spool->jobs.size(), 1u);
  const std::string& b = spool->jobs[0].bytes;
  EXPECT_NE(b.find("Sterownik: IGLA24\r\n\x12wydruk w trybie 10 CPI\r\n\x1bMwydruk w trybie 12 CPI\r\n"),
            std::string::npos);
  EXPECT_NE(b.find("Koniec testu"), std::string::npos);
  EXPECT_NE(b.find("|\xB9\xE6\xEA\xB3\xF1\xF3\x9C\xBF\x9F   |"), std::string::npos);  // in code page 1250
}

using MarginAssistant = PrintFixture;

TEST_F(MarginAssistant, ColumnsAndRowsSeenOnThePageBecomeMargins) {
  struct Case {
    int left_col, right_col, top_row, bottom_row;
    double left, right, top, bottom;
  } cases[] = {{1, 82, 1, 70, 0, 0, 0, 0}, {3, 80, 2, 65, 6, 6, 5, 22}};
  for (const Case& c : cases) {
    PRNCONFGET(prn::Device, Value("Biuro"));
    // The margins are reset before each case, so the second case's results cannot come from the
    // first.
    for (int n : {prn::MarginLeft, prn::MarginRight, prn::MarginTop, prn::MarginBottom}) PRNCONFGET(n, Value(0));
    // Each number the user reads off the page is typed after Ctrl+Y and ended with Enter, in the
    // order left column, right column, top row, bottom row.
    auto type = [&](int v) {
      console_->push_key(key::CtrlY);
      console_->push_text(std::to_string(v));
      console_->push_key(key::Enter);
    };
    type(c.left_col);
    type(c.right_col);
    type(c.top_row);
    type(c.bottom_row);
    // Answer 1 accepts the suggestion shown in the last alert, which stores the margins.
    answers = {1};
    alerts.clear();
    WINASSISTRPT("Biuro");
    ASSERT_FALSE(alerts.empty());
    EXPECT_NE(alerts.back().text.find(" Lewy margines: " + str(c.left, 4, 0)), std::string::npos) << alerts.back().text;
    EXPECT_EQ(PRNCONFGET(prn::MarginLeft).number(), c.left);
    EXPECT_EQ(PRNCONFGET(prn::MarginRight).number(), c.right);
    EXPECT_EQ(PRNCONFGET(prn::MarginTop).number(), c.top);
    EXPECT_EQ(PRNCONFGET(prn::MarginBottom).number(), c.bottom);
  }
}

}  // namespace
}  // namespace kpr::print_testing

namespace kpr::print_testing {
namespace {

TEST_F(MarginAssistant, ZatwierdzSetsTheDialogsMarginFieldsToo) {
  PRNCONFGET(prn::Device, Value("Biuro"));
  std::vector<std::shared_ptr<Value>> cells;
  Array fields;
  // Four numeric fields "M0" to "M3" with picture "9999" are each bound to a shared cell. Passing
  // them to the assistant lets an accepted suggestion fill the dialog's fields as well.
  for (int i = 0; i < 4; ++i) {
    cells.push_back(std::make_shared<Value>(Value(0)));
    fields.push_back(ALERTGET(cell_block(cells.back()), "M" + std::to_string(i), "9999"));
  }
  for (const char* v : {"3", "80", "2", "65"}) {
    console_->push_key(key::CtrlY);
    console_->push_text(v);
    console_->push_key(key::Enter);
  }
  answers = {1};
  // The assistant works on "Biuro" but must leave "Igla" selected afterwards.
  select_printer_name("Igla");
  WINASSISTRPT("Biuro", Value::array(fields));
  EXPECT_EQ(cells[0]->number(), 6);
  EXPECT_EQ(cells[1]->number(), 6);
  EXPECT_EQ(cells[2]->number(), 5);
  EXPECT_EQ(cells[3]->number(), 22);
  EXPECT_EQ(selected_printer_name(), "Igla");
  // A cancelled suggestion changes nothing.
  for (int n : {prn::MarginLeft, prn::MarginRight, prn::MarginTop, prn::MarginBottom}) PRNCONFGET(n, Value(0));
  for (const char* v : {"3", "80", "2", "65"}) {
    console_->push_key(key::CtrlY);
    console_->push_text(v);
    console_->push_key(key::Enter);
  }
  // Answer 2 declines, so the margins reset to 0 stay 0.
  answers = {2};
  WINASSISTRPT("Biuro");
  EXPECT_EQ(PRNCONFGET(prn::MarginLeft).number(), 0);
}

TEST_F(TestPage, TheTestFormNeedsItsFile) {
  PRNCONFGET(prn::Device, Value("Biuro"));
  select_printer_name("Igla");
  WINTSTFRM();
  // Without the form file, the printer selection is left untouched.
  EXPECT_EQ(last_alert(), "Brak testowego formularza \\TQ\\INSTAL\\{frmtest.DBF");
  EXPECT_EQ(selected_printer_name(), "Igla");
  std::ofstream(install / "{frmtest.DBF") << "x";
  std::vector<std::string> forms;
  // A stub W_FORM records its first argument and whether output then goes to the printer. This
  // lets the test see how the form is called without printing one.
  functions::add("W_FORM", [&](std::span<Value> a) -> Value {
    forms.push_back(arg(a, 1).text() + (output_device() == OutputDevice::Printer ? " on the printer" : ""));
    return {};
  });
  WINTSTFRM();
  // The form is named without the brace and extension, and it runs with output on the printer;
  // output is back on the screen afterwards.
  EXPECT_EQ(forms, (std::vector<std::string>{"\\TQ\\INSTAL\\frmtest on the printer"}));
  EXPECT_EQ(output_device(), OutputDevice::Screen);
}

}  // namespace
}  // namespace kpr::print_testing
