// The page printer's geometry, tokens and document on the recording device
// (300 dpi, 2480 x 3508 pixels, no unprintable edges).
#include "print_fixture.h"

#include <algorithm>

namespace kpr::print_testing {
namespace {

struct PagePrinter : PrintFixture {
  std::shared_ptr<Win_StdPrn> printer() {
    select_printer_name("Biuro");
    EXPECT_TRUE(WININITPRN());
    auto p = std::dynamic_pointer_cast<Win_StdPrn>(current_printer_object());
    EXPECT_TRUE(p);
    return p;
  }
  // The recorded calls from the first that begins with `from`.
  std::vector<std::string> calls_since(size_t from) const {
    return std::vector<std::string>(drawn().begin() + long(from), drawn().end());
  }
};

TEST_F(PagePrinter, MarginsInMillimetresFollowThePixelFormulas) {
  auto p = printer();
  EXPECT_EQ(p->SetLeftMarginMM(Value(10)), 118);
  EXPECT_EQ(p->left, 118);
  EXPECT_EQ(p->SetLeftMarginMM(), 10);
  EXPECT_EQ(p->SetRightMarginMM(Value(10)), 2362);
  EXPECT_EQ(p->right, 2362);
  EXPECT_EQ(p->SetRightMarginMM(), 10);
  EXPECT_EQ(p->SetTopMarginMM(Value(20)), 236);
  EXPECT_EQ(p->SetTopMarginMM(), 20);
  EXPECT_EQ(p->SetBottomMarginMM(Value(0)), 3508);
  EXPECT_EQ(p->SetBottomMarginMM(), 0);
  // A right margin left of the left margin is not taken.
  p->SetRightMarginMM(Value(205));
  EXPECT_EQ(p->right, 2362);
  EXPECT_EQ(p->SetMarginMM(3, {}), 20);
  // Rows and columns inside the margins: cells of 30 x 50.
  EXPECT_EQ(p->MaxCol(), int((2362 - 118 + 1) / 30) - 1);
  EXPECT_EQ(p->MaxRow(), int((3508 - 236 + 1) / 50) - 1);
  p->SetPrc(2, 3);
  EXPECT_EQ(p->x, 3 * 30 + 118);
  EXPECT_EQ(p->y, 2 * 50 + 236);
  EXPECT_EQ(p->PRow(), 2);
  EXPECT_EQ(p->PCol(), 3);
}

TEST_F(PagePrinter, CreatingTheObjectWritesTheEffectiveValuesBack) {
  PRNCONFGET(prn::MarginLeft, Value(10));
  PRNCONFGET(prn::MarginRight, Value(10));
  PRNCONFGET(prn::Points, Value(12));
  auto p = printer();
  EXPECT_EQ(PRNCONFGET(prn::Name).text(), "Biuro");
  EXPECT_EQ(PRNCONFGET(prn::Font).text(), "Courier New CE");
  EXPECT_EQ(PRNCONFGET(prn::Points).number(), 12);
  EXPECT_EQ(PRNCONFGET(prn::Cpi).number(), 10);
  EXPECT_EQ(PRNCONFGET(prn::Paper).number(), 9);
  EXPECT_EQ(PRNCONFGET(prn::Quality).number(), 300);
  // The last column and row index, not the counts.
  EXPECT_EQ(PRNCONFGET(prn::Width).number(), int((2362 - 118 + 1) / 30) - 1);
  EXPECT_EQ(PRNCONFGET(prn::Length).number(), int((3508 + 1) / 50) - 1);
  EXPECT_EQ(PRNCONFGET(prn::MarginLeft).number(), 10);
  EXPECT_EQ(PRNCONFGET(prn::MarginRight).number(), 10);
  EXPECT_EQ(PRNCONFGET(prn::MarginTop).number(), 0);
  // 73 columns at 10 characters per inch.
  EXPECT_DOUBLE_EQ(GETLENPAGEINCH(), 7.3);
  EXPECT_EQ(p->line_height, 50);  // the font's character height
  EXPECT_TRUE(GETDEFPRINTER().is_object());
  EXPECT_EQ(GETDEFPRINTERNAME(), "Biuro");
  WINENDPRN();
  EXPECT_TRUE(GETDEFPRINTER().is_nil());
  EXPECT_FALSE(local_printer());
}

TEST_F(PagePrinter, AShortRecordIsCompletedWithTheDefaultsOfItsMissingTail) {
  Value shortened = make_array({Value("LPT1"), Value("ESCP9"), Value(72), Value(136)});
  Value r = complete_printer_record(shortened);
  ASSERT_EQ(r.arr().size(), 26u);
  EXPECT_EQ(at(r, 3).number(), 72);
  EXPECT_EQ(at(r, 4).number(), 136);
  EXPECT_TRUE(at(r, 5).logical());
  EXPECT_EQ(at(r, 13).text(), "Courier New CE");
  EXPECT_EQ(at(r, 18).number(), 9);
  EXPECT_EQ(at(r, 26).number(), 0);
  // PRNCONFGET's second argument, even an empty one, replaces after reading.
  current_printer_record() = r;
  EXPECT_EQ(PRNCONFGET(2, Value("")).text(), "ESCP9");
  EXPECT_EQ(PRNCONFGET(2).text(), "");
  EXPECT_EQ(PRNCONFGET(27).text(), "");
  EXPECT_EQ(PRNLENGTHPRN().number(), 72);
  EXPECT_EQ(PRNWIDTHPRN().number(), 136);
  Value copy = PRNCONFSG();
  at_ref(copy, 3) = Value(1);
  EXPECT_EQ(PRNLENGTHPRN().number(), 72);  // a copy, not the record
}

TEST_F(PagePrinter, FormPrintingUsesTheFormFontAndPutsTheRecordBack) {
  PRNCONFGET(prn::FormFont, Value("Lucida Console"));
  drawn().clear();
  select_printer_name("Biuro");
  ASSERT_TRUE(FRMWININITPRN());
  EXPECT_NE(std::find(drawn().begin(), drawn().end(), "font Lucida Console 14 10 0"), drawn().end());
  EXPECT_EQ(current_printer_object()->CharSet(), 255);
  EXPECT_EQ(PRNCONFGET(prn::CharSet).number(), 238);
  EXPECT_EQ(PRNCONFGET(prn::Font).text(), "Courier New CE");
}

TEST_F(PagePrinter, TokensSwitchTheFontBetweenThePiecesOfText) {
  auto p = printer();
  set_output_device(OutputDevice::Printer);
  STARTPRINTDOC(Value("x"));
  size_t from = drawn().size();
  WINDEVOUT(Value("ab~~BON   cd~~BOFF  "));
  EXPECT_EQ(calls_since(from), (std::vector<std::string>{"text 0,0 ab", "font Courier New CE 14 10 800",
                                                          "text 60,0 cd", "font Courier New CE 14 10 0"}));
  // A lone "~~" at the end starts a new line; shortened width tokens act.
  from = drawn().size();
  WINDEVOUT(Value("x~~"));
  EXPECT_EQ(p->PRow(), 1);
  EXPECT_EQ(p->PCol(), 0);
  WINDEVOUT(Value("~~W12   y~~ULON  ~~ION   z~~W11   "));
  EXPECT_EQ(calls_since(from),
            (std::vector<std::string>{"text 120,0 x", "font Courier New CE 14 12 0", "text 0,50 y",
                                      "font Courier New CE 14 12 0 u", "font Courier New CE 14 12 0 u i",
                                      "text 30,50 z", "font Courier New CE 14 11 0 u i"}));
  // Polish letters reach the device as text of the record's character set.
  from = drawn().size();
  WINDEVOUT(Value("żółw"_cp));
  EXPECT_EQ(calls_since(from).front().substr(calls_since(from).front().find(' ', 5) + 1), "żółw");
  // A new page puts the position on row 1 of the current column.
  WINDEVOUT(Value("~~NP    "));
  EXPECT_EQ(p->PRow(), 1);
  ENDPRINTDOC();
}

TEST_F(PagePrinter, ScriptsAndDoubleWidthComeBackAfterAFontChange) {
  cell_width() = 0;  // each character pixels-per-inch / n wide
  auto p = printer();
  STARTPRINTDOC(Value("x"));
  p->SetPrc(4, 0);
  EXPECT_FALSE(p->SuperScript(Value(true)));
  EXPECT_EQ(p->font.points, 7);
  EXPECT_EQ(p->y, 4 * 50 - 25);
  EXPECT_FALSE(p->SubScript(Value(true)));  // superscript was on; it goes off first
  EXPECT_FALSE(p->fSuperScript);
  EXPECT_EQ(p->y, 4 * 50);
  p->SetFont(Value("Liberation Mono"), {}, {});
  EXPECT_TRUE(p->fSubScript);
  EXPECT_EQ(p->font.points, 7);
  p->SubScript(Value(false));
  EXPECT_EQ(p->font.points, 14);
  EXPECT_EQ(p->DblWidth(Value(true)), 10);
  EXPECT_EQ(p->font.cpi, 5);
  p->DblWidth(Value(false));
  EXPECT_EQ(p->font.cpi, 10);
}

TEST_F(PagePrinter, DevicePositioningStartsPagesAndLinesWhereTheTargetLiesBefore) {
  auto p = printer();
  set_output_device(OutputDevice::Printer);
  STARTPRINTDOC(Value("x"));
  WINDEVPOS(5, 10);
  EXPECT_EQ(WINPROW().number(), 5);
  EXPECT_EQ(WINPCOL().number(), 10);
  size_t from = drawn().size();
  WINDEVPOS(3, 0);  // above: a new page
  EXPECT_EQ(calls_since(from), (std::vector<std::string>{"endpage", "page"}));
  WINDEVOUT(Value("abcd"));
  double before = p->y;
  from = drawn().size();
  WINDEVPOS(3, 1);
  EXPECT_EQ(p->PRow(), 3);
  EXPECT_EQ(p->PCol(), 1);
  EXPECT_EQ(p->y, before);
  WINEJECT();
  EXPECT_EQ(drawn().back(), "page");
  set_output_device(OutputDevice::Screen);
  ENDPRINTDOC();
}

TEST_F(PagePrinter, EndDocWithEjectAddsOnePageAndSubmitsThePdf) {
  for (bool eject : {true, false}) {
    spool->jobs.clear();
    PRNCONFGET(prn::EjectAfter, Value(eject));
    printer();
    drawn().clear();
    STARTPRINTDOC(Value("Wykaz ćwiczeń"_cp));
    ENDPRINTDOC();
    long pages = std::count(drawn().begin(), drawn().end(), "endpage");
    EXPECT_EQ(pages, eject ? 2 : 1);
    ASSERT_EQ(spool->jobs.size(), 1u);
    EXPECT_EQ(spool->jobs[0].bytes, "%PDF-recorded");
    EXPECT_EQ(spool->jobs[0].request.title, "Wykaz ćwiczeń");
    EXPECT_EQ(spool->jobs[0].request.format, "application/pdf");
    EXPECT_EQ(spool->jobs[0].request.options,
              (std::vector<std::pair<std::string, std::string>>{{"media", "iso_a4_210x297mm"},
                                                                {"orientation-requested", "3"}}));
  }
}

TEST_F(PagePrinter, ABitmapIsDrawnIntoTheRectangleOfItsCharacterCells) {
  std::ofstream(work / "LOGO.BMP") << "BM";
  auto p = printer();
  STARTPRINTDOC(Value("x"));
  EXPECT_TRUE(PRNDRAWBMP(Value("logo.bmp"), 3, 2, 10, 2));
  EXPECT_EQ(drawn().back(), "image LOGO.BMP 60,50 300x100");
  EXPECT_FALSE(PRNDRAWBMP(Value("brak.bmp"), 3, 2, 10, 2));
  ENDPRINTDOC();
  // Not on a dot-matrix printer.
  driver_file(four_line_driver_file());
  PRNCONFGET(prn::Type, Value(1));
  PRNCONFGET(prn::Driver, Value("IGLA24"));
  select_printer_name("Igla");
  ASSERT_TRUE(WININITPRN());
  EXPECT_FALSE(PRNDRAWBMP(Value("logo.bmp"), 3, 2, 10, 2));
}

TEST_F(PagePrinter, NoPrinterChosenOrNoneThatWorksAnswersFalse) {
  EXPECT_FALSE(WININITPRN());
  EXPECT_TRUE(last_alert().starts_with("Brak drukarki.;")) << last_alert();
  PRNCONFGET(prn::Type, Value(1));
  select_printer_name("Nieznana");
  EXPECT_FALSE(WININITPRN());
  EXPECT_EQ(last_alert(), std::string("Błąd podczas próby przygotowania do wydruku drukarki:;Nieznana"_cp));
  // Printer text without an object.
  set_output_device(OutputDevice::Printer);
  PRNDEVOUT("abc");
  EXPECT_EQ(last_alert(), "Brak zdefiniowanej drukarki");
}

}  // namespace
}  // namespace kpr::print_testing

namespace kpr::print_testing {
namespace {

// A page with unprintable edges of 150 pixels, a left margin of 10 mm and
// a record that puts the right margin at the paper's edge: the width token
// for a wide line makes it end inside the printable area, after the text's
// left margin.
TEST_F(PagePrinter, AWideLineEndsInsideThePrintableAreaAfterTheLeftMargin) {
  recording_geometry() = PageGeometry{2480, 3508, 150, 0, 2180, 3508, 300, 300};
  cell_width() = 0;
  PRNCONFGET(prn::MarginLeft, Value(10));
  PRNCONFGET(prn::MarginRight, Value(0));
  auto p = printer();
  ASSERT_EQ(p->left, 118);
  ASSERT_EQ(p->MaxRightMargin, 2330);
  set_output_device(OutputDevice::Printer);
  STARTPRINTDOC(Value("x"));
  for (int n : {161, 120, 200}) {
    const std::string token = PRNWIDTH(n);
    ASSERT_FALSE(token.empty()) << n;
    token_action(*p, token);
    EXPECT_LE(p->left + n * p->char_width, p->MaxRightMargin) << n << " characters at " << token;
    // No narrower than it must be: one character per inch fewer would not fit.
    EXPECT_GT(p->left + n * p->ppi_x / (p->ppi_x / p->char_width - 1), p->MaxRightMargin) << n;
  }
  EXPECT_EQ(PRNWIDTH(int(printer_number(prn::Width))), "");
}

}  // namespace
}  // namespace kpr::print_testing

namespace kpr::print_testing {
namespace {

// A print file made before leaves its codes in the code table; a page
// printer made after it takes the tokens again, and line and page codes
// that still reach it move the position as their tokens do instead of
// being drawn (which carried every later line past the paper's edge).
TEST_F(PagePrinter, APrintFilesLineAndPageCodesMoveThePositionLikeTheirTokens) {
  WINCHNG2FILE();
  auto p = printer();
  EXPECT_EQ(PRNPARGET(code::NewLine), "~~NL    ");
  EXPECT_EQ(PRNPARGET(code::NewPage), "~~NP    ");
  set_output_device(OutputDevice::Printer);
  STARTPRINTDOC(Value("x"));
  struct Case {
    const char* bytes;
    std::vector<std::string> calls;
  } cases[] = {
      {"ab\r\ncd", {"text 0,0 ab", "text 0,50 cd"}},
      {"ab\ncd\r\n", {"text 0,0 ab", "text 0,50 cd"}},
      {"ab\f\rcd", {"text 0,0 ab", "endpage", "page", "text 0,50 cd"}},
      {"abc\rd", {"text 0,0 abc", "text 0,0 d"}},
  };
  for (const Case& c : cases) {
    p->SetPrc(0, 0);
    const size_t from = drawn().size();
    EXPECT_TRUE(p->TextOut(c.bytes));
    EXPECT_EQ(calls_since(from), c.calls) << c.bytes;
  }
  ENDPRINTDOC();
}

}  // namespace
}  // namespace kpr::print_testing

namespace kpr::print_testing {
namespace {

// A document the device could not finish is not sent as if whole: the user
// reads which printer and why.
TEST_F(PagePrinter, ADocumentTheDeviceCouldNotFinishIsReportedAndNotSent) {
  auto p = printer();
  set_output_device(OutputDevice::Printer);
  STARTPRINTDOC(Value("x"));
  WINDEVOUT(Value("tekst"));
  device_failure() = "out of memory";
  ENDPRINTDOC();
  EXPECT_TRUE(spool->jobs.empty());
  EXPECT_EQ(last_alert(), std::string("Drukarka Biuro nie wydrukowała dokumentu:;out of memory"_cp));
}

}  // namespace
}  // namespace kpr::print_testing
