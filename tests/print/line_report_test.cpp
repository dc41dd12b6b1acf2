// Line reports into print files byte for byte (headless: no printer, the
// scheduler unreachable), their end lines, page breaks, the dot-matrix page
// fit, and the column layout.
#include <cstdlib>

#include "framework/print_channel/print_run_end.h"
#include "report_fixture.h"

namespace kpr::print_testing {
namespace {

struct LineReport : ReportFixture {
  LineReport() {
    // Nothing answers on this port: any question to a scheduler fails at once.
    ::setenv("CUPS_SERVER", "127.0.0.1:9", 1);
  }
  ~LineReport() override { ::unsetenv("CUPS_SERVER"); }

  // One run of WYDRUK0 of the report TST into OUT.PRN.
  std::string run_into_file() {
    PrivateScope scope;
    scope.declare("NT", Value("TST"));
    EXPECT_TRUE(USTAW_SETPRN(Value("OUT.PRN")));
    WYDRUK0();
    close_print_channel();
    restore_print_destination({});
    return without_time(file_bytes(work / "OUT.PRN"));
  }
};

TEST_F(LineReport, ThePrintFileTargetWritesTheReportByteForByteWithoutAnyPrinter) {
  table_of(3);
  PrivateScope scope;
  scope.declare("NT", Value("TST"));
  answers = {3};  // "Zbiór"
  console_->push_key(key::CtrlY);
  console_->push_text("raport");
  console_->push_key(key::Enter);
  WYDRUK();
  ASSERT_FALSE(alerts.empty());
  EXPECT_EQ(alerts[0].buttons, (std::vector<std::string>{"Ekran", "Drukarka", std::string("Zbiór"_cp),
                                                         std::string("Zbiór XML"_cp), "Excel", "Drukarki..."}));
  std::string expected = "\r\n" + head() + "FIRMA 1\r\nFIRMA 2\r\nFIRMA 3\r\nRAZEM\r\n" + end_line();
  EXPECT_EQ(without_time(file_bytes(work / "RAPORT.PRN")), expected);
  EXPECT_EQ(wkon_calls, 1);
  // The destination before the menu is back.
  EXPECT_FALSE(print_destination().to_file);
  EXPECT_EQ(output_device(), OutputDevice::Screen);
}

TEST_F(LineReport, EndLinesFollowTheStateTheEscapeAndNiedrukkom) {
  struct Case {
    const char* what;
    bool empty_state, escape, no_end_line;
    std::string tail;
  } cases[] = {
      {"complete", false, false, false, "FIRMA 1\r\nFIRMA 2\r\nFIRMA 3\r\nRAZEM\r\n"},
      {"empty state: no WKON", true, false, false, "FIRMA 1\r\nFIRMA 2\r\nFIRMA 3\r\n"},
      {"Esc answered Tak", false, true, false, ""},
      {"niedrukkom", false, false, true, "FIRMA 1\r\nFIRMA 2\r\nFIRMA 3\r\nRAZEM"},
  };
  table_of(3);
  for (const Case& c : cases) {
    fs::remove(work / "OUT.PRN");
    empty_state = c.empty_state;
    alerts.clear();
    answers.clear();
    if (c.escape) {
      console_->push_key(key::Esc);
      answers = {2};
    }
    PrivateScope scope;
    if (c.no_end_line) scope.declare("niedrukkom", Value(true));
    std::string got = run_into_file();
    std::string expected = "\r\n" + head() + c.tail;
    if (c.escape) expected += "***** WYDRUK PRZERWANY !!! *****";
    else if (!c.no_end_line) expected += end_line();
    EXPECT_EQ(got, expected) << c.what;
    if (c.escape) {
      ASSERT_EQ(alerts.size(), 1u);
      EXPECT_EQ(alerts[0].text, std::string("Wciśnięto klawisz ESC;Przerwać wydruk ?"_cp));
      EXPECT_EQ(alerts[0].buttons, (std::vector<std::string>{"Nie", "Tak"}));
    }
  }
}

TEST_F(LineReport, EscAnsweredNieGoesOn) {
  table_of(3);
  console_->push_key(key::Esc);
  answers = {1};
  EXPECT_EQ(run_into_file(), "\r\n" + head() + "FIRMA 1\r\nFIRMA 2\r\nFIRMA 3\r\nRAZEM\r\n" + end_line());
}

TEST_F(LineReport, APageOf66LinesBreaksWhenTheLineNumberReaches67) {
  table_of(70);
  PRNCONFGET(prn::Length, Value(66));
  std::string got = run_into_file();
  size_t ff = got.find("\f\r");
  ASSERT_NE(ff, std::string::npos);
  std::string page1 = got.substr(0, ff);
  // The first new line goes to line 1, then 65 more for lines 2 to 66.
  size_t breaks = 0;
  for (size_t p = page1.find("\r\n"); p != std::string::npos; p = page1.find("\r\n", p + 2)) ++breaks;
  EXPECT_EQ(breaks, 66u);
  // Lines 1 to 6 are the head: line 66 holds record 60; record 61 opens page 2 after its head.
  EXPECT_TRUE(page1.ends_with("\r\nFIRMA 60")) << page1.substr(page1.size() - 20);
  EXPECT_EQ(got.substr(ff + 2, head(2).size() + 10), head(2) + "FIRMA 61\r\n");
}

TEST_F(LineReport, ADotMatrixPageFitsItsForm) {
  table_of(30);
  driver_file(four_line_driver_file());
  PRNCONFGET(prn::Type, Value(1));
  PRNCONFGET(prn::Driver, Value("IGLA24"));
  PRNCONFGET(prn::Length, Value(10));
  select_printer_name("Igla");
  ASSERT_TRUE(WININITPRN());
  {
    PrivateScope scope;
    scope.declare("NT", Value("TST"));
    // Short heads keep more lines per page.
    functions::add("WNAGTST", [](std::span<Value>) -> Value {
      line("NAGLOWEK");
      return {};
    });
    WYDRUK0();
  }
  WINENDPRN();
  ASSERT_EQ(spool->jobs.size(), 1u);
  const std::string& bytes = spool->jobs[0].bytes;
  int feeds = 0, pages = 1, worst = 0;
  for (char ch : bytes) {
    if (ch == '\n') worst = std::max(worst, ++feeds);
    if (ch == '\f') feeds = 0, ++pages;
  }
  EXPECT_LE(worst, 9);
  EXPECT_GE(pages, 4);
  EXPECT_NE(bytes.find("FIRMA 30"), std::string::npos);
}

TEST_F(LineReport, ColumnLayoutWidthsAndRows) {
  struct Case {
    Value layout;
    long width;
    Value values;
    std::string row;
  } cases[] = {
      {make_array({Value(4), Value(-6)}), 11, make_array({Value("abcdef"), Value("12")}), "abcd" + space(5) + "12"},
      {make_array({Value(4), Value(0), Value(-6)}), 12, make_array({Value("abcdef"), Value("x"), Value("12")}),
       "abcd" + space(5) + "12"},
      {make_array({Value(3), Value(3)}), 7, make_array({Value("ab"), Value(5)}), "ab     "},
  };
  for (Case& c : cases) {
    EXPECT_EQ(OUTLINE(c.layout, Value(true)).number(), c.width);
    EXPECT_EQ(OUTLINE(c.values).text(), c.row);
  }
  // The numbers of the caller's list became pairs.
  Value l = make_array({Value(4), Value(-6)});
  OUTLINE(l, Value(true));
  EXPECT_EQ(at(at(l, 2), 1).number(), 6);
  EXPECT_EQ(at(at(l, 2), 2).number(), 1);
  EXPECT_TRUE(OUTLINE({}, {}, {}, Value(true)).same(l));
  // With an export open each column is a cell of its own.
  OUTLINE(make_array({Value(4), Value(-6)}), Value(true));
  xml_driver() = TXMLDrvr::New();
  Value cells = OUTLINE(make_array({Value("abcdef"), Value("12")}));
  xml_driver().reset();
  ASSERT_TRUE(cells.is_array());
  ASSERT_EQ(cells.arr().size(), 2u);
  EXPECT_EQ(at(cells, 1).text(), "abcd");
  EXPECT_EQ(at(cells, 2).text(), "    12");
  // A filler fills the joins and the non-text cells.
  OUTLINE(make_array({Value(2), Value(2)}), Value(true));
  EXPECT_EQ(OUTLINE(make_array({Value("a"), Value(1)}), {}, Value("-")).text(), "a ---");
}

TEST_F(LineReport, TheStoredFilterDescriptionIsACopyAndALogicalClearsIt) {
  Value list = make_array({Value("Okres: 2024.01")});
  JAKIFILTR(list);
  list.arr()[0] = Value("zmienione");
  EXPECT_EQ(at(JAKIFILTR(), 1).text(), "Okres: 2024.01");
  JAKIFILTR(Value(true));
  EXPECT_TRUE(JAKIFILTR().is_nil());
}

TEST_F(LineReport, APageHeadWithAFilterDescriptionCarriesItsLines) {
  table_of(1);
  JAKIFILTR(make_array({Value("Okres: 2024.01"), Value("Konto: 100"), Value("Filtr: wszystko"), Value("Dodatkowy")}));
  std::string got = run_into_file();
  std::string expected_titles = "|" + padc("ZESTAWIENIE", 42) + "|" + padc("Firma Testowa", 35) + "|\r\n" + "|" +
                                padc("Okres: 2024.01", 42) + "|" + padc("ul. Prosta 1", 35) + "|\r\n" + "|" +
                                padc("Konto: 100", 42) + "|" + padc("00-001 Warszawa", 35) + "|\r\n" + "|" +
                                padc("Filtr: wszystko", 42) + "|" + space(35) + "|\r\n" + "|" + padc("Dodatkowy", 42) +
                                "|" + space(35) + "|\r\n";
  EXPECT_NE(got.find(std::string(80, '=') + "\r\n" + expected_titles + std::string(80, '-')), std::string::npos)
      << got;
}

TEST_F(LineReport, PaperRefusedAtTheStartPrintsNothing) {
  table_of(3);
  PRNCONFGET(prn::AutoFeed, Value(false));
  answers = {2};
  std::string got = run_into_file();
  EXPECT_EQ(got, "");
  ASSERT_EQ(alerts.size(), 1u);
  EXPECT_EQ(alerts[0].text, std::string("Proszę założyć papier na drukarkę"_cp));
  EXPECT_EQ(alerts[0].buttons, (std::vector<std::string>{"Kontynuacja", "Rezygnacja"}));
}

// Paper refused at a page break ends the run there with the interrupted
// end line, whether the engine's own page check met the refusal or a
// report's page request did (a callback that prints on without looking at
// the answer, as the customer list and the temporary report do).
TEST_F(LineReport, PaperRefusedAtAPageBreakEndsTheRunAsInterrupted) {
  struct Case {
    const char* what;
    int request;  // lines the callback asks for before its line; 0: none
    std::string lines;
  } cases[] = {
      {"the engine's page check", 0, "FIRMA 1\r\nFIRMA 2\r\nFIRMA 3\r\nFIRMA 4"},
      {"a callback's own page request", 1, "FIRMA 1\r\nFIRMA 2\r\nFIRMA 3"},
  };
  table_of(8);
  // Six lines of head, then four records on page 1.
  PRNCONFGET(prn::Length, Value(10));
  PRNCONFGET(prn::AutoFeed, Value(false));
  for (const Case& c : cases) {
    functions::add("WLINTST", [request = c.request](std::span<Value>) -> Value {
      if (request > 0) SPR_STRONY(Value(request));
      line(alltrim(table::current().get("NAZWA").text()));
      return {};
    });
    fs::remove(work / "OUT.PRN");
    alerts.clear();
    answers = {1, 2};  // paper at the start; refused at the first page break
    EXPECT_EQ(run_into_file(), "\r\n" + head() + c.lines + "\f\r***** WYDRUK PRZERWANY !!! *****") << c.what;
    ASSERT_EQ(alerts.size(), 2u) << c.what;
    EXPECT_EQ(alerts[1].text, std::string("Proszę założyć papier na drukarkę"_cp));
    EXPECT_EQ(wkon_calls, 0) << c.what;
    EXPECT_EQ(last_print_run_end(), PrintRunEnd::Stopped) << c.what;
  }
}

// The print file target names the file as saved only for a print that
// ended; a print stopped at a page break says it holds the beginning, and
// one refused at the start says nothing (neither saved nor "no data").
TEST_F(LineReport, ThePrintFileIsCalledSavedOnlyWhenThePrintEnded) {
  struct Case {
    const char* what;
    std::vector<int> paper;
    const char* box;  // the box after the print; nullptr: none
    const char* tail;
  } cases[] = {
      {"ended", {1, 1}, "Wydruk zapisano w zbiorze:;", "KONIEC ZESTAWIENIA"},
      {"paper refused at a page break", {1, 2}, "Wydruk przerwany. Jego początek jest w zbiorze:;",
       "\f\r***** WYDRUK PRZERWANY !!! *****"},
      {"paper refused at the start", {2}, nullptr, nullptr},
  };
  table_of(8);
  PRNCONFGET(prn::Length, Value(10));
  PRNCONFGET(prn::AutoFeed, Value(false));
  for (const Case& c : cases) {
    fs::remove(work / "RAPORT.PRN");
    alerts.clear();
    PrivateScope scope;
    scope.declare("NT", Value("TST"));
    answers = {3};  // "Zbiór"
    answers.insert(answers.end(), c.paper.begin(), c.paper.end());
    console_->push_key(key::CtrlY);
    console_->push_text("raport");
    console_->push_key(key::Enter);
    WYDRUK();
    std::vector<std::string> after;  // the boxes without buttons: neither the menu nor the paper
    for (const auto& a : alerts)
      if (a.buttons.empty()) after.push_back(a.text);
    for (const auto& a : alerts) {
      EXPECT_EQ(a.text.find("Brak danych"), std::string::npos) << c.what;
      if (!c.box || std::string(c.box) != "Wydruk zapisano w zbiorze:;") {
        EXPECT_EQ(a.text.find("zapisano"), std::string::npos) << c.what;
      }
    }
    if (!c.box) {
      EXPECT_TRUE(after.empty()) << c.what << ": " << (after.empty() ? "" : after[0]);
      EXPECT_FALSE(fs::exists(work / "RAPORT.PRN")) << c.what;
      continue;
    }
    ASSERT_EQ(after.size(), 1u) << c.what;
    EXPECT_TRUE(after[0].starts_with(cp::from_utf8(c.box))) << c.what << ": " << after[0];
    EXPECT_TRUE(after[0].ends_with("RAPORT.PRN")) << after[0];
    const std::string bytes = file_bytes(work / "RAPORT.PRN");
    EXPECT_NE(bytes.find(c.tail), std::string::npos) << c.what;
    EXPECT_TRUE(bytes.starts_with("\r\n" + head())) << c.what;
  }
}

TEST_F(LineReport, TheStatusLineShowsThePageUnlessCzynrstr) {
  PrivateScope scope;
  scope.declare("LS", Value(3));
  KOMESC();
  EXPECT_EQ(status.back(), "Trwa wydruk - klawisz Esc przerywa drukowanie,  strona: 3");
  scope.declare("czynrstr", Value(true));
  KOMESC();
  EXPECT_EQ(status.back(), "Trwa wydruk - klawisz Esc przerywa drukowanie");
}

// A spooler whose default queue is stopped for the first `stopped_looks` looks.
struct StoppingSpooler : MemorySpooler {
  int stopped_looks = 0, looks = 0;
  bool stopped(const std::string&) override { return ++looks <= stopped_looks; }
};

TEST_F(LineReport, AStoppedDefaultQueueAsksUntilReadyOrRefused) {
  auto owned = std::make_unique<StoppingSpooler>();
  StoppingSpooler* s = owned.get();
  set_spooler(std::move(owned));
  s->stopped_looks = 1;
  answers = {1};  // "Kontynuacja": the queue is looked at again
  EXPECT_TRUE(PRNREADY(Value(" lpt1: ")));
  EXPECT_EQ(alerts.back().text, std::string("Proszę przygotować drukarkę"_cp));
  EXPECT_EQ(s->looks, 2);
  s->looks = 0;
  s->stopped_looks = 100;
  answers = {2};
  EXPECT_FALSE(PRNREADY(Value("LPT1")));
  alerts.clear();
  EXPECT_TRUE(PRNREADY(Value("RAPORT.PRN")));
  EXPECT_TRUE(alerts.empty());
}

}  // namespace
}  // namespace kpr::print_testing

namespace kpr::print_testing {
namespace {

TEST_F(LineReport, ThePrinterTargetPrintsOnTheSelectedPrinterAndReleasesIt) {
  table_of(3);
  select_printer_name("Biuro");
  PrivateScope scope;
  scope.declare("NT", Value("TST"));
  answers = {2, 0};  // "Drukarka", then Esc
  WYDRUK();
  ASSERT_EQ(spool->jobs.size(), 1u);
  EXPECT_TRUE(spool->jobs[0].finished);
  EXPECT_EQ(spool->jobs[0].request.queue, "Biuro");
  bool printed = false;
  for (const std::string& d : drawn())
    if (d.ends_with(" FIRMA 3")) printed = true;
  EXPECT_TRUE(printed);
  EXPECT_FALSE(current_printer_object());
  EXPECT_FALSE(printer_flag(prn::ThroughDevice));
}

TEST_F(LineReport, WithoutAnyPrinterThePrinterTargetGoesBackToTheMenu) {
  table_of(3);
  PrivateScope scope;
  scope.declare("NT", Value("TST"));
  answers = {2, 0};
  WYDRUK();
  EXPECT_TRUE(spool->jobs.empty());
  ASSERT_GE(alerts.size(), 3u);
  EXPECT_TRUE(alerts[alerts.size() - 2].text.starts_with("Brak drukarki.;")) << alerts[alerts.size() - 2].text;
}

TEST_F(LineReport, AScopeLimitsTheRunToItsKeyPrefix) {
  table_of(12);
  table::IndexSpec s;
  s.key_text = "NAZWA";
  table::current().build_order("TST.NTX", s);
  PrivateScope scope;
  scope.declare("NT", Value("TST"));
  scope.declare("niedrukkom", Value(true));
  ASSERT_TRUE(USTAW_SETPRN(Value("OUT.PRN")));
  {
    PrivateScope run;
    for (const char* v : {"LW", "LS"}) run.declare(v, Value(1));
    run.declare("LP", Value(0));
    run.declare("NZ", Value("TST"));
    WYDRUKUJ(Value("\"FIRMA 1\""));
  }
  close_print_channel();
  restore_print_destination({});
  EXPECT_EQ(file_bytes(work / "OUT.PRN"), "\r\n" + head() + "FIRMA 1\r\nFIRMA 10\r\nFIRMA 11\r\nFIRMA 12\r\nRAZEM");
}

}  // namespace
}  // namespace kpr::print_testing

namespace kpr::print_testing {
namespace {

TEST_F(LineReport, WithASelectedPrinterThePrintFileTakesThePrintersPage) {
  table_of(3);
  select_printer_name("Biuro");
  PrivateScope scope;
  scope.declare("NT", Value("TST"));
  answers = {3};  // "Zbiór"
  console_->push_key(key::CtrlY);
  console_->push_text("raport");
  console_->push_key(key::Enter);
  WYDRUK();
  // The printer object was made and released before the run: no job on the printer.
  EXPECT_TRUE(spool->jobs.empty());
  EXPECT_FALSE(current_printer_object());
  EXPECT_EQ(without_time(file_bytes(work / "RAPORT.PRN")),
            "\r\n" + head() + "FIRMA 1\r\nFIRMA 2\r\nFIRMA 3\r\nRAZEM\r\n" + end_line());
}

}  // namespace
}  // namespace kpr::print_testing

namespace kpr::print_testing {
namespace {

TEST_F(LineReport, TheReportStateOfAnOuterRunIsPutBackAfterARun) {
  table_of(2);
  Value seen_in_wkon;
  functions::add("WKONTST", [&seen_in_wkon](std::span<Value> a) -> Value {
    seen_in_wkon = a.back();
    return {};
  });
  SETCARGODR(Value("zewnętrzny"_cp));
  run_into_file();
  EXPECT_EQ(seen_in_wkon.text(), "stan");  // the run's own state, set by WGLOTST
  EXPECT_EQ(SETCARGODR(Value()).text(), std::string("zewnętrzny"_cp));
}

}  // namespace
}  // namespace kpr::print_testing
