// The spreadsheet exports: the number rule of the cells, the XML file byte
// for byte (and read by python3's XML parser), and the workbook read back
// with openpyxl.
#include <cstdio>
#include <cstdlib>

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <stdexcept>
#include <thread>

#include "platform/text/files.h"
#include "platform/text/mem.h"
#include "print/spreadsheets/spreadsheet_export.h"
#include "print/spreadsheets/xlsx_workbook.h"
#include "report_fixture.h"
#include "tests/file_bytes.h"
#include "tests/outside_witness.h"

namespace kpr::print_testing {
namespace {

using test_files::python;

TEST(SpreadsheetCells, NumberRuleAndPlainForm) {
  settings().date_format = "yyyy.mm.dd";
  struct Case {
    const char* text;
    bool number;
    const char* written;
  } cases[] = {
      {"-5", true, "-5"},
      {"+5", true, "5"},
      {" 12 ", true, "12"},
      {"1.234,56", true, "1234.56"},
      {"1,234.56", true, "1234.56"},
      {"1234,56", true, "1234.56"},
      {"1234.56", true, "1234.56"},
      {"1.234.567,89", true, "1234567.89"},
      {"1.234.567", true, "1234567"},
      {"1-2", false, "1-2"},
      {"5-", false, "5-"},
      {"--5", false, "--5"},
      {"1,2,3", false, "1,2,3"},
      // Commas as thousands separators, a million and more.
      {"1,234,567.89", true, "1234567.89"},
      {"-2,889,300.21", true, "-2889300.21"},
      {"+12,345,678", true, "12345678"},
      {"999,999,999,999.99", true, "999999999999.99"},
      {"1,234,56", false, "1,234,56"},
      {"1234,567,890", false, "1234,567,890"},
      {"12,3456,789", false, "12,3456,789"},
      {",234,567", false, ",234,567"},
      {"1,234,567,", false, "1,234,567,"},
      {"1,234,567.8.9", false, "1,234,567.8.9"},
      {"1,234,567.89,1", false, "1,234,567.89,1"},
      {"1,234.567,890", false, "1,234.567,890"},
      {",5", false, ",5"},
      {"2024.01.31", false, "2024.01.31"},
      {"12a", false, "12a"},
      {"", false, ""},
      {".", false, "."},
      {"-", false, "-"},
  };
  for (const Case& c : cases) {
    CellValue v = classify_cell(c.text);
    EXPECT_EQ(v.number, c.number) << c.text;
    EXPECT_EQ(v.text, c.written) << c.text;
  }
  EXPECT_EQ(xml_escaped("<a & \"b\" 'c'>\x01\x1f\tz"), "&lt;a &amp; &quot;b&quot; &apos;c&apos;&gt;\tz");
}

struct Export : ReportFixture {
  Export() {
    ::unsetenv("DISPLAY");
    ::unsetenv("WAYLAND_DISPLAY");
    // One cell row per record.
    functions::add("WNAGTST", [](std::span<Value>) -> Value {
      line("Raport");
      return {};
    });
    functions::add("WLINTST", [this](std::span<Value>) -> Value {
      Value row = Value::array();
      for (auto& c : cells) row.arr().push_back(Value(c));
      WINDEVPOS(int(vars::get("LW").number()), 0);
      WINDEVOUT(row);
      vars::set("LW", Value(int(vars::get("LW").number()) + 1));
      return {};
    });
  }
  std::vector<std::string> cells;
  void type_file_name(const std::string& name) {
    console_->push_key(key::CtrlY);
    console_->push_text(name);
    console_->push_key(key::Enter);
  }
};

std::string crlf(std::initializer_list<std::string> lines) {
  std::string s;
  for (auto& l : lines) s += l + "\r\n";
  return s;
}

TEST_F(Export, TheXmlFileByteForByteAndTheDestinationPutBack) {
  table_of(1);
  empty_state = true;  // no WKONTST line
  cells = {"<>&", "-5", "1-2", "1.234,56", "1,234.56", "2024.01.31"};
  PRNCONFGET(prn::Length, Value(2));  // a page check would break after every line
  ASSERT_TRUE(USTAW_SETPRN(Value("PRZED.PRN")));
  const PrintDestination before = print_destination();
  PrivateScope scope;
  scope.declare("NT", Value("TST"));
  scope.declare("niedrukkom", Value(true));
  type_file_name("wynik");
  PRNTOXML(Value("Raport"));
  EXPECT_EQ(print_destination().name, before.name);
  EXPECT_EQ(print_destination().to_file, before.to_file);
  EXPECT_FALSE(ISXML());
  const std::string row = "<Row ss:AutoFitHeight=\"0\" ss:Height=\"12.8409\">";
  auto cell = [](const char* type, const char* v) {
    return "<Cell>\r\n<Data ss:Type=\"" + std::string(type) + "\">" + v + "</Data>\r\n</Cell>\r\n";
  };
  std::string expected = crlf({
      "<?xml version=\"1.0\" encoding=\"utf-8\"?>",
      "<?mso-application progId=\"Excel.Sheet\" ?>",
      "<Workbook",
      "xmlns:c=\"urn:schemas-microsoft-com:office:component:spreadsheet\"",
      "xmlns:html=\"http://www.w3.org/TR/REC-html40\"",
      "xmlns:o=\"urn:schemas-microsoft-com:office:office\"",
      "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"",
      "xmlns=\"urn:schemas-microsoft-com:office:spreadsheet\"",
      "xmlns:x2=\"http://schemas.microsoft.com/office/excel/2003/xml\"",
      "xmlns:ss=\"urn:schemas-microsoft-com:office:spreadsheet\"",
      "xmlns:x=\"urn:schemas-microsoft-com:office:excel\">",
      "<OfficeDocumentSettings xmlns=\"urn:schemas-microsoft-com:office:office\"/>",
      "<ExcelWorkbook xmlns=\"urn:schemas-microsoft-com:office:excel\"/>",
      "<Styles>",
      "<Style ss:ID=\"ta1\"/>",
      "</Styles>",
      "<ss:Worksheet ss:Name=\"Arkusz1\">",
      "<Table ss:StyleID=\"ta1\">",
      row,
  });
  // The report's title line, as on paper.
  expected += cell("String", "Raport") + crlf({"</Row>", row});
  expected += cell("String", "&lt;&gt;&amp;") + cell("Number", "-5") + cell("String", "1-2") +
              cell("Number", "1234.56") + cell("Number", "1234.56") + cell("String", "2024.01.31");
  expected += crlf({"</Row>", row, "</Row>", "</Table>", "</ss:Worksheet>", "</Workbook>"});
  EXPECT_EQ(file_bytes(work / "wynik.XML"), expected);
  EXPECT_EQ(python(R"(import sys, xml.etree.ElementTree as ET
ns = '{urn:schemas-microsoft-com:office:spreadsheet}'
root = ET.parse(sys.argv[1]).getroot()
for d in root.iter(ns + 'Data'):
    if d.get(ns + 'Type') == 'Number':
        float(d.text)
print('ok', len(list(root.iter(ns + 'Row'))))
)",
                   work / "wynik.XML"),
            "ok 3\n");
}

TEST_F(Export, UnicodeTextAndControlBytesInXml) {
  table_of(1);
  cells = {std::string("zażółć \x01gęślą jaźń"_cp), "\"cytat\" 'x'"};
  PrivateScope scope;
  scope.declare("NT", Value("TST"));
  scope.declare("niedrukkom", Value(true));
  type_file_name("polskie");
  PRNTOXML({});
  const std::string bytes = file_bytes(work / "polskie.XML");
  EXPECT_NE(bytes.find("<Data ss:Type=\"String\">zażółć gęślą jaźń</Data>"), std::string::npos);
  EXPECT_NE(bytes.find("&quot;cytat&quot; &apos;x&apos;"), std::string::npos);
}

TEST_F(Export, ADriverThatDidNotStartWritesNothingAndSaysSo) {
  auto d = TXMLDrvr::New();
  EXPECT_FALSE(d->Create(Value()));
  EXPECT_EQ(last_alert(), std::string("Nieokreślono zbioru wyjściowego"_cp));
  EXPECT_FALSE(d->Create(Value("BRAK\\X.XML")));
  EXPECT_EQ(last_alert().substr(0, 24), std::string("Brak dostępu do zbioru: "_cp));
  d->SetCell("x");
  EXPECT_EQ(last_alert(), std::string("Obiekt XML nie został zainicjowany"_cp));
  alerts.clear();
  d->Destroy();
  EXPECT_EQ(last_alert(), std::string("Obiekt XML nie został zainicjowany"_cp));
}

TEST_F(Export, TheFileChoiceAsksBeforeReplacingAndEscGivesUp) {
  std::ofstream(work / "ISTNIEJE.XML") << "stary";
  answers = {2};  // "Nie": the dialog again
  type_file_name("istnieje");
  type_file_name("nowy");
  Value chosen = GETFILETOSAVE(Value("Raport"));
  EXPECT_EQ(chosen.text(), "nowy.XML");
  EXPECT_NE(alerts[0].text.find("istnieje.XML"), std::string::npos);
  console_->push_key(key::Esc);
  EXPECT_TRUE(GETFILETOSAVE({}).is_nil());
  EXPECT_EQ(file_bytes(work / "ISTNIEJE.XML"), "stary");
}

TEST_F(Export, TheWorkbookReadBackWithOpenpyxl) {
  table_of(1);
  cells = {"=X", std::string("zażółć gęślą jaźń"_cp), "1.234,56", "1-2"};
  PrivateScope scope;
  scope.declare("NT", Value("TST"));
  scope.declare("niedrukkom", Value(true));
  vars::declare_public("DODEXCOPEN", Value(true));
  // "Tak" to the open question: no desktop here, so the save dialog names it.
  answers = {1};
  type_file_name("arkusz");
  PRNTOEXCEL(Value("Raport"));
  // The question says the workbook is not in any file yet.
  EXPECT_EQ(alerts[0].text, std::string("Raport został zapisany do arkusza.;(arkusz nie jest jeszcze zapisany w "
                                        "pliku);Otworzyć MS Excel ?"_cp));
  ASSERT_TRUE(fs::exists(work / "arkusz.xlsx"));
  // The answer names the file written, with its whole path: the name typed
  // is relative to a folder the user does not see.
  ASSERT_EQ(alerts.size(), 2u);
  EXPECT_EQ(alerts[1].text, std::string("Arkusz zapisano w pliku;"_cp) + fs::absolute(work / "arkusz.xlsx").string());
  EXPECT_EQ(python(R"(import sys, openpyxl
ws = openpyxl.load_workbook(sys.argv[1]).active
print(ws.title)
print([c.value for c in ws[1]][:4])
print([c.value for c in ws[2]])
print(ws['A2'].font.name, int(ws['A2'].font.sz))
)",
                   work / "arkusz.xlsx"),
            "Arkusz1\n['Raport', None, None, None]\n[' X', 'zażółć gęślą jaźń', 1234.56, '1-2']\nArial 12\n");
  for (const auto& e : fs::directory_iterator(work))
    EXPECT_EQ(e.path().filename().string().find("kpr_arkusz"), std::string::npos);
  EXPECT_FALSE(ISEXCEL());
}

TEST_F(Export, DroppingTheWorkbookLeavesNoFile) {
  table_of(2);
  cells = {"a"};
  PrivateScope scope;
  scope.declare("NT", Value("TST"));
  vars::declare_public("DODEXCOPEN", Value(false));
  answers = {3};  // "Porzucenie zmian"
  PRNTOEXCEL(Value("Raport"));
  ASSERT_EQ(alerts.size(), 2u);
  // Dropped on purpose, and said so: nothing was written anywhere.
  EXPECT_EQ(alerts[1].text, std::string("Arkusz nie został zapisany w żadnym pliku."_cp));
  EXPECT_EQ(alerts[0].text, std::string("Arkusz nie został zapamiętany.;Zapis - zapisanie go do pliku o podanej "
                                        "nazwie,;Porzucenie zmian - arkusz nie zostanie nigdzie zapisany."_cp));
  EXPECT_EQ(alerts[0].buttons,
            (std::vector<std::string>{"Otwarcie MS Excel", "Zapis", std::string("Porzucenie zmian")}));
  EXPECT_TRUE(fs::is_empty(work) || [&] {
    for (const auto& e : fs::directory_iterator(work))
      if (e.path().extension() == ".xlsx") return false;
    return true;
  }());
}

TEST_F(Export, ShowingHandsTheSavedWorkbookToTheDesktopOpener) {
  // A stand-in opener that records its argument.
  fs::path bin = root / "bin";
  fs::create_directories(bin);
  std::ofstream(bin / "xdg-open") << "#!/bin/sh\nprintf '%s' \"$1\" > \"" + (root / "opened").string() + "\"\n";
  fs::permissions(bin / "xdg-open", fs::perms::owner_all);
  const std::string saved_path = ::getenv("PATH") ? ::getenv("PATH") : "";
  ::setenv("PATH", (bin.string() + ":" + saved_path).c_str(), 1);
  ::setenv("DISPLAY", ":99", 1);
  fs::create_directories(work / "ARKUSZE");
  vars::declare_public("DODEXCDIR", Value("ARKUSZE"));
  vars::declare_public("DODEXCOPEN", Value(true));
  std::ofstream(work / "ARKUSZE" / "Raport; rm -rf.xlsx") << "stary";
  table_of(1);
  cells = {"a"};
  PrivateScope scope;
  scope.declare("NT", Value("TST"));
  answers = {1};
  PRNTOEXCEL(Value("Raport; rm -rf"));
  ::setenv("PATH", saved_path.c_str(), 1);
  ::unsetenv("DISPLAY");
  // The next free name; the old file is untouched; the opener got the path as one argument.
  EXPECT_EQ(file_bytes(work / "ARKUSZE" / "Raport; rm -rf.xlsx"), "stary");
  EXPECT_TRUE(fs::exists(work / "ARKUSZE" / "Raport; rm -rf_2.xlsx"));
  EXPECT_EQ(file_bytes(root / "opened"), (work / "ARKUSZE" / "Raport; rm -rf_2.xlsx").string());
  EXPECT_EQ(alerts.size(), 1u);
}

// The folder a workbook is saved into, swapped for a link out of the
// installation and back, round after round while workbooks are named into
// it: none lands outside, whatever the folder was when the name was
// checked. A save refused is said so.
TEST_F(Export, TheWorkbookGoesOnlyIntoTheFolderCheckedAsItWasOpened) {
  auto save = [&](const std::string& typed) {
    auto d = TOleDrvr::New();
    d->document = "Raport";
    if (!d->Create()) return false;
    d->SetCell(1, 1, "a");
    // Esc gives up where the dialog itself finds the folder leading out.
    type_file_name(typed);
    console_->push_key(key::Esc);
    const bool saved = d->SetVisible(true);
    console_->flush();
    d->drop();
    return saved;
  };
  kpr::testing::OutsideWitness outside;
  fs::create_directory(work / "FOLD");
  fs::create_directory_symlink(outside.dir(), work / "FOLD_LINK");
  outside.settle();
  std::atomic<bool> stop{false};
  std::thread swapper([&] {
    const std::string a = (work / "FOLD").string(), b = (work / "FOLD_LINK").string();
    while (!stop.load()) ::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE);
  });
  int saved = 0, refused = 0;
  for (int round = 0; round < 300 && outside.untouched(); ++round) {
    alerts.clear();
    answers = {1, 1, 1};
    if (save("FOLD\\A" + std::to_string(round)))
      ++saved;
    else
      refused += last_alert().rfind(std::string("Nie udało się zapisać arkusza w pliku;FOLD\\A"_cp), 0) == 0;
  }
  stop = true;
  swapper.join();
  EXPECT_TRUE(outside.untouched()) << "after " << saved << " saved\n" << outside.changes();
  std::printf("%d saved, %d refused at the save\n", saved, refused);
}

}  // namespace
}  // namespace kpr::print_testing

namespace kpr::print_testing {
namespace {

TEST_F(Export, SettingsAreKeptWithTheWorkstationsOwnInDodpar) {
  vars::declare_public("PRNBELL", Value(3));
  vars::declare_public("PRNPRZER", Value(4));
  vars::declare_public("PRNTF", Value(7));
  vars::declare_public("PRNTR", Value(8));
  ASSERT_TRUE(apply_export_settings(false, "  C:\\ARKUSZE  "));
  EXPECT_EQ(vars::get("DODEXCDIR").text(), "C:\\ARKUSZE");
  vars::reset();
  PrivateScope read;
  mem::restore("DODPAR.MEM", mem::Names::prefix("DOD"), &read);
  EXPECT_EQ(vars::get("DODEXCDIR").text(), "C:\\ARKUSZE");
  EXPECT_FALSE(vars::get("DODEXCOPEN").logical());
  EXPECT_TRUE(vars::get("DODEXCOPEN").is_logical());
  EXPECT_EQ(vars::get("DODBELL").number(), 3);
  EXPECT_EQ(vars::get("DODTR").number(), 8);
}

TEST_F(Export, AliasesListsTheOpenTables) {
  table_of(1);
  EXPECT_EQ(ALIASES(), "TST;");
}

}  // namespace
}  // namespace kpr::print_testing

namespace kpr::print_testing {
namespace {

TEST_F(Export, AFileCutShortIsReported) {
  // A symbolic link to the full device is no file of the installation.
  fs::create_symlink("/dev/full", work / "PELNY.XML");
  EXPECT_FALSE(TXMLDrvr::New()->Create(Value("PELNY.XML")));
  EXPECT_EQ(last_alert().substr(0, 24), std::string("Brak dostępu do zbioru: "_cp));
  // A file that may not grow past its head: the rows' writes fail.
  auto d = TXMLDrvr::New();
  ASSERT_TRUE(d->Create(Value("KROTKI.XML")));
  FileSizeLimit full(16);
  for (int i = 0; i < 20000; ++i) d->SetCell("x");
  d->Destroy();
  full.lift();
  EXPECT_EQ(last_alert().substr(0, 30), std::string("Nie udało się zapisać zbioru: "_cp));
}

}  // namespace
}  // namespace kpr::print_testing

namespace kpr::print_testing {
namespace {

// A printed line as the cells of a row: pieces between two blanks or a dot
// leader; rules and empty lines give none.
TEST(SpreadsheetCells, APrintedLineGivesTheCellsOfItsPieces) {
  struct Case {
    const char* line;
    std::vector<std::string> cells;
  } cases[] = {
      {"ZESTAWIENIE PRZYCHODÓW I ROZCHODÓW", {"ZESTAWIENIE PRZYCHODÓW I ROZCHODÓW"}},
      {"Razem przychody.............   12,000.00", {"Razem przychody", "12,000.00"}},
      {"  07001   Sprzedaż towarów      1.234,56  ", {"07001", "Sprzedaż towarów", "1.234,56"}},
      {"Nr 1.2.3 ok", {"Nr 1.2.3 ok"}},
      // An amount one blank from its neighbours is still a cell of its own;
      // a number without two decimals is not taken out of its text.
      {"L01    2024.01.10 07-001         6,000.00 FV/07/01   PK1", {"L01", "2024.01.10 07-001", "6,000.00", "FV/07/01", "PK1"}},
      {"razem kolumna 07001: -12.50 zł", {"razem kolumna 07001:", "-12.50", "zł"}},
      {"1. PRZYCHODY:   5,000.00", {"1. PRZYCHODY:", "5,000.00"}},
      {"========", {}},
      {"--------------", {}},
      {"", {}},
      {"   ", {}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> got;
    const Value cells = line_cells(c.line);
    for (const Value& v : cells.arr()) got.push_back(v.text());
    EXPECT_EQ(got, c.cells) << c.line;
  }
}

// A printed line laid out in columns gives one cell per column, each piece
// under the column it stands in: headings and items cut where a single
// blank stands between two columns, a total's label whole in the first
// column it runs over and its amount under the column it ends in.
TEST(SpreadsheetCells, ALineLaidOutInColumnsKeepsEachPieceUnderItsColumn) {
  const std::vector<int> widths = {-6, 10, 22, -13};  // Nr poz, Data op., Kolumna, Wartość
  auto laid = [&](std::vector<std::string> cells) {
    std::string line;
    for (size_t i = 0; i < cells.size(); ++i) {
      const size_t w = size_t(std::abs(widths[i]));
      if (i) line += ' ';
      line += widths[i] < 0 ? padl(cells[i], long(w)) : padr(cells[i], long(w));
    }
    return line;
  };
  struct Case {
    const char* name;
    std::string line;
    bool total;
    std::vector<std::string> cells;
  } cases[] = {
      {"heading", laid({"Nr poz", "Data op.", "Kolumna", "Wartość"}), false, {"Nr poz", "Data op.", "Kolumna", "Wartość"}},
      {"item", laid({"2", "2024.03.10", "07-001", "7,500.00"}), false, {"2", "2024.03.10", "07-001", "7,500.00"}},
      {"item with an empty column", laid({"2", "", "07-001", "7,500.00"}), false, {"2", "", "07-001", "7,500.00"}},
      // The label is wider than its column; the amount one place short of
      // the column's end.
      {"total", padr("Razem PK:", 40) + padl("10,500.00", 12), true, {"Razem PK:", "", "", "10,500.00"}},
      // A blank between two columns inside a label: a total keeps it whole,
      // and so does any line where the text after the blank runs on.
      {"total's label over a blank between columns", padr("RAZEM: KOSZTY", 41) + padl("3,000.00", 13), true,
       {"RAZEM: KOSZTY", "", "", "3,000.00"}},
      {"text running over a blank between columns", "SUMA.. PRZYCHODY Z KOLUMN", false, {"SUMA.. PRZYCHODY Z KOLUMN"}},
      {"label in a later column", laid({"", "", "RAZEM 07:", "0.00"}), true, {"", "", "RAZEM 07:", "0.00"}},
      {"rule", std::string(54, '-'), true, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> got;
    const Value cells = c.total ? total_cells(c.line, widths) : line_cells(c.line, widths);
    for (const Value& v : cells.arr()) got.push_back(v.text());
    EXPECT_EQ(got, c.cells) << c.line;
  }
  // Two texts that would share a column: the second takes the next one.
  const Value shared = cells_in_columns({{0, 3, "abc"}, {2, 3, "def"}}, {5, 5});
  ASSERT_EQ(shared.arr().size(), 2u);
  EXPECT_EQ(shared.arr()[1].text(), "def");
}

}  // namespace
}  // namespace kpr::print_testing

namespace kpr::print_testing {
namespace {

// A report that writes no cell says so, and neither export leaves a file.
TEST_F(Export, AReportWithNoCellWritesNoFile) {
  PrivateScope scope;
  // A print that puts nothing out.
  scope.declare("CZYM_DRUK", Value::block([](std::span<Value>) -> Value { return Value(0); }));
  vars::declare_public("DODEXCOPEN", Value(true));
  type_file_name("pusty");
  PRNTOXML(Value("Raport"));
  PRNTOEXCEL(Value("Raport"));
  ASSERT_EQ(alerts.size(), 2u);
  EXPECT_EQ(alerts[0].text, "Brak danych do wydruku");
  EXPECT_EQ(alerts[1].text, "Brak danych do wydruku");
  for (const auto& e : fs::directory_iterator(work))
    EXPECT_TRUE(e.path().extension() != ".XML" && e.path().extension() != ".xlsx") << e.path();
}

}  // namespace
}  // namespace kpr::print_testing

namespace kpr::print_testing {
namespace {

bool workbook_temporary_in(const fs::path& dir) {
  for (const auto& e : fs::directory_iterator(dir))
    if (e.path().filename().string().rfind("kpr_arkusz_", 0) == 0) return true;
  return false;
}

// A report stopped by an error in the middle of either export leaves
// neither the temporary workbook nor a part of the XML file, and no export
// stays in progress.
TEST_F(Export, AReportCutOffByAnErrorLeavesNothingBehind) {
  table_of(3);
  cells = {"a", "1,00"};
  PrivateScope scope;
  scope.declare("NT", Value("TST"));
  vars::declare_public("DODEXCOPEN", Value(false));
  scope.declare("CZYM_DRUK", Value::block([](std::span<Value>) -> Value {
    EXCELDEVOUT(make_array({Value("wiersz"), Value("12.50")}));
    throw std::runtime_error("przerwany");
  }));
  EXPECT_THROW(PRNTOEXCEL(Value("Raport")), std::runtime_error);
  EXPECT_FALSE(ISEXCEL());
  EXPECT_FALSE(workbook_temporary_in(fs::current_path()));
  type_file_name("urwany");
  EXPECT_THROW(PRNTOXML(Value("Raport")), std::runtime_error);
  EXPECT_FALSE(ISEXCEL());
  for (const auto& e : fs::directory_iterator(fs::current_path())) EXPECT_NE(e.path().extension(), ".XML") << e.path();
}

// A temporary workbook that a session ended without keeping or dropping
// goes at the next export; one another session still holds stays.
TEST_F(Export, AStrayTemporaryWorkbookGoesAtTheNextExport) {
  const fs::path dir = fs::current_path();
  std::ofstream(dir / "kpr_arkusz_0A1B2C.xlsx");
  std::ofstream(dir / "kpr_arkusz_0A1B2D.xlsx");
  const int held = ::open((dir / "kpr_arkusz_0A1B2D.xlsx").c_str(), O_RDWR);
  ASSERT_GE(held, 0);
  files::hold_temporary(held);
  table_of(1);
  cells = {"a"};
  PrivateScope scope;
  scope.declare("NT", Value("TST"));
  vars::declare_public("DODEXCOPEN", Value(false));
  answers = {3};  // "Porzucenie zmian"
  PRNTOEXCEL(Value("Raport"));
  EXPECT_FALSE(fs::exists(dir / "kpr_arkusz_0A1B2C.xlsx"));
  EXPECT_TRUE(fs::exists(dir / "kpr_arkusz_0A1B2D.xlsx"));
  ::close(held);
  fs::remove(dir / "kpr_arkusz_0A1B2D.xlsx");
  EXPECT_FALSE(workbook_temporary_in(dir));
}

}  // namespace
}  // namespace kpr::print_testing
