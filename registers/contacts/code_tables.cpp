// The country codes (KRAJP) and postcodes (KODP) the customer card checks:
// two one-line list registers, their searches and printouts, and the
// postcodes taken over from the customers.
#include <memory>

#include "data/table_access.h"
#include "framework/data_sets/locking.h"
#include "platform/console/console.h"
#include "platform/core/cp852.h"
#include "platform/core/functions.h"
#include "platform/core/text_functions.h"
#include "platform/core/ui_bridge.h"
#include "platform/core/variables.h"
#include "platform/table/work_area.h"
#include "print/reports/line_report.h"
#include "registers/contacts/contacts.h"
#include "registers/customer_printouts.h"
#include "registers/customers_table.h"
#include "ui/forms.h"
#include "ui/forms/get.h"
#include "ui/registers/list_register.h"
#include "ui/registers/register_dispatcher.h"
#include "ui/registers/search_dialog.h"
#include "ui/screen/alert.h"
#include "ui/screen/screen.h"

namespace kpr {

namespace {

using Args = std::span<Value>;

// One of the two code registers: its area name, table id, the private variables edited in the
// form, the fields they come from and go back to, the 1-based column where the name starts, and
// the screen title and heading.
struct CodeTable {
  const char* short_name;
  int table;
  const char* code_var;
  const char* name_var;
  const char* code_field;
  const char* name_field;
  int name_col;
  std::string title;
  const char* heading;
};

// Function-local statics, so the pointers that register_code_table_functions captures stay valid
// for the whole program.
const CodeTable& countries() {
  static const CodeTable t{"KRAJP", customer_table::Countries, "R_KODKRAJU", "R_OPIS", "KODKRAJU", "OPIS", 7,
                           std::string("TABELA KODÓW KRAJÓW"_cp), "Kod Nazwa"};
  return t;
}
const CodeTable& postcodes() {
  static const CodeTable t{"KODP", customer_table::Postcodes, "R_KODP", "R_MIASTO", "KOD_POCZ", "MIASTO", 14,
                           std::string("TABELA KODÓW POCZTOWYCH"_cp), "Kod         Miasto"};
  return t;
}

void refuse(std::string_view message) {
  ring_bell();
  ui_bridge::alert(message);
}

// A code another record holds (any record when adding).
bool duplicate(table::Area& a, const std::string& code, bool adding) {
  // The current order and record are saved here and restored at the end, so the search in order 1
  // does not move the list the user is browsing. It reads KODKRAJU because only the country code
  // check calls it.
  const uint32_t here = a.recno();
  const int order = a.order();
  a.set_order(1);
  bool taken = false;
  if (a.seek(Value(code), false)) {
    for (; !a.eof() && text_of(a.get("KODKRAJU")) == code; a.skip(1))
      if (adding || a.recno() != here) {
        taken = true;
        break;
      }
  }
  a.set_order(order);
  a.go_to(here);
  return taken;
}

// Draws one list row 77 characters wide: the code starts at offset 2 (screen column 3) and the
// name at name_col. A true third argument selects the C_I colour. At end of file the row is drawn
// blank.
Value DS_CODES(const CodeTable& t, Args a) {
  const int row = to_int(arg(a, 1).number());
  Console& c = console();
  const Attr attr = arg(a, 3).logical() ? public_attr("C_I", "N/W") : c.standard();
  table::Area& tab = table::current();
  const std::string code = tab.eof() ? std::string() : text_of(tab.get(t.code_field));
  const std::string name = tab.eof() ? std::string() : text_of(tab.get(t.name_field));
  std::string line(77, ' ');
  // For countries, name_col 7 puts the name at offset 6, after code "PL" at offsets 2–3; a text
  // that is too long is cut at the row's end.
  line.replace(2, std::min(code.size(), line.size() - 2), code.substr(0, line.size() - 2));
  line.replace(size_t(t.name_col - 1), std::min(name.size(), line.size() - size_t(t.name_col - 1)),
               name.substr(0, line.size() - size_t(t.name_col - 1)));
  c.write(row, 1, line, attr);
  return {};
}

Value GT_CODES(const CodeTable& t, Args a) {
  const int row = to_int(arg(a, 1).number());
  // "D" as the second argument means adding: both variables then start as blanks of the field
  // widths (2 and 30 for countries, 10 and 20 for postcodes); otherwise they start from the
  // current record.
  const bool adding = arg(a, 2).text() == "D";
  table::Area& tab = table::current();
  const bool country = t.table == customer_table::Countries;
  vars::set(t.code_var, adding ? Value(std::string(country ? 2 : 10, ' ')) : tab.get(t.code_field));
  vars::set(t.name_var, adding ? Value(std::string(country ? 30 : 20, ' ')) : tab.get(t.name_field));
  Value code_check, name_check;
  std::string code_picture = "!!";
  // A country code must be non-blank and unique. For postcodes only the city is required, and the
  // code takes the MKLKODP picture, or "##-###" when that parameter is empty.
  if (country) {
    code_check = Value::block([adding](Args f) -> Value {
      BGet* g = f.empty() ? nullptr : as_get(f[0]);
      if (!g) return Value(true);
      const std::string code = text_of(g->var_get());
      if (alltrim(code).empty()) {
        refuse("Pole musi być wypełnione!"_cp);
        return Value(false);
      }
      if (duplicate(table::current(), code, adding)) {
        refuse("Duplikat");
        return Value(false);
      }
      return Value(true);
    });
  } else {
    const std::string picture = customer_parameter_text("MKLKODP");
    code_picture = picture.empty() ? "##-###" : picture;
    name_check = Value::block([](Args f) -> Value {
      BGet* g = f.empty() ? nullptr : as_get(f[0]);
      if (g && alltrim(text_of(g->var_get())).empty()) {
        refuse("Pole musi być wypełnione!"_cp);
        return Value(false);
      }
      return Value(true);
    });
  }
  const Value form = make_array({
      ALERTGET(variable_block(t.code_var), t.code_var, code_picture, {}, code_check, {}, {}, {}, {}, row, 3),
      ALERTGET(variable_block(t.name_var), t.name_var, "@!", {}, name_check, {}, {}, {}, {}, row, t.name_col),
  });
  // The form edits only the private variables; nothing reaches the table until RP_CODES copies
  // them.
  READMODAL(form);
  return {};
}

// Relies on GT_CODES having filled both variables in the same scope, then writes them into the
// current record.
Value RP_CODES(const CodeTable& t) {
  table::Area& tab = table::current();
  tab.put(t.code_field, vars::get(t.code_var));
  tab.put(t.name_field, vars::get(t.name_var));
  return {};
}

void run_code_table(const CodeTable& t, bool postcode_import) {
  PrivateScope scope;
  // These private names last until run_code_table returns, when scope goes out of scope.
  for (const char* name : {"NZ", "NT", "ZB", "ZBS"}) scope.declare(name, Value(t.short_name));
  scope.declare(t.code_var, Value(std::string()));
  scope.declare(t.name_var, Value(std::string()));
  scope.declare("AHOTKEYS", Value::array());
  std::vector<std::pair<int, Value>> previous;
  // Only the postcode register offers taking codes over from the customers.
  if (postcode_import) {
    scope.declare("FUNSPECX", Value::block([](Args) -> Value { return Value(EWGRMACTIONS()); }));
    // Listed in the special-functions menu only: no key of its own.
    HKEYADD(0, Value::block([](Args) -> Value {
              KODYKL();
              return {};
            }),
            Value(std::string("Pobranie kodów z ewidencji klientów"_cp)));
  }
  // The destructor removes the hot key on every return, including when the table fails to open.
  struct Hooks {
    bool on;
    ~Hooks() {
      if (on) HKEYDEL(0);
    }
  } hooks{postcode_import};
  // If the table cannot be opened, nothing is drawn and the hot key is still removed.
  if (!VANTOPEN(t.table, {}, "")) return;
  // SECUNSETT here and SECSETT after the table closes form a pair around the whole register.
  SECUNSETT();
  EWGRDESCRIPT();
  RAMA(Value(t.title));
  Console& c = console();
  c.clear(2, 0, 23, 79);
  c.box(3, 0, 23, 79, "┌─┐│┘─└│"_cp, c.standard());
  c.write(4, 3, t.heading, c.standard());
  ListRegisterArgs args;
  args.top = 5, args.left = 1, args.bottom = 22, args.right = 78;
  args.area = Value(t.short_name);
  args.scope = Value("");
  args.short_name = t.short_name;
  args.recycle = Value(true);
  args.help_topics = make_array({"_E_SZUKAJ", "_E_NASTEPN", "_E_POPRZED", "_E_DOPISZ", "_E_AKTUALI", "_E_KASUJ",
                                 "_E_GRUPA", "_E_WYDRUKUJ", "_E_F-SPEC", "_E_ZAKONCZ"});
  // Runs the list register until the user leaves it; only then is the table closed.
  EWIDENGR(args);
  VANTCLOSE(Value(t.table));
  SECSETT();
}

// Each search column is a heading, an expression and the "@!" picture.
Value column(std::string_view heading, const char* expression) {
  return make_array({Value(std::string(heading)), Value(expression), Value("@!")});
}
Value row(const char* expression, int order, double weight) {
  return make_array({Value(expression), Value(order), Value(false), Value(weight)});
}

// The search dialog over a code table, in its code order; Tab, Ctrl+F1
// and Alt+F1 do nothing while it runs.
bool search_codes(int table_id, Value fields, Value definitions, const char* order_label, const char* key,
                  Value columns) {
  // Only one order is offered, order 1, under the given label and key expression.
  SearchArgs s;
  s.fields = std::move(fields);
  s.definitions = std::move(definitions);
  s.order_choice = make_array({make_array({Value(order_label)}), make_array({Value(1)}), Value(1)});
  s.order_keys = make_array({Value(key)});
  s.columns = std::move(columns);
  s.area = Value(table_id);
  // The saved key settings are restored whether or not anything was found.
  const Value saved_keys = SAVESETKEY({key::Tab, key::CtrlF1, key::AltF1}, Value());
  const bool found = SZUKAJ_OG(s);
  RESTSETKEY(saved_keys);
  return found;
}

Value SZUKKRAJP(Args) {
  // Shared cells of the field widths back the form's blocks for as long as the dialog runs.
  auto code = std::make_shared<Value>(Value(std::string(2, ' ')));
  auto name = std::make_shared<Value>(Value(std::string(30, ' ')));
  return Value(search_codes(
      customer_table::Countries,
      make_array({ALERTGET(cell_block(code), "KODKRAJU", "@!", {}, {}, Value("Kod kraju:"), {}, {}, {}, 0, 1),
                  ALERTGET(cell_block(name), "OPIS", "@!", {}, {}, Value("Opis:     "), {}, {}, {}, 1, 1)}),
      make_array({row("krajp->kodkraju", 1, 0.5), row("krajp->opis", 0, 0)}), "Kod kraju", "krajp->kodkraju",
      make_array({column("Kod kraju", "krajp->kodkraju"), column("Opis", "krajp->opis")})));
}

// Only the postcode can be searched; the city is shown as a second column.
Value SZUKKODP(Args) {
  auto code = std::make_shared<Value>(Value(std::string(10, ' ')));
  return Value(search_codes(
      customer_table::Postcodes,
      make_array({ALERTGET(cell_block(code), "KOD_POCZ", "@!", {}, {}, Value("Kod pocztowy:"), {}, {}, {}, 0, 1)}),
      make_array({row("kodp->kod_pocz", 1, 0.5)}), "Kod poczt.", "kodp->kod_pocz",
      make_array({column("Kod poczt.", "kodp->kod_pocz"), column("Miasto", "kodp->miasto")})));
}

}  // namespace

void KODYKRAJU() { run_code_table(countries(), false); }
void KODYPOCZT() { run_code_table(postcodes(), true); }

// Does nothing unless KODP is open in some area. Each non-blank customer postcode missing from
// KODP is added with that customer's city, so the first customer with a code supplies its city and
// later ones are skipped by the seek. A record that ADDREC cannot add is skipped.
void KODYKL() {
  const int codes_area = table::area_of("KODP");
  if (codes_area <= 0) return;
  table::Area& codes = table::area(codes_area);
  const uint32_t here = codes.recno();
  if (VANTOPEN(customer_table::Customers, {}, "")) {
    table::Area& k = table::area(customer_table::Customers);
    for (k.go_top(); !k.eof(); k.skip(1)) {
      const std::string postcode = text_of(k.get("KOD_POCZ"));
      if (alltrim(postcode).empty()) continue;
      // KODP is selected while the seek and the append run, then the previous area comes back for
      // the next skip.
      table::AreaScope in(codes_area);
      codes.set_order(1);
      if (codes.seek(Value(postcode), false)) continue;
      if (!ADDREC(true)) continue;
      codes.put("KOD_POCZ", Value(postcode));
      codes.put("MIASTO", k.get("MIASTO"));
      // Each new record is committed and unlocked before the next customer is read.
      codes.commit();
      codes.unlock();
    }
    VANTCLOSE(Value(customer_table::Customers));
  }
  // KODP is reselected and returned to the record it was on before the import.
  table::select(codes_area);
  codes.go_to(here);
  // The list is redrawn only when X_WP exists.
  if (vars::exists("X_WP")) {
    vars::set("PR", Value(0));
    WYSW_STR(here);
  }
}

// The list register looks these functions up by name, each prefix joined to KRAJP or KODP. Those
// with nothing to do return nothing or true.
void register_code_table_functions() {
  functions::add("KODYKRAJU", [](Args) -> Value {
    KODYKRAJU();
    return {};
  });
  functions::add("KODYPOCZT", [](Args) -> Value {
    KODYPOCZT();
    return {};
  });
  functions::add("KODYKL", [](Args) -> Value {
    KODYKL();
    return {};
  });
  for (const CodeTable* t : {&countries(), &postcodes()}) {
    const std::string n(t->short_name);
    functions::add("STR_" + n, [](Args) -> Value { return {}; });
    functions::add("NAG" + n, [](Args) -> Value { return {}; });
    functions::add("DS_" + n, [t](Args a) -> Value { return DS_CODES(*t, a); });
    functions::add("US_" + n, [](Args) -> Value { return {}; });
    functions::add("GT_" + n, [t](Args a) -> Value { return GT_CODES(*t, a); });
    functions::add("SP_" + n, [](Args) -> Value { return Value(true); });
    functions::add("RP_" + n, [t](Args) -> Value { return RP_CODES(*t); });
    functions::add("KAS_" + n, [](Args) -> Value { return Value(true); });
  }
  for (const char* n : {"KRAJP", "KODP"}) {
    functions::add(std::string("WGLO") + n, [](Args) -> Value { return {}; });
    functions::add(std::string("WKON") + n, [](Args) -> Value { return {}; });
  }
  functions::add("SZUKKRAJP", SZUKKRAJP);
  functions::add("SZUKKODP", SZUKKODP);
  functions::add("WNAGKRAJP", [](Args) -> Value {
    N_POCZ(Value(60), Value(countries().title));
    print_report_line("Kod Kraj");
    print_report_line(std::string(60, '-'));
    return {};
  });
  functions::add("WLINKRAJP", [](Args) -> Value {
    table::Area& t = table::current();
    // One printout line: a 3-wide code column and a 30-wide name column.
    print_row({3, 30}, {text_of(t.get("KODKRAJU")), text_of(t.get("OPIS"))});
    return {};
  });
  functions::add("WNAGKODP", [](Args) -> Value {
    N_POCZ(Value(60), Value(postcodes().title));
    print_row({10, 20}, {"Kod", "Miasto"});
    print_row({10, 20}, {std::string(10, '-'), std::string(20, '-')});
    return {};
  });
  functions::add("WLINKODP", [](Args) -> Value {
    table::Area& t = table::current();
    print_row({10, 20}, {text_of(t.get("KOD_POCZ")), text_of(t.get("MIASTO"))});
    return {};
  });
}

}  // namespace kpr
