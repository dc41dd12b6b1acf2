// The prints of the income summary and of the tax calculator: the page
// report of their lines in a print file, and the output menu behind the
// summary's "Wydruk" button.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>

#include "framework/print_channel/print_channel.h"
#include "framework/startup/startup.h"
#include "ledger/tax/tax_calculator.h"
#include "platform/text/codepage.h"
#include "platform/text/paths.h"
#include "tests/file_bytes.h"
#include "print/printers/control_codes.h"
#include "print/printers/printer_config.h"
#include "print/reports/output_menu.h"
#include "print/spreadsheets/spreadsheet_export.h"
#include "tests/ledger/sums_fixture.h"
#include "tests/print/spreadsheet_runs.h"

using namespace kpr;
using ::testing::HasSubstr;

namespace {

struct SummaryPrintTest : kpr::testing_support::SumsFixture {
  // The lines of a run of summary_print_run into the print file "SUM.PRN".
  std::vector<std::string> printed(const std::vector<SummaryLine>& lines, int month) {
    PRNCONFGET(prn::AutoFeed, Value(true));
    PRNCONFGET(prn::ThroughDevice, Value(false));
    EXPECT_TRUE(USTAW_SETPRN(Value("SUM.PRN")));
    WINCHNG2FILE();
    const std::string file = print_destination().name;
    EXPECT_GT(summary_print_run(lines, month, false), 0);
    close_print_channel();
    const std::string text = kpr::testing_support::file_bytes(paths::to_host(file));
    std::remove(paths::to_host(file).c_str());
    restore_print_destination({});
    std::vector<std::string> out;
    for (size_t p = 0, q; (q = text.find("\r\n", p)) != std::string::npos; p = q + 2)
      out.push_back(std::string(rtrim(text.substr(p, q - p))));
    return out;
  }

  // The header pair, then every line of summary_print in order, with
  // nothing between them.
  static void expect_print(const std::vector<std::string>& file, const SummaryPrint& p) {
    const auto title = std::find(file.begin(), file.end(), p.title);
    ASSERT_NE(title, file.end()) << ::testing::PrintToString(file);
    ASSERT_NE(title + 1, file.end());
    EXPECT_EQ(*(title + 1), p.period);
    ASSERT_FALSE(p.lines.empty());
    const auto first = std::find(title + 2, file.end(), std::string(rtrim(p.lines.front())));
    ASSERT_NE(first, file.end()) << ::testing::PrintToString(file);
    ASSERT_GE(size_t(file.end() - first), p.lines.size());
    for (size_t i = 0; i < p.lines.size(); ++i) EXPECT_EQ(*(first + long(i)), std::string(rtrim(p.lines[i]))) << i;
  }
};

TEST_F(SummaryPrintTest, TheIncomeSummaryPrintsItsLinesUnderItsHeaders) {
  fixture_s();
  const std::vector<SummaryLine> lines = income_summary_lines(4, true);
  const std::vector<std::string> file = printed(lines, 4);
  const SummaryPrint p = summary_print(lines, 4);
  EXPECT_EQ(cp::to_utf8(p.period), "ZA MIESIĄC: 2024/04");
  expect_print(file, p);
  // A separator prints as "=" × (60 + len(value)).
  EXPECT_NE(std::find(file.begin(), file.end(), std::string(72, '=')), file.end());
  EXPECT_NE(std::find(file.begin(), file.end(), "Razem przychody" + std::string(45, '.') + "   12,000.00"), file.end());
}

TEST_F(SummaryPrintTest, TheCalculatorPrintsItsLinesUnderItsHeaders) {
  vars::set("MEMMC", Value("202401"));
  LineMaker make("9,999,999.99");
  std::vector<SummaryLine> lines;
  compute_tax({Money::from_double(100000), Money::from_double(40000), {}, {}}, "2024",
              {{"2024", Money(), Money(), 20}, {"2024", Money::from_double(50000), Money::from_double(10000), 40}}, make,
              lines);
  const std::vector<std::string> file = printed(lines, 6);
  const SummaryPrint p = summary_print(lines, 6);
  EXPECT_EQ(p.title, "KALKULATOR PODATKOWY");
  EXPECT_EQ(cp::to_utf8(p.period), "WYLICZENIE DO MIESIĄCA: 2024/06");
  expect_print(file, p);
  bool tax = false;
  for (const std::string& l : file) tax = tax || (l.starts_with("Podatek - 40%") && l.ends_with("14,000.00"));
  EXPECT_TRUE(tax) << ::testing::PrintToString(file);
}

// "Wydruk" opens the output menu; its "Ekran" shows the report in the
// viewer; Esc leaves the viewer, the menu and the box.
TEST_F(SummaryPrintTest, TheWydrukButtonOpensTheOutputMenu) {
  register_report_functions();
  fixture_s();
  close(kpr_table::ColumnRegister);
  PRNCONFGET(prn::AutoFeed, Value(true));
  PRNCONFGET(prn::ThroughDevice, Value(false));
  WINCHNG2FILE();
  con->script_keys({key::Right, key::Enter, key::Enter});
  con->script_pause(1);
  con->script_keys({key::Esc, key::Esc, key::Esc});
  ZESTDOCH();
  EXPECT_NE(con->shown_with("Ekran"), "");
  const std::string viewer = con->shown_with("ZESTAWIENIE PRZYCHODÓW I ROZCHODÓW");
  ASSERT_NE(viewer, "");
  EXPECT_THAT(viewer, HasSubstr("ZA MIESIĄC: 2024/04"));
  EXPECT_THAT(viewer, HasSubstr("Razem przychody" + std::string(45, '.') + "   12,000.00"));
  EXPECT_FALSE(table::area(kpr_table::ColumnRegister).used());
  for (const auto& e : std::filesystem::directory_iterator(std::filesystem::current_path()))
    EXPECT_FALSE(e.path().extension() == ".PRN") << e.path();
}

}  // namespace

namespace {

// The rows of a 2003 XML spreadsheet read by python3's XML parser, each as
// its cells "type:value" joined by "|".
// A workbook (.xlsx) is read with openpyxl into the same form, its numbers
// with two decimals.
std::vector<std::string> xml_rows(const std::filesystem::path& file) {
  const std::string out = test_files::python(R"(import sys, xml.etree.ElementTree as ET
if sys.argv[1].endswith('.xlsx'):
    import openpyxl
    for row in openpyxl.load_workbook(sys.argv[1]).active.iter_rows(values_only=True):
        cells = [('Number:%.2f' % v) if isinstance(v, (int, float)) else 'String:' + v for v in row if v is not None]
        if cells: print('|'.join(cells))
    sys.exit(0)
ns = '{urn:schemas-microsoft-com:office:spreadsheet}'
root = ET.parse(sys.argv[1]).getroot()
styles = [s.get(ns + 'ID') for s in root.iter(ns + 'Style')]
for t in root.iter(ns + 'Table'):
    assert t.get(ns + 'StyleID') in styles, 'undefined style'
for r in root.iter(ns + 'Row'):
    cells = [d.get(ns + 'Type') + ':' + (d.text or '') for d in r.iter(ns + 'Data')]
    if cells: print('|'.join(cells))
)", file);
  std::vector<std::string> rows;
  for (size_t p = 0, q; (q = out.find('\n', p)) != std::string::npos; p = q + 1) rows.push_back(out.substr(p, q - p));
  return rows;
}

}  // namespace

// The summary and the calculator exported to a 2003 XML spreadsheet and to a
// workbook hold what their print holds: the two headings, then a row per
// printed line, its text first and its amount last as a Number cell of the
// same value.
TEST_F(SummaryPrintTest, TheSpreadsheetHoldsWhatThePaperHolds) {
  vars::set("MEMMC", Value("202401"));
  struct Case {
    const char* what;
    std::function<std::vector<SummaryLine>()> lines;
    int month;
  } cases[] = {
      {"income summary", [this] { fixture_s(); return income_summary_lines(4, true); }, 4},
      {"tax calculator",
       [] {
         LineMaker make("9,999,999.99");
         std::vector<SummaryLine> lines;
         compute_tax({Money::from_double(100000), Money::from_double(40000), {}, {}}, "2024",
                     {{"2024", Money(), Money(), 20}, {"2024", Money::from_double(50000), Money::from_double(10000), 40}},
                     make, lines);
         return lines;
       },
       6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<SummaryLine> lines = c.lines();
    const SummaryPrint p = summary_print(lines, c.month);
    PrivateScope names;
    names.declare("CZYM_DRUK", Value::block([&](std::span<Value>) -> Value {
      return Value(summary_print_run(lines, c.month, false));
    }));
    for (const char* name : {"SUM.XML", "SUM.xlsx"}) {
      SCOPED_TRACE(name);
      const std::filesystem::path file = std::filesystem::path(paths::to_host(name));
      std::filesystem::remove(file);
      print_testing::export_report(*con, name, Value("Zestawienie"));
      const std::vector<std::string> rows = xml_rows(file);
      ASSERT_GE(rows.size(), 2u) << ::testing::PrintToString(rows);
      EXPECT_EQ(rows[0], "String:" + cp::to_utf8(p.title));
      EXPECT_EQ(rows[1], "String:" + cp::to_utf8(p.period));
      size_t amounts = 0;
      for (const SummaryLine& l : lines) {
        const std::string text(alltrim(l.description));
        if (!l.amount || text.empty() || text.starts_with(std::string("═"_cp))) continue;
        std::string number;
        for (char ch : std::string(alltrim(l.value)))
          if (ch != ',') number += ch;
        // The description up to its dot leader, the amount as its value.
        std::string label = text;
        if (const size_t dots = label.find(".."); dots != std::string::npos) label = std::string(rtrim(label.substr(0, dots)));
        bool found = false;
        for (const std::string& r : rows)
          if (const size_t last = r.rfind("|Number:");
              r.starts_with("String:" + cp::to_utf8(label)) && last != std::string::npos && r.find('|', last + 1) == std::string::npos)
            found = found || std::abs(std::stod(r.substr(last + 8)) - std::stod(number)) < 0.005;
        EXPECT_TRUE(found) << cp::to_utf8(text) << " " << number << "\n" << ::testing::PrintToString(rows);
        ++amounts;
      }
      EXPECT_GT(amounts, 2u);
      std::filesystem::remove(file);
    }
  }
}
