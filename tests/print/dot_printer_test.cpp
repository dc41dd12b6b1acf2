// The dot-matrix printer byte for byte on the in-memory spooler, the
// density choice, and a job the spooler refuses.
#include "print_fixture.h"

namespace kpr::print_testing {
namespace {

struct DotPrinter : PrintFixture {
  // A dot-matrix record on the queue "Igla" with the driver IGLA24.
  std::shared_ptr<Win_DOTPrn> printer(int charset = 238) {
    driver_file(four_line_driver_file());
    PRNCONFGET(prn::Type, Value(1));
    PRNCONFGET(prn::Driver, Value("IGLA24"));
    PRNCONFGET(prn::CharSet, Value(charset));
    select_printer_name("Igla");
    EXPECT_TRUE(WININITPRN());
    auto p = std::dynamic_pointer_cast<Win_DOTPrn>(current_printer_object());
    EXPECT_TRUE(p);
    return p;
  }
};

TEST_F(DotPrinter, SetPrcWritesLineCodesAndBlanks) {
  auto p = printer();
  ASSERT_TRUE(p->StartDoc("test"));
  p->SetPrc(3, 20);
  size_t from = spool->jobs.back().bytes.size();
  p->SetPrc(5, 10);
  EXPECT_EQ(spool->jobs.back().bytes.substr(from), "\r\n\r\n" + std::string(10, ' '));
  from = spool->jobs.back().bytes.size();
  p->SetPrc(5, 2);
  p->SetPrc(5, 10);
  EXPECT_EQ(spool->jobs.back().bytes.substr(from), std::string(8, ' '));
  EXPECT_EQ(p->PRow(), 5);
  EXPECT_EQ(p->PCol(), 10);
}

TEST_F(DotPrinter, ADocumentIsOneRawJobInTheCharacterSetOfTheRecord) {
  struct Case {
    int charset;
    std::string text;
  } cases[] = {{238, "\xB3\xF3\x64\x9F"}, {255, "\x88\xA2\x64\xAB"}, {256, "\x92\xA2\x64\xA6"}};
  for (const Case& c : cases) {
    spool->jobs.clear();
    printer(c.charset);
    set_output_device(OutputDevice::Printer);
    STARTPRINTDOC(Value("Zestawienie łódź"_cp));
    WINDEVOUT(Value("łódź"_cp));
    ENDPRINTDOC();
    set_output_device(OutputDevice::Screen);
    ASSERT_EQ(spool->jobs.size(), 1u) << c.charset;
    const Job& j = spool->jobs[0];
    EXPECT_EQ(j.bytes, "\x1b@" + c.text + "\x12\x1b@\x0c") << c.charset;
    EXPECT_TRUE(j.finished);
    EXPECT_EQ(j.request.queue, "Igla");
    EXPECT_EQ(j.request.title, "Zestawienie łódź");
    EXPECT_EQ(j.request.format, "application/vnd.cups-raw");
  }
  // Without the eject after the document there is no new page at the end.
  spool->jobs.clear();
  printer();
  PRNCONFGET(prn::EjectAfter, Value(false));
  STARTPRINTDOC(Value("x"));
  ENDPRINTDOC();
  EXPECT_EQ(spool->jobs[0].bytes, "\x1b@\x12\x1b@");
}

TEST_F(DotPrinter, OnlyLinePageAndWidthTokensActOnADotMatrixPrinter) {
  auto p = printer();
  set_output_device(OutputDevice::Printer);
  STARTPRINTDOC(Value("x"));
  WINDEVOUT(Value("a~~BON   b~~W17   c~~NL    d~~ULON  "));
  EXPECT_EQ(spool->jobs[0].bytes, "\x1b@a" "b\x0f" "c\r\nd");
  ENDPRINTDOC();
}

TEST_F(DotPrinter, WithoutADriverTheDocumentDoesNotStart) {
  driver_file(four_line_driver_file());
  PRNCONFGET(prn::Type, Value(1));
  PRNCONFGET(prn::Driver, Value("XYZ"));
  select_printer_name("Igla");
  ASSERT_TRUE(WININITPRN());
  EXPECT_EQ(last_alert(), "Nieznany sterownik drukarki: XYZ");
  auto p = std::dynamic_pointer_cast<Win_DOTPrn>(current_printer_object());
  EXPECT_FALSE(p->StartDoc("x"));
  EXPECT_FALSE(p->EndDoc());
  EXPECT_EQ(p->CharPrnWidth(200), "");
  EXPECT_TRUE(spool->jobs.empty());
}

TEST_F(DotPrinter, DensityChoiceFollowsTheLineLength) {
  driver_file(four_line_driver_file());
  ASSERT_TRUE(PRNGETDOTDRIVER("IGLA24"));
  PRNCONFGET(prn::Type, Value(1));
  PRNCONFGET(prn::Width, Value(80));
  struct Case {
    int characters;
    int entry;
  } cases[] = {{80, 7}, {81, 8}, {96, 8}, {97, 9}, {136, 9}, {137, 10}};
  for (const Case& c : cases) EXPECT_EQ(PRNWIDTH(c.characters), PRNPARGET(c.entry)) << c.characters;
  EXPECT_EQ(PRNWIDMAX(), 160);
  PRNPARGET(10, Value(""));
  EXPECT_EQ(PRNWIDTH(150), PRNPARGET(9));
  EXPECT_DOUBLE_EQ(PRNWIDMAX(), 136);
  // The dot-matrix object chooses the same way.
  auto p = printer();
  PRNCONFGET(prn::Width, Value(80));
  for (const Case& c : cases) EXPECT_EQ(p->CharPrnWidth(c.characters), PRNPARGET(c.entry)) << c.characters;
  // A page-printer record: three times its width, and a width token that
  // fits the line across the page.
  PRNCONFGET(prn::Type, Value(0));
  WINCHNG2PRN();
  EXPECT_EQ(PRNWIDMAX(), 240);
  PRNCONFGET(prn::Width, Value(79));
  set_page_width_inches(7.9);
  Win_StdPrn page("Biuro");
  EXPECT_EQ(page.CharPrnWidth(80), "~~W11   ");
  EXPECT_EQ(page.CharPrnWidth(79), "");
  EXPECT_EQ(page.CharPrnWidth(1000), "~~W30   ");  // at most three times the width
}

TEST_F(DotPrinter, ARefusedJobAsksThePrinterErrorAndDoZbioruKeepsTheDocument) {
  ERRORSYS();
  printer();
  spool->refuse = true;
  STARTPRINTDOC(Value("x"));
  set_output_device(OutputDevice::Printer);
  WINDEVOUT(Value("abc"));
  set_output_device(OutputDevice::Screen);
  // Each refusal names the printer and the spooler's reason before the
  // printer error: "Powtórzyć" while still refused, then "Do zbioru" with
  // the name WYDR.
  answers = {1, 1, 1, 2};
  console_->push_text("WYDR");
  console_->push_key(key::Enter);
  ENDPRINTDOC();
  ASSERT_EQ(alerts.size(), 4u);
  EXPECT_EQ(alerts[2].text, std::string("Drukarka Igla nie wydrukowała dokumentu:;kolejka wstrzymana"_cp));
  EXPECT_EQ(alerts[3].text, std::string("BŁĄD WYDRUKU !;; sprawdź drukarkę (papier, włączenie)"_cp));
  EXPECT_EQ(file_bytes(work / "WYDR"), "\x1b@abc\x12\x1b@\x0c");
  // "Powtórzyć" once the spooler takes jobs again sends the same document.
  spool->refuse = false;
  spool->jobs.clear();
  STARTPRINTDOC(Value("y"));
  spool->refuse = true;
  set_output_device(OutputDevice::Printer);
  WINDEVOUT(Value("z"));
  set_output_device(OutputDevice::Screen);
  auto retry = [this] { spool->refuse = false; };
  functions::add("MYALERT", [this, retry](std::span<Value> a) -> Value {
    alerts.push_back({arg(a, 1).text(), {}});
    retry();
    return 1;
  });
  ENDPRINTDOC();
  ASSERT_EQ(spool->jobs.size(), 2u);
  EXPECT_EQ(spool->jobs[1].bytes, "\x1b@z\x12\x1b@\x0c");
  EXPECT_TRUE(spool->jobs[1].finished);
}

}  // namespace
}  // namespace kpr::print_testing

namespace kpr::print_testing {
namespace {

TEST_F(DotPrinter, NormalEliteAndKondensSendTheirDensityCodes) {
  printer();
  STARTPRINTDOC(Value("x"));
  for (const char* f : {"NORMAL", "ELITE", "KONDENS"}) functions::call(f);
  EXPECT_EQ(spool->jobs[0].bytes, "\x1b@\x12\x1bM\x0f");
  EXPECT_EQ(output_device(), OutputDevice::Screen);
  ENDPRINTDOC();
}

}  // namespace
}  // namespace kpr::print_testing
