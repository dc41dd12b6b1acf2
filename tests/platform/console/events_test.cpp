#include <gtest/gtest.h>

#include "platform/console/memory_console.h"
#include "platform/core/before_waiting.h"

namespace kpr {
namespace {

TEST(ConsoleKeys, FunctionKeyCodes) {
  struct Case {
    int n;
    unsigned mods;
    int code;
  } cases[] = {
      {1, 0, 28},            {2, 0, -1},          {10, 0, -9},          {11, 0, -40},         {12, 0, -41},
      {1, key::Shift, -10},  {10, key::Shift, -19}, {1, key::Ctrl, -20}, {10, key::Ctrl, -29}, {1, key::Alt, -30},
      {10, key::Alt, -39},   {11, key::Shift, -42}, {12, key::Shift, -43}, {11, key::Ctrl, -44}, {12, key::Ctrl, -45},
      {11, key::Alt, -46},   {12, key::Alt, -47},  {3, key::Ctrl | key::Shift, -22},
  };
  for (const Case& k : cases) {
    EXPECT_EQ(key::function_key(k.n, k.mods), k.code) << k.n << " " << k.mods;
    unsigned m = 99;
    EXPECT_EQ(key::function_key_number(k.code, &m), k.n) << k.code;
    unsigned expect = k.mods & key::Ctrl ? key::Ctrl : k.mods;
    EXPECT_EQ(m, expect) << k.code;
  }
  EXPECT_EQ(key::function_key_number(13), 0);
  EXPECT_EQ(key::function_key_number(-48), 0);
}

TEST(ConsoleKeys, AltLettersUseThePcScanCodes) {
  EXPECT_EQ(key::alt_key('A'), 286);
  EXPECT_EQ(key::alt_key('q'), 272);
  EXPECT_EQ(key::alt_key('Z'), 300);
  EXPECT_EQ(key::alt_key('M'), 306);
  EXPECT_EQ(key::alt_key('1'), 376);
  EXPECT_EQ(key::alt_key('0'), 385);
  EXPECT_EQ(key::alt_key('-'), 0);
  for (char ch = 'A'; ch <= 'Z'; ++ch) EXPECT_EQ(key::alt_key_char(key::alt_key(ch)), ch);
  EXPECT_EQ(Event::alt_key('x').code, 301);
  EXPECT_TRUE(Event::alt_key('x').alt());
}

TEST(ConsoleEvents, ModifiersTellSharedCodesApart) {
  ScopedMemoryConsole con;
  con->script({Event::ctrl_key('c'), Event::key(key::PgDn), Event::ctrl_key('V'), Event::key(key::Ins),
               Event::key(key::CtrlLeft, key::Ctrl), Event::ctrl_key('Z')});
  Console& c = console();
  Event e = c.wait(0);
  EXPECT_EQ(e.code, 3);
  EXPECT_TRUE(e.ctrl_letter('C'));
  EXPECT_TRUE(c.ctrl_held());
  e = c.wait(0);
  EXPECT_EQ(e.code, 3);
  EXPECT_FALSE(e.ctrl_letter('C'));
  EXPECT_FALSE(c.ctrl_held());
  EXPECT_TRUE(c.wait(0).ctrl_letter('V'));
  e = c.wait(0);
  EXPECT_EQ(e.code, 22);
  EXPECT_FALSE(e.ctrl());
  e = c.wait(0);
  EXPECT_EQ(e.code, 26);
  EXPECT_TRUE(e.ctrl());
  EXPECT_FALSE(e.ctrl_letter('Z'));
  EXPECT_TRUE(c.wait(0).ctrl_letter('Z'));
}

TEST(ConsoleEvents, TimeOutAnswersZeroAndAdvancesTheVirtualClock) {
  ScopedMemoryConsole con;
  Console& c = console();
  con->script_keys({key::Enter});
  EXPECT_EQ(c.inkey(0), key::Enter);
  EXPECT_EQ(c.clock(), 0);
  EXPECT_EQ(c.inkey(2.5), key::None);
  EXPECT_DOUBLE_EQ(c.clock(), 2.5);
  EXPECT_EQ(c.last_key(), key::Enter);  // a time-out takes nothing
  EXPECT_EQ(c.inkey(), key::None);      // only a look: no time passes
  EXPECT_DOUBLE_EQ(c.clock(), 2.5);
}

// What the runtime holds between moves (read leases of a network share)
// is let go before every wait for the operator, never at a mere look nor
// when a key is already waiting in the queue.
int g_let_go = 0;
TEST(ConsoleEvents, AWaitForAKeyLetsGoWhatTheRuntimeHolds) {
  ScopedMemoryConsole con;
  Console& c = console();
  set_before_waiting([] { ++g_let_go; });
  EXPECT_EQ(c.inkey(), key::None);  // a look, nothing typed
  EXPECT_EQ(g_let_go, 0);
  c.keyboard("x");
  EXPECT_EQ(c.inkey(0), 'x');  // from the queue
  EXPECT_EQ(g_let_go, 0);
  con->script_keys({key::Enter, key::Esc});
  EXPECT_EQ(c.inkey(0), key::Enter);
  EXPECT_EQ(g_let_go, 1);
  EXPECT_EQ(c.inkey(1), key::Esc);  // a wait with a time limit
  EXPECT_EQ(g_let_go, 2);
  set_before_waiting(nullptr);
}

TEST(ConsoleEvents, PausesInTheScriptRunTheClock) {
  ScopedMemoryConsole con;
  Console& c = console();
  con->script_pause(3);
  con->script_keys({'a'});
  EXPECT_EQ(c.inkey(1), 0);  // the user has not typed yet
  EXPECT_DOUBLE_EQ(c.clock(), 1);
  EXPECT_EQ(c.next_key(), 0);
  EXPECT_EQ(c.inkey(5), 'a');  // arrives after the two remaining seconds
  EXPECT_DOUBLE_EQ(c.clock(), 3);
  con->script_pause(10);
  con->script_keys({'b'});
  EXPECT_EQ(c.inkey(0), 'b');
  EXPECT_DOUBLE_EQ(c.clock(), 13);
}

TEST(ConsoleEvents, AnExhaustedScriptFailsInsteadOfBlocking) {
  ScopedMemoryConsole con;
  Console& c = console();
  c.write(0, 0, "Czekam na klawisz"_cp);
  try {
    c.wait(0);
    FAIL() << "no exception";
  } catch (const ScriptExhausted& e) {
    EXPECT_NE(std::string(e.what()).find("Czekam na klawisz"), std::string::npos);
  }
}

TEST(ConsoleEvents, LoopsThatNeverGetAKeyFailToo) {
  ScopedMemoryConsole con;
  Console& c = console();
  EXPECT_THROW({ for (;;) c.inkey(0.5); }, ScriptExhausted);
  EXPECT_GT(c.clock(), 24 * 3600.0);
  EXPECT_THROW({ for (;;) c.inkey(); }, ScriptExhausted);
}

TEST(ConsoleEvents, KeyboardReplacesTheQueueWithSemicolonsAsEnter) {
  ScopedMemoryConsole con;
  Console& c = console();
  c.push_key('x');
  c.keyboard("ab;c");
  std::vector<int> got;
  while (int k = c.inkey()) got.push_back(k);
  EXPECT_EQ(got, (std::vector<int>{'a', 'b', key::Enter, 'c'}));
  c.push_text("a;");
  EXPECT_EQ(c.inkey(), 'a');
  EXPECT_EQ(c.inkey(), ';');
}

TEST(ConsoleEvents, QueueIsReadBeforeTheScriptAndFlushKeepsTheScript) {
  ScopedMemoryConsole con;
  Console& c = console();
  con->script_keys({'s'});
  c.push_text("ab");
  EXPECT_EQ(c.next_key(), 'a');
  EXPECT_EQ(c.inkey(0), 'a');
  c.flush();
  EXPECT_EQ(c.queued(), 0u);
  EXPECT_EQ(c.inkey(0), 's');
  EXPECT_EQ(c.last().code, 's');
}

TEST(ConsoleEvents, MouseEventsOnlyWhenTheMaskTakesThem) {
  ScopedMemoryConsole con;
  Console& c = console();
  con->script({Event::click(key::LeftDown, 7, 12), Event::key('x'), Event::click(key::RightDouble, 3, 4),
               Event::click(key::WheelForward, 1, 1)});
  EXPECT_EQ(c.event_mask(), Input::Keys);
  EXPECT_EQ(c.inkey(0), 'x');  // the click before it is dropped
  EXPECT_EQ(c.set_event_mask(Input::All), Input::Keys);
  EXPECT_EQ(c.next_key(), key::RightDouble);
  EXPECT_EQ(c.inkey(0), key::RightDouble);
  EXPECT_EQ(c.mouse_row(), 3);
  EXPECT_EQ(c.mouse_col(), 4);
  EXPECT_EQ(c.inkey(-1, Input::Keys), 0);  // the wheel is dropped and nothing else waits
  EXPECT_EQ(con->script_left(), 0u);
}

TEST(ConsoleBindings, TableIsConsultedByTheLoopAndSavedWhole) {
  ScopedMemoryConsole con;
  Console& c = console();
  int runs = 0;
  Value paste = Value::block([&](std::span<Value>) {
    ++runs;
    return Value();
  });
  EXPECT_TRUE(c.set_key(key::Ins, paste).is_nil());
  auto saved = c.key_bindings();
  EXPECT_TRUE(c.set_key(key::Ins, Value()).same(paste));
  EXPECT_TRUE(c.key_binding(key::Ins).is_nil());
  c.set_key_bindings(saved);
  EXPECT_TRUE(c.key_binding(key::Ins).same(paste));

  // The wait itself never runs a binding.
  con->script({Event::key(key::Ins)});
  Event e = c.wait(0);
  EXPECT_EQ(e.code, key::Ins);
  EXPECT_EQ(runs, 0);
  EXPECT_TRUE(c.run_key_binding(e));
  EXPECT_EQ(runs, 1);
  EXPECT_FALSE(c.run_key_binding(Event::key(key::Del)));
}

TEST(ConsoleClipboard, PasteQueuesTheTextWithEnterForLineEnds) {
  ScopedMemoryConsole con;
  Console& c = console();
  c.set_clipboard("ab\r\nc\nż"_cp);
  EXPECT_EQ(c.clipboard(), "ab\r\nc\nż"_cp);
  c.paste();
  std::vector<int> got;
  while (int k = c.inkey()) got.push_back(k);
  EXPECT_EQ(got, (std::vector<int>{'a', 'b', 13, 'c', 13, static_cast<unsigned char>("ż"_cp[0])}));
}

TEST(ConsoleTime, ToneRingsAndPausesOnTheVirtualClock) {
  ScopedMemoryConsole con;
  Console& c = console();
  c.tone(100, 18.2);
  EXPECT_EQ(con->bells(), 1);
  EXPECT_NEAR(c.clock(), 1.0, 1e-9);
  c.sleep(2);
  EXPECT_NEAR(c.clock(), 3.0, 1e-9);
}

TEST(ConsoleInstall, ScopedConsolePutsThePreviousBack) {
  Console* outer = &console();
  {
    ScopedMemoryConsole con;
    EXPECT_NE(&console(), outer);
    EXPECT_EQ(&console(), &con.get());
  }
  EXPECT_EQ(&console(), outer);
}

}  // namespace
}  // namespace kpr

namespace kpr {
namespace {

// Counts the full redraws the console asks for.
class ResizeProbe : public MemoryConsole {
 public:
  int restored = 0;

 protected:
  void display_restored() override { ++restored; }
};

// A display of 60 x 20 shows one line saying what the program needs; keys
// typed meanwhile are neither lost nor acted on until the display is
// 80 x 25 again, when the whole screen comes back.
TEST(ConsoleDisplay, TooSmallShowsOneLineHoldsTheKeysAndRedrawsWhenLargeAgain) {
  ResizeProbe c;
  c.write(0, 0, "Ekran programu");
  c.write(24, 79, "#");
  c.script_resize(20, 60);
  c.script_text("a");
  c.script(Event::click(key::LeftDown, 0, 3));  // on the one line: nothing of the screen
  c.script_text("b");
  c.script_pause(5);
  c.script_resize(25, 80);

  // A timed wait while the display is too small gets nothing.
  EXPECT_EQ(c.wait(1).code, key::None);
  EXPECT_TRUE(c.display_too_small());
  EXPECT_EQ(c.display_text(0), "Program potrzebuje co najmniej 80 kolumn i 25 wierszy.      ");
  EXPECT_EQ(c.display_text(1), std::string(60, ' '));
  EXPECT_EQ(c.display_text(20), "");
  EXPECT_EQ(c.peek().code, key::None);
  EXPECT_EQ(c.inkey(-1), key::None);

  // Waiting on: the display grows back, the keys come in the order typed.
  EXPECT_EQ(c.wait(0).code, 'a');
  EXPECT_FALSE(c.display_too_small());
  EXPECT_EQ(c.restored, 1);
  EXPECT_EQ(c.peek().code, 'b');
  EXPECT_EQ(c.wait(0, Input::All).code, 'b');
  for (int r = 0; r < Console::kRows; ++r) EXPECT_EQ(c.display_text(r), c.screen_text(r)) << r;
  EXPECT_EQ(c.display_text(24).back(), '#');

  // A display larger than the screen needs nothing of this.
  c.script_resize(30, 100);
  c.script_keys({'c'});
  EXPECT_EQ(c.wait(0).code, 'c');
  EXPECT_EQ(c.restored, 1);
}

// The screen's own text comes back, not a copy from before: what the
// program drew while the display was small is shown at once.
TEST(ConsoleDisplay, WhatWasDrawnMeanwhileIsShownWhenLargeAgain) {
  ResizeProbe c;
  c.script_resize(24, 80);
  c.script_pause(1);
  c.script_resize(25, 80);
  c.script_keys({key::Enter});
  EXPECT_EQ(c.wait(0.5).code, key::None);
  c.write(3, 2, "Nowy tekst");
  EXPECT_EQ(c.display_text(3), c.display_text(4));  // both blank: only the one line shows
  EXPECT_EQ(c.wait(0).code, key::Enter);
  EXPECT_EQ(c.display_text(3).substr(2, 10), "Nowy tekst");
}

}  // namespace
}  // namespace kpr
