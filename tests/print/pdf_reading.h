// A page printer's PDF read back with poppler's tools, beside the print
// file of the same report: its pages, its text line by line, and every
// word's box inside the page.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "platform/text/codepage.h"
#include "run_program.h"

namespace kpr::print_testing {

// Times of day ("12:34:56") blanked, runs of blanks made one: the two runs
// of a report differ in the time they print, and the PDF's text layout
// may space a column differently from the fixed-width file.
inline std::string comparable(std::string s) {
  s = std::regex_replace(s, std::regex("[0-9]{2}:[0-9]{2}:[0-9]{2}"), "hh:mm:ss");
  std::string out;
  for (char c : s) {
    if (c == ' ' || c == '\t') {
      if (!out.empty() && out.back() != ' ') out += ' ';
    } else {
      out += c;
    }
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  while (!out.empty() && out.front() == ' ') out.erase(out.begin());
  return out;
}

// The pages of a print file: a form feed starts the next one; a form feed
// closing the file starts none.
inline int print_file_pages(const std::string& bytes) {
  std::string s = bytes;
  while (!s.empty() && (s.back() == '\r' || s.back() == '\n' || s.back() == '\f')) {
    if (s.back() == '\f') {
      s.pop_back();
      break;
    }
    s.pop_back();
  }
  return 1 + int(std::count(s.begin(), s.end(), '\f'));
}

// The print file's lines in UTF-8, without control characters, each with
// some text.
inline std::vector<std::string> print_file_lines(const std::string& bytes) {
  std::vector<std::string> out;
  std::string line;
  auto flush = [&] {
    std::string c = comparable(cp::to_utf8(line));
    if (!c.empty()) out.push_back(c);
    line.clear();
  };
  for (char ch : bytes) {
    if (ch == '\n' || ch == '\f') flush();
    else if (ch != '\r') line += ch;
  }
  flush();
  return out;
}

struct ReadPdf {
  int pages = 0;
  std::vector<std::string> lines;  // comparable
  std::vector<std::string> outside;  // words whose box leaves the page
  std::string text;
  // The leftmost and the rightmost edge of any word, and the page's width
  // (of the last page), in points.
  double left = 1e9, right = 0, width = 0;
};

inline ReadPdf read_pdf(const std::string& pdf, const std::filesystem::path& scratch) {
  ReadPdf r;
  const std::string file = (scratch / "read.pdf").string();
  std::ofstream(file, std::ios::binary | std::ios::trunc) << pdf;
  const std::string info = run_program({"pdfinfo", file});
  std::smatch m;
  if (std::regex_search(info, m, std::regex("Pages:\\s+([0-9]+)"))) r.pages = std::atoi(m[1].str().c_str());
  r.text = run_program({"pdftotext", "-layout", file, "-"});
  std::string line;
  for (char ch : r.text + "\n") {
    if (ch == '\n' || ch == '\f') {
      std::string c = comparable(line);
      if (!c.empty()) r.lines.push_back(c);
      line.clear();
    } else {
      line += ch;
    }
  }
  const std::string boxes = run_program({"pdftotext", "-bbox", file, "-"});
  const std::regex page_re("<page width=\"([0-9.]+)\" height=\"([0-9.]+)\">");
  const std::regex word_re(
      "<word xMin=\"([0-9.-]+)\" yMin=\"([0-9.-]+)\" xMax=\"([0-9.-]+)\" yMax=\"([0-9.-]+)\">([^<]*)</word>");
  double width = 0, height = 0;
  const std::regex tag_re("<page [^>]*>|<word [^>]*>[^<]*</word>");
  for (std::sregex_iterator i(boxes.begin(), boxes.end(), tag_re), e;
       i != e; ++i) {
    const std::string tag = i->str();
    std::smatch t;
    if (std::regex_match(tag, t, page_re)) {
      width = std::atof(t[1].str().c_str());
      height = std::atof(t[2].str().c_str());
    } else if (std::regex_match(tag, t, word_re)) {
      const double x0 = std::atof(t[1].str().c_str()), y0 = std::atof(t[2].str().c_str());
      const double x1 = std::atof(t[3].str().c_str()), y1 = std::atof(t[4].str().c_str());
      r.left = std::min(r.left, x0);
      r.right = std::max(r.right, x1);
      r.width = width;
      if (x0 < 0 || y0 < 0 || x1 > width || y1 > height)
        r.outside.push_back(t[5].str() + " at " + t[1].str() + ".." + t[3].str() + " on a page " +
                            std::to_string(width) + " wide");
    }
  }
  return r;
}

// Every line of the print file stands in the PDF's text, in order.
inline std::vector<std::string> lines_missing(const std::vector<std::string>& file_lines, const ReadPdf& pdf) {
  std::vector<std::string> missing;
  size_t from = 0;
  for (const std::string& l : file_lines) {
    size_t i = from;
    while (i < pdf.lines.size() && pdf.lines[i].find(l) == std::string::npos) ++i;
    if (i == pdf.lines.size()) {
      missing.push_back(l);
    } else {
      from = i + 1;
    }
  }
  return missing;
}

// The checks of a page printer's document against the report's print file.
inline void expect_pdf_holds_print_file(const std::string& pdf, const std::string& print_file,
                                        const std::filesystem::path& scratch) {
  ASSERT_EQ(pdf.substr(0, 5), "%PDF-") << pdf.substr(0, 200);
  ASSERT_TRUE(program_exists("pdfinfo") && program_exists("pdftotext")) << "poppler-utils is not installed";
  const ReadPdf r = read_pdf(pdf, scratch);
  EXPECT_EQ(r.pages, print_file_pages(print_file)) << r.text;
  const std::vector<std::string> missing = lines_missing(print_file_lines(print_file), r);
  EXPECT_TRUE(missing.empty()) << missing.size() << " lines missing, the first: " << missing.front() << "\n"
                               << r.text;
  EXPECT_TRUE(r.outside.empty()) << r.outside.size() << " words off the page, the first: " << r.outside.front();
}

}  // namespace kpr::print_testing
