// The generation run over the invoice table: the lines of the first
// matching group, the value checks, the booking month written only with a
// batch, the refused expressions, the batch file of the output only, and
// the date placeholders.
#include <gmock/gmock.h>
#include <sys/resource.h>
#include <gtest/gtest.h>

#include <fstream>
#include <map>

#include "framework/print_channel/print_channel.h"
#include "framework/startup/startup.h"
#include "platform/text/codepage.h"
#include "print/printers/control_codes.h"
#include "print/printers/printer_config.h"
#include "tests/generator/generation_fixture.h"
#include "tests/outside_witness.h"

using namespace kpr;
using ::testing::HasSubstr;
using kpr::testing_support::AlgorithmLine;
using kpr::testing_support::BatchLine;
namespace fs = std::filesystem;

namespace {

struct GenerationRun : kpr::testing_support::GenerationFixture {};

TEST_F(GenerationRun, ARecordGivesTheLinesOfItsFirstMatchingGroupNumberedPerPostingOrder) {
  algorithm_fv();
  run("FV");
  const std::vector<BatchLine> lines = batch();
  ASSERT_EQ(lines.size(), 10u) << ::testing::PrintToString(boxes);
  for (size_t i = 0; i < lines.size(); ++i) {
    const BatchLine& l = lines[i];
    SCOPED_TRACE(i);
    EXPECT_EQ(l.order, "F/" + std::to_string(i / 2 + 1));
    EXPECT_EQ(l.column, i % 2 == 0 ? "07001" : "10001") << "never the second group's line";
    EXPECT_DOUBLE_EQ(l.value, (i / 2 + 1) * 100.0 * (i % 2 == 0 ? 1 : 0.1));
    EXPECT_EQ(l.line, double(i % 2 + 1));
    EXPECT_EQ(l.position, 1.0);
    EXPECT_EQ(l.order_date, make_date(2024, 4, 30)) << "#DATA_OST: the book month's last day";
    EXPECT_EQ(l.operation_date, make_date(2024, 4, int(i / 2) + 1));
  }
  const auto header = mem_file("C:\\KPR\\PACZKA.mem");
  auto value = [&](const char* name) {
    for (const auto& v : header)
      if (v.name == name) return v.value;
    return Value();
  };
  EXPECT_EQ(value("PACZ_NR").text(), "FV      ");
  EXPECT_EQ(value("PACZ_SUM").number(), 0);
  EXPECT_EQ(value("PACZ_MCKS").text(), "04");
  EXPECT_EQ(booked(), (std::vector<std::string>(5, "2404")));
}

TEST_F(GenerationRun, ValuesRoundedToNothingAreSkippedAndValuesTooWideAreReported) {
  // Record 1 gives 0.004, record 2 a value past the batch's upper limit,
  // record 3 the widest value the value field holds (sixteen significant
  // digits), record 4 a narrower one.
  algorithm_fv("KWOTA > 0",
               "IIF(RECNO() = 1, 0.004, IIF(RECNO() = 2, 100000000000000, IIF(RECNO() = 3, 99999999999999.99, "
               "IIF(RECNO() = 4, 9999999999999.99, KWOTA))))");
  run("FV");
  const std::vector<BatchLine> lines = batch();
  std::vector<std::string> revenue;
  for (const auto& l : lines)
    if (l.column == "07001") revenue.push_back(l.order);
  EXPECT_EQ(revenue, (std::vector<std::string>{"F/3", "F/4", "F/5"}));
  for (const auto& l : lines) {
    if (l.order == "F/3" && l.column == "07001") {
      EXPECT_DOUBLE_EQ(l.value, 99999999999999.99);
    }
    if (l.order == "F/4" && l.column == "07001") {
      EXPECT_DOUBLE_EQ(l.value, 9999999999999.99);
    }
  }
  EXPECT_TRUE(shown(std::string("Wartość przekracza wielkość pola.;100000000000000.00;Błąd w pozycji z nr PK: F/2;"_cp) +
                    "kolumna 07001.;" + std::string("dowód księgowy "_cp) + "F/2       ."))
      << ::testing::PrintToString(boxes);
  EXPECT_FALSE(shown(std::string("Błąd w pozycji z nr PK: F/3;"_cp)));
  EXPECT_TRUE(shown("Podczas generowania paczki, wystąpiły błędy."_cp));
  EXPECT_EQ(prints, 1) << "the error print is offered";
  // The record whose revenue line was refused keeps its cost line.
  EXPECT_EQ(lines.size(), 8u);
}

// A second run over the same input finds nothing new: its empty batch goes,
// and the first batch, which holds the lines of the records booked, stays
// as it was (the operator agreed to replace it, not to lose it for nothing).
TEST_F(GenerationRun, OnlyNewRecordsAreTakenAgain) {
  algorithm_fv();
  run("FV");
  ASSERT_EQ(batch().size(), 10u);
  const std::string first = kpr::testing_support::file_bytes(root / "C" / "KPR" / "PACZKA.DBF");
  boxes.clear();
  answers = {1};  // the existing output: "Skasowanie"
  run("FV");
  EXPECT_TRUE(shown("powstał pusty;i zostanie skasowany"_cp)) << ::testing::PrintToString(boxes);
  EXPECT_EQ(kpr::testing_support::file_bytes(root / "C" / "KPR" / "PACZKA.DBF"), first);
  EXPECT_EQ(booked(), (std::vector<std::string>(5, "2404")));
}

// An unposted batch in the output's place (LIST12: one line, its batch
// file, every index and working file a batch may have): the question names
// it, with its identifier and its lines, and offers the refusal first. A
// run given up at its last question (the booking month) leaves every file
// as it was; a run that goes through takes them all, and only its own
// batch and batch file are left.
TEST_F(GenerationRun, AnUnpostedBatchIsNamedAndGoesWholeOnlyWithTheNewOne) {
  algorithm_fv();
  const fs::path dir = root / "C" / "KPR";
  make_batch("C:\\KPR\\PACZKA.DBF", {{"L/1", "10001", 300.00, 1, 1}});
  {
    std::string image;
    ASSERT_TRUE(mem::serialize({{"PACZ_NR", Value("LIST12  ")}, {"PACZ_MCKS", Value("04")}}, image));
    ASSERT_EQ(files::atomic_write((dir / "PACZKA.MEM").string(), image), 0);
  }
  for (const char* f : {"PACZKA.NTX", "PACZKA1.NTX", "PACZKA2.NTX", "PACZKA3.NTX", "PACZKA4.NTX", "PACZKA.DBT",
                        "DOW_PK.DBF", "DOW_PK.NTX"})
    std::ofstream(dir / f) << f;
  auto files = [&] {
    std::map<std::string, std::string> out;
    for (const auto& e : fs::directory_iterator(dir))
      out[e.path().filename().string()] = kpr::testing_support::file_bytes(e.path());
    return out;
  };
  const auto before = files();
  std::vector<int> preselected;
  functions::add("MYALERT", [this, &preselected](std::span<Value> a) -> Value {
    boxes.push_back(arg(a, 1).is_text() ? arg(a, 1).text() : std::string());
    preselected.push_back(arg(a, 4).is_number() ? int(arg(a, 4).number()) : 1);
    return Value(1);  // "Skasowanie", and every message acknowledged
  });
  con->script_keys({key::Esc});  // the booking month: given up
  PKTWORZ("FV");
  ASSERT_FALSE(boxes.empty());
  EXPECT_EQ(boxes[0], kpr::cp::from_utf8("Zbiór;C:\\KPR\\PACZKA.DBF;jest niezaksięgowaną paczką LIST12;"
                                         "(liczba pozycji: 1)"));
  EXPECT_EQ(preselected[0], 2) << "\"Rezygnacja z przetwarzania\" first";
  EXPECT_EQ(files(), before) << "nothing erased before the run's last question";
  EXPECT_EQ(booked(), (std::vector<std::string>(5, "    ")));

  boxes.clear();
  run("FV");
  EXPECT_EQ(batch().size(), 10u) << ::testing::PrintToString(boxes);
  std::vector<std::string> left;
  for (const auto& [name, bytes] : files()) left.push_back(upper852(name));
  EXPECT_EQ(left, (std::vector<std::string>{"PACZKA.DBF", "PACZKA.MEM"})) << "every file of LIST12 went";
  const auto header = mem_file("C:\\KPR\\PACZKA.MEM");
  ASSERT_FALSE(header.empty());
  EXPECT_EQ(header[0].value.text(), "FV      ");
}

TEST_F(GenerationRun, ARunStoppedOnABadConditionLeavesNoBatchAndNoBookingMonth) {
  algorithm_fv("IIF(RECNO() = 3, 'x', KWOTA > 0)");
  run("FV");
  EXPECT_TRUE(shown("Błędne wyrażenie logiczne:; warunek 1 - rekord 10;IIF(RECNO() = 3, 'x', KWOTA > 0)"_cp))
      << ::testing::PrintToString(boxes);
  EXPECT_FALSE(fs::exists(root / "C" / "KPR" / "PACZKA.DBF"));
  EXPECT_EQ(booked(), (std::vector<std::string>(5, "    ")));
}

TEST_F(GenerationRun, ExpressionsThatWouldActAreRefusedBeforeAnythingIsWritten) {
  bool erased = false;
  functions::add("ERASEIT", [&erased](std::span<Value>) {
    erased = true;
    return Value(true);
  });
  const std::string before = kpr::testing_support::file_bytes(root / "C" / "FAKT.DBF");
  struct Case {
    const char* condition;
    const char* value;
    const char* message;
  };
  const Case cases[] = {
      {"ERASEIT('C:\\FAKT.DBF')", "KWOTA", "Błędne wyrażenie logiczne:; warunek 1 - rekord 10;ERASEIT('C:\\FAKT.DBF')"},
      {"KWOTA > 0", "EVAL({|| DA->KWOTA := 0})",
       "Błędne wyrażenie numeryczne:; Wartość - rekord 10;EVAL({|| DA->KWOTA := 0})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    boxes.clear();
    algorithm_fv(c.condition, c.value);
    PKTWORZ("FV");
    EXPECT_TRUE(shown(kpr::cp::from_utf8(c.message))) << ::testing::PrintToString(boxes);
    EXPECT_FALSE(fs::exists(root / "C" / "KPR" / "PACZKA.DBF"));
    EXPECT_FALSE(fs::exists(root / "C" / "KPR" / "PACZKA.mem"));
    fs::remove(alg_dir() / "FV.ALG");
    fs::remove(alg_dir() / "FV.NTX");
  }
  EXPECT_FALSE(erased);
  EXPECT_EQ(kpr::testing_support::file_bytes(root / "C" / "FAKT.DBF"), before);
}

// Algorithm texts that try to write through TYPE, or to run for days: the
// input, the book's month and everything outside the installation stay as
// they were, the run ends in its own time and memory with its message, and
// no batch is made.
TEST_F(GenerationRun, ConditionsThatWouldWriteOrNeverEndChangeNothing) {
  const std::string twice = "{|b,n| IIF(n>0,EVAL(b,b,n-1)+EVAL(b,b,n-1),1)}";
  struct Case {
    std::string condition;
    std::string message;  // "" none expected
  } cases[] = {
      {"TYPE(\"EVAL({|| DA->KLIENT := 'X'})\")==\"C\"", ""},
      {"TYPE(\"EVAL({|| MEMMM := '13'})\")==\"C\" .OR. KWOTA > 0", ""},
      {"EVAL(" + twice + ", " + twice + ", 40) > 0",
       "Obliczanie wyrażenia trwa zbyt długo:;EVAL({|b,n| IIF(n>0,EVAL(b,b,n-1)+EVAL(b,b,n-1),1)}, "
       "{|b,n| IIF(n>0,EVAL(b,b,n-1)+EVAL(b,b,n-1),1)}, 40) > 0;;Nic nie zostało zapisane."},
  };
  auto customers = [&] {
    std::vector<std::string> out;
    table::Area& a = table::area(200);
    if (!a.open("C:\\FAKT.DBF", "FAKT", false)) return out;
    for (a.go_top(); !a.eof(); a.skip()) out.push_back(std::string(rtrim(a.get("KLIENT").text())));
    a.close();
    return out;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.condition);
    make_input();
    fs::remove(root / "C" / "KPR" / "PACZKA.DBF");
    fs::remove(root / "C" / "KPR" / "PACZKA.mem");
    const std::vector<std::string> names = customers();
    ASSERT_EQ(names.size(), 5u);
    kpr::testing::OutsideWitness outside;
    const std::string failure = kpr::testing::in_bounded_child([&] {
      boxes.clear();
      algorithm_fv(c.condition);
      run("FV");
      bool good = vars::get("MEMMM").text() == "04" && customers() == names;
      if (!c.message.empty()) {
        good = good && shown(kpr::cp::from_utf8(c.message)) && !fs::exists(root / "C" / "KPR" / "PACZKA.DBF");
        good = good && booked() == std::vector<std::string>(5, "    ");
      }
      if (!good) std::fprintf(stderr, "%s\n", ::testing::PrintToString(boxes).c_str());
      return good;
    }, size_t(512) << 20, 60);
    EXPECT_EQ(failure, "");
    EXPECT_TRUE(outside.untouched()) << outside.changes();
    fs::remove(alg_dir() / "FV.ALG");
    fs::remove(alg_dir() / "FV.NTX");
  }
}

// A condition matching a pattern of 600,000 characters against a text of
// 1,200,000 at every record: a plain run is found in linear time and the
// run makes its batch; a run holding a "?" is compared place by place,
// and Esc typed while it runs (its budget lifted) stops it with its
// message, nothing written.
TEST_F(GenerationRun, APatternMatchInAConditionEndsAtOnceOrAtEsc) {
  struct Row {
    std::string condition;
    bool esc;
  } rows[] = {
      {"MYLIKE('*'+REPLICATE('a',600000)+'b',REPLICATE('a',1200000)) .OR. KWOTA > 0", false},
      {"MYLIKE('*?'+REPLICATE('a',600000)+'b*',REPLICATE('a',1200000)) .OR. KWOTA > 0", true},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.condition);
    make_input();
    fs::remove(root / "C" / "KPR" / "PACZKA.DBF");
    fs::remove(root / "C" / "KPR" / "PACZKA.mem");
    const std::string failure = kpr::testing::in_bounded_child([&] {
      // A guard against a run held for minutes, not a measure.
      const rlimit cpu{10, 10};
      ::setrlimit(RLIMIT_CPU, &cpu);
      boxes.clear();
      algorithm_fv(r.condition);
      if (r.esc) {
        expr::set_step_budget(uint64_t(1) << 60);
        con->script_keys({key::PgDn, key::Esc});
        PKTWORZ("FV");
      } else {
        run("FV");
      }
      const bool stopped = !boxes.empty() && boxes.front().rfind("Przerwano obliczanie wyrażenia:;"_cp, 0) == 0;
      const bool made = fs::exists(root / "C" / "KPR" / "PACZKA.DBF") && booked() == std::vector<std::string>(5, "2404");
      const bool good = r.esc ? stopped && !made && booked() == std::vector<std::string>(5, "    ") : made;
      if (!good) std::fprintf(stderr, "%s\n", ::testing::PrintToString(boxes).c_str());
      return good;
    }, size_t(512) << 20, 60);
    EXPECT_EQ(failure, "");
    fs::remove(alg_dir() / "FV.ALG");
    fs::remove(alg_dir() / "FV.NTX");
  }
}

TEST_F(GenerationRun, TwoRunsNumberTheirLinesAlike) {
  algorithm_fv();
  AlgorithmParameters p = load_parameters("FV");
  p.only_new = "N";
  store("FV", p);
  run("FV");
  const std::vector<BatchLine> first = batch();
  answers = {1};
  run("FV");
  const std::vector<BatchLine> second = batch();
  ASSERT_EQ(first.size(), 10u);
  ASSERT_EQ(second.size(), first.size());
  for (size_t i = 0; i < first.size(); ++i) {
    EXPECT_EQ(second[i].order, first[i].order);
    EXPECT_EQ(second[i].line, first[i].line);
  }
}

TEST_F(GenerationRun, AnotherOutputLeavesTheDirectorysBatchFileAlone) {
  algorithm_fv();
  const std::string other = "C:\\KPR\\PACZKA.MEM";
  {
    std::string image;
    ASSERT_TRUE(mem::serialize({{"PACZ_NR", Value("INNA    ")}, {"PACZ_MCKS", Value("03")}}, image));
    ASSERT_EQ(files::atomic_write(paths::to_host(other), image), 0);
  }
  const std::string before = kpr::testing_support::file_bytes(paths::to_host(other));
  run("FV,,C:\\KPR\\INNA.DBF");
  EXPECT_EQ(batch("C:\\KPR\\INNA.DBF").size(), 10u) << ::testing::PrintToString(boxes);
  EXPECT_EQ(kpr::testing_support::file_bytes(paths::to_host(other)), before);
}

TEST_F(GenerationRun, TheAskedDateIsAskedOncePerRun) {
  make_algorithm("FV", {{"    10", "1", "", "",
                         {{"A2", "TRIM(NR)"}, {"A4", "'07001'"}, {"A5", "KWOTA"}, {"A9", "#DATA="}, {"A10", "#DATA="}}}});
  AlgorithmParameters p;
  p.input = "C:\\FAKT.DBF";
  p.output = "C:\\KPR\\PACZKA.DBF";
  store("FV", p);
  con->script_text("2024.04.15");
  con->script_keys({key::Enter});
  PKTWORZ("FV");
  const std::vector<BatchLine> lines = batch();
  ASSERT_EQ(lines.size(), 5u) << ::testing::PrintToString(boxes);
  for (const auto& l : lines) {
    EXPECT_EQ(l.order_date, make_date(2024, 4, 15));
    EXPECT_EQ(l.operation_date, make_date(2024, 4, 15));
  }
  size_t asked = 0;
  for (const auto& s : con->shown)
    if (s.find("Wprowadź datę przetwarzania:") != std::string::npos) ++asked;
  EXPECT_GE(asked, 1u);
  EXPECT_EQ(PKZERO("07-A1"), "07001");
}

// A date that does not exist is refused once; the date typed over it is
// the run's, not today's.
TEST_F(GenerationRun, TheAskedDateTypedAfterARefusedOneIsTheRunsDate) {
  make_algorithm("FV", {{"    10", "1", "", "", {{"A2", "TRIM(NR)"}, {"A4", "'07001'"}, {"A5", "KWOTA"}, {"A10", "#DATA="}}}});
  AlgorithmParameters p;
  p.input = "C:\\FAKT.DBF";
  p.output = "C:\\KPR\\PACZKA.DBF";
  store("FV", p);
  // The field fills up and is left; the refusal's box, then the date again.
  con->script_text("2024.02.30");
  con->script_keys({key::Enter});
  con->script_text("2024.04.15");
  PKTWORZ("FV");
  const std::vector<BatchLine> lines = batch();
  ASSERT_EQ(lines.size(), 5u) << ::testing::PrintToString(boxes);
  for (const auto& l : lines) EXPECT_EQ(l.order_date, make_date(2024, 4, 15));
  EXPECT_THAT(con->shown_with("nie istnieje"), HasSubstr("Dzień 2024.02.30 nie istnieje"));
}

TEST_F(GenerationRun, TheErrorPrintListsTheLinesThatDidNotFit) {
  const std::string text = printed_into_file([] {
    return DRUKUJ_BL({{"F/2", "F/2", "07001", "100000000000000.00", "2024.04.30", "2024.04.02", "Sprzedaz",
                       "KLIENT2", "", ""}},
                     false);
  });
  EXPECT_THAT(text, HasSubstr("Wydruk b"));
  EXPECT_THAT(text, HasSubstr("z tytu"));
  EXPECT_THAT(text, HasSubstr(std::string(103, '-')));
  EXPECT_THAT(text, HasSubstr("F/2    07001            F/2            100000000000000.00 Sprzedaz    2024.04.30  2024.04.02"));
}

}  // namespace
