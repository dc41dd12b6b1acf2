/*
 * Tests the help system against a small help table. SetUp writes the kTopics rows into work area
 * 1, sets the user's module to 15 and then selects area 5. GETHELPITEM looks a topic up and
 * returns nil, or an array holding the hint line and the record number of the text. DISPHELPLINE,
 * DISPHELPTEXT and VACHOICE draw through the scripted console `con`, whose saved frames in `shown`
 * are checked afterwards. EDITHELP authoring runs only while RMAKE is set in the environment, and
 * TearDown unsets it again.
 */
#include <gmock/gmock.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "data/table_access.h"
#include "data/table_catalogue.h"
#include "data/table_opener.h"
#include "framework/module_identity.h"
#include "platform/core/builtins.h"
#include "platform/core/cp852.h"
#include "platform/expr/expr.h"
#include "platform/table/work_area.h"
#include "platform/text/codepage.h"
#include "platform/text/paths.h"
#include "tests/ui/ui_fixture.h"
#include "ui/help/help.h"
#include "ui/help/help_calls.h"
#include "ui/screen/menu.h"
#include "ui/ui_functions.h"

namespace kpr {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;

// One row of the help table. `system` 0 marks a record common to every module; any other number
// belongs to that module alone.
struct Topic {
  const char* pole;
  int system;
  // Both texts are converted with c852 before they are stored, so a test compares them with c852
  // of the same literal.
  const char* linia;  // UTF-8
  const char* tekst;  // UTF-8
};

// The help table of a small installation.
const Topic kTopics[] = {
    {"ONLYCOMMON", 0, "Wspólna podpowiedź", "Tekst wspólny"},
    {"OWN", 15, "Podpowiedź księgi", "Tekst księgi"},
    {"OWN", 0, "Podpowiedź ogólna", "Tekst ogólny"},
    {"OTHERMOD", 3, "Tylko dla modułu 3", "x"},
    {"REDIR", 15, "#TARGET", ""},
    {"TARGET", 0, "Podpowiedź celu", "Tekst celu"},
    {"NOTEXT", 0, "Sama linia", ""},
    {"SELF", 0, "Sam siebie", "Początek #SELF       koniec"},
    {"LOOPA", 0, "A", "A1 #LOOPB      A2"},
    {"LOOPB", 0, "B", "B1 #LOOPA      B2"},
    {"OUTER", 15, "Zewnętrzny", "Przed #INNER      po #NOTEXT     i $SKLEP."},
    {"INNER", 0, "Wewnętrzny", "[wstawka]"},
};

// Converts a UTF-8 literal to the code page of the stored fields, so an expectation holds the same
// bytes the table returns.
std::string c852(const char* utf8) { return cp::from_utf8(utf8); }

class HelpTest : public testing::ScratchRootTest {
 protected:
  // The registrations come first so the help calls can use the table and UI functions. Module 15
  // is set before any lookup so its own records win. The rows are committed and unlocked before a
  // test looks anything up.
  void SetUp() override {
    ScratchRootTest::SetUp();
    fs::create_directories(root_ / "C" / "TQ" / "INSTAL");
    register_core_functions();
    expr::register_functions();
    table::install_field_source();
    register_table_catalogue_functions();
    register_table_opener_functions();
    register_table_access_functions();
    register_ui_functions();
    register_help_functions();
    ERASECHECKED();
    USER_SYSTEM(15);
    SETHELPING(true);
    HLPINIT();
    ::unsetenv("RMAKE");
    ASSERT_TRUE(VANTOPEN(1, Value(), "AP"));
    table::Area& a = table::area(1);
    for (const Topic& t : kTopics) {
      ASSERT_TRUE(a.append_blank());
      a.put("POLE", Value(std::string(t.pole)));
      a.put("SYSTEM", Value(t.system));
      a.put("LINIA", Value(c852(t.linia)));
      a.put("TEKST", Value(c852(t.tekst)));
    }
    a.commit();
    a.unlock();
    a.go_top();
    // Area 5 is left selected so a test can check that a lookup switches back to it after reading
    // area 1.
    table::select(5);
  }
  void TearDown() override {
    ::unsetenv("RMAKE");
    table::close_all();
    // HelpGoesOffWhenTheTableCannotBeOpened turns help off, so it is switched back on for the
    // tests that follow.
    SETHELPING(true);
    ScratchRootTest::TearDown();
  }

  // Scans area 1 from record 1 and leaves the record pointer on the last record read. POLE is
  // right-trimmed before the comparison. It returns 0 when no record matches, which the authoring
  // tests read as absent.
  static uint32_t recno_of(const char* pole, int system) {
    table::Area& a = table::area(1);
    for (uint32_t r = 1; r <= a.reccount(); ++r) {
      a.go_to(r);
      if (std::string(rtrim(a.get("POLE").text())) == pole && int(a.get("SYSTEM").number()) == system) return r;
    }
    return 0;
  }

};

TEST_F(HelpTest, TopicWithOnlyACommonRecordIsFoundForTheModule) {
  Value item = GETHELPITEM(Value("ONLYCOMMON"));
  ASSERT_TRUE(item.is_array());
  EXPECT_EQ(at(item, 1).text(), c852("Wspólna podpowiedź"));
  // Element 2 is the record number of the common record, since no module 15 record exists for this
  // topic.
  EXPECT_EQ(uint32_t(at(item, 2).number()), recno_of("ONLYCOMMON", 0));
  // The module's own record wins over the common one; another module's
  // record is not the module's; aliases, case and line ends do not matter.
  EXPECT_EQ(at(GETHELPITEM(Value("OWN")), 1).text(), c852("Podpowiedź księgi"));
  // Only a module 3 record exists, and the user is on module 15, so nothing is found.
  EXPECT_TRUE(GETHELPITEM(Value("OTHERMOD")).is_nil());
  // The alias prefix, the lower case and the trailing CR LF are all stripped before the lookup.
  EXPECT_EQ(at(GETHELPITEM(Value("KLIENCI->onlycommon\r\n")), 1).text(), c852("Wspólna podpowiedź"));
  EXPECT_TRUE(GETHELPITEM(Value("NOSUCH")).is_nil());
  // An argument that is not text gives nil.
  EXPECT_TRUE(GETHELPITEM(Value(5)).is_nil());
  // The widgets reach the same item by name.
  EXPECT_EQ(at(help::item(Value("ONLYCOMMON")), 1).text(), c852("Wspólna podpowiedź"));
}

TEST_F(HelpTest, LookUpKeepsTheSelectedAreaAndTheTablesRecord) {
  // Record 3 is current before the lookup and must still be current after it.
  table::area(1).go_to(3);
  GETHELPITEM(Value("TARGET"));
  EXPECT_EQ(table::area(1).recno(), 3u);
  EXPECT_EQ(table::current_area(), 5);
}

TEST_F(HelpTest, ItemWithoutTextHasNoRecord) {
  Value item = GETHELPITEM(Value("NOTEXT"));
  EXPECT_EQ(at(item, 1).text(), "Sama linia");
  // A topic with an empty text gets record number 0, and DISPHELPTEXT then shows nothing and
  // returns false.
  EXPECT_EQ(at(item, 2).number(), 0);
  EXPECT_FALSE(DISPHELPTEXT(item));
}

TEST_F(HelpTest, HashHintRedirectsToAnotherTopic) {
  // REDIR's module 15 hint line "#TARGET" is followed to TARGET's common record, so both the line
  // and the text come from TARGET.
  Value item = GETHELPITEM(Value("REDIR"));
  ASSERT_TRUE(item.is_array());
  EXPECT_EQ(at(item, 1).text(), c852("Podpowiedź celu"));
  EXPECT_EQ(uint32_t(at(item, 2).number()), recno_of("TARGET", 0));
  EXPECT_EQ(help_text_of(item), "Tekst celu");
}

TEST_F(HelpTest, SelfIncludingTopicDisplaysAndReturns) {
  Value item = GETHELPITEM(Value("SELF"));
  // The text's own "#SELF" is not expanded, so reading SELF does not recurse.
  EXPECT_EQ(help_text_of(item), c852("Początek #SELF       koniec"));
  con->write(10, 10, "EKRAN POD SPODEM");
  const std::string before = con->screen_dump();
  // Esc closes the viewer; the screen written before it must come back unchanged.
  con->script_keys({key::Esc});
  EXPECT_TRUE(DISPHELPTEXT(item));
  std::string shown = con->shown_with("P O M O C");
  EXPECT_THAT(shown, HasSubstr("Początek #SELF       koniec"));
  EXPECT_THAT(shown, HasSubstr("Strzałki - przewijanie, Esc - wyjście"));
  EXPECT_EQ(con->screen_dump(), before);
}

TEST_F(HelpTest, IncludeLoopStopsAtATopicAlreadyOpen) {
  // A includes B, whose include of A is left as it stands.
  EXPECT_EQ(help_text_of(GETHELPITEM(Value("LOOPA"))), "A1 B1 #LOOPA      B2 A2");
}

TEST_F(HelpTest, IncludesAndStoreTextsAreExpanded) {
  // HLPPUT stores a text that "$SKLEP" in help texts expands to.
  HLPPUT(Value("SKLEP"), Value("Sklep Pod Lipą"_cp));
  EXPECT_EQ(HLPGET(Value("SKLEP")).text(), std::string("Sklep Pod Lipą"_cp));
  // An include of a topic without text keeps "#" and the name.
  EXPECT_EQ(help_text_of(GETHELPITEM(Value("OUTER"))), c852("Przed [wstawka] po #NOTEXT     i Sklep Pod Lipą."));
  HLPDEL(Value("SKLEP"));
  EXPECT_TRUE(HLPGET(Value("SKLEP")).is_nil());
  // Once the text is removed with HLPDEL, "$SKLEP" stays in the text as written.
  EXPECT_THAT(help_text_of(GETHELPITEM(Value("OUTER"))), HasSubstr("$SKLEP."));
}

TEST_F(HelpTest, HintLineOnTheStatusLineWithTheMarkerWhenThereIsAText) {
  // The cursor is placed first so the test can check that writing row 24 moves it back.
  con->set_cursor(5, 7);
  DISPHELPLINE(GETHELPITEM(Value("TARGET")));
  std::string row = con->screen_text(24);
  // The marker takes the last 10 columns of row 24, and only for an item that has a text.
  EXPECT_EQ(row.substr(row.size() - 10), " F1-POMOC ");
  EXPECT_THAT(row, HasSubstr("Podpowiedź celu"));
  EXPECT_EQ(con->row(), 5);
  EXPECT_EQ(con->col(), 7);
  DISPHELPLINE(GETHELPITEM(Value("NOTEXT")));
  EXPECT_THAT(con->screen_text(24), Not(HasSubstr("F1-POMOC")));
  // A nil item writes no hint line at all.
  DISPHELPLINE(Value());
  EXPECT_EQ(con->screen_dump().find("Sama linia"), std::string::npos);
}

TEST_F(HelpTest, HintLineIsNotWrittenInsideADialogWindow) {
  DialogOptions o;
  o.rows = 5, o.cols = 20, o.tag = "BWVGCRT";
  con->open_dialog(o);
  // With a dialog open, the hint line is not written anywhere on the screen.
  DISPHELPLINE(GETHELPITEM(Value("TARGET")));
  EXPECT_THAT(con->screen_dump(), Not(HasSubstr("Podpowiedź celu")));
  con->close_dialog();
}

// Help asked from a box: the text is not cut off at the box's small
// window, and the box shows again as it was.
TEST_F(HelpTest, TextOverADialogWindowIsShownWholeAndTheWindowComesBack) {
  DialogOptions o;
  o.rows = 5, o.cols = 30, o.tag = "BWVGCRT";
  con->open_dialog(o);
  con->write(1, 1, "OKNO POD SPODEM");
  const std::string before = con->screen_dump();
  con->script_keys({key::Esc});
  // The viewer uses the full screen, not the 30-column dialog. For TARGET's one-line text the
  // title is on row 18, the text on 19, the frame's bottom on 23 and the key help on 24.
  EXPECT_TRUE(DISPHELPTEXT(GETHELPITEM(Value("TARGET"))));
  const std::string shown = con->shown_with("P O M O C");
  EXPECT_THAT(testing::dump_row(shown, 18), HasSubstr("P O M O C"));
  EXPECT_THAT(testing::dump_row(shown, 19), HasSubstr("Tekst celu"));
  EXPECT_THAT(testing::dump_row(shown, 23), ::testing::StartsWith("└"));
  EXPECT_THAT(testing::dump_row(shown, 24), HasSubstr("Strzałki - przewijanie, Esc - wyjście"));
  EXPECT_EQ(con->screen_dump(), before);
  // The dialog is still open after the viewer closes.
  EXPECT_EQ(con->dialog_depth(), 1);
  con->close_dialog();
}

TEST_F(HelpTest, LongTextScrollsAndDrawsTheScrollBar) {
  table::Area& a = table::area(1);
  a.go_to(recno_of("TARGET", 0));
  std::string text;
  // 30 CR LF lines, more than the 18 the viewer shows at once.
  for (int i = 1; i <= 30; ++i) text += "Wiersz " + std::to_string(i) + "\r\n";
  a.put("TEKST", Value(text));
  a.commit();
  con->script_keys({key::End, key::Up, key::Esc});
  EXPECT_TRUE(DISPHELPTEXT(GETHELPITEM(Value("TARGET"))));
  // 18 rows at most, the frame from row 2 to 23.
  std::string first = con->shown.front();
  EXPECT_THAT(first, HasSubstr("Wiersz 18"));
  EXPECT_THAT(first, Not(HasSubstr("Wiersz 19")));
  EXPECT_NE(con->shown[1].find("Wiersz 30"), std::string::npos);
  EXPECT_EQ(con->shown[2].find("Wiersz 30"), std::string::npos);
  // The bar beside the text rows 5 to 22: more above once at the end.
  EXPECT_THAT(testing::dump_row(con->shown[0], 5), ::testing::EndsWith("*"));
  EXPECT_THAT(testing::dump_row(con->shown[1], 5), ::testing::EndsWith("«"));
  EXPECT_THAT(testing::dump_row(con->shown[1], 22), ::testing::EndsWith("*"));
}

TEST_F(HelpTest, ViewerSuspendsTheKeyBindingsAndScrollsByTheBarsEnds) {
  table::Area& a = table::area(1);
  a.go_to(recno_of("TARGET", 0));
  std::string text;
  for (int i = 1; i <= 30; ++i) text += "Wiersz " + std::to_string(i) + "\r\n";
  a.put("TEKST", Value(text));
  a.commit();
  int ran = 0;
  // Counts its runs; a `ran` of 0 shows that neither binding ran while the viewer was open.
  Value counter = Value::block([&ran](std::span<Value>) -> Value { return ++ran; });
  con->set_key(key::Down, counter);
  con->set_key(key::F2, counter);
  // A click on the bar's bottom cell (row 22, column 79) scrolls one line.
  con->script({Event::key(key::Down), Event::fkey(2), Event::click(key::LeftDown, 22, 79), Event::key(key::Esc)});
  EXPECT_TRUE(DISPHELPTEXT(GETHELPITEM(Value("TARGET"))));
  EXPECT_EQ(ran, 0);
  EXPECT_THAT(con->shown[2], HasSubstr("Wiersz 19"));
  EXPECT_THAT(con->shown[3], HasSubstr("Wiersz 20"));
  // The bindings in place before the viewer opened are back when it closes.
  EXPECT_TRUE(con->key_binding(key::Down).same(counter));
  EXPECT_TRUE(con->key_binding(key::F2).same(counter));
}

// A user who types F1 before the menu has drawn its item still gets the
// text: the item's help is looked up for F1 itself, not only while the
// keyboard is idle.
TEST_F(HelpTest, MenuItemsTextOpensForF1TypedAhead) {
  // Runs once with a pause before F1 and once with F1 queued at once. In both runs Down moves to
  // "Druga", whose topic TARGET gives "Tekst celu".
  for (const bool idle_first : {true, false}) {
    SCOPED_TRACE(idle_first ? "after a pause" : "typed ahead");
    con->shown.clear();
    con->script_keys({key::Down});
    if (idle_first) con->script_pause(1);
    con->script({Event::fkey(1), Event::key(key::Esc), Event::key(key::Esc)});
    VACHOICE(5, 5, make_array({Value("Pierwsza"), Value("Druga")}), 1, Value(),
             make_array({Value("ONLYCOMMON"), Value("TARGET")}));
    EXPECT_THAT(con->shown_with("P O M O C"), HasSubstr("Tekst celu"));
  }
}

TEST_F(HelpTest, HelpGoesOffWhenTheTableCannotBeOpened) {
  table::close_all();
  // Removing the directory tree leaves the table unopenable. The lookup then fails, and help
  // switches itself off.
  fs::remove_all(root_ / "C" / "TQ");
  EXPECT_TRUE(GETHELPITEM(Value("TARGET")).is_nil());
  EXPECT_FALSE(SETHELPING());
}

TEST_F(HelpTest, AuthoringNeedsRmake) {
  // Without RMAKE nothing is shown and no key is read.
  EDITHELP(Value("NEWTOPIC"));
  EXPECT_TRUE(con->shown.empty());
}

TEST_F(HelpTest, AuthoringCreatesTheCommonHelpOfATopic) {
  ::setenv("RMAKE", "1", 1);
  // Second entry: "Tworzenie helpa ogólnego"; the hint line; the text, kept
  // with Ctrl+W.
  con->script_keys({key::Down, key::Enter});
  con->script_text("Nowa linia");
  con->script_keys({key::Enter});
  con->script_text("Treść");
  con->script(Event::ctrl_key('W'));
  EDITHELP(Value("newtopic"));
  EXPECT_THAT(con->shown.front(), HasSubstr("Tworzenie helpa dla systemu 15"));
  EXPECT_THAT(con->shown.front(), HasSubstr("Tworzenie helpa ogólnego"));
  Value item = GETHELPITEM(Value("NEWTOPIC"));
  ASSERT_TRUE(item.is_array());
  EXPECT_EQ(at(item, 1).text(), "Nowa linia");
  EXPECT_EQ(help_text_of(item), c852("Treść"));
  // No module 15 record is written for a common help.
  EXPECT_EQ(recno_of("NEWTOPIC", 15), 0u);
  EXPECT_NE(recno_of("NEWTOPIC", 0), 0u);
}

TEST_F(HelpTest, AuthoringEscapeAsksAndEscapeAtTheHintLineChangesNothing) {
  ::setenv("RMAKE", "1", 1);
  // "Modyfikacja helpa dla systemu 15" of OWN; type into the text, Esc,
  // "Tak" leaves without saving, back at the hint line Esc ends.
  con->script_keys({key::Enter, key::Enter});
  con->script_text("XYZ");
  con->script_keys({key::Esc, key::Right, key::Enter, key::Esc});
  EDITHELP(Value("OWN"));
  EXPECT_NE(con->shown_with("Wyjście bez zapisu ?"), "");
  // Leaving without saving keeps OWN's module 15 text as it was.
  EXPECT_EQ(help_text_of(GETHELPITEM(Value("OWN"))), c852("Tekst księgi"));
}

TEST_F(HelpTest, AuthoringAbandonedCreationLeavesNoRecord) {
  ::setenv("RMAKE", "1", 1);
  // "Tworzenie helpa dla systemu 15", then Esc at the hint line.
  const uint32_t before = table::area(1).reccount();
  con->script_keys({key::Enter, key::Esc});
  EDITHELP(Value("NEWTOPIC"));
  EXPECT_TRUE(GETHELPITEM(Value("NEWTOPIC")).is_nil());
  table::Area& a = table::area(1);
  // Creation may have appended records before it was abandoned; every record past the old count
  // must be marked deleted.
  for (uint32_t r = before + 1; r <= a.reccount(); ++r) {
    a.go_to(r);
    EXPECT_TRUE(a.deleted()) << r;
  }
}

TEST_F(HelpTest, AuthoringRemovesTheModulesHelp) {
  ::setenv("RMAKE", "1", 1);
  // "Usunięcie helpa dla systemu 15", then "Tak".
  con->script_keys({key::Down, key::Enter, key::Right, key::Enter});
  EDITHELP(Value("OWN"));
  EXPECT_NE(con->shown_with("Usunąć help: OWN ??????????"), "");
  // With OWN's module 15 record removed, the lookup falls back to the common record.
  EXPECT_EQ(at(GETHELPITEM(Value("OWN")), 1).text(), c852("Podpowiedź ogólna"));
}

TEST_F(HelpTest, AuthoringAnEmptyTopicSaysSo) {
  ::setenv("RMAKE", "1", 1);
  con->script_keys({key::Enter});
  // A topic made only of blanks counts as having no name.
  EDITHELP(Value("  "));
  EXPECT_NE(con->shown_with("Brak nazwy dla pozycji helpa"), "");
}

}  // namespace
}  // namespace kpr
