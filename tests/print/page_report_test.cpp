// Page reports into the spool file byte for byte: column bands, empty
// modes, items and pages, the end line, and page sums carried forward.
#include <algorithm>
#include <cstdlib>
#include <functional>
#include <stdexcept>

#include "print/printers/control_codes.h"
#include "print/reports/page_report.h"
#include "framework/print_channel/print_run_end.h"
#include "ui/registers/form_register.h"
#include "report_fixture.h"

namespace kpr::print_testing {
namespace {

TEST(ColumnBands, DividersKeptOrFallingEveryPaperWidth) {
  struct Case {
    std::vector<int> dividers;
    int width, widest;
    std::vector<int> bands;
  } cases[] = {
      {{30, 50, 120}, 150, 80, {50, 120}},  // 30 dropped: the first band reaches 50
      {{}, 200, 80, {81, 161}},
      {{}, 80, 80, {}},                       // fits the paper
      {{100}, 150, 80, {81}},                 // no divider usable: every 80 columns
      {{50, 300}, 150, 80, {50}},             // a divider beyond the width ends the walk
  };
  for (const Case& c : cases) EXPECT_EQ(column_bands(c.dividers, c.width, c.widest), c.bands) << c.width;
}

TEST(ColumnBands, TheDashLineCarriesThePageOnEveryDivider) {
  std::string rule = divider_rule(40, {10, 30}, 12);
  EXPECT_EQ(rule, "-----<12><12>------------<12><12>-------");
  EXPECT_EQ(rule.size(), 40u);
  // Column 10 (index 9) lies in the middle of the first mark.
  EXPECT_EQ(rule.substr(9 - 4, 8), "<12><12>");
}

TEST(SpoolFileName, CharactersAFileNameCannotHoldBecomeUnderscores) {
  EXPECT_EQ(spool_file_name(" a*b?c/d\\e:f\"g<h>i|j.prn "), "a_b_c_d_e_f_g_h_i_j.prn");
}

struct PageReports : ReportFixture {
  PageReports() {
    ::setenv("CUPS_SERVER", "127.0.0.1:9", 1);
    PRNCONFGET(prn::Device, Value("OUT.PRN"));
    PRNCONFGET(prn::ThroughDevice, Value(false));
    PRNCONFGET(prn::Type, Value(1));
    PRNCONFGET(prn::Width, Value(80));
    PRNCONFGET(prn::Length, Value(12));
    WINCHNG2FILE();
  }
  ~PageReports() override { ::unsetenv("CUPS_SERVER"); }

  std::string out() {
    std::string s = fs::exists(work / "OUT.PRN") ? file_bytes(work / "OUT.PRN") : std::string();
    size_t p = s.find(" GODZ:");
    if (p != std::string::npos) s.replace(p + 6, 8, "hh:mm:ss");
    return s;
  }
  std::string end_line() const { return "KONIEC WYDRUKU, DATA " + dtoc(today()) + " GODZ:hh:mm:ss"; }
  // A page of the given lines padded to 12 lines.
  static std::string page(std::vector<std::string> lines, bool first) {
    lines.resize(12);
    std::string s = first ? "" : "\f\r";
    for (auto& l : lines) s += l + "\r\n";
    return s;
  }
  static std::vector<std::string> split(const std::string& s) { return test_files::printed_lines(s); }
  static Value numbers(int n) {
    Value list = Value::array();
    for (int i = 1; i <= n; ++i) list.arr().emplace_back(i);
    return list;
  }
};

TEST_F(PageReports, AListRangeIsCollectedAndTheLastPageEndsWithTheEndLine) {
  auto r = NPRINTNEW();
  r->head_mode = 0;
  r->AREXECUTE(numbers(10), Value(2), Value(3));
  EXPECT_EQ(out(), page({"Linia 2", "Linia 3", "Linia 4"}, true));
  EXPECT_EQ(r->RECCOUNT(), 3);
  // With the running head the end lines close the last page.
  fs::remove(work / "OUT.PRN");
  auto h = NPRINTNEW();
  h->RHEADER(Value("Tytuł"_cp), 1);
  h->AREXECUTE(numbers(1));
  std::vector<std::string> lines = split(out());
  ASSERT_EQ(lines.size(), 12u);
  EXPECT_TRUE(lines[0].starts_with("DATA " + dtoc(today()))) << lines[0];
  EXPECT_TRUE(lines[0].ends_with(" Str. 1"));
  // The page is as wide as the title block needs: the title and 38 columns.
  EXPECT_EQ(lines[1], std::string(43, '-'));
  EXPECT_EQ(lines[2], "|" + std::string("Tytuł"_cp) + "|" + padc("Firma Testowa", 35) + "|");
  EXPECT_EQ(lines[6], "Linia 1");
  EXPECT_EQ(lines[10], "");
  EXPECT_EQ(lines[11], end_line());
}

TEST_F(PageReports, EmptyModes) {
  table_of(0);
  struct Case {
    int mode;
    bool page, message;
  } cases[] = {{0, false, false}, {1, true, false}, {128, true, true}};
  for (const Case& c : cases) {
    fs::remove(work / "OUT.PRN");
    alerts.clear();
    auto r = NPRINTNEW();
    r->head_mode = 0;
    r->empty_mode = c.mode;
    r->DBEXECUTE();
    EXPECT_EQ(out(), c.page ? page({}, true) : "") << c.mode;
    EXPECT_EQ(!alerts.empty() && alerts.back().text == "Brak danych do wydruku.", c.message) << c.mode;
  }
}

TEST_F(PageReports, ItemsThatDoNotFitStartANewPageAndPageFlagsMoveThem) {
  // Items of three lines on a page of 12 without head: four items fit.
  auto three = [](PageReport& r, const Value& item) {
    if (item.is_nil()) return;
    const std::string n = std::to_string(int(item.number()));
    for (const char* s : {"a", "b", "c"}) r.ADDLINE(Value(n + s));
  };
  auto r = NPRINTNEW(three);
  r->head_mode = 0;
  r->AREXECUTE(numbers(5));
  EXPECT_EQ(out(), page({"1a", "1b", "1c", "2a", "2b", "2c", "3a", "3b", "3c", "4a", "4b", "4c"}, true) +
                       page({"5a", "5b", "5c"}, false));

  // PAGEAFTER with item 1, or PAGEBEFORE with item 2: item 2 opens page 2.
  for (bool after : {true, false}) {
    fs::remove(work / "OUT.PRN");
    auto flags = NPRINTNEW([three, after](PageReport& rep, const Value& item) {
      three(rep, item);
      if (after && item.is_number() && item.number() == 1) rep.PAGEAFTER();
      if (!after && item.is_number() && item.number() == 2) rep.PAGEBEFORE();
    });
    flags->head_mode = 0;
    flags->AREXECUTE(numbers(3));
    EXPECT_EQ(out(), page({"1a", "1b", "1c"}, true) + page({"2a", "2b", "2c", "3a", "3b", "3c"}, false)) << after;
  }

  // A taller item than a page flows over pages: split into pages of their
  // own, or, unsplit, its rest stays on the page being built.
  auto tall = [](PageReport& rep, const Value& item) {
    if (item.is_nil()) return;
    for (int i = 1; i <= 15; ++i) rep.ADDLINE(Value("w" + std::to_string(i)));
  };
  std::vector<std::string> first, second;
  for (int i = 1; i <= 12; ++i) first.push_back("w" + std::to_string(i));
  for (int i = 13; i <= 15; ++i) second.push_back("w" + std::to_string(i));
  for (bool divide : {false, true}) {
    fs::remove(work / "OUT.PRN");
    auto t = NPRINTNEW(tall);
    t->head_mode = 0;
    t->divide_block = divide;
    t->AREXECUTE(numbers(1));
    // Split, the overfull page leaves no room for the end: that goes on a
    // page of its own.
    EXPECT_EQ(out(), page(first, true) + page(second, false) + (divide ? page({}, false) : "")) << divide;
  }
}

// An item taller than a page, items not split, goes on over the next page
// below its running head, and the items after it follow it there: no line
// is lost at a page's end.
TEST_F(PageReports, AnUnsplitItemTallerThanAPageGoesOnOverTheNextPage) {
  PRNCONFGET(prn::Length, Value(20));
  auto r = NPRINTNEW([](PageReport& rep, const Value& item) {
    if (item.is_nil()) return;
    if (item.number() == 1)
      for (int i = 1; i <= 25; ++i) rep.ADDLINE(Value("w" + std::to_string(i)));
    else
      rep.ADDLINE(Value("po"));
  });
  r->RHEADER(Value("Tytuł"_cp), 1);
  ASSERT_FALSE(r->divide_block);
  r->AREXECUTE(numbers(2));
  std::vector<std::string> lines = split(out());
  ASSERT_EQ(lines.size(), 40u);
  // Page 1: the running head, the title block, then w1 to w14.
  EXPECT_TRUE(lines[0].ends_with(" Str. 1")) << lines[0];
  for (int i = 1; i <= 14; ++i) EXPECT_EQ(lines[size_t(5 + i)], "w" + std::to_string(i));
  // Page 2: its running head, w15 to w25, the next item, and the end.
  EXPECT_TRUE(lines[20].starts_with("\f\rDATA ")) << lines[20];
  EXPECT_TRUE(lines[20].ends_with(" Str. 2")) << lines[20];
  for (int i = 15; i <= 25; ++i) EXPECT_EQ(lines[size_t(22 + i - 15)], "w" + std::to_string(i));
  EXPECT_EQ(lines[33], "po");
  EXPECT_EQ(lines[39], end_line());
  EXPECT_EQ(r->RECCOUNT(), 2);
}

// Report footers that do not fit under the last items go at the foot of a
// page of their own; no item line is cut to make room for them.
TEST_F(PageReports, ReportFootersThatDoNotFitTakeAPageOfTheirOwn) {
  for (int items : {9, 10}) {
    fs::remove(work / "OUT.PRN");
    auto r = NPRINTNEW();
    r->head_mode = 0;
    for (const char* f : {"Stopka 1", "Stopka 2", "Stopka 3"}) r->ADDRFOOTER(Value(f));
    r->AREXECUTE(numbers(items));
    std::vector<std::string> lines;
    for (int i = 1; i <= items; ++i) lines.push_back("Linia " + std::to_string(i));
    if (items == 9) {
      lines.insert(lines.end(), {"Stopka 1", "Stopka 2", "Stopka 3"});
      EXPECT_EQ(out(), page(lines, true));
    } else {
      std::vector<std::string> last(9);
      last.insert(last.end(), {"Stopka 1", "Stopka 2", "Stopka 3"});
      EXPECT_EQ(out(), page(lines, true) + page(last, false));
    }
  }
}

TEST_F(PageReports, ColumnBandsComeAfterTheLastPageAndTheirPartFilesGo) {
  auto wide = [](PageReport& rep, const Value& item) {
    if (item.is_nil()) return;
    std::string l;
    for (int i = 0; i < 150; ++i) l += char('A' + i % 26);
    rep.ADDLINE(Value(l));
  };
  auto r = NPRINTNEW(wide);
  r->head_mode = 0;
  for (int d : {30, 50, 120}) r->ADDDIVIDER(d);
  EXPECT_FALSE(r->ADDDIVIDER(100));
  r->AREXECUTE(numbers(1));
  std::string line;
  for (int i = 0; i < 150; ++i) line += char('A' + i % 26);
  EXPECT_EQ(out(), page({line.substr(0, 49)}, true) + page({line.substr(49, 70)}, false) +
                       page({line.substr(119)}, false));
  for (const auto& e : fs::directory_iterator(work)) EXPECT_NE(e.path().filename().string()[0], '$') << e.path();
}

// Every page of every band is a page of its own on paper: the new-page
// code, the density prefix, then the band's lines, read back as bytes.
TEST_F(PageReports, EveryBandPageStartsWithTheNewPageCodeAndThePrefix) {
  const std::string cpi10 = "\x1bP";
  PRNPARGET(code::Cpi10, Value(cpi10));
  std::string wide;
  for (int i = 0; i < 150; ++i) wide += char('A' + i % 26);
  // Items of five lines: two fill a page of 12, three make two pages.
  auto items = [wide](PageReport& rep, const Value& item) {
    if (item.is_nil()) return;
    for (int i = 1; i <= 5; ++i) rep.ADDLINE(Value(std::to_string(int(item.number())) + std::to_string(i) + wide));
  };
  auto r = NPRINTNEW(items);
  r->head_mode = 0;
  r->ADDDIVIDER(70);
  r->AREXECUTE(numbers(3));
  PRNPARGET(code::Cpi10, Value(""));
  auto band = [](std::vector<std::string> lines, size_t from, size_t count, bool first) {
    for (std::string& l : lines) l = l.substr(from, count);
    return page(lines, first);
  };
  std::vector<std::string> first, second;
  for (int n = 1; n <= 3; ++n)
    for (int i = 1; i <= 5; ++i) (n < 3 ? first : second).push_back(std::to_string(n) + std::to_string(i) + wide);
  const std::string expected = cpi10 + band(first, 0, 69, true) + band(second, 0, 69, false).insert(2, cpi10) +
                               band(first, 69, std::string::npos, false).insert(2, cpi10) +
                               band(second, 69, std::string::npos, false).insert(2, cpi10);
  const std::string printed = out();
  EXPECT_EQ(printed, expected);
  // Four pages: each after the first begins with the code.
  EXPECT_EQ(std::count(printed.begin(), printed.end(), '\f'), 3);
}

TEST_F(PageReports, PageSumsAreBroughtAndCarriedForward) {
  // One line per item: a text and the amount, summed as sum 1; with a
  // reserve of 6 and three sum rows a page of 12 takes three items.
  const std::vector<double> amounts = {10.10, 20.20, 30.30, 1.01, 2.02, 3.03, 100.55};
  auto current = std::make_shared<double>(0);
  Value amount = Value::block([current](std::span<Value>) { return Value(*current); });
  Value items = Value::array();
  for (double a : amounts) items.arr().emplace_back(a);
  auto sums = SPRINTSUM([current](PageReport&, const Value& item) { *current = item.number(); });
  sums->page_sums = true;
  sums->head_mode = 0;
  sums->ADDLINE(make_array({make_array({Value("poz"), make_array({amount, Value("9999.99"), Value(1)})}),
                            make_array({Value(22), Value(-8)})}));
  sums->PROLOGUE();
  sums->RESERVE(6);
  // The run: PROLOGUE resets the reserve, so collect by hand.
  for (const Value& v : items.arr()) sums->COLLECT(v);
  sums->EPILOGUE();
  std::vector<std::string> lines = split(out());
  // Pages of 12 lines; the three sum rows close each page.
  ASSERT_EQ(lines.size() % 12, 0u) << out();
  std::vector<std::vector<std::string>> pages;
  for (size_t i = 0; i < lines.size(); i += 12) pages.emplace_back(lines.begin() + long(i), lines.begin() + long(i) + 12);
  ASSERT_EQ(pages.size(), 3u) << out();
  auto row = [](const std::string& text, double v) { return padr(text, 22) + " " + padl(transform(Value(v), "9999.99"), 8); };
  EXPECT_EQ(pages[0][9], row("Obroty strony", 60.60));
  EXPECT_EQ(pages[0][10], row("Obroty z przeniesienia", 0));
  EXPECT_EQ(pages[0][11], row("Obroty do przeniesienia", 60.60));
  EXPECT_EQ(pages[1][10], row("Obroty z przeniesienia", 60.60));
  EXPECT_EQ(pages[1][11], row("Obroty do przeniesienia", 66.66));
  EXPECT_EQ(pages[2][9], row("Obroty strony", 100.55));
  EXPECT_EQ(pages[2][10], row("Obroty z przeniesienia", 66.66));
  EXPECT_EQ(pages[2][11], row("Obroty do przeniesienia", 167.21));
}

}  // namespace
}  // namespace kpr::print_testing

namespace kpr::print_testing {
namespace {

// A spreadsheet has no pages: a report that takes three pages on paper
// gives its title and header once, every item's row and no page sums.
TEST_F(PageReports, AnExportTakesEveryEvaluatedLineAsARowOfCellsAndNoPageRows) {
  ::unsetenv("DISPLAY");
  ::unsetenv("WAYLAND_DISPLAY");
  PRNCONFGET(prn::Length, Value(12));
  auto current = std::make_shared<double>(0);
  auto pages = std::make_shared<int>(0);
  PrivateScope scope;
  scope.declare("NT", Value(""));
  scope.declare("CZYM_DRUK", Value::block([current, pages](std::span<Value>) -> Value {
    auto r = SPRINTSUM([current](PageReport&, const Value& item) { *current = item.number(); });
    r->page_sums = true;
    r->RHEADER(make_array({make_array({Value("Raport")}), make_array({Value(6)})}), 1);
    r->ADDPHEADER(make_array({make_array({Value("Nazwa"), Value("Kwota")}), make_array({Value(6), Value(-8)})}));
    Value amount = Value::block([current](std::span<Value>) { return Value(*current); });
    r->ADDLINE(make_array({make_array({Value("poz"), make_array({amount, Value("9999.99"), Value(1)})}),
                           make_array({Value(6), Value(-8)})}));
    r->ADDRFOOTER(make_array({make_array({Value("Razem")}), make_array({Value(6)})}));
    Value items = Value::array();
    for (int i = 1; i <= 9; ++i) items.arr().emplace_back(i + 0.5);
    r->AREXECUTE(items);
    *pages = r->PAGE() - 1;
    return {};
  }));
  export_to_xml_file(Value("OUT.XML"), Value("Raport"));
  EXPECT_GE(*pages, 3) << "paper would take several pages";
  const std::string xml = file_bytes(work / "OUT.XML");
  const std::vector<std::vector<std::string>> rows = test_files::spreadsheet_rows(xml);
  using Cells = std::vector<std::string>;
  // The title, the header, one row per item, the report footer and the
  // driver's closing empty row; the cells as wide as their columns.
  ASSERT_EQ(rows.size(), 13u) << xml;
  EXPECT_EQ(rows[0], (Cells{"Raport"}));
  EXPECT_EQ(rows[1], (Cells{"Nazwa ", "   Kwota"}));
  for (int i = 1; i <= 9; ++i) EXPECT_EQ(rows[size_t(i) + 1], (Cells{"poz   ", std::to_string(i) + ".50"})) << i;
  EXPECT_EQ(rows[11], (Cells{"Razem "}));
  EXPECT_EQ(rows[12], Cells{});
  EXPECT_EQ(xml.find("Obroty"), std::string::npos) << xml;
}

}  // namespace
}  // namespace kpr::print_testing

namespace kpr::print_testing {
namespace {

TEST_F(PageReports, AFailedSpoolWriteAsksAndGoesOnWhereTheUserSays) {
  // The spool file lies on a full disk, until the question is asked.
  FileSizeLimit full(0);
  auto two_pages = [](PageReport& rep, const Value& item) {
    if (!item.is_nil()) rep.ADDLINE(Value("poz " + std::string(alltrim(transform(item, "")))));
  };
  // The question answers from the list; asked once more than planned, the
  // test fails instead of going round for ever.
  std::function<void()> on_question = [&full] { full.lift(); };
  functions::add("MYALERT", [this, &on_question](std::span<Value> a) -> Value {
    Shown shown{arg(a, 1).text(), {}, false};
    if (arg(a, 2).is_array())
      for (const Value& b : arg(a, 2).arr()) shown.buttons.push_back(b.text());
    alerts.push_back(shown);
    if (answers.empty()) throw std::runtime_error("asked again: " + shown.text);
    on_question();
    int answer = answers.front();
    answers.pop_front();
    return answer;
  });
  // "Do zbioru" with a new file name: the page and the rest of the report go there.
  PRNCONFGET(prn::Device, Value("FULL.PRN"));
  answers = {2};
  // The file name is typed when the dialog waits for it, not before.
  console_->script_pause(1);
  console_->script_keys({key::CtrlY});
  console_->script_text("reszta");
  console_->script_keys({key::Enter});
  auto r = NPRINTNEW(two_pages);
  r->head_mode = 0;
  r->AREXECUTE(numbers(14));
  ASSERT_FALSE(alerts.empty());
  EXPECT_EQ(alerts[0].text, std::string("BŁĄD WYDRUKU !;; sprawdź drukarkę (papier, włączenie)"_cp));
  EXPECT_EQ(alerts[0].buttons, (std::vector<std::string>{std::string("Powtórzyć"_cp), "Do zbioru",
                                                         std::string("Wyjście z modułu"_cp)}));
  std::vector<std::string> first, second;
  for (int i = 1; i <= 12; ++i) first.push_back("poz " + std::to_string(i));
  second = {"poz 13", "poz 14"};
  EXPECT_EQ(file_bytes(work / "RESZTA.PRN"), page(first, true) + page(second, false));
  EXPECT_FALSE(fs::exists(work / "FULL.PRN")) << "the failed spool file is erased";
  restore_print_destination({});

  // "Powtórzyć" writes the same page again: here into a writable file.
  fs::remove(work / "OUT.PRN");
  PRNCONFGET(prn::Device, Value("OUT.PRN"));
  alerts.clear();
  answers = {1};
  // Before the retry the full disk gives way.
  FileSizeLimit full_again(0);
  on_question = [&full_again] { full_again.lift(); };
  auto again = NPRINTNEW(two_pages);
  again->head_mode = 0;
  again->AREXECUTE(numbers(2));
  EXPECT_EQ(alerts.size(), 1u);
  EXPECT_EQ(file_bytes(work / "OUT.PRN"), page({"poz 1", "poz 2"}, true));
}

}  // namespace
}  // namespace kpr::print_testing

namespace kpr::print_testing {
namespace {

// The paper request names the report on a line of its own. Refused before
// the first page the run printed nothing and did not begin: the print run
// answers -1, so that its caller does not report a print without data.
// Refused later the run was stopped after what went out.
TEST_F(PageReports, ThePaperRequestNamesTheReportAndARefusalIsNoReportWithoutData) {
  PRNCONFGET(prn::AutoFeed, Value(false));
  std::vector<std::string> first;
  for (int i = 1; i <= 12; ++i) first.push_back("Linia " + std::to_string(i));
  struct Case {
    std::string name;
    std::deque<int> paper;
    std::string request;
    PrintRunEnd end;
    long answer;
    std::string printed;
  } cases[] = {
      {std::string("Księga za miesiąc 2009/02"_cp), {2},
       std::string("Księga za miesiąc 2009/02;Proszę założyć papier na drukarkę."_cp),
       PrintRunEnd::NotStarted, -1, ""},
      {"", {1, 2}, std::string("Proszę założyć papier na drukarkę."_cp), PrintRunEnd::Stopped, 20, page(first, true)},
  };
  for (const Case& c : cases) {
    fs::remove(work / "OUT.PRN");
    alerts.clear();
    answers = c.paper;
    auto r = NPRINTNEW();
    r->name = c.name;
    r->head_mode = 0;
    const long answer = CALLPRINT(Value::block([r](std::span<Value>) {
      r->AREXECUTE(numbers(20));
      return Value(r->RECCOUNT());
    }), false);
    ASSERT_FALSE(alerts.empty());
    EXPECT_EQ(alerts[0].text, c.request);
    EXPECT_EQ(alerts.back().buttons, (std::vector<std::string>{"Kontynuacja", "Przerwanie"}));
    EXPECT_EQ(last_print_run_end(), c.end) << c.name;
    EXPECT_EQ(answer, c.answer) << c.name;
    EXPECT_EQ(out(), c.printed) << c.name;
  }
}

TEST_F(PageReports, EscAnsweredTakStopsTheRunWithoutThePageBeingBuilt) {
  console_->push_key(key::Esc);
  answers = {2};
  auto r = NPRINTNEW();
  r->name = "Raport";
  r->head_mode = 0;
  r->AREXECUTE(numbers(3));
  ASSERT_EQ(alerts.size(), 1u);
  EXPECT_EQ(alerts[0].text, std::string("Raport. Wciśnięto klawisz ESC.;Przerwać wydruk ?"_cp));
  EXPECT_EQ(alerts[0].buttons, (std::vector<std::string>{"Nie", "Tak"}));
  EXPECT_FALSE(r->CONTINUE());
  EXPECT_EQ(out(), "");
}

}  // namespace
}  // namespace kpr::print_testing

namespace kpr::print_testing {
namespace {

TEST_F(PageReports, ATableRunTakesTheKeyPrefixAndTheConditionAndPutsTheRecordBack) {
  table_of(12);
  table::IndexSpec s;
  s.key_text = "NAZWA";
  table::current().build_order("TST.NTX", s);
  table::current().go_to(5);
  auto name = [](PageReport& rep, const Value& item) {
    if (!item.is_nil()) rep.ADDLINE(Value(std::string(alltrim(table::current().get("NAZWA").text()))));
  };
  auto r = NPRINTNEW(name);
  r->head_mode = 0;
  // FIRMA 1, 10, 11, 12 begin with the prefix; the condition leaves out 11.
  r->DBEXECUTE(Value("FIRMA 1"), Value::block([](std::span<Value>) {
                 return Value(table::current().get("NR").number() != 11);
               }));
  EXPECT_EQ(out(), page({"FIRMA 1", "FIRMA 10", "FIRMA 12"}, true));
  EXPECT_EQ(r->RECCOUNT(), 3);
  EXPECT_EQ(table::current().recno(), 5u);
}

}  // namespace
}  // namespace kpr::print_testing

namespace kpr::print_testing {
namespace {

TEST(PartFileMerge, ABlockEndingInsideAPrintTokenKeepsItsStartForTheNextBlock) {
  struct Case {
    std::string block;
    size_t kept;
  } cases[] = {
      {"abc", 0},
      {"abc~", 1},            // perhaps the first "~"
      {"abc~~NL", 4},         // a token of 8 cut after 4
      {"abc~~NL    ", 0},     // a whole token
      {"ab~~W10  x", 0},
      {"~~NL    ~~", 2},
      {"a~b", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(open_token_tail(c.block), c.kept) << c.block;
}

}  // namespace
}  // namespace kpr::print_testing
