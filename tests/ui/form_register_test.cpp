// The form register engine: replacing event hooks and getting the defaults
// back, the exit mode, the accessors, a form register opened from a hot key
// inside another, and the checks before a hot key runs.
#include <gmock/gmock.h>

#include <string>
#include <vector>

#include "platform/core/functions.h"
#include "platform/core/variables.h"
#include "tests/ui/form_register_fixture.h"
#include "ui/registers/register_dispatcher.h"

namespace kpr {
namespace {

using ::testing::HasSubstr;
using testing::dump_row;
using ::testing::IsEmpty;
using ::testing::Not;

class FormRegister : public testing::FormRegisterTest {
 protected:
  // A closure counting its calls.
  Value counter(int& n) {
    return Value::block([&n](std::span<Value>) {
      ++n;
      return Value();
    });
  }
};

TEST_F(FormRegister, BlchangeReplacesOnlyTheHooksGiven) {
  const Value default_next = form_register::default_action(form_event::Next);
  int p = 0, a = 0, e = 0;
  Value prolog = counter(p), action = counter(a), epilog = counter(e);

  Value old = BLCHANGE(Value(10), prolog);
  EXPECT_TRUE(at(old, 1).is_nil());
  EXPECT_TRUE(at(old, 2).same(default_next));
  EXPECT_TRUE(at(old, 3).is_nil());
  Value now = BLCHANGE(Value(10));
  EXPECT_TRUE(at(now, 1).same(prolog));
  EXPECT_TRUE(at(now, 2).same(default_next));
  EXPECT_TRUE(at(now, 3).is_nil());

  CLEARBLOCK();
  BLCHANGE(Value(10), Value(), Value(), epilog);
  now = BLCHANGE(Value(10));
  EXPECT_TRUE(at(now, 1).is_nil());
  EXPECT_TRUE(at(now, 2).same(default_next));
  EXPECT_TRUE(at(now, 3).same(epilog));

  CLEARBLOCK();
  BLCHANGE(Value(10), make_array({prolog, action, epilog}));
  now = BLCHANGE(Value(10));
  EXPECT_TRUE(at(now, 1).same(prolog));
  EXPECT_TRUE(at(now, 2).same(action));
  EXPECT_TRUE(at(now, 3).same(epilog));

  // No event 3, nor 34: nothing changes, nothing comes back.
  EXPECT_TRUE(BLCHANGE(Value(3), prolog).is_nil());
  EXPECT_TRUE(BLCHANGE(Value(34), prolog).is_nil());
  // Event 8 has no action to give back.
  EXPECT_TRUE(at(BLCHANGE(Value(8)), 2).is_nil());
}

TEST_F(FormRegister, ReplacedHooksRunInTheRegisterAndTheDefaultsComeBackAfterIt) {
  shared_table({"A", "B", "C"});
  int p = 0, a = 0, e = 0;
  BLCHANGE(Value(10), make_array({counter(p), counter(a), counter(e)}));
  // "Następny" twice, then Esc.
  con->script_keys({'N', 'N', key::Esc});
  run({});
  EXPECT_EQ(p, 2);
  EXPECT_EQ(a, 2);
  EXPECT_EQ(e, 2);
  // The replaced action moved nothing: the first record is still current.
  EXPECT_EQ(code(), "A");
  Value after = BLCHANGE(Value(10));
  EXPECT_TRUE(at(after, 1).is_nil());
  EXPECT_TRUE(at(after, 2).same(form_register::default_action(form_event::Next)));
  EXPECT_TRUE(at(after, 3).is_nil());

  // The next register's arrow keys run the default (empty) prologs.
  int arrows = 0;
  BLCHANGE(Value(23), counter(arrows));
  con->script_keys({key::Down, key::Esc});
  run({});
  EXPECT_EQ(arrows, 1);
  con->script_keys({key::Down, key::Down, key::Esc});
  run({});
  EXPECT_EQ(arrows, 1);
  EXPECT_EQ(code(), "C");
}

TEST_F(FormRegister, PrologVetoesTheActionButTheEpilogRuns) {
  shared_table({"A", "B"});
  int e = 0;
  BLCHANGE(Value(10), Value::block([](std::span<Value> a) {
             a[2] = Value(false);
             return Value();
           }),
           Value(), counter(e));
  con->script_keys({'N', key::Esc});
  run({});
  EXPECT_EQ(e, 1);
  EXPECT_EQ(code(), "A");
}

TEST_F(FormRegister, FindPrologThatLeavesOkFalseDoesNothingVisible) {
  shared_table({"A", "B", "C"});
  int found = 0;
  BLCHANGE(Value(27), Value::block([](std::span<Value>) {
             table::current().go_bottom();
             return Value();
           }),
           counter(found));
  con->script_keys({'S', key::Esc});
  run({});
  EXPECT_EQ(found, 0);
  // The highlight stayed on the first row.
  EXPECT_THAT(shown_row(5), HasSubstr(">A"));
}

TEST_F(FormRegister, SetexitRefusesAModeOutsideZeroToThree) {
  con->script_keys({key::Enter});
  EXPECT_FALSE(SETEXIT(Value(5)));
  EXPECT_THAT(con->shown_with("Błędny parametr"), Not(IsEmpty()));
  EXPECT_EQ(GETEXIT(), 3);
  EXPECT_TRUE(SETEXIT(Value(2)));
  EXPECT_EQ(GETEXIT(), 2);
}

TEST_F(FormRegister, ExitModesAfterZakonczEscAndTheExitEvent) {
  shared_table({"A", "B"});
  con->script_keys({'Z'});
  run({});
  EXPECT_EQ(GETEXIT(), 0);
  con->script_keys({key::Esc});
  run({});
  EXPECT_EQ(GETEXIT(), 1);
  // The exit event from a hook: leaves at once; the caller sees Esc.
  BLCHANGE(Value(10), Value::block([](std::span<Value>) {
             functions::call("F_EXIT");
             return Value();
           }));
  con->script_keys({'N'});
  run({});
  EXPECT_EQ(GETEXIT(), 1);
  EXPECT_EQ(con->last_key(), key::Esc);
  EXPECT_FALSE(GETNFORM());
}

TEST_F(FormRegister, AccessorsSeeTheRunningRegister) {
  shared_table({"A", "B", "C"});
  Value seen;
  BLCHANGE(Value(10), Value(), Value(), Value::block([&](std::span<Value>) {
             seen = make_array({Value(GETNFORM()), GETXY(), Value(GETXIL()), Value(GETPOSITION()),
                                Value(GETPAREA()), Value(code())});
             return Value();
           }));
  con->script_keys({'N', key::Esc});
  run({});
  ASSERT_TRUE(seen.is_array());
  EXPECT_TRUE(at(seen, 1).logical());
  EXPECT_EQ(at(at(seen, 2), 1).number(), 5);
  EXPECT_EQ(at(at(seen, 2), 3).number(), 14);
  EXPECT_EQ(at(seen, 3).number(), 10);
  EXPECT_EQ(at(seen, 4).number(), 1);
  EXPECT_EQ(at(seen, 5).number(), 1);
  EXPECT_EQ(at(seen, 6).text(), "B");
  EXPECT_FALSE(GETNFORM());
  EXPECT_TRUE(ISGZNUM(Value(0.0001)));
  EXPECT_FALSE(ISGZNUM(Value(0.00004)));
  EXPECT_FALSE(ISGZNUM(Value("1")));
}

TEST_F(FormRegister, FieldsAreLoadedDisplayedAndFormattedByTheirPicture) {
  shared_table({"ab", "cd"});
  Value fields = make_array({form_field("KOD", 11, "@!"), form_field("NAZWA", 20, "", 0, "N:")});
  Form f;
  f.fields = fields;
  con->script_keys({key::Esc});
  run(f);
  EXPECT_THAT(shown_row(5), HasSubstr(">AB"));
  EXPECT_THAT(shown_row(5), HasSubstr("Nazwa ab"));
  EXPECT_THAT(shown_row(6), HasSubstr(" CD"));
  // The label sits on the row above a list and shifts its values.
  EXPECT_EQ(shown_row(4).substr(20, 2), "N:");
  EXPECT_EQ(shown_row(6).substr(22, 8), "Nazwa cd");
}

// A register opened by a register key, with hot keys of its own.
class FormRegisterHotKeys : public FormRegister {
 protected:
  void open_through_dispatcher(int key_code) {
    EWGRADD(key_code, Value::block([this](std::span<Value>) {
              for (auto& [k, act, level, cond] : hot) HKEYADD(k, act, Value("Funkcja"), level, cond);
              run({});
              return Value();
            }),
            Value("Rejestr"));
    EWGRDO(Value(key_code));
  }
  struct Hot {
    int key;
    Value action, level, condition;
  };
  std::vector<Hot> hot;
};

TEST_F(FormRegisterHotKeys, HotKeyRunsOnlyWhenItsConditionAndRightsAllow) {
  shared_table({"A", "B"});
  user_level = 5;
  int allowed = 0, refused = 0, forbidden = 0;
  auto never = Value::block([](std::span<Value>) { return Value(false); });
  hot = {{key::F6, counter(allowed), Value(6), Value()},
         {key::F7, counter(refused), Value(6), never},
         {key::F8, counter(forbidden), Value(2), Value()}};
  con->script_keys({key::F6, key::F7, key::F8, key::Enter, key::Esc});
  open_through_dispatcher(key::F5);
  EXPECT_EQ(allowed, 1);
  EXPECT_EQ(refused, 0);
  EXPECT_EQ(forbidden, 0);
  EXPECT_THAT(con->shown_with("Brak uprawnień do wykonania funkcji"), Not(IsEmpty()));
}

TEST_F(FormRegisterHotKeys, FormRegisterFromAHotKeyLeavesTheOuterOneIntact) {
  shared_table({"A", "B", "C", "D"});
  header_tables({"1", "2", "3"}, {});
  table::select(1);
  Value outer_seen, inner_seen;
  // F6 opens an inner register over NG in another window, with its own
  // "next" hooks; the outer one goes on with its own state afterwards.
  hot = {{key::F6, Value::block([&](std::span<Value>) {
            BLCHANGE(Value(10), Value(), Value(), Value::block([&](std::span<Value>) {
                       inner_seen = make_array({GETXY(), Value(GETPOSITION())});
                       return Value();
                     }));
            Form inner;
            inner.top = 16, inner.bottom = 20, inner.left = 45, inner.right = 70;
            inner.table = Value("NG");
            inner.fields = make_array({form_field("NR", 46)});
            run(inner);
            return Value();
          }),
          Value(6), Value()}};
  BLCHANGE(Value(10), Value(), Value(), Value::block([&](std::span<Value>) {
             outer_seen = make_array({GETXY(), Value(GETPOSITION()), Value(code()), Value(GETNFORM())});
             return Value();
           }));
  // Outer: next, F6 (inner: next, Esc), next, Esc.
  con->script_keys({'N', key::F6, 'N', key::Esc, 'N', key::Esc});
  open_through_dispatcher(key::F5);
  ASSERT_TRUE(inner_seen.is_array());
  EXPECT_EQ(at(at(inner_seen, 1), 1).number(), 16);
  EXPECT_EQ(at(inner_seen, 2).number(), 1);
  ASSERT_TRUE(outer_seen.is_array());
  EXPECT_EQ(at(at(outer_seen, 1), 1).number(), 5);
  EXPECT_EQ(at(at(outer_seen, 1), 2).number(), 10);
  // The outer register's second "next" went on from its own row and record.
  EXPECT_EQ(at(outer_seen, 2).number(), 2);
  EXPECT_EQ(at(outer_seen, 3).text(), "C");
  EXPECT_TRUE(at(outer_seen, 4).logical());
}

TEST_F(FormRegisterHotKeys, ExitEventFromAHotKeyLeavesAtOnceWithTheKeysAsBefore) {
  shared_table({"A", "B"});
  // What F6 and F10 do outside registers (the user's macros).
  con->script_keys({key::Esc});
  open_through_dispatcher(key::F5);
  const Value f6 = con->key_binding(key::F6), f10 = con->key_binding(key::F10);
  hot = {{key::F6, Value::block([](std::span<Value>) { return functions::call("F_EXIT"); }), Value(6), Value()}};
  con->script_keys({key::F6});
  open_through_dispatcher(key::F5);
  EXPECT_EQ(GETEXIT(), 1);
  EXPECT_EQ(con->last_key(), key::Esc);
  EXPECT_TRUE(con->key_binding(key::F10).same(f10));
  EXPECT_TRUE(con->key_binding(key::F6).same(f6));
  EXPECT_FALSE(GETNFORM());
}

TEST_F(FormRegisterHotKeys, ItemsHiddenAndRestoredByAHotKeyRedrawTheBar) {
  shared_table({"A", "B"});
  hot = {{key::F6, Value::block([](std::span<Value>) { return Value(DELMENU(2)); }), Value(6),
          Value()},
         {key::F7, Value::block([](std::span<Value>) { return Value(RESTMENU(2)); }), Value(6),
          Value()}};
  con->script_keys({key::F6, key::F7, key::Esc});
  open_through_dispatcher(key::F5);
  const size_t n = con->shown.size();
  ASSERT_GE(n, 3u);
  EXPECT_THAT(dump_row(con->shown[n - 3], 2), HasSubstr("Szukaj Następny Poprzedni"));
  EXPECT_THAT(dump_row(con->shown[n - 2], 2), HasSubstr("Szukaj Poprzedni Dopisz"));
  EXPECT_THAT(dump_row(con->shown[n - 1], 2), HasSubstr("Szukaj Następny Poprzedni"));
}

TEST_F(FormRegister, ATableThatDoesNotOpenLeavesAnEmptyPart) {
  shared_table({"A", "B"});
  table::current().go_to(2);
  int forms = 0;
  BLCHANGE(Value(9), Value::block([&](std::span<Value>) {
             ++forms;
             return Value();
           }));
  Form f;
  f.table = Value("BRAK");
  con->script_keys({'N', 'A', 'K', key::Esc});
  run(f);
  EXPECT_EQ(forms, 0);
  table::select(1);
  EXPECT_EQ(table::current().recno(), 2u);
  EXPECT_EQ(table::current().reccount(), 2u);
}

// Two registers opened through the dispatcher: F5 over KL, F6 over NG.
class FormRegisterChain : public FormRegister {
 protected:
  void SetUp() override {
    FormRegister::SetUp();
    shared_table({"A", "B", "C", "D", "E"});
    header_tables({"1", "2", "3"}, {});
    table::select(1);
    EWGRADD(key::F5, Value::block([this](std::span<Value>) {
              BLCHANGE(Value(6), Value::block([this](std::span<Value>) {
                         starts.push_back(code() + "@" + std::to_string(GETPOSITION()));
                         return Value();
                       }));
              run({});
              return Value();
            }),
            Value("Kody"));
    EWGRADD(key::F6, Value::block([this](std::span<Value>) {
              ++number_runs;
              Form f;
              f.table = Value("NG");
              f.fields = make_array({form_field("NR", 11)});
              run(f);
              return Value();
            }),
            Value("Numery"));
  }
  std::vector<std::string> starts;
  int number_runs = 0;
};

TEST_F(FormRegisterChain, EscResumesTheSavedRecordAndARegisterKeyTheLastKey) {
  // In F5: two down (C on row 2), F6 opens the other register; Esc there
  // resumes F5 at C on row 2; three down (D, E, end), F6 again, and from
  // there F5 anew: it starts at the last record F5 had, E.
  con->script_keys({key::Down, key::Down, key::F6, key::Esc, key::Down, key::Down, key::F6, key::F5, 'Z'});
  EWGRDO(Value(key::F5));
  ASSERT_EQ(starts.size(), 3u);
  EXPECT_EQ(starts[0], "A@0");
  EXPECT_EQ(starts[1], "C@2");
  EXPECT_EQ(starts[2], "E@0");
  EXPECT_EQ(GETEXIT(), 0);
  EXPECT_EQ(register_stack_depth(), 0);
}

TEST_F(FormRegisterChain, SpecialFunctionsMoveToAnotherRegister) {
  // "F-spec", the first entry (the other register), then "Zakończ" there.
  con->script_keys({key::Down, 'F', key::Enter, key::Esc, 'Z'});
  EWGRDO(Value(key::F5));
  EXPECT_THAT(con->shown_with("Wybierz akcję do wykonania"), Not(IsEmpty()));
  EXPECT_EQ(number_runs, 1);
  // Esc in the other register resumed this one where it was left.
  ASSERT_EQ(starts.size(), 2u);
  EXPECT_EQ(starts[1], "B@1");
  EXPECT_EQ(GETEXIT(), 0);
}

}  // namespace
}  // namespace kpr
