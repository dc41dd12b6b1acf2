// The form register's commands: End by jumps within a key-prefix scope, the
// header moves that re-scope the positions part, adding until Esc, update
// and delete under record locks (another process holding the record), the
// group of "Różne", the mouse and the standard print shown in the viewer.
#include <gmock/gmock.h>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include "framework/startup/startup.h"
#include "platform/core/functions.h"
#include "platform/core/variables.h"
#include "platform/text/paths.h"
#include "ui/help/help.h"
#include "tests/ui/form_register_fixture.h"

namespace kpr {
namespace {

using ::testing::HasSubstr;
using testing::dump_row;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::StartsWith;

class FormNavigation : public testing::FormRegisterTest {
 protected:
  static std::vector<std::string> codes(const std::string& prefix, int n) {
    std::vector<std::string> out;
    char buf[16];
    for (int i = 1; i <= n; ++i) {
      std::snprintf(buf, sizeof buf, "%s%03d", prefix.c_str(), i);
      out.push_back(buf);
    }
    return out;
  }
  // Notes the row and record at the end of event 17 (end).
  void watch_end() {
    BLCHANGE(Value(17), Value(), Value(), Value::block([this](std::span<Value>) {
               ++ends;
               end_row = GETPOSITION();
               end_code = code();
               return Value();
             }));
  }
  int ends = 0;
  int end_row = -1;
  std::string end_code;
};

TEST_F(FormNavigation, EndInAKeyPrefixScopeOfTwoHundredLandsOnTheLastRow) {
  std::vector<std::string> all = codes("A", 200);
  for (const auto& c : codes("B", 5)) all.push_back(c);
  shared_table(all);
  watch_end();
  Form f;
  f.bottom = 19;  // 15 rows
  f.scope = prefix("A");
  con->script_keys({key::End, key::Esc});
  run(f);
  EXPECT_EQ(ends, 1);
  EXPECT_EQ(end_row, 14);
  EXPECT_EQ(end_code, "A200");
  EXPECT_EQ(code(), "A200");
  // The page ends with the last record of the scope, highlighted.
  EXPECT_THAT(shown_row(19), HasSubstr(">A200"));
  EXPECT_THAT(shown_row(5), HasSubstr(" A186"));
  EXPECT_THAT(con->shown.back(), Not(HasSubstr("B001")));
}

TEST_F(FormNavigation, EndWithTheLastRecordOnThePageOnlyMovesTheHighlight) {
  shared_table({"A1", "A2", "A3", "B1"});
  watch_end();
  Form f;
  f.scope = prefix("A");
  con->script_keys({key::End, key::Esc});
  run(f);
  EXPECT_EQ(ends, 0);
  EXPECT_EQ(code(), "A3");
  EXPECT_THAT(shown_row(7), HasSubstr(">A3"));
  EXPECT_THAT(shown_row(5), HasSubstr(" A1"));
  EXPECT_THAT(con->shown.back(), Not(HasSubstr("B1")));
}

TEST_F(FormNavigation, HomeAndPageKeysStayInTheScope) {
  std::vector<std::string> all = codes("A", 30);
  shared_table(all);
  Form f;  // 10 rows
  con->script_keys({key::PgDn, key::PgDn, key::Up, key::Home, key::Esc});
  run(f);
  EXPECT_EQ(code(), "A001");
  EXPECT_THAT(shown_row(5), HasSubstr(">A001"));
  con->script_keys({key::PgDn, key::PgDn, key::Esc});
  run(f);
  // The first PgDn goes to the last row of the page, the second a page on.
  EXPECT_EQ(code(), "A019");
  EXPECT_THAT(shown_row(14), HasSubstr(">A019"));
}

TEST_F(FormNavigation, NextWithoutAHeaderMovesOneRecord) {
  shared_table({"A", "B", "C"});
  con->script_keys({'N', 'N', 'N', 'P', key::Esc});
  run({});
  EXPECT_EQ(code(), "B");
  EXPECT_THAT(shown_row(6), HasSubstr(">B"));
}

class FormHeader : public FormNavigation {
 protected:
  void SetUp() override {
    FormNavigation::SetUp();
    header_tables({"1", "2", "3"}, {{"1", "P11"}, {"1", "P12"}, {"1", "P13"}, {"2", "P21"}, {"2", "P22"}});
  }
  static Form two_parts() { return FormRegisterTest::two_parts(6); }
};

TEST_F(FormHeader, NextWithThePositionsPartActiveMovesTheHeaderAndRescopesTheLines) {
  con->script_keys({key::Down, 'N', key::Esc});
  run(two_parts());
  // Before: header 1 and its three lines, the second one current.
  const std::string before = con->shown[con->shown.size() - 2];
  EXPECT_THAT(before, HasSubstr(" P13"));
  // After: header 2 highlighted, its two lines from the first, nothing of 1.
  EXPECT_THAT(shown_row(5), HasSubstr(">2"));
  EXPECT_THAT(shown_row(10), HasSubstr(">P21"));
  EXPECT_THAT(shown_row(11), HasSubstr(" P22"));
  EXPECT_EQ(shown_row(12).find("P1"), std::string::npos);
  EXPECT_EQ(table::area(table::area_of("NG")).get("NR").text(), "2   ");
  EXPECT_EQ(table::area(table::area_of("PZ")).get("KOD").text(), "P21   ");
}

TEST_F(FormHeader, StartingOnTheHeaderPartMovesItAndTheLinesFollow) {
  Form f = two_parts();
  f.start_part = Value(2);
  con->script_keys({key::Down, key::Esc});
  run(f);
  EXPECT_THAT(shown_row(5), HasSubstr(">2"));
  EXPECT_EQ(table::area(table::area_of("NG")).get("NR").text(), "2   ");
  EXPECT_EQ(table::area(table::area_of("PZ")).get("KOD").text(), "P21   ");
}

TEST_F(FormHeader, EscFromAnotherRegisterResumesWithTheHeaderPartActive) {
  table::select(1);
  shared_table({"A", "B"});
  EWGRADD(key::F5, Value::block([this](std::span<Value>) {
            run(two_parts());
            return Value();
          }),
          Value("Dokumenty"));
  EWGRADD(key::F6, Value::block([this](std::span<Value>) {
            run({});
            return Value();
          }),
          Value("Kody"));
  // F2 to the header, down to 2, F6 away, Esc back: the header part is
  // active again at 2, so Down takes it to 3.
  con->script_keys({key::F2, key::Down, key::F6, key::Esc, key::Down, 'Z'});
  EWGRDO(Value(key::F5));
  EXPECT_EQ(table::area(table::area_of("NG")).get("NR").text(), "3   ");
}

TEST_F(FormHeader, TheKeysHelpTellsOfF2AfterItsFirstLineOnce) {
  HLPPUT(Value("KLAWISZEFUNKCYJNE"), Value("Klawisze funkcyjne\r\nF5        Kody\r\n"));
  for (int i = 0; i < 2; ++i) {
    con->script_keys({key::Esc});
    run(two_parts());
  }
  std::string text = HLPGET(Value("KLAWISZEFUNKCYJNE")).text();
  const std::string_view f2 = "F2        przełączanie aktywnej części ewidencji między część nagłówkową,"_cp;
  size_t at_line = text.find(f2);
  ASSERT_NE(at_line, std::string::npos);
  EXPECT_EQ(text.find(f2, at_line + 1), std::string::npos);
  EXPECT_EQ(text.substr(0, 20), "Klawisze funkcyjne\r\n");
  EXPECT_LT(at_line, text.find("F5        Kody"));
  EXPECT_NE(text.find("          a część specyfikacji"_cp), std::string::npos);
}

TEST_F(FormHeader, AHeaderCardShowsTheNextHeaderAndItsLines) {
  Form f = two_parts();
  f.hrows_per_record = 0;
  f.hfields = make_array({form_field("NR", 20, "", 4, "Numer: ")});
  con->script_keys({'N', 'N', key::Esc});
  run(f);
  EXPECT_THAT(shown_row(4), HasSubstr("Numer: 3"));
  // Header 3 has no lines: the positions window is empty.
  for (int r = 10; r <= 18; ++r) EXPECT_EQ(shown_row(r).find('P'), std::string::npos) << r;
  const std::string second = con->shown[con->shown.size() - 2];
  EXPECT_THAT(dump_row(second, 4), HasSubstr("Numer: 2"));
  EXPECT_THAT(dump_row(second, 10), HasSubstr(">P21"));
}

TEST_F(FormHeader, FocusOnTheHeaderArrowsMoveItAndTheLinesFollow) {
  SETREFRESH(Value(true));
  BLCHANGE(Value(4), Value(), Value(), Value::block([](std::span<Value>) {
             SETREFRESH(Value(true));
             return Value();
           }));
  con->script_keys({key::F2, key::Down, key::Esc});
  run(two_parts());
  EXPECT_THAT(shown_row(5), HasSubstr(">2"));
  EXPECT_THAT(shown_row(10), HasSubstr("P21"));
  EXPECT_EQ(shown_row(12).find("P13"), std::string::npos);
  EXPECT_EQ(table::area(table::area_of("PZ")).get("KOD").text(), "P21   ");
  // F2 twice: the positions part again; Down moves its line.
  con->script_keys({key::F2, key::F2, key::Down, key::Esc});
  run(two_parts());
  EXPECT_EQ(table::area(table::area_of("NG")).get("NR").text(), "1   ");
  EXPECT_EQ(table::area(table::area_of("PZ")).get("KOD").text(), "P12   ");
}

TEST_F(FormNavigation, AddRepeatsUntilEscAndCommitsEachRecordUnlocked) {
  shared_table({"A"});
  con->script_keys({'D'});
  con->script_text("X");
  con->script_keys({key::Enter});
  con->script_text("Y");
  con->script_keys({key::Enter, key::Esc, key::Esc});
  run({});
  EXPECT_NE(rec_of("X"), 0u);
  EXPECT_NE(rec_of("Y"), 0u);
  EXPECT_EQ(table::current().reccount(), 3u);
  EXPECT_TRUE(table::current().locked_records().empty());
  // Each saved record stays on the row it was typed on, the records before
  // it above it, and the next form opens below it.
  std::string second_form = con->shown_with("Y");
  EXPECT_THAT(second_form, HasSubstr("- rezygnacja z dopisywania"));
  EXPECT_THAT(dump_row(second_form, 5), HasSubstr("A"));
  EXPECT_THAT(dump_row(second_form, 6), HasSubstr("X"));
  EXPECT_THAT(dump_row(second_form, 7), HasSubstr("Y"));
  // Afterwards the last record added is current on its row, nothing of the
  // page scrolled away.
  EXPECT_THAT(shown_row(5), HasSubstr(" A"));
  EXPECT_THAT(shown_row(6), HasSubstr(" X"));
  EXPECT_THAT(shown_row(7), HasSubstr(">Y"));
  EXPECT_THAT(shown_row(5), Not(HasSubstr("«")));
}

// A page already full: the new record on the last row, the one above it
// scrolled away and the arrow saying so; a form left with Esc puts the
// row back.
TEST_F(FormNavigation, AddOnAFullPageKeepsTheRecordsBeforeTheNewOneInView) {
  shared_table(codes("A", 10));
  con->script_keys({'D'});
  con->script_text("B");
  con->script_keys({key::Enter, key::Esc, key::Esc});
  run({});
  ASSERT_NE(rec_of("B"), 0u);
  EXPECT_THAT(shown_row(14), HasSubstr(">B"));
  EXPECT_THAT(shown_row(13), HasSubstr(" A010"));
  EXPECT_THAT(shown_row(5), HasSubstr(" A002"));
  EXPECT_THAT(shown_row(5), HasSubstr("«"));
}

TEST_F(FormNavigation, UpdateWritesCommitsAndReleasesTheRecord) {
  shared_table({"A", "B"});
  con->script_keys({key::Down, 'A'});
  con->script_text("Z");
  con->script_keys({key::Enter, key::Esc});
  run({});
  EXPECT_EQ(rec_of("B"), 0u);
  EXPECT_EQ(rec_of("Z"), 2u);
  EXPECT_TRUE(table::current().locked_records().empty());
  EXPECT_THAT(shown_row(6), HasSubstr(">Z"));
}

// A field's Valid closure refuses once; what is typed after the refusal
// leaves the field unchecked and is what the record gets.
TEST_F(FormNavigation, AValueTypedAfterItsFieldWasRefusedIsWritten) {
  shared_table({"A", "B"});
  Form f;
  Value name = form_field("NAZWA", 20);
  int checks = 0;
  at_ref(name, kFfValid) = Value::block([&](std::span<Value> v) {
    ++checks;
    return Value(v[0].text().starts_with("Q"));
  });
  f.fields = make_array({form_field("KOD", 11), name});
  // "Aktualizuj", down to the name, Enter (refused), "Q", Enter ends the form.
  con->script_keys({'A', key::Down, key::Enter, 'Q', key::Enter, key::Esc});
  run(f);
  EXPECT_EQ(checks, 1);
  table::current().go_top();
  EXPECT_EQ(table::current().get("NAZWA").text(), "Qazwa A             ");
  EXPECT_EQ(con->script_left(), 0u);
}

TEST_F(FormNavigation, UpdateOfARecordHeldElsewhereWaitsThenSaysItIsBusy) {
  shared_table({"A", "B"});
  testing::OtherWorkstation other([&](const std::function<void(bool)>& holding) {
    // The other workstation updates record 1 in its own form register and
    // keeps the entry form open until told to leave it.
    table::close_all();
    bool ok = table::use("C:\\KL.DBF", "KL", false) && table::current().add_order("C:\\KL.NTX");
    if (!ok) return 2;
    table::current().go_top();
    BLCHANGE(Value(9), Value::block([&](std::span<Value> a) {
               holding(!table::current().locked_records().empty());
               a[4] = Value(false);
               return Value();
             }));
    con->script_keys({'A', key::Esc});
    run({});
    return table::current().locked_records().empty() ? 0 : 3;
  });
  ASSERT_TRUE(other.holding());
  int forms = 0;
  BLCHANGE(Value(9), Value::block([&](std::span<Value>) {
             ++forms;
             return Value();
           }));
  // "Aktualizuj"; the wait counts down (2 s); the question is left with
  // Esc; then the register with Esc.
  vars::set("PRNTR", Value(2));
  con->script_keys({'A'});
  con->script_pause(3);
  con->script_keys({key::Esc, key::Esc});
  run({});
  EXPECT_EQ(other.release(), 0);
  EXPECT_THAT(con->shown_with("Proszę czekać na dostęp do rekordu"), Not(IsEmpty()));
  EXPECT_THAT(con->shown_with("Rekord chwilowo niedostępny"), Not(IsEmpty()));
  EXPECT_EQ(forms, 0);
  EXPECT_EQ(rec_of("A"), 1u);
  EXPECT_TRUE(table::current().locked_records().empty());
}

TEST_F(FormNavigation, DeletingTheOnlyRecordOfTheScopeLeavesNoCurrentRecord) {
  shared_table({"A1", "B1", "B2"});
  int forms = 0;
  BLCHANGE(Value(9), Value::block([&](std::span<Value>) {
             ++forms;
             return Value();
           }));
  Form f;
  f.scope = prefix("A");
  // "Kasuj", "Kasowanie" (pre-selected), then "Aktualizuj" is refused.
  con->script_keys({'K', key::Enter, 'A', key::Esc});
  run(f);
  EXPECT_EQ(rec_of("A1"), 0u);
  EXPECT_EQ(forms, 0);
  EXPECT_EQ(GETPOSITION(), 0);
  EXPECT_TRUE(table::current().locked_records().empty());
  EXPECT_EQ(shown_row(5).find("B1"), std::string::npos);
  EXPECT_EQ(shown_row(5).find("A1"), std::string::npos);
}

TEST_F(FormNavigation, DeletingTheLastRecordOfTheScopeMovesToThePreviousOne) {
  shared_table({"A1", "A2", "A3", "B1"});
  Form f;
  f.scope = prefix("A");
  con->script_keys({key::End, 'K', key::Enter, key::Esc});
  run(f);
  EXPECT_EQ(rec_of("A3"), 0u);
  EXPECT_EQ(code(), "A2");
  EXPECT_THAT(shown_row(6), HasSubstr(">A2"));
  EXPECT_EQ(shown_row(7).find("A3"), std::string::npos);
}

TEST_F(FormNavigation, GroupOfRozneNarrowsTheScopeToATypedPrefix) {
  shared_table({"A1", "A2", "B1", "B2", "C1"});
  con->script_keys({'R', key::Enter});
  con->script_text("B");
  con->script_keys({key::Enter, key::Esc});
  run({});
  EXPECT_EQ(code(), "B1");
  EXPECT_THAT(shown_row(5), HasSubstr(">B1"));
  EXPECT_THAT(shown_row(6), HasSubstr(" B2"));
  EXPECT_EQ(shown_row(7).find("C1"), std::string::npos);
}

TEST_F(FormNavigation, FilterOfRozneTakesATypedConditionAndRefusesOneThatIsNot) {
  shared_table({"A1", "A2", "B1"});
  Form f;
  f.scope = Value::block([](std::span<Value>) { return Value(table::current().get("KOD").text() >= "B"); });
  // "Różne", "Filtr"; "1+1" is no condition (refused), ".T." is.
  con->script_keys({'R', key::Enter});
  con->script_text("1+1");
  con->script_keys({key::Enter, key::Enter, key::CtrlY});
  con->script_text(".T.");
  con->script_keys({key::Enter, key::Esc});
  run(f);
  EXPECT_THAT(con->shown_with("Wprowadź warunek filtru"), Not(IsEmpty()));
  EXPECT_THAT(con->shown_with("Błędny warunek filtru"), Not(IsEmpty()));
  EXPECT_THAT(shown_row(5), HasSubstr(">A1"));
  EXPECT_THAT(shown_row(7), HasSubstr(" B1"));
}

TEST_F(FormNavigation, OrderOfRozneShowsAllRecordsInTheChosenOrder) {
  shared_table({"A1", "B1", "B2"});
  Form f;
  f.scope = prefix("A");
  // "Różne", down to "Porządek", the only order (its key pre-selected).
  con->script_keys({'R', key::Down, key::Enter, key::Enter, key::Esc});
  run(f);
  EXPECT_THAT(con->shown_with("Wybierz porządek wyświetlania:"), HasSubstr("KOD"));
  EXPECT_THAT(shown_row(5), HasSubstr(">A1"));
  EXPECT_THAT(shown_row(6), HasSubstr(" B1"));
  EXPECT_THAT(shown_row(7), HasSubstr(" B2"));
}

TEST_F(FormNavigation, ClicksOnTheArrowAndBelowTheHighlightMoveDown) {
  std::vector<std::string> all = codes("A", 20);
  shared_table(all);
  Form f;  // rows 5..14, arrows at column 41
  con->script({Event::click(key::LeftDown, 14, 41), Event::click(key::LeftDown, 9, 20), Event::key(key::Esc)});
  run(f);
  EXPECT_EQ(code(), "A005");
  EXPECT_THAT(shown_row(9), HasSubstr(">A005"));
}

TEST_F(FormNavigation, StandardPrintIsShownInTheViewerAndItsFileErased) {
  shared_table({"A1", "A2", "B1"});
  BLCHANGE(Value(4), Value(), Value(), Value::block([](std::span<Value>) {
             SETSTDPRINT(Value(true));
             return Value();
           }));
  Form f;
  f.scope = prefix("A");
  f.fields = make_array({form_field("KOD", 11, "", 0, ""), form_field("NAZWA", 20, "@!")});
  con->script_keys({'W', key::Esc, key::Esc});
  run(f);
  std::string viewer = con->shown_with("Wydruk ewidencji");
  ASSERT_THAT(viewer, Not(IsEmpty()));
  EXPECT_THAT(viewer, HasSubstr("Przeglądanie zbioru: $PS"));
  EXPECT_THAT(viewer, HasSubstr("KOD    NAZWA"));
  EXPECT_THAT(viewer, HasSubstr("A1     NAZWA A1"));
  EXPECT_THAT(viewer, HasSubstr("A2     NAZWA A2"));
  EXPECT_THAT(viewer, Not(HasSubstr("B1")));
  EXPECT_TRUE(paths::list("$PS*.PRN").empty());
}

TEST_F(FormNavigation, CallprintWithoutClosuresShowsNothingAndAnswersZero) {
  int runs = 0;
  Value one = Value::block([&](std::span<Value>) {
    ++runs;
    return Value(0);
  });
  EXPECT_EQ(CALLPRINT(make_array({one, one}), true), 0);
  EXPECT_EQ(runs, 2);
  EXPECT_THAT(con->shown_with("Przeglądanie"), IsEmpty());
  // A closure that sets UCIECZKA stops the run.
  Value stop = Value::block([&](std::span<Value>) {
    vars::set("UCIECZKA", Value(true));
    return Value(1);
  });
  runs = 0;
  EXPECT_EQ(CALLPRINT(make_array({stop, one}), false), 1);
  EXPECT_EQ(runs, 0);
}

TEST_F(FormNavigation, CallprintPreviewLeavesNoFileAndPrintingWhereItWent) {
  Value one = Value::block([](std::span<Value>) { return Value(1); });
  Value failing = Value::block([](std::span<Value>) -> Value { throw std::runtime_error("printer gone"); });
  struct Case {
    const char* what;
    std::string before;  // "" when nothing was chosen
    Value closure;
  };
  for (const Case& c : {Case{"nothing chosen before", "", one}, Case{"a print file before", "RAPORT.PRN", one},
                        Case{"an error in the print", "RAPORT.PRN", failing}}) {
    restore_print_destination({});
    if (!c.before.empty()) {
      ASSERT_TRUE(USTAW_SETPRN(Value(c.before), Value("D"))) << c.what;
    }
    con->script_keys({key::Esc});
    try {
      CALLPRINT(c.closure, true);
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(print_destination().name, c.before) << c.what;
    EXPECT_TRUE(paths::list("$PS*.PRN").empty()) << c.what;
  }
  restore_print_destination({});
}

TEST_F(FormNavigation, CallprintNeverTakesOverAPrintFileThatExists) {
  // Files of the names the next seconds would give, held by someone else.
  std::string taken = callprint_file_name();
  long first = std::atol(taken.c_str() + 3);
  std::vector<std::string> held;
  for (long s = first; s < first + 3; ++s) {
    held.push_back("$PS" + std::to_string(s) + ".PRN");
    FILE* f = std::fopen((dir_ + "/" + held.back()).c_str(), "w");
    std::fputs("keep", f);
    std::fclose(f);
  }
  std::string used;
  Value probe = Value::block([&](std::span<Value>) {
    used = print_destination().name;
    return Value(0);
  });
  EXPECT_EQ(CALLPRINT(probe, true), 0);
  EXPECT_THAT(used, StartsWith("$PS"));
  for (const auto& h : held) {
    EXPECT_NE(used, h);
    FILE* f = std::fopen((dir_ + "/" + h).c_str(), "r");
    ASSERT_NE(f, nullptr);
    char buf[8] = {};
    EXPECT_EQ(std::fread(buf, 1, 7, f), 4u);
    std::fclose(f);
  }
  EXPECT_EQ(paths::list("$PS*.PRN").size(), 3u);
}

}  // namespace
}  // namespace kpr
