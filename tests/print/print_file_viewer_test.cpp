// The print-file viewer (its lines, deleting a file of the list, the
// message without files), page ranges of a print file on both printer
// kinds, and FILEDEVOUT's cutting into lines and pages.
#include <fstream>

#include "platform/core/cp852.h"
#include "platform/core/functions.h"
#include "print/files/print_file_viewer.h"
#include "print_fixture.h"
#include "run_program.h"
#include "tests/ui/ui_fixture.h"
#include "ui/screen/colors.h"

namespace kpr::print_testing {
namespace {

struct PrintFileViewer : PrintFixture {
  PrintFileViewer() {
    colour_roles() = default_colour_roles();
    build_colour_strings();
  }
  void file(const std::string& name, const std::string& bytes) {
    // The file is written in binary mode, so CR LF and form-feed bytes reach it unchanged; the
    // temporary stream closes at the end of the statement, before any later line reads the file.
    std::ofstream(work / name, std::ios::binary) << bytes;
  }
  // Pages separated by FF CR.
  void three_pages() { file("TRZY.PRN", "Strona pierwsza\r\n\x0c\rStrona druga\r\nciag drugiej\r\n\x0c\rStrona trzecia\r\n"); }
  // Sets up a printer of type 1 on the queue "Igla", driven by IGLA24 from the test driver file
  // with automatic feed; the page-range and FILEDEVOUT tests below use it as the dot-matrix kind,
  // and its result is not used.
  std::shared_ptr<Win_DOTPrn> dot_printer() {
    driver_file(four_line_driver_file());
    PRNCONFGET(prn::Type, Value(1));
    PRNCONFGET(prn::Driver, Value("IGLA24"));
    PRNCONFGET(prn::AutoFeed, Value(true));
    select_printer_name("Igla");
    return nullptr;
  }
};

TEST_F(PrintFileViewer, SizeColumn) {
  struct Case {
    uint64_t bytes;
    const char* shown;
  } cases[] = {{0, "   0B "}, {1, "   1B "}, {1023, "1023B "}, {1024, "   1kB"}, {1048575, "1023kB"}, {1048576, "   1MB"},
               {5u * 1048576 + 1, "   5MB"}};
  for (const Case& c : cases) EXPECT_EQ(print_file_size_text(c.bytes), c.shown) << c.bytes;
}

TEST_F(PrintFileViewer, WithoutFilesSaysSo) {
  // Only a .TXT file exists, so the mask matches nothing; the message repeats the mask as it was
  // given, lower case here and upper case below.
  file("A.TXT", "x");
  PRNVIEWPRN("");
  EXPECT_EQ(last_alert(), std::string("Brak zbiorów: *.prn"_cp));
  // Ctrl+P's call by name reaches the viewer.
  Value mask("*.PRN");
  functions::call("PRNVIEWPRN", std::span<Value>(&mask, 1));
  EXPECT_EQ(last_alert(), std::string("Brak zbiorów: *.PRN"_cp));
}

TEST_F(PrintFileViewer, ListLinesAndDeletingShrinksTheList) {
  file("A.PRN", std::string(1024, 'a'));
  file("B.PRN", "");
  file("C.TXT", "c");
  auto entries = print_file_entries("*.prn");
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].line().substr(0, 20), "A.PRN           1kB ");
  EXPECT_EQ(entries[1].line().substr(0, 20), "B.PRN           0B  ");
  // Each line is the name padded to 12, the six-character size, the date and eight more
  // characters, with single blanks between; for A.PRN that puts "1kB" at the end of the first 19
  // characters.
  EXPECT_EQ(entries[0].line().size(), 12u + 1 + 6 + 1 + entries[0].date.size() + 1 + 8);

  // The answer 2 picks the second of the four buttons checked below.
  answers = {2};                  // "Usuń"
  console_->push_key(key::Enter);  // A.PRN
  console_->push_key(key::Esc);    // the shorter list left
  PRNVIEWPRN("*.prn");
  ASSERT_FALSE(alerts.empty());
  EXPECT_EQ(alerts[0].text.substr(0, 22), "Wybrany zbiór: A.PRN;r"_cp);
  EXPECT_EQ(alerts[0].buttons, (std::vector<std::string>{std::string("Przeglądaj"_cp), std::string("Usuń"_cp), "Drukuj strony", "Przerwij"}));
  EXPECT_FALSE(fs::exists(work / "A.PRN"));
  EXPECT_TRUE(fs::exists(work / "B.PRN"));
  EXPECT_EQ(print_file_entries("*.prn").size(), 1u);
}

TEST_F(PrintFileViewer, ViewingOpensTheTextViewerOnTheFile) {
  file("A.PRN", "Pierwsza linia wydruku\r\n");
  auto probe = std::make_unique<kpr::testing::ProbeConsole>();
  auto* con = probe.get();
  // The probe console records every screen shown; the previous console is put back before the
  // checks run.
  auto previous = install_console(std::move(probe));
  answers = {1};  // "Przeglądaj"
  con->script_keys({key::Enter, key::Esc, key::Esc});  // the file, leave the viewer, leave the list
  PRNVIEWPRN("*.prn");
  std::string viewer = con->shown_with("Pierwsza linia wydruku");
  install_console(std::move(previous));
  EXPECT_NE(viewer.find("A.PRN"), std::string::npos) << viewer;
  EXPECT_TRUE(fs::exists(work / "A.PRN"));
}

TEST_F(PrintFileViewer, PageRangeOnADotMatrixPrinterWritesOnlyThatPage) {
  three_pages();
  dot_printer();
  // Pages are cut at FF CR, so the range 2 to 2 takes only the text between the first and the
  // second form feed.
  ASSERT_TRUE(print_file_pages("TRZY.PRN", 2, 2));
  ASSERT_EQ(spool->jobs.size(), 1u);
  const std::string& b = spool->jobs[0].bytes;
  EXPECT_EQ(b.find("pierwsza"), std::string::npos) << b;
  EXPECT_EQ(b.find("trzecia"), std::string::npos) << b;
  size_t at = b.find("Strona druga\r\nciag drugiej\r\n");
  ASSERT_NE(at, std::string::npos) << b;
  // The density code that fits "Strona pierwsza" (10 cpi) comes first.
  const std::string density = PRNPARGET(code::Cpi10);
  ASSERT_FALSE(density.empty());
  EXPECT_NE(b.substr(0, at).find(density), std::string::npos);
  EXPECT_EQ(spool->jobs[0].request.title, "TRZY.PRN");
  EXPECT_EQ(output_device(), OutputDevice::Screen);
}

TEST_F(PrintFileViewer, PageRangeOnAPagePrinterGivesAPdfOfThatPage) {
  if (!program_exists("pdftotext")) GTEST_SKIP() << "pdftotext is not installed (poppler-utils)";
  set_graphics_device_factory(nullptr);  // the real PDF device
  three_pages();
  PRNCONFGET(prn::Type, Value(0));
  PRNCONFGET(prn::AutoFeed, Value(true));
  select_printer_name("Biuro");
  // With the real device the job's bytes are a PDF, read back as text to see which pages it holds.
  ASSERT_TRUE(print_file_pages("TRZY.PRN", 2, 2));
  ASSERT_EQ(spool->jobs.size(), 1u);
  std::ofstream(work / "out.pdf", std::ios::binary) << spool->jobs[0].bytes;
  std::string text = run_program({"pdftotext", "-layout", (work / "out.pdf").string(), "-"});
  EXPECT_NE(text.find("Strona druga"), std::string::npos) << text;
  EXPECT_NE(text.find("ciag drugiej"), std::string::npos) << text;
  EXPECT_EQ(text.find("pierwsza"), std::string::npos) << text;
  EXPECT_EQ(text.find("trzecia"), std::string::npos) << text;
}

TEST_F(PrintFileViewer, TheRangeQuestionStartsAtOneTo9999) {
  three_pages();
  dot_printer();
  console_->push_key(key::Esc);
  EXPECT_FALSE(PRNPAGES("TRZY.PRN"));
  EXPECT_TRUE(spool->jobs.empty());
  // PgDn accepts the question as offered, 1 to 9999, so all three pages are printed.
  console_->push_key(key::PgDn);  // the range as offered
  ASSERT_TRUE(PRNPAGES("TRZY.PRN"));
  ASSERT_EQ(spool->jobs.size(), 1u);
  for (const char* page : {"pierwsza", "druga", "trzecia"})
    EXPECT_NE(spool->jobs[0].bytes.find(page), std::string::npos) << page;
}

TEST_F(PrintFileViewer, MissingFileIsReported) {
  EXPECT_FALSE(print_file_pages("BRAK.PRN", 1, 9999));
  // Only the start of the message is compared, up to the semicolon after the file name.
  EXPECT_EQ(last_alert().substr(0, 33), std::string("Brak dostępu do zbioru: BRAK.PRN;"_cp));
  EXPECT_TRUE(spool->jobs.empty());
}

TEST_F(PrintFileViewer, FileDevOutCutsLinesAndPages) {
  dot_printer();
  ASSERT_TRUE(WININITPRN());
  set_output_device(OutputDevice::Printer);
  STARTPRINTDOC(Value("x"));
  // Bytes written when the document started are skipped, so only FILEDEVOUT's output is compared.
  size_t from = spool->jobs[0].bytes.size();
  // CR LF becomes the driver's new-line code and FF CR its new-page code; the last "c" gets no new
  // line after it.
  FILEDEVOUT("a\r\nb\x0c\rc");
  // The new page starts on its first line.
  std::string expected = "a" + PRNPARGET(code::NewLine) + "b" + PRNPARGET(code::NewPage) + PRNPARGET(code::NewLine) + "c";
  EXPECT_EQ(spool->jobs[0].bytes.substr(from), expected);
  ENDPRINTDOC();
  set_output_device(OutputDevice::Screen);
}

}  // namespace
}  // namespace kpr::print_testing
