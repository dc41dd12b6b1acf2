// The register dispatcher: the return stack over real list registers, the
// eviction of the oldest register, hot keys before register keys, rights
// and conditions, labels and key names.
#include <gmock/gmock.h>

#include <string>
#include <vector>

#include "platform/core/functions.h"
#include "platform/core/variables.h"
#include "tests/ui/register_test_fixture.h"
#include "ui/screen/alert.h"
#include "ui/help/help.h"

namespace kpr {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

class Dispatcher : public testing::RegisterTest {
 protected:
  // A list register over KL whose callbacks are named after `nt`; its
  // start (callback 5 "M") notes the current code and row.
  void list_register(int key, const std::string& nt) {
    row_callback(nt);
    // Logs "name:code@row", with the row read from PR, on every start or resume, so tests can see
    // where each register placed the cursor.
    functions::add("Str_" + nt, [this, nt](std::span<Value>) {
      starts.push_back(nt + ":" + current_code() + "@" + std::to_string(int(vars::get("PR").number())));
      return Value();
    });
    // The block opens a list register over rows 5..14 and columns 10..30 of area 1. The label is
    // what the active-registers menu later shows.
    EWGRADD(key, Value::block([nt](std::span<Value>) {
              ListRegisterArgs l;
              l.top = 5, l.left = 10, l.bottom = 14, l.right = 30;
              l.area = Value(1);
              l.short_name = nt;
              EWIDENGR(l);
              return Value();
            }),
            Value("Ewidencja " + nt));
  }

  // A register without a screen: it binds the keys, takes events until
  // Esc and lets the bindings run; `setup` runs first.
  void bare_register(int key, std::vector<int>* ran, std::function<void()> setup = {}) {
    EWGRADD(key, Value::block([key, ran, setup](std::span<Value>) {
              // Every start, including each resume, appends the key, so a resume shows up as a
              // repeated entry.
              ran->push_back(key);
              if (setup) setup();
              SET_T();
              for (;;) {
                Event e = console().wait(0);
                if (e.code == key::Esc) break;
                // Every key except Esc goes through the key bindings, which is how a register key
                // pressed here opens the next register.
                console().run_key_binding(e);
              }
              UNSET_T();
              return Value();
            }));
  }

  // List-register starts in the order they happened.
  std::vector<std::string> starts;
};

TEST_F(Dispatcher, EscResumesEachRegisterWhereItWasLeft) {
  std::vector<std::string> codes;
  for (int i = 1; i <= 30; ++i) codes.push_back("K" + std::to_string(100 + i));
  make_table(codes);
  list_register(key::F5, "A");
  list_register(key::F6, "B");
  list_register(key::F7, "C");
  con->script_keys({key::Down, key::Down, key::Down, key::F6,  // A at K104, row 3; open B
                    key::Down, key::Down, key::F7,             // B at K103, row 2; open C
                    key::Esc,                                   // back to B
                    key::Esc,                                   // back to A
                    key::Esc});
  // The chain is A (F5), then B (F6), then C (F7). Each Esc restarts the register below, and the
  // log shows it at its saved code and row.
  EWGRDO(Value(key::F5));
  // current_code pads the code with spaces to the field width, hence "K101  ".
  EXPECT_THAT(starts, ElementsAre("A:K101  @0", "B:K101  @0", "C:K101  @0", "B:K103  @2", "A:K104  @3"));
  // The last Esc leaves the return stack empty.
  EXPECT_EQ(register_stack_depth(), 0);
}

// A register opened without its saved position and without going to the
// top shows the current record as low as the records above it allow.
TEST_F(Dispatcher, UnsavedRegisterPlacesTheCurrentRecordBelowThoseAboveIt) {
  struct Case {
    int records;
    std::string current;
    int row;
  };
  // Each case gives the record count, the current code and the expected 0-based row in a 10-row
  // window. The results follow min(records above, 9 − records following). K120 of 20 has 19 above
  // and none following, so row 9. K103 of 20 has 17 following, so row 0. K103 of 3 has only 2
  // above, so row 2.
  const Case cases[] = {{3, "K103", 2}, {3, "K102", 1}, {3, "K101", 0}, {20, "K120", 9}, {20, "K103", 0}};
  for (const Case& c : cases) {
    std::vector<std::string> codes;
    for (int i = 1; i <= c.records; ++i) codes.push_back("K" + std::to_string(100 + i));
    make_table(codes);
    table::current().go_to(rec_of(c.current));
    starts.clear();
    list_register(key::F5, "A");
    PrivateScope scope;
    // In this private scope GO_TOP is false, so the register starts on the record chosen by go_to
    // instead of at the top.
    scope.declare("GO_TOP", Value(false));
    con->script_keys({key::Esc});
    EWGRDO(Value(key::F5));
    EXPECT_THAT(starts, ElementsAre("A:" + c.current + "  @" + std::to_string(c.row))) << c.current;
    // The records above the current one fill the rows above it.
    for (int r = 0; r <= c.row; ++r)
      EXPECT_THAT(con->screen_text(5 + r), HasSubstr("K" + std::to_string(100 + rec_of(c.current) - c.row + r)))
          << c.current << " row " << r;
    table::current().close();
  }
}

TEST_F(Dispatcher, ZakonczClosesTheWholeChain) {
  make_table({"K1", "K2"});
  list_register(key::F5, "A");
  list_register(key::F6, "B");
  // 'Z' in B ends the whole chain, so A is never resumed and only two starts are logged.
  con->script_keys({key::F6, 'Z'});
  EWGRDO(Value(key::F5));
  EXPECT_THAT(starts, ElementsAre("A:K1    @0", "B:K1    @0"));
}

TEST_F(Dispatcher, NinthRegisterEvictsTheFirst) {
  std::vector<int> ran;
  // Keys -1..-9 are F2..F10, as the KeyNames cases show.
  for (int k = -1; k >= -9; --k) bare_register(k, &ran);
  // F2 opens the first; F3..F10 open the next eight; then Esc all the way.
  con->script_keys({-2, -3, -4, -5, -6, -7, -8, -9});
  for (int i = 0; i < 9; ++i) con->script(Event::key(key::Esc));
  EWGRDO(Value(-1));
  // The ninth pushed the first out: Esc from the second ends the chain.
  EXPECT_THAT(ran, ElementsAre(-1, -2, -3, -4, -5, -6, -7, -8, -9, -8, -7, -6, -5, -4, -3, -2));
  EXPECT_EQ(con->script_left(), 1u);
}

TEST_F(Dispatcher, KeyBoundAsHotKeyAndRegisterRunsTheHotKey) {
  std::vector<int> ran;
  int hot = 0;
  // F5's setup binds F6 as a hot key while F6 is also a register key.
  bare_register(key::F5, &ran, [&] {
    HKEYADD(key::F6, Value::block([&](std::span<Value>) {
              ++hot;
              return Value();
            }),
            Value("Funkcja"));
  });
  bare_register(key::F6, &ran);
  con->script_keys({key::F6, key::Esc});
  EWGRDO(Value(key::F5));
  // F6 ran the hot key only, so register F6 never started.
  EXPECT_EQ(hot, 1);
  EXPECT_THAT(ran, ElementsAre(key::F5));
}

TEST_F(Dispatcher, FirstRegisterIsCheckedForRightsAndCondition) {
  std::vector<int> ran;
  bare_register(key::F5, &ran);
  EWGRADD(key::F6, Value::block([&](std::span<Value>) {
            ran.push_back(key::F6);
            return Value();
          }),
          Value("Tylko kierownik"), Value(2));
  EWGRADD(key::F7, Value::block([&](std::span<Value>) {
            ran.push_back(key::F7);
            return Value();
          }),
          Value("Nigdy"), Value(6), Value::block([](std::span<Value>) { return Value(false); }));
  // Lower levels mean more rights. User level 4 is refused F6, which needs 2, and the message is
  // dismissed with the scripted Enter.
  user_level = 4;
  con->script_keys({key::Enter});
  EWGRDO(Value(key::F6));
  EXPECT_THAT(con->shown_with("Brak uprawnień do wykonania funkcji"), Not(::testing::IsEmpty()));
  // F7's level 6 is enough, but its condition is false, so it is refused without a message.
  // Neither block runs and the stack stays empty.
  EWGRDO(Value(key::F7));
  EXPECT_TRUE(ran.empty());
  EXPECT_EQ(register_stack_depth(), 0);
}

TEST_F(Dispatcher, CheckOfAnEntrySaysWhyItIsRefused) {
  bool allowed = false;
  HKEYADD(key::F6, Value(), Value("Zastrzeżona"_cp), Value(3));
  HKEYADD(key::F7, Value(), Value("Warunkowa"), Value(6),
          Value::block([&](std::span<Value>) { return Value(allowed); }));
  user_level = 5;
  // One Enter for each message: F8 has no entry and F6 is refused.
  con->script_keys({key::Enter, key::Enter});
  EXPECT_FALSE(CONDRIGHT(key::F8, HKEYGET()));
  EXPECT_THAT(con->shown_with("Błędny opis ewidencji/funkcji"), Not(::testing::IsEmpty()));
  EXPECT_FALSE(CONDRIGHT(key::F6, HKEYGET()));
  std::string refused = con->shown_with("Brak uprawnień do wykonania funkcji");
  EXPECT_THAT(refused, Not(HasSubstr("funkcji.")));
  // Both Enters were consumed by the two messages, so the F7 refusal below waits for no key.
  EXPECT_EQ(con->script_left(), 0u);
  // A condition refuses without a word.
  EXPECT_FALSE(CONDRIGHT(key::F7, HKEYGET()));
  allowed = true;
  EXPECT_TRUE(CONDRIGHT(key::F7, HKEYGET()));
  user_level = 3;
  // At level 3, the entry needing level 3 is allowed.
  EXPECT_TRUE(CONDRIGHT(key::F6, HKEYGET()));
}

TEST_F(Dispatcher, RegisterKeyWithoutRightsKeepsTheCurrentRegister) {
  std::vector<int> ran;
  bare_register(key::F5, &ran);
  EWGRADD(key::F6, Value::block([&](std::span<Value>) {
            ran.push_back(key::F6);
            return Value();
          }),
          Value("Zastrzeżona"_cp), Value(3));
  // Level 5 cannot open the level-3 register. Enter dismisses the refusal, Esc leaves F5, and F6's
  // block never runs.
  user_level = 5;
  con->script_keys({key::F6, key::Enter, key::Esc});
  EWGRDO(Value(key::F5));
  EXPECT_THAT(ran, ElementsAre(key::F5));
}

TEST_F(Dispatcher, ActiveRegistersResumeAtTheSavedPosition) {
  std::vector<std::string> codes;
  for (int i = 1; i <= 20; ++i) codes.push_back("K" + std::to_string(100 + i));
  make_table(codes);
  list_register(key::F5, "A");
  list_register(key::F6, "B");
  PrivateScope scope;
  // The special-functions menu is built from FUNSPECX, which here returns the dispatcher's own
  // actions.
  scope.declare("FUNSPECX", Value::block([](std::span<Value>) { return Value(EWGRMACTIONS()); }));
  con->script_keys({key::Down, key::Down, key::F6,  // A at K103, row 2; open B
                    key::Down, 'F',                 // B at K102; special functions
                    key::Down, key::Enter,          // "Aktywne ewidencje"
                    key::Enter,                     // the first: A
                    key::Esc, key::Esc});
  EWGRDO(Value(key::F5));
  EXPECT_THAT(con->shown_with("Aktywne ewidencje"), HasSubstr("Ewidencja A"));
  // Choosing A from the menu resumes it at K103, row 2. Esc from A then resumes B at K102, row 1.
  EXPECT_THAT(starts, ElementsAre("A:K101  @0", "B:K101  @0", "A:K103  @2", "B:K102  @1"));
}

TEST_F(Dispatcher, SpecialFunctionsMenuShowsRefusedEntriesWithoutOfferingThem) {
  std::vector<std::string> ran;
  EWGRADD(key::F5, Value::block([&](std::span<Value>) {
            HKEYADD(key::F8, Value::block([&](std::span<Value>) {
                      ran.push_back("kierownik");
                      return Value();
                    }),
                    Value("Zastrzeżona"_cp), Value(2));
            HKEYADD(key::F9, Value::block([&](std::span<Value>) {
                      ran.push_back("wszyscy");
                      return Value();
                    }),
                    Value("Dostępna"_cp));
            SET_T();
            EXPECT_EQ(EWGRMACTIONS(), 9);
            UNSET_T();
            return Value();
          }),
          Value("Pierwsza"));
  user_level = 4;
  con->script_keys({key::Up, key::Enter});  // Up cannot reach the refused entry above
  con->script_keys({key::Esc});
  EWGRDO(Value(key::F5));
  std::string menu = con->shown_with("Wybierz akcję do wykonania");
  EXPECT_THAT(menu, HasSubstr("Zastrzeżona (F8)"));
  EXPECT_THAT(menu, HasSubstr("Dostępna"));
  EXPECT_THAT(menu, Not(HasSubstr("Pierwsza")));  // the running register
  // The refused F8 entry is listed with its key name but cannot be reached by Up, so Enter runs
  // only F9's block.
  EXPECT_THAT(ran, ElementsAre("wszyscy"));
}

TEST_F(Dispatcher, ClosesOnlyTheDialogWindowsItsRegistersLeftOpen) {
  std::vector<int> ran;
  // The setup of F5's register opens a dialog window and leaves it open.
  bare_register(key::F5, &ran, [] { DLGALERTPROLOG(5, 5, 5, 20); });
  DialogOptions caller;
  caller.rows = 10, caller.cols = 40;
  console().open_dialog(caller);
  con->script_keys({key::Esc});
  EWGRDO(Value(key::F5));
  EXPECT_EQ(console().dialog_depth(), 1);  // the caller's stays
  // A register that opens no window does not close the caller's window either.
  bare_register(key::F6, &ran);
  con->script_keys({key::Esc});
  EWGRDO(Value(key::F6));
  EXPECT_EQ(console().dialog_depth(), 1);
  console().close_dialog();
}

TEST_F(Dispatcher, RegisterKeyOfAnOpenRegisterStartsItAfresh) {
  std::vector<std::string> codes;
  for (int i = 1; i <= 20; ++i) codes.push_back("K" + std::to_string(100 + i));
  make_table(codes);
  list_register(key::F5, "A");
  list_register(key::F6, "B");
  con->script_keys({key::Down, key::F6,  // A at K102; open B
                    key::F5,             // A again: its old entry is dropped
                    key::Esc,            // back to B, which was left by F5
                    key::Esc});
  EWGRDO(Value(key::F5));
  // F5 pressed inside B starts A at K101 rather than K102. B then resumes at K101 because it was
  // left before it moved.
  EXPECT_THAT(starts, ElementsAre("A:K101  @0", "B:K101  @0", "A:K101  @0", "B:K101  @0"));
}

TEST_F(Dispatcher, LabelsArePaddedToTheLongestAndTheWidthStartsAgain) {
  EWGRADD(1, Value(), Value("Kolumny księgi"_cp));
  EWGRADD(2, Value(), Value("Księga przychodów i rozchodów"_cp));
  HKEYADD(3, Value(), Value("Krótka"_cp));
  HKEYADD(4, Value());
  // The label width is the byte length of the longest label after code-page conversion.
  const size_t w = std::string("Księga przychodów i rozchodów"_cp).size();
  EXPECT_EQ(register_label_width(), w);
  Value regs = EWGRGET();
  // EWGRGET nests entries. The first register's label "Kolumny księgi" is 14 bytes, so it gets w −
  // 14 dots.
  EXPECT_EQ(at(at(at(regs, 1), 2), 2).text(), std::string("Kolumny księgi"_cp) + std::string(w - 14, '.'));
  EXPECT_EQ(at(at(at(HKEYGET(), 1), 2), 2).text().size(), w);
  // A label is never invented: an entry added without one keeps nil.
  EXPECT_TRUE(at(at(at(HKEYGET(), 2), 2), 2).is_nil());
  // An entry added without a rights level gets 6.
  EXPECT_EQ(at(at(at(regs, 1), 2), 3).number(), 6);
  EWGRDO(Value(99));  // nothing under that key: ends at once and resets the width
  EXPECT_EQ(register_label_width(), 0u);
}

TEST_F(Dispatcher, KeyNames) {
  struct Case {
    Value key;
    std::string name;
  };
  const Case cases[] = {{Value(-1), "F2"},           {Value(-9), "F10"},         {Value(-40), "F11"},
                        {Value(-41), "F12"},         {Value(-12), "Shift+F3"},   {Value(-43), "Shift+F12"},
                        {Value(-20), "Ctrl+F1"},     {Value(-45), "Ctrl+F12"},   {Value(-39), "Alt+F10"},
                        {Value(-46), "Alt+F11"},     {Value(28), "F1"},          {Value(32), "[Spacja]"},
                        {Value(401), "Ctrl+\x19"},   {Value(397), "Ctrl+\x18"},  {Value(31), "Ctrl+PgUp"},
                        {Value(5), ""},              {Value(0), ""},             {Value("F2"), ""},
                        {Value(-48), ""}};
  // Codes missing from the key table, and non-numeric values, name no key and give an empty
  // string.
  for (const Case& c : cases) EXPECT_EQ(FKEYDESC(c.key), c.name) << c.key.number();
}

TEST_F(Dispatcher, HelpTextListsEveryLabelledKeyOnce) {
  EWGRADD(key::F5, Value(), Value("Kontrahenci"));
  HKEYADD(key::F5, Value(), Value("Dopisz"));
  HKEYADD(key::F6, Value(), Value("Usuń"_cp));
  HKEYADD(key::F7, Value());
  // The help lists only HKEYADD entries and skips F7, which has no label. Each label is dotted to
  // 11, the width of "Kontrahenci", even though that register is not listed.
  EWGRDESCRIPT(Value("TEMAT"));
  Value text = HLPGET(Value("TEMAT"));
  std::string t = text.text();
  EXPECT_THAT(t, HasSubstr("Klawisze funkcyjne\r\n"));
  EXPECT_THAT(t, HasSubstr(std::string("F6        Usuń.......\r\n"_cp)));
  EXPECT_THAT(t, HasSubstr("F5        Dopisz.....\r\n"));
  EXPECT_THAT(t, Not(HasSubstr("Kontrahenci")));
  std::string rule;
  for (int i = 0; i < 76; ++i) rule += "─"_cp;
  EXPECT_EQ(t, "Klawisze funkcyjne\r\n" + rule + "\r\nF5        Dopisz.....\r\n" +
                   std::string("F6        Usuń.......\r\n"_cp) + rule + "\r\n");
  // Without a topic, the same text is stored under KLAWISZEFUNKCYJNE.
  EWGRDESCRIPT();
  EXPECT_EQ(HLPGET(Value("KLAWISZEFUNKCYJNE")).text(), t);
}

}  // namespace
}  // namespace kpr
