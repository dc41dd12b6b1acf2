// Printing through a real, private CUPS scheduler, and a machine where no
// scheduler answers at all.
#include <functional>
#include <memory>

#include "print_fixture.h"
#include "private_scheduler.h"
#include "ui/screen/colors.h"

namespace kpr::print_testing {
namespace {

struct Cups : PrintFixture {
  static inline PrivateScheduler* scheduler = nullptr;
  static void SetUpTestSuite() {
    scheduler = new PrivateScheduler;
    if (scheduler->why_not.empty()) {
      scheduler->add_queue("kpr_igla");
      scheduler->add_queue("kpr_biuro", true);
    }
  }
  static void TearDownTestSuite() {
    delete scheduler;
    scheduler = nullptr;
  }
  void SetUp() override {
    ASSERT_EQ(scheduler->why_not, "") << "the private scheduler must run";
    use_cups_server(scheduler->server(), (scheduler->dir / "home").string());
    set_spooler(nullptr);  // CUPS itself
    read_system_printers();
  }
};

TEST_F(Cups, TheQueuesAndTheDefaultComeFromTheScheduler) {
  std::vector<std::string> queues = spooler().queues();
  std::sort(queues.begin(), queues.end());
  EXPECT_EQ(queues, (std::vector<std::string>{"kpr_biuro", "kpr_igla"}));
  EXPECT_EQ(spooler().default_queue(), "kpr_biuro");
  EXPECT_EQ(Win_DOTPrn::New("")->PrinterName, "kpr_biuro");
  EXPECT_GT(ISPRNDEVICE(" KPR_IGLA "), 0);  // trimmed, any case
  EXPECT_EQ(ISPRNDEVICE("brak"), 0);
  QueueMargins m = spooler().margins("kpr_biuro");
  EXPECT_EQ(m.left, 0);
  EXPECT_EQ(m.top, 0);
}

TEST_F(Cups, ADotMatrixDocumentLandsByteForByteInTheDeviceFile) {
  driver_file(four_line_driver_file());
  PRNCONFGET(prn::Type, Value(1));
  PRNCONFGET(prn::Driver, Value("IGLA24"));
  select_printer_name("kpr_igla");
  const int before = scheduler->completed_jobs("kpr_igla");
  ASSERT_TRUE(WININITPRN());
  set_output_device(OutputDevice::Printer);
  STARTPRINTDOC(Value("łódź"_cp));
  WINDEVOUT(Value("łódź"_cp));
  ENDPRINTDOC();
  set_output_device(OutputDevice::Screen);
  WINENDPRN();
  EXPECT_TRUE(alerts.empty()) << last_alert();
  EXPECT_EQ(scheduler->output_after("kpr_igla", before + 1), "\x1b@\xB3\xF3\x64\x9F\x12\x1b@\x0c");
}

TEST_F(Cups, APagePrinterDocumentArrivesAsAPdf) {
  set_graphics_device_factory(nullptr);
  select_printer_name("kpr_biuro");
  const int before = scheduler->completed_jobs("kpr_biuro");
  ASSERT_TRUE(WININITPRN());
  set_output_device(OutputDevice::Printer);
  STARTPRINTDOC(Value("Zestawienie"));
  WINDEVPOS(0, 0);
  WINDEVOUT(Value("Pierwsza linia wydruku"));
  WINDEVPOS(1, 4);
  WINDEVOUT(Value("Księga przychodów"_cp));
  ENDPRINTDOC();
  set_output_device(OutputDevice::Screen);
  WINENDPRN();
  std::string pdf = scheduler->output_after("kpr_biuro", before + 1);
  ASSERT_EQ(pdf.substr(0, 5), "%PDF-");
  std::ofstream(work / "queue.pdf", std::ios::binary) << pdf;
  if (!program_exists("pdftotext")) GTEST_SKIP() << "pdftotext is not installed (poppler-utils)";
  std::string text = run_program({"pdftotext", "-layout", (work / "queue.pdf").string(), "-"});
  EXPECT_NE(text.find("Pierwsza linia wydruku"), std::string::npos) << text;
  EXPECT_NE(text.find("Księga przychodów"), std::string::npos) << text;
}

TEST_F(Cups, ThePrinterChannelSendsOneRawJobPerPrintRun) {
  ASSERT_TRUE(USTAW_SETPRN(Value("kpr_igla")));
  EXPECT_FALSE(print_destination().to_file);
  const int before = scheduler->completed_jobs("kpr_igla");
  set_output_device(OutputDevice::Printer);
  WINDEVPOS(1, 2);
  WINDEVOUT(Value("abc"));
  set_output_device(OutputDevice::Screen);
  close_print_channel();
  EXPECT_EQ(scheduler->output_after("kpr_igla", before + 1), "\r\n  abc");
}

// With nothing listening where CUPS_SERVER points, printers are simply not
// there: nothing stalls, print files still work.
struct NoScheduler : PrintFixture {
  void SetUp() override {
    use_cups_server("127.0.0.1:" + std::to_string(free_loopback_port()), (work / "home").string());
    set_spooler(nullptr);
    read_system_printers();
  }
};

TEST_F(NoScheduler, NoPrinterIsChosenAndAPrintFileStillReceivesItsText) {
  EXPECT_TRUE(spooler().queues().empty());
  EXPECT_EQ(spooler().default_queue(), "");
  EXPECT_FALSE(WININITPRN());
  EXPECT_TRUE(last_alert().starts_with("Brak drukarki.;")) << last_alert();
  ASSERT_TRUE(USTAW_SETPRN(Value("wydruk")));
  set_output_device(OutputDevice::Printer);
  WINDEVOUT(Value("tekst"));
  set_output_device(OutputDevice::Screen);
  close_print_channel();
  EXPECT_EQ(file_bytes(work / "WYDRUK.prn"), "tekst");
  // A queue named by a record cannot be opened either.
  select_printer_name("Biuro");
  PRNCONFGET(prn::Type, Value(1));
  EXPECT_FALSE(WININITPRN());
}

}  // namespace
}  // namespace kpr::print_testing

namespace kpr::print_testing {
namespace {

TEST_F(Cups, TheStartUpReadsTheSchedulersQueuesAndTheTestPageArrivesAsAPdf) {
  set_graphics_device_factory(nullptr);
  PRNGETCONFIG();
  ASSERT_EQ(printer_list().size(), 2u) << last_alert();
  EXPECT_EQ(selected_printer_name(), "kpr_biuro");
  EXPECT_EQ(PRNCONFGET(prn::Paper).number(), 9);
  const int before = scheduler->completed_jobs("kpr_biuro");
  WINTSTRPT();
  std::string pdf = scheduler->output_after("kpr_biuro", before + 1);
  ASSERT_EQ(pdf.substr(0, 5), "%PDF-");
  if (!program_exists("pdftotext")) GTEST_SKIP() << "pdftotext is not installed (poppler-utils)";
  std::ofstream(work / "test.pdf", std::ios::binary) << pdf;
  std::string text = run_program({"pdftotext", "-layout", (work / "test.pdf").string(), "-"});
  EXPECT_NE(text.find("001) Początek testu"), std::string::npos) << text;
  EXPECT_NE(text.find("Drukarka: kpr_biuro"), std::string::npos) << text;
}

// "LPT1" is the default queue: not ready while the scheduler has it stopped.
TEST_F(Cups, AStoppedDefaultQueueIsNotReady) {
  if (!program_exists("cupsdisable")) GTEST_SKIP() << "cupsdisable is not installed (cups-client)";
  EXPECT_TRUE(PRNREADY(Value("LPT1")));
  EXPECT_TRUE(alerts.empty());
  run_program({"cupsdisable", "-h", scheduler->server(), "kpr_biuro"});
  answers = {2};  // "Rezygnacja"
  const bool ready = PRNREADY(Value("lpt1:"));
  run_program({"cupsenable", "-h", scheduler->server(), "kpr_biuro"});
  EXPECT_FALSE(ready);
  ASSERT_EQ(alerts.size(), 1u);
  EXPECT_EQ(alerts[0].text, std::string("Proszę przygotować drukarkę"_cp));
  EXPECT_EQ(alerts[0].buttons, (std::vector<std::string>{"Kontynuacja", "Rezygnacja"}));
}

}  // namespace
}  // namespace kpr::print_testing

namespace kpr::print_testing {
namespace {

// The scheduler's queues change while the program runs: "Zastąp systemowymi"
// takes the list the scheduler has now, one record per queue, and the
// dialog stays open on it.
struct CupsQueuesChange : PrintFixture {
  static inline PrivateScheduler* scheduler = nullptr;
  static void SetUpTestSuite() {
    scheduler = new PrivateScheduler;
    if (scheduler->why_not.empty())
      for (const char* q : {"GONEQ", "HOLDQ", "PDFQ", "REJQ", "STOPQ"}) scheduler->add_queue(q, q == std::string("PDFQ"));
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
    colour_roles() = default_colour_roles();
    build_colour_strings();
  }
  static std::vector<std::string> names(const std::vector<Value>& list) {
    std::vector<std::string> out;
    for (const Value& r : list) out.push_back(at(r, prn::Name).text());
    return out;
  }
};

TEST_F(CupsQueuesChange, ReplacingWithTheSystemsPrintersTakesTheQueuesAsTheSchedulerHasThemNow) {
  PRNGETCONFIG();
  ASSERT_EQ(names(printer_list()), (std::vector<std::string>{"GONEQ", "HOLDQ", "PDFQ", "REJQ", "STOPQ"})) << last_alert();
  int st = 0;
  run_program({"lpadmin", "-h", scheduler->server(), "-x", "GONEQ"}, &st);
  ASSERT_EQ(st, 0);
  ASSERT_TRUE(scheduler->add_queue("AAAQ"));
  // Down to "Zastąp
  // systemowymi" (past the default box, the two types, "Konfiguracja" and
  // the two tests) and Enter; the dialog, shown again, is left with Esc.
  for (int i = 0; i < 7; ++i) console_->push_key(key::Down);
  console_->push_key(key::Enter);
  console_->push_key(key::Esc);
  PRNSETCONFIG(true);
  EXPECT_EQ(console_->queued(), 0u) << "the dialog closed before the Esc";
  const std::vector<std::string> now{"AAAQ", "HOLDQ", "PDFQ", "REJQ", "STOPQ"};
  EXPECT_EQ(names(printer_list()), now);
  EXPECT_EQ(names(read_stored_printer_list()), now);
}

}  // namespace
}  // namespace kpr::print_testing

namespace kpr::print_testing {
namespace {

// "Zastąp systemowymi" when the system has no printer (a scheduler without
// queues, or none answering): the user's list, dot-matrix settings and
// all, stays as it was, and the box says why.
struct NoQueues : PrintFixture {
  static inline PrivateScheduler* scheduler = nullptr;
  static void SetUpTestSuite() { scheduler = new PrivateScheduler; }
  static void TearDownTestSuite() {
    delete scheduler;
    scheduler = nullptr;
  }
  void SetUp() override {
    ASSERT_EQ(scheduler->why_not, "") << "the private scheduler must run";
    set_spooler(nullptr);
    set_graphics_device_factory(nullptr);
    colour_roles() = default_colour_roles();
    build_colour_strings();
  }
  static Value printer(const char* name, int type) {
    Value r = default_printer_record();
    at_ref(r, prn::Device) = Value(name);
    at_ref(r, prn::Name) = Value(name);
    at_ref(r, prn::Default) = Value(std::string(name) == "Biuro");
    at_ref(r, prn::Type) = Value(type);
    if (type == 1) {
      at_ref(r, prn::Driver) = Value("ESCP24");
      at_ref(r, prn::Width) = Value(136);
      at_ref(r, prn::Length) = Value(72);
      at_ref(r, prn::CharSet) = Value(255);
    }
    return r;
  }
};

TEST_F(NoQueues, ReplacingWithTheSystemsPrintersKeepsTheUsersListWhenTheSystemHasNone) {
  // In this order: the scheduler is stopped last.
  struct Case {
    const char* what;
    std::function<std::string()> system;  // makes it so; the server to ask
  } cases[] = {
      {"a scheduler that never had a queue", [] { return scheduler->server(); }},
      {"a scheduler whose every queue was removed",
       [] {
         EXPECT_TRUE(scheduler->add_queue("kpr_biuro", true));
         int st = 0;
         run_program({"lpadmin", "-h", scheduler->server(), "-x", "kpr_biuro"}, &st);
         EXPECT_EQ(st, 0);
         return scheduler->server();
       }},
      {"nothing listening where the server is named",
       [] { return "127.0.0.1:" + std::to_string(free_loopback_port()); }},
      {"the scheduler stopped",
       [] {
         scheduler->stop();
         return scheduler->server();
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    use_cups_server(c.system(), (scheduler->dir / "home").string());
    read_system_printers();
    ASSERT_TRUE(system_printers().empty());
    printer_list() = {printer("Biuro", 0), printer("Faktury", 0), printer("Igla", 1)};
    ASSERT_TRUE(PRNSSAVECONFIG());
    const std::vector<Value> before = read_stored_printer_list();
    alerts.clear();
    // Down to "Zastąp systemowymi" (past the default box and the two
    // types; the printer's own buttons wait for an installed printer) and
    // Enter; the dialog shown again is saved with PgDn.
    for (int i = 0; i < 4; ++i) console_->push_key(key::Down);
    console_->push_key(key::Enter);
    console_->push_key(key::PgDn);
    PRNSETCONFIG(true);
    EXPECT_EQ(console_->queued(), 0u);
    bool told = false;
    for (const Shown& a : alerts)
      told = told || a.text == std::string("Brak drukarek zainstalowanych w systemie.;"
                                           "Lista drukarek pozostała bez zmian."_cp);
    EXPECT_TRUE(told) << last_alert();
    const std::vector<Value> after = read_stored_printer_list();
    ASSERT_EQ(after.size(), before.size());
    for (size_t i = 0; i < after.size(); ++i)
      for (int e : {prn::Name, prn::Type, prn::Driver, prn::Width, prn::Length, prn::CharSet})
        EXPECT_TRUE(at(after[i], size_t(e)).same(at(before[i], size_t(e)))) << i << " element " << e;
    EXPECT_EQ(printer_list().size(), 3u);
  }
}

}  // namespace
}  // namespace kpr::print_testing
