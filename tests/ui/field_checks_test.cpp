// Field checks and the look-up lists.
#include <gmock/gmock.h>

#include <filesystem>
#include <fstream>

#include "platform/core/functions.h"
#include "platform/core/text_functions.h"
#include "tests/ui/browse_fixture.h"
#include "ui/forms/field_checks.h"
#include "ui/forms.h"
#include "ui/forms/get.h"

namespace kpr {
namespace {

using ::testing::HasSubstr;
using testing::TableUiTest;

class FieldChecks : public TableUiTest {
 protected:
  // A field over a plain value.
  FieldAccess field(Value& v, std::string prompt = "Kod") {
    FieldAccess f = field_access(v);
    f.prompt = std::move(prompt);
    return f;
  }
  static Value key_block() {
    return Value::block([](std::span<Value>) { return table::current().get("KOD"); });
  }
};

TEST_F(FieldChecks, NkontrdPassesOnTheRecordsOwnValueAndRefusesADuplicate) {
  make_table({"AB001", "AB002", "AC001"});
  table::current().go_to(rec_of("AB002"));
  struct Case {
    std::string value;
    bool new_record;
    bool by_key_block;
    bool passes;
  };
  for (const Case& c : std::vector<Case>{{"AB002 ", false, false, true},
                                         {"AB002 ", false, true, true},
                                         {"AB001 ", false, false, false},
                                         {"AB001 ", false, true, false},
                                         {"AB002 ", true, false, false},
                                         {"AB002 ", true, true, false},
                                         {"ZZ001 ", true, false, true},
                                         {"ZZ001 ", false, true, true}}) {
    SCOPED_TRACE(c.value + (c.new_record ? " new" : "") + (c.by_key_block ? " block" : " order"));
    con->shown.clear();
    if (!c.passes) con->script_keys({key::Enter});
    Value v(c.value);
    FieldAccess f = field(v);
    EXPECT_EQ(NKONTRD(f, c.new_record, c.by_key_block ? key_block() : Value(1)), c.passes);
    if (!c.passes) {
      EXPECT_THAT(con->shown_with("Powtórzenie"), HasSubstr("Powtórzenie wartości pola!"));
    }
    // Order and record are back.
    EXPECT_EQ(table::current().recno(), rec_of("AB002"));
    EXPECT_EQ(table::current().order(), 1);
  }
}

TEST_F(FieldChecks, NkontrdSeesAnExistingDuplicateBehindTheEditedRecord) {
  make_table({"AB001", "AB001"});
  table::current().go_to(1);
  Value v("AB001 ");
  FieldAccess f = field(v);
  con->script_keys({key::Enter});
  EXPECT_FALSE(NKONTRD(f, false, Value(1)));
}

TEST_F(FieldChecks, NkontrdByNameWorksOnAGetSetBlock) {
  make_table({"AB001", "AB002"});
  table::current().go_to(rec_of("AB001"));
  Value store("AB001 ");
  Value block = Value::block([&store](std::span<Value> a) {
    if (!a.empty()) store = a[0];
    return store;
  });
  std::vector<Value> args{block, Value(false), Value(1)};
  EXPECT_TRUE(functions::call("NKONTRD", args).logical());
}

TEST_F(FieldChecks, ChecksByNameTakeAFormField) {
  make_table({"AB001", "AB002"});
  table::current().go_to(rec_of("AB001"));
  Value store("AB002 ");
  Value block = Value::block([&store](std::span<Value> a) {
    if (!a.empty()) store = a[0];
    return store;
  });
  Value get = new_get(5, 10, block, "KOD");
  std::vector<Value> args{get, Value(false), Value(1)};
  con->script_keys({key::Enter});
  EXPECT_FALSE(functions::call("NKONTRD", args).logical());
  store = Value("   ");
  std::vector<Value> empty{get};
  con->script_keys({key::Enter});
  EXPECT_FALSE(functions::call("NKONTRW", empty).logical());
  EXPECT_THAT(con->shown_with("Pole musi"), HasSubstr("Pole musi być wypełnione!"));
}

TEST_F(FieldChecks, NkontrwRefusesAnEmptyValueWithTheRightMessage) {
  Value empty("   ");
  FieldAccess f = field(empty);
  con->script_keys({key::Enter});
  EXPECT_FALSE(NKONTRW(f));
  EXPECT_THAT(con->shown_with("Pole musi"), HasSubstr("Pole musi być wypełnione!"));
  Value filled("x");
  FieldAccess g = field(filled);
  auto to_empty = Value::block([](std::span<Value>) { return Value(""); });
  con->script_keys({key::Enter});
  EXPECT_FALSE(NKONTRW(g, to_empty));
  EXPECT_THAT(con->shown_with("Wprowadzono"), HasSubstr("Wprowadzono błędne/niepełne dane!"));
  con->script_keys({key::Enter});
  EXPECT_FALSE(NKONTRW(f, {}, Value("Podaj kod")));
  EXPECT_THAT(con->shown_with("Podaj kod"), HasSubstr("Podaj kod"));
  EXPECT_TRUE(NKONTRW(g));
}

TEST_F(FieldChecks, NkontrrWantsTheValueInTheTable) {
  make_table({"AB001", "AC001"});
  table::current().set_order(0);
  Value present("AC001 ");
  FieldAccess f = field(present);
  EXPECT_TRUE(NKONTRR(f, Value(1)));
  EXPECT_EQ(table::current().order(), 0);
  Value missing("XY001 ");
  FieldAccess g = field(missing);
  con->script_keys({key::Enter});
  EXPECT_FALSE(NKONTRR(g, key_block()));
  EXPECT_THAT(con->shown_with("Brak XY001"), HasSubstr("Brak XY001"));
  con->script_keys({key::Enter});
  auto message = Value::block([](std::span<Value> a) { return Value("Nie ma " + std::string(alltrim(a[0].text()))); });
  EXPECT_FALSE(NKONTRR(g, Value(1), {}, message));
  EXPECT_THAT(con->shown_with("Nie ma XY001"), HasSubstr("Nie ma XY001"));
}

TEST_F(FieldChecks, ValidfileMessagesStayOnTheStatusLine) {
  Value name("BRAK        ");
  FieldAccess f = field(name);
  EXPECT_FALSE(VALIDFILE(f, {}, true, 2));
  EXPECT_THAT(con->screen_text(24), HasSubstr("Brak zbioru BRAK.DBF"));
  EXPECT_EQ(name.text(), "BRAK.DBF    ");  // the extension went into the field
  EXPECT_GE(con->bells(), 1);

  Value wild("A*.DBF");
  FieldAccess w = field(wild);
  EXPECT_FALSE(VALIDFILE(w));
  EXPECT_THAT(con->screen_text(24), HasSubstr("Nazwa zbioru nie może zawierać znaków \"*\" i \"?\" !!!"));

  Value empty("");
  FieldAccess e = field(empty);
  EXPECT_FALSE(VALIDFILE(e, {}, true));
  EXPECT_THAT(con->screen_text(24), HasSubstr("Nazwa zbioru nie może być pusta"));
  // A later success clears the line.
  EXPECT_TRUE(VALIDFILE(e, {}, false));
  EXPECT_EQ(std::string(rtrim(con->screen_text(24))), "");
}

TEST_F(FieldChecks, ValidfileInAFormKeepsTheCursorInTheFieldWithTheMessage) {
  Value store("            ");
  Value block = Value::block([&store](std::span<Value> a) {
    if (!a.empty()) store = a[0];
    return store;
  });
  Value post = Value::block([](std::span<Value>) {
    std::vector<Value> args{Value("DBF"), Value(true), Value(2)};
    return functions::call("VALIDFILE", args);
  });
  con->set_cursor(5, 10);
  Value field = NORMALGET(block, "PLIK", "", post);
  Value form = make_array({field});
  // Enter on a missing file is refused; the form is left with Esc.
  con->script_text("BRAK");
  con->script_keys({key::Enter, key::Esc});
  READMODAL(form);
  EXPECT_THAT(con->shown.back(), HasSubstr("Brak zbioru BRAK.DBF"));
  EXPECT_EQ(last_form_exit_state(), exit_state::Escape);
}

TEST_F(FieldChecks, ValidfileCreatableLeavesNoFileAndNewvalidfileAnswersCodes) {
  Value name("C:\\NOWY.TXT");
  FieldAccess f = field(name);
  EXPECT_TRUE(VALIDFILE(f, Value("TXT"), true, 1));
  EXPECT_FALSE(std::filesystem::exists(dir_ + "/NOWY.TXT"));
  EXPECT_EQ(NEWVALIDFILE(f, {}, true, 3), 0);
  EXPECT_TRUE(std::filesystem::exists(dir_ + "/NOWY.TXT"));
  EXPECT_EQ(NEWVALIDFILE(f, {}, true, 2), 0);
  Value missing("C:\\BRAK\\X.DBF");
  FieldAccess m = field(missing);
  EXPECT_EQ(NEWVALIDFILE(m, {}, true, 2), 4);
  EXPECT_EQ(NEWVALIDFILE(m, {}, true, 1), 3);
  Value wild("?.DBF"), empty("");
  FieldAccess w = field(wild), e = field(empty);
  EXPECT_EQ(NEWVALIDFILE(w), 2);
  EXPECT_EQ(NEWVALIDFILE(e, {}, true), 1);
  EXPECT_EQ(NEWVALIDFILE(e, {}, false), 0);
  EXPECT_EQ(con->bells(), 0);
}

TEST_F(FieldChecks, XtypeAnswersTheTypeOrU) {
  struct Case {
    Value text;
    std::string type;
  };
  for (const Case& c : std::vector<Case>{{Value("1+1"), "N"},
                                         {Value("'a'+'b'"), "C"},
                                         {Value("DATE()"), "D"},
                                         {Value(".T."), "L"},
                                         {Value("'a'+1"), "U"},
                                         {Value("1+"), "U"},
                                         {Value(""), "U"},
                                         {Value(5), "U"}})
    EXPECT_EQ(XTYPE(c.text), c.type) << (c.text.is_text() ? c.text.text() : "non-text");
  con->script_keys({key::Enter});
  EXPECT_EQ(XTYPE(Value("  "), true), "U");
  EXPECT_THAT(con->shown_with("Wyrażenie"), HasSubstr("Wyrażenie puste !"));
  con->script_keys({key::Enter});
  EXPECT_EQ(XTYPE(Value(1), true), "U");
  EXPECT_THAT(con->shown_with("Błąd typu"), HasSubstr("Błąd typu wyrażenia !"));
}

TEST_F(FieldChecks, ChkgenfnameReplacesEveryCharacterAFileNameCannotHold) {
  struct Case {
    Value text, sub;
    std::string out;
  };
  for (const Case& c : std::vector<Case>{{Value("a*b?c"), Value(), "a_b_c"},
                                         {Value("x/y\\z:w\"v<u>t|s"), Value(), "x_y_z_w_v_u_t_s"},
                                         {Value("a*b"), Value("-+"), "a-b"},
                                         {Value("a*b"), Value(""), "a_b"},
                                         {Value("plik.txt"), Value(), "plik.txt"},
                                         {Value(""), Value(), ""},
                                         {Value(12), Value(), ""}})
    EXPECT_EQ(CHKGENFNAME(c.text, c.sub), c.out);
  std::vector<Value> args{Value("a*b?c")};
  EXPECT_EQ(functions::call("CHKGENFNAME", args).text(), "a_b_c");
}

// --- Look-up lists ---------------------------------------------------------

class LookupLists : public TableUiTest {
 protected:
  LookupArgs lookup(std::string prefix, bool always = false) {
    LookupArgs a;
    a.display = Value::block([](std::span<Value>) { return Value(table::current().get("KOD").text() + " " +
                                                                  table::current().get("NAZWA").text()); });
    a.heading = Value("Kod    Nazwa");
    a.order = Value(1);
    a.prefix = Value(std::move(prefix));
    a.title = Value("Wybierz");
    a.list_always = always;
    return a;
  }
};

TEST_F(LookupLists, OneRecordInScopeIsTakenWithoutAList) {
  make_table({"AB001", "AC001", "AC002"});
  EXPECT_EQ(MYDBLIST(lookup("AB")), 2);
  EXPECT_EQ(current_code(), "AB001 ");
  EXPECT_TRUE(con->shown.empty());
  con->script_keys({key::Enter});
  EXPECT_EQ(MYDBLIST(lookup("AB", true)), 1);
  EXPECT_THAT(con->shown_with("Wybierz"), HasSubstr("AB001"));
}

TEST_F(LookupLists, ListChoosesTheRecordAndEscGoesBack) {
  make_table({"AB001", "AC001", "AC002", "BA001"});
  table::current().go_to(rec_of("BA001"));
  con->script_keys({key::Down, key::Enter});
  EXPECT_EQ(MYDBCHOOSE(lookup("AC")), long(rec_of("AC002")));
  std::string shown = con->shown_with("Wybierz");
  EXPECT_THAT(shown, HasSubstr("Kod    Nazwa"));
  EXPECT_THAT(shown, Not(HasSubstr("BA001")));
  table::current().go_to(rec_of("BA001"));
  con->script_keys({key::Esc});
  EXPECT_EQ(MYDBLIST(lookup("AC")), 0);
  EXPECT_EQ(current_code(), "BA001 ");
  EXPECT_EQ(MYDBLIST(lookup("ZZ")), 3);
  EXPECT_EQ(current_code(), "BA001 ");
  EXPECT_EQ(con->dialog_depth(), 0);
}

TEST_F(LookupLists, IncrementalSearchInTheList) {
  make_table({"AB001", "AB002", "AC001", "AC002"});
  LookupArgs a = lookup("A", true);
  a.search_length = 5;
  con->script_text("c0");
  con->script_keys({key::Enter});
  EXPECT_EQ(MYDBLIST(a), 1);
  EXPECT_EQ(current_code(), "AC001 ");
}

TEST_F(LookupLists, MydbsearchEndsTheFormOnAChoiceAndTellsAnEmptyScope) {
  make_table({"AB001", "AC001", "AC002"});
  Value v("AC   ");
  FieldAccess f = field_access(v);
  f.prompt = "Kod";
  f.exit_key = key::Enter;
  bool ended = false;
  f.end_form = [&] { ended = true; };
  LookupArgs untitled = lookup("");
  untitled.title = Value();
  con->script_keys({key::Enter});
  EXPECT_TRUE(MYDBSEARCH(f, untitled));
  EXPECT_TRUE(ended);
  EXPECT_THAT(con->shown_with("Rezultat"), HasSubstr("Rezultat wyszukiwania dla Kod AC"));

  Value none("QQ");
  FieldAccess g = field_access(none);
  g.prompt = "Kod";
  g.exit_key = key::Enter;
  con->script_keys({key::Enter});
  EXPECT_TRUE(MYDBSEARCH(g, lookup("")));
  EXPECT_THAT(con->shown_with("Brak danych"), HasSubstr("Brak danych dla podanego zakresu Kod QQ"));
  // Left with another key, nothing happens.
  g.exit_key = key::Down;
  EXPECT_TRUE(MYDBSEARCH(g, lookup("")));
}

TEST_F(LookupLists, MydbdefaultPutsTheChosenValueIntoTheField) {
  make_table({"AB001", "AC001", "AC002"});
  Value v("AC");
  FieldAccess f = field_access(v);
  f.prompt = "Kod";
  Value value = Value::block([](std::span<Value>) { return table::current().get("NAZWA"); });
  LookupArgs untitled = lookup("");
  untitled.title = Value();
  con->script_keys({key::Down, key::Enter});
  EXPECT_TRUE(MYDBDEFAULT(f, value, untitled));
  EXPECT_EQ(std::string(rtrim(v.text())), "Nazwa AC002");
  EXPECT_THAT(con->shown_with("Podpowiedź"), HasSubstr("Podpowiedź dla Kod AC"));
  Value none("QQ");
  FieldAccess g = field_access(none);
  int bells = con->bells();
  EXPECT_FALSE(MYDBDEFAULT(g, value, lookup("")));
  EXPECT_GT(con->bells(), bells);
}

}  // namespace
}  // namespace kpr
