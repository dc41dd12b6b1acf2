#include "ledger/module_entry.h"

#include <string>

#include "framework/module_identity.h"
#include "framework/startup/startup.h"
#include "framework/startup/startup_placeholders.h"
#include "ledger/menus.h"
#include "ledger/year_state.h"
#include "platform/core/cp852.h"
#include "platform/core/functions.h"
#include "platform/core/settings.h"
#include "platform/core/text_functions.h"
#include "platform/core/variables.h"
#include "platform/text/mem.h"
#include "platform/text/paths.h"
#include "platform/core/ui_bridge.h"

namespace kpr {

void set_ledger_identity() {
  GCFGNS("QevKPR");
  GCFGNSS("Qev KPR");
  GCFGNSSS("Księga"_cp);
  USER_SYSTEM(15);
  SETMODVE(Value("14.760"));
  SETMODVI(Value("0001"));
  // The module and its libraries are one program here: "Informacja"
  // names the program's version after the libraries too.
  SETMODVLE(Value("14.760"));
  SETMODVLI(Value("0001"));
}

void KPR() {
  PrivateScope scope;
  scope.declare("WSK_KON", true);
  set_ledger_identity();
  while (STARTER(Value(15), Value("I"))) {
    // A restore from an archive cut off by a crash is finished or undone
    // before the data set is chosen: the choice reads the set's parameter
    // file, which the restore may have left under its backup name, or
    // already replaced while the tables are still the old ones.
    if (functions::exists("ARCJOURNALRECOVER")) functions::call("ARCJOURNALRECOVER");
    Value chosen = call_subsystem("SETDRVRGET", placeholders::data_sets, {Value("15_KPR"), Value(true)});
    if (!chosen.is_logical() || !chosen.logical()) continue;
    SETARCHIWUM(Value(false));
    // A column-layout change cut off by a crash is undone before the
    // parameters and the tables are read.
    if (functions::exists("KPRLAYRECOVER")) functions::call("KPRLAYRECOVER");
    // What a restore killed before its journal left in the set's
    // directories is swept (and a journal whose restore died meanwhile
    // is seen to).
    if (functions::exists("ARCRECOVER")) functions::call("ARCRECOVER");
    Value ready = call_subsystem("KPRINITMEM", ledger_parameters_placeholder, {});
    if (ready.is_logical() && ready.logical()) {
      SETCURRMC(vars::get("MEMMC"));
      GETTEXT();
      // A posting cut off by a crash is undone or finished before anything
      // else reads the book.
      if (functions::exists("KPRRECOVER")) functions::call("KPRRECOVER");
      // So is a batch the generator was making: it is put in place with
      // its booking months, or its work files go.
      if (functions::exists("PKRECOVER")) functions::call("PKRECOVER");
      // And a batch deletion: a batch is erased whole or stays whole.
      if (functions::exists("PACZRECOVER")) functions::call("PACZRECOVER");
      MENUAD(true, -1, 0, 0);
    } else {
      ui_bridge::alert("Brak lub niepoprawne wartości parametrów systemu.;Dalsze przetwarzanie nie jest możliwe."_cp);
    }
  }
}

std::string QEVKPRSTART() {
  std::string previous = settings().date_format;
  settings().date_format = "yyyy.mm.dd";
  return previous;
}

void STARTEWID() {
  Value nt = vars::get("NT");
  if (nt.is_text() && left(nt.text(), 3) == "PKK" && functions::exists("STARTPK")) functions::call("STARTPK");
}

void INIKLMEM() {
  const std::string short_code = GCFGNS();
  vars::declare_public("MKLPICBR") = "@X";
  vars::declare_public("MKLKBR") = "N";
  vars::declare_public("MKLNRKLI") = 5;
  vars::declare_public("MKLKONTRAH") = "KLIENCI";
  vars::declare_public("MKLKODP") = "##-###";
  vars::declare_public("MKLWAL") = "ZLN";
  GCFGNS("KL");
  std::string file = PATHMEM(Value("04_BA0"));
  if (!file.empty() && paths::find_existing(file)) mem::restore(file, mem::Names::prefix("MKL"));
  GCFGNS(short_code);
}

void register_module_entry_functions() {
  functions::add("KPR", [](std::span<Value>) { KPR(); return Value(); });
  functions::add("QEVKPRSTART", [](std::span<Value>) { return Value(QEVKPRSTART()); });
  functions::add("LOCALSET", [](std::span<Value>) { return Value(); });
  functions::add("LOCALUNSET", [](std::span<Value>) { return Value(); });
  functions::add("ENDFUN", [](std::span<Value>) { return Value(); });
  // The list register's hooks, which this module leaves empty.
  for (const char* hook : {"STARTFUN", "FUNSPEC", "PGDN_UP", "SZUK_EW", "TABKLAW"})
    functions::add(hook, [](std::span<Value>) { return Value(); });
  functions::add("STARTEWID", [](std::span<Value>) { STARTEWID(); return Value(); });
  functions::add("INIKLMEM", [](std::span<Value>) { INIKLMEM(); return Value(); });
  register_year_state_functions();
  register_menu_functions();
}

}  // namespace kpr
