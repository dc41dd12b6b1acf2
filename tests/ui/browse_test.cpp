// The look-up windows over a table and an array, the multi-select list,
// their geometry and the file picker.
#include <gmock/gmock.h>

#include <fstream>
#include <filesystem>

#include "platform/core/functions.h"
#include "tests/ui/browse_fixture.h"

namespace kpr {
namespace {

using ::testing::HasSubstr;
using testing::TableUiTest;

class BrowseTest : public TableUiTest {
 protected:
  // A browse at fixed coordinates: the window's rows 2..20, columns 10..60;
  // data rows start on screen row 4 (title, headings), column 11.
  BrowseArgs args(Value search = {}) {
    BrowseArgs a;
    a.top = Value(2);
    a.left = Value(10);
    a.bottom = Value(20);
    a.right = Value(60);
    a.columns = columns();
    a.search = search;
    a.title = Value("Klienci");
    return a;
  }
};

TEST_F(BrowseTest, EnterTakesTheCurrentRecordAndEscAnswersZero) {
  make_table({"AB001", "AB002", "AC001"});
  con->script_keys({key::Down, key::Enter});
  EXPECT_EQ(VANTBROWSE(args()), long(rec_of("AB002")));
  EXPECT_EQ(current_code(), "AB002 ");
  con->script_keys({key::Esc});
  EXPECT_EQ(VANTBROWSE(args()), 0);
  EXPECT_EQ(con->dialog_depth(), 0);
}

TEST_F(BrowseTest, WithoutCoordinatesTheWindowIsCentredForTheRecords) {
  make_table({"AA001", "AB001"});
  BrowseArgs a;
  a.columns = columns();
  a.title = Value("Klienci");
  con->script_keys({key::Esc});
  VANTBROWSE(a);
  // Rows 10..19, columns 25..54 (see the geometry test): the title on row
  // 10, the headings on row 11, the records from row 12 at column 26.
  std::string s = con->shown.front();
  std::vector<std::string> rows = testing::cell_rows(s);
  ASSERT_GE(rows.size(), 14u);
  EXPECT_THAT(rows[10], HasSubstr("Klienci"));
  EXPECT_EQ(rows[11].find("Kod"), 26u);
  EXPECT_EQ(rows[12].find("AA001"), 26u);
  EXPECT_EQ(rows[13].find("AB001"), 26u);
}

TEST_F(BrowseTest, IncrementalTypingFindsTheFirstKeyThatBeginsWithTheText) {
  make_table({"BA001", "AB001", "AC002", "AC001"});
  con->script_text("AC");
  con->script_keys({key::Enter});
  EXPECT_EQ(VANTBROWSE(args()), long(rec_of("AC001")));
  EXPECT_THAT(con->shown.back(), HasSubstr("AC"));
}

TEST_F(BrowseTest, UnmatchedTypingShowsTheMessageAndTheRecordStays) {
  make_table({"AB001", "AB002", "AC001"});
  // Down to AB002, then "X" that no key begins with; the message box takes
  // an Enter, the browse the next.
  con->script_keys({key::Down, 'X', key::Enter, key::Enter});
  EXPECT_EQ(VANTBROWSE(args()), long(rec_of("AB002")));
  EXPECT_THAT(con->shown_with("Brak szukanej wartości."), HasSubstr("Brak szukanej wartości."));
}

TEST_F(BrowseTest, KeyScopeLimitsCtrlPgDnAndPgDnToTheScope) {
  make_table({"AA001", "AB001", "AB002", "AB003", "BA001", "BB001"});
  Value opts = make_array({Value(""), Value(""), Value(1), Value("AB")});
  con->script_keys({key::CtrlPgDn, key::Enter});
  EXPECT_EQ(VANTBROWSE(args(opts)), long(rec_of("AB003")));
  con->script_keys({key::PgDn, key::PgDn, key::Enter});
  EXPECT_EQ(VANTBROWSE(args(opts)), long(rec_of("AB003")));
  // Ctrl+PgUp stays at the scope's first record, not the table's.
  con->script_keys({key::CtrlPgDn, key::CtrlPgUp, key::Enter});
  EXPECT_EQ(VANTBROWSE(args(opts)), long(rec_of("AB001")));
  // Only the scope's rows are shown.
  EXPECT_THAT(con->shown.back(), Not(HasSubstr("BA001")));
  EXPECT_THAT(con->shown.back(), Not(HasSubstr("AA001")));
}

TEST_F(BrowseTest, ScopeGivenByABlock) {
  make_table({"AA001", "AB001", "AB002", "BA001"});
  Value opts = make_array({Value(""), Value(""), Value(1), Value::block([](std::span<Value>) { return Value("AB"); })});
  con->script_keys({key::CtrlPgDn, key::Enter});
  EXPECT_EQ(VANTBROWSE(args(opts)), long(rec_of("AB002")));
}

TEST_F(BrowseTest, StartTextPositionsTheBrowse) {
  make_table({"AA001", "AB001", "BA001"});
  Value opts = make_array({Value(""), Value("BA")});
  con->script_keys({key::Enter});
  EXPECT_EQ(VANTBROWSE(args(opts)), long(rec_of("BA001")));
}

TEST_F(BrowseTest, ClickMovesToTheRowAndDoubleClickTakesIt) {
  make_table({"AA001", "AB001", "AC001", "AD001"});
  // The window asked from row 2 lies from row 3, its edge on row 2: data
  // rows begin on screen row 5; the third is row 7.
  con->script({Event::click(key::LeftDown, 7, 12), Event::key(key::Enter)});
  EXPECT_EQ(VANTBROWSE(args()), long(rec_of("AC001")));
  con->script({Event::click(key::LeftDouble, 8, 12)});
  EXPECT_EQ(VANTBROWSE(args()), long(rec_of("AD001")));
}

TEST_F(BrowseTest, ArrowsOnTheBorderShowRowsBeyondThePage) {
  std::vector<std::string> codes;
  for (int i = 0; i < 30; ++i) codes.push_back("K" + std::to_string(100 + i));
  make_table(codes);
  con->script_keys({key::CtrlPgDn, key::Esc});
  VANTBROWSE(args());
  // First wait: at the top, more below; after Ctrl+PgDn more above.
  EXPECT_THAT(con->shown[0], HasSubstr("»"));
  EXPECT_THAT(con->shown[0], Not(HasSubstr("«")));
  EXPECT_THAT(con->shown[1], HasSubstr("«"));
  EXPECT_THAT(con->shown[1], Not(HasSubstr("»")));
}

TEST_F(BrowseTest, TitleHeaderAndFooterLinesAreLaidOut) {
  make_table({"AA001"});
  BrowseArgs a = args();
  a.title = make_array({Value("Lista"), Value("Nagłówek pierwszy;drugi"_cp), Value("Stopka"_cp)});
  a.alignment = 2;
  con->script_keys({key::Esc});
  VANTBROWSE(a);
  std::string s = con->shown.front();
  // Window rows 3..21 at column 10 (asked from row 2, moved below the
  // edge's row) with its edge at column 9: title on row 3, header lines
  // from row 4 at column 12, the footer above the search row (21).
  EXPECT_EQ(con->find_on_screen("Lista"), std::nullopt);  // closed again
  EXPECT_THAT(s, HasSubstr("Lista"));
  EXPECT_THAT(s, HasSubstr("\n         │  Nagłówek pierwszy"));
  EXPECT_THAT(s, HasSubstr("\n         │  drugi"));
  size_t footer = s.find("Stopka");
  ASSERT_NE(footer, std::string::npos);
  EXPECT_EQ(std::count(s.begin(), s.begin() + long(footer), '\n'), 20);
}

TEST_F(BrowseTest, PanKeepsFrozenColumnsInPlace) {
  make_table({"AA001"});
  BrowseArgs a = args();
  a.right = Value(40);  // 29 columns for the list
  a.columns = make_array({make_array({Value("KOD"), Value("KOD"), Value(), Value(true)}),
                          make_array({Value("PIERWSZA"), Value("NAZWA")}),
                          make_array({Value("DRUGA"), Value("NAZWA")})});
  con->script_keys({key::CtrlRight, key::Esc});
  VANTBROWSE(a);
  EXPECT_THAT(con->shown[0], HasSubstr("KOD    PIERWSZA"));
  EXPECT_THAT(con->shown[0], Not(HasSubstr("DRUGA")));
  EXPECT_THAT(con->shown[1], HasSubstr("KOD    DRUGA"));
  EXPECT_THAT(con->shown[1], Not(HasSubstr("PIERWSZA")));
}

TEST_F(BrowseTest, ArrayBrowseSearchesTheColumnAndAnswersCtrlEnter) {
  Value rows = make_array({make_array({Value("Kraków"), Value(1)}), make_array({Value("Łódź"), Value(2)}),
                           make_array({Value("Warszawa"), Value(3)})});
  for (auto& r : rows.arr()) at_ref(r, 1) = Value(cp::from_utf8(at(r, 1).text()));
  BrowseArgs a;
  a.columns = make_array({make_array({Value("Miasto"), Value("1")}), make_array({Value("Nr"), Value("2")})});
  a.search = make_array({Value(), Value(""), Value(1), Value(1), Value(1)});
  con->script_text("W");
  con->script_keys({key::Enter});
  EXPECT_EQ(VANTABROWSE(a, rows), 3);
  con->script_keys({key::CtrlEnter});
  EXPECT_EQ(VANTABROWSE(a, rows), -1);
  con->script_keys({'Q', key::Enter, key::Esc});
  EXPECT_EQ(VANTABROWSE(a, rows), 0);
  EXPECT_THAT(con->shown_with("Brak szukanej wartosci."), HasSubstr("Brak szukanej wartosci."));
  // The row position goes back through the options.
  EXPECT_TRUE(at(a.search, 5).is_number());
}

TEST_F(BrowseTest, ArrayBrowseKeyHandlerMovesAndEnds) {
  Value rows = make_array({make_array({Value("a")}), make_array({Value("b")}), make_array({Value("c")})});
  BrowseArgs a;
  a.columns = make_array({make_array({Value("X"), Value("1")})});
  Value handler = Value::block([](std::span<Value> args) {
    args[0] = Value(3);
    args[2] = Value(false);
    return Value();
  });
  Value handlers = make_array({make_array({Value(key::F2), handler})});
  con->script_keys({key::F2});
  EXPECT_EQ(VANTABROWSE(a, rows, handlers), 3);
}

// --- Multi-select ---------------------------------------------------------

class ChooseTest : public TableUiTest {
 protected:
  BrowseArgs args() {
    BrowseArgs a;
    a.top = Value(2);
    a.left = Value(5);
    a.bottom = Value(22);
    a.right = Value(70);
    a.columns = columns();
    a.search = make_array({Value(""), Value(""), Value(1)});
    return a;
  }
  static std::vector<long> numbers(const Value& list) {
    std::vector<long> out;
    for (const Value& v : list.arr()) out.push_back(long(v.number()));
    return out;
  }
};

TEST_F(ChooseTest, SpaceMarksAndEnterAnswersTheMarksThenTheyAreCleared) {
  make_table({"AA001", "AB001", "AC001"});
  con->script_keys({' ', key::Down, key::Down, ' ', key::Enter});
  Value marks = MYLISTCHOOSE(args());
  EXPECT_EQ(numbers(marks), (std::vector<long>{long(rec_of("AA001")), long(rec_of("AC001"))}));
  EXPECT_TRUE(browse_marks().empty());
  // The footer of keys was shown.
  EXPECT_THAT(con->shown.front(), HasSubstr("Spacja zaznacz/ odwołaj"));
  EXPECT_THAT(con->shown.back(), HasSubstr(">"));
}

TEST_F(ChooseTest, EscClearsTheMarks) {
  make_table({"AA001", "AB001"});
  con->script_keys({' ', key::Esc});
  EXPECT_TRUE(MYLISTCHOOSE(args()).arr().empty());
}

TEST_F(ChooseTest, The4097thMarkIsRefused) {
  make_table({"AA001", "AB001"});
  Array preset;
  for (int i = 0; i < 4096; ++i) preset.push_back(Value(1000 + i));
  SETCHECK(Value::array(std::move(preset)));
  con->script_keys({' ', key::Enter, key::Enter});
  Value marks = MYLISTCHOOSE(args());
  EXPECT_EQ(marks.arr().size(), 4096u);
  auto n = numbers(marks);
  EXPECT_EQ(std::count(n.begin(), n.end(), long(rec_of("AA001"))), 0);
  EXPECT_THAT(con->shown_with("Została przekroczona"),
              HasSubstr("Została przekroczona maksymalna liczba rekordów do zaznaczenia."));
}

TEST_F(ChooseTest, PlusMarksTheWholeScopeAndMinusUnmarks) {
  make_table({"AA001", "AB001", "AB002", "BA001"});
  BrowseArgs a = args();
  a.search = make_array({Value(""), Value(""), Value(1), Value(1), Value("AB")});
  con->script_keys({'+', key::Enter});
  EXPECT_EQ(numbers(MYLISTCHOOSE(a)), (std::vector<long>{long(rec_of("AB001")), long(rec_of("AB002"))}));
  con->script_keys({'+', '-', key::Enter});
  EXPECT_TRUE(MYLISTCHOOSE(a).arr().empty());
}

TEST_F(ChooseTest, PlusOnALargerScopeMarks4096AndSaysSo) {
  std::vector<std::string> codes;
  for (int i = 0; i < 4100; ++i) codes.push_back("K" + std::to_string(10000 + i));
  make_table(codes);
  con->script_keys({'+', key::Enter, key::Enter});
  Value marks = MYLISTCHOOSE(args());
  EXPECT_EQ(marks.arr().size(), 4096u);
  EXPECT_THAT(con->shown_with("Została przekroczona"), HasSubstr("maksymalna liczba rekordów"));
}

TEST_F(ChooseTest, SearchMayStartWithAnyPolishLetter) {
  make_table({"AB001", "ÓW001", "ŃA001", "ŻAB01", "żab02", "ńa001"});
  for (const char* code : {"ŻAB01", "żab02", "ÓW001", "ŃA001", "ńa001"}) {
    SCOPED_TRACE(code);
    std::string first = std::string(code).substr(0, 2);  // one Polish letter in UTF-8
    con->script_text(first);
    con->script_keys({' ', key::Enter});
    EXPECT_EQ(numbers(MYLISTCHOOSE(args())), (std::vector<long>{long(rec_of(code))}));
  }
}

// --- Geometry -------------------------------------------------------------

class GeometryTest : public TableUiTest {};

TEST_F(GeometryTest, TwoRecordTableIsCentred) {
  make_table({"AA001", "AB001"});
  // Widths: Kod 6, Nazwa 20: (6+1)+(20+1) = 28.
  bool wide = true;
  WindowRect r = UST_WSP(columns(), 2 + 0 + 3 + 0, 0, &wide);
  EXPECT_FALSE(wide);
  EXPECT_EQ(r.left, 25);   // (80 - 28 - 2) / 2
  EXPECT_EQ(r.right, 54);  // left + 28 + 1
  EXPECT_EQ(r.top, 10);    // round(6.5) + 3
  EXPECT_EQ(r.bottom, 19); // top + 5 + 4
}

TEST_F(GeometryTest, WindowIsNeverOffTheScreen) {
  make_table({"AA001"});
  for (int rows = 0; rows <= 40; ++rows)
    for (int extra : {0, 50, 200})
      for (int width : {0, 79, 120}) {
        WindowRect r = UST_WSP(columns(), rows, width, nullptr, extra);
        SCOPED_TRACE(::testing::Message() << rows << " " << extra << " " << width);
        EXPECT_GE(r.top, 0);
        EXPECT_LE(r.bottom, 24);
        EXPECT_GE(r.left, 0);
        EXPECT_LE(r.right, 79);
        EXPECT_LT(r.top, r.bottom);
      }
  // Rows 17 and 18 are the cases the plain formula put on row 25.
  EXPECT_EQ(UST_WSP(columns(), 18).bottom, 24);
  EXPECT_EQ(UST_WSP(columns(), 17).bottom, 24);
}

TEST_F(GeometryTest, WideColumnsAreCutAndFlagged) {
  make_table({"AA001"});
  Value cols = make_array({make_array({Value("A"), Value("KOD"), Value(), Value(), Value(), Value(60)}),
                           make_array({Value("B"), Value("NAZWA"), Value(), Value(), Value(), Value(60)})});
  bool wide = false;
  WindowRect r = UST_WSP(cols, 3, 0, &wide);
  EXPECT_TRUE(wide);
  EXPECT_EQ(r.left, 0);
  EXPECT_EQ(r.right, 79);
}

TEST_F(GeometryTest, FrmheadSplitsAtSemicolonsAndWraps) {
  int count = 0, width = 0;
  auto lines = FRMHEAD(Value("Pierwsza;Druga linia"), &count, &width);
  ASSERT_EQ(count, 2);
  EXPECT_EQ(lines[0], (std::pair<int, std::string>{8, "Pierwsza"}));
  EXPECT_EQ(lines[1].second, "Druga linia");
  EXPECT_EQ(width, 11);
  int narrow = 5;
  auto wrapped = FRMHEAD(Value("abc def"), &count, &narrow);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(narrow, 5);
  EXPECT_TRUE(FRMHEAD(Value(), &count).empty());
  EXPECT_EQ(count, 0);
}

// --- File picker ----------------------------------------------------------

TEST_F(GeometryTest, FilePickerWalksIntoADirectoryAndAnswersTheFile) {
  std::filesystem::create_directories(dir_ + "/DANE");
  std::ofstream(dir_ + "/DANE/KPR.DBF") << "x";
  std::ofstream(dir_ + "/DANE/INNY.TXT") << "x";
  std::ofstream(dir_ + "/A.DBF") << "x";
  // Root: A.DBF, DANE; DANE: .., KPR.DBF (the mask hides INNY.TXT).
  con->script_keys({key::Down, key::Enter, key::Down, key::Enter});
  EXPECT_EQ(SZPERACZ("*.DBF", Value("C:\\")), "C:\\DANE\\KPR.DBF");
  EXPECT_THAT(con->shown_with("Katalog : C:\\DANE\\"), Not(HasSubstr("INNY.TXT")));
  con->script_keys({key::Esc});
  EXPECT_EQ(SZPERACZ("*.DBF", Value(), true), "");
  EXPECT_THAT(con->shown.back(), HasSubstr("Katalog : C:\\DANE\\"));
  EXPECT_EQ(SZPERACZ("*.DBF", Value("C:\\BRAK\\")), "C:\\BRAK\\");
}

TEST_F(GeometryTest, FunctionsAreFoundByName) {
  for (const char* name : {"VANTBROWSE", "VANTABROWSE", "CHOSEBROWSE", "MYLISTCHOOSE", "SZPERACZ", "UST_WSP",
                           "FRMHEAD", "SETCHECK", "EWIDTAB", "POMTAB", "SZUKLIT", "NKONTRW", "NKONTRD", "NKONTRR",
                           "VALIDFILE", "NEWVALIDFILE", "XTYPE", "CHKGENFNAME", "MYDBLIST", "MYDBSEARCH",
                           "MYDBDEFAULT", "MYDBCHOOSE", "MOUSEINLIST", "HITTEST"})
    EXPECT_TRUE(functions::exists(name)) << name;
  std::vector<Value> a{Value(make_array({})), Value(3), Value(0), Value(), Value(0)};
  Value r = functions::call("UST_WSP", a);
  EXPECT_EQ(r.arr().size(), 4u);
  EXPECT_TRUE(a[3].is_logical());
}

}  // namespace
}  // namespace kpr
