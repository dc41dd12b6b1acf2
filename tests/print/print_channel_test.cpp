// The console's printer channel: print files with their line and page
// codes, a queue's raw job per print run, the printer error's "Do zbioru",
// and choosing a print file in its box.
#include "print_fixture.h"
#include "print/files/print_file_viewer.h"
#include "print/reports/binary_file.h"
#include "ui/screen/alert.h"
#include "ui/screen/screen.h"
#include "ui/screen/text_viewer.h"

#include <functional>
#include <optional>

namespace kpr::print_testing {
namespace {

using PrintChannel = PrintFixture;

void print_at(int row, int col, const char* text) {
  WINDEVPOS(row, col);
  WINDEVOUT(Value(text));
}

TEST_F(PrintChannel, PositionedWritesMakeLinesAndPagesOfThePrintFile) {
  ASSERT_TRUE(USTAW_SETPRN(Value("wydruk")));
  set_output_device(OutputDevice::Printer);
  print_at(1, 0, "a");
  print_at(2, 2, "b");
  print_at(2, 1, "c");  // left of the column: a new line first
  print_at(1, 0, "d");  // above: a new page
  EXPECT_EQ(WINPROW().number(), 1);
  EXPECT_EQ(WINPCOL().number(), 1);
  WINEJECT();
  set_output_device(OutputDevice::Screen);
  print_at(3, 0, "screen");  // the screen, not the file
  close_print_channel();
  EXPECT_EQ(file_bytes(work / "WYDRUK.prn"), "\r\na\r\n  b\r\n c\f\r\r\nd\f\r");
  EXPECT_EQ(console_->screen_text(3).substr(0, 6), "screen");
  // WINSETPRC moves the counters without output.
  set_output_device(OutputDevice::Printer);
  WINSETPRC(5, 5);
  print_at(5, 7, "e");
  set_output_device(OutputDevice::Screen);
  close_print_channel();
  EXPECT_EQ(file_bytes(work / "WYDRUK.prn"), "\r\na\r\n  b\r\n c\f\r\r\nd\f\r  e");
}

TEST_F(PrintChannel, AQueueGetsOneRawJobPerPrintRunWhateverTheBoxesDoMeanwhile) {
  ASSERT_TRUE(USTAW_SETPRN(Value("LPT1")));
  set_output_device(OutputDevice::Printer);
  WINDEVOUT(Value("ab"));
  {
    ScreenDeviceScope box;  // a message box on the way
    WINDEVOUT(Value("X"));
  }
  WINDEVOUT(Value("cd"));
  set_output_device(OutputDevice::Screen);
  ASSERT_EQ(spool->jobs.size(), 1u);
  EXPECT_FALSE(spool->jobs[0].finished);
  close_print_channel();
  EXPECT_TRUE(spool->jobs[0].finished);
  EXPECT_EQ(spool->jobs[0].bytes, "abcd");
  EXPECT_EQ(spool->jobs[0].request.queue, "Biuro");  // LPT1: the default queue
  EXPECT_EQ(spool->jobs[0].request.format, "application/vnd.cups-raw");
}

TEST_F(PrintChannel, AFailingWriteAsksThePrinterErrorAndDoZbioruTakesTheRest) {
  ERRORSYS();
  fs::create_directory(work / "BAD.PRN");  // cannot be written as a file
  restore_print_destination({true, "BAD.PRN"});
  set_output_device(OutputDevice::Printer);
  answers = {2};
  console_->push_text("wydr");
  console_->push_key(key::Enter);
  WINDEVOUT(Value("first"));
  ASSERT_EQ(alerts.size(), 1u);
  EXPECT_EQ(alerts[0].text, std::string("BŁĄD WYDRUKU !;; sprawdź drukarkę (papier, włączenie)"_cp));
  EXPECT_EQ(alerts[0].buttons[1], "Do zbioru");
  print_at(1, 0, "second");
  close_print_channel();
  EXPECT_EQ(file_bytes(work / "WYDR"), "first\r\nsecond");
  // "NUL", as prefilled, discards the output.
  restore_print_destination({true, "BAD.PRN"});
  answers = {2};
  console_->push_key(key::Enter);
  WINDEVOUT(Value("gone"));
  close_print_channel();
  EXPECT_FALSE(fs::exists(work / "NUL"));
  EXPECT_EQ(print_redirection_file(), "NUL");
  // A queue that refuses the job names itself and the spooler's reason,
  // then asks the same question.
  restore_print_destination({false, "Igla"});
  spool->refuse = true;
  alerts.clear();
  answers = {1, 2};
  console_->push_text("WYDR2");
  console_->push_key(key::Enter);
  WINDEVOUT(Value("q"));
  close_print_channel();
  ASSERT_GE(alerts.size(), 2u);
  EXPECT_EQ(alerts[0].text, std::string("Drukarka Igla nie wydrukowała dokumentu:;kolejka wstrzymana"_cp));
  EXPECT_EQ(file_bytes(work / "WYDR2"), "q");
  set_output_device(OutputDevice::Screen);
}

// A print of many lines, each its own piece, as the prints write them (the
// first at the top of the page).
// Equal contents, told by their sizes and first difference when they are not.
::testing::AssertionResult same(const std::string& got, const std::string& wanted) {
  if (got == wanted) return ::testing::AssertionSuccess();
  size_t at = 0;
  while (at < got.size() && at < wanted.size() && got[at] == wanted[at]) ++at;
  return ::testing::AssertionFailure() << got.size() << " bytes, not " << wanted.size() << "; they part at " << at;
}

std::string print_lines(int from, int count) {
  std::string printed;
  for (int i = from; i < from + count; ++i) {
    const std::string line = "Pozycja " + std::to_string(i) + std::string(80, '.');
    WINDEVPOS(i, 0);
    WINDEVOUT(Value(line));
    printed += (i > 0 ? "\r\n" : "") + line;
  }
  return printed;
}

TEST_F(PrintChannel, APrintFileIsWrittenInLargePiecesAndHoldsAllPrintedOnceFlushed) {
  ASSERT_TRUE(USTAW_SETPRN(Value("wydruk")));
  set_output_device(OutputDevice::Printer);
  const long writes_before = print_file_writes();
  const std::string printed = print_lines(0, 3000);  // some 270 KB
  EXPECT_LE(print_file_writes() - writes_before, long(printed.size() / 65536));
  EXPECT_LT(file_bytes(work / "WYDRUK.prn").size(), printed.size());
  flush_print_channel();
  EXPECT_TRUE(same(file_bytes(work / "WYDRUK.prn"), printed));
  set_output_device(OutputDevice::Screen);
}

TEST_F(PrintChannel, WhatReadsOrOpensAPrintFileFindsAllPrintedSoFar) {
  struct Case {
    const char* what;
    std::function<void()> run;
  } cases[] = {
      {"the viewer of a text file",
       [&] {
         console_->push_key(key::Esc);
         VIEWTXT("WYDRUK.prn", 1, 1, 20, 70);
       }},
      {"the list of print files",
       [&] {
         console_->push_key(key::Esc);
         PRNVIEWPRN("*.prn");
       }},
      {"a report's binary file", [] { EXPECT_TRUE(BinaryFile().OPEN("WYDRUK.prn", 0)); }},
      {"a report's own print file",
       [&] {
         PRNCONFGET(prn::Device, Value("WYDRUK.prn"));
         answers = {4};  // "Zaniechać"
         EXPECT_LT(OPENPRNFILE(""), 0);
       }},
      {"another destination", [] { ASSERT_TRUE(USTAW_SETPRN(Value("drugi"))); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(work / "WYDRUK.prn");
    ASSERT_TRUE(USTAW_SETPRN(Value("wydruk")));
    set_output_device(OutputDevice::Printer);
    set_printer_position(0, 0);
    const std::string printed = print_lines(0, 1000);  // one piece written, the rest gathered
    set_output_device(OutputDevice::Screen);
    EXPECT_LT(file_bytes(work / "WYDRUK.prn").size(), printed.size());
    c.run();
    EXPECT_TRUE(same(file_bytes(work / "WYDRUK.prn"), printed));
    close_print_channel();
  }
}

TEST_F(PrintChannel, AStoppedRunLeavesThePrintFileAsItWasWithNothingGatheredWrittenLater) {
  std::ofstream(work / "WYDRUK.prn", std::ios::binary) << "przed";
  ASSERT_TRUE(USTAW_SETPRN(Value("wydruk"), Value("D")));
  set_output_device(OutputDevice::Printer);
  print_lines(0, 1000);
  abandon_print_channel();
  close_print_channel();
  EXPECT_TRUE(same(file_bytes(work / "WYDRUK.prn"), "przed"));
  set_output_device(OutputDevice::Screen);
}

TEST_F(PrintChannel, AFullDiskIsReportedWhenTheChannelClosesAndDoZbioruTakesWhatWasNotWritten) {
  ERRORSYS();
  ASSERT_TRUE(USTAW_SETPRN(Value("wydruk")));
  set_output_device(OutputDevice::Printer);
  const std::string printed = print_lines(0, 30);  // under one piece: nothing written yet
  set_output_device(OutputDevice::Screen);
  ASSERT_GT(printed.size(), 2000u);
  FileSizeLimit full(2000);
  answers = {2};
  console_->push_text("reszta");
  console_->push_key(key::Enter);
  close_print_channel();
  full.lift();
  ASSERT_EQ(alerts.size(), 1u);
  EXPECT_EQ(alerts[0].text, std::string("BŁĄD WYDRUKU !;; sprawdź drukarkę (papier, włączenie)"_cp));
  // The first file has what fitted, the file named the rest, once.
  EXPECT_TRUE(same(file_bytes(work / "WYDRUK.prn"), printed.substr(0, 2000)));
  EXPECT_TRUE(same(file_bytes(work / "RESZTA"), printed.substr(2000)));
}

TEST_F(PrintChannel, AFullDiskMidPrintIsReportedAndPowtorzycWritesTheRestOnce) {
  ERRORSYS();
  ASSERT_TRUE(USTAW_SETPRN(Value("wydruk")));
  set_output_device(OutputDevice::Printer);
  std::optional<FileSizeLimit> full(std::in_place, 100000);
  // The disk gets room again while the operator is asked; "Powtórzyć".
  std::vector<std::string> asked;
  functions::add("MYALERT", [&](std::span<Value> a) -> Value {
    asked.push_back(arg(a, 1).text());
    full.reset();
    return 1;
  });
  const std::string printed = print_lines(0, 2000);  // past 100,000 bytes: a write fails on the way
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0], std::string("BŁĄD WYDRUKU !;; sprawdź drukarkę (papier, włączenie)"_cp));
  close_print_channel();
  EXPECT_TRUE(same(file_bytes(work / "WYDRUK.prn"), printed));
  set_output_device(OutputDevice::Screen);
}

TEST_F(PrintChannel, PrnSetOutFileStoresTheNameWithItsExtensionAndRoutesTheChannel) {
  PRNCONFGET(prn::Device, Value("Biuro"));
  // An empty name is refused and the box stays; then a name.
  console_->push_key(key::CtrlY);
  console_->push_key(key::Enter);
  console_->push_text("wydruk");
  console_->push_key(key::Enter);
  ASSERT_TRUE(PRNSETOUTFILE());
  ASSERT_FALSE(alerts.empty());
  EXPECT_EQ(alerts[0].text, std::string("Zbiór wyjściowy musi zostać podany !"_cp));
  EXPECT_EQ(PRNCONFGET(prn::Device).text(), "WYDRUK.PRN");
  EXPECT_TRUE(print_destination().to_file);
  set_output_device(OutputDevice::Printer);
  WINDEVOUT(Value("x"));
  set_output_device(OutputDevice::Screen);
  close_print_channel();
  EXPECT_EQ(file_bytes(work / "WYDRUK.PRN"), "x");
  // Esc leaves everything as it was.
  console_->push_key(key::Esc);
  EXPECT_FALSE(PRNSETOUTFILE());
  EXPECT_EQ(PRNCONFGET(prn::Device).text(), "WYDRUK.PRN");
}

TEST_F(PrintChannel, ValidDeviceCompletesTheNameOrSaysWhyItCannotBeWritten) {
  struct Case {
    std::string typed, stored;
    bool ok;
  } cases[] = {
      {"wydruk", "wydruk.PRN", true},
      {"RAPORT.TXT", "RAPORT.TXT", true},
      {"A.LONGER", "A.LONGER.PRN", true},
      {"   ", "", false},
      {"BRAK\\X", "", false},  // a directory that does not exist
  };
  for (const Case& c : cases) {
    alerts.clear();
    std::string stored;
    EXPECT_EQ(valid_print_file_name(c.typed, &stored), c.ok) << c.typed;
    EXPECT_EQ(stored, c.stored) << c.typed;
    if (!c.ok) {
      EXPECT_FALSE(alerts.empty()) << c.typed;
    }
  }
  EXPECT_EQ(alerts.back().text.substr(0, 24), std::string("Brak dostępu do zbioru: "_cp));
  EXPECT_FALSE(fs::exists(work / "wydruk.PRN"));  // the check leaves no file behind
}

}  // namespace
}  // namespace kpr::print_testing

namespace kpr::print_testing {
namespace {

using PrintFiles = PrintFixture;

TEST_F(PrintFiles, OpenPrnFileAsksAboutAnExistingFileAndWriteToWritesIt) {
  PRNCONFGET(prn::Device, Value("RAPORT.PRN"));
  std::ofstream(work / "RAPORT.PRN", std::ios::binary) << "old";
  struct Case {
    int answer;
    bool opened;
    std::string after;
  } cases[] = {{2, true, "oldnew"}, {1, true, "new"}, {4, false, "new"}, {0, false, "new"}};
  for (const Case& c : cases) {
    answers = {c.answer};
    int fd = OPENPRNFILE("");
    EXPECT_EQ(fd >= 0, c.opened) << c.answer;
    EXPECT_EQ(alerts.back().text, std::string("Zbiór RAPORT.PRN istnieje."_cp));
    if (fd >= 0) {
      EXPECT_TRUE(WRITETO(fd, "new", ""));
      ::close(fd);
    }
    EXPECT_EQ(file_bytes(work / "RAPORT.PRN"), c.after) << c.answer;
  }
  // A write that fails asks, and "Zaniechać" gives up.
  answers = {3};
  EXPECT_FALSE(WRITETO(-1, "x", "Raport: "));
  EXPECT_EQ(alerts.back().text, std::string("Raport: Błąd zapisu do: RAPORT.PRN"_cp));
}

TEST_F(PrintFiles, PrintFileSendsAWholePrintFileToTheChosenPrinter) {
  std::ofstream(work / "STARY.PRN", std::ios::binary) << "a\r\nb\f\rc";
  console_->push_key(key::Enter);  // the default printer, preselected
  ASSERT_TRUE(PRINTFILE("STARY.PRN"));
  std::vector<std::string> texts;
  for (const auto& d : drawn())
    if (d.starts_with("text ") || d == "endpage") texts.push_back(d);
  // The last page, then the one the record's eject after the document adds.
  EXPECT_EQ(texts, (std::vector<std::string>{"text 0,0 a", "text 0,50 b", "endpage", "text 0,0 c", "endpage",
                                             "endpage"}));
  ASSERT_EQ(spool->jobs.size(), 1u);
  EXPECT_EQ(spool->jobs[0].request.queue, "Biuro");
  EXPECT_FALSE(PRINTFILE("BRAK.PRN"));
  EXPECT_EQ(last_alert(), "Brak zbioru: BRAK.PRN");
  console_->push_key(key::Esc);
  EXPECT_FALSE(PRINTFILE("STARY.PRN"));
  EXPECT_EQ(last_alert(), "Rezygnacja z wydruku.");
  spool->names.clear();
  EXPECT_FALSE(PRINTFILE("STARY.PRN"));
  EXPECT_EQ(last_alert(), std::string("Brak możliwości wykonania wydruku - brak zainstalowanych drukarek."_cp));
}

}  // namespace
}  // namespace kpr::print_testing

namespace kpr::print_testing {
namespace {

using OutputDeviceSwitch = PrintFixture;

TEST_F(OutputDeviceSwitch, BoxesAndStatusMessagesDrawOnTheScreenAndPutThePrinterBack) {
  ASSERT_TRUE(USTAW_SETPRN(Value("wydruk")));
  set_output_device(OutputDevice::Printer);
  {
    BoxScope box;
    EXPECT_EQ(output_device(), OutputDevice::Screen);
    WINDEVOUT(Value("on screen"));
  }
  EXPECT_EQ(output_device(), OutputDevice::Printer);
  KOMENT("komunikat");
  EXPECT_EQ(output_device(), OutputDevice::Printer);
  WINDEVOUT(Value("printed"));
  set_output_device(OutputDevice::Screen);
  close_print_channel();
  EXPECT_EQ(file_bytes(work / "WYDRUK.prn"), "printed");
  EXPECT_TRUE(console_->find_on_screen("komunikat"));
}

}  // namespace
}  // namespace kpr::print_testing
