// The menu-bar register over a small table: "~F-Spec" with the hot-key
// functions and the registers, what a user below level 4 may do, registers
// run in their own dialog windows, and the users table and dialogs that
// such a run must leave as it found them.
#include <gmock/gmock.h>

#include <string>
#include <vector>

#include "platform/core/functions.h"
#include "platform/core/variables.h"
#include "tests/ui/register_test_fixture.h"
#include "ui/screen/alert.h"
#include "ui/screen/screen.h"
#include "ui/registers/menu_bar_register.h"

namespace kpr {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

// Remembers the colours of the screen too at each wait.
class AttrProbe : public testing::ProbeConsole {
 public:
  std::vector<std::vector<std::string>> attrs;  // per wait, per row

 protected:
  std::optional<Event> fetch(double seconds) override {
    std::vector<std::string> rows;
    for (int r = 0; r < kRows; ++r) rows.push_back(screen_attrs(r));
    attrs.push_back(std::move(rows));
    return ProbeConsole::fetch(seconds);
  }
};

constexpr Attr kGrey = 8;  // the foreground of a disabled item

class MenuBarRegister : public testing::RegisterTest {
 protected:
  void SetUp() override {
    RegisterTest::SetUp();
    auto c = std::make_unique<AttrProbe>();
    probe = c.get();
    fixture_console_ = install_console(std::move(c));
    con = probe;
    register_menu_bar_register_functions();
    row_callback("TST");
    functions::add("Gt_TST", [this](std::span<Value>) {
      forms_opened++;
      console().wait(0);
      return Value();
    });
    functions::add("Sp_TST", [](std::span<Value>) { return Value(true); });
  }
  void TearDown() override {
    for (const char* n : {"Ds_TST", "Gt_TST", "Sp_TST", "VANTOPEN", "DELMENU"})
      functions::add(n, [](std::span<Value>) { return Value(); });
    vars::set("FLAGMTEWID", Value(false));
    RegisterTest::TearDown();
  }

  static ListRegisterArgs args() {
    ListRegisterArgs l;
    l.top = 5, l.left = 10, l.bottom = 14, l.right = 30;
    l.area = Value(1);
    l.scope = Value("");
    l.short_name = "TST";
    return l;
  }

  static Value counting(int& n) {
    return Value::block([&n](std::span<Value>) {
      ++n;
      return Value();
    });
  }

  // The colour of the first cell of a text at the first wait that showed it.
  std::optional<Attr> attr_of(std::string_view utf8) const {
    for (size_t w = 0; w < probe->shown.size(); ++w) {
      const std::string& dump = probe->shown[w];
      size_t at = dump.find(utf8);
      if (at == std::string::npos) continue;
      int row = int(std::count(dump.begin(), dump.begin() + long(at), '\n'));
      size_t line = dump.rfind('\n', at);
      line = line == std::string::npos ? 0 : line + 1;
      // Columns count characters, not UTF-8 bytes.
      int col = 0;
      for (size_t i = line; i < at; ++i)
        if ((static_cast<unsigned char>(dump[i]) & 0xC0) != 0x80) ++col;
      return Attr(probe->attrs[w][size_t(row)][size_t(col)]);
    }
    return std::nullopt;
  }

  AttrProbe* probe = nullptr;
  int forms_opened = 0;

 private:
  std::unique_ptr<Console> fixture_console_;
};

TEST_F(MenuBarRegister, HotKeyBeyondTheUsersRightsIsDisabledInFSpecAndCannotRun) {
  make_table({"K1", "K2"});
  user_level = 4;
  int secret = 0, open = 0, mt_runs = 0;
  HKEYADD(key::F2, counting(secret), Value("Funkcja tajna"), Value(2));
  HKEYADD(key::F3, counting(open), Value("Funkcja jawna"), Value(6));
  // The register runs under the dispatcher, which binds F2 to its own
  // hot-key closure as well.
  EWGRADD(key::CtrlF11, Value::block([&](std::span<Value>) {
            ++mt_runs;
            MTEWIDENGR(args());
            return Value();
          }),
          Value("Kontrahenci"));
  // "~F-Spec" drops down on its first enabled entry, "Funkcja jawna":
  // Enter runs it. Then F2, refused with a message, and Esc.
  probe->script({Event::alt_key('F'), Event::key(key::Enter), Event::key(key::F2), Event::key(key::Enter),
                 Event::key(key::Esc)});
  EWGRDO(Value(key::CtrlF11));
  EXPECT_EQ(mt_runs, 1);
  EXPECT_EQ(open, 1);
  EXPECT_EQ(secret, 0);
  std::string dropped = probe->shown_with("Funkcja tajna");
  EXPECT_THAT(dropped, HasSubstr("Funkcja tajna"));
  EXPECT_THAT(dropped, HasSubstr("[F2]"));
  EXPECT_THAT(dropped, HasSubstr("Kontrahenci"));
  ASSERT_TRUE(attr_of("Funkcja tajna"));
  EXPECT_EQ(attr_fg(*attr_of("Funkcja tajna")), kGrey);
  EXPECT_NE(attr_fg(*attr_of("Funkcja jawna")), kGrey);
  EXPECT_THAT(probe->shown_with("Brak uprawnień"), HasSubstr("Brak uprawnień do wykonania funkcji"));
}

TEST_F(MenuBarRegister, FSpecChecksTheConditionOfEveryEntry) {
  make_table({"K1"});
  int hot = 0, reg = 0;
  bool allowed = false;
  Value condition = Value::block([&](std::span<Value>) { return Value(allowed); });
  HKEYADD(key::F2, counting(hot), Value("Funkcja"), Value(6), condition);
  HKEYADD(key::F4, Value::block([&](std::span<Value>) {
            allowed = true;
            return Value();
          }),
          Value("Zezwól"_cp));
  EWGRADD(key::F6, counting(reg), Value("Rejestr"), Value(6), condition);
  // While the condition is false nothing runs, chosen from "~F-Spec" or
  // by its key; F4 makes it true, and then both run.
  probe->script({Event::alt_key('F'), Event::key(key::Enter),                                 // Funkcja
                 Event::alt_key('F'), Event::key(key::Down), Event::key(key::Down),           // Rejestr
                 Event::key(key::Enter), Event::key(key::F2), Event::key(key::F6),            // by keys
                 Event::key(key::F4),                                                         // allowed
                 Event::alt_key('F'), Event::key(key::Enter), Event::key(key::F6), Event::key(key::Esc)});
  MTEWIDENGR(args());
  EXPECT_EQ(hot, 1);
  EXPECT_EQ(reg, 1);
  EXPECT_EQ(probe->script_left(), 0u);
}

TEST_F(MenuBarRegister, SameRegisterChosenTwiceRunsTwiceOneAfterTheOther) {
  make_table({"K1", "K2"});
  int runs = 0;
  bool running = false, nested = false;
  std::vector<std::string> titles;
  std::vector<int> depths;
  std::vector<Value> open_windows;
  EWGRADD(key::F6, Value::block([&](std::span<Value>) {
            nested = nested || running;
            running = true;
            ++runs;
            titles.push_back(console().dialogs().back().title);
            depths.push_back(console().dialog_depth());
            open_windows.push_back(CHECKMTEWID());
            running = false;
            return Value();
          }),
          Value("Kontrahenci"));
  EWGRADD(key::F7, Value::block([](std::span<Value>) { return Value(); }), Value("Kontrahenci i dostawcy"));
  // Twice from "~F-Spec", once by its key, which runs the same closure.
  probe->script({Event::alt_key('F'), Event::key(key::Enter), Event::alt_key('F'), Event::key(key::Enter),
                 Event::key(key::F6), Event::key(key::Esc)});
  MTEWIDENGR(args());
  EXPECT_EQ(runs, 3);
  EXPECT_FALSE(nested);
  EXPECT_THAT(titles, ElementsAre("Kontrahenci", "Kontrahenci", "Kontrahenci"));
  EXPECT_THAT(depths, ElementsAre(1, 1, 1));
  ASSERT_EQ(open_windows.size(), 3u);
  EXPECT_EQ(at(open_windows[0], 1).text(), "Kontrahenci");
  EXPECT_EQ(console().dialog_depth(), 0);
  EXPECT_THAT(CHECKMTEWID().arr(), IsEmpty());
  // The label's dots are gone from the caption; the key name is at the right.
  std::string dropped = probe->shown_with("[F6]");
  EXPECT_THAT(dropped, HasSubstr("Kontrahenci i dostawcy"));
  EXPECT_THAT(dropped, HasSubstr("[F7]"));
  EXPECT_THAT(dropped, Not(HasSubstr("Kontrahenci.")));
}

// Without the submenu "~F-Spec" is the special-functions command itself:
// the hot-key functions are not listed and its letter runs FUNSPEC.
TEST_F(MenuBarRegister, WithoutTheSubmenuFSpecRunsTheSpecialFunctions) {
  make_table({"K1"});
  int hot = 0, special = 0;
  HKEYADD(key::F2, counting(hot), Value("Funkcja"));
  functions::add("FUNSPEC", [&](std::span<Value>) {
    ++special;
    return Value();
  });
  probe->script({Event::alt_key('F'), Event::key('f'), Event::key(key::Esc)});
  MTEWIDENGR(args(), false);
  EXPECT_EQ(special, 2);
  EXPECT_EQ(hot, 0);
  EXPECT_THAT(probe->shown_with("Funkcja"), IsEmpty());
  EXPECT_THAT(probe->screen_text(0), HasSubstr("F-Spec"));
  EXPECT_EQ(probe->script_left(), 0u);
  functions::add("FUNSPEC", [](std::span<Value>) { return Value(); });
}

TEST_F(MenuBarRegister, UserBelowLevelFourCannotAddUpdateOrDelete) {
  make_table({"K1", "K2"});
  user_level = 5;
  // The letters of Dopisz, Aktualizuj and Kasuj, their Alt letters, and
  // F10 walking the bar from "Szukaj" to the right (Enter on whatever it
  // reaches after "Poprzedni": not one of the three).
  probe->script({Event::key('d'), Event::key('A'), Event::key('k'), Event::alt_key('D'), Event::alt_key('K'),
                 Event::fkey(10), Event::key(key::Right), Event::key(key::Right), Event::key(key::Right),
                 Event::key(key::Esc), Event::key(key::Esc)});
  MTEWIDENGR(args());
  EXPECT_EQ(forms_opened, 0);
  EXPECT_THAT(probe->shown_with("Kasowanie"), IsEmpty());
  table::current().go_top();
  EXPECT_EQ(current_code(), "K1    ");
  for (const char* item : {"Dopisz", "Aktualizuj", "Kasuj"}) {
    ASSERT_TRUE(attr_of(item)) << item;
    EXPECT_EQ(attr_fg(*attr_of(item)), kGrey) << item;
  }
  EXPECT_NE(attr_fg(*attr_of("Szukaj")), kGrey);
  // F10 and three steps right land on "Grupa": it is the highlighted one.
  const std::string& row0 = probe->attrs[size_t(probe->attrs.size() - 2)][0];
  auto grupa = probe->find_on_screen("Grupa");
  ASSERT_TRUE(grupa);
  EXPECT_EQ(Attr(row0[size_t(grupa->second)]), public_attr("C_I1"));

  // At level 4 the same letter opens the entry form.
  user_level = 4;
  probe->shown.clear();
  probe->attrs.clear();
  probe->script({Event::key('d'), Event::key(key::Esc), Event::key(key::Esc)});
  MTEWIDENGR(args());
  EXPECT_EQ(forms_opened, 1);
  EXPECT_NE(attr_fg(*attr_of("Dopisz")), kGrey);
}

TEST_F(MenuBarRegister, RegisterWindowLeavesAnOpenUsersTableOpenAndLocked) {
  make_table({"K1"});
  table::create("C:\\UZYTK.DBF", {{"NR", 'C', 2, 0}});
  table::select(3);
  ASSERT_TRUE(table::use("C:\\UZYTK.DBF", "UZ", false));
  ASSERT_TRUE(table::current().append_blank());
  table::current().commit();
  ASSERT_TRUE(table::current().lock_record(1));
  table::select(1);
  int ran = 0;
  EXPECT_TRUE(EWGRDOMT(Value(), counting(ran), Value("Rejestr")));
  EXPECT_EQ(ran, 1);
  EXPECT_EQ(table::area_of("UZ"), 3);
  EXPECT_THAT(table::area(3).locked_records(), ElementsAre(1u));
  EXPECT_EQ(table::current_area(), 1);

  // Not open before: opened for the register and closed after it.
  table::area(3).close();
  bool open_while_running = false;
  functions::add("VANTOPEN", [](std::span<Value>) {
    table::select(3);
    return Value(table::use("C:\\UZYTK.DBF", "UZ", false));
  });
  EXPECT_TRUE(EWGRDOMT(Value(), Value::block([&](std::span<Value>) {
                         open_while_running = table::area_of("UZ") > 0;
                         return Value();
                       }),
                       Value("Rejestr")));
  EXPECT_TRUE(open_while_running);
  EXPECT_EQ(table::area_of("UZ"), 0);
  EXPECT_EQ(table::current_area(), 1);
}

TEST_F(MenuBarRegister, RegisterWindowGivesTheCallersHotKeysBack) {
  make_table({"K1"});
  HKEYADD(key::F2, Value::block([](std::span<Value>) { return Value(); }), Value("Wywołującego"_cp));
  EXPECT_TRUE(EWGRDOMT(Value(), Value::block([](std::span<Value>) {
                         HKEYADD(key::F5, Value::block([](std::span<Value>) { return Value(); }), Value("Rejestru"));
                         return Value();
                       }),
                       Value("Rejestr")));
  Value hot = HKEYGET();
  ASSERT_EQ(hot.arr().size(), 1u);
  EXPECT_EQ(at(at(hot, 1), 1).number(), key::F2);
}

TEST_F(MenuBarRegister, RegisterWindowClosesOnlyTheDialogItOpened) {
  DLGALERTPROLOG(5, 5, 5, 30, Value(), true, "Wywołujący"_cp);
  ASSERT_EQ(console().dialog_depth(), 1);
  struct Case {
    const char* what;
    std::function<void()> action;
  };
  const Case cases[] = {
      {"the register closes its own window", [] { DLGALERTEPILOG(); }},
      {"the register leaves a window open", [] { DLGALERTPROLOG(3, 3, 3, 20, Value(), true, "Zostawione"); }},
      {"the register leaves things as they were", [] {}},
  };
  for (const Case& c : cases) {
    auto action = c.action;
    EXPECT_TRUE(EWGRDOMT(Value(), Value::block([action](std::span<Value>) {
                           EXPECT_EQ(console().dialogs().back().title, "Rejestr");
                           action();
                           return Value();
                         }),
                         Value("Rejestr")))
        << c.what;
    ASSERT_EQ(console().dialog_depth(), 1) << c.what;
    EXPECT_EQ(console().dialogs().back().title, "Wywołujący"_cp) << c.what;
  }
  DLGALERTEPILOG();
}

TEST_F(MenuBarRegister, RegisterWindowKeepsAReturnStackOfItsOwn) {
  // The caller runs as register F5; the register in the window runs a
  // dispatcher loop of its own (register F6), which empties its stack when
  // it ends.
  int inner_depth = -1, depth_after = -1;
  Value key_after;
  EWGRADD(key::F6, Value::block([&](std::span<Value>) {
            inner_depth = register_stack_depth();
            return Value();
          }));
  EWGRADD(key::F5, Value::block([&](std::span<Value>) {
            EWGRDOMT(Value(), Value::block([](std::span<Value>) { return EWGRDO(Value(key::F6)); }),
                     Value("Rejestr"));
            depth_after = register_stack_depth();
            key_after = at(register_stack_entry(1), 1);
            return Value();
          }));
  EWGRDO(Value(key::F5));
  EXPECT_EQ(inner_depth, 1);
  EXPECT_EQ(depth_after, 1);
  EXPECT_EQ(key_after.number(), key::F5);
}

TEST_F(MenuBarRegister, FSpecCaptionsFromTheDictionaries) {
  HKEYADD(key::F2, Value::block([](std::span<Value>) { return Value(); }), Value("Kolumny księgi"_cp));
  HKEYADD(key::F3, Value::block([](std::span<Value>) { return Value(); }));  // no label: not offered
  EWGRADD(key::F6, Value::block([](std::span<Value>) { return Value(); }), Value("Kontrahenci"), Value(3));
  Value hot = Value::array(), registers = Value::array();
  REDACTHOTACT(hot, registers);
  ASSERT_EQ(hot.arr().size(), 1u);
  EXPECT_EQ(at(at(hot, 1), 1).text(), "Kolumny księgi\t [F2]"_cp);
  EXPECT_EQ(at(at(hot, 1), 2).number(), key::F2);
  ASSERT_EQ(registers.arr().size(), 1u);
  EXPECT_EQ(at(at(registers, 1), 1).text(), "Kontrahenci\t [F6] ");
  EXPECT_EQ(at(at(registers, 1), 4).number(), 3);
  EXPECT_EQ(REMOVEDOT("Kontrahenci.... .."), "Kontrahenci");
  EXPECT_EQ(REMOVEDOT("...."), "");
}

TEST_F(MenuBarRegister, DisablingAnItemGoesToTheMenuBarOrToTheFormCommandBar) {
  make_table({"K1"});
  std::vector<int> deleted;
  functions::add("DELMENU", [&](std::span<Value> a) {
    deleted.push_back(int(arg(a, 1).number()));
    return Value();
  });
  vars::set("FLAGMTEWID", Value(false));
  NMADISABLEMENU(1);
  EXPECT_THAT(deleted, ElementsAre(1));

  vars::set("FLAGMTEWID", Value(true));
  bool szukaj_bound = true;
  HKEYADD(key::F2, Value::block([&](std::span<Value>) {
            NMADISABLEMENU(1);
            return Value();
          }),
          Value("Bez szukania"));
  HKEYADD(key::F3, Value::block([&](std::span<Value>) {
            szukaj_bound = !console().key_binding('S').is_nil();
            return Value();
          }),
          Value("Sprawdź"));
  probe->script({Event::key(key::F2), Event::key(key::F3), Event::key(key::Esc)});
  MTEWIDENGR(args());
  EXPECT_FALSE(szukaj_bound);
  EXPECT_EQ(attr_fg(Attr(probe->attrs.back()[0][1])), kGrey);
  EXPECT_THAT(deleted, ElementsAre(1));
}

TEST_F(MenuBarRegister, AreasSavedAreReopenedWithTheirOrderAndRecord) {
  make_table({"K3", "K1", "K2"});
  table::current().go_to(3);  // K2
  Value snapshot = MTSAVEAREAS();
  ASSERT_EQ(snapshot.arr().size(), 1u);
  table::area(1).close();
  table::select(5);
  MTRESTAREAS(snapshot);
  EXPECT_EQ(table::current_area(), 5);
  table::Area& a = table::area(1);
  ASSERT_TRUE(a.used());
  EXPECT_EQ(a.alias(), "KL");
  EXPECT_EQ(a.order(), 1);
  EXPECT_EQ(a.recno(), 3u);
  a.skip(1);
  EXPECT_EQ(a.recno(), 1u) << "K3 follows K2 in the index order";

  // One area, by its alias in any case; an area the snapshot lacks: false.
  a.set_order(0);
  a.go_to(2);
  EXPECT_TRUE(MTRESTAREA(snapshot, Value("kl")));
  EXPECT_EQ(a.order(), 1);
  EXPECT_EQ(a.recno(), 3u);
  EXPECT_FALSE(MTRESTAREA(snapshot, Value(7)));
}

}  // namespace
}  // namespace kpr
