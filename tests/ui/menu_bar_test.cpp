// The menu bar on the terminal's top row: captions and their letters,
// disabled items, the hot keys bound to the very closures the menu runs,
// and choosing with F10, Alt+letter, arrows and the mouse.
#include <gmock/gmock.h>

#include <string>
#include <vector>

#include "platform/core/functions.h"
#include "tests/ui/ui_fixture.h"
#include "ui/registers/menu_bar.h"
#include "ui/registers/menu_bar_register.h"
#include "ui/registers.h"
#include "ui/ui_functions.h"

namespace kpr {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

class MenuBar : public testing::UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    register_ui_functions();
    register_menu_bar_register_functions();
  }

  // A closure that notes its name each time it runs.
  Value noting(std::string name) {
    return Value::block([this, name](std::span<Value>) {
      ran.push_back(name);
      return Value();
    });
  }

  // Bar: "~Szukaj" (S, s), "~Plik" with a submenu of "~Otwórz\t [F2]"
  // (F2), "~Zapisz" (disabled) and "~Drukuj", and "~Koniec" (K).
  BWvtMenuRef sample() {
    auto sub = std::make_shared<BWvtMenu>();
    sub->Create("~Plik");
    sub->AddItem("~Otwórz\t [F2]"_cp, noting("otworz"), {key::F2});
    sub->AddItem("~Zapisz", noting("zapisz"), {key::F3});
    sub->AddItem("~Drukuj", noting("drukuj"));
    sub->DisableItem(2);
    auto m = std::make_shared<BWvtMenu>();
    m->Create("Menu Bar");
    m->AddItem("~Szukaj", noting("szukaj"), {'S', 's'});
    m->AddItem("~Plik", sub, {'P', 'p'});
    m->AddItem("~Koniec", noting("koniec"), {'K'});
    return m;
  }

  // Runs the bar on the first event (the one that opens it), the others
  // following; the chosen closure is then run as the register's loop runs it.
  void track(BWvtMenu& m, std::initializer_list<Event> events) {
    con->script(events);
    Event e = con->wait(0, Input::All);
    ASSERT_TRUE(m.Track(e));
    if (m.last_event().is_block()) m.last_event().call();
  }

  std::vector<std::string> ran;
};

TEST_F(MenuBar, CaptionsOnTheTopRowWithTheirLetterSetOffAndDisabledItemsGrey) {
  BWvtMenuRef m = sample();
  m->Draw(0);
  EXPECT_EQ(con->screen_text(0).substr(0, 24), " Szukaj  Plik  Koniec   ");
  const std::string attrs = con->screen_attrs(0);
  const Attr bar = Attr(attrs[2]);
  EXPECT_NE(Attr(attrs[1]), bar) << "the S of Szukaj stands out";
  EXPECT_NE(Attr(attrs[9]), bar) << "the P of Plik stands out";
  m->DisableItem(3);
  m->Draw(0);
  const std::string grey = con->screen_attrs(0);
  EXPECT_EQ(Attr(grey[15]), Attr(grey[16])) << "a disabled caption has no letter set off";
  EXPECT_NE(Attr(grey[16]), bar);
}

TEST_F(MenuBar, MenuChoiceAndHotKeyRunTheSameClosure) {
  BWvtMenuRef m = sample();
  m->Draw(0);
  const Value szukaj = m->aHotKeys[0].action;
  EXPECT_TRUE(con->key_binding('S').same(szukaj));
  EXPECT_TRUE(con->key_binding('s').same(szukaj));
  // The submenu's own items are bound too; its disabled item is not.
  EXPECT_TRUE(con->key_binding(key::F2).same(m->aHotKeys[1].submenu->aHotKeys[0].action));
  EXPECT_TRUE(con->key_binding(key::F3).is_nil());

  track(*m, {Event::alt_key('S')});
  EXPECT_TRUE(m->last_event().same(szukaj));
  con->script({Event::key('s')});
  Event e = con->wait(0);
  EXPECT_TRUE(con->run_key_binding(e));
  EXPECT_EQ(ran, (std::vector<std::string>{"szukaj", "szukaj"}));
}

TEST_F(MenuBar, F10OpensTheBarAndArrowsWalkIt) {
  BWvtMenuRef m = sample();
  m->Draw(0);
  // F10, Right to "Plik" (no drop yet), Right to "Koniec", Enter.
  track(*m, {Event::fkey(10), Event::key(key::Right), Event::key(key::Right), Event::key(key::Enter)});
  EXPECT_EQ(ran, std::vector<std::string>{"koniec"});
  // Esc leaves without a choice.
  ran.clear();
  track(*m, {Event::fkey(10), Event::key(key::Esc)});
  EXPECT_TRUE(m->last_event().is_nil());
  EXPECT_TRUE(ran.empty());
}

TEST_F(MenuBar, SubmenuDropsDownAndSkipsItsDisabledItem) {
  BWvtMenuRef m = sample();
  m->Draw(0);
  // A click on "Plik" drops its submenu down: Down skips the disabled
  // "Zapisz" and lands on "Drukuj".
  track(*m, {Event::click(key::LeftDown, 0, 10), Event::key(key::Down), Event::key(key::Enter)});
  EXPECT_EQ(ran, std::vector<std::string>{"drukuj"});
  std::string open = con->shown_with("Otwórz");
  EXPECT_THAT(open, HasSubstr("Otwórz"));
  EXPECT_THAT(open, HasSubstr("[F2]"));
  EXPECT_THAT(open, HasSubstr("Zapisz"));
  // What the submenu covered is back.
  EXPECT_THAT(con->screen_dump(), Not(HasSubstr("Otwórz")));

  // A click on the disabled item chooses nothing; Esc leaves.
  ran.clear();
  auto pos = con->find_on_screen("Plik");
  ASSERT_TRUE(pos);
  track(*m, {Event::alt_key('P'), Event::click(key::LeftDown, 3, pos->second + 1), Event::key(key::Esc)});
  EXPECT_TRUE(ran.empty());
  // Its letter does not choose it either; the hot key of "Plik" drops the
  // submenu and runs what is chosen there.
  con->script({Event::key('p'), Event::key('z'), Event::key('o')});
  Event e = con->wait(0);
  ASSERT_TRUE(con->run_key_binding(e));
  EXPECT_EQ(ran, std::vector<std::string>{"otworz"});
}

TEST_F(MenuBar, EnableDisableDeleteAndFindKeepTheBindingsRight) {
  BWvtMenuRef m = sample();
  EXPECT_EQ(m->FindItembyCaption("~Koniec"), 3);
  EXPECT_EQ(m->FindItembyCaption("Koniec"), 3);
  EXPECT_EQ(m->FindItembyCaption("Brak"), 0);
  m->DisableItem(1);
  EXPECT_TRUE(con->key_binding('S').is_nil());
  EXPECT_FALSE(m->item_enabled(1));
  m->EnableItem(1);
  EXPECT_TRUE(con->key_binding('S').same(m->aHotKeys[0].action));
  // A key bound elsewhere since then keeps its new binding.
  Value other = noting("inny");
  con->set_key('s', other);
  m->UnSetHotKeys();
  EXPECT_TRUE(con->key_binding('S').is_nil());
  EXPECT_TRUE(con->key_binding('s').same(other));
  EXPECT_TRUE(con->key_binding(key::F2).is_nil());
  m->SetHotKeys();
  // Deleting "Szukaj" leaves "Plik" first, its letter still opening it.
  m->DelItem(1);
  EXPECT_EQ(m->count(), 2);
  EXPECT_TRUE(con->key_binding('S').is_nil());
  EXPECT_EQ(m->FindItembyCaption("~Plik"), 1);
  con->script({Event::key('p'), Event::key(key::Enter)});
  Event e = con->wait(0);
  ASSERT_TRUE(con->run_key_binding(e));
  EXPECT_EQ(ran, std::vector<std::string>{"otworz"});
}

TEST_F(MenuBar, SetMenuBuildsSubmenusDisablesByRightsAndRefusesAnEmptyList) {
  functions::add("USER_RIGHT", [](std::span<Value> a) { return Value(int(arg(a, 1).number()) >= 4); });
  Value items = make_array(
      {make_array({Value("~Dopisz"), make_array({Value(68), Value(100)}), noting("dopisz"), Value(4)}),
       make_array({Value("~Tajne"), Value(84), noting("tajne"), Value(2)}),
       make_array({Value("~Inne"), Value(73),
                   make_array({make_array({Value("~Jedno"), Value(key::F5), noting("jedno")})})})});
  BWvtMenuRef m = SETMENU(items);
  ASSERT_TRUE(m);
  EXPECT_EQ(m->caption(), "Menu Bar");
  EXPECT_TRUE(m->item_enabled(1));
  EXPECT_FALSE(m->item_enabled(2));
  EXPECT_TRUE(con->key_binding(84).is_nil());
  ASSERT_TRUE(m->aHotKeys[2].submenu);
  EXPECT_EQ(m->aHotKeys[2].submenu->item_caption(1), "~Jedno");
  EXPECT_FALSE(con->key_binding(key::F5).is_nil());
  m.reset();
  EXPECT_TRUE(con->key_binding(68).is_nil()) << "a menu that is gone leaves no keys bound";

  con->script_keys({key::Enter});
  EXPECT_FALSE(SETMENU(Value::array()));
  EXPECT_THAT(con->shown_with("Błędne parametry."), HasSubstr("Błędne parametry."));
  functions::add("USER_RIGHT", [](std::span<Value>) { return Value(false); });
}

}  // namespace
}  // namespace kpr
