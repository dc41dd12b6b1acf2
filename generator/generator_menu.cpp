// The generator's entry and menu. The generator works under the
// full-accounting module's table dictionary, whose algorithm files it
// shares, so its entry names that module for its call.
#include <span>

#include "framework/data_sets/data_sets.h"
#include "framework/module_identity.h"
#include "framework/startup/startup.h"
#include "generator/generator.h"
#include "ledger/menus.h"
#include "ui/screen/alert.h"
#include "platform/core/cp852.h"
#include "platform/core/functions.h"
#include "platform/core/variables.h"
#include "platform/table/work_area.h"

namespace kpr {

namespace {

// Set by PKSTART to the highest work area then in use, 0 when none is; generator_base_area reads
// it.
int g_base_area = 0;

// A menu action that calls a registered function by name at the moment it is chosen. When no
// function of that name exists, the item's text is handed to announce_later and nothing runs.
std::function<void(MenuCall&)> by_name(std::string name) {
  return [name = std::move(name)](MenuCall& c) {
    if (!functions::exists(name)) {
      announce_later(c.text);
      return;
    }
    functions::call(name);
  };
}

// Each item's last value is its access level; an item that item_allowed rejects keeps its place in
// the list but gets an empty text.
LedgerMenu generator_menu() {
  LedgerMenu m{GCFGNSSS(), {}};
  m.items.push_back({std::string("0 Powrót"_cp), std::string("__POWRÓT"_cp), [](MenuCall& c) { c.exit = true; }, -1});
  m.items.push_back({std::string("1 Algorytmy Poleceń Księgowania"_cp), "PK_ALGPK", [](MenuCall&) { PKALG(); }, 5});
  m.items.push_back({"2 Tworzenie paczki PK", "PK_TWORZPK", by_name("PKTWORZ"), 5});
  m.items.push_back({"3 Kompensacja paczki", "PK_KOMPPK", by_name("PK_STERKOMP"), 5});
  m.items.push_back({std::string("4 Kopiowanie zbiorów"_cp), "PK_KOPPK", by_name("PKKOP"), 5});
  m.items.push_back({std::string("5 Kasowanie zbiorów"_cp), "PK_KASPK", by_name("PKDEL"), 5});
  for (auto& i : m.items)
    if (!item_allowed(i.level)) i.text.clear();
  return m;
}

// The cycle repeats while the start-up, the data-set driver and the menu all succeed; a false
// start-up or driver result, or a menu return of 0, leaves the loop, and QUITPROGRAM follows in
// every case.
void run_standalone(int mode, int row, int col) {
  for (;;) {
    // The hook's name is the NS variable's text with "START" appended; with NS set to "FK" by PK
    // it is "FKSTART".
    const std::string hook = text_of(vars::get("NS")) + "START";
    if (functions::exists(hook)) functions::call(hook);
    if (!STARTER(Value(4))) break;
    if (!SETDRVRGET(Value("00_FIN"))) break;
    if (functions::exists("SPRMEM")) functions::call("SPRMEM");
    if (MENUPK(true, mode, row, col) == 0) break;
  }
  QUITPROGRAM();
}

}  // namespace

int generator_base_area() { return g_base_area; }

// Each run variable starts as an empty string and USE as true, so a caller finds them declared
// before the menu opens.
void PKSTART() {
  for (const char* name : {"USE", "A_ZB", "AZB", "ZB1", "ZB1I", "ZB2", "ALGO", "KOMP", "MM1", "MM2", "APOLKMIES",
                           "APOLAMIES", "APRZYROST"})
    vars::declare_public(name, Value(std::string()));
  for (const char* base : {"AWEJ", "AIND", "AREL"})
    for (int i = 1; i <= 4; ++i) vars::declare_public(std::string(base) + char('0' + i), Value(std::string()));
  vars::set("USE", Value(true));
  g_base_area = 0;
  // Every area is checked, so the base is the highest numbered area in use rather than a count of
  // used areas.
  for (int n = 1; n <= table::kAreas; ++n)
    if (table::area(n).used()) g_base_area = n;
}

void PK(bool standalone, int mode, int row, int col) {
  // The private scope lasts for the whole call, so PKSTART and the menu see the module identity
  // set here; it goes away when PK returns.
  PrivateScope scope;
  scope.declare("NS", Value("FK"));
  scope.declare("NSS", Value("FINANSE"));
  scope.declare("NSSS", Value(std::string()));
  scope.declare("NSSSS", Value(std::string()));
  scope.declare("MEN_UPR", Value("55555"));
  scope.declare("WERS", Value("KPiR"));
  scope.declare("NS_R", Value("PK"));
  PKSTART();
  if (standalone) run_standalone(mode, row, col);
  MENUPK(false, mode, row, col);
}

int MENUPK(bool standalone, int mode, int row, int col) {
  return run_menu(generator_menu, standalone, mode, row, col);
}

}  // namespace kpr
