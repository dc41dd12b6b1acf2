#include "ledger/module_entry.h"

#include <unistd.h>

#include <filesystem>
#include <map>
#include <gtest/gtest.h>

#include "framework/module_identity.h"
#include "framework/startup/startup.h"
#include "ledger/batches/batch_directories.h"
#include "ledger/menus.h"
#include "ledger/posting/posting.h"
#include "ledger/posting/posting_journal.h"
#include "ledger/year_state.h"
#include "platform/core/cp852.h"
#include "platform/core/text_functions.h"
#include "platform/text/codepage.h"
#include "platform/core/functions.h"
#include "platform/core/settings.h"
#include "platform/core/variables.h"
#include "platform/text/files.h"
#include "platform/text/mem.h"
#include "platform/text/paths.h"
#include "platform/text/registry_store.h"
#include "print/printer.h"
#include "tests/framework/framework_fixture.h"
#include "tests/ui/ui_fixture.h"
#include "ui/screen/alert.h"
#include "ui/ui_functions.h"

using namespace kpr;
namespace fs = std::filesystem;

namespace {

// The ledger's shell over a scratch installation, with stand-ins for the
// login, the data-set choice and the parameters, which other parts provide.
class LedgerShell : public kpr::testing_support::FrameworkFixture {
 protected:
  std::unique_ptr<Console> previous_console;
  kpr::testing::ProbeConsole* con = nullptr;

  std::string user = " 5";
  int digit = 5;
  int logins = 0, data_set_choices = 0, mail_reads = 0;
  bool data_set_answer = true, parameters_answer = true;
  std::string memmc = "200904", memmm = "04";
  // Every message box (the real one runs): its text, and whether the
  // window geometry was stored when it was shown.
  std::vector<std::pair<std::string, bool>> boxes;

  void SetUp() override {
    reset_startup();
    reset_year_state();
    reset_module_identity();
    settings() = Settings();
    auto c = std::make_unique<kpr::testing::ProbeConsole>();
    con = c.get();
    previous_console = install_console(std::move(c));

    register_ui_functions();
    register_startup_functions();
    register_module_entry_functions();
    functions::add("MYALERT", [this](std::span<Value> a) -> Value {
      boxes.emplace_back(arg(a, 1).is_text() ? arg(a, 1).text() : std::string(),
                         !registry::read_text(kWindowsKey, "Qev KPR").empty());
      return MYALERT_fn(a);
    });
    functions::add("UZYTKOWNIK", [this](std::span<Value>) -> Value {
      ++logins;
      return true;
    });
    functions::add("READMAILPARAMS", [this](std::span<Value>) -> Value {
      ++mail_reads;
      return {};
    });
    functions::add("USER_STR", [this](std::span<Value>) -> Value { return user; });
    functions::add("USER_RIGHT", [this](std::span<Value> a) -> Value {
      return digit < 6 && double(digit) <= arg(a, 1).number();
    });
    functions::add("USER_LEVEL", [this](std::span<Value>) -> Value { return digit; });
    functions::add("SETDRVRGET", [this](std::span<Value>) -> Value {
      ++data_set_choices;
      return data_set_answer;
    });
    functions::add("KPRINITMEM", [this](std::span<Value>) -> Value {
      vars::declare_public("MEMMC") = memmc;
      vars::declare_public("MEMMM") = memmm;
      return parameters_answer;
    });
  }

  void TearDown() override {
    for (const char* name : {"UZYTKOWNIK", "READMAILPARAMS", "USER_STR", "USER_RIGHT", "USER_LEVEL", "SETDRVRGET",
                             "KPRINITMEM", "EWGRCLEAR", "EWGRADD", "EWGRDO", "SETDRVRPATH", "STARTPK"})
      functions::add(name, [](std::span<Value>) -> Value { return {}; });
    install_console(std::move(previous_console));
    reset_startup();
    reset_year_state();
    reset_module_identity();
    settings() = Settings();
    // The module's start-up reads the printers and their record.
    current_printer_record() = default_printer_record();
    select_printer_name("");
    printer_list().clear();
  }

  // The visible items of a menu as it would be drawn now.
  std::vector<std::string> visible(std::string_view menu) {
    std::vector<std::string> out;
    for (const auto& t : menu_texts(menu))
      if (!t.empty()) out.push_back(t);
    return out;
  }

  std::vector<std::string> box_texts() const {
    std::vector<std::string> out;
    for (const auto& b : boxes) out.push_back(b.first);
    return out;
  }
};

const std::string kExitQuestion = std::string("Koniec pracy modułu Qev KPR ?"_cp);

TEST_F(LedgerShell, KprStartsOnceShowsTheMainMenuAndEndsAfterTheExitQuestion) {
  // Esc in the main menu asks the exit question; "Nie" keeps the module
  // running, Esc and "Tak" end it.
  con->script({Event::key(key::Esc), Event::key(key::Right), Event::key(key::Enter), Event::key(key::Esc),
               Event::key(key::Enter)});
  KPR();
  EXPECT_EQ(logins, 1);
  EXPECT_EQ(data_set_choices, 1);
  EXPECT_EQ(mail_reads, 2);  // the second STARTER call ends the loop
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0].first, kExitQuestion);
  EXPECT_TRUE(boxes[0].second);  // the geometry is saved before the answer
  EXPECT_EQ(boxes[1].first, kExitQuestion);
  EXPECT_EQ(con->script_left(), 0u);

  // The header carries the year's status; the main menu and the panel are
  // on the screen.
  std::string menu_screen = con->shown_with("0 Zakończenie pracy modułu");
  ASSERT_FALSE(menu_screen.empty());
  EXPECT_NE(menu_screen.find("Qev KPR [2009/04 bież.]"), std::string::npos);
  EXPECT_NE(menu_screen.find("Księga"), std::string::npos);
  EXPECT_NE(menu_screen.find("A Administracja"), std::string::npos);
  EXPECT_NE(menu_screen.find("Poziom uprawnień: 5"), std::string::npos);
  EXPECT_EQ(GETCURRMC().text(), "200904");
  EXPECT_FALSE(ISARCHIWUM());
  EXPECT_EQ(GCFGNS(), "QevKPR");
  EXPECT_EQ(GETMODV(), "14.760.0001");
  EXPECT_EQ(USER_SYSTEM(), 15);
}

// A posting cut off by a crash is put right after the parameters are read
// and before the main menu appears.
TEST_F(LedgerShell, TheRecoveryRunsBeforeTheMainMenu) {
  int recoveries = 0;
  bool menu_before = false;
  functions::add("KPRRECOVER", [&](std::span<Value>) -> Value {
    ++recoveries;
    menu_before = !con->shown_with("0 Zakończenie pracy modułu").empty();
    return true;
  });
  con->script({Event::key(key::Esc), Event::key(key::Enter)});
  KPR();
  register_posting_journal_functions();
  EXPECT_EQ(recoveries, 1);
  EXPECT_FALSE(menu_before);
  EXPECT_FALSE(con->shown_with("0 Zakończenie pracy modułu").empty());
}

TEST_F(LedgerShell, ARefusedDataSetReturnsToTheTopAndEnds) {
  data_set_answer = false;
  KPR();
  EXPECT_EQ(logins, 1);
  EXPECT_EQ(data_set_choices, 1);
  EXPECT_EQ(mail_reads, 2);
  EXPECT_TRUE(boxes.empty());
  EXPECT_TRUE(con->shown_with("Zakończenie").empty());
}

TEST_F(LedgerShell, MissingParametersAreReportedAndEndTheModule) {
  parameters_answer = false;
  con->script({Event::key(key::Enter)});
  KPR();
  EXPECT_EQ(mail_reads, 2);
  EXPECT_EQ(box_texts(), (std::vector<std::string>{
                             std::string("Brak lub niepoprawne wartości parametrów systemu.;Dalsze przetwarzanie nie jest możliwe."_cp)}));
}

TEST_F(LedgerShell, SubMenusHotKeysHiddenItemsAndItemsBuiltLater) {
  digit = 4;
  register_batch_directory_functions();
  register_posting_functions();
  // "1" opens the transactions; "4" is hidden at level 4 and selects
  // nothing; "2" runs the generator, which is not built yet; "3" runs the
  // posting, which asks for a batch directory (the installation has no
  // batch kinds table: the opener says so; Esc in the list); Esc goes back
  // to the main menu, Esc again asks the exit question.
  con->script({Event::key('1'), Event::key('4'), Event::key('2'), Event::key(key::Enter), Event::key('3'),
               Event::key(key::Enter), Event::key(key::Esc), Event::key(key::Esc), Event::key(key::Esc),
               Event::key(key::Enter)});
  KPR();
  const std::vector<std::string> shown_boxes = box_texts();
  ASSERT_EQ(shown_boxes.size(), 4u);
  EXPECT_EQ(shown_boxes[0], std::string("Generator transakcji z modułów;Ta funkcja nie jest jeszcze dostępna."_cp));
  EXPECT_EQ(shown_boxes[2], "Wybierz rodzaj paczki PK");
  EXPECT_EQ(shown_boxes[3], kExitQuestion);
  std::string sub = con->shown_with("6 Kasowanie transakcji");
  ASSERT_FALSE(sub.empty());
  EXPECT_EQ(sub.find("Przeniesienie"), std::string::npos);
  EXPECT_EQ(sub.find("4 Ewidencja"), std::string::npos);
  EXPECT_NE(sub.find("TRANSAKCJE"), std::string::npos);  // the sub-menu's frame title in the header
  EXPECT_EQ(con->script_left(), 0u);
}

// "1" at the main menu: the transactions sub-menu lies over the main menu
// and the information box; every row between its frame lines holds the
// frame, a blank, its own label padded with blanks, a blank and the frame.
TEST_F(LedgerShell, ASubMenuCoversTheMenusBeneathItUpToItsFrame) {
  user = " 0";
  con->script({Event::key('1'), Event::key(key::Esc), Event::key(key::Esc), Event::key(key::Enter)});
  KPR();
  const std::string sub = con->shown_with("6 Kasowanie transakcji");
  ASSERT_FALSE(sub.empty());
  const std::vector<std::string> labels = menu_texts("DOWODY");
  int rows_checked = 0;
  for (const std::string& row : kpr::testing::dump_rows(sub)) {
    size_t left = row.find("║ ");
    if (left == std::string::npos) continue;
    size_t right = row.find("║", left + 1);
    ASSERT_NE(right, std::string::npos) << row;
    std::string inside = row.substr(left + std::string("║").size(), right - left - std::string("║").size());
    ASSERT_GE(inside.size(), 2u) << row;
    EXPECT_EQ(inside.front(), ' ') << row;
    EXPECT_EQ(inside.back(), ' ') << row;
    std::string label = std::string(alltrim(inside));
    bool known = false;
    for (const std::string& l : labels)
      if (!l.empty() && cp::to_utf8(l) == label) known = true;
    EXPECT_TRUE(known) << row;
    ++rows_checked;
  }
  EXPECT_EQ(rows_checked, 7);
}

// What a UTF-8 literal that missed its conversion leaves in code page 852
// text: the two UTF-8 bytes of a Polish letter (on the screen "├│" for
// "ó"). Frame characters never form these pairs.
std::string utf8_leftover(std::string_view cp852) {
  static const std::string_view letters[] = {"ą", "ć", "ę", "ł", "ń", "ó", "ś", "ź", "ż",
                                             "Ą", "Ć", "Ę", "Ł", "Ń", "Ó", "Ś", "Ź", "Ż"};
  for (std::string_view l : letters)
    if (cp852.find(l) != std::string_view::npos) return std::string(l);
  return {};
}

// Every menu of the module, each item's text and help topic, and every
// box and screen its action shows (with the subsystems not built yet, the
// "not yet available" boxes; the register labels the menus register): no
// text carries UTF-8 bytes into the code page 852 screen.
TEST_F(LedgerShell, NoMenuItemHelpTopicOrBoxTextCarriesUtf8Bytes) {
  user = " 0";
  digit = 1;
  std::vector<std::string> register_labels;
  std::map<int, Value> registers;
  functions::add("EWGRCLEAR", [&](std::span<Value>) -> Value {
    registers.clear();
    return {};
  });
  functions::add("EWGRADD", [&](std::span<Value> a) -> Value {
    registers[int(arg(a, 1).number())] = arg(a, 2);
    register_labels.push_back(arg(a, 3).text());
    return {};
  });
  functions::add("EWGRDO", [&](std::span<Value> a) -> Value {
    auto r = registers.find(int(arg(a, 1).number()));
    return r != registers.end() && r->second.is_block() ? r->second.call() : Value();
  });
  set_standalone_installation(true);
  GCFGNSSS(std::string("Księga"_cp));
  const char* menus[] = {"MENUAD", "DOWODY", "KSIEGA", "PRWY", "PR_KSIEGA", "PR_KSO", "PR_DOWODY", "WY_REJDP",
                         "OKRESOWE", "ADMIN", "ADM_PS", "AD_OPERZB", "AD_IND", "AD_REORG", "AD_OBSKOD"};
  int actions = 0;
  for (const char* month : {"04", "13"}) {
    vars::declare_public("MEMMM") = month;
    for (const char* name : menus) {
      LedgerMenu m = build_menu(name);
      EXPECT_EQ(utf8_leftover(m.title), "") << name;
      for (size_t i = 0; i < m.items.size(); ++i) {
        const LedgerMenuItem& item = m.items[i];
        SCOPED_TRACE(std::string(name) + " " + cp::to_utf8(item.text));
        EXPECT_EQ(utf8_leftover(item.text), "");
        EXPECT_EQ(utf8_leftover(item.help), "");
        if (item.text.empty() || !item.action) continue;
        // Each action on a console of its own, left with Esc wherever it
        // asks; a screen still waiting when the keys run out is scanned
        // all the same.
        auto probe = std::make_unique<kpr::testing::ProbeConsole>();
        kpr::testing::ProbeConsole* p = probe.get();
        auto previous = install_console(std::move(probe));
        p->script_keys({key::Esc, key::Esc, key::Esc});
        const size_t boxes_before = boxes.size();
        MenuCall call{false, item.text, int(i) + 1};
        try {
          item.action(call);
        } catch (const ScriptExhausted&) {
        }
        auto mine = install_console(std::move(previous));
        ++actions;
        for (size_t b = boxes_before; b < boxes.size(); ++b) EXPECT_EQ(utf8_leftover(boxes[b].first), "") << boxes[b].first;
        for (const std::string& dump : p->shown) EXPECT_EQ(utf8_leftover(cp::from_utf8(dump)), "") << dump;
      }
    }
  }
  for (const std::string& l : register_labels) EXPECT_EQ(utf8_leftover(l), "") << l;
  EXPECT_GT(actions, 60);
  EXPECT_GT(register_labels.size(), 10u);
  set_standalone_installation(false);
}

TEST_F(LedgerShell, RightsDecideWhichItemsAreShown) {
  vars::declare_public("MEMMM") = "04";
  digit = 6;  // no access
  EXPECT_EQ(visible("MENUAD"), (std::vector<std::string>{std::string("0 Zakończenie pracy modułu"_cp)}));
  EXPECT_EQ(visible("ADMIN"), (std::vector<std::string>{std::string("0 Powrót"_cp), "I Informacja o module"}));
  EXPECT_EQ(visible("DOWODY"), (std::vector<std::string>{std::string("0 Powrót"_cp)}));

  // Hidden items keep their places, so the others keep their actions.
  digit = 4;
  std::vector<std::string> t = menu_texts("DOWODY");
  ASSERT_EQ(t.size(), 7u);
  EXPECT_EQ(t[3], std::string("3 Zapis do księgi"_cp));
  EXPECT_EQ(t[4], "");  // level 3
  EXPECT_EQ(t[5], "");  // level 1
  EXPECT_EQ(t[6], "6 Kasowanie transakcji");
  digit = 3;
  t = menu_texts("DOWODY");
  EXPECT_EQ(t[4], std::string("4 Ewidencja obrotów bieżącego miesiąca"_cp));
  EXPECT_EQ(t[5], "");

  // The administrator sees everything whatever the digit, except the 2007
  // adaptation, which needs level 1 even for him.
  user = " 0";
  digit = 6;
  EXPECT_EQ(visible("DOWODY").size(), 7u);
  EXPECT_EQ(visible("MENUAD").size(), 7u);
  EXPECT_EQ(visible("ADMIN").size(), 12u);
  EXPECT_EQ(visible("ADM_PS"),
            (std::vector<std::string>{std::string("0 Powrót"_cp), "1 Parametry przetwarzania", "2 Parametry paczki",
                                      std::string("3 Parametry wydruku księgi"_cp), std::string("4 Zmiana długości kolumny"_cp),
                                      std::string("5 Wydruk parametrów"_cp)}));
  user = " 5";
  digit = 1;
  std::vector<std::string> ps = visible("ADM_PS");
  ASSERT_EQ(ps.size(), 7u);
  EXPECT_EQ(ps[5], std::string("5 Dostosowanie do przepisów roku 2007"_cp));
  EXPECT_EQ(ps[6], std::string("6 Wydruk parametrów"_cp));
  // Once the layout was changed the adaptation is offered only while it
  // can be undone.
  vars::declare_public("MEMCHNGBK") = "200701";
  EXPECT_EQ(visible("ADM_PS").size(), 6u);
  functions::add("OLDDPK", [](std::span<Value>) -> Value { return true; });
  EXPECT_EQ(visible("ADM_PS").size(), 7u);
  functions::add("OLDDPK", [](std::span<Value>) -> Value { return false; });
}

TEST_F(LedgerShell, MonthThirteenHasNoTransactionsOrPeriodicOperations) {
  vars::declare_public("MEMMM") = "13";
  EXPECT_EQ(visible("MENUAD"),
            (std::vector<std::string>{std::string("0 Zakończenie pracy modułu"_cp), std::string("1 Księga"_cp), "2 Wydruki",
                                      std::string("3 Wybór oddziału/zestawu danych"_cp), "A Administracja"}));
}

TEST_F(LedgerShell, EveryMenuHasItsItemsAndHelpTopics) {
  struct Case {
    const char* menu;
    size_t items;
    std::string title;
  } cases[] = {
      {"KSIEGA", 9, std::string("KSIĘGA"_cp)},
      {"PRWY", 3, std::string("Księga"_cp)},
      {"PR_KSIEGA", 8, std::string("WYDRUKI Z KSIĘGI"_cp)},
      {"PR_KSO", 3, std::string("WYDRUKI Z TABELI OBROTÓW SUMARYCZNYCH"_cp)},
      {"PR_DOWODY", 4, std::string("WYDRUKI DOWODÓW PK"_cp)},
      {"WY_REJDP", 3, std::string("WYDRUK REJESTRU DOWODÓW PK"_cp)},
      {"OKRESOWE", 3, "OPERACJE OKRESOWE"},
      {"AD_OPERZB", 5, "OPERACJE NA ZBIORACH"},
      {"AD_IND", 7, "INDEKSOWANIE TABEL"},
      {"AD_REORG", 7, "REORGANIZACJA TABEL"},
      {"AD_OBSKOD", 6, std::string("OBSŁUGA KODÓW"_cp)},
  };
  GCFGNSSS(std::string("Księga"_cp));
  for (const auto& c : cases) {
    LedgerMenu m = build_menu(c.menu);
    EXPECT_EQ(m.items.size(), c.items) << c.menu;
    EXPECT_EQ(m.title, c.title) << c.menu;
    ASSERT_FALSE(m.items.empty());
    EXPECT_EQ(m.items[0].text, std::string("0 Powrót"_cp)) << c.menu;
    EXPECT_EQ(m.items[0].help, std::string("__POWRÓT"_cp)) << c.menu;
  }
  LedgerMenu ind = build_menu("AD_IND");
  EXPECT_EQ(ind.items[4].text, std::string("4.DEFPATH (definicje ścieżek paczek)"_cp));
  EXPECT_EQ(ind.items[4].help, "AD_INDREORG");
}

// An index rebuild or reorganisation says at its end whether it was done,
// naming the table.
TEST_F(LedgerShell, TableMaintenanceSaysWhetherItWasDone) {
  struct Case {
    const char* menu;
    size_t item;
    bool done;
    std::string box;
  };
  const Case cases[] = {
      {"AD_IND", 1, true, std::string("Indeksowanie zbioru OR (Księga) zakończone."_cp)},
      {"AD_IND", 6, false, std::string("Indeksowanie zbioru KPRPKO (przychody, koszty, odliczenia) nie zostało wykonane."_cp)},
      {"AD_REORG", 2, true, std::string("Reorganizacja zbioru KSO (obroty sumaryczne) zakończona."_cp)},
      {"AD_REORG", 3, false, std::string("Reorganizacja zbioru DEFPLK (definicje kolumn) nie została wykonana."_cp)},
  };
  for (const Case& c : cases) {
    std::vector<std::string> calls;
    functions::add("INDREORG", [&](std::span<Value> a) -> Value {
      calls.push_back(arg(a, 1).text() + std::to_string(int(arg(a, 2).number())));
      return Value(c.done);
    });
    LedgerMenu m = build_menu(c.menu);
    MenuCall call{false, m.items[c.item].text, int(c.item) + 1};
    boxes.clear();
    con->script_keys({key::Enter});
    m.items[c.item].action(call);
    EXPECT_EQ(calls.size(), 1u) << c.box;
    ASSERT_EQ(boxes.size(), 1u) << c.box;
    EXPECT_EQ(boxes[0].first, c.box);
  }
}

TEST_F(LedgerShell, AnItemOpensItsRegisterAfterRegisteringTheMenusRegisters) {
  std::vector<std::string> calls;
  functions::add("EWGRCLEAR", [&](std::span<Value>) -> Value {
    calls.push_back("clear");
    return {};
  });
  functions::add("EWGRADD", [&](std::span<Value> a) -> Value {
    EXPECT_TRUE(arg(a, 2).is_block());
    calls.push_back(std::to_string(int(arg(a, 1).number())) + " " + arg(a, 3).text());
    return {};
  });
  functions::add("EWGRDO", [&](std::span<Value> a) -> Value {
    calls.push_back("do " + std::to_string(int(arg(a, 1).number())));
    return {};
  });
  LedgerMenu book = build_menu("KSIEGA");
  MenuCall call{false, book.items[1].text, 2};
  book.items[1].action(call);
  EXPECT_EQ(calls, (std::vector<std::string>{"clear", std::string("-3 Kolumny księgi"_cp), std::string("-8 KPR według kolumn - analityka"_cp),
                                             std::string("-7 KPR według miesięcy - analityka"_cp),
                                             std::string("-4 KPR według kolumn - syntetyka"_cp), "-6 KPR obroty roczne",
                                             std::string("-32 KPR według kontrahentów"_cp), "do -3"}));
  EXPECT_FALSE(call.exit);

  // The current-month view is added to what is registered.
  calls.clear();
  UST_EWM();
  EXPECT_EQ(calls, (std::vector<std::string>{std::string("-36 Ewidencja obrotów bieżącego miesiąca"_cp)}));

  // The customer register only in a stand-alone installation.
  calls.clear();
  UST_EWD();
  EXPECT_EQ(calls.size(), 5u);
  set_standalone_installation(true);
  calls.clear();
  UST_EWD();
  EXPECT_EQ(calls[3], std::string("-3 Ewidencja kontrahentów"_cp));
  set_standalone_installation(false);
}

// Until the customer register is built, its item says so in either kind
// of installation instead of doing nothing.
TEST_F(LedgerShell, TheCustomerItemSaysItIsNotYetAvailable) {
  // The function registry lives as long as the test program: once a test
  // before this one has registered the customer register, the item runs it.
  if (functions::exists("STDEWIKL")) GTEST_SKIP() << "the customer register is registered in this process";
  functions::add("EWGRDO", [](std::span<Value>) -> Value { return {}; });
  for (bool standalone : {false, true}) {
    set_standalone_installation(standalone);
    boxes.clear();
    LedgerMenu codes = build_menu("AD_OBSKOD");
    MenuCall call{false, codes.items[3].text, 4};
    con->script_keys({key::Enter});
    codes.items[3].action(call);
    EXPECT_EQ(box_texts(), (std::vector<std::string>{std::string("Obsługa kontrahentów;Ta funkcja nie jest jeszcze dostępna."_cp)}))
        << standalone;
  }
  set_standalone_installation(false);
}

TEST_F(LedgerShell, StatusTextOfTheCurrentAndOfAnArchivedYear) {
  vars::declare_public("MEMMC") = "200901";
  vars::declare_public("MEMMM") = "04";
  EXPECT_EQ(GETTEXT(), std::string("[2009/04 bież.]"_cp));
  EXPECT_EQ(GCFGNSSSS(), std::string("[2009/04 bież.]"_cp));
  vars::declare_public("MEMMC") = "200801";
  vars::declare_public("MEMMM") = "13";
  EXPECT_FALSE(SETARCHIWUM(Value(true)).logical());
  EXPECT_TRUE(ISARCHIWUM());
  EXPECT_EQ(GETTEXT(), "[2008/13 arch.]");
  EXPECT_TRUE(SETARCHIWUM(Value("x")).logical());  // not a logical: unchanged
  EXPECT_TRUE(ISARCHIWUM());
}

TEST_F(LedgerShell, CurrentYearStartTakesOnlySixCharacters) {
  EXPECT_TRUE(GETCURRMC().is_nil());
  EXPECT_TRUE(SETCURRMC(Value("200901")).is_nil());
  EXPECT_EQ(SETCURRMC(Value("2009")).text(), "200901");
  EXPECT_EQ(GETCURRMC().text(), "200901");
  EXPECT_EQ(SETCURRMC(Value("201001")).text(), "200901");
  EXPECT_EQ(GETCURRMC().text(), "201001");
}

// "Informacja" names a version after "Wersja bibliotek (Qev):".
TEST_F(LedgerShell, TheInformationNamesTheProgramsVersionAfterTheLibraries) {
  set_ledger_identity();
  const std::vector<std::string> lines = BCFGINFO_lines();
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[2], "wersja 14.760.0001");
  EXPECT_EQ(lines[3], "Wersja bibliotek (Qev): 14.760.0001");
}

TEST_F(LedgerShell, CustomerParametersStartFromTheirDefaultsAndReadTheCustomerFile) {
  set_ledger_identity();
  vars::declare_public("MKLWAL") = "EUR";
  INIKLMEM();
  EXPECT_EQ(vars::get("MKLWAL").text(), "ZLN");  // each call resets
  EXPECT_EQ(vars::get("MKLNRKLI").number(), 5);
  EXPECT_EQ(vars::get("MKLKODP").text(), "##-###");
  EXPECT_EQ(GCFGNS(), "QevKPR");

  functions::add("SETDRVRPATH", [](std::span<Value>) -> Value { return "C:\\KL\\"; });
  fs::create_directories(root / "C" / "KL");
  vars::declare_public("MKLWAL") = "EUR";
  ASSERT_TRUE(mem::save("C:\\KL\\KLMEM.MEM", "MKLWAL"));
  INIKLMEM();
  EXPECT_EQ(vars::get("MKLWAL").text(), "EUR");
  EXPECT_EQ(vars::get("MKLKBR").text(), "N");
  // The customer file gives the customer parameters and nothing else.
  std::string image;
  ASSERT_TRUE(mem::serialize({{"MKLKBR", Value("T")}, {"DIRINST", Value("Z:\\OBCY\\")}, {"OBCA", Value(1)}}, image));
  ASSERT_EQ(files::atomic_write((root / "C" / "KL" / "KLMEM.MEM").string(), image), 0);
  INIKLMEM();
  EXPECT_EQ(vars::get("MKLKBR").text(), "T");
  EXPECT_FALSE(vars::exists("DIRINST"));
  EXPECT_FALSE(vars::exists("OBCA"));
  EXPECT_EQ(GCFGNS(), "QevKPR");
}

TEST_F(LedgerShell, StartHooks) {
  settings().date_format = "yy.mm.dd";
  EXPECT_EQ(QEVKPRSTART(), "yy.mm.dd");
  EXPECT_EQ(settings().date_format, "yyyy.mm.dd");

  int started = 0;
  functions::add("STARTPK", [&](std::span<Value>) -> Value {
    ++started;
    return {};
  });
  vars::declare_public("NT") = "KSO";
  STARTEWID();
  EXPECT_EQ(started, 0);
  vars::declare_public("NT") = "PKKALG";
  STARTEWID();
  EXPECT_EQ(started, 1);
}

}  // namespace

TEST_F(LedgerShell, PrinterParametersOpenThePrinterSettingsDialog) {
  setenv("CUPS_SERVER", "127.0.0.1:1", 1);  // no printer of this machine takes part
  register_print_functions();
  read_system_printers();
  Value printer = default_printer_record();
  at_ref(printer, 11) = Value("Biuro");
  printer_list() = {printer};
  ASSERT_TRUE(PRNSSAVECONFIG());
  LedgerMenu admin = build_menu("ADMIN");
  ASSERT_EQ(admin.items[2].text, "2 Parametry drukarki");
  con->script({Event::key(key::Esc)});
  MenuCall call{false, admin.items[2].text, 2};
  admin.items[2].action(call);
  EXPECT_FALSE(con->shown_with("Parametry wydruków").empty());
  EXPECT_FALSE(con->shown_with("Drukarka: [Biuro").empty()) << con->shown.back();
  printer_list().clear();
}

// The mail settings are found from the main menu: "A Administracja",
// "P Obsługa poczty"; Esc leaves the box, the menus and the module.
TEST_F(LedgerShell, TheMailSettingsAreReachedFromTheMainMenu) {
  setenv("CUPS_SERVER", "127.0.0.1:1", 1);  // no printer of this machine takes part
  register_print_functions();
  // Enter closes the start-up note that no printer is installed.
  con->script({Event::key(key::Enter), Event::key('A'), Event::key('P'), Event::key(key::Esc), Event::key(key::Esc),
               Event::key(key::Esc), Event::key(key::Enter)});
  KPR();
  EXPECT_EQ(con->script_left(), 0u);
  const std::string box = con->shown_with("Obsługa poczty aktywna:");
  ASSERT_FALSE(box.empty()) << con->shown.back();
  EXPECT_NE(box.find("Serwer poczty wychodzącej:"), std::string::npos) << box;
  EXPECT_NE(con->shown_with("P Obsługa poczty"), "");
}

TEST_F(LedgerShell, CtrlPInTheMainMenuOpensThePrintFileViewer) {
  setenv("CUPS_SERVER", "127.0.0.1:1", 1);  // no printer of this machine takes part
  register_print_functions();
  functions::add("READMAILPARAMS", [](std::span<Value>) -> Value { return {}; });
  std::ofstream(work / "RAPORT.PRN", std::ios::binary) << "strona\r\n";
  // Enter closes the start-up note that no printer is installed; Ctrl+P,
  // Esc leaves the viewer's list; Esc and Enter end the module.
  con->script({Event::key(key::Enter), Event::ctrl_key('P'), Event::key(key::Esc), Event::key(key::Esc), Event::key(key::Enter)});
  KPR();
  std::string viewer = con->shown_with("Wybierz zbi");
  ASSERT_FALSE(viewer.empty()) << con->shown.back();
  EXPECT_NE(viewer.find("RAPORT.PRN"), std::string::npos) << viewer;
  EXPECT_EQ(con->script_left(), 0u);
}
