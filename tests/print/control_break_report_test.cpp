// The control-break report writer into a print file byte for byte: group
// headers and footers at every key change, page heads, page requests,
// blocks longer than a page, the end line, Esc and the paper question.
#include <cstdlib>

#include "print/reports/control_break_report.h"
#include "report_fixture.h"

namespace kpr::print_testing {
namespace {

using Rows = std::vector<std::vector<std::string>>;

// A fetch closure over a list of rows: each row's texts go into the first
// fetch variables.
Value fetch_of(Rows rows) {
  auto next = std::make_shared<size_t>(0);
  return Value::block([rows = std::move(rows), next](std::span<Value> a) -> Value {
    if (a[0].logical()) *next = 0;
    if (*next >= rows.size()) return false;
    const auto& r = rows[(*next)++];
    for (size_t i = 0; i < r.size(); ++i) a[i + 1] = Value(r[i]);
    return true;
  });
}

// A closure answering prefix + the text of argument n (1-based).
Value text_of_arg(std::string_view p, size_t n) {
  return Value::block([prefix = std::string(p), n](std::span<Value> a) -> Value {
    return Value(prefix + (a.size() >= n && a[n - 1].is_text() ? a[n - 1].text() : std::string("?")));
  });
}

// Arguments: key or header (key, v1..v10): the key is the first.
Value key_of(size_t variable, size_t from, size_t count) {
  return Value::block([variable, from, count](std::span<Value> a) -> Value {
    return Value(a[variable].text().substr(from, count));
  });
}

struct ControlBreak : ReportFixture {
  ControlBreak() { ::setenv("CUPS_SERVER", "127.0.0.1:9", 1); }
  ~ControlBreak() override { ::unsetenv("CUPS_SERVER"); }

  Value result;
  // One MYPRINT into OUT.PRN; the end line's time blanked out.
  std::string run(const Value& fetch, const Value& definition, const Value& levels, const Value& titles,
                  const Value& header, const Value& footer = {}, const Value& head = {}, const Value& split = {}) {
    fs::remove(work / "OUT.PRN");
    EXPECT_TRUE(USTAW_SETPRN(Value("OUT.PRN")));
    result = MYPRINT(fetch, definition, levels, titles, header, footer, head, split);
    close_print_channel();
    restore_print_destination({});
    std::string s = fs::exists(work / "OUT.PRN") ? file_bytes(work / "OUT.PRN") : std::string();
    size_t p = s.find(" godz.");
    if (p != std::string::npos) s.replace(p + 6, 8, "hh:mm:ss");
    return s;
  }
  std::string end_line() const { return "\r\nKONIEC RAPORTU   dnia " + dtoc(today()) + " godz.hh:mm:ss\r\n"; }
  // The head of a page of width 20 without titles.
  std::string head(int page, bool first_page = true) const {
    std::string date = "DATA " + dtoc(today()) + " ", tail = " Str. " + std::to_string(page);
    std::string s = first_page ? "\r\n\r\n" : "\r\n\f\r";
    return s + date + padc("Księga"_cp, std::max<long>(0, 20 - long(date.size()) - long(tail.size()))) + tail +
           "\r\n" + std::string(20, '-') + "\r\n" + "KOLUMNY\r\n";
  }
  // Two levels: the letter and the digit of the first fetch variable.
  static Value two_levels(const Value& outer_new_page = {}) {
    return make_array({make_array({key_of(1, 0, 1), text_of_arg("nagłówek "_cp, 1), text_of_arg("stopka ", 1), {},
                                   outer_new_page}),
                       make_array({key_of(1, 1, 1), text_of_arg("nagłówek "_cp, 1), text_of_arg("stopka ", 1)})});
  }
  static Value row_line() { return make_array({text_of_arg("wiersz ", 2)}); }
  static Value header() { return make_array({Value("KOLUMNY"), Value(std::string(20, ' '))}); }
};

TEST_F(ControlBreak, TwoLevelsPrintHeadersRowsAndFootersAtEveryKeyChange) {
  std::string got = run(fetch_of({{"A1"}, {"A1"}, {"A2"}, {"B1"}}), row_line(), two_levels(), {}, header());
  EXPECT_EQ(result.number(), 4);
  std::string expected = head(1) + std::string(20, ' ') + "\r\n" +
                         std::string("nagłówek A\r\nnagłówek 1\r\nwiersz A1\r\nwiersz A1\r\nstopka 1\r\n"
                         "nagłówek 2\r\nwiersz A2\r\nstopka 2\r\nstopka A\r\n"
                         "nagłówek B\r\nnagłówek 1\r\nwiersz B1\r\nstopka 1\r\nstopka B\r\n"_cp) +
                         end_line();
  EXPECT_EQ(got, expected);
}

TEST_F(ControlBreak, GroupAndReportAccumulatorsReachTheFootersAndTheReportFooter) {
  // The row count as the accumulator: the report's closure serves the
  // levels that have none of their own.
  Value count = Value::block([](std::span<Value> a) -> Value { return Value(a[0].number() + 1); });
  Value footer = Value::block([](std::span<Value> a) -> Value {
    return Value("razem " + a[0].text() + " " + std::to_string(int(a[1].number())));
  });
  Value levels = make_array({make_array({key_of(1, 0, 1), {}, footer})});
  Value report_footer = Value::block([](std::span<Value> a) -> Value {
    return Value("wszystkich " + std::to_string(int(a[0].number())) + " ostatni " + a[1].text());
  });
  std::string got = run(fetch_of({{"A1"}, {"A2"}, {"B1"}}), make_array({Value(), count}), levels, {}, Value(20),
                        report_footer);
  EXPECT_EQ(got.substr(got.find(std::string(20, '-')) + 22),
            "razem A 2\r\nrazem B 1\r\nwszystkich 3 ostatni B1\r\n");
}

TEST_F(ControlBreak, WithoutAFirstRowNothingIsPrintedAndTheAnswerIsZero) {
  EXPECT_EQ(run(fetch_of({}), row_line(), two_levels(), {}, header()), "");
  EXPECT_EQ(result.number(), 0);
}

TEST_F(ControlBreak, WithoutTheRunningHeadNeitherHeadLineNorEndLine) {
  std::string got = run(fetch_of({{"A1"}}), row_line(), {}, {}, header(), {}, Value(false));
  EXPECT_EQ(got, "\r\n\r\n\r\n" + std::string(20, '-') + "\r\nKOLUMNY\r\n" + std::string(20, ' ') +
                     "\r\nwiersz A1\r\n");
}

TEST_F(ControlBreak, ANewPageRequestMakesNoEmptyFirstPage) {
  PRNCONFGET(prn::Length, Value(66));
  std::string got = run(fetch_of({{"A1"}, {"B1"}}), row_line(), two_levels(Value::block([](std::span<Value>) {
                          return Value(true);
                        })),
                        {}, header());
  // One new page only: the one before group B.
  EXPECT_EQ(got.find('\f'), got.rfind('\f'));
  EXPECT_TRUE(got.starts_with(head(1) + std::string(20, ' ') + std::string("\r\nnagłówek A\r\n"_cp))) << got;
  EXPECT_NE(got.find("stopka A\r\n" + head(2, false) + std::string(20, ' ') + std::string("\r\nnagłówek B\r\n"_cp)),
            std::string::npos)
      << got;
}

TEST_F(ControlBreak, ABlockLongerThanAPageMovesWholeOrIsSplit) {
  PRNCONFGET(prn::Length, Value(10));
  // The page head takes 6 lines (two empty, head, dashes, two header lines).
  Value eight = Value::block([](std::span<Value>) -> Value {
    Value lines = Value::array();
    for (int i = 1; i <= 8; ++i) lines.arr().emplace_back("L" + std::to_string(i));
    return lines;
  });
  struct Case {
    bool split;
    std::vector<std::vector<std::string>> pages;
  } cases[] = {
      // Whole: the block moves to page 2; the end line no longer fits there.
      {false, {{"wiersz A1"}, {"L1", "L2", "L3", "L4", "L5", "L6", "L7", "L8"}, {"END"}}},
      // Split: each piece fills the page up to its last line but one.
      {true, {{"wiersz A1", "L1"}, {"L2", "L3", "L4"}, {"L5", "L6", "L7"}, {"L8", "END"}}},
  };
  for (const Case& c : cases) {
    Value rows = Value::block([eight](std::span<Value> a) -> Value {
      return a[2].text() == "A1" ? make_array({Value("wiersz A1")}) : eight.call(a);
    });
    Value fetch = fetch_of({{"", "A1"}, {"", "A2"}});
    std::string got = run(fetch, make_array({rows}), {}, {}, header(), {}, {}, Value(c.split));
    std::string expected;
    for (size_t p = 0; p < c.pages.size(); ++p) {
      expected += head(int(p) + 1, p == 0) + std::string(20, ' ') + "\r\n";
      for (const auto& l : c.pages[p]) expected += l == "END" ? end_line() : l + "\r\n";
    }
    EXPECT_EQ(got, expected) << (c.split ? "split" : "whole");
  }
}

TEST_F(ControlBreak, EscAnsweredPrzerwacEndsTheReportWithMinusOne) {
  console_->push_key(key::Esc);
  answers = {2};
  std::string got = run(fetch_of({{"A1"}, {"A2"}}), row_line(), {}, {}, header());
  EXPECT_EQ(result.number(), -1);
  ASSERT_EQ(alerts.size(), 1u);
  EXPECT_EQ(alerts[0].text, std::string("Naciścięto klawisz ESCape w trakcie wydruku"_cp));
  EXPECT_EQ(alerts[0].buttons, (std::vector<std::string>{std::string("Kontynuować"_cp), std::string("Przerwać"_cp)}));
  EXPECT_EQ(got, "\r\nPRZERWANO RAPORT   dnia " + dtoc(today()) + "\r\n");
}

TEST_F(ControlBreak, ThePaperQuestionNamesTheFirstTitleAndThePageAndCanStopTheReport) {
  PRNCONFGET(prn::AutoFeed, Value(false));
  answers = {2};
  std::string got = run(fetch_of({{"A1"}}), row_line(), {}, make_array({Value("  Zestawienie "), Value("dwa")}),
                        header());
  EXPECT_EQ(result.number(), -1);
  ASSERT_EQ(alerts.size(), 1u);
  EXPECT_EQ(alerts[0].text, std::string("Zestawienie; Str. 1;Proszę załozyć papier na drukarkę"_cp));
  EXPECT_EQ(alerts[0].buttons, (std::vector<std::string>{std::string("Kontynuować"_cp), std::string("Przerwać"_cp)}));
  EXPECT_EQ(got, "");
}

// A summary whose rows print no lines stands on its first page for
// minutes: every half second of the clock its status line shows the rows
// done of all. The in-memory clock moves only when a row takes time.
TEST_F(ControlBreak, ARunWithoutDetailLinesShowsTheRowsDoneOfAll) {
  const Value rows = fetch_of(Rows(20, std::vector<std::string>{"A1"}));
  const Value no_lines = make_array({Value::block([](std::span<Value>) { return Value::array(); })});
  const std::string page = "Trwa wydruk - klawisz 'Esc' przerywa drukowanie  Str. 1";
  struct Case {
    double row_takes;
    std::vector<std::string> shown;
  } cases[] = {
      {0.2, {page + "  (3 z 20)", page + "  (6 z 20)", page + "  (9 z 20)", page + "  (12 z 20)",
             page + "  (15 z 20)", page + "  (18 z 20)"}},
      {0.0, {}},
  };
  for (const Case& c : cases) {
    Value slow = Value::block([rows, takes = c.row_takes](std::span<Value> a) -> Value {
      console().sleep(takes);
      return rows.call(a);
    });
    status.clear();
    fs::remove(work / "OUT.PRN");
    ASSERT_TRUE(USTAW_SETPRN(Value("OUT.PRN")));
    result = MYPRINT(slow, no_lines, {}, {}, header(), {}, {}, {}, 20);
    close_print_channel();
    restore_print_destination({});
    EXPECT_EQ(result.number(), 20);
    std::vector<std::string> shown;
    for (const std::string& s : status)
      if (s.find(" z 20)") != std::string::npos) shown.push_back(s);
    EXPECT_EQ(shown, c.shown) << c.row_takes;
    EXPECT_NE(std::find(status.begin(), status.end(), page), status.end());
  }
}

TEST_F(ControlBreak, TitlesOnTheFirstPageWithTheFirmName) {
  std::string got = run(fetch_of({{"A1"}}), row_line(), {}, make_array({Value("Zestawienie")}), Value(40));
  const std::string date = "DATA " + dtoc(today()) + " ";
  const std::string expected = "\r\n\r\n" + date + padc("Księga"_cp, 40 - long(date.size()) - 7) + " Str. 1\r\n" +
                               std::string(40, '=') + "\r\n|" + padc("Zestawienie", 2) + "|" +
                               padc("Firma Testowa", 35) + "|\r\n|  |" + padc("ul. Prosta 1", 35) + "|\r\n|  |" +
                               padc("00-001 Warszawa", 35) + "|\r\n" + std::string(40, '-') + "\r\nwiersz A1\r\n";
  EXPECT_EQ(got, expected + end_line());
}

}  // namespace
}  // namespace kpr::print_testing

namespace kpr::print_testing {
namespace {

TEST_F(ControlBreak, AnExportTakesEveryListOfTextsAsARowAndEachLoneTextAsARowOfItsOwn) {
  ::unsetenv("DISPLAY");
  ::unsetenv("WAYLAND_DISPLAY");
  PrivateScope scope;
  scope.declare("NT", Value(""));
  scope.declare("CZYM_DRUK", Value::block([](std::span<Value>) -> Value {
    Value cells = Value::block([](std::span<Value> a) -> Value { return make_array({a[1], Value("x")}); });
    Value levels = make_array({make_array({key_of(1, 0, 1), text_of_arg("grupa ", 1)})});
    return MYPRINT(fetch_of({{"A1"}, {"A2"}}), make_array({cells}), levels, {},
                   make_array({Value("Kod"), Value("Znak")}));
  }));
  export_to_xml_file(Value("OUT.XML"), Value("Raport"));
  const std::string xml = file_bytes(work / "OUT.XML");
  const std::vector<std::vector<std::string>> rows = test_files::spreadsheet_rows(xml);
  using Cells = std::vector<std::string>;
  // The page header once, the group header, the rows, the end lines and the
  // driver's closing empty row; no running head and no rules.
  ASSERT_EQ(rows.size(), 7u) << xml;
  EXPECT_EQ(rows[0], (Cells{"Kod", "Znak"}));
  EXPECT_EQ(rows[1], (Cells{"grupa A"}));
  EXPECT_EQ(rows[2], (Cells{"A1", "x"}));
  EXPECT_EQ(rows[3], (Cells{"A2", "x"}));
  EXPECT_EQ(rows[4], (Cells{""}));
  EXPECT_TRUE(rows[5].size() == 1 && rows[5][0].starts_with("KONIEC RAPORTU   dnia ")) << xml;
}

}  // namespace
}  // namespace kpr::print_testing
