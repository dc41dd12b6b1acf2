/*
 * Tests the ledger parameters against a scratch installation. Each test either writes the
 * parameter file itself or lets the first-run dialog create it, then loads it with KPRINITMEM into
 * public variables. It drives the dialogs by scripting keys on the probe console and checks the
 * variables, the file's parsed contents and the recorded box texts. The fixture's helpers
 * serialize and parse the file in the mem format. Later tests run a second session through the
 * other-workstation helpers to show that a stale save never writes back a month or column length
 * changed elsewhere, and that the save's lock blocks or refuses the write.
 */
#include "ledger/ledger_parameters.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "platform/core/cp852.h"
#include "platform/core/dates.h"
#include "platform/text/mem.h"
#include "platform/core/lock_wait.h"
#include "platform/table/byte_locks.h"
#include "platform/text/paths.h"
#include "framework/print_channel/print_channel.h"
#include "framework/startup/startup.h"
#include "print/printers/control_codes.h"
#include "print/printers/printer_config.h"
#include "print/spreadsheets/spreadsheet_export.h"
#include "platform/core/variables.h"
#include "tests/file_bytes.h"
#include "tests/ledger/ledger_fixture.h"
#include "tests/ledger/other_workstation.h"

using namespace kpr;
namespace fs = std::filesystem;

namespace {

struct LedgerParameters : kpr::testing_support::LedgerFixture {
  // The file sits in the ledger directory that the fixture's SETDRVRPATH answers, so every load
  // and save in these tests reaches this path.
  fs::path parameter_file() const { return ledger_dir / "QevKPRme.mem"; }

  // A failed serialize ends only this helper, as gtest's fatal assertions do in a void function;
  // the test itself goes on with no file written.
  void write_parameter_file(const std::vector<mem::Variable>& v) {
    std::string image;
    ASSERT_TRUE(mem::serialize(v, image));
    std::ofstream(parameter_file(), std::ios::binary) << image;
  }

  // A parse failure is recorded but does not stop the test; the caller gets whatever the parse
  // left in the vector.
  std::vector<mem::Variable> read_parameter_file() {
    std::vector<mem::Variable> v;
    EXPECT_TRUE(mem::parse(kpr::testing_support::file_bytes(parameter_file()), v));
    return v;
  }

  // This relies on dtos giving the eight-digit year, month and day text, so characters 4 and 5 are
  // the month: 20240315 gives "03".
  static std::string current_month() { return dtos(today()).substr(4, 2); }
};

// The keys follow the first-run dialog in order. Enter passes the introduction and 1900 fills the
// year field. Enter dismisses the refusal and Home returns to the year, where 1901 is typed. Three
// Enters then pass the amount picture and the month and press OK.
TEST_F(LedgerParameters, FirstRunAsksTheYearAndRefuses1900) {
  ASSERT_FALSE(fs::exists(parameter_file()));
  con->script({Event::key(key::Enter)});  // the introduction
  con->script_text("1900");               // a full field is left at once
  con->script({Event::key(key::Enter)});  // the refusal's message
  con->script({Event::key(key::Home)});   // the refused year keeps the focus
  con->script_text("1901");
  // Amount picture, month, OK.
  con->script({Event::key(key::Enter), Event::key(key::Enter), Event::key(key::Enter)});
  EXPECT_TRUE(KPRINITMEM());
  EXPECT_TRUE(shown(std::string("Błędna wartość roku przetwarzania."_cp)));
  EXPECT_TRUE(shown(std::string("Inicjacja systemu Qev KPR."_cp)));
  // The year start is the accepted year followed by "01", so 1901 gives 190101; the month field
  // was left at today's month.
  EXPECT_EQ(vars::get("MEMMC").text(), "190101");
  EXPECT_EQ(vars::get("MEMMM").text(), current_month());
  // The confirmed dialog wrote the year start into the file.
  bool found = false;
  for (const auto& v : read_parameter_file())
    if (v.name == "MEMMC") {
      found = true;
      EXPECT_EQ(v.value.text(), "190101");
    }
  EXPECT_TRUE(found);
}

// The label names the year and the month: both stand after it, the year
// following what the first run's year field took.
TEST_F(LedgerParameters, TheYearAndMonthLabelShowsTheYearBesideTheMonth) {
  // After the year, Enter passes one field and Esc cancels. shown_with searches every screen the
  // console recorded, and script_left of 0 proves every scripted key was used.
  con->script({Event::key(key::Enter)});  // the introduction
  con->script_text("2031");               // a full field is left at once
  con->script({Event::key(key::Enter), Event::key(key::Esc)});
  KPRINITMEM();
  EXPECT_NE(con->shown_with("Rok i miesiąc księgowania: 2031/" + current_month()), "");
  EXPECT_EQ(con->script_left(), 0u);
}

// Esc after the year was accepted still lets KPRINITMEM succeed with MEMMC set in memory, while
// any file present holds no such year start.
TEST_F(LedgerParameters, FirstRunCancelledKeepsTheAcceptedYearInMemory) {
  con->script({Event::key(key::Enter)});
  con->script_text("1901");
  con->script({Event::key(key::Esc)});
  EXPECT_TRUE(KPRINITMEM());
  EXPECT_EQ(vars::get("MEMMC").text(), "190101");
  for (const auto& v : read_parameter_file()) {
    if (v.name == "MEMMC") {
      EXPECT_NE(v.value.text(), "190101") << "nothing was saved";
    }
  }
}

// DIRINST is declared before the load and is also in the file: the session keeps its own value.
// PRNTF, not a ledger parameter, never becomes a variable, and MEMDLFW, absent from the file,
// keeps its default of 14.
TEST_F(LedgerParameters, ParameterFileRestoresOnlyItsParameters) {
  vars::declare_public("DIRINST") = Value("\\TQ\\INSTAL\\");
  write_parameter_file({{"MEMMC", Value("200901")},
                        {"MEMMM", Value("05")},
                        {"MEMDLK", Value::num(7, 0, 2)},
                        {"DIRINST", Value("X:\\ELSEWHERE\\")},
                        {"PRNTF", Value::num(999, 0, 3)}});
  EXPECT_TRUE(KPRINITMEM());
  // An existing file skips the first-run dialog, so no box is recorded at all.
  EXPECT_TRUE(boxes.empty()) << "no first-run dialog";
  EXPECT_EQ(vars::get("MEMMC").text(), "200901");
  EXPECT_EQ(vars::get("MEMMM").text(), "05");
  EXPECT_EQ(vars::get("MEMDLK").number(), 7);
  EXPECT_EQ(vars::get("MEMDLFW").number(), 14) << "a parameter the older file lacks keeps its default";
  EXPECT_EQ(vars::get("DIRINST").text(), "\\TQ\\INSTAL\\");
  EXPECT_FALSE(vars::exists("PRNTF"));
}

// The save writes each name from ledger_parameter_names and stamps MEMROK with today's date.
// DIRINST, though public, is left out of the file.
TEST_F(LedgerParameters, SaveWritesEveryParameterAndTheDate) {
  write_parameter_file({{"MEMMC", Value("200901")}, {"MEMMM", Value("05")}});
  ASSERT_TRUE(KPRINITMEM());
  vars::declare_public("DIRINST") = Value("\\TQ\\INSTAL\\");
  ASSERT_TRUE(KPRVARSAVE());
  std::vector<std::string> names;
  for (const auto& v : read_parameter_file()) {
    names.push_back(v.name);
    if (v.name == "MEMROK") {
      EXPECT_EQ(v.value.date(), today());
    }
  }
  for (const auto& n : ledger_parameter_names())
    EXPECT_NE(std::find(names.begin(), names.end(), n), names.end()) << n;
  EXPECT_EQ(std::find(names.begin(), names.end(), "DIRINST"), names.end());
}

// Each case sets the year start and checks the message returned and the month as corrected in
// place. A single digit is padded, so "3" becomes "03". With start 200903, "13" passes while "00"
// and "14" are refused, and "02" falls below the start month 03. Blanks get their own message.
// With no start, "11" passes and "12" is refused.
TEST_F(LedgerParameters, ProcessingMonthCheck) {
  struct Case {
    std::string start, typed, result, message;
  };
  const std::string invalid = std::string("Nieprawidłowy numer miesiąca."_cp);
  const std::vector<Case> cases = {
      {"200903", "13", "13", ""},
      {"200903", "3", "03", ""},
      {"200903", "00", "00", invalid},
      {"200903", "14", "14", invalid},
      {"200903", "02", "02",
       std::string("Miesiąc przetwarzanie musi być większy lub równy od miesiąca;początku przetwarzania."_cp)},
      {"200903", "  ", "  ", std::string("Przetwarzany miesiąc musi być wprowadzony."_cp)},
      {"", "11", "11", ""},
      {"", "12", "12", invalid},
  };
  for (const Case& c : cases) {
    vars::set("MEMMC", Value(c.start));
    std::string month = c.typed;
    EXPECT_EQ(check_processing_month(month), c.message) << c.start << " " << c.typed;
    EXPECT_EQ(month, c.result) << c.start << " " << c.typed;
  }
}

// INIC_PAR builds the form's 20-row list: row 2's first cell is the amount picture padded left to
// 17, and row 18 names column 16. The file is deleted before ZAPISZ_PAR, which then refuses with
// one box, dismissed by the scripted Enter, and does not recreate it.
TEST_F(LedgerParameters, StoringWithoutTheFileIsRefused) {
  write_parameter_file({{"MEMMC", Value("200901")}, {"MEMMM", Value("05")}});
  ASSERT_TRUE(KPRINITMEM());
  Value list;
  ASSERT_TRUE(INIC_PAR(list));
  ASSERT_EQ(list.arr().size(), 20u);
  EXPECT_EQ(at(at(list, 2), 1).text(), padl("9,999,999.99", 17));
  EXPECT_EQ(at(at(list, 18), 2).text(), "Kolumna 16 (Inwestycje)");
  fs::remove(parameter_file());
  con->script({Event::key(key::Enter)});
  EXPECT_FALSE(ZAPISZ_PAR(list));
  EXPECT_TRUE(shown("Prawdopodobnie b"));
  EXPECT_FALSE(fs::exists(parameter_file()));
}

}  // namespace

namespace {

// With continuous numbering off, confirming the book print dialog with PgDn clears MEMLASTPAG from
// 55 to 0, both in the session and in the saved file.
TEST_F(LedgerParameters, BookPrintDialogClearsTheLastPageWithoutContinuousNumbering) {
  write_parameter_file({{"MEMMC", Value("200901")},
                        {"MEMMM", Value("05")},
                        {"MEMCONT", Value(false)},
                        {"MEMLASTPAG", Value::num(55, 0, 3)}});
  ASSERT_TRUE(KPRINITMEM());
  ASSERT_EQ(vars::get("MEMLASTPAG").number(), 55);
  con->script({Event::key(key::PgDn)});
  FKASETDR();
  EXPECT_EQ(con->script_left(), 0u);
  EXPECT_EQ(vars::get("MEMLASTPAG").number(), 0);
  for (const auto& v : read_parameter_file()) {
    if (v.name == "MEMLASTPAG") {
      EXPECT_EQ(v.value.number(), 0);
    }
  }
}

// The box shows its buttons under the last field, inside its frame.
TEST_F(LedgerParameters, BookPrintDialogShowsItsButtonsInsideTheBox) {
  write_parameter_file({{"MEMMC", Value("200901")}, {"MEMMM", Value("05")}});
  ASSERT_TRUE(KPRINITMEM());
  con->script({Event::key(key::PgDn)});
  FKASETDR();
  EXPECT_EQ(con->script_left(), 0u);
  // shown_with answers the first recorded screen holding the title, or an empty text when none
  // does.
  const std::string screen = con->shown_with("Parametry wydruku księgi");
  ASSERT_NE(screen, "");
  std::vector<std::string> rows;
  // The last row has no trailing newline, so q is set to the screen's size to take it too.
  for (size_t p = 0, q; p < screen.size(); p = q + 1) {
    q = screen.find('\n', p);
    if (q == std::string::npos) q = screen.size();
    rows.push_back(screen.substr(p, q - p));
  }
  // The buttons' row is the one holding the cancel button's text. OK must share it, and the next
  // row must hold a horizontal frame line, the bottom edge.
  const auto row = std::find_if(rows.begin(), rows.end(), [](const std::string& r) { return r.find("Przerwij") != std::string::npos; });
  ASSERT_NE(row, rows.end()) << screen;
  EXPECT_NE(row->find("OK"), std::string::npos) << *row;
  // The frame's bottom edge is below the buttons' row.
  ASSERT_NE(row + 1, rows.end());
  EXPECT_NE((row + 1)->find("─"), std::string::npos) << screen;
}

// MEMRENAM starts true. Space clears the first box and three Downs reach the zero-lines switch,
// where Space clears MEMDEKR0. PgDn confirms, and MEMKSO, never touched, stays true.
TEST_F(LedgerParameters, BatchDialogTogglesTheSwitches) {
  write_parameter_file({{"MEMMC", Value("200901")}, {"MEMMM", Value("05")}});
  ASSERT_TRUE(KPRINITMEM());
  ASSERT_TRUE(vars::get("MEMRENAM").logical());
  // Space ticks off the first box; Down twice and Space on the zero lines.
  con->script({Event::key(key::Space), Event::key(key::Down), Event::key(key::Down), Event::key(key::Down),
               Event::key(key::Space), Event::key(key::PgDn)});
  FKA_SET_PK();
  EXPECT_FALSE(vars::get("MEMRENAM").logical());
  EXPECT_FALSE(vars::get("MEMDEKR0").logical());
  EXPECT_TRUE(vars::get("MEMKSO").logical());
}

}  // namespace

TEST_F(LedgerParameters, TheParameterPrintListsTheRowsUnderTheirSections) {
  write_parameter_file({{"MEMMC", Value("200901")}, {"MEMMM", Value("05")}, {"MEMDLK", Value::num(7, 0, 2)}});
  ASSERT_TRUE(KPRINITMEM());
  // Automatic feed on and the device bypassed, so WINCHNG2FILE sends DR_PAR's output to the file
  // print_destination names.
  PRNCONFGET(prn::AutoFeed, Value(true));
  PRNCONFGET(prn::ThroughDevice, Value(false));
  ASSERT_TRUE(USTAW_SETPRN(Value("PAR.PRN")));
  WINCHNG2FILE();  // what the print layer does when printing goes to a file
  const std::string file = print_destination().name;
  // The file is read after the channel closes, then deleted, and the destination is reset, so
  // later tests print as before.
  EXPECT_GT(DR_PAR(false), 0);
  close_print_channel();
  const std::string text = kpr::testing_support::file_bytes(paths::to_host(file));
  std::remove(paths::to_host(file).c_str());
  restore_print_destination({});
  std::vector<std::string> lines;
  // Splits on CRLF. A last part without CRLF is dropped, so only complete lines are compared.
  for (size_t p = 0, q; (q = text.find("\r\n", p)) != std::string::npos; p = q + 2) lines.push_back(text.substr(p, q - p));
  // index_of answers lines.size() when the line is absent, so the checks against the size prove
  // presence.
  auto index_of = [&](const std::string& l) { return std::find(lines.begin(), lines.end(), l) - lines.begin(); };
  // The header is "Parametr" padded to 47, then "|Stan", underlined by 82 dashes. Each section
  // title is padded to 47, then a bar and stars padded to 34, and the titles must come in this
  // order. The column length 7 stands as " 7".
  const long header = index_of(padr("Parametr", 47) + "|Stan");
  ASSERT_LT(header, long(lines.size())) << text;
  EXPECT_EQ(lines[size_t(header) + 1], std::string(82, '-'));
  long previous = header;
  for (std::string_view title : {"************** OGÓLNE PARAMETRY PRZETWARZANIA"_cp,
                                 "************** PARAMETRY DOWODÓW PK"_cp,
                                 "************** PARAMETRY WYDRUKU KSIĘGI"_cp}) {
    const long at = index_of(padr(title, 47) + "|" + padr("**************", 34));
    EXPECT_GT(at, previous) << title;
    previous = at;
  }
  EXPECT_LT(index_of(padr("Długość kolumny"_cp, 47) + "|" + padr(" 7", 34)), long(lines.size())) << text;
  EXPECT_TRUE(text.find("Parametry systemu") != std::string::npos);
}

// In a spreadsheet the print's frame bar parts the label from the value:
// no cell holds a "|".
TEST_F(LedgerParameters, TheParameterExportKeepsTheBarsOutOfTheCells) {
  ::unsetenv("DISPLAY");
  ::unsetenv("WAYLAND_DISPLAY");
  write_parameter_file({{"MEMMC", Value("200901")}, {"MEMMM", Value("03")}, {"MEMDLK", Value::num(14, 0, 2)}});
  ASSERT_TRUE(KPRINITMEM());
  {
    // The private scope holds NT and CZYM_DRUK, a block running DR_PAR(false), only while the
    // export runs; both go when the scope closes, before the file is read.
    PrivateScope names;
    names.declare("NT", Value(""));
    names.declare("CZYM_DRUK", Value::block([](std::span<Value>) -> Value { return Value(DR_PAR(false)); }));
    export_to_xml_file(Value("PAR.XML"), Value("Parametry"));
  }
  const std::string xml = kpr::testing_support::file_bytes(fs::current_path() / "PAR.XML");
  fs::remove(fs::current_path() / "PAR.XML");
  // Every cell is checked for a bar. The header and column-length rows must then have exactly two
  // cells, their trimmed values "Stan" and "14".
  const std::vector<std::vector<std::string>> rows = test_files::spreadsheet_rows(xml);
  ASSERT_GT(rows.size(), 10u) << xml;
  for (const auto& r : rows)
    for (const std::string& c : r) EXPECT_EQ(c.find('|'), std::string::npos) << c;
  auto row_with = [&rows](const std::string& first) -> std::vector<std::string> {
    for (const auto& r : rows)
      if (!r.empty() && alltrim(r[0]) == first) return r;
    return {};
  };
  const std::vector<std::string> header = row_with("Parametr");
  ASSERT_EQ(header.size(), 2u) << xml;
  EXPECT_EQ(alltrim(header[1]), "Stan");
  const std::vector<std::string> length = row_with("Długość kolumny");
  ASSERT_EQ(length.size(), 2u) << xml;
  EXPECT_EQ(alltrim(length[1]), "14");
}

// DR_PAR(true) shows the report in the viewer, which the scripted Esc closes. The viewer's screen
// must hold 70 dashes of the 80-dash rule, 82 less the 2 trimmed, and no .PRN file may be left in
// the current directory.
TEST_F(LedgerParameters, TheParameterPreviewShowsTheReportInTheViewer) {
  write_parameter_file({{"MEMMC", Value("200901")}, {"MEMMM", Value("05")}});
  ASSERT_TRUE(KPRINITMEM());
  PRNCONFGET(prn::AutoFeed, Value(true));
  PRNCONFGET(prn::ThroughDevice, Value(false));
  WINCHNG2FILE();
  con->script_pause(1);  // the viewer's keys, not the report's look for Esc
  con->script({Event::key(key::Esc)});
  EXPECT_GT(DR_PAR(true), 0);
  const std::string viewer = con->shown_with("Parametr ");
  ASSERT_NE(viewer, "");
  EXPECT_NE(viewer.find(std::string(82 - 2, '-').substr(0, 70)), std::string::npos);
  EXPECT_NE(viewer.find("OGÓLNE PARAMETRY PRZETWARZANIA"), std::string::npos) << viewer;
  // The temporary print file is gone.
  for (const auto& e : fs::directory_iterator(fs::current_path()))
    EXPECT_FALSE(e.path().extension() == ".PRN") << e.path();
}

namespace {

// The parameter file as another workstation leaves it: its session, a
// copy of this one, changes a parameter and saves, to the end, before
// this one goes on.
void other_workstation_saves(const char* name, Value value) {
  // The lambda runs in a copy of this session; a fatal failure ends only this helper.
  ASSERT_TRUE(kpr::testing_support::run_on_other_workstation([name, value] {
    vars::set(name, value);
    return KPRVARSAVE();
  }));
}

// A save of a session that read the parameters before another workstation
// moved the month on, or changed the column length, never puts the old
// value back; the session follows and its next save is its own again.
// Another workstation's change of anything else leaves the save as it was.
TEST_F(LedgerParameters, AStaleSaveNeverPutsBackAMonthMovedElsewhere) {
  // Each case rewrites the file with start 202401 and month 03, loads it, and lets another session
  // save one change. This session then saves a new MEMLASTPAG. A moved month, a new year start or
  // a changed column length makes the save answer false, and the session takes the file's values:
  // month 04 in the first case. A MEMWAR change lets the save succeed. Either way the next save
  // succeeds with no box shown.
  struct Case {
    const char* what;
    const char* name;
    Value value;
    bool saved;
    const char* month_after;
  };
  const std::vector<Case> cases = {
      {"the month moved on", "MEMMM", Value("04"), false, "04"},
      {"the year started anew", "MEMMC", Value("202501"), false, "03"},
      {"the column length changed", "MEMDLK", Value::num(7, 0, 2), false, "03"},
      {"another parameter changed", "MEMWAR", Value("99,999,999.99"), true, "03"},
  };
  for (const Case& c : cases) {
    write_parameter_file({{"MEMMC", Value("202401")}, {"MEMMM", Value("03")}});
    ASSERT_TRUE(KPRINITMEM());
    other_workstation_saves(c.name, c.value);
    vars::set("MEMLASTPAG", Value::num(7, 0, 3));  // the continuous page numbering's save
    EXPECT_EQ(KPRVARSAVE(), c.saved) << c.what;
    EXPECT_EQ(vars::get("MEMMM").text(), c.month_after) << c.what;
    std::string file_month, file_start;
    for (const auto& v : read_parameter_file()) {
      if (v.name == "MEMMM") file_month = v.value.text();
      if (v.name == "MEMMC") file_start = v.value.text();
    }
    EXPECT_EQ(file_month, c.month_after) << c.what;
    // The file's year start always matches the session's, whether the session saved or read the
    // file again.
    EXPECT_EQ(file_start, vars::get("MEMMC").text()) << c.what;
    vars::set("MEMLASTPAG", Value::num(8, 0, 3));
    EXPECT_TRUE(KPRVARSAVE()) << c.what << ": the session follows the file";
    EXPECT_TRUE(boxes.empty()) << c.what;
  }
}

// "Parametry przetwarzania" open across another workstation's month close:
// its OK, nothing changed, says so and reads the parameters again instead
// of writing the closed month back.
TEST_F(LedgerParameters, TheProcessingFormOpenAcrossACloseElsewhereKeepsTheNewMonth) {
  // The fixture's recording MYALERT is kept before being replaced, so every box is still recorded.
  // The first box with the form's title triggers the other session's save of month 04, and closed
  // keeps that to once. PgDn then Enter confirms the form against the changed file.
  write_parameter_file({{"MEMMC", Value("202401")}, {"MEMMM", Value("03")}});
  ASSERT_TRUE(KPRINITMEM());
  const FunctionEntry recording = *functions::find("MYALERT");
  bool closed = false;
  functions::add("MYALERT", [&](std::span<Value> a) -> Value {
    if (!closed && arg(a, 1).is_text() && arg(a, 1).text() == "Parametry przetwarzania") {
      closed = true;
      other_workstation_saves("MEMMM", Value("04"));
    }
    return recording.fn(a);
  });
  con->script({Event::key(key::PgDn), Event::key(key::Enter)});
  FKA_SET_PRZ();
  EXPECT_TRUE(closed);
  EXPECT_EQ(con->script_left(), 0u);
  EXPECT_EQ(boxes.back(), std::string("Miesiąc księgowy został zmieniony na innym stanowisku.;"
                                       "Parametry przetwarzania odczytano ponownie."_cp));
  // The session and the file both end with month 04, not the 03 the form was opened with.
  EXPECT_EQ(vars::get("MEMMM").text(), "04");
  for (const auto& v : read_parameter_file())
    if (v.name == "MEMMM") EXPECT_EQ(v.value.text(), "04");
}

}  // namespace

namespace {

// The look at the parameter file and the write are one step against
// another workstation: while another holds the save, nothing is written,
// and a save given up in the lock's box leaves the file as it was.
TEST_F(LedgerParameters, NoSaveWhileAnotherWorkstationHoldsTheParameterSave) {
  write_parameter_file({{"MEMMC", Value("202401")}, {"MEMMM", Value("03")}});
  ASSERT_TRUE(KPRINITMEM());
  // The save's lock file under the installation path, mapped to the host. Its directory is created
  // so the other session can take the lock.
  const fs::path lock = fs::path(paths::to_host("\\TQ\\INSTAL\\KPRMEM.LCK"));
  fs::create_directories(lock.parent_path());
  const std::string before = kpr::testing_support::file_bytes(parameter_file());
  {
    std::unique_ptr<table::LockFileHold> held;
    // The other session holds a LockFileHold until this block ends, and held() reports that it
    // took the lock.
    kpr::testing_support::OtherWorkstation other([&] {
      held = std::make_unique<table::LockFileHold>(lock.string());
      return held->held();
    });
    ASSERT_TRUE(other.held());
    // The operator gives the wait up once the quiet tries are over.
    int asked = 0;
    // A captureless lambda reaches the counter only through this static pointer, pointed at the
    // local count before the screen is set.
    static int* asked_at = nullptr;
    asked_at = &asked;
    // The replacement answers false, giving the wait up, and asked of 1 shows it was asked exactly
    // once. The screen is set to nullptr again before the block ends.
    set_lock_wait_screen([](const std::function<bool()>&, std::string_view) {
      ++*asked_at;
      return false;
    });
    vars::set("MEMMM", Value("04"));
    EXPECT_FALSE(KPRVARSAVE());
    set_lock_wait_screen(nullptr);
    EXPECT_EQ(asked, 1);
  }
  // The lock released at the block's end changes nothing: the file's bytes are those from before
  // the save.
  EXPECT_EQ(kpr::testing_support::file_bytes(parameter_file()), before);
}

}  // namespace

namespace {

// The save's lock cannot be taken at all: the save is refused, says why
// and names the lock as the program names it, and the file stays.
TEST_F(LedgerParameters, ASaveLockThatCannotBeTakenRefusesTheSave) {
  write_parameter_file({{"MEMMC", Value("202401")}, {"MEMMM", Value("03")}});
  ASSERT_TRUE(KPRINITMEM());
  const fs::path lock = fs::path(paths::to_host("\\TQ\\INSTAL\\KPRMEM.LCK"));
  // Two ways the lock cannot be taken: a directory at its path, or a link at its path leading to
  // /tmp.
  const struct {
    const char* what;
    std::function<void()> make;
  } cases[] = {
      {"a directory in its place", [&] { fs::create_directories(lock); }},
      {"a link leading out of the installation",
       [&] {
         fs::create_directories(lock.parent_path());
         fs::create_symlink("/tmp", lock);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts with the lock path cleared and clears it again after, so the next case and
    // later tests find no lock there.
    fs::remove_all(lock);
    c.make();
    const std::string before = kpr::testing_support::file_bytes(parameter_file());
    boxes.clear();
    con->script_keys({key::Enter});
    vars::set("MEMMM", Value("04"));
    // One Enter dismisses the single box. It must begin with the no-access text naming the lock in
    // the program's path form and say the parameters were not saved, while the file's bytes stay
    // unchanged.
    EXPECT_FALSE(KPRVARSAVE());
    EXPECT_EQ(con->script_left(), 0u);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].rfind("Brak dostępu do zbioru \\TQ\\INSTAL\\KPRMEM.LCK;"_cp, 0), 0u) << boxes[0];
    EXPECT_NE(boxes[0].find("Parametry nie zostały zapisane."_cp), std::string::npos) << boxes[0];
    EXPECT_EQ(kpr::testing_support::file_bytes(parameter_file()), before);
    fs::remove_all(lock);
  }
}

}  // namespace
