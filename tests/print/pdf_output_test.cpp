// The page printer through cairo and pango into a real PDF, read back with
// poppler's tools.
#include <sys/stat.h>

#include <algorithm>
#include <fstream>

#include "print_fixture.h"
#include "run_program.h"
#include "tests/outside_witness.h"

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

// A form's picture is read as the installation reads its files: a link to
// another user's picture is not followed, a FIFO never waited for, a
// picture whose header claims a page of giants never decoded; a plain one
// of the installation is drawn.
TEST_F(PdfOutput, PicturesAreTakenOnlyFromPlainFilesOfTheInstallation) {
  // A 2 x 1 PNG: one red, one blue pixel.
  const std::string png(
      "\x89\x50\x4e\x47\x0d\x0a\x1a\x0a\x00\x00\x00\x0d\x49\x48\x44\x52\x00\x00\x00\x02\x00\x00\x00\x01\x08\x02\x00"
      "\x00\x00\x7b\x40\xe8\xdd\x00\x00\x00\x0d\x49\x44\x41\x54\x78\x9c\x63\xf8\xcf\x00\x04\xff\x01\x07\x00\x01\xff"
      "\xe2\x23\x9e\x59\x00\x00\x00\x00\x49\x45\x4e\x44\xae\x42\x60\x82",
      70);
  kpr::testing::OutsideWitness outside;
  std::ofstream(outside.dir() / "cudzy.png", std::ios::binary) << png;
  outside.settle();
  std::ofstream(work / "WLASNY.PNG", std::ios::binary) << png;
  fs::create_symlink(outside.dir() / "cudzy.png", work / "LINK.PNG");
  ASSERT_EQ(::mkfifo((work / "FIFO.PNG").c_str(), 0644), 0);
  std::string giant = png;
  giant.replace(16, 8, std::string("\x00\x01\x86\xa0\x00\x01\x86\xa0", 8));  // 100,000 x 100,000
  std::ofstream(work / "OLBRZYM.PNG", std::ios::binary) << giant;
  const std::string failure = kpr::testing::in_bounded_child([&] {
    select_printer_name("Biuro");
    if (!WININITPRN()) return false;
    STARTPRINTDOC(Value("x"));
    bool ok = PRNDRAWBMP(Value("WLASNY.PNG"), 1, 1, 10, 2);
    for (const char* refused : {"LINK.PNG", "FIFO.PNG", "OLBRZYM.PNG"}) ok = ok && !PRNDRAWBMP(Value(refused), 1, 4, 10, 2);
    ENDPRINTDOC();
    WINENDPRN();
    std::ofstream(work / "obrazy.pdf", std::ios::binary) << spool->jobs.back().bytes;
    const std::string list = run_program({"pdfimages", "-list", (work / "obrazy.pdf").string()});
    // The heading, its rule and the one picture drawn.
    ok = ok && std::count(list.begin(), list.end(), '\n') == 3 && list.find("     2     1  rgb") != std::string::npos;
    if (!ok) std::fprintf(stderr, "%s\n", list.c_str());
    return ok;
  }, size_t(512) << 20, 30);
  EXPECT_EQ(failure, "");
  EXPECT_TRUE(outside.untouched()) << outside.changes();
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
