// The page printer through cairo and pango into a real PDF, read back with
// poppler's tools.
#include <fstream>

#include "print_fixture.h"
#include "run_program.h"

namespace kpr::print_testing {
namespace {

// A field of pdfinfo's answer, its value trimmed.
std::string info_field(const std::string& info, const std::string& key) {
  size_t at = info.find(key + ":");
  if (at == std::string::npos) return {};
  size_t from = info.find_first_not_of(' ', at + key.size() + 1), end = info.find('\n', at);
  return info.substr(from, end - from);
}

struct PdfOutput : PrintFixture {
  void SetUp() override {
    for (const char* tool : {"pdftotext", "pdffonts", "pdfinfo", "pdfimages"})
      if (!program_exists(tool)) GTEST_SKIP() << tool << " is not installed (poppler-utils)";
    set_graphics_device_factory(nullptr);  // the real PDF device
  }
  // Prints the lines on a fresh page printer and answers the PDF's path.
  fs::path print(const std::vector<std::string>& cp852_lines, const std::string& name = "out.pdf") {
    select_printer_name("Biuro");
    EXPECT_TRUE(WININITPRN());
    set_output_device(OutputDevice::Printer);
    STARTPRINTDOC(Value("Próba"_cp));
    int row = 0;
    for (const auto& l : cp852_lines) {
      WINDEVPOS(row++, 0);
      WINDEVOUT(Value(l));
    }
    ENDPRINTDOC();
    set_output_device(OutputDevice::Screen);
    WINENDPRN();
    EXPECT_FALSE(spool->jobs.empty());
    fs::path file = work / name;
    std::ofstream(file, std::ios::binary) << spool->jobs.back().bytes;
    return file;
  }
};

TEST_F(PdfOutput, PolishTextAndABoldFaceOfOneMonospacedFamily) {
  PRNCONFGET(prn::EjectAfter, Value(false));
  fs::path pdf = print({std::string("Zażółć gęślą jaźń ~~BON   pogrubiony~~BOFF  "_cp), "Druga linia"});
  EXPECT_EQ(spool->jobs.back().bytes.substr(0, 5), "%PDF-");
  std::string text = run_program({"pdftotext", "-layout", pdf.string(), "-"});
  EXPECT_NE(text.find("Zażółć gęślą jaźń pogrubiony"), std::string::npos) << text;
  EXPECT_NE(text.find("Druga linia"), std::string::npos) << text;
  std::string fonts = run_program({"pdffonts", pdf.string()});
  EXPECT_NE(fonts.find("LiberationMono-Bold"), std::string::npos) << fonts;
  EXPECT_NE(fonts.find("LiberationMono "), std::string::npos) << fonts;
  std::string info = run_program({"pdfinfo", pdf.string()});
  EXPECT_EQ(info_field(info, "Pages"), "1");
  EXPECT_EQ(info_field(info, "Title"), "Próba");
}

TEST_F(PdfOutput, PaperAndOrientationGiveThePageSize) {
  struct Case {
    int paper;
    bool landscape;
    std::string size;
  } cases[] = {{9, false, "595.276 x 841.89 pts (A4)"},
               {9, true, "841.89 x 595.276 pts (A4)"},
               {11, false, "419.528 x 595.276 pts"},
               {1, false, "612 x 792 pts (letter)"},
               {999, false, "595.276 x 841.89 pts (A4)"}};
  for (const Case& c : cases) {
    PRNCONFGET(prn::Paper, Value(c.paper));
    PRNCONFGET(prn::Landscape, Value(c.landscape));
    fs::path pdf = print({"x"});
    std::string info = run_program({"pdfinfo", pdf.string()});
    EXPECT_EQ(info_field(info, "Page size"), c.size) << c.paper << " " << c.landscape;
  }
}

TEST_F(PdfOutput, EachCharacterIsOneCellWideSoColumnsLineUp) {
  // Letters of different natural widths take one cell each: the last
  // letters of the three lines stand in one column.
  PRNCONFGET(prn::EjectAfter, Value(false));
  fs::path pdf = print({"0123456789", std::string("łłłłłłłłłX"_cp), "         Y"});
  std::string text = run_program({"pdftotext", "-layout", pdf.string(), "-"});
  // The column of a letter on its line, in characters.
  auto column = [&](const std::string& letter) {
    size_t at = text.find(letter);
    if (at == std::string::npos) return -1;
    size_t start = text.rfind('\n', at);
    start = start == std::string::npos ? 0 : start + 1;
    int chars = 0;
    for (size_t i = start; i < at; ++i) chars += (text[i] & 0xC0) != 0x80;
    return chars;
  };
  EXPECT_GT(column("X"), 0) << text;
  EXPECT_EQ(column("X"), column("Y")) << text;
  EXPECT_EQ(column("X"), column("9")) << text;
}

TEST_F(PdfOutput, ABitmapOfTwoPixelsIsDrawn) {
  // A 2 x 1 BMP of 24 bits: one red, one blue pixel.
  std::string bmp = "BM";
  auto le = [&](uint32_t v, int n) {
    for (int i = 0; i < n; ++i) bmp += char(v >> (8 * i) & 0xFF);
  };
  le(54 + 8, 4);
  le(0, 4);
  le(54, 4);
  le(40, 4);
  le(2, 4);
  le(1, 4);
  le(1, 2);
  le(24, 2);
  le(0, 4);
  le(8, 4);
  le(2835, 4);
  le(2835, 4);
  le(0, 4);
  le(0, 4);
  bmp += std::string("\x00\x00\xff\xff\x00\x00\x00\x00", 8);
  std::ofstream(work / "DWA.BMP", std::ios::binary) << bmp;
  select_printer_name("Biuro");
  ASSERT_TRUE(WININITPRN());
  STARTPRINTDOC(Value("x"));
  EXPECT_TRUE(PRNDRAWBMP(Value("DWA.BMP"), 1, 1, 10, 2));
  ENDPRINTDOC();
  WINENDPRN();
  std::ofstream(work / "bmp.pdf", std::ios::binary) << spool->jobs.back().bytes;
  std::string list = run_program({"pdfimages", "-list", (work / "bmp.pdf").string()});
  EXPECT_NE(list.find("     2     1  rgb"), std::string::npos) << list;
}

}  // namespace
}  // namespace kpr::print_testing

namespace kpr::print_testing {
namespace {

TEST_F(PdfOutput, TheFontListComesFromFontconfigWithTheFixedPitchFlag) {
  select_printer_name("Biuro");
  ASSERT_TRUE(WININITPRN());
  Value fonts = current_printer_object()->GetFonts();
  bool mono = false;
  for (const Value& f : fonts.arr())
    if (at(f, 1).text() == "Liberation Mono") mono = at(f, 2).logical();
  EXPECT_TRUE(mono);
  // The record's default font resolves to that family.
  EXPECT_EQ(PRNCONFGET(prn::Font).text(), "Liberation Mono");
}

}  // namespace
}  // namespace kpr::print_testing
