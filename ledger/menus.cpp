#include "ledger/menus.h"

#include <utility>

#include "framework/module_identity.h"
#include "framework/print_channel/print_channel.h"
#include "framework/startup/startup.h"
#include "framework/startup/startup_placeholders.h"
#include "ledger/ledger_parameters.h"
#include "ledger/module_entry.h"
#include "ledger/year_state.h"
#include "platform/console/console.h"
#include "platform/core/cp852.h"
#include "platform/core/functions.h"
#include "platform/core/lock_wait.h"
#include "platform/core/text_functions.h"
#include "platform/core/variables.h"
#include "platform/core/ui_bridge.h"
#include "platform/expr/expr.h"
#include "ui/screen/menu.h"

namespace kpr {
namespace {

using Action = std::function<void(MenuCall&)>;
using MenuFunction = int (*)(bool, int, int, int);

constexpr std::string_view kBack = "0 Powrót"_cp;
constexpr std::string_view kBackHelp = "__POWRÓT"_cp;


// The box position of the menu that runs the action; the loop keeps it in
// the call so that a sub-menu opens beside its parent.
struct BoxPosition {
  int row = 0, col = 0;
};
BoxPosition& current_box() {
  static BoxPosition b;
  return b;
}

Action back() {
  return [](MenuCall& c) { c.exit = true; };
}

Action submenu(MenuFunction fn) {
  return [fn](MenuCall& c) {
    BoxPosition box = current_box();
    fn(false, c.position, box.row, box.col);
    current_box() = box;
  };
}

Value call_by_name(std::string_view name, std::vector<Value> args) {
  return functions::call(name, std::span<Value>(args));
}

// An action of a later subsystem, found by name; until it is there, the box
// naming the item.
Action later(std::string name, std::vector<Value> args = {}) {
  return [name = std::move(name), args = std::move(args)](MenuCall& c) {
    if (!functions::exists(name)) {
      announce_later(c.text);
      return;
    }
    call_by_name(name, args);
  };
}

// A menu of a later subsystem, found by name and opened beside its parent;
// until it is there, the box naming the item.
Action later_menu(std::string name) {
  return [name = std::move(name)](MenuCall& c) {
    if (!functions::exists(name)) {
      announce_later(c.text);
      return;
    }
    BoxPosition box = current_box();
    call_by_name(name, {Value(false), Value(0), Value(box.row), Value(box.col)});
    current_box() = box;
  };
}

// Registers the menu's registers and opens the one under the key.
Action open_register(void (*registration)(), int key) {
  return [registration, key](MenuCall& c) {
    if (!functions::exists("EWGRDO")) {
      announce_later(c.text);
      return;
    }
    registration();
    call_by_name("EWGRDO", {Value(key)});
  };
}

// The customer register comes with the customer subsystem; until its
// register is there the item says so, whatever the installation.
Action customers() {
  Action open = open_register(UST_EWD, -3);
  return [open](MenuCall& c) {
    if (!functions::exists("STDEWIKL")) {
      announce_later(c.text);
      return;
    }
    open(c);
  };
}

// A code block for the register dictionary that calls a later function by
// name.
Value named_block(std::string_view label_text, std::string name, std::vector<Value> args = {}) {
  return Value::block([label = std::string(label_text), name = std::move(name), args](std::span<Value>) -> Value {
    if (!functions::exists(name)) {
      announce_later(label);
      return {};
    }
    return call_by_name(name, args);
  });
}

void add_register(int key, Value action, std::string_view label) {
  call_subsystem("EWGRADD", placeholders::register_screens, {Value(key), action, Value(label)});
}

void clear_registers() { call_subsystem("EWGRCLEAR", placeholders::register_screens, {}); }

void change_data_set(MenuCall& c) {
  if (!functions::exists("SETDRVRGET")) {
    announce_later(c.text);
    return;
  }
  call_by_name("SETDRVRGET", {Value("15_KPR"), Value(), Value(true)});
  SETARCHIWUM(Value(false));
  call_subsystem("KPRINITMEM", ledger_parameters_placeholder, {});
  // The new data set's year heads the year list, as at the start.
  SETCURRMC(vars::get("MEMMC"));
  GETTEXT();
  if (functions::exists("KPRRECOVER")) functions::call("KPRRECOVER");
}

// A restore may put the data set's parameter file back: the session reads
// it again, as after the choice of a data set, so that nothing saves the
// parameters it held over the restored ones (the processing month above
// all).
void restore_files(MenuCall& c) {
  if (!functions::exists("MODULERESTORE")) {
    announce_later(c.text);
    return;
  }
  call_by_name("MODULERESTORE", {});
  read_parameters_again();
}

// A restore on another workstation that died while it put a data set's
// files in place left its journal and nobody holding its directories: the
// set is finished or undone, as the next start would, before this
// workstation opens any of it; then the parameters are read again, as
// after a restore here. With no journal this costs one look at the
// installation directory.
void finish_dead_restores() {
  if (functions::exists("ARCJOURNALRECOVER") && functions::call("ARCJOURNALRECOVER").logical())
    read_parameters_again();
}

void module_information(MenuCall&) {
  std::string text;
  for (const auto& line : BCFGINFO_lines()) text += (text.empty() ? "" : ";") + line;
  ui_bridge::alert(text);
}

LedgerMenuItem item(std::string_view text, std::string_view help, Action action, int level = 5) {
  return LedgerMenuItem{std::string(text), std::string(help), std::move(action), level};
}

LedgerMenu menu(std::string_view title, std::vector<LedgerMenuItem> items) {
  return LedgerMenu{std::string(title), std::move(items)};
}

LedgerMenuItem back_item() { return item(kBack, kBackHelp, back(), -1); }

LedgerMenu main_menu() {
  LedgerMenu m{GCFGNSSS(), {}};
  m.items.push_back(item("0 Zakończenie pracy modułu"_cp, "__KONIEC", [](MenuCall& c) { c.exit = KONIECPRACY(); }, -1));
  if (text_var("MEMMM") == "13") {
    m.items.push_back(item("1 Księga"_cp, "FK_KSIEGI", submenu(KSIEGA)));
    m.items.push_back(item("2 Wydruki", "FK_WYDRUK", submenu(PRWY)));
    m.items.push_back(item("3 Wybór oddziału/zestawu danych"_cp, "AD_WYB_ZDA", change_data_set));
  } else {
    m.items.push_back(item("1 Transakcje", "FK_DOWODY", submenu(DOWODY)));
    m.items.push_back(item("2 Księga"_cp, "FK_KSIEGI", submenu(KSIEGA)));
    m.items.push_back(item("3 Wydruki", "FK_WYDRUK", submenu(PRWY)));
    m.items.push_back(item("4 Operacje okresowe", "FK_PRZETW", submenu(OKRESOWE)));
    m.items.push_back(item("5 Wybór oddziału/zestawu danych"_cp, "AD_WYB_ZDA", change_data_set));
  }
  m.items.push_back(item("A Administracja", "__ADMINIST", submenu(ADMIN)));
  return m;
}

LedgerMenu transactions_menu() {
  Value delete_batch = Value::block([](std::span<Value> a) -> Value {
    if (!functions::exists("FKPR_KAS")) return {};
    return functions::call("FKPR_KAS", a);
  });
  return menu("TRANSAKCJE",
          {back_item(),
           item("1 Wprowadzanie transakcji", "FK_DOWODY", open_register(UST_EWP, -11)),
           item("2 Generator transakcji z modułów"_cp, "FK_KSIEGI", later_menu("PK")),
           item("3 Zapis do księgi"_cp, "PC_ZAMK_PK", later("KPRPRZE")),
           item("4 Ewidencja obrotów bieżącego miesiąca"_cp, "EW_KPRROCZB", open_register(UST_EWM, -36), 3),
           item("5 Przeniesienie obrotów"_cp, "EW_PRZEN", later("KPRPRZEN"), 1),
           item("6 Kasowanie transakcji", "PC_KASOW", later("JAKAPACZKA", {delete_batch}))});
}

LedgerMenu book_menu() {
  return menu("KSIĘGA"_cp,
          {back_item(),
           item("1 Kolumny księgi"_cp, "EW_PLANKON", open_register(UST_EWK, -3)),
           item("2 KPR według kolumn - analityka "_cp, "EW_OBRROCZA", open_register(UST_EWK, -8)),
           item("3 KPR obroty miesięczne - analityka "_cp, "EW_OBRROCZ", open_register(UST_EWK, -7)),
           item("4 KPR według kolumn - syntetyka"_cp, "EW_OBRROCZS", open_register(UST_EWK, -4)),
           item("5 KPR obroty roczne", "EW_KPRROCZ", open_register(UST_EWK, -6)),
           item("6 KPR według kontrahentów"_cp, "EW_KPRROCZ", open_register(UST_EWK, -32)),
           item("7 Zestawienie przychodów i rozchodów"_cp, "EW_ZESTDOCH", later("ZESTDOCH")),
           item("8 Kalkulator podatkowy", "EW_ZESTDOCH", later("KALKPOD"))});
}

LedgerMenu prints_menu() {
  return menu(GCFGNSSS(),
          {back_item(), item("1 Wydruki z księgi"_cp, "WY_ZB_MIES", submenu(PR_KSIEGA)),
           item("2 Wydruki obrotów sumarycznych"_cp, "WY_KSO", submenu(PR_KSO))});
}

LedgerMenu book_prints_menu() {
  return menu("WYDRUKI Z KSIĘGI"_cp,
          {back_item(), item("1 Definicja kolumn", "WY_PLK", later("DRUK_SPL")),
           item("2 Wydruk kolumn księgi"_cp, "WY_KO_ANAL", later("DRUK_KO")),
           item("3 Wydruki dowodów PK"_cp, "WY_DOWOD", submenu(PR_DOWODY)),
           item("4 Obroty dla wybranej kolumny  ", "WY_OB_KOL", later("DRUKOBR", {Value(false), Value("OR")})),
           item("5 Zestawienie obrotów rocznych "_cp, "WY_OR_KOL", later("DRUKROCZ", {Value(false)})),
           item("6 Księga według kontrahentów"_cp, "WY_KPTKTR", later("KTRCALLDR")),
           item("7 Wydruk księgi"_cp, "WY_ZBIOR", later("KPRPRINT", {Value(false)}))});
}

LedgerMenu sums_prints_menu() {
  return menu("WYDRUKI Z TABELI OBROTÓW SUMARYCZNYCH"_cp,
          {back_item(), item("1 Suma obrotów z księgi"_cp, "WY_SAL_KA", later("DRUK_KSO2", {Value(false)})),
           item("2 Zestawienie obrotów z podsumowaniem"_cp, "WY_ZE_SYNT", later("DRUKANAL", {Value(false)}))});
}

LedgerMenu document_prints_menu() {
  return menu("WYDRUKI DOWODÓW PK"_cp,
          {back_item(), item("1 Rejestr dowodów PK"_cp, "WY_DOWOD_2", submenu(WY_REJDP)),
           item("2 Dowody PK wg daty", "WY_DZ_DAT", later("DRUK_DOW", {Value(false), Value("DA")})),
           item("3 Dowody PK wg numerów"_cp, "WY_DZ_NRD", later("DRUK_DOW", {Value(false), Value("NR")}))});
}

LedgerMenu document_register_menu() {
  return menu("WYDRUK REJESTRU DOWODÓW PK"_cp,
          {back_item(), item("1 Całościowy "_cp, "WY_DOWOD_C2", later("WYDR_DOW", {Value(false)})),
           item("2 Sumaryczny ", "WY_DOWOD_S2", later("DOWODY_WYD", {Value(false)}))});
}

LedgerMenu periodic_menu() {
  return menu("OPERACJE OKRESOWE",
          {back_item(), item("1 Koniec miesiąca"_cp, "PC_KON_MC", later("KPRZAMM")),
           item("2 Koniec roku", "PC_KON_RO", later("KPRZAMR"))});
}

LedgerMenu admin_menu() {
  return menu("ADMINISTRACJA",
          {back_item(), item("1 Parametry systemu ", "_A_SYSTEM", submenu(ADM_PS)),
           item("2 Parametry drukarki", "_A_DRUKAR", later("SETUP")),
           item("3 Ustawianie kolorów"_cp, "_A_KOLORY", later("KOLOR")),
           item("4 Definiowanie klawiszy", "_A_KLAWISZ", later("DEFF")),
           item("5 Ustawianie hasła"_cp, "AD_ZMHAS", later("USTHASLO")),
           item("6 Parametry dodatkowe", "_A_DOSTĘP"_cp, later("SETUPN")),
           item("7 Wybór roku-bieżący/archiwalny"_cp, "PC_WYB_ROK", later("WYBROK")),
           item("8 Operacje na zbiorach", "AD_OP_NAZB", submenu(AD_OPERZB)),
           item("9 Tabele pomocnicze", "AD_OBS_KOD", submenu(AD_OBSKOD)),
           // The user's own mail settings, under the label the family's
           // menus give them; once set, Alt+S starts the sender.
           item("P Obsługa poczty"_cp, "_A_POCZTA", later("VANTPARSMAIL")),
           item("I Informacja o module", "__INFO", module_information, -1)});
}

// The 2007 adaptation is offered only to level 1 (the user " 0" too) and
// only while the layout change has not been made or can still be undone.
bool adaptation_offered() {
  if (!call_subsystem("USER_RIGHT", placeholders::users, {Value(1)}).logical()) return false;
  if (vars::get("MEMCHNGBK").empty()) return true;
  return functions::exists("OLDDPK") && functions::call("OLDDPK").logical();
}

LedgerMenu system_parameters_menu() {
  LedgerMenu m = menu("PARAMETRY SYSTEMU",
               {back_item(), item("1 Parametry przetwarzania", "AD_PG", later("FKA_SET_PRZ")),
                item("2 Parametry paczki", "AD_PD", later("FKA_SET_PK")),
                item("3 Parametry wydruku księgi"_cp, "AD_PWYD", later("FKASETDR")),
                item("4 Zmiana długości kolumny"_cp, "AD_PDLK", later("FKASETDLK"))});
  bool adaptation = adaptation_offered();
  if (adaptation)
    m.items.push_back(item("5 Dostosowanie do przepisów roku 2007"_cp, "AD_PBK12", later("FKASETBK12"), -1));
  m.items.push_back(item(adaptation ? "6 Wydruk parametrów"_cp : "5 Wydruk parametrów"_cp, "AD_WYDP",
                         later("FKA_DR_PAR")));
  return m;
}

LedgerMenu file_operations_menu() {
  return menu("OPERACJE NA ZBIORACH",
          {back_item(), item("1 Indeksowanie zbiorów"_cp, "AD_INDE_ZB", submenu(AD_IND)),
           item("2 Reorganizacja zbiorów"_cp, "AD_UPAK_ZB", submenu(AD_REORG)),
           item("3 Archiwacja zbiorów"_cp, "AD_KOPI_ZB", later("MODULEARCHIVE")),
           item("4 Odtwarzanie zbiorów"_cp, "AD_ODTW_ZB", restore_files)});
}

// The index rebuild ("I") or reorganisation ("R") of one table, which says
// at its end whether it was done (the opener's own boxes have told why
// not).
Action table_maintenance(std::string mode, int table) {
  return [mode, table](MenuCall& c) {
    if (!functions::exists("INDREORG")) {
      announce_later(c.text);
      return;
    }
    const bool done = call_by_name("INDREORG", {Value(mode), Value(table)}).logical();
    // The item's text after its number: "OR (Księga)".
    const size_t dot = c.text.find('.');
    const std::string name = dot == std::string::npos ? c.text : c.text.substr(dot + 1);
    if (mode == "I")
      ui_bridge::alert("Indeksowanie zbioru " + name +
                       (done ? std::string(" zakończone."_cp) : std::string(" nie zostało wykonane."_cp)));
    else
      ui_bridge::alert("Reorganizacja zbioru " + name +
                       (done ? std::string(" zakończona."_cp) : std::string(" nie została wykonana."_cp)));
  };
}

LedgerMenu table_maintenance_menu(std::string_view title, const char* mode) {
  static const int tables[] = {115, 114, 168, 169, 31, 32};
  static const std::string texts[] = {
      std::string("1.OR (Księga)"_cp),
      "2.KSO (obroty sumaryczne)",
      "3.DEFPLK (definicje kolumn)",
      std::string("4.DEFPATH (definicje ścieżek paczek)"_cp),
      "5.KPRSP (stawki podatkowe)",
      "6.KPRPKO (przychody, koszty, odliczenia)",
  };
  LedgerMenu m = menu(title, {back_item()});
  for (size_t i = 0; i < std::size(tables); ++i)
    m.items.push_back(item(texts[i], "AD_INDREORG", table_maintenance(mode, tables[i])));
  return m;
}

LedgerMenu codes_menu() {
  return menu("OBSŁUGA KODÓW"_cp,
          {back_item(), item("1 Definicja kolumn", "EW_DEFPLK", open_register(UST_EWD, -2)),
           item("2 Ustaw katalogi dla paczek PK", "AD_KATPACZ", open_register(UST_EWD, -7)),
           item("3 Obsługa kontrahentów"_cp, "AD_KTR", customers()),
           item("4 Skala podatkowa", "AD_DSP", open_register(UST_EWD, -4)),
           item("5 Przychody, koszty, odliczenia", "AD_PKO", open_register(UST_EWD, -34))});
}

LedgerMenu menu_by_name(std::string_view name) {
  std::string n = upper_name(name);
  if (n == "MENUAD") return main_menu();
  if (n == "DOWODY") return transactions_menu();
  if (n == "KSIEGA") return book_menu();
  if (n == "PRWY") return prints_menu();
  if (n == "PR_KSIEGA") return book_prints_menu();
  if (n == "PR_KSO") return sums_prints_menu();
  if (n == "PR_DOWODY") return document_prints_menu();
  if (n == "WY_REJDP") return document_register_menu();
  if (n == "OKRESOWE") return periodic_menu();
  if (n == "ADMIN") return admin_menu();
  if (n == "ADM_PS") return system_parameters_menu();
  if (n == "AD_OPERZB") return file_operations_menu();
  if (n == "AD_IND") return table_maintenance_menu("INDEKSOWANIE TABEL", "I");
  if (n == "AD_REORG") return table_maintenance_menu("REORGANIZACJA TABEL", "R");
  if (n == "AD_OBSKOD") return codes_menu();
  return {};
}

Value texts_value(const LedgerMenu& m) {
  Array a;
  for (const auto& i : m.items) a.push_back(Value(i.text));
  return Value::array(std::move(a));
}

Value helps_value(const LedgerMenu& m) {
  Array a;
  for (const auto& i : m.items) a.push_back(Value(i.help));
  return Value::array(std::move(a));
}

int named_menu(std::string_view name, bool info, int parent, int row, int col) {
  std::string n(name);
  return run_menu([n] { return build_menu(n); }, info, parent, row, col);
}

}  // namespace

void read_parameters_again() {
  call_subsystem("KPRINITMEM", ledger_parameters_placeholder, {});
  if (!ISARCHIWUM()) SETCURRMC(vars::get("MEMMC"));
  GETTEXT();
}

// Another workstation's month or year close (or a change of the processing
// month) moved the parameter file on while this one sat in a menu: the
// session follows before it opens anything, or it would show and change
// the closed month as if it were still open. In an archived year the file
// is that year's own, which no close of the current year touches. A
// restore on another workstation replaced the whole data set: the
// operator learns it, before anything shows the restored set as the one
// he was working on.
void read_parameters_changed_elsewhere() {
  if (functions::exists("KPRINITMEM") && parameters_moved() == ParametersMoved::Restored)
    ui_bridge::alert(parameters_changed_elsewhere_text());
}

bool item_allowed(int level) {
  if (level < 0) return true;
  Value user = call_subsystem("USER_STR", placeholders::users, {});
  if (user.is_text() && user.text() == " 0") return true;
  return call_subsystem("USER_RIGHT", placeholders::users, {Value(level)}).logical();
}

LedgerMenu build_menu(std::string_view name) {
  LedgerMenu m = menu_by_name(name);
  for (auto& i : m.items)
    if (!item_allowed(i.level)) i.text.clear();
  return m;
}

std::vector<std::string> menu_texts(std::string_view name) {
  std::vector<std::string> out;
  for (const auto& i : build_menu(name).items) out.push_back(i.text);
  return out;
}

int run_menu(const std::function<LedgerMenu()>& build, bool info, int parent, int row, int col) {
  Console& c = console();
  const std::string saved = c.save(0, 0, c.max_row(), c.max_col());
  int remembered = 0;
  PrivateScope scope;
  scope.declare("WSK_KON", true);
  MENUDATA(row, col, Value(parent));
  LedgerMenu menu = build();
  CHECKMENUPOS(row, col, texts_value(menu));
  for (bool first = true;; first = false) {
    if (!first) menu = build();
    c.restore(0, 0, c.max_row(), c.max_col(), saved);
    if (info) QEVINFO();
    RAMA0(Value(menu.title));
    int answer = VACHOICE(row, col, texts_value(menu), remembered, Value(), helps_value(menu));
    remembered = answer == 0 ? 1 : answer;
    Value* flag = vars::find("WSK_KON");
    if (flag && flag->is_logical() && !flag->logical()) {
      *flag = true;
      continue;
    }
    if (remembered < 1 || size_t(remembered) > menu.items.size()) continue;
    const LedgerMenuItem& chosen = menu.items[size_t(remembered) - 1];
    MenuCall call{false, chosen.text, remembered};
    current_box() = {row, col};
    // A text from a shared file that a run evaluates and that was stopped
    // (its step budget, or Esc) and no run caught: the item ends with its
    // message, the module goes on.
    try {
      if (chosen.action) {
        finish_dead_restores();
        read_parameters_changed_elsewhere();
        chosen.action(call);
      }
    } catch (const expr::Stopped& s) {
      set_output_device(OutputDevice::Screen);
      abandon_print_channel();
      ui_bridge::alert(s.message());
    } catch (const LockGivenUp&) {
      // The operator gave up waiting for a file another workstation held,
      // in the box that said so; the item wrote nothing after that.
      set_output_device(OutputDevice::Screen);
      abandon_print_channel();
    }
    remembered = call.position;
    if (call.exit) {
      c.restore(0, 0, c.max_row(), c.max_col(), saved);
      return remembered;
    }
  }
}

int MENUAD(bool info, int parent, int row, int col) { return named_menu("MENUAD", info, parent, row, col); }
int DOWODY(bool info, int parent, int row, int col) { return named_menu("DOWODY", info, parent, row, col); }
int KSIEGA(bool info, int parent, int row, int col) { return named_menu("KSIEGA", info, parent, row, col); }
int PRWY(bool info, int parent, int row, int col) { return named_menu("PRWY", info, parent, row, col); }
int PR_KSIEGA(bool info, int parent, int row, int col) { return named_menu("PR_KSIEGA", info, parent, row, col); }
int PR_KSO(bool info, int parent, int row, int col) { return named_menu("PR_KSO", info, parent, row, col); }
int PR_DOWODY(bool info, int parent, int row, int col) { return named_menu("PR_DOWODY", info, parent, row, col); }
int WY_REJDP(bool info, int parent, int row, int col) { return named_menu("WY_REJDP", info, parent, row, col); }
int OKRESOWE(bool info, int parent, int row, int col) { return named_menu("OKRESOWE", info, parent, row, col); }
int ADMIN(bool info, int parent, int row, int col) { return named_menu("ADMIN", info, parent, row, col); }
int ADM_PS(bool info, int parent, int row, int col) { return named_menu("ADM_PS", info, parent, row, col); }
int AD_OPERZB(bool info, int parent, int row, int col) { return named_menu("AD_OPERZB", info, parent, row, col); }
int AD_IND(bool info, int parent, int row, int col) { return named_menu("AD_IND", info, parent, row, col); }
int AD_REORG(bool info, int parent, int row, int col) { return named_menu("AD_REORG", info, parent, row, col); }
int AD_OBSKOD(bool info, int parent, int row, int col) { return named_menu("AD_OBSKOD", info, parent, row, col); }

// ---------------------------------------------------------------------------
// Register screens.

void UST_EWP() {
  clear_registers();
  add_register(-11, named_block("Ewidencja dowodów księgowych"_cp, "FKPACZ", {Value(), false, 0, 4, 12}),
               "Ewidencja dowodów księgowych"_cp);
}

void UST_EWM() {
  add_register(-36, named_block("Ewidencja obrotów bieżącego miesiąca"_cp, "EWID_OBR", {Value("T"), true}),
               "Ewidencja obrotów bieżącego miesiąca"_cp);
}

void UST_EWK() {
  clear_registers();
  add_register(-3, named_block("Kolumny księgi"_cp, "FK_KONTA"), "Kolumny księgi"_cp);
  add_register(-8, named_block("KPR według kolumn - analityka"_cp, "EWID_OBR", {Value("R")}),
               "KPR według kolumn - analityka"_cp);
  add_register(-7, named_block("KPR według miesięcy - analityka"_cp, "EWID_OBR", {Value("M")}),
               "KPR według miesięcy - analityka"_cp);
  add_register(-4, named_block("KPR według kolumn - syntetyka"_cp, "EWID_OBR", {Value("K")}),
               "KPR według kolumn - syntetyka"_cp);
  add_register(-6, named_block("KPR obroty roczne", "EWID_OBR", {Value("T")}), "KPR obroty roczne");
  add_register(-32, named_block("KPR według kontrahentów"_cp, "EWIDKTR"), "KPR według kontrahentów"_cp);
}

void UST_EWD() {
  clear_registers();
  add_register(-2, named_block("Definicja kolumn", "DEFSUBSYNT"), "Definicja kolumn");
  add_register(-7, named_block("Ustawianie katalogów dla paczek"_cp, "MODIPPK"), "Ustawianie katalogów dla paczek"_cp);
  if (BCFGAUTO()) {
    Value customers = Value::block([](std::span<Value>) -> Value {
      INIKLMEM();
      return functions::call("STDEWIKL");
    });
    add_register(-3, customers, "Ewidencja kontrahentów"_cp);
  }
  add_register(-4, named_block("Definiowanie skali podatkowej", "DEFSP"), "Definiowanie skali podatkowej");
  add_register(-34, named_block("Definiowanie przychodów, kosztów i odliczeń"_cp, "DEFPKO"),
               "Definiowanie przychodów, kosztów i odliczeń"_cp);
}

// ---------------------------------------------------------------------------

Value ledger_parameters_placeholder(std::string_view function, std::span<Value>) {
  if (function == "KPRINITMEM") return false;
  return {};
}

void register_menu_functions() {
  static const std::pair<const char*, MenuFunction> menus[] = {
      {"MENUAD", MENUAD},     {"DOWODY", DOWODY},       {"KSIEGA", KSIEGA},     {"PRWY", PRWY},
      {"PR_KSIEGA", PR_KSIEGA}, {"PR_KSO", PR_KSO},     {"PR_DOWODY", PR_DOWODY}, {"WY_REJDP", WY_REJDP},
      {"OKRESOWE", OKRESOWE}, {"ADMIN", ADMIN},         {"ADM_PS", ADM_PS},     {"AD_OPERZB", AD_OPERZB},
      {"AD_IND", AD_IND},     {"AD_REORG", AD_REORG},   {"AD_OBSKOD", AD_OBSKOD},
  };
  for (const auto& [name, fn] : menus)
    functions::add(name, [fn](std::span<Value> a) -> Value {
      auto n = [&](size_t i) { return arg(a, i).is_number() ? to_int(arg(a, i).number()) : 0; };
      return fn(arg(a, 1).is_logical() && arg(a, 1).logical(), arg(a, 2).is_number() ? n(2) : -1, n(3), n(4));
    });
  functions::add("UST_EWP", [](std::span<Value>) { UST_EWP(); return Value(); });
  functions::add("UST_EWM", [](std::span<Value>) { UST_EWM(); return Value(); });
  functions::add("UST_EWK", [](std::span<Value>) { UST_EWK(); return Value(); });
  functions::add("UST_EWD", [](std::span<Value>) { UST_EWD(); return Value(); });
}

}  // namespace kpr
