// The statutory book of a month of sixty lines printed as a bookkeeper
// does it: first into a print file, then on a queue of a private CUPS
// scheduler the program finds as it finds printers. A page printer's PDF is
// read back with poppler's tools: every page of the print file, every
// line, the month's totals, nothing past the paper's edge. A dot-matrix
// printer whose codes are those of a print file receives the print file's
// bytes.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>

#include "framework/print_channel/print_channel.h"
#include "ledger/book/book_print.h"
#include "ledger/closes/period_close.h"
#include "ledger/parameter_values.h"
#include "platform/core/dates.h"
#include "platform/text/codepage.h"
#include "platform/text/paths.h"
#include "print/printers/control_codes.h"
#include "print/printers/printer_config.h"
#include "print/printers/graphics_printer.h"
#include "print/printers/printer_list.h"
#include "print/printers/printer_objects.h"
#include "print/printers/spooler.h"
#include "print/reports/output_menu.h"
#include "registers/customers_table.h"
#include "tests/ledger/book_print_fixture.h"
#include "tests/print/pdf_reading.h"
#include "tests/print/private_scheduler.h"

using namespace kpr;

namespace {

namespace fs = std::filesystem;

struct BookOnAQueue : kpr::testing_support::BookPrintFixture {
  void TearDown() override {
    set_spooler(nullptr);
    BookPrintFixture::TearDown();
  }

  // Sixty lines of March in four columns, the register agreeing.
  void sixty_lines() {
    vars::set("MEMCHNGBK", Value("200701"));
    vars::set("MEMMC", Value("202401"));
    vars::set("MEMMM", Value("04"));
    const char* codes[] = {"07001", "10001", "13001", "07001"};
    double sums[4] = {0, 0, 0, 0};
    table::Area& a = open(kpr_table::Book);
    for (int i = 1; i <= 60; ++i) {
      ASSERT_TRUE(a.append_blank());
      const double value = 100 + i * 1.25;
      a.put("KONTO", Value(codes[i % 4]));
      a.put("MM", Value(STRMCFIN(3)));
      a.put("WARTOSC", Value::num(value, 2));
      a.put("FAKTURA", Value("FV " + std::to_string(i) + "/03"));
      a.put("TRESC", Value(cp::from_utf8("Zdarzenie gospodarcze nr " + std::to_string(i))));
      char lp[8];
      std::snprintf(lp, sizeof lp, "%6d", i);
      a.put("LP", Value(std::string(lp)));
      const Date d = make_date(2024, 3, 1 + i % 28);
      a.put("DATA_OP", Value(d));
      a.put("DATA_DOW", Value(d));
      a.put("DATA_K", Value(d));
      a.commit();
      sums[i % 4] += value;
    }
    close(kpr_table::Book);
    register_row("07001", {{3, sums[0] + sums[3]}});
    register_row("10001", {{3, sums[1]}});
    register_row("13001", {{3, sums[2]}});
    close(kpr_table::ColumnRegister);
  }

  void open_tables() {
    ASSERT_TRUE(VANTOPEN(customer_table::Customers));
    ASSERT_TRUE(ARCHOPENALL({kpr_table::Book, kpr_table::ColumnRegister}));
    table::area(kpr_table::Book).set_order(4);
  }

  void choose_march() {
    for (int m = ledger_parameter::processing_month(); m > 3; --m) con->script_keys({key::Up});
    con->script_keys({key::Enter});
  }

  // The month into a print file as the output menu's "Zbiór" makes it: the
  // printer's object first, for its page.
  std::string into_print_file() {
    EXPECT_TRUE(WININITPRN());
    EXPECT_TRUE(USTAW_SETPRN(Value("KSIEGA.PRN")));
    WINCHNG2FILE();  // what the destination's change calls in the program
    WINENDPRN();
    const std::string file = print_destination().name;
    open_tables();
    choose_march();
    EXPECT_EQ(KPRPRINTMSC(false, false), 60);
    close_print_channel();
    table::close_all();
    const std::string bytes = kpr::testing_support::file_bytes(paths::to_host(file));
    restore_print_destination({});
    return bytes;
  }

  // The month on the selected printer as the output menu's "Drukarka"
  // prints it.
  void on_the_printer() {
    ASSERT_TRUE(WININITPRN());
    PRNCONFGET(prn::ThroughDevice, Value(true));
    open_tables();
    choose_march();
    EXPECT_EQ(KPRPRINTMSC(false, false), 60);
    WINENDPRN();
    PRNCONFGET(prn::ThroughDevice, Value(false));
    table::close_all();
  }

};

TEST_F(BookOnAQueue, EveryPageLineAndTotalOfTheMonthReachesAPagePrinter) {
  print_testing::PrivateScheduler scheduler;
  ASSERT_EQ(scheduler.why_not, "") << "the private scheduler must run";
  ASSERT_TRUE(scheduler.add_queue("kpr_laser", true));
  set_spooler(nullptr);
  set_graphics_device_factory(nullptr);
  PRNGETCONFIG();
  ASSERT_EQ(selected_printer_name(), "kpr_laser");
  sixty_lines();

  const std::string file = into_print_file();
  ASSERT_GT(print_testing::print_file_pages(file), 2) << "the month must fill more than two pages";
  for (const char* total : {"RAZEM MIESIĄC", "OBROTY POPRZEDNICH MIESIĘCY", "OBROTY NARASTAJĄCE"})
    ASSERT_NE(file.find(cp::from_utf8(total)), std::string::npos) << total;

  const int before = scheduler.completed_jobs("kpr_laser");
  on_the_printer();
  EXPECT_FALSE(shown("nie wydrukowała"_cp));
  const std::string pdf = scheduler.output_after("kpr_laser", before + 1);
  print_testing::expect_pdf_holds_print_file(pdf, file, ledger_dir);
  const print_testing::ReadPdf read = print_testing::read_pdf(pdf, ledger_dir);
  for (const char* total : {"RAZEM MIESIĄC", "OBROTY POPRZEDNICH MIESIĘCY", "OBROTY NARASTAJĄCE"})
    EXPECT_NE(read.text.find(total), std::string::npos) << total;
}

TEST_F(BookOnAQueue, ADotMatrixPrinterReceivesThePrintFilesBytes) {
  print_testing::PrivateScheduler scheduler;
  ASSERT_EQ(scheduler.why_not, "") << "the private scheduler must run";
  ASSERT_TRUE(scheduler.add_queue("kpr_igla", true));
  std::ofstream(install / "PRINTERS.CFG", std::ios::binary)
      << ";numbers of the labels\r\n1,2\r\nZmiana wiersza,Zmiana strony\r\nPLIK,Jak zbior,,,13 10,12 13,,,,,,\r\n";
  set_spooler(nullptr);
  PRNGETCONFIG();
  ASSERT_EQ(printer_list().size(), 1u);
  Value& r = printer_list()[0];
  at_ref(r, prn::Type) = Value(1);
  at_ref(r, prn::Driver) = Value("PLIK");
  at_ref(r, prn::CharSet) = Value(255);
  at_ref(r, prn::Length) = Value(40);
  at_ref(r, prn::Width) = Value(240);
  PRNSGETDEFAULT();
  ASSERT_EQ(selected_printer_name(), "kpr_igla");
  sixty_lines();

  const std::string file = into_print_file();
  ASSERT_GT(print_testing::print_file_pages(file), 2);
  const int before = scheduler.completed_jobs("kpr_igla");
  on_the_printer();
  const std::string raw = scheduler.output_after("kpr_igla", before + 1);
  const std::regex time("[0-9]{2}:[0-9]{2}:[0-9]{2}");
  EXPECT_EQ(std::regex_replace(raw, time, "hh:mm:ss"), std::regex_replace(file, time, "hh:mm:ss"));
}

}  // namespace
