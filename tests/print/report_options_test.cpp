// The report-options dialog: condition rows, the filter's expression text
// and description, standards saved and read back (and refused when a file
// carries more than options), the filter editor and the dialog on the
// in-memory console.
#include <cstdlib>

#include "platform/text/mem.h"
#include "report_fixture.h"
#include "tests/outside_witness.h"

namespace kpr::print_testing {
namespace {

// Builds the text as year, month and day joined by dots, padding month and day to two digits with
// '0', and reads it back with ctod. This depends on the fixture's "yyyy.mm.dd" date format: (2024,
// 3, 15) gives "2024.03.15".
Date date_of(int y, int m, int d) { return ctod(std::to_string(y) + "." + padl(std::to_string(m), 2, '0') + "." +
                                                padl(std::to_string(d), 2, '0')); }

// Adds a report table OPC in area 1 to the report fixture, plus the caller's private variables
// that the options code reads. The table has no records until rows() is called.
struct Options : ReportFixture {
  PrivateScope caller;

  // For the fixture's lifetime, CUPS_SERVER points at a loopback address. The destructor removes
  // it again.
  Options() {
    ::setenv("CUPS_SERVER", "127.0.0.1:9", 1);
    // The table of the report: NAZWA C 20, KWOTA N 10.2, DATA D.
    table::select(1);
    // KWOTA has two decimals. This is why a typed amount and a description show ".00", as in
    // "KWOTA>=250.00" and "   100.00".
    table::create("OPC.DBF", {{"NAZWA", 'C', 20, 0}, {"KWOTA", 'N', 10, 2}, {"DATA", 'D', 8, 0}});
    EXPECT_TRUE(table::use("OPC.DBF", "OPC", true));
    // T is "D" here. ThePrinterOutputs... relies on this to get a stored description, and setting
    // it to "E" stores none.
    caller.declare("T", Value("D"));
    caller.declare("ZBS", Value("OPC"));
    // The report's types. A standard whose DEW_WERS is not listed here is refused, as the "XYZ"
    // case shows.
    caller.declare("TTYP", make_array({Value("OPC"), Value("OPS")}));
    caller.declare("TOPTYP", make_array({Value("Pełny"_cp), Value("Skrócony"_cp)}));
    caller.declare("TINF", make_array({Value("Wszystkie kolumny"), Value("Tylko nazwy")}));
    caller.declare("TSORT", make_array({Value("Nazwa")}));
    // Condition.column is a 1-based index into this list: 1 is NAZWA, 2 is KWOTA, 3 is DATA, as
    // the filter texts show.
    caller.declare("TNAZ", make_array({Value("NAZWA"), Value("KWOTA"), Value("DATA")}));
    // The names that descriptions print in place of field names, such as " Nazwa= ...".
    caller.declare("TNAE", make_array({Value("Nazwa"), Value("Kwota"), Value("Data")}));
    // Pictures for the descriptions, by column. "999999.99" has nine characters, so 100 is shown
    // as "   100.00".
    caller.declare("TPIK", make_array({Value("@!"), Value("999999.99"), Value("")}));
  }
  ~Options() override { ::unsetenv("CUPS_SERVER"); }

  // Each record gets the same DATA, 2024.03.15. After commit the pointer goes to the first record
  // so that callers start at the top.
  void rows(const std::vector<std::pair<std::string, double>>& r) {
    table::Area& a = table::area(1);
    for (const auto& [name, amount] : r) {
      a.append_blank();
      a.put("NAZWA", Value(name));
      a.put("KWOTA", Value(amount));
      a.put("DATA", Value(date_of(2024, 3, 15)));
    }
    a.commit();
    a.go_top();
  }
  // Walks from the top to eof, so the count honours the current area's filter. It also leaves the
  // record pointer at eof.
  static int visible_records() {
    table::Area& a = table::current();
    int n = 0;
    for (a.go_top(); !a.eof(); a.skip(1)) ++n;
    return n;
  }
  // By default there is no connector (" ") and no brackets, which is what a single or last
  // condition carries.
  static Condition cond(int column, std::string relation, Value value, std::string connector = " ",
                        std::string open = "", std::string close = "") {
    return Condition{column, std::move(relation), std::move(value), std::move(connector), std::move(open),
                     std::move(close)};
  }
};

TEST_F(Options, ConditionRowsReadBackAsTheyWereStored) {
  // A row is laid out as: opening brackets (2 chars), closing brackets (2), column right-aligned
  // (2), connector (1), relation (2), the value's type letter, then the value. For example
  // "(())12U>=N1234.50".
  struct Case {
    Condition c;
    std::string row;
  } cases[] = {
      {cond(3, "= ", Value("FIRMA"), "&", "("), "(    3&= CFIRMA"},
      {cond(12, ">=", Value(1234.5), "U", "((", "))"), "(())12U>=N1234.50"},
      {cond(2, "< ", Value(date_of(2024, 3, 15)), " ", "", ")"), "  )  2 < D2024.03.15"},
      {cond(1, "$ ", Value("A\"B'C")), "     1 $ CA\"B'C"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(condition_row(c.c), c.row);
    // Parsing must recover every field. Only the value's type letter is compared directly; the
    // value itself is checked by rendering the row again at the end.
    Condition back = condition_from_row(c.row);
    EXPECT_EQ(back.column, c.c.column) << c.row;
    EXPECT_EQ(back.relation, c.c.relation) << c.row;
    EXPECT_EQ(back.connector, c.c.connector) << c.row;
    EXPECT_EQ(back.open, c.c.open) << c.row;
    EXPECT_EQ(back.close, c.c.close) << c.row;
    EXPECT_EQ(back.value.type_letter(), c.c.value.type_letter()) << c.row;
    EXPECT_EQ(condition_row(back), c.row);
  }
}

// Text compares wrapped in upper() unless case-sensitive. "$" puts the value on the left. A number
// with "$" on a date column becomes a month compare. Dates go through ctod. "&" becomes .and. and
// "U" becomes .or.
TEST_F(Options, FilterTextsCompareTheValuesAsTyped) {
  struct Case {
    std::vector<Condition> c;
    bool case_sensitive;
    std::string text;
  } cases[] = {
      {{cond(1, "= ", Value("FIRMA"))}, false, "upper(NAZWA)= upper(\"FIRMA\")"},
      {{cond(1, "= ", Value("FIRMA"))}, true, "NAZWA= \"FIRMA\""},
      {{cond(1, "$ ", Value("AB"))}, false, "upper(\"AB\")$ upper(NAZWA)"},
      {{cond(3, "$ ", Value(3))}, false, "3= month(DATA)"},
      {{cond(3, "< ", Value(date_of(2024, 3, 15)))}, false, "DATA< ctod(\"2024.03.15\")"},
      {{cond(2, ">=", Value(100))}, false, "KWOTA>=100"},
      {{cond(1, "= ", Value("\"X\"")), }, true, "NAZWA= '\"X\"'"},
      {{cond(1, "# ", Value("A\"B'C"))}, true, "NAZWA# \"A\"+chr(34)+\"B'C\""},
      {{cond(1, "= ", Value("A"), "&", "("), cond(2, "> ", Value(5), "U"), cond(2, "< ", Value(1), " ", "", ")")},
       true,
       "(NAZWA= \"A\".and.KWOTA> 5.or.KWOTA< 1)"},
  };
  // Text holding only double quotes is wrapped in single quotes. Text holding both kinds is split,
  // and chr(34) supplies the double quote.
  for (const Case& c : cases) EXPECT_EQ(filter_text(c.c, c.case_sensitive), c.text);
}

TEST_F(Options, AValueWithBothQuotesFiltersExactlyItsRecords) {
  // Of these, only the first two start with A"B'C. Only those two also contain "B', because the
  // third lacks the double quote and the fourth the single one.
  rows({{"A\"B'C", 1}, {"A\"B'CD", 2}, {"AB'C", 3}, {"A\"B", 4}});
  for (bool sensitive : {true, false}) {
    // The same value must select the same records in both modes. The insensitive mode wraps each
    // side in upper(), and that must not break the quoting.
    std::string text = filter_text({cond(1, "= ", Value("A\"B'C"))}, sensitive);
    table::current().set_filter(table::compile_expression(text), text);
    // "=" compares as far as the right side goes, as in every filter.
    EXPECT_EQ(visible_records(), 2) << text;
    std::string contains = filter_text({cond(1, "$ ", Value("\"B'"))}, sensitive);
    table::current().set_filter(table::compile_expression(contains), contains);
    EXPECT_EQ(visible_records(), 2) << contains;
    // Cleared here so the next mode starts without a filter.
    table::current().clear_filter();
  }
}

// Text values are uppercased and quoted. Numbers use the column's picture. The month number on
// DATA is shown bare. "&" reads " i " and "U" reads " lub ". The last row has no connector.
TEST_F(Options, TheDescriptionQuotesTextOnly) {
  std::vector<Condition> c = {cond(1, "= ", Value("kowalski"), "&", "("), cond(2, ">=", Value(100), "U", "", ")"),
                              cond(3, "$ ", Value(3))};
  // One description line per condition, with the brackets kept at the line's edges.
  std::vector<std::string> d = filter_description(c);
  ASSERT_EQ(d.size(), 3u);
  EXPECT_EQ(d[0], "( Nazwa= \"KOWALSKI\"  i ");
  EXPECT_EQ(d[1], " Kwota>=   100.00 ) lub ");
  EXPECT_EQ(d[2], " Data$  3 ");
}

// bracket_error keeps a running depth through the rows. A ")" that comes before its "(" fails, an
// unclosed "(" fails, and a pair within one row is fine.
TEST_F(Options, BracketsAndRelationsAreChecked) {
  const std::string brackets("Błędne ustawienie nawiasów !!"_cp);
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> rows;  // opening, closing
    bool good;
  } cases[] = {
      {"(( then ))", {{"((", ""}, {"", "))"}}, true},
      {"( alone on row 2", {{"", ""}, {"(", ""}}, false},
      {"a pair within one row", {{"(", ")"}, {"", ""}}, true},
      {") before (", {{"", ")"}, {"(", ""}}, false},
      {"none", {{"", ""}}, true},
  };
  for (const Case& c : cases) {
    std::vector<Condition> conds;
    for (const auto& [open, close] : c.rows) conds.push_back(cond(1, "= ", Value("A"), " ", open, close));
    EXPECT_EQ(bracket_error(conds), c.good ? std::string() : brackets) << c.what;
  }
  // A blank relation ("  ") on any row gives SPRLUB's error.
  std::vector<Condition> conds = {cond(1, "= ", Value("A")), cond(2, "  ", Value(1))};
  EXPECT_EQ(SPRLUB(conds), std::string("Błędnie zdefiniowane relacje !"_cp));
  // SPRLUB also rewrites the connectors. A row that joins the next with no connector gets "&", and
  // the last row's connector is cleared to " ".
  conds = {cond(1, "= ", Value("A")), cond(2, "> ", Value(1), "U"), cond(2, "< ", Value(9), "&")};
  EXPECT_EQ(SPRLUB(conds), "");
  EXPECT_EQ(conds[0].connector, "&");
  EXPECT_EQ(conds[1].connector, "U");
  EXPECT_EQ(conds[2].connector, " ");
}

// Saved through the option variables and read back into a fresh default state. The read restores
// the rows, the case switch, the order, the type and the file name.
TEST_F(Options, AStandardReadsBackWithItsConditionsOrderAndCase) {
  PrivateScope scope;
  declare_option_variables(scope);
  default_options(true);
  conditions_to_lists({cond(1, "= ", Value("FIRMA"), "&", "("), cond(2, ">=", Value(100), " ", "", ")")});
  vars::set("DEW_FCASE", Value(true));
  vars::set("DEW_SORT", Value(1));
  vars::set("DEW_WERS", Value("OPS"));
  // The filter is built from the lists themselves, which is how the dialog fills DEW_FILTR.
  vars::set("DEW_FILTR", Value(filter_text(conditions_from_lists(), true)));
  ASSERT_TRUE(save_standard("XXABC.DEW"));
  // Saving writes DEW_SORT as text (" 1" below) but leaves the live variable a number.
  EXPECT_TRUE(vars::get("DEW_SORT").is_number());
  // An independent look at the file: every DEW_ name, the rows, "!".
  std::vector<mem::Variable> saved;
  ASSERT_TRUE(mem::parse(file_bytes(work / "XXABC.DEW"), saved));
  std::map<std::string, Value> by_name;
  for (const auto& v : saved) by_name[v.name] = v.value;
  // The file stores the order as text, even though DEW_SORT was set as the number 1.
  EXPECT_EQ(by_name["DEW_SORT"].text(), " 1");
  EXPECT_EQ(by_name["DEW_FIL1"].text(), "(    1&= CFIRMA");
  EXPECT_EQ(by_name["DEW_FIL2"].text(), "  )  2 >=N100");
  // The rows go to DEW_FIL1, DEW_FIL2 and so on, and one more variable holding "!" ends the list.
  EXPECT_EQ(by_name["DEW_FIL3"].text(), "!");
  for (const auto& v : saved) EXPECT_EQ(v.name.rfind("DEW_", 0), 0u) << v.name;

  // Clears the conditions, so what follows can only come from the file.
  default_options(true);
  EXPECT_TRUE(conditions_from_lists().empty());
  ASSERT_TRUE(read_standard("XXABC.DEW", &scope));
  std::vector<Condition> back = conditions_from_lists();
  ASSERT_EQ(back.size(), 2u);
  EXPECT_EQ(condition_row(back[0]), "(    1&= CFIRMA");
  EXPECT_EQ(condition_row(back[1]), "  )  2 >=N100");
  EXPECT_TRUE(vars::get("DEW_FCASE").logical());
  EXPECT_EQ(vars::get("DEW_SORT").number(), 1);
  EXPECT_EQ(vars::get("DEW_WERS").text(), "OPS");
  // Reading a standard sets ZBIOR to the file's name.
  EXPECT_EQ(vars::get("ZBIOR").text(), "XXABC.DEW");
}

// Each file below also carries DIRINST and ZBIOR. Even for the good standard, neither of them
// reaches the caller's variables.
TEST_F(Options, AStandardCarryingMoreThanOptionsIsNotTaken) {
  vars::set("DIRINST", Value("\\TQ\\INSTAL\\"));
  // A shared flag records whether the filter check ever called this function. It must never be
  // called.
  auto ran = std::make_shared<bool>(false);
  functions::add("KASUJ_DANE", [ran](std::span<Value>) -> Value {
    *ran = true;
    return Value(true);
  });
  struct Case {
    const char* what;
    std::string filter, type;
    bool taken;
  } cases[] = {
      {"a good standard", "NAZWA= \"A\"", "OPC", true},
      {"a function filters may not call", "KASUJ_DANE()", "OPC", false},
      {"a filter that does not compile", "NAZWA= ", "OPC", false},
      {"a filter that fails on a record", "NAZWA + 1 > 0", "OPC", false},
      {"a type the report has not", "", "XYZ", false},
  };
  // Each case has a fresh scope, so a refused file leaves the option variables at their empty
  // declared state.
  for (const Case& c : cases) {
    PrivateScope scope;
    declare_option_variables(scope);
    // The file is built by serializing mem variables directly, not through save_standard. This
    // lets it carry names that save_standard would never write.
    std::vector<mem::Variable> file = {{"DEW_WERS", Value(c.type)}, {"DEW_SORT", Value(" 1")},
                                       {"DEW_FILTR", Value(c.filter)}, {"DEW_FCASE", Value(true)},
                                       {"DEW_SUM", Value("NIE")}, {"DEW_FIL1", Value("     1 = CA")},
                                       {"DEW_FIL2", Value("!")}, {"DIRINST", Value("\\INNY\\")},
                                       {"ZBIOR", Value("INNY")}};
    std::string image;
    ASSERT_TRUE(mem::serialize(file, image));
    std::ofstream("ZZ.DEW", std::ios::binary) << image;
    // A refused standard leaves DEW_FILTR empty, no condition rows and DEW_FCASE false. A taken
    // one sets all three from the file.
    read_standard("ZZ.DEW", &scope);
    EXPECT_EQ(text_var("DEW_FILTR"), c.taken ? c.filter : std::string()) << c.what;
    EXPECT_EQ(conditions_from_lists().size(), c.taken ? 1u : 0u) << c.what;
    EXPECT_EQ(vars::get("DEW_FCASE").logical(), c.taken) << c.what;
    // DIRINST keeps the value set at the start of the test, whatever the file holds.
    EXPECT_EQ(text_var("DIRINST"), "\\TQ\\INSTAL\\") << c.what;
    EXPECT_NE(text_var("ZBIOR"), "INNY") << c.what;
  }
  // The refusal of "KASUJ_DANE()" happens without calling the function.
  EXPECT_FALSE(*ran);
}

// A filter from a standard, or the one a print is asked for, that would
// never end: the dialog says which text was stopped, the standard is not
// taken and the print does not run, in bounded memory and time, with
// nothing outside the installation touched.
TEST_F(Options, AFilterThatNeverEndsIsStoppedAndNamed) {
  rows({{"A", 1}, {"B", 2}});
  // When n>0, each call evaluates the block twice with n-1, so the work doubles at every level.
  const std::string twice = "{|b,n| IIF(n>0,EVAL(b,b,n-1)+EVAL(b,b,n-1),1)}";
  // Starting at 40 means 2^40 calls at the bottom level, far too many to finish. The evaluation
  // has to be stopped rather than waited out.
  const std::string endless = "EVAL(" + twice + ", " + twice + ", 40) > 0";
  // The message's parts are joined by ';'. The middle part is the filter text exactly as given.
  const std::string said = std::string("Obliczanie wyrażenia trwa zbyt długo:;"_cp) + endless +
                           std::string(";;Nic nie zostało zapisane."_cp);
  for (int step = 0; step < 2; ++step) {
    SCOPED_TRACE(step == 0 ? "the standard's filter" : "the print's filter");
    kpr::testing::OutsideWitness outside;
    // The check runs in a child process with bounds. An empty result means the lambda returned
    // true within them.
    const std::string failure = kpr::testing::in_bounded_child([&] {
      alerts.clear();
      if (step == 0) {
        PrivateScope scope;
        declare_option_variables(scope);
        std::vector<mem::Variable> file = {{"DEW_WERS", Value("OPC")}, {"DEW_SORT", Value(" 1")},
                                           {"DEW_FILTR", Value(endless)}, {"DEW_FCASE", Value(true)},
                                           {"DEW_SUM", Value("NIE")}, {"DEW_FIL1", Value("!")}};
        std::string image;
        if (!mem::serialize(file, image)) return false;
        std::ofstream("ZZ.DEW", std::ios::binary) << image;
        read_standard("ZZ.DEW", &scope);
        // The standard is refused: DEW_FILTR stays empty, and the alert names the filter text.
        return text_var("DEW_FILTR").empty() && last_alert() == said;
      }
      console_->script_keys({key::Enter, key::Enter});  // "Wykonaj"; the message
      // The master filter is given directly to the dialog. The alert shows it in parentheses,
      // which is how a master filter is applied (see "(KWOTA>1)" below).
      OBWYDR(Value("XX"), Value(endless));
      return vars::get("KONIEC").logical() && table::current().filter_text().empty() &&
             last_alert().rfind("Obliczanie wyrażenia trwa zbyt długo:;("_cp, 0) == 0;
    });
    EXPECT_EQ(failure, "");
    EXPECT_TRUE(outside.untouched()) << outside.changes();
  }
}

// Only files named with the report's prefix and ".DEW" are listed. erase_standard refuses any name
// not in that list, including names that hold a path.
TEST_F(Options, DelErasesOnlyAListedStandard) {
  std::ofstream("XX.DEW") << "x";
  std::ofstream("XXA.DEW") << "x";
  std::ofstream("YYB.DEW") << "x";
  // XX.DEW and XXA.DEW match the prefix "XX". YYB.DEW does not.
  EXPECT_EQ(standard_files("XX"), (std::vector<std::string>{"XX.DEW", "XXA.DEW"}));
  EXPECT_FALSE(erase_standard("XX", "YYB.DEW"));
  // This name points at a listed file through a directory part. It is still refused, because it is
  // not one of the listed names.
  EXPECT_FALSE(erase_standard("XX", "../work/XXA.DEW"));
  EXPECT_TRUE(fs::exists(work / "YYB.DEW"));
  EXPECT_TRUE(erase_standard("XX", "XXA.DEW"));
  EXPECT_FALSE(fs::exists(work / "XXA.DEW"));
}

// Gives the filter editor a declared, defaulted set of option variables. The defaults are
// case-insensitive, as the upper() texts below show.
struct Editor : Options {
  PrivateScope scope;
  Editor() {
    declare_option_variables(scope);
    default_options(true);
  }
  void keys(std::initializer_list<int> k) { console_->script_keys(k); }
};

// End accepts the conditions and builds DEW_FILTR. When End is refused with an alert, Esc then
// leaves, and the conditions stay as they were on entry.
TEST_F(Editor, BracketsAreCheckedBeforeTheFilterIsBuilt) {
  struct Case {
    const char* what;
    std::vector<int> keys;
    std::string alert;
    std::string filter;
  } cases[] = {
      {"(( on row 1 and )) on row 2", {'(', '(', key::Down, ')', ')', key::End}, "",
       "((upper(NAZWA)= upper(\"A\").and.KWOTA> 5))"},
      {"( on row 2 alone", {key::Down, '(', key::End, key::Esc}, std::string("Błędne ustawienie nawiasów !!"_cp), ""},
      {"9 and 0 take brackets away", {'(', '9', ')', '0', key::End}, "",
       "upper(NAZWA)= upper(\"A\").and.KWOTA> 5"},
      {"+ joins by or", {'+', key::End}, "", "upper(NAZWA)= upper(\"A\").or.KWOTA> 5"},
  };
  for (const Case& c : cases) {
    conditions_to_lists({cond(1, "= ", Value("A")), cond(2, "> ", Value(5))});
    vars::set("DEW_FILTR", Value(""));
    alerts.clear();
    // The keys are scripted one at a time, in order, before DEFWYDF reads them.
    for (int k : c.keys) console_->script_keys({k});
    const bool accepted = DEFWYDF();
    EXPECT_EQ(accepted, c.alert.empty()) << c.what;
    EXPECT_EQ(last_alert(), c.alert) << c.what;
    EXPECT_EQ(text_var("DEW_FILTR"), c.filter) << c.what;
    // After a refusal, both rows are still there.
    if (!accepted) {
      EXPECT_EQ(conditions_from_lists().size(), 2u) << c.what;
    }
  }
}

// End is refused because the second row has no relation. Esc then leaves the editor, so DEFWYDF
// answers false.
TEST_F(Editor, AConditionWithoutRelationIsRefused) {
  conditions_to_lists({cond(1, "= ", Value("A")), cond(2, "  ", Value(5))});
  keys({key::End, key::Esc});
  EXPECT_FALSE(DEFWYDF());
  EXPECT_EQ(last_alert(), std::string("Błędnie zdefiniowane relacje !"_cp));
}

// Three Downs from the first row pass both conditions. The Del there removes nothing, F2 switches
// to case-sensitive, and End accepts. So the filter has no upper().
TEST_F(Editor, DelOnTheRowAfterTheLastLeavesTheConditionsAndF2SetsCase) {
  conditions_to_lists({cond(1, "= ", Value("A")), cond(2, "> ", Value(5))});
  keys({key::Down, key::Down, key::Down, key::Del, key::F2, key::End});
  EXPECT_TRUE(DEFWYDF());
  EXPECT_EQ(conditions_from_lists().size(), 2u);
  EXPECT_EQ(text_var("DEW_FILTR"), "NAZWA= \"A\".and.KWOTA> 5");
  EXPECT_NE(console_->screen_text(6).find("[X] rozróżnianie wielkich i małych liter"), std::string::npos);
  EXPECT_NE(console_->screen_text(23).find("Aktywne:     F2 Strzałki ( ) 9 0 & + F6 End  Esc"), std::string::npos);
  // Del on a condition removes it; Esc puts back what was there on entry.
  keys({key::Down, key::Del, key::End});
  EXPECT_TRUE(DEFWYDF());
  EXPECT_EQ(conditions_from_lists().size(), 1u);
  // The Del takes away the remaining row, but Esc discards that change.
  keys({key::Del, key::Esc});
  EXPECT_FALSE(DEFWYDF());
  EXPECT_EQ(conditions_from_lists().size(), 1u);
}

// Typed numbers get the column's two decimals, so 250 becomes "250.00". A cond() value stays as
// written, as in "KWOTA>=100".
TEST_F(Editor, ANewConditionIsChosenAndTyped) {
  // No conditions: the first row is edited at once: the column, the
  // relation (Up wraps to the seventh, "$"), the value.
  struct Case {
    const char* what;
    std::vector<int> column_and_relation;
    std::string typed, filter;
  } cases[] = {
      {"Kwota >= 250", {key::Down, key::Enter, key::Down, key::Down, key::Down, key::Down, key::Enter}, "250",
       "KWOTA>=250.00"},
      {"Nazwa contains kow", {key::Enter, key::Up, key::Enter}, "kow", "upper(\"KOW\")$ upper(NAZWA)"},
      {"Data in month 3", {key::Down, key::Down, key::Enter, key::Up, key::Enter}, "3", "3= month(DATA)"},
  };
  for (const Case& c : cases) {
    // Empties the condition lists before each case, so the editor opens on a new first row.
    ZEROTAB();
    for (int k : c.column_and_relation) console_->script_keys({k});
    console_->script_text(c.typed);
    keys({key::Enter, key::End});
    EXPECT_TRUE(DEFWYDF()) << c.what;
    EXPECT_EQ(conditions_from_lists().size(), 1u) << c.what;
    EXPECT_EQ(text_var("DEW_FILTR"), c.filter) << c.what;
  }
  // Esc on the new row's column leaves no condition.
  ZEROTAB();
  // Esc on the column choice drops the new row. End then accepts an empty list and an empty
  // filter.
  keys({key::Esc, key::End});
  EXPECT_TRUE(DEFWYDF());
  EXPECT_TRUE(conditions_from_lists().empty());
  EXPECT_EQ(text_var("DEW_FILTR"), "");
}

// Enter picks the first menu item, "Wykonaj". With no standard for "XX", the old table filter is
// dropped, the master filter (if any) is applied in parentheses, and the defaults are saved to
// XX.DEW.
TEST_F(Options, WykonajWithNoStandardClearsTheFilterAndSavesTheDefaults) {
  rows({{"A", 1}, {"B", 2}});
  struct Case {
    const char* what;
    std::string master, filter;
  } cases[] = {{"no master", "", ""}, {"a master filter", "KWOTA>1", "(KWOTA>1)"}};
  for (const Case& c : cases) {
    fs::remove(work / "XX.DEW");
    std::string old = "NAZWA=\"Z\"";
    table::current().set_filter(table::compile_expression(old), old);
    // The old filter is set again for each case, so each case proves the dialog dropped it.
    console_->script_keys({key::Enter});
    OBWYDR(Value("XX"), Value(c.master));
    EXPECT_FALSE(vars::get("KONIEC").logical()) << c.what;
    EXPECT_EQ(table::current().filter_text(), c.filter) << c.what;
    EXPECT_EQ(vars::get("NZ").text(), "OPC") << c.what;
    // The filter from before the dialog is kept in PAM_FILTR, even though the table no longer has
    // it.
    EXPECT_EQ(vars::get("PAM_FILTR").text(), old) << c.what;
    std::vector<mem::Variable> saved;
    ASSERT_TRUE(mem::parse(file_bytes(work / "XX.DEW"), saved)) << c.what;
    std::map<std::string, std::string> by_name;
    // Only text values are kept. Any other type reads as "", so a wrongly typed entry fails the
    // checks below.
    for (const auto& v : saved) by_name[v.name] = v.value.is_text() ? v.value.text() : "";
    EXPECT_EQ(by_name["DEW_WERS"], "OPC");
    EXPECT_EQ(by_name["DEW_SORT"], " 1");
    EXPECT_EQ(by_name["DEW_FILTR"], "");
    EXPECT_EQ(by_name["DEW_SUM"], "NIE");
    EXPECT_EQ(by_name["DEW_FIL1"], "!");
  }
  // The options' variables are gone with the dialog.
  EXPECT_FALSE(vars::exists("DEW_WERS"));
}

TEST_F(Options, RezygnacjaLeavesFilterAndOrderAsTheyWere) {
  rows({{"A", 1}});
  std::string old = "KWOTA>0";
  table::current().set_filter(table::compile_expression(old), old);
  // Esc, or Left then Enter (Left wraps to the last item), both give up. KONIEC is set, the filter
  // is left alone and no file is saved.
  for (int k : {key::Esc, key::Left}) {
    if (k == key::Left)
      console_->script_keys({key::Left, key::Enter});  // "Rezygnacja", the last item
    else
      console_->script_keys({key::Esc});
    OBWYDR(Value("XX"));
    EXPECT_TRUE(vars::get("KONIEC").logical());
    EXPECT_EQ(table::current().filter_text(), old);
    EXPECT_FALSE(fs::exists(work / "XX.DEW"));
  }
}

TEST_F(Options, TheStandardListLoadsOneAndDelErasesOne) {
  rows({{"KOWALSKI", 150}, {"NOWAK", 50}});
  {
    // Both standards are saved in a scope that closes before the dialog opens. The dialog can see
    // them only by reading the files.
    PrivateScope scope;
    declare_option_variables(scope);
    default_options(true);
    conditions_to_lists({cond(1, "= ", Value("NOWAK"))});
    vars::set("DEW_FILTR", Value(filter_text(conditions_from_lists(), false)));
    ASSERT_TRUE(save_standard("XXNOW.DEW"));
    ASSERT_TRUE(save_standard("XXSTARY.DEW"));
  }
  // "Standard", down to the second file, Del, "TAK": erased, the list again;
  // then the first file, Enter; "Wykonaj".
  console_->script_keys({key::Right, key::Enter, key::Down, key::Down, key::Del});
  // Answers "Kasować?" with the first choice, which erases the file.
  answers = {1};
  // The list comes back after the erase. Enter loads XXNOW.DEW, and its case-insensitive NOWAK
  // filter leaves one record visible.
  console_->script_keys({key::Home, key::Down, key::Enter, key::Left, key::Enter});
  OBWYDR(Value("XX"));
  EXPECT_FALSE(fs::exists(work / "XXSTARY.DEW"));
  EXPECT_TRUE(fs::exists(work / "XXNOW.DEW"));
  ASSERT_FALSE(alerts.empty());
  EXPECT_EQ(alerts.back().text, std::string("Kasować?"_cp));
  EXPECT_EQ(table::current().filter_text(), "upper(NAZWA)= upper(\"NOWAK\")");
  EXPECT_EQ(visible_records(), 1);
}

TEST_F(Options, ZapisWalutaAndPodsumowanieFromTheMenu) {
  rows({{"A", 1}});
  // What the stand-ins saw outlives the test: the registry keeps them.
  auto currencies = std::make_shared<std::vector<std::string>>();
  auto summed = std::make_shared<bool>(false);
  // Offers two currencies, listed by names and then codes. The function that shows the choice uses
  // the codes.
  functions::add("WALUTYLISTA", [](std::span<Value>) -> Value {
    return make_array({make_array({Value("Złoty"_cp), Value("Euro")}), make_array({Value("ZLN"), Value("EUR")}),
                       Value(1)});
  });
  // Each code it is given is recorded. It returns the last one recorded, or "ZLN" if none.
  functions::add("WALWYDRUKU", [currencies](std::span<Value> a) -> Value {
    if (arg(a, 1).is_text()) currencies->push_back(arg(a, 1).text());
    return Value(currencies->empty() ? std::string("ZLN") : currencies->back());
  });
  functions::add("PROGSUMA", [summed](std::span<Value>) -> Value {
    *summed = true;
    return {};
  });
  vars::set("T", Value("E"));
  // "Zapis" with the name "abc"; "Podsumowanie"; "Waluta", the second;
  // then "Wykonaj".
  console_->script_keys({key::Right, key::Right, key::Right, key::Right, key::Right, key::Enter});
  // The standard's name typed after "Zapis". The file becomes the prefix plus the name in upper
  // case: XXABC.DEW.
  console_->script_text("abc");
  console_->script_keys({key::Enter, key::Right, key::Enter, key::Right, key::Enter, key::Home, key::Enter});
  // Picks the second currency, EUR, at "Wybierz walutę wydruku:".
  answers = {2};
  OBWYDR(Value("XX"));
  EXPECT_TRUE(fs::exists(work / "XXABC.DEW"));
  EXPECT_EQ(*currencies, (std::vector<std::string>{"EUR"}));
  ASSERT_FALSE(alerts.empty());
  EXPECT_EQ(alerts.back().text, std::string("Wybierz walutę wydruku:"_cp));
  EXPECT_TRUE(*summed);
  // The summary switch chosen in the menu stays on after the dialog.
  EXPECT_TRUE(WYDLIBSUM(Value(false)));
  // The default standard keeps the summary switch.
  std::vector<mem::Variable> saved;
  ASSERT_TRUE(mem::parse(file_bytes(work / "XX.DEW"), saved));
  bool sum = false;
  for (const auto& v : saved)
    if (v.name == "DEW_SUM") sum = v.value.text() == "TAK";
  EXPECT_TRUE(sum);
}

// Applies a contains-and-amount filter. KOWALSKI (150) and KOWALSKA (300) pass; NOWAK fails both
// conditions.
TEST_F(Options, ThePrinterOutputsFilterDescriptionHeadsTheFirstPage) {
  rows({{"KOWALSKI", 150}, {"NOWAK", 50}, {"KOWALSKA", 300}});
  PrivateScope scope;
  declare_option_variables(scope);
  default_options(true);
  conditions_to_lists({cond(1, "$ ", Value("KOWAL"), "&"), cond(2, ">=", Value(100))});
  vars::set("DEW_FILTR", Value(filter_text(conditions_from_lists(), false)));
  // With T "D", applying the options stores the filter's description, which JAKIFILTR then
  // returns.
  apply_options("");
  EXPECT_EQ(visible_records(), 2);
  // One text per condition. The last has no connector word.
  Value d = JAKIFILTR();
  ASSERT_TRUE(d.is_array());
  ASSERT_EQ(d.arr().size(), 2u);
  EXPECT_EQ(at(d, 1).text(), " Nazwa$ \"KOWAL\"  i ");
  EXPECT_EQ(at(d, 2).text(), " Kwota>=   100.00 ");
  // The first page's title lines show them.
  EXPECT_TRUE(USTAW_SETPRN(Value("OUT.PRN")));
  {
    // N_POCZ reads LW and LS from the caller's scope, so they are declared just for this head.
    PrivateScope report;
    report.declare("LW", Value(1));
    report.declare("LS", Value(1));
    // Only the printer head shows the description. The device is set back to the screen straight
    // after.
    set_output_device(OutputDevice::Printer);
    N_POCZ(Value(80), Value("ZESTAWIENIE"));
    set_output_device(OutputDevice::Screen);
  }
  close_print_channel();
  restore_print_destination({});
  std::string out = file_bytes(work / "OUT.PRN");
  // The description lines fill the 42-wide left title column, below the title and centred the same
  // way.
  EXPECT_NE(out.find("|" + padc("ZESTAWIENIE", 42) + "|"), std::string::npos) << out;
  EXPECT_NE(out.find("|" + padc("Nazwa$ \"KOWAL\"  i", 42) + "|"), std::string::npos) << out;
  EXPECT_NE(out.find("|" + padc("Kwota>=   100.00", 42) + "|"), std::string::npos) << out;
  // Screen output stores no description.
  JAKIFILTR(Value(true));
  // With T "E", applying stores no description. The summary switch, never set in this test, reads
  // false.
  vars::set("T", Value("E"));
  apply_options("");
  EXPECT_TRUE(JAKIFILTR().is_nil());
  EXPECT_FALSE(WYDLIBSUM());
}

}  // namespace
}  // namespace kpr::print_testing
