/*
 * Runs the contact sub-registers for the customer under KL's cursor. run_subregister declares the
 * private variables the list register's callbacks read: the print and preview actions, the
 * no-print flag, NT and the PgDn/PgUp block. It then swaps in the run's hot keys, opens the
 * tables, positions KL and the sub-table on the customer, and hands off to EWIDENGR or
 * MTAEWIDENGR. current_customer, customer_scope and user_number serve the callbacks of every
 * sub-register, and contact_print_action builds the default print and preview blocks. HotKeysOfRun
 * puts the caller's keys back when run_subregister returns.
 */
#include "registers/contacts/customer_subregister.h"

#include <utility>

#include "data/field_width.h"
#include "data/table_access.h"
#include "platform/console/console.h"
#include "platform/core/cp852.h"
#include "platform/core/functions.h"
#include "platform/core/text_functions.h"
#include "platform/core/variables.h"
#include "platform/table/work_area.h"
#include "print/reports/line_report.h"
#include "print/reports/output_menu.h"
#include "registers/contacts/contacts.h"
#include "registers/customers_table.h"
#include "ui/forms/value_stores.h"
#include "ui/registers/list_register.h"
#include "ui/registers/menu_bar_register.h"
#include "ui/registers/register_dispatcher.h"
#include "ui/screen/screen.h"

namespace kpr::contacts {

namespace {

using Args = std::span<Value>;

// The hot keys of one run; the caller's come back when the run ends.
class HotKeysOfRun {
 public:
  // Whatever HKEYDEL removed is saved before the new action is added. The destructor replays the
  // saved entries newest first, so a key changed twice ends with its original action, and a saved
  // entry that is not an array leaves the key deleted.
  void add(int key, const Value& action, const Value& label, const Value& level) {
    previous_.emplace_back(key, HKEYDEL(key));
    HKEYADD(key, action, label, level);
  }
  void remove(int key) { previous_.emplace_back(key, HKEYDEL(key)); }
  ~HotKeysOfRun() {
    for (auto it = previous_.rbegin(); it != previous_.rend(); ++it) {
      HKEYDEL(it->first);
      const Value& e = it->second;
      if (e.is_array()) HKEYADD(it->first, at(e, 1), at(e, 2), at(e, 3), at(e, 4), at(e, 5));
    }
  }

 private:
  std::vector<std::pair<int, Value>> previous_;
};

// Example: the prefix "KLOS_" gives "KLOS_SZUKAJ" and so on, ten topics in this fixed order.
Value help_topics(const std::string& prefix) {
  Value topics = Value::array();
  for (std::string_view t : {std::string_view("SZUKAJ"), "NASTĘPN"_cp, std::string_view("POPRZED"),
                             std::string_view("DOPISZ"), std::string_view("AKTUALI"), std::string_view("KASUJ"),
                             std::string_view("GRUPA"), std::string_view("WYDRUKU"), std::string_view("F-SPEC"),
                             "ZAKOŃCZ"_cp})
    topics.arr().push_back(Value(prefix + std::string(t)));
  return topics;
}

}  // namespace

// Empty when KL is not open or its cursor is past eof.
std::string current_customer() {
  const int n = table::area_of("KL");
  if (n <= 0) return {};
  table::Area& k = table::area(n);
  return k.eof() ? std::string() : text_of(k.get("KLIENT"));
}

Value customer_scope() {
  return Value::block([](Args) { return Value(current_customer()); });
}

// Empty when no USER_STR function is registered.
std::string user_number() {
  return functions::exists("USER_STR") ? text_of(functions::call("USER_STR")) : std::string();
}

void start_common() {
  OFF_MODI(Value(2), make_array({Value(6)}));
  NMADISABLEMENU(7);
  // BEZ_DRUK counts as set unless it is nil, blank text or logical false. Example: "X" takes menu
  // 8 away, while "  " leaves it.
  const Value no_print = vars::get("BEZ_DRUK");
  if (!no_print.is_nil() && !(no_print.is_text() && alltrim(no_print.text()).empty()) &&
      !(no_print.is_logical() && !no_print.logical()))
    NMADISABLEMENU(8);
}

std::string blank_of(int table_id, const char* field, int fallback) {
  return std::string(size_t(field_width(table::area(table_id), field, fallback)), ' ');
}

bool run_subregister(const SubRegister& r, const Value& hot_keys, const Value& print, const Value& preview,
                     const Value& no_print, bool own_window) {
  const bool persons = r.short_name == "KLOS";
  PrivateScope scope;
  scope.declare("CZYM_DRUK", print.is_block() ? print : contact_print_action(r.print_title, false));
  scope.declare("CZYM_PRZEG", preview.is_block() ? preview : contact_print_action(r.print_title, true));
  scope.declare("BEZ_DRUK", no_print);
  scope.declare("FUNSPECX", Value::block([](Args) -> Value { return Value(EWGRMACTIONS()); }));
  scope.declare("PGDNUP", Value::block([follow = r.follow_customer](Args a) -> Value {
                  if (follow) follow(arg(a, 1));
                  return {};
                }));

  HotKeysOfRun keys;
  if (!r.show_contents) {
    keys.remove(key::F2);
  } else {
    keys.add(key::F2, Value::block([show = r.show_contents](Args) -> Value {
               show();
               return {};
             }),
             Value(std::string(r.short_name == "RO" ? "Treść rozmowy"_cp : "Treść kontaktu"_cp)), Value(4));
  }
  if (hot_keys.is_array())
    for (const Value& k : hot_keys.arr()) keys.add(to_int(at(k, 1).number()), at(k, 2), at(k, 3), at(k, 4));

  // KLOS needs only customers and persons. RO and HI also open their own table, the customer kinds
  // and the persons, which name_check seeks in.
  const Value tables = persons ? make_array({customer_table::Customers, kContactPersons})
                               : make_array({customer_table::Customers, r.table, customer_table::CustomerKinds,
                                             kContactPersons});
  if (!VANTOPENALL(tables, "")) return false;
  for (const char* name : {"NZ", "NT", "ZB", "ZBS", "SYSTEM"}) scope.declare(name, Value(r.short_name));
  scope.declare("DOPI", Value(false));
  scope.declare("PGDN", Value(true));
  scope.declare("PGUP", Value(true));

  table::Area& kl = table::area(customer_table::Customers);
  kl.set_order(1);
  kl.go_top();
  // Trace slot 3 holds the customer of an earlier run, and an exact seek returns to it, falling
  // back to the top. The TRACESET calls at the end store the customer for the next run.
  if (TRACEEXIST(3)) {
    const std::string symbol(rtrim(text_of(TRACEGET(3))));
    if (alltrim(symbol).empty() || !kl.seek(Value(symbol), false)) kl.go_top();
  }
  table::Area& own = table::area(r.table);
  own.set_order(1);
  own.seek(Value(current_customer()), true);
  table::select(r.table);

  EWGRDESCRIPT();
  ListRegisterArgs args;
  args.area = Value(r.short_name);
  args.scope = customer_scope();
  args.short_name = r.short_name;
  args.help_topics = help_topics(r.short_name + "_");
  if (persons) {
    RAMA(Value("KLIENT " + std::string(alltrim(current_customer())) + " - OSOBY DO KONTAKTU"));
    // Rows 3 to 22 are 20 rows, and at five rows a person a page shows four persons.
    args.top = 3, args.left = 1, args.bottom = 22, args.right = 78;
    args.rows_per_record = Value(5);
    EWIDENGR(args);
  } else {
    args.top = 15, args.left = 1, args.bottom = 22, args.right = 78;
    args.rows_per_record = Value(1);
    if (own_window)
      MTAEWIDENGR(args);
    else
      EWIDENGR(args);
  }
  TRACESET(1, Value(customer_table::Customers));
  TRACESET(3, Value(current_customer()));
  return true;
}

}  // namespace kpr::contacts

namespace kpr {

Value contact_print_action(const std::string& title, bool preview) {
  return Value::block([title, preview](std::span<Value>) -> Value {
    RAMA(Value(title));
    if (!preview) {
      WYDRUKUJ(contacts::customer_scope());
      return {};
    }
    table::Area& t = table::current();
    // The preview applies the isE_F() filter to the current table and clears it after PRZEGLADAJ
    // returns.
    t.set_filter(table::compile_expression("isE_F()"), "isE_F()");
    PRZEGLADAJ();
    t.set_filter(Value(), "");
    return {};
  });
}

}  // namespace kpr
