// Payment orders: the text transfer form, collective orders with their
// attachment list printed into a print file, the export to the bank
// writers, the user-form split and the register access check.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>

#include "data/table_catalogue.h"
#include "data/table_opener.h"
#include "framework/print_channel/print_channel.h"
#include "framework/startup/startup.h"
#include "framework/users/users.h"
#include "platform/core/cp852.h"
#include "platform/core/dates.h"
#include "platform/core/functions.h"
#include "platform/core/text_functions.h"
#include "platform/text/codepage.h"
#include "print/printers/printer_config.h"
#include "print/spreadsheets/spreadsheet_export.h"
#include "registers/bank_export/bank_standards.h"
#include "registers/customers_table.h"
#include "registers/payments/payment_orders.h"
#include "tests/file_bytes.h"
#include "tests/file_size_limit.h"
#include "tests/registers/settlements_fixture.h"

namespace kpr {
namespace {

namespace fs = std::filesystem;
using testing_support::SettlementsFixture;

// One order row whose payer name is padded to 120 characters and whose payee town is in code page
// 852. Both defaults can be overridden per order to test grouping by bank and sorting.
Value order(const std::string& payee, double amount, const std::string& payer_account = "10201026 0000 1111",
            const std::string& title = "Faktura 1/2024") {
  return make_array({Value("PKO BP O/Warszawa"), Value(padr("Firma Sp. z o.o.", 120)), Value("Warszawa"),
                     Value(payer_account), Value("Bank Odbiorcy"), Value(payee), Value(std::string("Kraków"_cp)),
                     Value("12 1140 2004 0000 3502 1234 5678"), Value(amount), Value(title),
                     Value(make_date(2024, 3, 15)), Value("")});
}

// The writers the tests register capture test locals by reference. TearDown empties every writer
// slot from 1 to 29 and clears the bank registry, so none of them outlives its test.
struct PaymentOrders : SettlementsFixture {
  void TearDown() override {
    reset_bank_registry();
    for (int i = 1; i <= 29; ++i) register_bank_writer(i, {});
    SettlementsFixture::TearDown();
  }
  // The lines of what the call printed into a print file (code page 852
  // shown as UTF-8), form feeds dropped.
  template <typename Print>
  std::vector<std::string> printed_lines(Print print) {
    // The print file is made in the working folder under a fixed name and removed before and
    // after, so a stale file cannot pass for this call's output.
    const fs::path out = fs::current_path() / "PRZ.PRN";
    fs::remove(out);
    // Page length and auto feed are set before the channel to PRZ.PRN is opened.
    PRNCONFGET(prn::Length, Value(200));
    PRNCONFGET(prn::AutoFeed, Value(true));
    EXPECT_TRUE(USTAW_SETPRN(Value("PRZ.PRN")));
    print();
    // Closing the channel writes out what was printed. Restoring the destination keeps later
    // prints out of the file.
    close_print_channel();
    restore_print_destination({});
    const std::string text = test_files::file_bytes(out);
    fs::remove(out);
    // The list starts with one line, so text before the first LF has a place. A final LF leaves an
    // empty last line.
    std::vector<std::string> lines(1);
    for (char ch : text) {
      if (ch == '\n')
        lines.emplace_back();
      else if (ch != '\r' && ch != '\f')
        lines.back() += ch;
    }
    // Trailing blanks are trimmed in code page 852 before conversion, so comparisons can use UTF-8
    // literals without padding.
    for (auto& l : lines) l = cp::to_utf8(rtrim(l));
    return lines;
  }
  // Counts every occurrence, several on one line included: a row of two copies side by side adds
  // two headings.
  static size_t count_containing(const std::vector<std::string>& lines, std::string_view s) {
    size_t n = 0;
    for (const auto& l : lines)
      for (size_t p = l.find(s); p != std::string::npos; p = l.find(s, p + 1)) ++n;
    return n;
  }
};

TEST_F(PaymentOrders, AmountTextWithDecimalComma) {
  struct Case { double amount; const char* picture; bool comma; const char* want; } cases[] = {
      {1234.5, "999,999.99", true, "  1.234,50"},
      {1234.5, "999,999.99", false, "  1,234.50"},
      {0.07, "999,999.99", true, "      0,07"},
      {1234567.891, "9999999999.99", true, "   1234567,89"},
  };
  for (const auto& c : cases) EXPECT_EQ(TRANSFDEC(c.amount, c.picture, c.comma), c.want) << c.amount;
}

// LONG2SHORT cuts a text into count lines of exactly width characters. It breaks at the last blank
// that fits and cuts a word longer than the line where the line ends. Empty lines are filled with
// blanks, and an empty text gives count blank lines.
TEST_F(PaymentOrders, TextWrapsAtTheLastBlankIntoPaddedLines) {
  struct Case { const char* text; int width, count; std::vector<std::string> want; } cases[] = {
      {"ala ma kota", 6, 3, {"ala ma", "kota  ", "      "}},
      {"abcdefghij", 4, 3, {"abcd", "efgh", "ij  "}},
      {"", 3, 2, {"   ", "   "}},
      {"jeden dwa trzy", 20, 1, {"jeden dwa trzy      "}},
  };
  for (const auto& c : cases) EXPECT_EQ(LONG2SHORT(c.text, c.width, c.count), c.want) << c.text;
}

// FILL draws one copy as 31 lines of 65 characters, with the copy letter in its heading. Lines
// shorter than 65 are right-aligned, so the frame starts after two blanks.
TEST_F(PaymentOrders, FormCopyIsRightAlignedIn65WithItsLetter) {
  TransferPrint how;
  how.picture = "999,999.99";
  const auto lines = FILL(order("Jan Kowalski", 1234.5), 'A', how);
  ASSERT_EQ(lines.size(), 31u);
  for (const auto& l : lines) EXPECT_EQ(l.size(), 65u) << cp::to_utf8(l);
  EXPECT_EQ(lines[1], padl(std::string("│         P O L E C E N I E    P R Z E L E W U            [A] │"_cp), 65));
  EXPECT_EQ(cp::to_utf8(lines[17]), "  │" + std::string(31, ' ') + "Kwota:   1.234,50             │");
  EXPECT_TRUE(cp::to_utf8(lines[18]).starts_with("  │Słownie złotych: jeden tysiąc")) << cp::to_utf8(lines[18]);
  EXPECT_EQ(cp::to_utf8(lines[21]), "  │Data: 2024.03.15                                             │");
  // The payer name, padded to 120, is cut to its column of 30.
  EXPECT_TRUE(cp::to_utf8(lines[5]).starts_with("  │Firma Sp. z o.o.              │Jan Kowalski ")) << cp::to_utf8(lines[5]);
  EXPECT_EQ(cp::to_utf8(lines[30]), "  └─────────────────────────────────────────┴───────────────────┘");

  // Without the address lines and the amount in words a copy takes 27 lines instead of 31.
  how.addresses = false;
  how.in_words = false;
  EXPECT_EQ(FILL(order("Jan Kowalski", 1), 'B', how).size(), 27u);
}

// copies_across puts one copy per 65 columns the widest print allows, rounded down to 1, 2 or 4:
// 129 gives 1, 130 = 2 × 65 gives 2, and 260 = 4 × 65 gives 4.
TEST_F(PaymentOrders, CopiesAcrossFollowTheWidestPrint) {
  struct Case { double widest; int across; } cases[] = {{80, 1}, {129, 1}, {130, 2}, {259, 2}, {260, 4}};
  for (const auto& c : cases) EXPECT_EQ(copies_across(c.widest), c.across) << c.widest;

  TransferPrint how;
  // Four copies placed two across give two rows of 31 lines, with the copies' lines joined side by
  // side.
  const auto two = transfer_form_lines(order("Jan Kowalski", 10), 2, how);
  ASSERT_EQ(two.size(), 62u);  // two rows of two copies
  const std::string a = padl(std::string("│         P O L E C E N I E    P R Z E L E W U            [A] │"_cp), 65);
  const std::string b = padl(std::string("│         P O L E C E N I E    P R Z E L E W U            [B] │"_cp), 65);
  EXPECT_EQ(two[1], a + b);
  EXPECT_NE(two[32].find("[C]"), std::string::npos);
  EXPECT_NE(two[32].find("[D]"), std::string::npos);
  // One across stacks the four copies to 4 × 31 = 124 lines. Four across gives a single row of 31.
  EXPECT_EQ(transfer_form_lines(order("Jan Kowalski", 10), 1, how).size(), 124u);
  EXPECT_EQ(transfer_form_lines(order("Jan Kowalski", 10), 4, how).size(), 31u);
}

// A collective order prints four copies of one summary form with the count and the sum, then an
// attachment list naming each order once with a "Razem:" total.
TEST_F(PaymentOrders, CollectiveOrderPrintsTheSummaryFormAndTheAttachmentList) {
  Value rows = make_array({order("Jan Kowalski", 100), order("Anna Nowak", 200.5), order(std::string("Piotr Wiśniewski"_cp), 0.25)});
  const Value info = make_array({Value(), Value(), Value(), Value("Wynagrodzenia za marzec")});
  TransferPrint how;
  how.picture = "9999999999.99";
  const auto lines = printed_lines([&] { PRZDRUK(rows, true, how, info); });
  std::string all;
  for (const auto& l : lines) all += l + "\n";
  // Each copy counts once, so 4 means four copies of the summary form.
  EXPECT_EQ(count_containing(lines, "P O L E C E N I E"), 4u) << all;
  EXPECT_EQ(count_containing(lines, "Liczba przelewów:    3"), 4u) << all;
  EXPECT_EQ(count_containing(lines, "12 1140     Według listy w"), 4u) << all;
  EXPECT_EQ(count_containing(lines, "Wynagrodzenia za marzec"), 4u) << all;
  // 100 + 200.50 + 0.25 = 300.75, printed with the decimal comma.
  EXPECT_EQ(count_containing(lines, "Kwota:        300,75"), 4u) << all;
  EXPECT_EQ(count_containing(lines, "Jan Kowalski"), 1u) << all;  // only in the list
  EXPECT_EQ(count_containing(lines, "Załącznik do przelewu"), 1u) << all;
  EXPECT_EQ(count_containing(lines, "Nazwisko i imię"), 1u) << all;
  EXPECT_EQ(count_containing(lines, "Razem:"), 1u) << all;
  // The last line holding the list heading, from which the rows are found by offset.
  size_t at_list = 0;
  for (size_t i = 0; i < lines.size(); ++i)
    if (lines[i].find("Nazwisko i imię") != std::string::npos) at_list = i;
  ASSERT_GT(at_list, 0u);
  // The first row starts two lines below the heading, with its number in four columns and the name
  // after it.
  EXPECT_EQ(lines[at_list + 2].substr(0, 40), "   1 Jan Kowalski                       ");
  EXPECT_NE(lines[at_list + 2].find("100,00"), std::string::npos);
  EXPECT_TRUE(lines[at_list + 4].starts_with("   3 Piotr Wiśniewski")) << lines[at_list + 4];
  // Three orders take rows +2 to +4, so +5 is the 115-character rule and +6 the total
  // right-aligned to 97 columns.
  EXPECT_EQ(lines[at_list + 5], std::string(115, '='));
  EXPECT_EQ(lines[at_list + 6], padl("Razem:", 97) + " " + padl("       300,75", 17));
  // The caller's orders are not changed by the summary.
  EXPECT_EQ(rows.arr().size(), 3u);
}

// Without the collective flag each order prints four copies, 2 × 4 = 8, and no attachment list
// follows.
TEST_F(PaymentOrders, SingleOrdersPrintFourCopiesEach) {
  Value rows = make_array({order("Jan Kowalski", 100), order("Anna Nowak", 200)});
  const auto lines = printed_lines([&] { PRZDRUK(rows, false, TransferPrint{}, Value()); });
  EXPECT_EQ(count_containing(lines, "P O L E C E N I E"), 8u);
  EXPECT_EQ(count_containing(lines, "Razem:"), 0u);
}

// PRZEKSPORT groups the orders by the first six characters of the payer's account and hands each
// group to the writer of the bank registered under that code. "10201026 …" falls under 102010,
// while "99990000 1111" has no bank and is left out, so three orders reach the writer.
TEST_F(PaymentOrders, ExportHandsEachGroupToItsBanksWriter) {
  Value handed;
  register_bank_writer(25, [&](const Value& rows, int& count, const Value&, const Value&) {
    handed = rows;
    count = int(rows.arr().size());
    return true;
  });
  ABANKPUT("102010", "KB24", "");
  Value rows = make_array({order("Jan   Kowalski", 1, "10201026 0000 1111"), order("Anna Nowak", 2),
                           order("Piotr Nowak", 3), order("Obcy", 4, "99990000 1111")});
  EXPECT_TRUE(PRZEKSPORT(rows, true, Value()));
  ASSERT_FALSE(boxes.empty());
  // The count is padded to five characters in the closing message.
  EXPECT_EQ(boxes.back(), std::string("Zakończono eksport przelewów.;Poprawnie przepisano     3 przelewów."_cp));
  ASSERT_TRUE(handed.is_array());
  ASSERT_EQ(handed.arr().size(), 3u);
  // The handed copy has runs of blanks squeezed to one and the padded payer name trimmed, while
  // the caller's row keeps its three blanks.
  EXPECT_EQ(text_of(at(handed.arr()[0], tr::PayeeName)), "Jan Kowalski");
  EXPECT_EQ(text_of(at(handed.arr()[0], tr::PayerName)), "Firma Sp. z o.o.");
  EXPECT_EQ(text_of(at(rows.arr()[0], tr::PayeeName)), "Jan   Kowalski");  // the caller's rows stay
  EXPECT_TRUE(ISCONVER(rows));
}

// An order of no money or less than none refuses the whole export before
// any writer is asked: the message names each such order by its number in
// the list, its payee and its amount.
TEST_F(PaymentOrders, ExportRefusesOrdersOfNoMoneyNamingThem) {
  // The count shows that no writer is called once any amount is refused.
  int calls = 0;
  register_bank_writer(25, [&](const Value&, int&, const Value&, const Value&) {
    ++calls;
    return true;
  });
  ABANKPUT("102010", "KB24", "");
  Value rows = make_array({order("Jan Kowalski", 100), order("Anna Nowak", 0), order("Piotr Nowak", -15.75),
                           order("Ewa Lis", 0.004)});
  EXPECT_FALSE(PRZEKSPORT(rows, true, Value()));
  EXPECT_EQ(calls, 0);
  ASSERT_FALSE(boxes.empty());
  EXPECT_EQ(boxes.back(), std::string("Eksport przelewów przerwany - przelewy bez kwoty lub z kwotą ujemną:;"
                                      "2. Anna Nowak  0.00;3. Piotr Nowak  -15.75;4. Ewa Lis  0.00"_cp));
  // No "Zakończono" box follows a refusal.
  EXPECT_EQ(std::count_if(boxes.begin(), boxes.end(), [](const std::string& b) { return b.starts_with("Zako"); }), 0);
}

// Each standard's file through the export: written whole, it is read back
// by an independent reader; cut one byte short of its closing part, the
// export says it failed, names the file, counts no order and leaves no
// file.
TEST_F(PaymentOrders, ExportSaysWhichFileFailedAndLeavesNoneCutShort) {
  // The same folder as a host path for listing files and as the program's path for registering the
  // bank.
  const fs::path out = root / "C" / "EXP";
  fs::create_directories(out);
  const std::string dir = "C:\\EXP\\";
  // One outside reader per standard, in the order of the cases below and indexed by n, each
  // printing what shows that the file was written to its end.
  const std::string reader_of[] = {
      // BGŻ-lista: three order lines, then the count and the total.
      "import csv,sys\nr = list(csv.reader(open(sys.argv[1], newline='', encoding='cp852')))\n"
      "print(len(r), r[-1][1], r[-1][6])\n",
      // PKOBP-lista: fixed width, the count and the total at the end.
      "import sys\nl = open(sys.argv[1], 'rb').read().split(b'\\r\\n')\nprint(len(l) - 2, l[-2][25:37].decode(), "
      "l[-2][37:].decode())\n",
      // NOVUM-Bank: the end byte after the last line.
      "import sys\nb = open(sys.argv[1], 'rb').read()\nprint(b.count(b'\\r\\n'), b[-1])\n",
      // PKOBP-płace: ':'-separated, the last line counts the lines.
      "import csv,sys\nr = list(csv.reader(open(sys.argv[1], newline='', encoding='cp852'), delimiter=':'))\n"
      "print(len(r), r[-1][1], r[-1][2])\n",
      // DeutscheBank: the XML document.
      "import sys, xml.etree.ElementTree as E\nt = E.parse(sys.argv[1]).getroot()\n"
      "print(t.tag, len(t.findall('PRZELEW')), ' '.join(k.text for k in t.iter('KWOTA')))\n",
  };
  // Each case gives the standard, a payer account whose first six characters register the bank,
  // and the reader's expected output. There 30075 is 100 + 200.50 + 0.25 counted in hundredths.
  struct Case { const char* standard; const char* payer; std::string read; } cases[] = {
      {"BGŻ-lista", "10201026-00000402-0012345", "4 3 -30075\n"},
      {"PKOBP-lista", "10201026-00000402-0012345", "3 000000000003 0000000000000030075\n"},
      {"NOVUM-Bank", "10201026-00000402-0012345", "3 26\n"},
      {"PKOBP-płace", "12 1020 1026 0000 0402 0001 2345", "6 4 60150\n"},
      {"DeutscheBank", "12 1020 1026 0000 0402 0001 2345", "PRZELEWY 3 100.00 200.50 0.25\n"},
  };
  size_t n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.standard);
    reset_bank_registry();
    // The registry keeps standard names in code page 852, so the UTF-8 name is converted before
    // registering.
    ABANKPUT(std::string(left(c.payer, 6)), cp::from_utf8(c.standard), dir);
    Value rows = make_array({order("Jan Kowalski", 100, c.payer), order("Anna Nowak", 200.5, c.payer),
                             order("Piotr Nowak", 0.25, c.payer)});
    // Empties the folder and the message list, answers the file dialog with PgDn and exports. A
    // positive limit caps the process's file size for this call only, since cut lifts the cap when
    // the lambda returns.
    auto exported = [&](long limit) {
      for (auto& e : fs::directory_iterator(out)) fs::remove_all(e.path());
      boxes.clear();
      con->script({Event::key(key::PgDn)});
      std::optional<testing_support::FileSizeLimit> cut;
      if (limit > 0) cut.emplace(rlim_t(limit));
      return PRZEKSPORT(rows, false, Value());
    };
    ASSERT_TRUE(exported(0));
    EXPECT_EQ(boxes.back(), std::string("Zakończono eksport przelewów.;Poprawnie przepisano     3 przelewów."_cp));
    ASSERT_EQ(std::distance(fs::directory_iterator(out), fs::directory_iterator()), 1);
    const fs::path file = fs::directory_iterator(out)->path();
    EXPECT_EQ(test_files::python(reader_of[n++], file), c.read);
    const long size = long(fs::file_size(file));
    // A cap one byte below the full size makes the last write fail, so PRZEKSPORT answers false.
    EXPECT_FALSE(exported(size - 1));
    const std::string name = last_export_file();
    EXPECT_TRUE(name.starts_with(dir)) << name;
    // Exactly two boxes: the failure naming the file and that it was not saved, then the close
    // with 0 orders.
    EXPECT_EQ(boxes, (std::vector<std::string>{
                         std::string("Eksport przelewów do zbioru "_cp) + name +
                             std::string(" nie powiódł się.;Zbiór nie został zapisany."_cp),
                         std::string("Zakończono eksport przelewów.;Poprawnie przepisano     0 przelewów."_cp)}));
    // The cut-short file is removed, so the folder is empty.
    EXPECT_TRUE(fs::is_empty(out));
  }
}

// The collective order's summary row and its attachment list, called by
// name as the family's modules call them.
TEST_F(PaymentOrders, SummaryRowAndAttachmentListAreCallableByName) {
  // PREPSERIAL puts a summary row in front of the orders. Its payee line counts them, its amount
  // is the sum 100 + 200.5 = 300.5, and its title comes from the fourth info value.
  Value rows = make_array({order("Jan Kowalski", 100), order("Anna Nowak", 200.5)});
  const Value info = make_array({Value(), Value(), Value(), Value("Premie")});
  std::vector<Value> args{rows, info};
  functions::call("PREPSERIAL", args);
  ASSERT_EQ(rows.arr().size(), 3u);
  EXPECT_EQ(text_of(at(rows.arr()[0], tr::PayeeName)), std::string("Liczba przelewów:    2"_cp));
  EXPECT_EQ(at(rows.arr()[0], tr::Amount).number(), 300.5);
  EXPECT_EQ(text_of(at(rows.arr()[0], tr::Title)), "Premie");
  // PRZDRUKZAL is given the rows with the summary in front, yet each order is listed once and the
  // sum printed once.
  const auto lines = printed_lines([&] {
    std::vector<Value> a{rows, Value("9999999999.99"), Value(true), info};
    functions::call("PRZDRUKZAL", a);
  });
  EXPECT_EQ(count_containing(lines, "Załącznik do przelewu"), 1u);
  EXPECT_EQ(count_containing(lines, "Jan Kowalski"), 1u);
  EXPECT_EQ(count_containing(lines, "Razem:"), 1u);
  EXPECT_EQ(count_containing(lines, "300,50"), 1u);
}

// The attachment list in a spreadsheet: each order's cells under the
// headings of the list, and the sum under "Kwota" as on paper.
TEST_F(PaymentOrders, AttachmentListInASpreadsheetKeepsTheSumUnderItsHeading) {
  // The block stored in CZYM_DRUK prints the attachment list, and export_to_xml_file puts that
  // print in a spreadsheet file. The false flag gives the dot in 100.00, where true gave commas on
  // paper.
  Value rows = make_array({order("Jan Kowalski", 100), order("Anna Nowak", 200.5)});
  PREPSERIAL(rows, Value());
  PrivateScope scope;
  scope.declare("CZYM_DRUK", Value::block([rows](std::span<Value>) -> Value {
    PRZDRUKZAL(rows, "9999999999.99", false, Value());
    return Value(1);
  }));
  const fs::path file = fs::current_path() / "ZALACZNIK.XML";
  fs::remove(file);
  export_to_xml_file(Value("ZALACZNIK.XML"), Value(std::string("Załącznik do przelewu"_cp)));
  // The reader prints the non-empty rows of the spreadsheet with their cells trimmed and joined by
  // "|".
  const std::string read = test_files::python(R"(import sys, xml.etree.ElementTree as ET
ns = '{urn:schemas-microsoft-com:office:spreadsheet}'
for r in ET.parse(sys.argv[1]).getroot().iter(ns + 'Row'):
    cells = [d.text or '' for d in r.iter(ns + 'Data')]
    if any(c.strip() for c in cells): print('|'.join(c.strip() for c in cells))
)", file);
  EXPECT_NE(read.find("Lp|Nazwisko i imię|Nr rachunku|Tytuł|Kwota\n"), std::string::npos) << read;
  // The account is cut to its 20-character column in the list.
  EXPECT_NE(read.find("1|Jan Kowalski|12 1140 2004 0000 35|Faktura 1/2024|100.00\n"), std::string::npos) << read;
  // Three empty cells put the total under "Kwota".
  EXPECT_NE(read.find("|||Razem:|300.50\n"), std::string::npos) << read;
  fs::remove(file);
}

// PRZZAPIS sorts the orders by the payer's bank and account. It offers the export in its menu only
// when a bank is registered, so WYDRUK is replaced to capture the menu's values.
TEST_F(PaymentOrders, EntrySortsByPayerBankAndAccountAndOffersExportForRegisteredBanks) {
  Value menu_args;
  functions::add("WYDRUK", [&](std::span<Value> a) -> Value {
    menu_args = make_array({arg(a, 1), arg(a, 2)});
    return {};
  });
  Value rows = make_array({order("C", 3, "20000000 1"), order("A", 1, "10201026 2"), order("B", 2, "10201026 1")});
  EXPECT_TRUE(PRZZAPIS(rows, false, TransferPrint{}, Value()));
  // "10201026 1" and "10201026 2" share a bank and sort by account, and "20000000 1" comes last.
  EXPECT_EQ(text_of(at(rows.arr()[0], tr::PayeeName)), "B");
  EXPECT_EQ(text_of(at(rows.arr()[1], tr::PayeeName)), "A");
  EXPECT_EQ(text_of(at(rows.arr()[2], tr::PayeeName)), "C");
  EXPECT_TRUE(at(menu_args, 1).is_nil());  // no registered bank: no export

  int exported = 0;
  register_bank_writer(25, [&](const Value& r, int& count, const Value&, const Value&) {
    exported += int(r.arr().size());
    count = int(r.arr().size());
    return true;
  });
  ABANKPUT("102010", "KB24", "");
  EXPECT_TRUE(PRZZAPIS(rows, false, TransferPrint{}, Value()));
  // With a bank registered the menu's first value is a block that runs the export.
  ASSERT_TRUE(at(menu_args, 1).is_block());
  at(menu_args, 1).call();
  EXPECT_EQ(exported, 3);  // not collective: one group, to the first order's bank
  EXPECT_TRUE(shown(std::string("Poprawnie przepisano     3 przelewów."_cp)));
}

// PPMODIFY can first ask whether to change the order, then opens the dialog over the line arrays.
// It answers whether the dialog was written, and it fills the row in every case, from the lines as
// they stand after any written edit.
TEST_F(PaymentOrders, OrderDialogEditsTheLinesAndAlwaysFillsTheRow) {
  auto lines = [](std::initializer_list<const char*> l) {
    Value a = Value::array();
    for (const char* s : l) a.arr().push_back(Value(s));
    return a;
  };
  // Six lines for each name and eight for the title, with four for each bank side.
  Value payer_name = lines({"Firma", "", "", "", "ul. Polna 1", "Warszawa"});
  Value payer_bank = lines({"PKO BP", "", "10201026", "0000 1111"});
  Value payee_name = lines({"Jan Kowalski", "", "", "", "", ""});
  Value payee_bank = lines({"mBank", "", "1140 2004", ""});
  Value title = lines({"Faktura 1", "", "", "", "", "", "", ""});
  Value amount(123.45), date(make_date(2024, 3, 15)), row;

  // The question's answer (the boxes answer from a list), what is typed
  // into the payer's first name line, and how the dialog is left.
  struct Case { int answer; const char* typed; bool confirmed; const char* payer_start; } cases[] = {
      {0, nullptr, true, "Firma"},         // no question asked
      {2, nullptr, true, "Firma"},         // "Nie": no dialog
      {1, "Nowa Firma", true, "Nowa Firma"},  // "Tak", typed, written
      {1, "Inna", false, "Nowa Firma"},    // "Tak", Esc: false, the edit dropped, the row still filled
  };
  // The first call is made without the question, and every later one asks it.
  bool ask = false;
  for (const auto& c : cases) {
    // The queued number answers the next question box, where 1 is "Tak" and 2 is "Nie".
    if (c.answer) box_answers.push_back(c.answer);
    if (c.typed) {
      con->script_text(c.typed);
      // PgDn writes the dialog and Esc leaves it.
      con->script({Event::key(c.confirmed ? key::PgDn : key::Esc)});
    }
    EXPECT_EQ(PPMODIFY(Value(true), payer_name, payer_bank, payee_name, payee_bank, amount, title, date, false, ask,
                       true, true, "999,999.99", row),
              c.confirmed)
        << c.payer_start;
    EXPECT_EQ(con->script_left(), 0u) << c.payer_start;
    ASSERT_TRUE(row.is_array());
    ASSERT_EQ(row.arr().size(), 12u);
    // A written edit stays in payer_name for later calls, so after the Esc case the row still
    // starts with the name typed in case 3.
    EXPECT_TRUE(text_of(at(row, tr::PayerName)).starts_with(c.payer_start)) << text_of(at(row, tr::PayerName));
    EXPECT_EQ(at(row, tr::Amount).number(), 123.45);
    // The title as it comes into the row is "Faktura 1" followed by eight blanks.
    EXPECT_EQ(text_of(at(row, tr::Title)), "Faktura 1        ");
    ask = true;
  }
  EXPECT_TRUE(shown(std::string("Czy chcesz zmienić zawartość przelewu?"_cp)));
  // The payee account starts with the payee bank's third line.
  EXPECT_EQ(text_of(at(row, tr::PayeeAccount)).substr(0, 9), "1140 2004");
}

// In the dialog, Tab on the payee's name offers the customer list and Tab on our bank offers our
// active bank accounts. The chosen names and accounts are wrapped at the last blank into
// 30-character lines.
TEST_F(PaymentOrders, OrderDialogFillsTheOtherSideFromACustomerAndOurSideFromOurBanks) {
  // The customers table is made with the structure the payee side reads.
  const Value kl_def = VANTPREPARE(VANTFILE(customer_table::Customers));
  table::create(at(kl_def, td::DirVar).text() + at(kl_def, td::File).text(),
                table::fields_from_value(customer_side_structure(customer_table::Customers)));
  // A record of a table, its fields named.
  auto add = [&](int id, std::initializer_list<std::pair<const char*, Value>> fields) {
    table::Area& t = open(id);
    ASSERT_TRUE(t.append_blank());
    for (const auto& [name, value] : fields) t.put(name, value);
    t.commit();
    VANTCLOSE(Value(id));
  };
  auto customer = [&](const char* symbol, std::string_view name1, std::string_view name2, const char* number,
                      std::string_view account) {
    add(customer_table::Customers, {{"KLIENT", Value(symbol)}, {"NAZWA1", Value(name1)}, {"NAZWA2", Value(name2)},
                                    {"NUMER_K", Value(number)}, {"KONTO", Value(account)}});
  };
  customer("ALFA", "Alfa S.A.", "", "201-1", "PKO BP 10 1020 1026 0000 1111");
  customer("BETA", "Beta Handel", "Spółka z o.o. Oddział Kraków"_cp, "201-2",
           "ING Bank Śląski O/Kraków 12 1050 0000 2222 3333 4444 5555"_cp);
  // 001 and 004 are usable banks. 002 is inactive and 003 is not a bank, so the box must leave
  // both out.
  auto account = [&](const char* code, bool bank, bool active, std::string_view name, const char* number) {
    add(settlement_table::Registers, {{"KASA", Value(code)}, {"CZYBANK", Value(bank)}, {"AKTYWNY", Value(active)},
                                      {"NAZWA", Value(name)}, {"NRRACHB", Value(number)}});
  };
  account("001", true, true, "PKO BP O/Warszawa", "10 1020 1026 0000 1111 2222 3333");
  account("002", true, false, "Bank Zamknięty"_cp, "99 9999");
  account("003", false, true, "Kasa główna"_cp, "");
  account("004", true, true, "mBank S.A. Oddział Korporacyjny Łódź"_cp, "11 1140 2004 0000 3502 1234 5678");

  auto lines = [](size_t n) {
    Value a = Value::array();
    for (size_t i = 0; i < n; ++i) a.arr().push_back(Value(""));
    return a;
  };
  Value payer_name = lines(6), payer_bank = lines(4), payee_name = lines(6), payee_bank = lines(4);
  Value title = lines(8), amount(10.0), date(make_date(2024, 3, 15)), row;
  box_answers.push_back(1);  // "Tak"
  // The payee's first name line: the list, the second customer. Down to
  // our first bank line: the box, the second usable account. Written.
  con->script_keys({key::Down, key::Tab, key::Down, key::Enter});
  // Seven Downs go from the payee's first name line to our bank's first line.
  for (int i = 0; i < 7; ++i) con->script_keys({key::Down});
  // Down in the box moves past 001 to 004, the second usable account.
  con->script_keys({key::Tab, key::Down, key::Enter, key::PgDn});
  EXPECT_TRUE(PPMODIFY(Value(true), payer_name, payer_bank, payee_name, payee_bank, amount, title, date, true, true,
                       false, false, "999,999.99", row));
  EXPECT_EQ(con->script_left(), 0u);

  // NAZWA1 and NAZWA2 are joined and wrapped at 30. "Beta Handel Spółka z o.o." is 25 characters,
  // and adding " Oddział" would make 33, so the break falls there.
  EXPECT_EQ(text_of(at(payee_name, 1)), padr("Beta Handel Spółka z o.o."_cp, 30));
  EXPECT_EQ(text_of(at(payee_name, 2)), padr("Oddział Kraków"_cp, 30));
  EXPECT_EQ(text_of(at(payee_name, 3)), std::string(30, ' '));
  // The account text is wrapped the same way: 27 characters reach the bank number's first group,
  // and adding " 1050" would make 32.
  EXPECT_EQ(text_of(at(payee_bank, 1)), padr("ING Bank Śląski O/Kraków 12"_cp, 30));
  EXPECT_EQ(text_of(at(payee_bank, 2)), padr("1050 0000 2222 3333 4444 5555", 30));
  // Our bank fills four lines, the name wrapped into the first two and the account number wrapped
  // into the last two.
  EXPECT_EQ(text_of(at(payer_bank, 1)), padr("mBank S.A. Oddział"_cp, 30));
  EXPECT_EQ(text_of(at(payer_bank, 2)), padr("Korporacyjny Łódź"_cp, 30));
  EXPECT_EQ(text_of(at(payer_bank, 3)), padr("11 1140 2004 0000 3502 1234", 30));
  EXPECT_EQ(text_of(at(payer_bank, 4)), padr("5678", 30));
  EXPECT_EQ(text_of(at(row, tr::PayerAccount)), padr("11 1140 2004 0000 3502 1234", 30) + padr("5678", 30));
  EXPECT_TRUE(text_of(at(row, tr::PayeeName)).starts_with("Beta Handel"));

  auto utf8 = [](std::string_view text) { return cp::to_utf8(std::string(text)); };
  const std::string list = con->shown_with(utf8("Wykaz kontrahentów"_cp));
  EXPECT_NE(list.find(padr("Symbol", 15) + padr(" Nazwa", 45) + "  Konto"), std::string::npos) << list;
  EXPECT_NE(list.find(padr("ALFA", 15) + " " + padr("Alfa S.A.", 45) + " 201-1"), std::string::npos) << list;
  const std::string banks = con->shown_with("Wybierz rachunek bankowy");
  EXPECT_NE(banks.find(padr("Nazwa banku", 40) + " Nr rachunku bankowego"), std::string::npos) << banks;
  EXPECT_NE(banks.find(padr("PKO BP O/Warszawa", 40) + " 10 1020 1026"), std::string::npos) << banks;
  // Only banks the user may use: no inactive one, no cash register.
  EXPECT_EQ(banks.find(utf8("Bank Zamknięty"_cp)), std::string::npos) << banks;
  EXPECT_EQ(banks.find(utf8("Kasa główna"_cp)), std::string::npos) << banks;

  // Esc in the list leaves the lines; without look-ups Tab offers nothing.
  for (bool look_ups : {true, false}) {
    box_answers.push_back(1);
    con->script_keys({key::Down, key::Tab});
    if (look_ups) con->script_keys({key::Esc});
    con->script_keys({key::PgDn});
    EXPECT_TRUE(PPMODIFY(Value(true), payer_name, payer_bank, payee_name, payee_bank, amount, title, date, look_ups,
                         true, false, false, "999,999.99", row));
    EXPECT_EQ(con->script_left(), 0u) << look_ups;
    EXPECT_EQ(text_of(at(payee_name, 1)), padr("Beta Handel Spółka z o.o."_cp, 30)) << look_ups;
  }
}

// split_for_form keeps at most 53 characters in the first part. It breaks at the last blank within
// them, and the rest starts with that blank. 50 a's have their blank at position 51, and the next
// blank falls beyond 53. Sixty x's without a blank are cut into 53 and 7.
TEST_F(PaymentOrders, UserFormSplitsLongNamesAtTheLastBlank) {
  const std::string long_name = std::string(50, 'a') + " bbbbbbbbbb cccc";
  const std::string no_blank(60, 'x');
  struct Case { std::string text, first, rest; } cases[] = {
      {"Jan Kowalski", "Jan Kowalski", ""},
      {long_name, std::string(50, 'a'), " bbbbbbbbbb cccc"},  // the blank starts the rest
      {no_blank, std::string(53, 'x'), std::string(7, 'x')},
  };
  for (const auto& c : cases) {
    auto [first, rest] = split_for_form(c.text);
    EXPECT_EQ(first, c.first);
    EXPECT_EQ(rest, c.rest);
  }
}

// ALLOWKAMOD needs the register to exist, to be active and to be within the user's rights, and it
// names the first reason that fails. The default user passes on 001. A clerk with number " 5" and
// rights of 25 threes is refused it.
TEST_F(PaymentOrders, RegisterAccessNeedsTheRegisterTheRightAndAnActiveOne) {
  table::Area& a = open(settlement_table::Registers);
  auto add = [&](const char* code, bool bank, bool active) {
    ASSERT_TRUE(a.append_blank());
    a.put("KASA", Value(code));
    a.put("CZYBANK", Value(bank));
    a.put("AKTYWNY", Value(active));
    a.commit();
  };
  add("001", true, true);
  add("002", false, false);
  VANTCLOSE(Value(settlement_table::Registers));

  // The current user is saved and put back after the cases.
  const Value saved = H_SETGET();
  Value clerk = default_user_record();
  at_ref(clerk, ur::Number) = Value(" 5");
  at_ref(clerk, ur::Rights) = Value(std::string(25, '3'));
  struct Case { Value user; const char* code; bool allowed; std::string message; } cases[] = {
      {default_user_record(), "001", true, ""},
      {default_user_record(), "002", false, "Nieaktywna kasa lub rachunek bankowy"},
      {default_user_record(), "009", false, "Brak kasy w kartotece"},
      {clerk, "001", false, std::string("Brak uprawnień do kasy"_cp)},
  };
  for (const auto& c : cases) {
    // Each case sets its own copy of the user record.
    H_SETGET(deep_copy(c.user));
    std::string message;
    EXPECT_EQ(ALLOWKAMOD(Value(c.code), message), c.allowed) << c.code;
    EXPECT_EQ(message, c.message) << c.code;
  }
  H_SETGET(saved);
  // PRZODCZYT answers an array with these registers in place.
  EXPECT_TRUE(PRZODCZYT().is_array());
}

// When the registers file has a UZYTK field, a clerk whose number is in its list is let in without
// any other right. " 5" and "12" are in "3 5 12", " 1" is not and gets the rights message.
TEST_F(PaymentOrders, RegisterFileWithAUserListLetsTheListedUsersIn) {
  // Registers kept by the family's other modules may carry the user list.
  const Value def = VANTPREPARE(VANTFILE(settlement_table::Registers));
  Value fields = deep_copy(at(def, td::Fields));
  fields.arr().push_back(make_array({Value("UZYTK"), Value("C"), Value(20), Value(0)}));
  // The table is made from the definition's fields plus a 20-character UZYTK.
  table::create(at(def, td::DirVar).text() + at(def, td::File).text(), table::fields_from_value(fields));
  table::Area& a = open(settlement_table::Registers);
  ASSERT_GT(a.field_pos("UZYTK"), 0);
  ASSERT_TRUE(a.append_blank());
  a.put("KASA", Value("001"));
  a.put("CZYBANK", Value(true));
  a.put("AKTYWNY", Value(true));
  a.put("UZYTK", Value("3 5 12"));
  a.commit();
  VANTCLOSE(Value(settlement_table::Registers));

  const Value saved = H_SETGET();
  struct Case { const char* number; bool allowed; } cases[] = {{" 5", true}, {"12", true}, {" 1", false}};
  for (const auto& c : cases) {
    Value clerk = default_user_record();
    at_ref(clerk, ur::Number) = Value(c.number);
    at_ref(clerk, ur::Rights) = Value(std::string(25, '3'));
    H_SETGET(clerk);
    std::string message;
    EXPECT_EQ(ALLOWKAMOD(Value("001"), message), c.allowed) << c.number;
    EXPECT_EQ(message, c.allowed ? std::string() : std::string("Brak uprawnień do kasy"_cp)) << c.number;
  }
  H_SETGET(saved);
  EXPECT_TRUE(PRZODCZYT().arr().empty());
}

}  // namespace
}  // namespace kpr
