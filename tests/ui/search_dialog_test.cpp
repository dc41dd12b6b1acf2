// The search dialog through the in-memory console: a tiny table "TW" (KOD,
// NAZWA) indexed on each, a form of two fields, scripted keys.
#include <gmock/gmock.h>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "data/table_helpers.h"
#include "platform/core/cp852.h"
#include "platform/core/dates.h"
#include "platform/core/functions.h"
#include "platform/core/settings.h"
#include "platform/core/text_functions.h"
#include "platform/expr/expr.h"
#include "platform/table/table_functions.h"
#include "platform/table/work_area.h"
#include "platform/text/codepage.h"
#include "tests/ui/browse_fixture.h"
#include "ui/screen/alert.h"
#include "ui/forms.h"
#include "ui/registers/search_dialog.h"

namespace kpr {
namespace {

using ::testing::HasSubstr;

// A value that tries to end every kind of literal and add a condition.
const std::string kTricky = "a\"'].or..t.";

class SearchDialogTest : public testing::TableUiTest {
 protected:
  void SetUp() override {
    TableUiTest::SetUp();
    settings_ = settings();
    char buf[4096];
    cwd_ = getcwd(buf, sizeof buf) ? buf : "/tmp";
    ASSERT_EQ(chdir(dir_.c_str()), 0);
    table::register_table_functions();
    register_form_functions();
    register_search_dialog_functions();
    form_settings() = FormSettings{};
    settings().exact = false;
  }
  void TearDown() override {
    table::close_all();
    (void)!chdir(cwd_.c_str());
    settings() = settings_;
    TableUiTest::TearDown();
  }

  // TW in area 1: KOD C 6, NAZWA C 20, DATA D (empty), orders 1 KOD and 2 NAZWA, order 1
  // controlling, on the first record.
  void make_tw(const std::vector<std::pair<std::string, std::string>>& rows) {
    table::create("C:\\TW.DBF", {{"KOD", 'C', 6, 0}, {"NAZWA", 'C', 20, 0}, {"DATA", 'D', 8, 0}});
    ASSERT_TRUE(table::use("C:\\TW.DBF", "TW", true));
    table::Area& a = table::current();
    for (const auto& [kod, nazwa] : rows) {
      ASSERT_TRUE(a.append_blank());
      a.put("KOD", Value(kod));
      a.put("NAZWA", Value(nazwa));
    }
    a.commit();
    for (auto [key, file] : {std::pair{"KOD", "C:\\TW1.NTX"}, std::pair{"NAZWA", "C:\\TW2.NTX"}}) {
      table::IndexSpec s;
      s.key_text = key;
      a.build_order(file, s);
    }
    a.clear_orders();
    ASSERT_TRUE(a.add_order("C:\\TW1.NTX"));
    ASSERT_TRUE(a.add_order("C:\\TW2.NTX"));
    a.set_order(1);
    a.go_top();
  }
  void make_default_tw() {
    make_tw({{"A1", "Alfa"}, {"AB1", "Zeta"}, {"AB2", "Beta"}, {"B1", "Gamma"}, {"C1", kTricky}, {"C2", "a"}});
  }

  // The two fields of the form: code (row 0) and name (row 1), or for a
  // range the code from and to.
  struct Form {
    std::shared_ptr<Value> first = std::make_shared<Value>(std::string(6, ' '));
    std::shared_ptr<Value> second;
    Value fields;
  };
  static Form code_and_name() {
    Form f;
    f.second = std::make_shared<Value>(std::string(20, ' '));
    f.fields = make_array({ALERTGET(cell_block(f.first), "KOD", "", {}, {}, Value("Kod  :"), {}, {}, {}, 0, 1),
                           ALERTGET(cell_block(f.second), "NAZWA", "", {}, {}, Value("Nazwa:"), {}, {}, {}, 1, 1)});
    return f;
  }
  static Form code_range() {
    Form f;
    f.second = std::make_shared<Value>(std::string(6, ' '));
    f.fields = make_array({ALERTGET(cell_block(f.first), "OD", "", {}, {}, Value("Od kodu:"), {}, {}, {}, 0, 1),
                           ALERTGET(cell_block(f.second), "DO", "", {}, {}, Value("Do kodu:"), {}, {}, {}, 0, 20)});
    return f;
  }
  static Value def(const char* expression, int order, bool range_start, double weight) {
    return make_array({Value(expression), Value(order), Value(range_start), Value(weight)});
  }
  static SearchArgs args(const Form& f, Value definitions) {
    SearchArgs s;
    s.fields = f.fields;
    s.definitions = std::move(definitions);
    s.order_choice = make_array({make_array({Value("Kod"), Value("Nazwa")}), make_array({Value(1), Value(2)}), Value(1)});
    s.order_keys = make_array({Value("TW->KOD"), Value("TW->NAZWA")});
    s.columns = make_array({make_array({Value("Kod"), Value("TW->KOD")}), make_array({Value("Nazwa"), Value("TW->NAZWA")})});
    return s;
  }

  static std::string code() { return std::string(rtrim(table::area(1).get("KOD").text())); }
  // The temporary result indexes left in the current directory.
  static std::vector<std::string> temp_indexes() {
    std::vector<std::string> out;
    if (DIR* d = opendir(".")) {
      while (dirent* e = readdir(d))
        if (std::string(e->d_name).rfind("$ft", 0) == 0) out.push_back(e->d_name);
      closedir(d);
    }
    return out;
  }
  bool browse_shown() const { return !con->shown_with("Wybierz pozycję").empty(); }

  std::string cwd_;
  Settings settings_;
};

TEST_F(SearchDialogTest, OneMatchIsPickedWithoutABrowse) {
  make_default_tw();
  table::area(1).set_order(2);
  Form f = code_and_name();
  con->script_text("B1");
  con->script_keys({key::PgDn});
  EXPECT_TRUE(SZUKAJ_OG(args(f, make_array({def("TW->KOD", 1, false, 0.5), def("TW->NAZWA", 2, false, 0.5)}))));
  EXPECT_EQ(code(), "B1");
  EXPECT_FALSE(browse_shown());
  EXPECT_EQ(con->script_left(), 0u);
  // The table keeps its indexes and order; the result index is gone.
  table::Area& a = table::area(1);
  EXPECT_EQ(a.order_count(), 2);
  EXPECT_EQ(a.order(), 2);
  EXPECT_TRUE(temp_indexes().empty());
  EXPECT_EQ(f.fields.arr().size(), 2u);  // the order drop-down left the list
}

// A register keeps its field list for every search: the list comes back as
// it was given, and the next search shows the same form.
TEST_F(SearchDialogTest, TheFieldListComesBackAsItWasGiven) {
  make_default_tw();
  Form f = code_and_name();
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    con->shown.clear();
    con->script_text(round == 0 ? "B1" : "C2");
    con->script_keys({key::PgDn});
    EXPECT_TRUE(SZUKAJ_OG(args(f, make_array({def("TW->KOD", 1, false, 0.5), def("TW->NAZWA", 2, false, 0.5)}))));
    EXPECT_EQ(code(), round == 0 ? "B1" : "C2");
    EXPECT_EQ(f.fields.arr().size(), 2u);
    EXPECT_EQ(as_get(at(f.fields, 1))->prompt(), "Kod  :");
    EXPECT_EQ(as_get(at(f.fields, 2))->prompt(), "Nazwa:");
    std::string form = con->shown_with("Podaj parametry wyszukiwania.");
    EXPECT_THAT(form, HasSubstr(">Kod  :"));
    EXPECT_EQ(form.find(">>"), std::string::npos);
    *f.first = Value(std::string(6, ' '));
  }
}

TEST_F(SearchDialogTest, NoMatchShowsTheMessageAndTheFormReturns) {
  make_default_tw();
  Form f = code_and_name();
  con->script_text("ZZ");
  con->script_keys({key::PgDn, key::Enter, key::Esc});
  EXPECT_FALSE(SZUKAJ_OG(args(f, make_array({def("TW->KOD", 1, false, 0.5), def("TW->NAZWA", 2, false, 0.5)}))));
  EXPECT_FALSE(con->shown_with("Brak rekordów spełniających warunki.").empty());
  // The form came back after the message, still holding the typed code.
  size_t message = 0, form_again = 0;
  for (size_t i = 0; i < con->shown.size(); ++i) {
    if (con->shown[i].find("Brak rekordów") != std::string::npos) message = i;
    if (message && i > message && con->shown[i].find("Brak rekordów") == std::string::npos &&
        con->shown[i].find("Kod  :ZZ") != std::string::npos)
      form_again = i;
  }
  EXPECT_GT(form_again, message);
  EXPECT_EQ(con->script_left(), 0u);
  EXPECT_TRUE(temp_indexes().empty());
}

TEST_F(SearchDialogTest, EscRestoresTheAreaAndErasesTheResultIndex) {
  make_default_tw();
  table::Area& a = table::area(1);
  a.set_filter({}, "KOD <> 'ZZ'");
  a.set_order(2);
  a.go_to(3);
  Value indexes_before = INFOIND();
  Form f = code_and_name();
  // "AB" matches two codes: the browse opens, Esc goes back to the form,
  // Esc leaves it.
  con->script_text("AB");
  con->script_keys({key::PgDn, key::Esc, key::Esc});
  EXPECT_FALSE(SZUKAJ_OG(args(f, make_array({def("TW->KOD", 1, false, 0.5), def("TW->NAZWA", 2, false, 0.5)}))));
  EXPECT_TRUE(browse_shown());
  EXPECT_EQ(con->script_left(), 0u);
  EXPECT_EQ(a.recno(), 3u);
  EXPECT_EQ(a.order(), 2);
  EXPECT_EQ(a.filter_text(), "KOD <> 'ZZ'");
  Value indexes_after = INFOIND();
  ASSERT_EQ(indexes_after.arr().size(), indexes_before.arr().size());
  for (size_t i = 1; i <= indexes_before.arr().size(); ++i) EXPECT_EQ(at(indexes_after, i).text(), at(indexes_before, i).text());
  EXPECT_TRUE(temp_indexes().empty());
  EXPECT_FALSE(settings().exact);
}

TEST_F(SearchDialogTest, EscOnTheBrowseKeepsTheValuesAndAPickEndsTheDialog) {
  make_default_tw();
  settings().exact = true;
  Form f = code_and_name();
  con->script_text("AB");
  con->script_keys({key::PgDn, key::Esc, key::PgDn, key::Down, key::Enter});
  EXPECT_TRUE(SZUKAJ_OG(args(f, make_array({def("TW->KOD", 1, false, 0.5), def("TW->NAZWA", 2, false, 0.5)}))));
  EXPECT_EQ(code(), "AB2");
  EXPECT_EQ(con->script_left(), 0u);
  EXPECT_TRUE(settings().exact);  // back as it was
  EXPECT_TRUE(temp_indexes().empty());
  // The browse listed only the two matches.
  std::string browse = con->shown_with("Wybierz pozycję");
  EXPECT_THAT(browse, HasSubstr("Zeta"));
  EXPECT_EQ(browse.find("Gamma"), std::string::npos);
}

// Without a window the browse is centred over its columns (6 + 20
// characters wide, each plus one) with a row per record; while it is open
// the result index exists, afterwards it is gone.
TEST_F(SearchDialogTest, TheBrowseIsCentredAndTheResultIndexLivesOnlyWhileNeeded) {
  make_default_tw();
  Form f = code_and_name();
  SearchArgs s = args(f, make_array({def("TW->KOD", 1, false, 0.5), def("TW->NAZWA", 2, false, 0.5)}));
  size_t temp_while_shown = 0;
  s.columns.arr().push_back(make_array({Value("T"), Value::block([&](std::span<Value>) {
                                          temp_while_shown = std::max(temp_while_shown, temp_indexes().size());
                                          return Value("x");
                                        })}));
  con->script_text("AB");
  con->script_keys({key::PgDn, key::Esc, key::Esc});
  EXPECT_FALSE(SZUKAJ_OG(s));
  EXPECT_EQ(temp_while_shown, 1u);
  EXPECT_TRUE(temp_indexes().empty());
  std::vector<std::string> rows = testing::cell_rows(con->shown_with("Wybierz pozycję"));
  ASSERT_GT(rows.size(), 13u);
  // width 7 + 21 + 2 = 30: left (80 - 30 - 2) / 2 = 24; six records: top
  // (25 - 8 - 6) / 2 rounded = 6, + 4.
  EXPECT_THAT(rows[10], HasSubstr(std::string("Wybierz pozycję"_cp)));
  EXPECT_EQ(rows[11].find("Kod"), 25u);
  EXPECT_EQ(rows[12].substr(25, 3), "AB1");
}

// A typed value holding every quote and a condition of its own matches only
// the record that holds it, whether it leads the scan (WHILE and seek), is
// tested record by record (FOR) or is a wildcard pattern.
TEST_F(SearchDialogTest, TypedQuotesAndConditionsMatchOnlyLiterally) {
  struct Case {
    std::string typed;
    double weight;
    const char* expected;
  };
  for (const Case& c : {Case{kTricky, 0.5, "C1"}, Case{kTricky, 0, "C1"}, Case{"*\"'].or..t.", 0, "C1"},
                        Case{"a\"", 0.5, "C1"}, Case{"a\"'", 0, "C1"}, Case{"a]", 0, ""}}) {
    SCOPED_TRACE(c.typed + " weight " + std::to_string(c.weight));
    make_default_tw();
    Form f = code_and_name();
    con->shown.clear();
    con->script_keys({key::Down});
    con->script_text(c.typed);
    con->script_keys({key::PgDn});
    if (!*c.expected) con->script_keys({key::Enter, key::Esc});
    bool picked = SZUKAJ_OG(args(f, make_array({def("TW->KOD", 1, false, 0.5), def("TW->NAZWA", 2, false, c.weight)})));
    EXPECT_EQ(picked, *c.expected != 0);
    if (picked) {
      EXPECT_EQ(code(), c.expected);
    }
    EXPECT_FALSE(browse_shown());
    EXPECT_EQ(con->script_left(), 0u);
    EXPECT_TRUE(temp_indexes().empty());
    table::close_all();
  }
}

TEST_F(SearchDialogTest, RangeModeLeavesTheTableOrderedAndLimited) {
  make_default_tw();
  Form f = code_range();
  SearchArgs s = args(f, make_array({def("TW->KOD", 1, true, 0.5), def("TW->KOD", 1, false, 0.5)}));
  s.mode = Value(true);
  Value range_text;
  s.range_text = &range_text;
  // From AB to AB, ordered by name (the second entry of the drop-down).
  con->script_text("AB");
  con->script_keys({key::Down});
  con->script_text("AB");
  con->script_keys({key::Down, key::Space, key::Down, key::Enter, key::PgDn});
  EXPECT_TRUE(SZUKAJ_OG(s));
  EXPECT_EQ(con->script_left(), 0u);
  EXPECT_FALSE(con->shown_with("Określ zakres wydruku.").empty());
  table::Area& a = table::current();
  EXPECT_EQ(table::current_area(), 1);
  ASSERT_EQ(a.order_count(), 1);
  EXPECT_THAT(a.order_path(1), HasSubstr("szukrob.ntx"));
  std::vector<std::string> seen;
  for (; !a.eof(); a.skip(1)) seen.push_back(code());
  EXPECT_EQ(seen, (std::vector<std::string>{"AB2", "AB1"}));  // Beta before Zeta
  EXPECT_EQ(range_text.text(), ">Od kodu:AB >Do kodu:AB ");
}

// By name, as the registers call it: the range text comes back through the
// thirteenth argument.
TEST_F(SearchDialogTest, ByNameTheRangeTextIsWrittenBack) {
  make_default_tw();
  Form f = code_range();
  SearchArgs s = args(f, make_array({def("TW->KOD", 1, true, 0.5), def("TW->KOD", 1, false, 0.5)}));
  std::vector<Value> call = {s.fields, s.definitions, s.order_choice, s.order_keys, s.columns, Value(false),
                             Value(true), {}, {}, {}, {}, Value(1), Value()};
  con->script_text("B");
  con->script_keys({key::PgDn});
  EXPECT_TRUE(functions::call("SZUKAJ_OG", call).logical());
  EXPECT_EQ(call[12].text(), ">Od kodu:B ");
  std::vector<std::string> seen;
  for (table::Area& a = table::current(); !a.eof(); a.skip(1)) seen.push_back(code());
  EXPECT_EQ(seen, (std::vector<std::string>{"B1", "C1", "C2"}));
}

TEST_F(SearchDialogTest, RangeModeEscLeavesTheTableAsItWas) {
  make_default_tw();
  table::Area& a = table::area(1);
  a.go_to(4);
  Form f = code_range();
  SearchArgs s = args(f, make_array({def("TW->KOD", 1, true, 0.5), def("TW->KOD", 1, false, 0.5)}));
  s.mode = Value(true);
  con->script_keys({key::Esc});
  EXPECT_FALSE(SZUKAJ_OG(s));
  EXPECT_EQ(a.order_count(), 2);
  EXPECT_EQ(a.order(), 1);
  EXPECT_EQ(a.recno(), 4u);
}

// Tab on a field puts a look-up's choice into it: a browse over the result
// columns when one of them shows the field, the field's own pick list when
// its definition has one.
TEST_F(SearchDialogTest, FieldsGetLookUpsFromTheColumnsOrTheirDefinition) {
  make_default_tw();
  Form f = code_and_name();
  // The code from the browse (second row in code order), then the search.
  con->script_keys({key::Tab, key::Down, key::Enter, key::PgDn});
  EXPECT_TRUE(SZUKAJ_OG(args(f, make_array({def("TW->KOD", 1, false, 0.5), def("TW->NAZWA", 2, false, 0.5)}))));
  EXPECT_EQ(f.first->text(), "AB1   ");
  EXPECT_EQ(code(), "AB1");
  EXPECT_EQ(con->script_left(), 0u);

  // The name from its pick list: one name begins with Z, it is taken at once.
  Form g = code_and_name();
  Value name_def = def("TW->NAZWA", 2, false, 0.5);
  name_def.arr().resize(kSearchSize);
  at_ref(name_def, kSearchLookupDisplay) = Value::block([](std::span<Value>) { return table::current().get("NAZWA"); });
  at_ref(name_def, kSearchLookupHeading) = Value("Nazwa");
  SearchArgs s = args(g, make_array({def("TW->KOD", 1, false, 0.5), name_def}));
  s.columns = make_array({make_array({Value("Kod"), Value("TW->KOD")})});
  con->script_keys({key::Down});
  con->script_text("Z");
  con->script_keys({key::Tab, key::PgDn});
  EXPECT_TRUE(SZUKAJ_OG(s));
  EXPECT_EQ(std::string(rtrim(g.second->text())), "Zeta");
  EXPECT_EQ(code(), "AB1");
  EXPECT_EQ(con->script_left(), 0u);
}

// A field without an index whose column is already the first one keeps it
// there; the pick still fills the field from that column, not from the one
// beside it.
TEST_F(SearchDialogTest, ABrowseLookUpFillsTheFieldFromItsOwnColumn) {
  make_default_tw();
  Form f = code_and_name();
  SearchArgs s = args(f, make_array({def("TW->KOD", 0, false, 0), def("TW->NAZWA", 2, false, 0.5)}));
  // The browse from the top in code order: the second row is AB1 (Zeta).
  con->script_keys({key::Tab, key::Down, key::Enter, key::PgDn});
  EXPECT_TRUE(SZUKAJ_OG(s));
  EXPECT_EQ(f.first->text(), "AB1   ");
  EXPECT_EQ(code(), "AB1");
  EXPECT_EQ(con->script_left(), 0u);
  // The column showing the field stayed first in the look-up.
  std::vector<std::string> rows = testing::dump_rows(con->shown_with("Zeta"));
  bool kod_first = false;
  for (const std::string& r : rows)
    if (size_t k = r.find("Kod"); k != std::string::npos) kod_first = r.find("Nazwa") > k;
  EXPECT_TRUE(kod_first);
}

TEST_F(SearchDialogTest, WithTheLookUpFlagAFieldListsItsOwnValues) {
  make_default_tw();
  Form f = code_and_name();
  SearchArgs s = args(f, make_array({def("TW->KOD", 1, false, 0.5), def("TW->NAZWA", 2, false, 0.5)}));
  s.columns = make_array({make_array({Value("Kod"), Value("TW->KOD")})});
  s.lookup = true;
  con->script_keys({key::Down});
  con->script_text("G");
  con->script_keys({key::Tab, key::PgDn});
  EXPECT_TRUE(SZUKAJ_OG(s));
  EXPECT_EQ(std::string(rtrim(f.second->text())), "Gamma");
  EXPECT_EQ(code(), "B1");
  // The prompts tell the indexed fields.
  EXPECT_THAT(con->shown_with("Podaj parametry wyszukiwania."), HasSubstr(">Kod  :"));
}

// A forced field keeps the table's order: the before-seek block chooses it.
TEST_F(SearchDialogTest, AForcedFieldSeeksInTheOrderTheBeforeSeekBlockSets) {
  for (bool set_order : {false, true}) {
    SCOPED_TRACE(set_order);
    make_default_tw();
    Form f = code_and_name();
    SearchArgs s = args(f, make_array({def("TW->KOD", 1, false, 0.5), def("TW->NAZWA", 2, false, kForcedWeight)}));
    size_t seen_fields = 0;
    s.before_seek = Value::block([&](std::span<Value> a) -> Value {
      seen_fields = a.empty() ? 0 : a[0].arr().size();
      if (set_order) table::current().set_order(2);
      return {};
    });
    con->script_keys({key::Down});
    con->script_text("Zeta");
    con->script_keys({key::PgDn});
    if (!set_order) con->script_keys({key::Enter, key::Esc});
    EXPECT_EQ(SZUKAJ_OG(s), set_order);
    EXPECT_EQ(seen_fields, 3u);  // the fields and the order drop-down
    if (set_order) {
      EXPECT_EQ(code(), "AB1");
    }
    EXPECT_EQ(table::area(1).order(), 1);
    EXPECT_EQ(con->script_left(), 0u);
    table::close_all();
  }
}

// The search runs in the area given while another one is selected: that
// one is selected again afterwards and the searched table stands on the
// pick; the extra FOR text narrows the matches.
TEST_F(SearchDialogTest, SearchInAnotherAreaComesBackToTheSelectedOne) {
  make_default_tw();
  table::select(4);
  table::create("C:\\INNA.DBF", {{"A", 'C', 1, 0}});
  ASSERT_TRUE(table::use("C:\\INNA.DBF", "INNA", true));
  Form f = code_and_name();
  SearchArgs s = args(f, make_array({def("TW->KOD", 1, false, 0.5), def("TW->NAZWA", 2, false, 0.5)}));
  s.area = Value("TW");
  s.extra_for = "TW->NAZWA <> 'Zeta'";
  con->script_text("AB");
  con->script_keys({key::PgDn});
  EXPECT_TRUE(SZUKAJ_OG(s));
  EXPECT_FALSE(browse_shown());  // AB1 (Zeta) is left out: one match
  EXPECT_EQ(table::current_area(), 4);
  EXPECT_EQ(code(), "AB2");
  EXPECT_EQ(table::area(1).order(), 1);
  EXPECT_EQ(con->script_left(), 0u);
}

// After a pass without matches the next pass starts from the table's own
// order again, which a forced field relies on.
TEST_F(SearchDialogTest, ASecondPassSeeksInTheTablesOwnOrder) {
  make_default_tw();
  table::area(1).set_order(2);
  Form f = code_and_name();
  SearchArgs s = args(f, make_array({def("TW->KOD", 1, false, 0.5), def("TW->NAZWA", 2, false, kForcedWeight)}));
  con->script_keys({key::Down});
  con->script_text("Zz");
  con->script_keys({key::PgDn, key::Enter, key::Down});
  con->script_text("Zeta");
  con->script_keys({key::PgDn});
  EXPECT_TRUE(SZUKAJ_OG(s));
  EXPECT_EQ(code(), "AB1");
  EXPECT_EQ(table::area(1).order(), 2);
  EXPECT_EQ(con->script_left(), 0u);
}

// The result index cannot be built: the error is shown, the table keeps its
// indexes, nothing is left in the directory and the form returns.
TEST_F(SearchDialogTest, AFailedBuildShowsTheErrorAndTheFormReturns) {
  make_default_tw();
  Form f = code_and_name();
  SearchArgs s = args(f, make_array({def("TW->KOD", 1, false, 0.5), def("TW->NAZWA", 2, false, 0.5)}));
  s.order_keys = make_array({Value("NOSUCHFIELD"), Value("TW->NAZWA")});
  con->script_text("B");
  con->script_keys({key::PgDn, key::Enter, key::Esc});
  EXPECT_FALSE(SZUKAJ_OG(s));
  EXPECT_EQ(con->script_left(), 0u);
  EXPECT_EQ(table::area(1).order_count(), 2);
  EXPECT_TRUE(temp_indexes().empty());
}

// Another print holds the range index: the message, and the form again.
TEST_F(SearchDialogTest, ARangeIndexThatCannotBeBuiltShowsTheMessage) {
  make_default_tw();
  ASSERT_EQ(mkdir("szukrob.ntx", 0755), 0);
  ASSERT_EQ(mkdir("szukrob.ntx/x", 0755), 0);  // a directory that cannot be erased
  Form f = code_range();
  SearchArgs s = args(f, make_array({def("TW->KOD", 1, true, 0.5), def("TW->KOD", 1, false, 0.5)}));
  s.mode = Value(true);
  con->script_keys({key::PgDn, key::Enter, key::Enter, key::Esc});
  EXPECT_FALSE(SZUKAJ_OG(s));
  EXPECT_FALSE(con->shown_with("Aby wykonać zestawienie konieczne jest zakończenie innego wydruku.").empty());
  EXPECT_EQ(con->script_left(), 0u);
  EXPECT_EQ(table::area(1).order_count(), 2);
}

// --- The conditions ------------------------------------------------------------

class SearchConditionTest : public SearchDialogTest {
 protected:
  // Condition values of plain text fields.
  static Value texts(std::initializer_list<std::string> v) {
    Array a;
    for (auto& s : v) a.push_back(Value(s));
    return Value::array(std::move(a));
  }
  static Value fields_of(std::initializer_list<std::string> values) {
    Array a;
    for (auto& v : values) {
      auto cell = std::make_shared<Value>(v);
      a.push_back(ALERTGET(cell_block(cell), "F", "", {}, {}, Value("P:")));
    }
    return Value::array(std::move(a));
  }
};

TEST_F(SearchConditionTest, LiteralsEvaluateToExactlyTheirText) {
  for (std::string v : {std::string("abc"), std::string("a\"b"), std::string("a'b\"c"), std::string("a\"'b"),
                        kTricky, std::string("\"\"'']]"), std::string("]\"'"), std::string(""),
                        std::string("x\xFF\xFF")}) {
    SCOPED_TRACE(v);
    std::string lit = condition_literal(v);
    expr::Compiled c = expr::compile(lit);
    ASSERT_TRUE(c.ok()) << lit;
    EXPECT_EQ(c.block.call().text(), v) << lit;
    // Inside a comparison nothing of the value leaks into the condition.
    expr::Compiled cmp = expr::compile("\"zzz\" == " + lit);
    ASSERT_TRUE(cmp.ok());
    EXPECT_FALSE(cmp.block.call().logical());
  }
}

// Two fields of one range with equal weights and orders: the upper bound,
// filled by MAXTRIM, doubles its weight and leads; the scan starts at the
// lower bound and stops after every key beginning with the upper bound.
TEST_F(SearchConditionTest, TheUpperBoundOfARangeLeadsTheScan) {
  make_default_tw();
  Value defs = make_array({def("TW->KOD", 1, true, 0.5), def("TW->KOD", 1, false, 0.5)});
  Value values = UST_WYJ(fields_of({"A     ", "AB    "}), defs);
  EXPECT_EQ(at(values, 2).text(), "AB\xFF\xFF\xFF\xFF");
  EXPECT_DOUBLE_EQ(at(at(defs, 1), kSearchWeight).number(), 0.5);
  EXPECT_DOUBLE_EQ(at(at(defs, 2), kSearchWeight).number(), 1.0);
  EXPECT_EQ(MAKS_WAGA(defs, values), 2);
  WhileAndSeek ws = UST_WH(defs, values, 2);
  EXPECT_EQ(ws.while_text, "(TW->KOD)<=\"AB\xFF\xFF\xFF\xFF\"");
  EXPECT_EQ(ws.seek_key.text(), "A");
  EXPECT_EQ(UST_FOR(defs, values, 2, 2), ".T.");
  // A second pass of the same dialog: the weights keep growing.
  UST_WYJ(fields_of({"A     ", "AB    "}), defs);
  EXPECT_DOUBLE_EQ(at(at(defs, 2), kSearchWeight).number(), 2.0);
}

// Dates enter the conditions as dates whatever the date format: an empty
// upper bound is 2099-12-31 even with two-digit years.
TEST_F(SearchConditionTest, DateRangesKeepTheirCentury) {
  make_default_tw();
  settings().date_format = "yy.mm.dd";
  Value defs = make_array({def("TW->DATA", 1, true, 0.5), def("TW->DATA", 1, false, 0.5)});
  auto date_field = [](Date d) {
    return ALERTGET(cell_block(std::make_shared<Value>(d)), "D", "@D", {}, {}, Value("Data:"));
  };
  Value values = UST_WYJ(make_array({date_field(stod("20240105")), date_field(Date{})}), defs);
  EXPECT_EQ(at(values, 1).text(), "2024.01.05");
  EXPECT_EQ(at(values, 2).text(), "2099.12.31");
  ASSERT_EQ(MAKS_WAGA(defs, values), 2);
  WhileAndSeek ws = UST_WH(defs, values, 2);
  EXPECT_EQ(ws.while_text, "(TW->DATA)<=STOD(\"20991231\")");
  EXPECT_EQ(dtos(ws.seek_key.date()), "20240105");
  EXPECT_EQ(UST_FOR(defs, values, 0, 2), "((TW->DATA)>=STOD(\"20240105\").AND.(TW->DATA)<=STOD(\"20991231\"))");
  // An empty lower bound is no value at all.
  values = UST_WYJ(make_array({date_field(Date{}), date_field(stod("20240131"))}), defs);
  EXPECT_EQ(at(values, 1).text(), "");
  EXPECT_EQ(UST_FOR(defs, values, 0, 2), "(TW->DATA)<=STOD(\"20240131\")");
}

TEST_F(SearchConditionTest, WildcardsAreNeverChosenAndOneLetterTIsText) {
  make_default_tw();
  Value defs = make_array({def("TW->KOD", 1, false, 1), def("TW->NAZWA", 2, false, 0.5)});
  Value values = texts({"A*", "T"});
  EXPECT_EQ(MAKS_WAGA(defs, values), 2);
  EXPECT_EQ(UST_FOR(defs, values, 2, 2), "MYLIKE(\"A*\",TRIM(TW->KOD))");
  EXPECT_EQ(UST_WH(defs, values, 2).while_text, "(TW->NAZWA)=\"T\"");
  EXPECT_EQ(UST_FOR(defs, texts({"T", ""}), 0, 2, "TW->KOD<>'X'"), "(TW->KOD)=\"T\".AND.(TW->KOD<>'X')");
  EXPECT_EQ(UST_FOR(defs, texts({"", ""}), 0, 2), ".T.");
  bool forced = true;
  EXPECT_EQ(MAKS_WAGA(make_array({def("TW->KOD", 0, false, 0)}), texts({"A"}), &forced), 0);
  EXPECT_FALSE(forced);
  MAKS_WAGA(make_array({def("TW->KOD", 1, false, kForcedWeight)}), texts({"A"}), &forced);
  EXPECT_TRUE(forced);
}

TEST_F(SearchConditionTest, ARangeOutsideTheScanIsTestedRecordByRecord) {
  make_default_tw();
  Value defs = make_array({def("TW->NAZWA", 2, false, 1), def("TW->KOD", 1, true, 0), def("TW->KOD", 1, false, 0)});
  EXPECT_EQ(UST_FOR(defs, texts({"x", "A", "B\xFF"}), 1, 3), "((TW->KOD)>=\"A\".AND.(TW->KOD)<=\"B\xFF\")");
  EXPECT_EQ(UST_FOR(defs, texts({"x", "", "B\xFF"}), 1, 3), "(TW->KOD)<=\"B\xFF\"");
}

TEST_F(SearchConditionTest, CheckBoxesRadioButtonsAndForFragments) {
  make_default_tw();
  bool on = true;
  Value box = BUTTONNEW(Value::block([&](std::span<Value>) { return Value(std::string(on ? "[X]" : "[ ]") + " Opcja"); }),
                        {}, {}, 0, 0, button::CheckBox);
  Value radio = BUTTONNEW(Value::block([](std::span<Value>) { return Value("( ) Jeden"); }), {}, {}, 1, 0, button::Radio);
  Value fields = make_array({box, radio});
  Value fragment = Value::block([](std::span<Value> a) { return Value("TW->KOD='" + a[0].text() + "'"); });
  Value defs = make_array({def("DELETED()", 0, false, 0), make_array({Value("X"), Value(0), Value(false), Value(0), Value(),
                                                                      Value(), Value(), Value(), fragment})});
  Value values = UST_WYJ(fields, defs);
  EXPECT_EQ(at(values, 1).text(), ".t.");
  EXPECT_EQ(at(values, 2).text(), "");
  EXPECT_EQ(UST_FOR(defs, values, 0, 2), "(DELETED())=.T..AND.(TW->KOD='')");
  on = false;
  EXPECT_EQ(UST_FOR(defs, UST_WYJ(fields, defs), 0, 1), "(DELETED())=.F.");
}

TEST_F(SearchConditionTest, RangeTextBreaksIntoLinesPastFiftyCharacters) {
  Value fields = fields_of({"", "", ""});
  EXPECT_EQ(UST_CZAKRES(fields, texts({"Kowalski", ".t.", ""}), 3).text(), "P:Kowalski ");
  Value lines = UST_CZAKRES(fields, texts({std::string(30, 'a'), std::string(30, 'b'), "c"}), 3);
  ASSERT_TRUE(lines.is_array());
  ASSERT_EQ(lines.arr().size(), 2u);
  EXPECT_EQ(at(lines, 1).text(), "P:" + std::string(30, 'a') + " P:" + std::string(30, 'b') + " ");
  EXPECT_EQ(at(lines, 2).text(), "P:c ");
}

// --- Helpers ------------------------------------------------------------------------

TEST_F(SearchConditionTest, SmallHelpers) {
  EXPECT_TRUE(MYLIKE("A*B?", "AxxBy"));
  EXPECT_TRUE(MYLIKE("*", ""));
  EXPECT_FALSE(MYLIKE("A*B?", "AxxB"));
  EXPECT_FALSE(MYLIKE("a", "A"));
  EXPECT_TRUE(MYLIKE("*a*a", "banana"));
  EXPECT_EQ(MAXTRIM(Value("AB  ")).text(), "AB\xFF\xFF");
  EXPECT_EQ(dtos(MAXTRIM(Value(Date{})).date()), "20991231");
  EXPECT_EQ(MAXTRIM(Value(5)).number(), 5);
  EXPECT_DOUBLE_EQ(PR_WYP(Value("AB  ")), 0.5);
  EXPECT_DOUBLE_EQ(PR_WYP(Value(3)), 0);
  EXPECT_EQ(MAXWORKAREA(), 0);
  make_default_tw();
  table::select(7);
  table::create("C:\\X.DBF", {{"A", 'C', 1, 0}});
  ASSERT_TRUE(table::use("C:\\X.DBF", "X", true));
  EXPECT_EQ(MAXWORKAREA(), 7);
  table::select(1);
  EXPECT_EQ(BROW_DLUGOSC(Value("Kod"), Value("TW->KOD"), {}), 6);
  EXPECT_EQ(BROW_DLUGOSC(Value("Kolumna kodu"), Value("TW->KOD"), {}), 12);
  EXPECT_EQ(BROW_DLUGOSC(Value("K"), Value("RECNO()"), Value("9999")), 4);
}

TEST_F(SearchConditionTest, ZamPodpMovesTheColumnShowingTheExpression) {
  auto cols = [] {
    return make_array({make_array({Value("A"), Value("X->A")}), make_array({Value("B"), Value("X->B")}),
                       make_array({Value("C"), Value("X->C")})});
  };
  auto headings = [](const Value& c) {
    std::string s;
    for (const Value& col : c.arr()) s += at(col, 1).text();
    return s;
  };
  Value c = cols();
  EXPECT_TRUE(ZAM_PODP(Value("x->c"), c, false));
  EXPECT_EQ(headings(c), "ACB");
  EXPECT_TRUE(at(at(c, 2), 4).logical());
  c = cols();
  EXPECT_TRUE(ZAM_PODP(Value("X->C"), c, true));
  EXPECT_EQ(headings(c), "CAB");
  c = cols();
  EXPECT_TRUE(ZAM_PODP(Value("X->A"), c, false));
  EXPECT_EQ(headings(c), "ABC");
  EXPECT_FALSE(ZAM_PODP(Value("X->D"), c, true));
}

}  // namespace
}  // namespace kpr
