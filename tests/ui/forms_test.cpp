// The form engine through the in-memory console: scripted keys, asserted
// values and screen cells.
#include <gmock/gmock.h>

#include <functional>
#include <memory>
#include <regex>

#include "platform/core/cp852.h"
#include "platform/core/dates.h"
#include "platform/core/functions.h"
#include "platform/core/settings.h"
#include "platform/core/text_functions.h"
#include "tests/ui/ui_fixture.h"
#include "ui/screen/alert.h"
#include "ui/forms.h"

namespace kpr {
namespace {

using ::testing::HasSubstr;
using testing::dump_row;
using testing::UiTest;

// Fixture for the form tests: each test builds its gets over shared cells, queues keys or events
// on the in-memory console, then calls READMODAL or MYALERT and checks the cells, the screens the
// console kept and how many scripted keys were left unread.
class FormTest : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    // Resets the form options to a default-constructed FormSettings before each test, so options
    // set by an earlier test do not carry into the next.
    form_settings() = FormSettings{};
  }

  // A field over a shared cell, so the test can read what was assigned.
  struct Field {
    // Held both here and by the get's block, so whatever the form assigns is still readable after
    // READMODAL returns.
    std::shared_ptr<Value> cell;
    Value get;
    // Lets a test reach the BGet directly, as in a->post = ... or n->width().
    BGet& operator*() const { return *as_get(get); }
    BGet* operator->() const { return as_get(get); }
    std::string text() const { return cell->text(); }
  };
  // An ALERTGET named "F" at the given row and column with the given picture; the other optional
  // parts are left empty.
  static Field field(int row, int col, Value initial, std::string picture = {}) {
    auto cell = std::make_shared<Value>(std::move(initial));
    Value g = ALERTGET(cell_block(cell), "F", std::move(picture), {}, {}, {}, {}, {}, {}, row, col);
    return {cell, g};
  }
  // The order of the values is the order the form walks its fields in, and the order Up, Down,
  // Ctrl+Home and Ctrl+End follow.
  static Value form(std::initializer_list<Value> fields) { return Value::array(Array(fields)); }
  void keys(std::initializer_list<int> codes) { con->script_keys(codes); }
};

// Up on the first field is a no-op, so 'Z' overwrites the first character of "aaa"; READMODAL
// answers true because a value changed.
TEST_F(FormTest, UpOnTheFirstFieldStaysThere) {
  Field a = field(2, 10, Value("aaa")), b = field(3, 10, Value("bbb"));
  keys({key::Up, 'Z', key::PgDn});
  EXPECT_TRUE(READMODAL(form({a.get, b.get})));
  EXPECT_EQ(a.text(), "Zaa");
  EXPECT_EQ(b.text(), "bbb");
  EXPECT_EQ(con->script_left(), 0u);
}

// Without READEXIT both Downs leave the focus on the last field; with it on, the second Down ends
// the form, and since nothing was typed READMODAL answers false.
TEST_F(FormTest, DownOnTheLastFieldStaysThereUnlessReadExitIsOn) {
  Field a = field(2, 10, Value("aaa")), b = field(3, 10, Value("bbb"));
  keys({key::Down, key::Down, 'Z', key::PgDn});
  READMODAL(form({a.get, b.get}));
  EXPECT_EQ(b.text(), "Zbb");

  // Turned on only for the second run; the first run shows the behaviour with it off.
  READEXIT(true);
  keys({key::Down, key::Down});
  EXPECT_FALSE(READMODAL(form({a.get, b.get})));
  EXPECT_EQ(con->script_left(), 0u);
}

TEST_F(FormTest, FieldsAreDrawnWithPromptAndDescriptionAndOffsets) {
  auto cell = std::make_shared<Value>(Value("Kowalski"));
  Value g = ALERTGET(cell_block(cell), "NAZW", "", {}, {}, Value("Nazwisko: "), Value(" (opis)"), {}, {}, 1, 2);
  keys({key::Esc});
  READMODAL(form({g}), 3, 4);
  // The form offset (3,4) is added to the field's own (1,2), so the line is drawn from row 4,
  // column 6: prompt, value, then description, padded with blanks to 33 columns.
  EXPECT_EQ(con->screen_text(4).substr(6, 33), "Nazwisko: Kowalski (opis)        ");
  // The field gets back its own position for the next form.
  EXPECT_EQ(as_get(g)->row, 1);
  EXPECT_EQ(as_get(g)->col, 2);
}

// Enter on the last field ends the form and runs the OK button's action
// once; an action that puts the exit state back to 0 keeps the form open.
TEST_F(FormTest, EnterOnTheLastFieldRunsTheOkAction) {
  // keep_open_once makes the OK action put the exit state back to None on its first call, so that
  // call does not end the form.
  struct Case {
    bool keep_open_once;
    std::initializer_list<int> script;
    int calls;
    const char* b;
  };
  // The OK button comes first, so the form starts on it: Down goes to A, Enter to B, the typed
  // letter lands in B and the next Enter on the last field runs OK. In the second case the first
  // OK call keeps the form open, so 'Y' still lands in B and a third Enter runs OK again.
  for (const Case& t : {Case{false, {key::Down, key::Enter, 'X', key::Enter}, 1, "Xbb"},
                        Case{true, {key::Down, key::Enter, key::Enter, 'Y', key::Enter}, 2, "Ybb"}}) {
    Field a = field(2, 10, Value("aaa")), b = field(3, 10, Value("bbb"));
    int calls = 0;
    Value ok = BUTTONOK(Value::block([&](std::span<Value> v) -> Value {
      ++calls;
      // The action's first argument is a get; setting its exit_state to None is what keeps the
      // form open.
      if (t.keep_open_once && calls == 1) as_get(v[0])->exit_state = exit_state::None;
      return {};
    }), {}, 5, 10);
    con->script_keys(t.script);
    READMODAL(form({ok, a.get, b.get}));
    EXPECT_EQ(calls, t.calls);
    EXPECT_EQ(b.text(), t.b);
    EXPECT_EQ(last_form_exit_state(), exit_state::Write);
    EXPECT_EQ(con->script_left(), 0u);
  }
}

TEST_F(FormTest, EnterOnTheOkButtonWritesAndOnCancelEscapes) {
  // The same script runs against both kinds of button; only the exit state and the last key the
  // form reports differ.
  for (bool cancel : {false, true}) {
    Field a = field(2, 10, Value("aaa"));
    int calls = 0;
    Value cb = Value::block([&](std::span<Value>) -> Value {
      ++calls;
      return {};
    });
    Value button = cancel ? BUTTONCANCEL(cb, {}, 4, 10) : BUTTONOK(cb, {}, 4, 10);
    // Down from the only field moves the focus to the button, and Enter presses it.
    keys({key::Down, key::Enter});
    READMODAL(form({a.get, button}));
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(last_form_exit_state(), cancel ? exit_state::Escape : exit_state::Write);
    EXPECT_EQ(con->last_key(), cancel ? key::Esc : key::PgDn);
  }
}

// With validate-all (the fourth argument), PgDn runs every field's post check again, not just the
// current one.
TEST_F(FormTest, WithValidateAllPgDnLandsOnTheEarlierFieldThatFails) {
  Field a = field(2, 10, Value("aaa")), b = field(3, 10, Value("bbb"));
  // A passes while B does not hold "bad"; B is changed after A was left.
  a->post = Value::block([&](std::span<Value> v) -> Value {
    return Value(b.text() != "bad" || as_get(v[0])->var_get().text() == "ok ");
  });
  // Ctrl+Y blanks B before "bad" is typed; the first PgDn fails A's check and the focus goes back
  // to A, where Ctrl+Y and "ok" give "ok " and the second PgDn passes.
  keys({key::Down, key::CtrlY, 'b', 'a', 'd', key::PgDn, key::CtrlY, 'o', 'k', key::PgDn});
  EXPECT_TRUE(READMODAL(form({a.get, b.get}), 0, 0, true));
  EXPECT_EQ(b.text(), "bad");
  EXPECT_EQ(a.text(), "ok ");
  EXPECT_EQ(con->script_left(), 0u);
}

// However a field of a dialog form is left, a refused value keeps the
// focus: the next key still edits that field, and asking again refuses
// again.
TEST_F(FormTest, WithValidateAllARefusedValueKeepsTheFocusHoweverTheFieldIsLeft) {
  struct Case {
    const char* how;
    std::vector<Event> leave;
  } cases[] = {
      {"Enter", {Event::key(key::Enter)}},
      {"Down", {Event::key(key::Down)}},
      {"filling up", {Event::key('9')}},
      {"PgDn", {Event::key(key::PgDn)}},
      {"a click on the other field", {Event::click(key::LeftDown, 3, 11)}},
      {"Enter twice", {Event::key(key::Enter), Event::key(key::Enter)}},
  };
  for (const Case& c : cases) {
    // A is four blanks wide, so a fourth '9' fills it; this is how the "filling up" case tries to
    // leave.
    Field a = field(2, 10, Value("    ")), b = field(3, 10, Value("bbb"));
    int checks = 0;
    a->post = Value::block([&](std::span<Value> v) -> Value {
      ++checks;
      // Refuses any value beginning "999"; "199 " and "1999" both pass.
      return Value(!as_get(v[0])->var_get().text().starts_with("999"));
    });
    // "999" is refused; the way of leaving follows; then Home and "1" must
    // land in A, and Enter must take the form on to B.
    keys({'9', '9', '9'});
    // The way of leaving is queued after the three nines and before the keys that check the focus
    // stayed.
    for (const Event& e : c.leave) con->script(e);
    keys({key::Home, '1', key::Enter, 'X', key::PgDn});
    EXPECT_TRUE(READMODAL(form({a.get, b.get}), 0, 0, true)) << c.how;
    // Home and '1' overwrite the first position: "999 " becomes "199 ", or "1999" when a fourth
    // nine filled the field.
    EXPECT_EQ(a.text(), c.how == std::string("filling up") ? "1999" : "199 ") << c.how;
    EXPECT_EQ(b.text(), "Xbb") << c.how;
    EXPECT_EQ(checks, int(c.leave.size()) + 2) << c.how;  // the refusals, the pass, the final round
    EXPECT_EQ(con->script_left(), 0u) << c.how;
  }
}

// Without validate-all the first Down is refused, the second leaves A without asking again, and
// PgDn does not check A again: checks stays 1.
TEST_F(FormTest, WithoutValidateAllARefusedFieldIsLeftAtTheSecondAttempt) {
  Field a = field(2, 10, Value("   ")), b = field(3, 10, Value("bbb"));
  int checks = 0;
  a->post = Value::block([&](std::span<Value>) -> Value {
    ++checks;
    return Value(false);
  });
  keys({key::Down, key::Down, 'y', key::PgDn});
  READMODAL(form({a.get, b.get}));
  EXPECT_EQ(checks, 1);
  EXPECT_EQ(b.text(), "ybb");
}

// The second attempt skips the check, never the value typed since the
// refusal: the form answers that it changed something and keeps it.
TEST_F(FormTest, WithoutValidateAllWhatIsTypedAfterARefusalIsKept) {
  // Each case starts B on a value its check refuses: Enter is refused once, then the typed key and
  // a second Enter leave B with that key kept.
  struct Case {
    const char* what;
    Value start;
    const char* picture;
    std::function<bool(const Value&)> check;
    int typed;
    std::function<bool(const Value&)> kept;
  } cases[] = {
      {"a number that must be above 0", Value::num(0, 0, 3), "999", [](const Value& v) { return v.number() > 0; }, '9',
       [](const Value& v) { return v.number() == 9; }},
      {"a text that must not be empty", Value("   "), "", [](const Value& v) { return !alltrim(v.text()).empty(); }, 'a',
       [](const Value& v) { return v.text() == "a  "; }},
  };
  for (const Case& t : cases) {
    // A passes with no check; Down moves to B, where Enter is refused the first time.
    Field a = field(2, 10, Value("x")), b = field(3, 10, t.start, t.picture);
    b->post = Value::block([&](std::span<Value> v) -> Value { return Value(t.check(as_get(v[0])->var_get())); });
    keys({key::Down, key::Enter, t.typed, key::Enter});
    // READMODAL answers true because B was changed by the key typed after the refusal.
    EXPECT_TRUE(READMODAL(form({a.get, b.get}))) << t.what;
    EXPECT_TRUE(t.kept(*b.cell)) << t.what << ": " << b.cell->text();
    EXPECT_EQ(con->script_left(), 0u) << t.what;
  }
}

TEST_F(FormTest, ACharacterRefusedByTheKeyCheckGivesAToneAndTheCursorStays) {
  Field a = field(2, 10, Value("    "));
  // The fifth argument is a key check run after each character; it refuses any value containing
  // '5'.
  GETCARGOPREPARE(a.get, {}, {}, {}, Value::block([](std::span<Value> v) -> Value {
    return Value(as_get(v[0])->var_get().text().find('5') == std::string::npos);
  }));
  // 'a' goes to position 1, '5' is refused with one bell and the cursor stays on position 2, so
  // 'b' lands there: "ab  ".
  keys({'a', '5', 'b', key::PgDn});
  READMODAL(form({a.get}));
  EXPECT_EQ(a.text(), "ab  ");
  EXPECT_EQ(con->bells(), 1);
}

TEST_F(FormTest, TheTemplateRefusesWhatItsPositionDoesNotTake) {
  // A five-digit numeric picture: 'x' is not taken by a 9 position, so only "12" is entered.
  Field n = field(2, 10, Value::num(0, 0, 5), "99999");
  keys({'1', 'x', '2', key::PgDn});
  READMODAL(form({n.get}));
  EXPECT_EQ(n.cell->number(), 12);
}

TEST_F(FormTest, NumbersTypedBeforeThePointAreRightAligned) {
  // The value starts as 7.5 with two decimals; "12", the point, then "3" give 12.3, the integer
  // part being pushed to the right of the point.
  Field n = field(2, 10, Value::num(7.5, 2, 8), "99999.99");
  // Enter on the only field ends the form.
  keys({'1', '2', '.', '3', key::Enter});
  READMODAL(form({n.get}));
  EXPECT_DOUBLE_EQ(n.cell->number(), 12.3);
}

TEST_F(FormTest, CtrlCCopiesAndPgDnWrites) {
  Field a = field(2, 10, Value("hello"));
  // Two Shift+Right steps from the start select "he"; Ctrl+C puts it on the clipboard, Home clears
  // the selection and 'X' overwrites 'h'.
  con->script({Event::key(key::Right, key::Shift), Event::key(key::Right, key::Shift), Event::ctrl_key('C'),
               Event::key(key::Home), Event::key('X'), Event::key(key::PgDn)});
  READMODAL(form({a.get}));
  EXPECT_EQ(con->clipboard(), "he");
  EXPECT_EQ(a.text(), "Xello");
  EXPECT_EQ(con->script_left(), 0u);
}

TEST_F(FormTest, CtrlVPastesAndInsTogglesInsertMode) {
  Field a = field(2, 10, Value("12345"));
  con->set_clipboard("ab");
  // Ins turns insert mode on; 'Z' and the pasted "ab" push "12345" to the right and the field
  // keeps its five characters, giving "Zab12".
  con->script({Event::key(key::Ins), Event::key('Z'), Event::ctrl_key('V'), Event::key(key::PgDn)});
  READMODAL(form({a.get}));
  EXPECT_EQ(a.text(), "Zab12");
  // Insert mode is still on after the form has ended.
  EXPECT_TRUE(READINSERT());
}

TEST_F(FormTest, SelectionIsCutWithDel) {
  Field a = field(2, 10, Value("abcdef"));
  // Right moves to 'b', two Shift+Right select "bc", and Del removes them; the field is padded
  // back to six characters with blanks.
  con->script({Event::key(key::Right), Event::key(key::Right, key::Shift), Event::key(key::Right, key::Shift),
               Event::key(key::Del), Event::key(key::PgDn)});
  READMODAL(form({a.get}));
  EXPECT_EQ(a.text(), "adef  ");
}

TEST_F(FormTest, EscUndoesTheFieldAndAnswersNotUpdated) {
  Field a = field(2, 10, Value("abc")), b = field(3, 10, Value("xyz"));
  // Q overwrites A's first character and Down assigns A; W changes B, but Esc then restores B and
  // ends the form.
  keys({'Q', key::Down, 'W', key::Esc});
  // True even though the form ended with Esc, because A was assigned before Esc.
  EXPECT_TRUE(READMODAL(form({a.get, b.get})));
  EXPECT_EQ(a.text(), "Qbc");  // assigned when it was left
  EXPECT_EQ(b.text(), "xyz");  // undone by Esc
  EXPECT_EQ(last_form_exit_state(), exit_state::Escape);
}

TEST_F(FormTest, AStaticTextIsSkippedBothWays) {
  Field a = field(2, 10, Value("aaa")), b = field(4, 10, Value("bbb"));
  // A Static button holding its display block's text; the focus never stops on it.
  Value label = BUTTONNEW(Value::block([](std::span<Value>) { return Value("Opis"); }), {}, {}, 3, 10,
                          button::Static);
  // Down from A jumps over the label to B, and Up from B jumps back to A.
  keys({key::Down, 'x', key::Up, 'y', key::PgDn});
  READMODAL(form({a.get, label, b.get}));
  EXPECT_EQ(a.text(), "yaa");
  EXPECT_EQ(b.text(), "xbb");
  EXPECT_EQ(con->screen_text(3).substr(10, 4), "Opis");
}

TEST_F(FormTest, SpaceOnACheckBoxRunsItsActionAndThenItsAfterCheck) {
  // Shared between the display block and the action, so the drawn box follows the toggle.
  auto on = std::make_shared<bool>(false);
  std::vector<std::string> order;
  Value box = BUTTONNEW(
      Value::block([on](std::span<Value>) { return Value(std::string(*on ? "[X]" : "[ ]") + " Opcja"); }),
      Value::block([&, on](std::span<Value>) -> Value {
        *on = !*on;
        order.push_back("action");
        return {};
      }),
      {}, 2, 10, button::CheckBox, {}, Value::block([&](std::span<Value> v) -> Value {
        // Records the check's second argument; Space gives false and leaving the field with PgDn
        // gives true.
        order.push_back(v.size() > 1 && v[1].logical() ? "check(true)" : "check(false)");
        return Value(true);
      }));
  keys({key::Space, key::PgDn});
  READMODAL(form({box}));
  // Space toggled the option once; PgDn did not toggle it again.
  EXPECT_TRUE(*on);
  ASSERT_EQ(order.size(), 3u);
  EXPECT_EQ(order[0], "action");
  EXPECT_EQ(order[1], "check(false)");
  EXPECT_EQ(order[2], "check(true)");  // on leaving, answer not used
  EXPECT_THAT(con->shown.back(), HasSubstr("[X] Opcja"));
}

// A group of radio buttons over one value shows one mark at every moment:
// choosing the second clears the first's mark before the cursor moves.
TEST_F(FormTest, ChoosingARadioButtonClearsTheOldMarkAtOnce) {
  // All radio buttons share this value; the first one starts marked.
  auto chosen = std::make_shared<int>(1);
  // Builds a Radio button at the given row whose text shows the mark when the shared value equals
  // n and whose action sets it to n.
  auto radio = [&](int n, int row) {
    return BUTTONNEW(
        Value::block([chosen, n](std::span<Value>) {
          return Value(std::string(*chosen == n ? "(*)" : "( )") + " Opcja " + std::to_string(n));
        }),
        Value::block([chosen, n](std::span<Value>) -> Value {
          *chosen = n;
          return {};
        }),
        {}, row, 10, button::Radio);
  };
  // Down moves to the second radio, Space chooses it, PgDn writes.
  keys({key::Down, key::Space, key::PgDn});
  READMODAL(form({radio(1, 2), radio(2, 3)}));
  EXPECT_EQ(*chosen, 2);
  // The wait for PgDn comes right after Space, before any move.
  ASSERT_GE(con->shown.size(), 3u);
  // The third kept screen, taken while PgDn was awaited after Space.
  const std::string after_space = con->shown[2];
  EXPECT_THAT(dump_row(after_space, 2), HasSubstr("( ) Opcja 1"));
  EXPECT_THAT(dump_row(after_space, 3), HasSubstr("(*) Opcja 2"));
}

TEST_F(FormTest, ADropDownOnRow20WithFiveEntriesOpensAboveTheField) {
  // The argument is kept as element 3 of the list, as DDARNEW(3) shows further on.
  Value list = DDARNEW(1);
  const char* labels[] = {"Pierwsza", "Druga", "Trzecia", "Czwarta", "Piata"};
  // Five entries whose values are 1 to 5; the cell starts on 1, the first.
  for (int i = 0; i < 5; ++i) DDARADD(list, Value(labels[i]), Value(i + 1));
  auto cell = std::make_shared<Value>(Value(1));
  Value var = cell_block(cell);
  Value dd = BUTTONNEW(Value::block([=](std::span<Value>) { return Value(DDARDISPLAY(list, var)); }),
                       Value::block([=](std::span<Value> a) -> Value {
                         DDAREDIT(*as_get(a[0]), list, var);
                         return {};
                       }),
                       {}, 20, 10, button::DropDown);
  // Space opens the list, Down moves to the second entry and Enter takes it; PgDn then writes the
  // form.
  keys({key::Space, key::Down, key::Enter, key::PgDn});
  READMODAL(form({dd}));
  EXPECT_EQ(cell->number(), 2);
  // The value is kept in the button's cargo as well as in the cell.
  EXPECT_EQ(as_get(dd)->cargo_value(kCargoControlValue).number(), 2);
  // While the list was open its entries stood on rows 14 to 18.
  std::string open = con->shown_with("Trzecia");
  ASSERT_FALSE(open.empty());
  std::vector<std::string> rows;
  // Splits the kept screen into rows at each newline; a last row with no newline is kept too.
  for (size_t p = 0, e; p <= open.size(); p = e + 1) {
    e = open.find('\n', p);
    if (e == std::string::npos) e = open.size();
    rows.push_back(open.substr(p, e - p));
  }
  ASSERT_GT(rows.size(), 20u);
  // Five entries from row 14 to 18 lie above the field on row 20.
  EXPECT_THAT(rows[14], HasSubstr("Pierwsza"));
  EXPECT_THAT(rows[18], HasSubstr("Piata"));
  // While the list is open the field still shows the old choice.
  EXPECT_THAT(rows[20], HasSubstr("[Pierwsza]v"));
  EXPECT_EQ(con->dialog_depth(), 0);
  // Entries are padded to the widest label, "Pierwsza", eight characters.
  EXPECT_THAT(con->screen_text(20), HasSubstr("[Druga   ]v"));
}

TEST_F(FormTest, DropDownBelowTheFieldWhenThereIsRoom) {
  Value list = DDARNEW(0);
  DDARADD(list, Value("Tak"), Value(true));
  DDARADD(list, Value("Nie"), Value(false));
  auto cell = std::make_shared<Value>(Value(false));
  Value var = cell_block(cell);
  Value dd = BUTTONNEW(Value::block([=](std::span<Value>) { return Value(DDARDISPLAY(list, var)); }),
                       Value::block([=](std::span<Value> a) -> Value {
                         DDAREDIT(*as_get(a[0]), list, var);
                         return {};
                       }),
                       {}, 5, 10, button::DropDown);
  // Space opens the list and Esc closes it without a choice, so the cell keeps false.
  keys({key::Space, key::Esc, key::PgDn});
  READMODAL(form({dd}));
  std::string open = con->shown_with("Tak");
  // The field drawn while the list was open shows the entry whose value matches false.
  EXPECT_NE(open.find("[Nie]v"), std::string::npos);
  EXPECT_EQ(cell->logical(), false);
}

TEST_F(FormTest, DropDownDisplayFallsBackToTheDefaultOrQuestionMarks) {
  Value list = DDARNEW(2);
  DDARADD(list, Value("Jeden"), Value("1"));
  DDARADD(list, Value("Dwa"), Value("2"));
  auto cell = std::make_shared<Value>(Value("9"));
  // "9" is in no entry, so the display falls back to entry 2, writes its value "2" into the cell
  // and pads the label to the width of "Jeden".
  EXPECT_EQ(DDARDISPLAY(list, cell_block(cell)), "[Dwa  ]v");
  EXPECT_EQ(cell->text(), "2");
  // With the fallback set to 0 there is no entry to use, and the display is question marks of the
  // same width.
  DDARDEFAULT(list, 0);
  *cell = Value("9");
  EXPECT_EQ(DDARDISPLAY(list, cell_block(cell)), "[?????]v");
  EXPECT_EQ(DDARDESC(list, Value("1")), " Jeden  ");
  // Positions are counted from 1: "2" is the second entry.
  EXPECT_EQ(DDARPOSITION(Value("2"), list), 2);
}

TEST_F(FormTest, AFormBoxWithTwoFieldsAnswersTheirValues) {
  // Both gets are at 0,0; the box lays them out itself.
  Field a = field(0, 0, Value("     ")), b = field(0, 0, Value("     "));
  // The third argument sets the prompt shown before the field.
  GETCARGOPREPARE(a.get, {}, Value("Imię: "_cp));
  GETCARGOPREPARE(b.get, {}, Value("Nazwisko: "));
  con->script_text("Jan");
  keys({key::Enter});
  con->script_text("Nowak");
  keys({key::Enter});
  std::vector<Value> args{Value("Dane osoby"), form({a.get, b.get})};
  // MYALERT_fn answers 1 when the form is confirmed, and 0 when it is left with Esc.
  EXPECT_EQ(MYALERT_fn(args).number(), 1);
  EXPECT_EQ(a.text(), "Jan  ");
  EXPECT_EQ(b.text(), "Nowak");
  std::string shown = con->shown_with("Imię: Jan");
  EXPECT_THAT(shown, HasSubstr("Dane osoby"));
  EXPECT_THAT(shown, HasSubstr("Imię: Jan"));
  // The box is closed before MYALERT_fn returns.
  EXPECT_EQ(con->dialog_depth(), 0);

  keys({key::Esc});
  EXPECT_EQ(MYALERT_fn(args).number(), 0);
}

TEST_F(FormTest, NestedFormsKeepTheOuterFormsState) {
  Field a = field(2, 10, Value("aaa")), b = field(3, 10, Value("bbb"));
  Field inner = field(10, 10, Value("iii"));
  // F2 opens a form of its own over the inner field while the outer form is on B.
  con->set_key(key::F2, Value::block([&](std::span<Value>) -> Value {
    READMODAL(form({inner.get}));
    return {};
  }));
  // Down goes to B, F2 opens the inner form, 'J' and PgDn write it; 'K' then lands in B, where the
  // outer form was left, and PgDn writes the outer form.
  keys({key::Down, key::F2, 'J', key::PgDn, 'K', key::PgDn});
  READMODAL(form({a.get, b.get}));
  // Unbinds F2 so it does not reach later tests.
  con->set_key(key::F2, Value());
  EXPECT_EQ(inner.text(), "Jii");
  EXPECT_EQ(b.text(), "Kbb");
}

TEST_F(FormTest, ThePreCheckRefusesEntryAndTheFormMovesOn) {
  Field a = field(2, 10, Value("aaa")), b = field(3, 10, Value("bbb")), c = field(4, 10, Value("ccc"));
  // B's pre check always refuses, so Down from A goes on to C.
  b->pre = Value::block([](std::span<Value>) { return Value(false); });
  keys({key::Down, 'Z', key::PgDn});
  READMODAL(form({a.get, b.get, c.get}));
  EXPECT_EQ(b.text(), "bbb");
  EXPECT_EQ(c.text(), "Zcc");
}

TEST_F(FormTest, TheFunctionsAreRegisteredUnderTheirNames) {
  // Registers the form functions under their names, so they can be reached by name through
  // functions::call.
  register_form_functions();
  for (const char* name : {"READMODAL", "ALERTGET", "NORMALGET", "GETCARGOPREPARE", "GETAPPLYKEY", "BUTTONNEW",
                           "BUTTONOK", "DDARNEW", "DDAREDIT", "DDDBEDIT", "DDSKIP", "CBDBEDIT", "NOTINLIST",
                           "KOLOR", "MYCOLOR", "GETSYSPREPARE"})
    EXPECT_TRUE(functions::exists(name)) << name;
  std::vector<Value> args{Value(3)};
  Value list = functions::call("DDARNEW", args);
  // Element 3 of the list holds the number passed to DDARNEW.
  EXPECT_EQ(at(list, 3).number(), 3);
}

TEST_F(FormTest, TheFiveHelpTextsAreKeptByName) {
  const auto& texts = form_help_texts();
  // Five name and text pairs, in a fixed order.
  ASSERT_EQ(texts.size(), 5u);
  EXPECT_EQ(texts[0].first, "KLAWISZEGETA");
  EXPECT_EQ(texts[4].first, "KLAWISZERADIO");
  std::string rule;
  // The rule is 76 box-drawing lines; the fourth text is two lines joined by CRLF, with a rule
  // above and below.
  for (int i = 0; i < 76; ++i) rule += "─"_cp;
  EXPECT_EQ(texts[3].second, rule + "\r\n" + std::string("Naciśnięcie klawisza spacji na tym polu"_cp) + "\r\n" +
                                 std::string("włączy - [X] lub wyłączy - [ ] opcję dotyczącą tego pola."_cp) +
                                 "\r\n" + rule);
}

}  // namespace
}  // namespace kpr

namespace kpr {
namespace {

// A separate fixture name for the same setup as FormTest.
class FormMoreTest : public FormTest {};

TEST_F(FormMoreTest, ANumberWithThousandsSeparatorsIsEditedWithoutThem) {
  Field n = field(2, 10, Value::num(1234.5, 2, 10), "999,999.99");
  // The width counts the commas and the point: ten positions.
  EXPECT_EQ(n->width(), 10);
  // The four digits go before the point; Enter on the only field ends the form.
  keys({'2', '5', '0', '0', key::Enter});
  READMODAL(form({n.get}));
  EXPECT_DOUBLE_EQ(n.cell->number(), 2500);
  EXPECT_EQ(n->picture(), "999,999.99");
  // The number is drawn with its separators, right-aligned in ten columns.
  EXPECT_EQ(con->screen_text(2).substr(10, 10), "  2,500.00");
}

TEST_F(FormMoreTest, AClickOnALaterFieldChecksTheFieldsBetweenWithValidateAll) {
  Field a = field(2, 10, Value("aaa")), b = field(3, 10, Value("   ")), c = field(4, 10, Value("ccc"));
  // B passes only when it is not blank; it starts as three blanks.
  b->post = Value::block([](std::span<Value> v) -> Value {
    return Value(!std::string(alltrim(as_get(v[0])->var_get().text())).empty());
  });
  // The click at row 4, column 11 is on C; Q, two Downs and R follow, then PgDn.
  con->script({Event::click(key::LeftDown, 4, 11), Event::key('Q'), Event::key(key::Down), Event::key(key::Down),
               Event::key('R'), Event::key(key::PgDn)});
  READMODAL(form({a.get, b.get, c.get}), 0, 0, true);
  // The click asked for C, but B failed its check on the way: Q went into B.
  EXPECT_EQ(b.text(), "Q  ");
  EXPECT_EQ(c.text(), "Rcc");
}

// Column 13 is the fourth position of a field starting at column 10, so 'Z' replaces 'd'.
TEST_F(FormMoreTest, AClickInsideTheFieldMovesTheCursorThere) {
  Field a = field(2, 10, Value("abcdef"));
  con->script({Event::click(key::LeftDown, 2, 13), Event::key('Z'), Event::key(key::PgDn)});
  READMODAL(form({a.get}));
  EXPECT_EQ(a.text(), "abcZef");
}

TEST_F(FormMoreTest, ABadDateIsRefusedUntilItIsMended) {
  auto cell = std::make_shared<Value>(Value(Date{}));
  // Uses the date format set by the other tests, "yy.mm.dd"; six digits fill the field.
  Value g = ALERTGET(cell_block(cell), "D", "", {}, {}, {}, {}, {}, {}, 2, 10);
  // The sixth digit fills the field and leaves it; the check refuses the
  // date and puts the cursor home, where the mended date is typed over it.
  con->script_text("999999");
  // Enter closes the message the refused date raised.
  con->script_keys({key::Enter});
  con->script_text("240131");
  READMODAL(form({g}), 0, 0, true);
  // The date typed over the bad one fills the field again, which leaves it and ends the form.
  EXPECT_EQ(cell->date(), ctod("24.01.31"));
  EXPECT_EQ(con->script_left(), 0u);
}

// A literal typed where the cursor stands just after it (or on it) is
// that literal, not the next position's character: a postcode or a date
// typed with its separators is kept as typed.
TEST_F(FormMoreTest, ALiteralTypedAfterTheCursorPassedItIsTakenAsThatLiteral) {
  // picture and start give the field, typed is the text keyed, and stored is the value the cell
  // must hold.
  struct Case {
    const char* picture;
    const char* start;
    const char* typed;
    const char* stored;
  };
  // "62045" typed into "##-###" gets its dash from the picture; "62-045" typed with it must give
  // the same, not shift the digits.
  for (const Case& t : {Case{"##-###", "      ", "62-045", "62-045"}, Case{"##-###", "      ", "00-950", "00-950"},
                        Case{"##-###", "      ", "62045", "62-045"}, Case{"99-999", "      ", "62-045", "62-045"},
                        Case{"@R 99-999", "     ", "62-045", "62045"},
                        Case{"XX/XX", "     ", "ab/cd", "ab/cd"},
                        Case{"XX/XX", "     ", "abcd", "ab/cd"}}) {
    Field f = field(2, 10, Value(std::string(t.start)), t.picture);
    // The last position filled leaves the field, and the form with it.
    con->script_text(t.typed);
    READMODAL(form({f.get}));
    EXPECT_EQ(f.text(), t.stored) << t.picture << " " << t.typed;
    EXPECT_EQ(con->script_left(), 0u) << t.typed;
  }
}

TEST_F(FormMoreTest, ADateTypedWithItsSeparatorsIsKept) {
  // Changed here and set back to "yy.mm.dd" at the end, the format the other tests use.
  settings().date_format = "yyyy.mm.dd";
  auto cell = std::make_shared<Value>(Value(Date{}));
  Value g = ALERTGET(cell_block(cell), "D", "", {}, {}, {}, {}, {}, {}, 2, 10);
  // Ten characters fill the field; PgDn then writes the form.
  con->script_text("2026.11.05");
  keys({key::PgDn});
  READMODAL(form({g}));
  EXPECT_EQ(cell->date(), ctod("2026.11.05"));
  settings().date_format = "yy.mm.dd";
}

// A date refused says why: typed in another form (day first, as on paper,
// is the usual slip: the template then makes another date of it), a month
// or a day that does not exist, or a date not filled in; Enter closes the
// message and the date is typed again from the start of the field.
TEST_F(FormMoreTest, ABadDateSaysWhyItIsNoDate) {
  // Set back to "yy.mm.dd" after the last case.
  settings().date_format = "yyyy.mm.dd";
  struct Case {
    const char* typed;  // the last keys fill the field and leave it
    std::vector<int> more;
    const char* says;   // UTF-8
  } cases[] = {
      {"05.11.2026", {}, "\"05.11.2026\" nie jest datą w postaci RRRR.MM.DD."},
      {"5.11.2026", {key::Enter}, "\"5.11.2026\" nie jest datą w postaci RRRR.MM.DD."},
      {"2026.11.31", {}, "Dzień 2026.11.31 nie istnieje: miesiąc 11 roku 2026 ma 30 dni."},
      {"2024.02.30", {}, "Dzień 2024.02.30 nie istnieje: miesiąc 02 roku 2024 ma 29 dni."},
      {"2026.13.01", {}, "Miesiąc 13 nie istnieje (miesiące 01 do 12): 2026.13.01."},
      {"2026.1", {key::Enter}, "Niepoprawna data: 2026.1 .  "},
  };
  for (const Case& t : cases) {
    // Cleared so a message from an earlier case cannot match this one.
    con->shown.clear();
    auto cell = std::make_shared<Value>(Value(Date{}));
    Value g = ALERTGET(cell_block(cell), "D", "", {}, {}, {}, {}, {}, {}, 2, 10);
    con->script_text(t.typed);
    // A typed text shorter than the field does not fill it, so an Enter leaves the field.
    for (int k : t.more) keys({k});
    // This Enter closes the message; the good date is then typed from the start of the field.
    keys({key::Enter});
    con->script_text("2026.11.05");
    READMODAL(form({g}), 0, 0, true);
    // Each message holds one of the two phrases, so both searches are joined.
    const std::string box = con->shown_with("RRRR.MM.DD") + con->shown_with("nie istnieje");
    EXPECT_THAT(box, HasSubstr(t.says)) << t.typed;
    EXPECT_EQ(cell->date(), ctod("2026.11.05")) << t.typed;
    EXPECT_EQ(con->script_left(), 0u) << t.typed;
  }
  settings().date_format = "yy.mm.dd";
}

// A drop-down near the bottom of the dialog it stands in opens above its
// field, inside the dialog: below it would cover the dialog's bottom edge.
TEST_F(FormMoreTest, ADropDownNearADialogsBottomOpensAboveItsFieldInsideTheDialog) {
  Value list = DDARNEW(1);
  // Three entries whose labels are also their values; the cell starts on the third.
  for (const char* l : {"A:", "B:", "C:"}) DDARADD(list, Value(l), Value(l));
  auto cell = std::make_shared<Value>(Value("C:"));
  Value var = cell_block(cell);
  Value dd = BUTTONNEW(Value::block([=](std::span<Value>) { return Value(DDARDISPLAY(list, var)); }),
                       Value::block([=](std::span<Value> a) -> Value {
                         DDAREDIT(*as_get(a[0]), list, var);
                         return {};
                       }),
                       {}, 2, 0, button::DropDown);
  // Rows 0, 1 and 3 of the dialog; the drop-down stands on row 2, between B and D.
  Field a = field(0, 0, Value("aaa")), b = field(1, 0, Value("bbb")), d = field(3, 0, Value("ddd"));
  AlertArgs args;
  args.text = Value("Podaj parametry");
  args.choices = make_array({a.get, b.get, dd, d.get});
  // Two Downs reach the drop-down, Space opens it, the first Esc closes the list and the second
  // closes the dialog.
  keys({key::Down, key::Down, key::Space, key::Esc, key::Esc});
  MYALERT(args);
  // The kept screen from while the list was open.
  const std::string open = con->shown_with("B:");
  ASSERT_FALSE(open.empty());
  const std::vector<std::string> rows = testing::dump_rows(open);
  int edge = -1, entry = -1, field_row = -1;
  // Each search keeps the last row that matches.
  for (int r = 0; r < int(rows.size()); ++r) {
    if (rows[size_t(r)].find("└") != std::string::npos) edge = r;
    if (rows[size_t(r)].find("A:") != std::string::npos) entry = r;
    if (rows[size_t(r)].find("[C:]") != std::string::npos) field_row = r;
  }
  ASSERT_GE(edge, 0) << open;
  // The bottom edge stands whole, and the list lies above the field.
  EXPECT_TRUE(std::regex_search(rows[size_t(edge)], std::regex("└(─)+┘"))) << open;
  EXPECT_LT(entry, field_row) << open;
  EXPECT_EQ(con->script_left(), 0u);
}

TEST_F(FormMoreTest, NormalGetSitsAtTheCursorAndMovesIt) {
  // NORMALGET takes its position from the console cursor.
  con->set_cursor(4, 7);
  auto cell = std::make_shared<Value>(Value("abcd"));
  Value g = NORMALGET(cell_block(cell), "KLIENT->nazwa_klienta[2]");
  // The name is the part after "->", upper-cased, cut to ten characters and without the subscript.
  EXPECT_EQ(as_get(g)->name, "NAZWA_KLIE");
  EXPECT_EQ(as_get(g)->row, 4);
  EXPECT_EQ(as_get(g)->col, 7);
  // The cursor moves past the field: column 7 plus the four characters of "abcd" gives 11.
  EXPECT_EQ(con->col(), 11);
  // The help topic is the same name.
  EXPECT_EQ(as_get(g)->cargo_value(kCargoHelpTopic).text(), "NAZWA_KLIE");
}

TEST_F(FormMoreTest, ValueCallbackPutsItsValueOnTabAndTheDefaultOnCtrlF1) {
  Field a = field(2, 10, Value("abc"));
  // The sixth argument is a value callback; its second argument is true for Ctrl+F1 and false for
  // Tab.
  GETCARGOPREPARE(a.get, {}, {}, {}, {}, Value::block([](std::span<Value> v) -> Value {
    as_get(v[0])->var_put(Value(v[1].logical() ? "DEF" : "PUT"));
    return {};
  }));
  // Tab asks for the value, which replaces "abc"; PgDn writes.
  keys({key::Tab, key::PgDn});
  READMODAL(form({a.get}));
  EXPECT_EQ(a.text(), "PUT");
  // The same get in a second form: Ctrl+F1 asks for the default.
  con->script({Event::fkey(1, key::Ctrl), Event::key(key::PgDn)});
  READMODAL(form({a.get}));
  EXPECT_EQ(a.text(), "DEF");
}

TEST_F(FormMoreTest, TheContextMenuPastesTheClipboard) {
  Field a = field(2, 10, Value("     "));
  con->set_clipboard("xy");
  // Wytnij and Kopiuj are not selectable without a selection: the menu
  // starts on Wklej.
  con->script({Event::click(key::RightDown, 2, 10), Event::key(key::Enter), Event::key(key::PgDn)});
  READMODAL(form({a.get}));
  // The pasted "xy" overwrites the first two blanks.
  EXPECT_EQ(a.text(), "xy   ");
}

}  // namespace
}  // namespace kpr

namespace kpr {
namespace {

// A separate fixture name for the same setup as FormTest.
class FormMovesTest : public FormTest {};

TEST_F(FormMovesTest, CtrlHomeAndCtrlEndGoToTheFirstAndLastFields) {
  Field a = field(2, 10, Value("aaa")), b = field(3, 10, Value("bbb")), c = field(4, 10, Value("ccc"));
  // Ctrl+End goes to C, where 'C' is typed, and Ctrl+Home goes back to A; B is never entered.
  keys({key::CtrlEnd, 'C', key::CtrlHome, 'A', key::PgDn});
  READMODAL(form({a.get, b.get, c.get}));
  EXPECT_EQ(a.text(), "Aaa");
  EXPECT_EQ(b.text(), "bbb");
  EXPECT_EQ(c.text(), "Ccc");
}

TEST_F(FormMovesTest, SetNextPosFromAKeyCallbackMovesTheForm) {
  Field a = field(2, 10, Value("aaa")), b = field(3, 10, Value("bbb")), c = field(4, 10, Value("ccc"));
  con->set_key(key::F3, Value::block([](std::span<Value>) -> Value {
    // Asks for the third field, counting from 1.
    SETNEXTPOS(3);
    // Ending the active get with Enter makes the form leave it, and it moves to the field asked
    // for, not to the next one.
    as_get(GETACTIVE())->exit_state = exit_state::Enter;
    return {};
  }));
  keys({key::F3, 'Z', key::PgDn});
  READMODAL(form({a.get, b.get, c.get}));
  con->set_key(key::F3, Value());
  // The form went from A straight to C, so 'Z' landed there and B was untouched.
  EXPECT_EQ(c.text(), "Zcc");
  EXPECT_EQ(b.text(), "bbb");
}

TEST_F(FormMovesTest, AComboAfterCheckRefusesOnlyOncePerVisit) {
  auto cell = std::make_shared<Value>(Value("k"));
  int checks = 0;
  Value combo = BUTTONNEW(Value::block([cell](std::span<Value>) { return Value(cell->text() + "\xAF opis"); }),
                          Value::block([](std::span<Value>) { return Value(true); }), {}, 2, 10, button::Combo, {},
                          Value::block([&](std::span<Value>) -> Value {
                            ++checks;
                            return Value(false);
                          }));
  // The first Enter is refused and the second ends the form, so the check ran twice.
  keys({key::Enter, key::Enter});
  READMODAL(form({combo}));
  EXPECT_EQ(checks, 2);
  EXPECT_EQ(con->script_left(), 0u);
}

TEST_F(FormMovesTest, PushButtonRunsItsActionAndStays) {
  Field a = field(2, 10, Value("aaa"));
  int pushed = 0;
  // A push button whose text is the plain string "Licz" rather than a block.
  Value push = BUTTONNEW(Value("Licz"), Value::block([&](std::span<Value>) -> Value {
                           ++pushed;
                           return {};
                         }),
                         {}, 4, 10);
  // Down goes to the button, Enter and Space press it once each, and the focus stays there until
  // Up goes back to A.
  keys({key::Down, key::Enter, key::Space, key::Up, 'Q', key::PgDn});
  READMODAL(form({a.get, push}));
  EXPECT_EQ(pushed, 2);
  EXPECT_EQ(a.text(), "Qaa");
  EXPECT_THAT(con->screen_text(4), HasSubstr("[Licz]"));
}

}  // namespace
}  // namespace kpr

namespace kpr {
namespace {

// PgDn writes the form also when the focus stands on a push button; it
// never presses the button.
TEST_F(FormMovesTest, PgDnOnAPushButtonWritesTheFormWithoutPressingIt) {
  // Both keys are tried; each writes the form.
  for (int k : {key::PgDn, key::PgUp}) {
    Field a = field(2, 10, Value("aaa"));
    int pushed = 0;
    Value push = BUTTONNEW(Value("Licz"), Value::block([&](std::span<Value>) -> Value {
                             ++pushed;
                             return {};
                           }),
                           {}, 4, 10);
    // 'Q' is typed into A before the focus moves to the button.
    keys({'Q', key::Down, k});
    READMODAL(form({a.get, push}));
    // The button's action never ran.
    EXPECT_EQ(pushed, 0);
    EXPECT_EQ(a.text(), "Qaa");
    EXPECT_EQ(last_form_exit_state(), exit_state::Write);
    EXPECT_EQ(con->script_left(), 0u);
  }
}

TEST_F(FormMovesTest, ARequestForAFieldTheFormDoesNotHaveIsNotFollowed) {
  Field a = field(2, 10, Value("aaa")), b = field(3, 10, Value("bbb"));
  con->set_key(key::F3, Value::block([](std::span<Value>) -> Value {
    // There is no field 9 in a form of two, so the request is ignored.
    SETNEXTPOS(9);
    return {};
  }));
  // After F3 the focus is still on A; Down then reaches B, where 'Z' is typed.
  keys({key::F3, key::Down, 'Z', key::PgDn});
  READMODAL(form({a.get, b.get}));
  con->set_key(key::F3, Value());
  EXPECT_EQ(b.text(), "Zbb");
}

}  // namespace
}  // namespace kpr
