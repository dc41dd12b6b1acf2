/*
 * Runs the customer register: a card screen drawn from fixed text rows in one of two views, an
 * edit form whose fields read and write elements of a customer buffer, field checks that fill or
 * add postcode and country dictionary entries, and callbacks that the list register engine finds
 * by name. STDEWIKL declares the engine's private variables, installs hot keys and puts the
 * previous ones back on exit, opens the tables, seeks the customer remembered in trace slot 3 and
 * runs the register. The card engine calls DS_KL to show a record, GT_KL to edit a buffer with
 * card_form and RP_KL to write it. The view index behind view() is shared by drawing, the form and
 * toggle_view; GT_KL and RKB_DOP_KL force the standard view for adding and restore the earlier one
 * afterwards. RKB_DOP_KL adds a customer from other forms and hands back its symbol and first name
 * line.
 */
#include "registers/customer_register.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <memory>
#include <optional>
#include <tuple>

#include "data/table_access.h"
#include "framework/data_sets/locking.h"
#include "platform/core/cp852.h"
#include "platform/core/dates.h"
#include "platform/core/functions.h"
#include "platform/core/number_format.h"
#include "platform/core/picture.h"
#include "platform/core/text_functions.h"
#include "platform/core/ui_bridge.h"
#include "platform/core/variables.h"
#include "platform/table/work_area.h"
#include "platform/core/settings.h"
#include "registers/amount_in_words.h"
#include "registers/currency_rates.h"
#include "registers/customer_card_checks.h"
#include "registers/customer_lookups.h"
#include "registers/customers_table.h"
#include "registers/table_use.h"
#include "ui/screen/alert.h"
#include "ui/forms/controls.h"
#include "ui/forms/field_checks.h"
#include "ui/forms.h"
#include "ui/help/help_editor.h"
#include "ui/registers/list_register.h"
#include "ui/registers/menu_bar_register.h"
#include "ui/registers/register_dispatcher.h"
#include "ui/screen/screen.h"
#include "ui/forms/value_stores.h"

namespace kpr {

namespace {

using namespace kl_buffer;
using Args = std::span<Value>;

// The card's screen rows 4 to 23 in the standard view; draw_values and card_form place values at
// columns that line up with the labels in these rows, so moving a label means moving the matching
// put and field coordinates.
const std::array<std::string_view, 20> kStandardRows = {
    "│ Symbol:                 Dostawca:     Odbiorca:    Inny:                     │"_cp,
    "│ NIP:                Branża:                        Centrala:                 │"_cp,
    "├──────────────────────────────────────────────────────────────────────────────┤"_cp,
    "│ Nazwa                                            Gmina                       │"_cp,
    "│                                                 Powiat                       │"_cp,
    "│                                            Województwo                       │"_cp,
    "│ Kod              Miasto                        Kraj                          │"_cp,
    "│ Ulica                                                                        │"_cp,
    "│ Telefony                                          Fax                        │"_cp,
    "│ E-mail                        WWW                                            │"_cp,
    "├──────────────────────────────────────────────────────────────────────────────┤"_cp,
    "│ Bank/konto                               /                                   │"_cp,
    "│ Numer PESEL                                                                  │"_cp,
    "│ Numer REGON           ILN:                    Konto księgowe                 │"_cp,
    "├──────────────────────────────────────────────────────────────────────────────┤"_cp,
    "│ Rozrachunki:[ ]    Faktury:[ ]        Cena na WZ:[ ]              Zgoda:[ ]  │"_cp,
    "│ Ilość reklam.:                                                Waluta:        │"_cp,
    "│                                                                              │"_cp,
    "│ Uwagi:                                             Dod:    Zespół:           │"_cp,
    "└──────────────────────────────────────────────────────────────────────────────┘"_cp,
};
// Rows 15 to 23 in view 1, replacing the standard rows from the same screen row on; rows 4 to 14
// (identity, address, contact) are shared by both views.
const std::array<std::string_view, 9> kOtherRows = {
    "│ Oświadczenie odbiorcy       z dnia          do dnia                          │"_cp,
    "│ Odliczenie PFRON            z dnia          do dnia                          │"_cp,
    "│ Zakład Pracy Chronionej                                                      │"_cp,
    "├──────────────────────────────────────────────────────────────────────────────┤"_cp,
    "│                                                                              │"_cp,
    "│ Adres wysyłkowy:  Kod   -        Miasto                                      │"_cp,
    "│   Ulica:                                                                     │"_cp,
    "│ Notatki:                                                                     │"_cp,
    "└──────────────────────────────────────────────────────────────────────────────┘"_cp,
};

// The card's view: 0 standard, 1 the other data. As a function-local static it outlives a register
// run; STDEWIKL resets it to 0 at start, toggle_view flips it.
int& view() {
  static int v = 0;
  return v;
}

Console& screen() { return console(); }

// Text is returned as it stands, dates through dtoc (so in the current date format), numbers as
// str with width 10 and no decimals, and any other kind (logical, nil, array) as an empty string.
std::string field_text(const Value& v) {
  if (v.is_text()) return v.text();
  if (v.is_date()) return dtoc(v.date());
  if (v.is_number()) return str(v.number(), 10, 0);
  return {};
}

// Matches the "[ ]" marks printed in the template rows.
std::string box(const Value& v) { return v.logical() ? "[X]" : "[ ]"; }

void put(int row, int col, std::string_view text) { screen().write(row, col, text, screen().standard()); }

// For r from 15 on in view 1 the row comes from kOtherRows[r - 15], e.g. r = 23 gives index 8, the
// closing line; otherwise kStandardRows[r - 4], where r = 23 gives index 19.
void draw_template() {
  Console& c = screen();
  for (int r = 4; r <= 23; ++r) {
    std::string_view line = (r >= 15 && view() == 1) ? kOtherRows[size_t(r - 15)] : kStandardRows[size_t(r - 4)];
    c.write(r, 0, line, c.standard());
  }
}

// The value of a table's field for a key, "" when there is none.
std::string looked_up(int id, const Value& key, const char* field) {
  // Returns "" when the table cannot be used or the key is blank; otherwise seeks the key on order
  // 1 and returns "" when the seek fails.
  TableUse t(id);
  if (!t.ok() || alltrim(field_text(key)).empty()) return {};
  table::Area& a = t.area();
  a.set_order(1);
  return a.seek(key, false) ? field_text(a.get(field)) : std::string();
}

// E.g. with the MKLPICBR parameter empty, picture_var("MKLPICBR", "@X") gives "@X".
std::string picture_var(const char* name, const char* fallback) {
  const std::string p = customer_parameter_text(name);
  return p.empty() ? std::string(fallback) : p;
}

// The values of a buffer on the card.
void draw_values(const Value& b) {
  // e(i) reads element i of the buffer, indexed by the kl_buffer names.
  auto e = [&](size_t i) { return at(b, i); };
  put(4, 10, upper852(field_text(e(Symbol))));
  put(4, 35, box(e(Supplier)));
  put(4, 49, box(e(Recipient)));
  // From the drop-down's opening bracket on, which the form leaves there.
  put(4, 58, " " + padr(field_text(e(Kind)) + " " + looked_up(customer_table::CustomerKinds, e(Kind), "NAZWA"), 20));
  put(5, 6, field_text(e(Nip)));
  put(5, 29, transform(e(Branch), picture_var("MKLPICBR", "@X")));
  // Values passed through padr(left(...)) are cut and padded to a fixed width, so a shorter value
  // overwrites the previous customer's longer text instead of leaving its tail on screen.
  put(5, 35, padr(left(looked_up(customer_table::Branches, e(Branch), "OPIS"), 16), 16));
  put(5, 64, field_text(e(HeadOffice)));
  // The three name lines go to rows 7, 8 and 9, each cut and padded to 35 characters.
  for (size_t i = 0; i < 3; ++i) put(7 + int(i), 8, padr(left(field_text(e(Name1 + i)), 35), 35));
  put(7, 57, field_text(e(Commune)));
  put(8, 57, padr(left(field_text(e(District)), 20), 20));
  put(9, 57, field_text(e(Voivodeship)));
  put(10, 8, transform(e(Postcode), picture_var("MKLKODP", "##-###")));
  put(10, 26, field_text(e(City)));
  put(10, 54, field_text(e(CountryCode)));
  put(10, 57, field_text(e(Country)));
  put(11, 8, field_text(e(Street)));
  put(12, 11, field_text(e(Phone)));
  put(12, 56, left(field_text(e(Fax)), 22));
  put(13, 11, padr(left(field_text(e(Email)), 20), 20));
  put(13, 36, field_text(e(Www)));
  // Rows 15 to 22 differ between views; only the values of the current view are drawn, matching
  // the template draw_template put there.
  if (view() == 0) {
    put(15, 14, padr(left(field_text(e(Bank)), 29), 29));
    put(15, 44, padr(left(field_text(e(BankAccount)), 35), 35));
    put(16, 14, field_text(e(Pesel)));
    put(17, 14, field_text(e(Regon)));
    put(17, 28, field_text(e(Iln)));
    put(17, 63, field_text(e(Account)));
    put(19, 14, box(e(Settlements)));
    put(19, 29, box(e(Invoices)));
    put(19, 51, box(e(PriceOnWz)));
    put(19, 74, box(e(Consent)));
    put(20, 16, transform(e(Complaints), "9999"));
    // The trailing space after the bracket clears whatever was left to its right.
    put(20, 72, "[" + field_text(e(Currency)) + "] ");
    put(22, 8, left(field_text(e(Remarks)), 43));
    put(22, 57, field_text(e(Extra)));
    put(22, 68, field_text(e(Team)));
  } else {
    // Eight characters of room for a date before "do dnia".
    TwoDigitYears short_years;
    put(15, 26, box(e(Statement)));
    put(15, 37, field_text(e(StatementFrom)));
    put(15, 54, field_text(e(StatementTo)));
    put(16, 26, box(e(Pfron)));
    put(16, 37, field_text(e(PfronFrom)));
    put(16, 54, field_text(e(PfronTo)));
    put(17, 26, box(e(Sheltered)));
    put(20, 24, transform(e(ShipPostcode), picture_var("MKLKODP", "##-###")));
    put(20, 42, field_text(e(ShipCity)));
    put(21, 11, field_text(e(ShipStreet)));
    put(22, 11, field_text(e(Notes)));
  }
}

// Trace slot 1 receives the customers table's id and slot 3 the current record's KLIENT; STDEWIKL
// reads slot 3 on its next start to return to this customer.
void remember_current_customer() {
  TRACESET(1, Value(customer_table::Customers));
  TRACESET(3, table::current().get("KLIENT"));
}

// False when no USER_RIGHT function is registered; otherwise that function's logical result for
// the level.
bool user_right(int level) {
  Value args[] = {Value(level)};
  return functions::exists("USER_RIGHT") && functions::call("USER_RIGHT", args).logical();
}

void refuse(std::string_view message) {
  ring_bell();
  ui_bridge::alert(message);
}

// The first argument as a get, or null when the block was called without arguments.
BGet* field_of(Args a) { return a.empty() ? nullptr : as_get(a[0]); }

// A get/set block over one buffer element: called with an argument it stores it first; either way
// it returns the element's current value.
Value element_block(Value buffer, size_t e) {
  return Value::block([buffer, e](Args a) mutable -> Value {
    Value& v = at_ref(buffer, e);
    if (!a.empty()) v = a[0];
    return v;
  });
}

// A post-check over the field's value.
Value check(std::function<bool(BGet&, const Value&)> ok) {
  // A post-check block: with no field argument it passes; otherwise it hands the predicate the get
  // and its current value.
  return Value::block([ok = std::move(ok)](Args a) -> Value {
    BGet* g = field_of(a);
    return g ? Value(ok(*g, g->var_get())) : Value(true);
  });
}

// A post-check that passes the value and the field's code to NPUSTE and uses its result.
Value required(const char* code) {
  return check([code](BGet&, const Value& v) { return NPUSTE(v, code); });
}

// A value hook that hands the field to a hook of its own.
Value hook(std::function<void(FieldAccess&)> fn) {
  // After the hook runs, the get is redisplayed so a value the hook set through the FieldAccess
  // shows at once.
  return Value::block([fn = std::move(fn)](Args a) -> Value {
    if (a.empty()) return {};
    Value field = a[0];
    FieldAccess f = field_access(field);
    fn(f);
    if (BGet* g = as_get(field)) g->display();
    return {};
  });
}

Value field(Value buffer, size_t e, int row, int col, std::string picture, Value post = {}, const char* topic = nullptr,
            Value value_hook = {}) {
  // The get is named by customer_buffer_field(e), or "POLE" when that gives none; cargo is
  // prepared only when a value hook or a help topic is given.
  Value g = ALERTGET(element_block(buffer, e), customer_buffer_field(e) ? customer_buffer_field(e) : "POLE",
                     std::move(picture), {}, std::move(post), {}, {}, topic ? Value(topic) : Value(), {}, row, col);
  if (value_hook.is_block() || topic)
    GETCARGOPREPARE(g, topic ? Value(topic) : Value(), {}, {}, {}, value_hook);
  return g;
}

Value check_box(Value buffer, size_t e, int row, int col, const char* topic, std::function<void()> after = {}) {
  // The shown text follows the element's logical value; pressing flips it and then runs after,
  // which callers use to clear dependent elements.
  Value shown = Value::block([buffer, e](Args) { return Value(box(at(buffer, e))); });
  Value toggle = Value::block([buffer, e, after](Args) mutable -> Value {
    Value& v = at_ref(buffer, e);
    v = Value(!v.logical());
    if (after) after();
    return {};
  });
  return BUTTONNEW(shown, toggle, topic ? Value(topic) : Value(), row, col, button::CheckBox);
}

// A drop-down over a dictionary table, the value kept in a buffer element.
Value table_drop_down(Value buffer, size_t e, int id, const char* value_field, Value display, int row, int col,
                      const char* topic) {
  // Display and editing run with the dictionary table selected through an AreaScope; when the
  // table cannot be used, the label stays "[]v" and editing does nothing.
  Value var = element_block(buffer, e);
  Value value = Value::block([value_field](Args) { return table::current().get(value_field); });
  auto in_table = [id](const std::function<void()>& fn) {
    TableUse t(id);
    if (!t.ok()) return;
    table::AreaScope scope(t.area().number());
    fn();
  };
  Value label = Value::block([=](Args) {
    std::string shown = "[]v";
    in_table([&] { shown = DDDBDISPLAY(var, value, display, 1, 1); });
    return Value(shown);
  });
  Value edit = Value::block([=](Args a) -> Value {
    if (BGet* g = field_of(a)) in_table([&] { DDDBEDIT(*g, var, value, display, 1, 1); });
    return {};
  });
  return BUTTONNEW(label, edit, Value(topic), row, col, button::DropDown);
}

// A pick-list value hook over a dictionary table: lines and heading.
Value table_pick_list(int id, std::function<std::string()> line, std::string heading, const char* value_field,
                      std::function<void()> after = {}, bool from_the_start = false) {
  // The table is entered only for the length of the list; after runs only when MYDBDEFAULT reports
  // a choice, e.g. to copy the chosen postcode's city into the buffer.
  return hook([=](FieldAccess& f) {
    TableUse t(id, false);
    if (!t.ok()) return;
    // The whole list, not only what begins with the typed text.
    if (from_the_start && f.get && f.set) f.set(Value(std::string(f.get().text().size(), ' ')));
    table::AreaScope scope(t.area().number());
    LookupArgs a;
    a.display = Value::block([line](Args) { return Value(line()); });
    a.heading = Value(heading);
    a.order = Value(1);
    Value value = Value::block([value_field](Args) { return table::current().get(value_field); });
    if (MYDBDEFAULT(f, value, a) && after) after();
  });
}

// The postcode check: the city of a known postcode; an unknown one may be
// added by a user with right 1. Passes in every case.
}  // namespace

// A blank code passes unchecked, as does a postcode table that cannot be used.
bool SPRKODP(const Value& code, Value buffer) {
  const std::string postcode(rtrim(field_text(code)));
  if (alltrim(postcode).empty()) return true;
  TableUse codes(customer_table::Postcodes);
  if (!codes.ok()) return true;
  table::Area& a = codes.area();
  a.set_order(1);
  const std::string city = field_text(at(buffer, City));
  // The key is the postcode padded to 10 plus the buffer's city, e.g. "00-001" and city "X" give
  // "00-001    X", so a postcode shared by several cities keeps the city already typed.
  if (!alltrim(city).empty() && a.seek(Value(padr(postcode, 10) + city), false)) return true;
  // Otherwise the first record of that postcode supplies the city.
  if (a.seek(Value(postcode), false)) {
    at_ref(buffer, City) = a.get("MIASTO");
    return true;
  }
  // Without right 1 or when adding is declined, the unknown code is still accepted as typed.
  if (!user_right(1) || ui_bridge::alert("Brak kodu pocztowego! Czy dopisać?"_cp, {"TAK", "NIE"}) != 1) return true;
  // The dialog's gets write into these shared cells, which are read after MYALERT returns.
  auto new_code = std::make_shared<Value>(Value(padr(postcode, 10)));
  auto new_city = std::make_shared<Value>(Value(std::string(20, ' ')));
  Array fields;
  fields.push_back(ALERTGET(cell_block(new_code), "KOD", picture_var("MKLKODP", "##-###"), {}, {}, Value("Kod:   "),
                            {}, {}, {}, 0, 0));
  fields.push_back(ALERTGET(cell_block(new_city), "MIASTO", "@!", {},
                            check([](BGet&, const Value& v) { return NPUSTE(v, "") || !alltrim(v.text()).empty(); }),
                            Value("Miasto:"), {}, {}, {}, 1, 0));
  std::vector<Value> args{Value(std::string()), Value::array(std::move(fields))};
  // Nothing is added unless MYALERT returns 1 and the new city is not blank.
  if (functions::call("MYALERT", args).number() != 1 || alltrim(new_city->text()).empty()) return true;
  // Selecting the postcodes area makes ADDREC append there; when the append fails the buffer's
  // city is left unchanged.
  table::AreaScope in(a.number());
  if (ADDREC(true)) {
    a.put("KOD_POCZ", *new_code);
    a.put("MIASTO", *new_city);
    a.commit();
    a.unlock();
    at_ref(buffer, City) = *new_city;
  }
  return true;
}

// The country-code check: a known code fills the country's name; an
// unknown one may be added by a user with right 1, else it is refused.
bool SPRKRAJP(const Value& code, Value buffer) {
  const std::string wanted(rtrim(field_text(code)));
  if (alltrim(wanted).empty()) return true;
  TableUse countries(customer_table::Countries);
  if (!countries.ok()) return true;
  table::Area& a = countries.area();
  a.set_order(1);
  // A found code fills the country's name, cut and padded to the 20 characters of the card's
  // field.
  if (a.seek(Value(wanted), false)) {
    at_ref(buffer, Country) = Value(padr(left(a.get("OPIS").text(), 20), 20));
    return true;
  }
  // Without right 1 the unknown code is refused with a message and the field keeps the cursor.
  if (!user_right(1)) {
    ui_bridge::alert("Brak takiego kodu kraju!");
    return false;
  }
  if (ui_bridge::alert("Brak kodu kraju! Czy dopisać?"_cp, {"TAK", "NIE"}) != 1) return false;
  auto new_code = std::make_shared<Value>(Value(padr(wanted, 2)));
  auto new_name = std::make_shared<Value>(Value(std::string(30, ' ')));
  Array fields;
  // The new code must not be blank and must not already be in the countries table; the check uses
  // the area reference a, which stays valid while the dialog runs inside this function.
  fields.push_back(ALERTGET(cell_block(new_code), "KOD", "!!", {}, check([&a](BGet&, const Value& v) {
                              if (alltrim(v.text()).empty()) {
                                refuse("Pole musi być wypełnione!"_cp);
                                return false;
                              }
                              if (a.seek(v, false)) {
                                refuse("Duplikat");
                                return false;
                              }
                              return true;
                            }),
                            Value("Kod:  "), {}, {}, {}, 0, 0));
  fields.push_back(ALERTGET(cell_block(new_name), "NAZWA", "@!", {}, {}, Value("Nazwa:"), {}, {}, {}, 1, 0));
  std::vector<Value> args{Value(std::string()), Value::array(std::move(fields))};
  // Declining the dialog or a failed append leaves the field refused.
  if (functions::call("MYALERT", args).number() != 1) return false;
  table::AreaScope in(a.number());
  if (!ADDREC(true)) return false;
  a.put("KODKRAJU", *new_code);
  a.put("OPIS", *new_name);
  a.commit();
  a.unlock();
  // Both the buffer's code and its name take the added values, the name cut to 20 like a found
  // one.
  at_ref(buffer, CountryCode) = *new_code;
  at_ref(buffer, Country) = Value(padr(left(new_name->text(), 20), 20));
  return true;
}

namespace {

// The width of a field of KL as the file has it.
int file_width(const char* name, int fallback) {
  // When no area is aliased "KL" or the field name is not among its structure's names (compared
  // exactly), the fallback width is returned.
  int n = table::area_of("KL");
  if (n <= 0) return fallback;
  for (const auto& f : table::area(n).structure())
    if (f.name == name) return f.width;
  return fallback;
}

// The branch chosen from the branches table: the symbol, the start of its
// description beside it, Tab for a browse of both; a missing symbol is
// offered for adding.
Value branch_combo(Value buffer) {
  // The combo shows and stores BRANZA on order 1 for every lookup; strict with a not_in_list
  // handler, so a symbol outside the table goes to DODBRANZE with its third argument trimmed, and
  // that call's result is returned.
  ComboTable t;
  t.var = element_block(buffer, Branch);
  t.value_cb = t.key_cb = Value::block([](Args) { return table::current().get("BRANZA"); });
  t.description_cb = Value::block([](Args) { return Value(std::string(left(table::current().get("OPIS").text(), 16))); });
  t.value_order = t.scope_order = t.lookup_order = t.browse_order = 1;
  t.strict = true;
  t.not_in_list = Value::block([](Args a) -> Value { return Value(DODBRANZE(std::string(alltrim(arg(a, 2).text())))); });
  t.columns = make_array({make_array({Value(std::string("Branża"_cp)), Value("BRANZA"), Value("@X")}),
                          make_array({Value("Opis"), Value("OPIS"), Value("@X")})});
  t.field_name = "BRANZA";
  auto in_branches = [](const std::function<void()>& fn) {
    TableUse branches(customer_table::Branches);
    if (!branches.ok()) return;
    table::AreaScope scope(branches.area().number());
    fn();
  };
  Value label = Value::block([t, in_branches](Args) {
    std::string shown;
    in_branches([&] { shown = CBDBDISPLAY(t); });
    return Value(shown);
  });
  Value edit = Value::block([t, in_branches](Args a) -> Value {
    bool ok = true;
    if (BGet* g = field_of(a)) in_branches([&] { ok = CBDBEDIT(*g, t); });
    return Value(ok);
  });
  const std::string picture = customer_parameter_text("MKLPICBR");
  // The post-check reads the buffer's element rather than the typed value, since the combo writes
  // the element through t.var.
  Value post = check([buffer](BGet&, const Value&) { return NPUSTE(at(buffer, Branch), "BRANZA"); });
  return BUTTONNEW(label, edit, Value("KLBRANZA"), 5, 29, button::Combo, {}, post, {}, {},
                   Value(picture.empty() ? std::string("@X") : picture));
}

// The card form over a buffer; false when it was left with Esc.
bool card_form(Value buffer, bool adding) {
  // kl is whatever table is current at the call, the customers table in both callers.
  table::Area& kl = table::current();
  // 0 when adding, else the edited record's number; SPRKLNIP and SPRNKONTA receive it with the
  // value they check.
  const uint32_t edited = adding ? 0 : kl.recno();
  // Module 15 is assumed when USER_SYSTEM is not registered; module 5 leaves out the settlements
  // and invoices check boxes.
  const int module = functions::exists("USER_SYSTEM") ? to_int(functions::call("USER_SYSTEM").number()) : 15;
  // Holds the account number's get once it is made (view 0 only), so the symbol check and the
  // final check can redisplay a proposed number.
  auto account_field = std::make_shared<Value>();
  // The other data's dates have eight characters of room before "do dnia".
  std::optional<TwoDigitYears> short_years;
  if (view() == 1) short_years.emplace();
  Array fields;
  if (adding) {
    // A blank symbol is refused; a symbol equal to an existing KLIENT after trimming is refused as
    // a repeat; when the customers table cannot be used the symbol is accepted.
    Value symbol_check = check([buffer, edited, account_field](BGet& g, const Value& v) mutable {
      const std::string symbol(rtrim(field_text(v)));
      if (alltrim(symbol).empty()) {
        refuse("Pole musi być wypełnione!"_cp);
        return false;
      }
      {
        TableUse customers(customer_table::Customers);
        if (!customers.ok()) return true;
        table::Area& a = customers.area();
        a.set_order(1);
        if (a.seek(Value(symbol), false) && std::string(rtrim(a.get("KLIENT").text())) == symbol) {
          refuse("Powtórzenie wartości pola!"_cp);
          return false;
        }
      }
      (void)g;
      // An account number is proposed from the symbol through NRKLI only while the account element
      // is blank, so a number typed by hand stays.
      if (alltrim(field_text(at(buffer, Account))).empty()) {
        at_ref(buffer, Account) = Value(NRKLI(symbol));
        if (BGet* f = as_get(*account_field)) f->display();
      }
      return true;
    });
    // Only a new card has a symbol field; an edited card keeps its symbol.
    fields.push_back(field(buffer, Symbol, 4, 10, "@!", symbol_check, "KLKLIENT",
                           hook([](FieldAccess& f) { DEFAULTKL(f, false); })));
  }
  fields.push_back(check_box(buffer, Supplier, 4, 35, "KLDOSTAWCA"));
  fields.push_back(check_box(buffer, Recipient, 4, 49, "KLODBIORCA"));
  fields.push_back(table_drop_down(buffer, Kind, customer_table::CustomerKinds, "KLRODZAJ",
                                   Value::block([](Args) {
                                     table::Area& a = table::current();
                                     return Value(a.get("KLRODZAJ").text() + " " + a.get("NAZWA").text());
                                   }),
                                   4, 58, "KLRODZAJ"));
  fields.push_back(field(buffer, Nip, 5, 6, "", check([edited](BGet&, const Value& v) {
                           return NPUSTE(v, "NIP") && SPRKLNIP(field_text(v), edited);
                         }), "KLNIP"));
  // The MKLKBR parameter "T" chooses the combo over the branches table; any other value gives a
  // plain field whose post-check redraws the branch description at row 5, column 35.
  if (customer_parameter_text("MKLKBR") == "T")
    fields.push_back(branch_combo(buffer));
  else
    fields.push_back(field(
        buffer, Branch, 5, 29, "@X", check([](BGet&, const Value& v) {
          if (!NPUSTE(v, "BRANZA")) return false;
          put(5, 35, padr(left(looked_up(customer_table::Branches, v, "OPIS"), 16), 16));
          return true;
        }),
        "KLBRANZA",
        table_pick_list(
            customer_table::Branches,
            [] { return table::current().get("BRANZA").text() + " " + table::current().get("OPIS").text(); },
            padr("Kod", std::max(3, file_width("BRANZA", 2))) + " " + padr("Opis", 4), "BRANZA")));
  fields.push_back(field(buffer, HeadOffice, 5, 64, "@!", check([](BGet&, const Value& v) {
                           if (!NPUSTE(v, "CENTRALA")) return false;
                           const std::string symbol(rtrim(field_text(v)));
                           if (alltrim(symbol).empty()) return true;
                           // The seek runs in the current table and its order and record are put
                           // back afterwards, so checking the head office never moves the register
                           // off the edited record.
                           table::Area& a = table::current();
                           const int order = a.order();
                           const uint32_t record = a.recno();
                           const bool found = a.seek(Value(symbol), false);
                           a.set_order(order);
                           a.go_to(record);
                           // An unknown head office only warns; the field still passes.
                           if (!found) {
                             ring_bell();
                             ui_bridge::alert("Brak " + std::string(alltrim(symbol)));
                           }
                           return true;
                         }),
                         "KLCENTRALA", hook([](FieldAccess& f) {
                           // DEFAULTKL may move the current table, so the record is restored after
                           // the hook.
                           table::Area& a = table::current();
                           const uint32_t record = a.recno();
                           DEFAULTKL(f, false);
                           a.go_to(record);
                         })));
  const char* names[] = {"NAZWA1", "NAZWA2", "NAZWA3"};
  const char* name_topics[] = {"KLNAZWA1", "KLNAZWA2", "KLNAZWA3"};
  for (size_t i = 0; i < 3; ++i)
    fields.push_back(field(buffer, Name1 + i, 7 + int(i), 8, "@S35", required(names[i]), name_topics[i]));
  fields.push_back(field(buffer, Postcode, 10, 8, picture_var("MKLKODP", "##-###"),
                         check([buffer](BGet&, const Value& v) {
                           // SPRKODP may change the buffer's city, so the city is redrawn at once.
                           if (!NPUSTE(v, "KOD_POCZ")) return false;
                           SPRKODP(v, buffer);
                           put(10, 26, field_text(at(buffer, City)));
                           return true;
                         }),
                         "KLKODPOCZT",
                         table_pick_list(
                             customer_table::Postcodes,
                             [] { return table::current().get("KOD_POCZ").text() + "  " + table::current().get("MIASTO").text(); },
                             "Kod         Miasto", "KOD_POCZ",
                             [buffer]() mutable { at_ref(buffer, City) = table::current().get("MIASTO"); }, true)));
  fields.push_back(field(buffer, City, 10, 26, "@!", required("MIASTO"), "KLMIASTO"));
  fields.push_back(field(buffer, Street, 11, 8, "", required("ULICA"), "KLULICA"));
  fields.push_back(field(buffer, Commune, 7, 57, "@!", required("GMINA"), "KLGMINA"));
  fields.push_back(field(buffer, District, 8, 57, "@!S20", required("POWIAT"), "KLPOWIAT"));
  fields.push_back(field(buffer, Voivodeship, 9, 57, "@!", required("WOJEW"), "KLWOJEW",
                         hook([](FieldAccess& f) { PODAJWOJEW(f); })));
  fields.push_back(field(buffer, CountryCode, 10, 54, "@!", check([buffer](BGet&, const Value& v) {
                           // A refused country code keeps the cursor in the field; a passed one
                           // may have set the country's name, which is redrawn.
                           if (!NPUSTE(v, "UE_KRAJ") || !SPRKRAJP(v, buffer)) return false;
                           put(10, 57, field_text(at(buffer, Country)));
                           return true;
                         }),
                         nullptr,
                         table_pick_list(
                             customer_table::Countries,
                             [] { return table::current().get("KODKRAJU").text() + "  " + table::current().get("OPIS").text(); },
                             "Kod Nazwa", "KODKRAJU")));
  fields.push_back(field(buffer, Country, 10, 57, "@!", required("KRAJ"), "KLKRAJ"));
  fields.push_back(field(buffer, Phone, 12, 11, "", required("TELEFON"), "KLTELEFON"));
  // The fax number scrolls within what is left of the row.
  fields.push_back(field(buffer, Fax, 12, 56, "@S22", required("TFAX"), "KLTFAX"));
  fields.push_back(field(buffer, Email, 13, 11, "@S20", check([](BGet&, const Value& v) {
                           return NPUSTE(v, "TELEX") && MAILOK(v);
                         }), "KLTELEX"));
  fields.push_back(field(buffer, Www, 13, 36, "", required("WWW"), "KLWWW"));
  if (view() == 0) {
    fields.push_back(field(buffer, Bank, 15, 14, "@S29", required("KONTO"), "KLKONTO"));
    fields.push_back(field(buffer, BankAccount, 15, 44, "@S35", required("NRRACH"), "KLNRRACHBANK"));
    fields.push_back(field(buffer, Pesel, 16, 14, "", required("PESEL"), "KLPESEL"));
    fields.push_back(field(buffer, Regon, 17, 14, "", required("REGON"), "KLREGON"));
    fields.push_back(field(buffer, Iln, 17, 28, "@9", required("ILN"), "KLILN"));
    *account_field = field(buffer, Account, 17, 63, replicate("9", file_width("NUMER_K", 13)), required("NUMER_K"),
                           "KLNUMER_K");
    fields.push_back(*account_field);
    if (module != 5) {
      fields.push_back(check_box(buffer, Settlements, 19, 14, "KLROZRACH"));
      // The invoices box appears only with right 1; clearing it also clears KeepInvoices.
      if (user_right(1))
        fields.push_back(check_box(buffer, Invoices, 19, 29, "KLBEZFAK", [buffer]() mutable {
          if (!at(buffer, Invoices).logical()) at_ref(buffer, KeepInvoices) = Value(false);
        }));
    }
    fields.push_back(check_box(buffer, PriceOnWz, 19, 51, "KLCENANAWZ"));
    fields.push_back(check_box(buffer, Consent, 19, 74, "KLZGODA"));
    fields.push_back(field(buffer, Complaints, 20, 16, "9999", {}, "KLREKLAM"));
    fields.push_back(table_drop_down(buffer, Currency, kCurrenciesTable, "WALUTA",
                                     Value::block([](Args) { return table::current().get("WALUTA"); }), 20, 72,
                                     "KLWALUTA"));
    // As many characters as the file's field holds (70 where it holds 70).
    fields.push_back(field(buffer, Remarks, 22, 8, replicate("X", std::min(70, file_width("UWAGI", 30))),
                           required("UWAGI"), "KLUWAGI"));
    fields.push_back(field(buffer, Extra, 22, 57, "!", required("DOD")));
  } else {
    // Each dated pair is a flag box and two date fields; the dates can be entered only while the
    // flag is set, clearing the flag empties both, and the value hook fills in today's date.
    auto dated = [&](size_t flag, size_t from, size_t to, int row, const char* flag_topic, const char* from_topic,
                     const char* to_topic) {
      fields.push_back(check_box(buffer, flag, row, 26, flag_topic, [buffer, flag, from, to]() mutable {
        if (!at(buffer, flag).logical()) at_ref(buffer, from) = at_ref(buffer, to) = Value(Date{});
      }));
      Value editable = Value::block([buffer, flag](Args) { return Value(at(buffer, flag).logical()); });
      for (auto [e, col, topic] : {std::tuple{from, 37, from_topic}, std::tuple{to, 54, to_topic}}) {
        Value g = ALERTGET(element_block(buffer, e), customer_buffer_field(e), "@D", editable, {}, {}, {},
                           Value(topic), {}, row, col);
        GETCARGOPREPARE(g, Value(topic), {}, {}, {}, hook([](FieldAccess& f) { f.set(Value(today())); }));
        fields.push_back(g);
      }
    };
    dated(Statement, StatementFrom, StatementTo, 15, "KLOSWODB", "KLOSWDATA", "KLOSWDATADO");
    dated(Pfron, PfronFrom, PfronTo, 16, "KLPFRON", "KLPFRDATA", "KLPFRDATADO");
    fields.push_back(check_box(buffer, Sheltered, 17, 26, "KLPCHRON"));
    fields.push_back(field(buffer, ShipPostcode, 20, 24, picture_var("MKLKODP", "##-###"), {}, "KLKODPOCZT"));
    fields.push_back(field(buffer, ShipCity, 20, 42, "@!", {}, "KLMIASTO"));
    fields.push_back(field(buffer, ShipStreet, 21, 11, "", {}, "KLULICA"));
    fields.push_back(field(buffer, Notes, 22, 11, "", {}, "KLUWAGISK"));
  }

  const Value form = Value::array(std::move(fields));
  // Ctrl+F1 and Alt+F1 are taken from the caller while the form runs and handed back by
  // RESTSETKEY.
  const Value saved_keys = SAVESETKEY({key::CtrlF1, key::AltF1}, Value());
  bool written = false;
  for (;;) {
    READMODAL(form, 0, 0, true);
    // Esc leaves with false; any other exit goes on to the final check, and when that fails the
    // loop reopens the form with the values as entered.
    if (last_form_exit_state() == exit_state::Escape || screen().last_key() == key::Esc) break;
    // The final check: the account number proposal and its duplicate.
    // A new card's number is looked at under the table's lock, held until
    // the card is appended: another workstation adding meanwhile waits,
    // and a number it took before brings the question.
    if (view() == 0 || adding) {
      // When the file lock cannot be taken the form opens again instead of checking a number
      // another station may be taking.
      if (adding && !LOCKFILE(true)) continue;
      if (alltrim(field_text(at(buffer, Account))).empty()) {
        at_ref(buffer, Account) = Value(NRKLI(field_text(at(buffer, Symbol))));
        if (BGet* f = as_get(*account_field)) f->display();
      }
      // On a duplicate account number the file lock taken for a new card is released before the
      // form reopens; when the check passes the lock stays with the caller, which appends and
      // unlocks.
      if (!SPRNKONTA(field_text(at(buffer, Account)), edited)) {
        if (adding) table::current().unlock();
        continue;
      }
    }
    written = true;
    break;
  }
  RESTSETKEY(saved_keys);
  return written;
}

// --- Callbacks -------------------------------------------------------------

Value STR_KL(Args) {
  // Without right 2, OFF_MODI receives 2 and {6}; menu item 7 is always disabled.
  if (!user_right(2)) OFF_MODI(Value(2), make_array({Value(6)}));
  NMADISABLEMENU(7);
  return {};
}

Value NAGKL(Args) {
  // The frame is drawn first, then the template of the current view over it.
  RAMA(Value(std::string("EWIDENCJA KLIENTÓW"_cp)));
  draw_template();
  return {};
}

Value DS_KL(Args) {
  table::Area& a = table::current();
  Value b = load_customer(false);
  // At end of file a blank buffer is shown and the table is moved past its last record, so the
  // card shows an empty customer rather than a stale one.
  if (a.eof()) b = load_customer(true), a.go_to(a.reccount() + 1);
  draw_values(b);
  remember_current_customer();
  return {};
}

Value US_KL(Args a) {
  // The fourth argument receives the loaded buffer, a blank one when the first argument is "D".
  if (a.size() >= 4) a[3] = load_customer(arg(a, 1).text() == "D");
  return {};
}

Value GT_KL(Args a) {
  const bool adding = arg(a, 2).text() == "D";
  const int before = view();
  // A new card is always edited in the standard view, where the account number and the rest of the
  // standard fields are; the earlier view is drawn again afterwards.
  if (adding && view() != 0) {
    view() = 0;
    draw_template();
  }
  // A buffer handed in as the fourth argument is edited in place; otherwise one is loaded, blank
  // when adding.
  Value buffer = a.size() >= 4 && a[3].is_array() ? a[3] : load_customer(adding);
  draw_values(buffer);
  card_form(buffer, adding);
  if (view() != before) {
    view() = before;
    draw_template();
  }
  // The edited buffer goes back to the caller even when the form was left with Esc; card_form's
  // result is not used here.
  if (a.size() >= 4) a[3] = buffer;
  return {};
}

Value RP_KL(Args a) {
  const Value buffer = arg(a, 4);
  if (!buffer.is_array()) return {};
  // LIM4NEWKL runs only for an added customer ("D") whose buffer write_customer reported as
  // written.
  if (write_customer(buffer) && arg(a, 1).text() == "D") LIM4NEWKL(buffer);
  return {};
}

Value KAS_KL(Args) {
  // True only when the first button is chosen.
  return Value(ui_bridge::alert("Przed skasowaniem sprawdź, czy istnieją rozrachunki dla tego klienta."_cp,
                                {"Kasowanie", "Rezygnacja"}) == 1);
}

void toggle_view() {
  // 1 - view() turns 0 into 1 and 1 into 0.
  view() = 1 - view();
  draw_template();
  table::Area& a = table::current();
  // At end of file the blank buffer is drawn, as DS_KL does.
  draw_values(a.eof() ? load_customer(true) : load_customer(false));
}

// Hot keys: {key, action, label[, level]}.
struct HotKey {
  // The level may be left nil, as for most of the built-in keys.
  int key;
  Value action, label, level;
};

}  // namespace

int customer_card_view() { return view(); }

bool open_customer_web_address(const std::string& text) {
  // Leading and trailing blanks are trimmed first; an empty text opens nothing.
  std::string address(alltrim(text));
  if (address.empty()) return false;
  // A bare host name is a web address; any other scheme opens nothing.
  if (lower852(address).starts_with("www.")) address = "http://" + address;
  const std::string l = lower852(address);
  if (!l.starts_with("http://") && !l.starts_with("https://")) return false;
  // Any control character rejects the address before it reaches the spawned program.
  for (char c : address)
    if (static_cast<unsigned char>(c) < 32) return false;
  char* argv[] = {const_cast<char*>("xdg-open"), address.data(), nullptr};
  pid_t pid = 0;
  // xdg-open is found through PATH; true means it was started and waited for, not that a page was
  // shown.
  if (posix_spawnp(&pid, "xdg-open", nullptr, nullptr, argv, environ) != 0) return false;
  int status = 0;
  waitpid(pid, &status, 0);
  return true;
}

// Works on the area aliased by alias, which must be open and not at end of file; the AreaScope
// makes it the selected area, so LOCKREC locks its record.
bool NOTES(const std::string& alias, const std::string& field, const std::string& title) {
  const int n = table::area_of(alias);
  if (n <= 0) return false;
  table::AreaScope in(n);
  table::Area& a = table::area(n);
  if (a.eof()) return false;
  Console& c = screen();
  // The whole screen is saved and restored at the end, whatever the outcome.
  const Value saved = SSCREEN(0, 0, 24, 79);
  c.write(13, 1, padc(title, 78), c.standard());
  c.box(14, 0, 23, 79, "├─┤│┘─└│"_cp, c.standard());
  ui_bridge::status(Value("Ctrl+W - wyjscie z zapisem, Esc - rezygnacja. "));
  std::string text = a.get(field).text();
  const CursorShape shape = c.set_cursor_shape(CursorShape::Normal);
  // Only an edit_memo result of true stores the text; the cursor shape is put back either way.
  const bool stored = edit_memo(text, Rect{15, 1, 22, 78}, public_attr("C_I"));
  c.set_cursor_shape(shape);
  bool written = false;
  if (stored) {
    for (;;) {
      // A failed record lock asks whether to retry; declining drops the edited text and the
      // function returns false.
      if (LOCKREC(true)) {
        a.put(field, Value(text));
        a.commit();
        a.unlock();
        written = true;
        break;
      }
      if (ui_bridge::alert("Treść nie zapisana.;Czy próbować ponownie ?"_cp, {"Tak", "Nie"}) != 1) break;
    }
  }
  RSCREEN(saved);
  return written;
}

void STDANEOSOB() {
  table::Area& a = table::current();
  if (a.eof()) return;
  // The date format is set to yyyy.mm.dd only for composing the text and is restored once the
  // alert closes.
  const std::string format = settings().date_format;
  settings().date_format = "yyyy.mm.dd";
  const bool consent = a.get("ZGODA").logical();
  // Without a registered WEZ_UZYT function the identifier is left empty.
  std::string who = functions::exists("WEZ_UZYT") ? [&] {
    Value args[] = {a.get("NR_UZYTK1")};
    return functions::call("WEZ_UZYT", args).text();
  }() : std::string();
  const std::string text = std::string("Data wprowadzenia do systemu: ") + dtoc(a.get("DATAPOCZ").date()) +
                           std::string(";Identyfikator wprowadzającego: "_cp) + who + ";" +
                           (consent ? std::string("Nie zgłoszono sprzeciwu"_cp) : std::string("Zgłoszono sprzeciw"_cp)) +
                           std::string(";o którym mowa w art.32 ust.1 pkt 8 ustawy o ochronie danych osobowych"_cp);
  std::vector<std::string> buttons{std::string("Powrót"_cp), "Wydruk"};
  // The third button, which flips the consent, is offered only with right 4; its label follows the
  // current ZGODA value.
  if (user_right(4)) buttons.push_back(consent ? "Sprzeciw" : "Zgoda");
  const int answer = ui_bridge::alert(text, buttons);
  settings().date_format = format;
  if (answer == 2) {
    announce_later("Wydruk");
  } else if (answer == 3) {
    // The consent changes only under the record's lock, without asking.
    if (LOCKREC(false)) {
      a.put("ZGODA", Value(!consent));
      a.commit();
      a.unlock();
    }
  }
}


bool STDEWIKL(const Value& hot_keys, const Value& print, const Value& preview, bool own_window) {
  PrivateScope scope;
  // NZ, NT, ZB and ZBS are all declared as "KL" in a private scope that ends with this call.
  for (const char* name : {"NZ", "NT", "ZB", "ZBS"}) scope.declare(name, Value("KL"));
  scope.declare("DOPI", Value(false));
  // The card starts on the customer sought below, not on the first one.
  scope.declare("GO_TOP", Value(false));
  // No PgDn or PgUp of its own: with them the engine would hand "Następny"
  // and "Poprzedni" to an empty hook and the card would never page.
  scope.declare("FUNSPECX", Value::block([](Args) -> Value { return Value(EWGRMACTIONS()); }));
  // The fallback looks the function up when the key is pressed, so a print or preview function
  // registered later is still found.
  auto by_name = [](const char* name) {
    return Value::block([name](Args) -> Value {
      if (functions::exists(name)) return functions::call(name);
      announce_later("Wydruk");
      return {};
    });
  };
  scope.declare("CZYM_DRUK", print.is_block() ? print : by_name("STD_DRUKKL"));
  scope.declare("CZYM_PRZEG", preview.is_block() ? preview : by_name("STD_PRZEGKL"));
  // Each run starts in the standard view whatever view the previous run ended in.
  view() = 0;

  std::vector<HotKey> keys;
  keys.push_back({key::F2, Value::block([](Args) -> Value {
                    NOTES("KL", "OPIS", "Opis klienta");
                    return {};
                  }),
                  Value("Opis klienta"), Value(4)});
  keys.push_back({key::CtrlF1 - 1, Value::block([](Args) -> Value {
                    toggle_view();
                    return {};
                  }),
                  Value(std::string("Zmiana wyświetlanych danych klienta"_cp)), {}});
  keys.push_back({key::ShiftF11, Value::block([](Args) -> Value {
                    STDANEOSOB();
                    return {};
                  }),
                  Value("Dane osobowe klienta"), {}});
  // The caller's keys are read from elements 1 to 4 of each entry and go after the first three
  // built-in keys, before the mail, web and search keys.
  if (hot_keys.is_array())
    for (const Value& k : hot_keys.arr()) keys.push_back({to_int(at(k, 1).number()), at(k, 2), at(k, 3), at(k, 4)});
  keys.push_back({key::AltF1 - 9, Value::block([](Args) -> Value {
                    table::Area& a = table::current();
                    // Without VANTSENDMAIL the key only announces "Mail"; otherwise it gets the
                    // trimmed e-mail (TELEX) and symbol.
                    if (!functions::exists("VANTSENDMAIL")) {
                      announce_later("Mail");
                      return {};
                    }
                    Value args[] = {Value(std::string(alltrim(a.get("TELEX").text()))),
                                    Value(std::string(alltrim(a.get("KLIENT").text())))};
                    return functions::call("VANTSENDMAIL", args);
                  }),
                  Value("Mail"), {}});
  keys.push_back({key::AltF11, Value::block([](Args) -> Value {
                    open_customer_web_address(table::current().get("WWW").text());
                    return {};
                  }),
                  Value("Internet"), {}});
  keys.push_back({key::ShiftF12, Value::block([](Args) -> Value {
                    if (functions::exists("SZUKFRNAZWY")) return functions::call("SZUKFRNAZWY");
                    announce_later("Szukaj wg fragmentu nazwy");
                    return {};
                  }),
                  Value("Szukaj wg fragmentu nazwy"), {}});
  std::vector<std::pair<int, Value>> previous;
  // Each key's previous entry is taken out with HKEYDEL and kept so it can be reinstalled when the
  // register ends.
  for (const HotKey& k : keys) {
    previous.emplace_back(k.key, HKEYDEL(k.key));
    HKEYADD(k.key, k.action, k.label, k.level);
  }
  struct PutBack {
    std::vector<std::pair<int, Value>>& previous;
    // Runs on every way out of STDEWIKL, including the early false return when the tables do not
    // open: each register key is removed and a saved entry that is an array is added back from its
    // five elements.
    ~PutBack() {
      for (auto& [k, entry] : previous) {
        HKEYDEL(k);
        if (entry.is_array()) HKEYADD(k, at(entry, 1), at(entry, 2), at(entry, 3), at(entry, 4), at(entry, 5));
      }
    }
  } put_back{previous};

  const Value tables = make_array({34, 35, 63, 33, 50, 225, 15, 244});
  // When the tables cannot all be opened the register does not start and false is returned.
  if (!VANTOPENALL(tables, "")) return false;
  table::select(customer_table::Customers);
  table::Area& kl = table::current();
  kl.set_order(1);
  kl.go_top();
  if (TRACEEXIST(3)) {
    const std::string symbol(rtrim(field_text(TRACEGET(3))));
    // A remembered symbol that is not found brings a message and the first customer; a blank one
    // leaves the table at the top.
    if (!alltrim(symbol).empty() && !kl.seek(Value(symbol), false)) {
      ui_bridge::alert("Brak klienta " + symbol + std::string(";Nastąpi przejście do pierwszego klienta."_cp));
      kl.go_top();
    }
    if (kl.eof()) kl.go_top();
  }
  EWGRDESCRIPT();
  ListRegisterArgs args;
  args.top = 5, args.left = 1, args.bottom = 5, args.right = 1;
  args.area = Value("KL");
  args.scope = Value(std::string());
  args.short_name = "KL";
  args.rows_per_record = Value(1);
  args.help_topics = make_array({"KL_SZUKAJ", std::string("KL_NASTĘPN"_cp), "KL_POPRZED", "KL_DOPISZ", "KL_AKTUALI",
                                 "KL_KASUJ", "KL_GRUPA", "KL_WYDRUKU", "KL_F-SPEC", std::string("KL_ZAKOŃCZ"_cp)});
  if (own_window)
    MTAEWIDENGR(args);
  else
    EWIDENGR(args);
  // When KL is still open after the register, its current customer is remembered for the next
  // start.
  if (table::area_of("KL") > 0) {
    table::select(customer_table::Customers);
    remember_current_customer();
  }
  VANTCLOSEALL(tables);
  return true;
}

bool RKB_DOP_KL(Value& symbol, Value& name, const Value& given) {
  // Called from a form in a box (the batch line, the book line), the card
  // still needs the whole screen: clipped to the box it would hide its
  // fields and stop the way through them.
  OwnScreenWindow whole_screen;
  // The screen, the selected area and the view are saved here and restored on every path before
  // returning.
  const Value saved_screen = SSCREEN(0, 0, 24, 79);
  const int selected = table::current_area();
  const int before = view();
  view() = 0;
  const Value tables = make_array({63, 34, 35, 50, 225, 15});
  bool added = false;
  if (VANTOPENALL(tables, "")) {
    RAMA(Value(std::string("EWIDENCJA KLIENTÓW"_cp)));
    draw_template();
    table::select(customer_table::Customers);
    table::Area& kl = table::current();
    Value buffer = given.is_array() ? given : load_customer(true);
    // The symbol is padded to 15 characters and shown at once, since the form starts from this
    // buffer.
    at_ref(buffer, Symbol) = Value(padr(field_text(symbol), 15));
    put(4, 10, field_text(at(buffer, Symbol)));
    // A form left with Esc is reported with an error alert and nothing is added.
    if (!card_form(buffer, true)) {
      ui_bridge::alert("Błąd podczas dopisania klienta."_cp);
    } else if (DODAJREK()) {
      // The record from DODAJREK is filled by write_customer; commit and unlock run whether or not
      // that write succeeded, releasing the file lock card_form left held.
      added = write_customer(buffer);
      kl.commit();
      kl.unlock();
      if (added) {
        // The symbol and first name line are handed back only when the customer was written.
        symbol = at(buffer, Symbol);
        name = at(buffer, Name1);
      }
    }
    VANTCLOSEALL(tables);
  }
  table::select(selected);
  view() = before;
  RSCREEN(saved_screen);
  return added;
}

void register_customer_register_functions() {
  functions::add("STDEWIKL", [](Args a) -> Value {
    return Value(STDEWIKL(arg(a, 1), arg(a, 2), arg(a, 3), arg(a, 4).logical()));
  });
  // The wrapper copies symbol and name into the first two arguments, so a caller passing them by
  // reference sees the added customer.
  functions::add("RKB_DOP_KL", [](Args a) -> Value {
    Value symbol = arg(a, 1), name = arg(a, 2);
    const bool ok = RKB_DOP_KL(symbol, name, arg(a, 3));
    if (a.size() >= 1) a[0] = symbol;
    if (a.size() >= 2) a[1] = name;
    return Value(ok);
  });
  functions::add("NOTES", [](Args a) -> Value {
    NOTES(arg(a, 1).text(), arg(a, 2).text(), arg(a, 3).text());
    return {};
  });
  functions::add("SPRKODP", [](Args a) -> Value { return Value(SPRKODP(arg(a, 1), arg(a, 2))); });
  functions::add("SPRKRAJP", [](Args a) -> Value { return Value(SPRKRAJP(arg(a, 1), arg(a, 2))); });
  functions::add("STDANEOSOB", [](Args) -> Value {
    STDANEOSOB();
    return {};
  });
  functions::add("STR_KL", STR_KL);
  functions::add("NAGKL", NAGKL);
  functions::add("DS_KL", DS_KL);
  functions::add("US_KL", US_KL);
  functions::add("GT_KL", GT_KL);
  // The engine's SP_KL hook always passes.
  functions::add("SP_KL", [](Args) -> Value { return Value(true); });
  functions::add("RP_KL", RP_KL);
  functions::add("KAS_KL", KAS_KL);
  // The search dialog comes with the customer printouts and searches.
  if (!functions::exists("SZUKKL"))
    functions::add("SZUKKL", [](Args) -> Value {
      announce_later("Szukaj");
      return Value(false);
    });
}

}  // namespace kpr
