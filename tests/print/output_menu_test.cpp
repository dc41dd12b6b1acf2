// The output menu's entries and what it puts back on leaving, the screen
// preview on the in-memory console, and the temporary text report.
#include <fstream>

#include "report_fixture.h"
#include "ui/screen/alert.h"
#include "ui/screen/menu.h"
#include "ui/screen/screen.h"

namespace kpr::print_testing {
namespace {

// labels() keeps only the label of each entry that output_menu_entries builds from the two export
// fields. Tests set those fields before calling it.
struct OutputMenu : ReportFixture {
  std::vector<std::string> labels() {
    std::vector<std::string> l;
    for (auto& e : output_menu_entries(export_action, export_label)) l.push_back(e.first);
    return l;
  }
  Value export_action, export_label;
};

// The menu labels are in the program's code page; cp converts a UTF-8 literal so it can be
// compared with them.
std::string cp(const char* utf8) { return cp::from_utf8(utf8); }

// Each declared steering variable hides entries, and the names match in any case (CZY_DRUK). The
// file-handling entry appears only when a print file such as stary.prn exists in work, and czy_prn
// hides it. An export closure adds its label before that entry.
TEST_F(OutputMenu, EntriesFollowTheSteeringVariables) {
  struct Case {
    std::vector<const char*> defined;
    bool with_export, print_file;
    std::vector<std::string> expected;
  } cases[] = {
      {{"czy_ekr", "czy_druk", "czy_zb", "czy_excel", "czy_prn"}, false, true, {}},
      {{}, false, false, {"Ekran", "Drukarka", cp("Zbiór"), cp("Zbiór XML"), "Excel", "Drukarki..."}},
      {{},
       true,
       true,
       {"Ekran", "Drukarka", cp("Zbiór"), cp("Zbiór XML"), "Excel", "Drukarki...", "Do KSeF",
        cp("Obsługa zbiorów wydrukowych")}},
      {{"CZY_DRUK", "czy_excel"}, false, true, {"Ekran", cp("Zbiór"), cp("Obsługa zbiorów wydrukowych")}},
      {{"czy_prn"}, false, true, {"Ekran", "Drukarka", cp("Zbiór"), cp("Zbiór XML"), "Excel", "Drukarki..."}},
  };
  for (const Case& c : cases) {
    // The scope ends with each iteration, so every case starts with none of the variables
    // declared.
    PrivateScope scope;
    for (const char* v : c.defined) scope.declare(v, Value(true));
    export_action = c.with_export ? Value::block([](std::span<Value>) { return Value(); }) : Value();
    export_label = c.with_export ? Value("Do KSeF") : Value();
    fs::remove(work / "stary.prn");
    // The old print file is what brings in the last, file-handling entry.
    if (c.print_file) std::ofstream(work / "stary.prn") << "x";
    EXPECT_EQ(labels(), c.expected) << c.defined.size();
  }
  // A text in place of the closure (the list register passes NT) adds nothing.
  export_action = Value("KL");
  export_label = {};
  fs::remove(work / "stary.prn");
  EXPECT_EQ(labels().size(), 6u);
  // The export label defaults to "Eksport".
  export_action = Value::block([](std::span<Value>) { return Value(); });
  EXPECT_EQ(labels().back(), "Eksport");
}

// With all five variables declared, the menu shows a box with no buttons. WYDRUK leaves after that
// single alert.
TEST_F(OutputMenu, WithEverythingHiddenEscLeavesTheMenu) {
  table_of(3);
  PrivateScope scope;
  for (const char* v : {"czy_ekr", "czy_druk", "czy_zb", "czy_excel", "czy_prn"}) scope.declare(v, Value(true));
  WYDRUK();
  ASSERT_EQ(alerts.size(), 1u);
  EXPECT_TRUE(alerts[0].buttons.empty());
}

TEST_F(OutputMenu, TheExportEntryRunsTheClosure) {
  table_of(3);
  int runs = 0;
  Value action = Value::block([&runs](std::span<Value>) {
    ++runs;
    return Value();
  });
  // answers feeds the scripted choice boxes in order: 7 picks the export entry, which is
  // buttons[6], and 0 then leaves the menu.
  answers = {7, 0};  // the seventh entry: the export
  WYDRUK(action, Value("Do KSeF"));
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(alerts[0].buttons[6], "Do KSeF");
}

// The area is left in the natural order (0) on record 7, with an index built on NAZWA and a filter
// description set. The range command typed in the preview must not survive leaving the menu: no
// filter, order 0, record 7 and no description.
TEST_F(OutputMenu, LeavingPutsBackFilterOrderAndRecordAfterTheRangeCommand) {
  table_of(40);
  table::Area& a = table::current();
  table::IndexSpec s;
  s.key_text = "NAZWA";
  a.build_order("TST.NTX", s);
  a.set_order(0);
  a.go_to(7);
  JAKIFILTR(make_array({Value("Okres")}));
  PrivateScope scope;
  scope.declare("NT", Value("TST"));
  answers = {1, 0};  // "Ekran", then Esc
  // These keys go to the preview: G starts the range, the value is typed and confirmed, and Esc
  // leaves.
  console_->script_keys({'G'});
  console_->script_text("FIRMA 2");
  console_->script_keys({key::Enter});
  console_->script_keys({key::Esc});
  WYDRUK();
  EXPECT_EQ(a.filter_text(), "");
  EXPECT_EQ(a.order(), 0);
  EXPECT_EQ(a.recno(), 7u);
  EXPECT_TRUE(JAKIFILTR().is_nil());
}

// Here the table already has a filter and stands past its last record. Both must be the same after
// a range command in the preview.
TEST_F(OutputMenu, LeavingPutsBackAFilterTheTableHadAndTheEndOfTable) {
  table_of(10);
  table::Area& a = table::current();
  a.set_filter(table::compile_expression("NR > 2"), "NR > 2");
  a.go_bottom();
  // skip(1) from the last record moves past the end, which sets eof.
  a.skip(1);
  ASSERT_TRUE(a.eof());
  PrivateScope scope;
  scope.declare("NT", Value("TST"));
  answers = {1, 0};
  console_->script_keys({'G'});
  console_->script_text("FIRMA 5");
  console_->script_keys({key::Enter});
  console_->script_keys({key::Esc});
  WYDRUK();
  EXPECT_EQ(a.filter_text(), "NR > 2");
  EXPECT_TRUE(a.eof());
}

// PRNPRZER is declared as a public. run() always appends an Esc, so the preview ends after the
// scripted keys.
struct Preview : ReportFixture {
  Preview() {
    vars::declare_public("PRNPRZER", Value(0));
  }
  void run(std::initializer_list<int> keys) {
    for (int k : keys) console_->script_keys({k});
    console_->script_keys({key::Esc});
    PrivateScope scope;
    scope.declare("NT", Value("TST"));
    EKRAN0();
  }
  // The window is 20 characters from column 2, trimmed on the right. It cuts "\"FIRMA\" SP. Z O.O.
  // 10", whose first 19 characters are the prefix, down to "...1".
  std::string row(int r) { return std::string(rtrim(console_->screen_text(r).substr(2, 20))); }
  Cell cell(int r, int c) { return console_->screen_cell(r, c); }
};

// Rows 5 to 22 give 18 lines, and row r shows record r - 4: row 5 shows record 1 and row 22 shows
// record 18. Column 79 has a vertical line, with the more-below mark on the last row in the C_1
// colour.
TEST_F(Preview, TheFirstScreenShowsEighteenRecordsWithTheMarkBelow) {
  table_of(40);
  run({});
  for (int r = 5; r <= 22; ++r) EXPECT_EQ(row(r), "FIRMA " + std::to_string(r - 4)) << r;
  EXPECT_EQ(cell(22, 79).ch, static_cast<unsigned char>("»"_cp[0]));
  EXPECT_EQ(cell(22, 79).attr, public_attr("C_1", "W+/N"));
  EXPECT_EQ(cell(5, 79).ch, static_cast<unsigned char>("│"_cp[0]));
  // The menu row carries the preview's commands.
  EXPECT_EQ(console_->screen_text(2).substr(0, 28), "Następny_ekr Poprzedni_ekr ");
}

// With 40 records and 18 per screen, N starts the next screen on the previous last record (18 to
// 35), and O shows the last screen (40 - 17 = 23). End then PgUp makes 23 the bottom line (6 to
// 23), and Down shifts the screen by one record. Moving past either end shows the start or end
// message.
TEST_F(Preview, PagingCommands) {
  struct Case {
    std::vector<int> keys;
    int first_record, last_record;
    const char* message;
  } cases[] = {
      {{'N'}, 18, 35, nullptr},
      {{'O'}, 23, 40, nullptr},
      {{'O', 'N'}, 23, 40, "Koniec zbioru."},
      {{'P'}, 1, 18, "Początek zbioru."},
      {{'N', 'P'}, 1, 18, nullptr},
      {{'O', '1'}, 1, 18, nullptr},
      {{key::PgDn}, 18, 35, nullptr},
      {{key::End, key::PgUp}, 6, 23, nullptr},
      {{key::Down}, 2, 19, nullptr},
      {{key::Down, key::Up}, 1, 18, nullptr},
  };
  table_of(40);
  for (const Case& c : cases) {
    // Clearing the status lines makes the message check see only this case's run.
    status.clear();
    for (int k : c.keys) console_->script_keys({k});
    run({});
    std::string where = std::to_string(c.keys.size()) + " keys from " + std::to_string(c.keys[0]);
    EXPECT_EQ(row(5), "FIRMA " + std::to_string(c.first_record)) << where;
    EXPECT_EQ(row(22), "FIRMA " + std::to_string(c.last_record)) << where;
    if (c.message) {
      EXPECT_NE(std::find(status.begin(), status.end(), cp(c.message)), status.end()) << where;
    }
  }
}

// A search key missing from the index leaves the screen on record 1 and reports "Brak rekordu". A
// key that exists makes the screen start at its record.
TEST_F(Preview, SearchForAMissingKeyKeepsTheScreen) {
  table_of(40);
  table::IndexSpec s;
  s.key_text = "NAZWA";
  table::current().build_order("TST.NTX", s);
  console_->script_keys({'S'});
  console_->script_text("FIRMA 99");
  console_->script_keys({key::Enter});
  run({});
  EXPECT_NE(std::find(status.begin(), status.end(), "Brak rekordu"), status.end());
  EXPECT_EQ(row(5), "FIRMA 1");
  // A key that exists draws from its record.
  console_->script_keys({'S'});
  console_->script_text("FIRMA 30");
  console_->script_keys({key::Enter});
  run({});
  EXPECT_EQ(row(5), "FIRMA 30");
}

// With no index, the search reads the table record by record and behaves the same for a key that
// is found and one that is not.
TEST_F(Preview, SearchWithoutAnIndexReadsTheTable) {
  table_of(40);
  console_->script_keys({'S'});
  console_->script_text("FIRMA 3");
  console_->script_keys({key::Enter});
  run({});
  EXPECT_EQ(row(5), "FIRMA 3");
  console_->script_keys({'S'});
  console_->script_text("BRAK");
  console_->script_keys({key::Enter});
  run({});
  EXPECT_NE(std::find(status.begin(), status.end(), "Brak rekordu"), status.end());
  EXPECT_EQ(row(5), "FIRMA 1");
}

TEST_F(Preview, RangeWithQuotesInTheValueShowsTheMatchingRecords) {
  std::vector<std::string> names;
  // Records 10, 20, 30 and 40 are the quoted names and all the others are "INNA n". The range
  // therefore shows four rows, from 5 to 8, and row 9 is empty.
  for (int i = 1; i <= 40; ++i) names.push_back(i % 10 == 0 ? "\"FIRMA\" SP. Z O.O. " + std::to_string(i) : "INNA " + std::to_string(i));
  table_of(40, names);
  console_->script_keys({'G'});
  console_->script_text("\"FIRMA\" SP");
  console_->script_keys({key::Enter});
  run({});
  EXPECT_EQ(row(5), "\"FIRMA\" SP. Z O.O. 1");
  EXPECT_EQ(row(8), "\"FIRMA\" SP. Z O.O. 4");
  EXPECT_EQ(row(9), "");
  // Because the value contains double quotes, the filter text uses single quotes around it.
  EXPECT_EQ(table::current().filter_text(), "NAZWA='\"FIRMA\" SP'");
}

TEST(RangeFilter, AValueBecomesALiteralWhateverQuotesItHolds) {
  // A plain value gets double quotes and a value with double quotes gets single quotes. A value
  // with both kinds is split into double-quoted pieces joined with +CHR(34)+.
  EXPECT_EQ(range_filter_text("N", "ABC"), "N=\"ABC\"");
  EXPECT_EQ(range_filter_text("N", "\"A\" B"), "N='\"A\" B'");
  EXPECT_EQ(range_filter_text("N", "A'B\"C"), "N=\"A'B\"+CHR(34)+\"C\"");
}

struct TemporaryReport : ReportFixture {
  // Scratch tables are the files in work whose names start with '$'.
  std::vector<std::string> scratch_files() {
    std::vector<std::string> f;
    for (const auto& e : fs::directory_iterator(work))
      if (e.path().filename().string()[0] == '$') f.push_back(e.path().filename().string());
    return f;
  }
};

TEST_F(TemporaryReport, ALineAsksForFreeLinesPrintsOnceAndLeavesNoScratchTable) {
  // Leftovers of a crashed run in this second and the next ones stay untouched.
  const long now = long(seconds_since_midnight());
  // Tables named after this second and the next two stand in the way of any name the report could
  // pick while it runs. Afterwards exactly these three must remain unchanged, so the report used
  // another name and removed its own.
  for (long s = now; s <= now + 2; ++s) std::ofstream(work / ("$" + std::to_string(s) + ".DBF")) << "stary";
  // The 12-line page makes the five-line request of the fourth line fall past the page end.
  PRNCONFGET(prn::Length, Value(12));
  ASSERT_TRUE(USTAW_SETPRN(Value("TMP.PRN")));
  Value fill = Value::block([](std::span<Value>) {
    at_ref(*vars::find("TMPHEAD"), 1) = Value("RAPORT");
    for (const char* l : {"L1", "L2", "L3"}) TMPADDLINE(Value(l));
    TMPADDLINE(Value(std::string(" \x05") + "TEKST"));
    return Value(true);
  });
  answers = {0};  // the menu after the first print: Esc
  TMPREPORT(fill, {}, Value("Raport"));
  // Closing the channel and restoring the destination completes TMP.PRN before its bytes are read.
  close_print_channel();
  restore_print_destination({});
  const std::string bytes = file_bytes(work / "TMP.PRN");
  // Lines 7 to 9 are L1 to L3; line 10 needs 5 more lines of a 12-line page.
  size_t ff = bytes.find("\f\r");
  ASSERT_NE(ff, std::string::npos) << bytes;
  EXPECT_TRUE(bytes.substr(0, ff).ends_with("L3")) << bytes;
  // The second page starts with the page header and an 80-dash rule, and then the requested line
  // without its prefix. No other form feed follows.
  EXPECT_NE(bytes.find("Str. 2\r\n" + std::string(80, '-') + "\r\nTEKST", ff), std::string::npos) << bytes;
  EXPECT_EQ(bytes.find("\f", ff + 1), std::string::npos);
  // The menu then hides "Zbiór".
  ASSERT_FALSE(alerts.empty());
  EXPECT_EQ(alerts.back().buttons, (std::vector<std::string>{"Ekran", "Drukarka", cp("Zbiór XML"), "Excel",
                                                             "Drukarki...", cp("Obsługa zbiorów wydrukowych")}));
  auto left = scratch_files();
  EXPECT_EQ(left.size(), 3u);
  for (long s = now; s <= now + 2; ++s)
    EXPECT_EQ(file_bytes(work / ("$" + std::to_string(s) + ".DBF")), "stary");
}

// The temporary report (the registry's and the backup's reports) asks for
// free lines with an indented line and prints it whatever the answer: the
// paper refused at that page break still ends the run there, with the
// interrupted end line, and the print file is not called saved.
TEST_F(TemporaryReport, PaperRefusedAtALinesPageRequestEndsThePrintAsInterrupted) {
  // This uses a 10-line page with no automatic feed. The answers choose the file destination,
  // accept paper at the start and refuse it at the page break. The typed keys answer the file-name
  // prompt, giving RAPORT.PRN.
  PRNCONFGET(prn::Length, Value(10));
  PRNCONFGET(prn::AutoFeed, Value(false));
  Value fill = Value::block([](std::span<Value>) {
    at_ref(*vars::find("TMPHEAD"), 1) = Value("RAPORT");
    for (const char* l : {"L1", "L2", "L3"}) TMPADDLINE(Value(l));
    TMPADDLINE(Value(std::string(" \x05") + "TEKST"));
    for (const char* l : {"L5", "L6"}) TMPADDLINE(Value(l));
    return Value(true);
  });
  answers = {3, 1, 2};  // "Zbiór"; paper at the start; refused at the page break
  console_->push_key(key::CtrlY);
  console_->push_text("raport");
  console_->push_key(key::Enter);
  TMPREPORT(fill);
  const std::string bytes = file_bytes(work / "RAPORT.PRN");
  const size_t ff = bytes.find("\f\r");
  ASSERT_NE(ff, std::string::npos) << bytes;
  EXPECT_TRUE(bytes.substr(0, ff).ends_with("L3")) << bytes;
  // Nothing after the refused page break is printed, neither TEKST nor L5 and L6; only the
  // interrupted end line follows the form feed.
  EXPECT_EQ(bytes.substr(ff), "\f\r***** WYDRUK PRZERWANY !!! *****");
  std::vector<std::string> said;
  // Alerts without buttons are messages. Exactly one must appear, and it names the file holding
  // the start of the print.
  for (const auto& a : alerts)
    if (a.buttons.empty()) said.push_back(a.text);
  ASSERT_EQ(said.size(), 1u);
  EXPECT_TRUE(said[0].starts_with(cp("Wydruk przerwany. Jego początek jest w zbiorze:;"))) << said[0];
}

TEST_F(TemporaryReport, AnEmptyFillShowsNothing) {
  // A fill that returns false produces no menu or message and leaves no scratch table.
  Value fill = Value::block([](std::span<Value>) { return Value(false); });
  TMPREPORT(fill);
  EXPECT_TRUE(alerts.empty());
  EXPECT_TRUE(scratch_files().empty());
}

TEST_F(TemporaryReport, ThePreviewShowsTheLinesWithoutTheirPrefix) {
  vars::declare_public("PRNPRZER", Value(0));
  Value fill = Value::block([](std::span<Value>) {
    at_ref(*vars::find("TMPHEAD"), 3) = Value("Kolumny");
    TMPADDLINE(Value("Pierwsza"));
    TMPADDLINE(Value(std::string(" \x03") + "Druga"));
    return Value(true);
  });
  answers = {1, 0};
  console_->script_keys({key::Esc});
  // The menu restores the screen on leaving: look at it from the preview's end hook.
  std::vector<std::string> seen;
  // The hook captures the screen before the menu restores it. Rows 4 to 6 hold the heading column
  // and both lines, the second without its prefix, and row 2 is the menu row.
  functions::add("ENDWYDR", [this, &seen](std::span<Value>) -> Value {
    for (int r = 4; r <= 6; ++r) seen.push_back(std::string(rtrim(console_->screen_bytes(r).substr(2, 20))));
    seen.push_back(std::string(rtrim(console_->screen_text(2))));
    return {};
  });
  TMPREPORT(fill);
  // Replacing the hook with one that does nothing keeps later tests from calling a lambda that
  // refers to this test's locals.
  functions::add("ENDWYDR", [](std::span<Value>) -> Value { return {}; });
  ASSERT_EQ(seen.size(), 4u);
  EXPECT_EQ(seen[0], "Kolumny");
  EXPECT_EQ(seen[1], "Pierwsza");
  EXPECT_EQ(seen[2], "Druga");
  EXPECT_EQ(seen[3].find("Szukaj"), std::string::npos);
}

}  // namespace
}  // namespace kpr::print_testing

namespace kpr::print_testing {
namespace {

// With MYALERT_fn registered, the real choice box reads the scripted keys. Enter picks the first
// entry, which calls the counted ENAGTST once, and the two Esc keys leave. script_left shows every
// key was consumed.
TEST_F(OutputMenu, TheRealChoiceBoxOpensThePreviewAndEscLeaves) {
  functions::add("MYALERT", MYALERT_fn);
  table_of(3);
  int previews = 0;
  functions::add("ENAGTST", [&previews](std::span<Value>) -> Value {
    ++previews;
    return {};
  });
  PrivateScope scope;
  scope.declare("NT", Value("TST"));
  console_->script_keys({key::Enter, key::Esc, key::Esc});
  WYDRUK();
  EXPECT_EQ(previews, 1);
  EXPECT_EQ(console_->script_left(), 0u);
}

}  // namespace
}  // namespace kpr::print_testing

namespace kpr::print_testing {
namespace {

TEST_F(TemporaryReport, AScratchTableThatCannotBeMadeIsReported) {
  // The current directory is removed while the process is inside it, so the scratch table cannot
  // be created there. The fill block must never run, and a single alert reports the failure.
  fs::create_directories(work / "znika");
  fs::current_path(work / "znika");
  fs::remove(work / "znika");
  bool filled = false;
  TMPREPORT(Value::block([&filled](std::span<Value>) {
    filled = true;
    return Value(true);
  }));
  // The working folder is restored so the fixture's teardown and later tests have a valid current
  // directory.
  fs::current_path(work);
  EXPECT_FALSE(filled);
  ASSERT_EQ(alerts.size(), 1u);
  EXPECT_EQ(alerts[0].text, std::string("Brak dostępu do zbioru tymczasowego!"_cp));
}

}  // namespace
}  // namespace kpr::print_testing
