// Reports printed through a private CUPS scheduler the program finds as it
// finds printers: each run goes first into a print file ("Zbiór") and then
// to the printer from the same output menu, as a bookkeeper compares them.
// The page printer's PDF is read back with poppler's tools against the
// print file; the dot-matrix queue receives the bytes kept in
// queue_prints/ (the date and times blanked); a queue that refuses the job
// is named with the scheduler's reason.
#include <cstdlib>

#include "data/table_access.h"
#include "data/table_catalogue.h"
#include "data/table_opener.h"
#include "pdf_reading.h"
#include "print/reports/control_break_report.h"
#include "private_scheduler.h"
#include "report_fixture.h"

namespace kpr::print_testing {
namespace {

constexpr const char* kLaser = "kpr_laser";
constexpr const char* kNeedle = "kpr_igla";
constexpr const char* kRaw = "kpr_surowa";

// A driver whose line and page codes are those of a print file and which
// adds nothing of its own.
std::string file_like_driver() {
  return ";numbers of the labels\r\n1,2\r\nZmiana wiersza,Zmiana strony\r\n"
         "PLIK,Jak zbiór,,,13 10,12 13,,,,,,\r\n";
}

// 161 characters: the width of the widest heading of the ledger's prints.
std::string wide_line(const std::string& name) {
  std::string s = padr(name, 20);
  while (s.size() < 150) s += " | " + std::to_string(s.size());
  s.resize(150, ' ');
  return s + "KONIEC.Str1";
}

struct QueuePrints : ReportFixture {
  static inline PrivateScheduler* scheduler = nullptr;
  static void SetUpTestSuite() {
    scheduler = new PrivateScheduler;
    if (scheduler->why_not.empty()) {
      scheduler->add_queue(kNeedle);
      scheduler->add_queue(kLaser, true);
      scheduler->add_raw_queue(kRaw);
    }
  }
  static void TearDownTestSuite() {
    delete scheduler;
    scheduler = nullptr;
  }

  void SetUp() override {
    ASSERT_EQ(scheduler->why_not, "") << "the private scheduler must run";
    use_cups_server(scheduler->server(), (scheduler->dir / "home").string());
    set_spooler(nullptr);
    set_graphics_device_factory(nullptr);
    PRNGETCONFIG();
    ASSERT_EQ(selected_printer_name(), kLaser) << last_alert();
    table_of(60);
    functions::add("WGLOSZER", [](std::span<Value> a) -> Value {
      if (!a.empty()) a.back() = Value("stan");
      return {};
    });
    functions::add("WNAGSZER", [](std::span<Value>) -> Value {
      N_POCZ(Value(161), Value("OBROTY DLA WYBRANEJ KOLUMNY"), Value(""), Value(""));
      return {};
    });
    functions::add("WLINSZER", [](std::span<Value>) -> Value {
      line(wide_line(std::string(alltrim(table::current().get("NAZWA").text()))));
      return {};
    });
    functions::add("WKONSZER", [](std::span<Value>) -> Value {
      line("RAZEM");
      return {};
    });
  }
  void TearDown() override {
    for (const char* f : {"WGLOSZER", "WNAGSZER", "WLINSZER", "WKONSZER"})
      functions::add(f, [](std::span<Value>) -> Value { return {}; });
  }

  // The control-break report over the table: groups of ten by the tens
  // digit of the number, a header and a footer per group.
  static Value control_break_run() {
    return Value::block([](std::span<Value>) -> Value {
      Value fetch = Value::block([](std::span<Value> v) -> Value {
        table::Area& t = table::current();
        if (v[0].logical()) t.go_top();
        else t.skip(1);
        if (t.eof()) return false;
        v[1] = Value(std::string(alltrim(t.get("NAZWA").text())));
        v[2] = Value(std::to_string(to_int(t.get("NR").number()) / 10));
        return true;
      });
      Value row = make_array({Value::block([](std::span<Value> v) -> Value { return Value("wiersz " + v[1].text()); })});
      Value key = Value::block([](std::span<Value> v) -> Value { return v[2]; });
      Value head = Value::block([](std::span<Value> v) -> Value { return Value("grupa " + v[2].text()); });
      Value foot = Value::block([](std::span<Value> v) -> Value { return Value("koniec grupy " + v[0].text()); });
      Value levels = make_array({make_array({key, head, foot})});
      Value titles = make_array({Value("ZESTAWIENIE GRUP")});
      Value header = make_array({Value("NAZWA FIRMY"), Value(std::string(60, '-'))});
      return MYPRINT(fetch, row, levels, titles, header);
    });
  }

  struct Report {
    const char* what;
    const char* name;  // the report's callbacks' suffix
    bool control_break;
    const char* golden;  // the dot-matrix job's bytes
  };

  // The date and the times of day of a run blanked out.
  static std::string dated(std::string s) {
    const std::string d = dtoc(today());
    for (size_t p; (p = s.find(d)) != std::string::npos;) s.replace(p, d.size(), "YYYY.MM.DD");
    return std::regex_replace(s, std::regex("[0-9]{2}:[0-9]{2}:[0-9]{2}"), "hh:mm:ss");
  }

  // The report through the output menu: into the print file `file`, then
  // on the selected printer. The print file's bytes.
  std::string file_then_printer(const Report& r, const std::string& file) {
    PrivateScope scope;
    scope.declare("NT", Value(r.name));
    if (r.control_break) scope.declare("CZYM_DRUK", control_break_run());
    answers = {3, 1, 2, 0};  // "Zbiór", the box naming the file, "Drukarka", Esc
    console_->push_key(key::CtrlY);
    console_->push_text(file);
    console_->push_key(key::Enter);
    WYDRUK();
    return file_bytes(work / (upper852(file) + ".PRN"));
  }
};

constexpr QueuePrints::Report kReports[] = {
    {"a line report", "TST", false, "line_report"},
    {"a line report 161 characters wide", "SZER", false, "wide_line_report"},
    {"a control-break report", "TST", true, "control_break_report"},
};

TEST_F(QueuePrints, APagePrinterReceivesEveryPageAndEveryLineOfThePrintFile) {
  int n = 0;
  for (const Report& r : kReports) {
    SCOPED_TRACE(r.what);
    const int before = scheduler->completed_jobs(kLaser);
    alerts.clear();
    const std::string file = file_then_printer(r, "rap" + std::to_string(++n));
    // The menu twice, the box naming the print file and the closing Esc:
    // no message of the printer.
    EXPECT_EQ(alerts.size(), 4u) << last_alert();
    const std::string pdf = scheduler->output_after(kLaser, before + 1);
    expect_pdf_holds_print_file(pdf, file, work);
    EXPECT_GT(print_file_pages(file), 1) << "the run must reach a second page";
  }
}

TEST_F(QueuePrints, ADotMatrixQueueReceivesTheSameBytesAsBeforeThePagePrinterMend) {
  driver_file(file_like_driver());
  // The needle queue becomes the default printer of the list, set up as a
  // dot-matrix printer in code page 852.
  WINCLEARDEF();
  bool found = false;
  for (Value& r : printer_list()) {
    if (at(r, prn::Name).text() != kNeedle) continue;
    found = true;
    at_ref(r, prn::Type) = Value(1);
    at_ref(r, prn::Driver) = Value("PLIK");
    at_ref(r, prn::CharSet) = Value(255);
    at_ref(r, prn::Length) = Value(40);
    at_ref(r, prn::Width) = Value(80);
    at_ref(r, prn::Default) = Value(true);
  }
  ASSERT_TRUE(found);
  PRNSGETDEFAULT();
  ASSERT_EQ(selected_printer_name(), kNeedle);
  int n = 0;
  for (const Report& r : kReports) {
    SCOPED_TRACE(r.what);
    const int before = scheduler->completed_jobs(kNeedle);
    PrivateScope scope;
    scope.declare("NT", Value(r.name));
    if (r.control_break) scope.declare("CZYM_DRUK", control_break_run());
    const std::string name = "igla" + std::to_string(++n);
    answers = {3, 1, 2, 0};  // "Zbiór", the box naming the file, "Drukarka", Esc
    console_->push_key(key::CtrlY);
    console_->push_text(name);
    console_->push_key(key::Enter);
    WYDRUK();
    const std::string file = file_bytes(work / (upper852(name) + ".PRN"));
    const std::string raw = dated(scheduler->output_after(kNeedle, before + 1));
    const fs::path golden = fs::path(KPR_SOURCE_DIR) / "tests" / "print" / "queue_prints" / (std::string(r.golden) + ".raw");
    EXPECT_EQ(raw, file_bytes(golden));
    EXPECT_GT(print_file_pages(file), 1);
  }
}

// A queue that stops taking jobs after it was chosen, or goes away: the
// user reads which printer and why, in Polish, and the error log keeps the
// scheduler's own words.
TEST_F(QueuePrints, ARefusedJobNamesThePrinterAndTheSchedulersReason) {
  struct Case {
    const char* what;
    std::vector<std::string> command, undo;
    const char* shown;   // UTF-8
    const char* logged;  // the scheduler's words
  } cases[] = {
      {"rejecting jobs", {"cupsreject", "-h", scheduler->server(), "-r", "brak tonera", kLaser},
       {"cupsaccept", "-h", scheduler->server(), kLaser}, "kolejka kpr_laser nie przyjmuje zleceń: brak tonera",
       "not accepting jobs"},
      {"removed", {"lpadmin", "-h", scheduler->server(), "-x", kLaser}, {},
       "nie ma kolejki kpr_laser na serwerze wydruków", "does not exist"},
  };
  register_table_catalogue_functions();
  register_table_opener_functions();
  register_table_access_functions();
  set_error_handler(DEFERROR);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    select_printer_name(kLaser);
    ASSERT_TRUE(WININITPRN()) << last_alert();
    int status = 0;
    run_program(c.command, &status);
    ASSERT_EQ(status, 0);
    alerts.clear();
    // The message, then the printer error: "Do zbioru" into "NUL".
    answers = {1, 2};
    console_->push_key(key::Enter);
    set_output_device(OutputDevice::Printer);
    STARTPRINTDOC(Value("Zestawienie"));
    WINDEVOUT(Value("Pierwsza linia"));
    ENDPRINTDOC();
    set_output_device(OutputDevice::Screen);
    WINENDPRN();
    if (!c.undo.empty()) run_program(c.undo);
    // The message (after the log's own brief note), then the printer error.
    ASSERT_GE(alerts.size(), 2u);
    const std::string& message = alerts[alerts.size() - 2].text;
    EXPECT_EQ(message, std::string("Drukarka kpr_laser nie wydrukowała dokumentu:;"_cp) + cp::from_utf8(c.shown));
    EXPECT_EQ(alerts.back().text, std::string("BŁĄD WYDRUKU !;; sprawdź drukarkę (papier, włączenie)"_cp));
  }
  // The error log keeps both, with the printer and the reason.
  table::select(20);
  ASSERT_TRUE(table::use("\\TQ\\INSTAL\\ERRORLOG.DBF", "ERR", false));
  table::Area& log = table::current();
  ASSERT_EQ(log.reccount(), 2u);
  for (uint32_t r = 1; r <= 2; ++r) {
    log.go_to(r);
    EXPECT_NE(log.get("OPERATION").text().find(kLaser), std::string::npos) << log.get("OPERATION").text();
    EXPECT_NE(log.get("MEMO").text().find(cases[r - 1].logged), std::string::npos) << log.get("MEMO").text();
  }
  log.close();
  scheduler->add_queue(kLaser, true);
}

// A queue stopped with a reason takes the job and holds it: the user reads
// that the document waits in the queue, and the queue's reason, on a page
// printer and on a dot-matrix printer alike.
TEST_F(QueuePrints, AJobAStoppedQueueHoldsIsToldWithTheQueuesReason) {
  driver_file(four_line_driver_file());
  for (const char* queue : {kLaser, kNeedle}) {
    SCOPED_TRACE(queue);
    const bool needle = std::string(queue) == kNeedle;
    PRNCONFGET(prn::Type, Value(needle ? 1 : 0));
    PRNCONFGET(prn::Driver, Value(needle ? "IGLA24" : ""));
    select_printer_name(queue);
    ASSERT_TRUE(WININITPRN()) << last_alert();
    int status = 0;
    run_program({"cupsdisable", "-h", scheduler->server(), "-r", "papier się skończył", queue}, &status);
    ASSERT_EQ(status, 0);
    alerts.clear();
    set_output_device(OutputDevice::Printer);
    STARTPRINTDOC(Value("Zestawienie"));
    WINDEVOUT(Value("Pierwsza linia"));
    ENDPRINTDOC();
    set_output_device(OutputDevice::Screen);
    WINENDPRN();
    run_program({"cancel", "-a", "-h", scheduler->server(), queue});
    run_program({"cupsenable", "-h", scheduler->server(), queue});
    ASSERT_EQ(alerts.size(), 1u) << last_alert();
    EXPECT_EQ(alerts[0].text, std::string("Dokument czeka w kolejce drukarki "_cp) + queue + ":;" +
                                  std::string("papier się skończył"_cp));
  }
  PRNCONFGET(prn::Type, Value(0));
}

// A queue without a driver file names no margins: the page keeps those a
// generic driver's queue gets, 12 points, and the widest line the page
// takes stays off the paper's edges, read back with poppler.
TEST_F(QueuePrints, ARawQueueKeepsTheGenericMargins) {
  // The raw queue's record as the list made it from the scheduler, made
  // the default printer.
  WINCLEARDEF();
  bool found = false;
  for (Value& r : printer_list()) {
    if (at(r, prn::Name).text() != kRaw) continue;
    found = true;
    at_ref(r, prn::Default) = Value(true);
  }
  ASSERT_TRUE(found);
  PRNSGETDEFAULT();
  ASSERT_EQ(selected_printer_name(), kRaw);
  EXPECT_GE(printer_number(prn::MarginLeft), 12 / 72.0 * 25.4);
  ASSERT_TRUE(WININITPRN()) << last_alert();
  const int width = int(printer_number(prn::Width));
  ASSERT_GT(width, 40);
  const int before = scheduler->completed_jobs(kRaw);
  set_output_device(OutputDevice::Printer);
  STARTPRINTDOC(Value("Zestawienie"));
  WINDEVOUT(Value(std::string(size_t(width), 'X')));
  ENDPRINTDOC();
  set_output_device(OutputDevice::Screen);
  WINENDPRN();
  EXPECT_TRUE(alerts.empty()) << last_alert();
  const std::string pdf = scheduler->kept_document(kRaw, before + 1);
  ASSERT_EQ(pdf.substr(0, 5), "%PDF-") << pdf.substr(0, 200);
  ASSERT_TRUE(program_exists("pdftotext")) << "poppler-utils is not installed";
  const ReadPdf r = read_pdf(pdf, work);
  ASSERT_GT(r.width, 500);
  EXPECT_GE(r.left, 12 - 0.5);
  EXPECT_LE(r.right, r.width - 12 + 0.5);
  EXPECT_GT(r.right - r.left, r.width - 2 * 12 - 40) << "the line takes the printable width";
}

}  // namespace
}  // namespace kpr::print_testing
