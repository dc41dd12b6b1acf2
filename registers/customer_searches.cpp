/*
 * Searches the customers table (KL) in two ways. The first is a name-fragment search: it builds a
 * temporary conditional index over the three name lines and browses it in a pick list. The second
 * is a multi-field dialog that hands its fields, condition rows, orderings and columns to
 * SZUKAJ_OG. The typed fragment lives in the private POM and the dialog's fragment in NAZWAZ, so
 * the condition strings only name those variables. Both searches restore the selected area; the
 * fragment search also restores the screen, the record, the index orders and the key settings.
 * register_customer_search_functions exposes both searches and the line painter DS_KLFR to scripts
 * by name.
 */
#include "registers/customer_searches.h"

#include <filesystem>
#include <functional>
#include <memory>

#include "data/field_width.h"
#include "data/table_helpers.h"
#include "platform/console/console.h"
#include "platform/core/cp852.h"
#include "platform/core/functions.h"
#include "platform/core/text_functions.h"
#include "platform/core/variables.h"
#include "platform/table/work_area.h"
#include "platform/text/paths.h"
#include "registers/customers_table.h"
#include "registers/table_use.h"
#include "ui/screen/alert.h"
#include "ui/forms/controls.h"
#include "ui/forms.h"
#include "ui/forms/get.h"
#include "ui/registers/list_register.h"
#include "ui/lists/pick_list.h"
#include "ui/registers/search_dialog.h"

namespace kpr {

namespace {

using Args = std::span<Value>;


// The fragment test of the temporary index: POM holds the trimmed fragment,
// so whatever was typed stays data.
constexpr const char* kFragmentCondition =
    "POM$upper(KL->nazwa1).or.POM$upper(KL->nazwa2).or.POM$upper(KL->nazwa3)";

}  // namespace

// Builds the KLIENT field as stored (untrimmed), a space, then the non-empty name lines trimmed
// and joined by single spaces, cut to 72 characters; e.g. name lines "ABC ", "" and " SP. J." give
// "ABC SP. J.".
std::string customer_fragment_line() {
  table::Area& k = table::area(customer_table::Customers);
  std::string names;
  for (const char* n : {"NAZWA1", "NAZWA2", "NAZWA3"}) {
    const std::string part(alltrim(text_of(k.get(n))));
    if (part.empty()) continue;
    if (!names.empty()) names += ' ';
    names += part;
  }
  return text_of(k.get("KLIENT")) + " " + std::string(left(names, 72));
}

Value DS_KLFR(Args a) {
  // Argument 1 is the screen row; the text fills the columns strictly between X_KP and X_KK, e.g.
  // 1 and 78 give a width of 76, and the max keeps one column when they touch or cross.
  const int row = to_int(arg(a, 1).number());
  const int left_col = to_int(vars::get("X_KP").number()), right_col = to_int(vars::get("X_KK").number());
  const int width = std::max(1, right_col - left_col - 1);
  Console& c = console();
  c.write(row, left_col + 1, padr(left(customer_fragment_line(), size_t(width)), size_t(width)), c.standard());
  return {};
}

void SZUKFRNAZWY() {
  table::Area& k = table::area(customer_table::Customers);
  if (!k.used()) return;
  Console& c = console();
  // The whole screen is saved here and restored on every exit path after the prompt.
  const std::string screen = c.save(0, 0, c.max_row(), c.max_col());
  // The private names last until the function returns; POM starts as 30 blanks so the prompt
  // offers 30 characters.
  PrivateScope names;
  names.declare("POM", Value(std::string(30, ' ')));
  names.declare("NREK", Value(long(k.recno())));
  names.declare("WYJ", Value(0));
  names.declare("NREKN", Value());
  SECUNSETT();
  // The destructor calls SECSETT on every return, the early one included, undoing the SECUNSETT
  // above.
  struct KeysBack {
    ~KeysBack() { SECSETT(); }
  } keys_back;
  const int selected = table::current_area();
  table::select(customer_table::Customers);
  std::vector<Value> args{Value("Podaj fragment nazwy"),
                          make_array({ALERTGET(variable_block("POM"), "POM", "@!", {}, {}, Value(""), {}, {}, {}, 0, 0)})};
  // Only result 1 from MYALERT counts as confirmation; an empty trimmed fragment is treated like a
  // cancel.
  const bool typed = to_int(functions::call("MYALERT", std::span<Value>(args)).number()) == 1;
  const std::string fragment(alltrim(text_of(vars::get("POM"))));
  if (!typed || fragment.empty()) {
    c.restore(0, 0, c.max_row(), c.max_col(), screen);
    table::select(selected);
    return;
  }
  // POM is stored trimmed, because kFragmentCondition tests POM$ against each name, and trailing
  // blanks would then have to match as well.
  vars::set("POM", Value(fragment));
  const uint32_t here = k.recno();
  // The orders and record are saved before ADDINDEX, which makes the new index the current order.
  const Value saved_orders = INFOIND();
  const int saved_order = k.order();
  int answer = 0;
  // When ADDINDEX fails nothing is browsed and answer stays 0, so the record pointer returns to
  // here.
  if (ADDINDEX("klcz.ntx", "KL->nazwa1", {}, kFragmentCondition)) {
    // The path of the new order is taken while it is current, so its file can be deleted after the
    // old orders are back.
    const std::string index_path = k.order_path(k.order());
    PickListArgs p;
    p.top = 15, p.left = 1, p.bottom = 21, p.right = 78;
    p.scope = Value("");
    p.short_name = "KLFR";
    p.header = std::string("Nazwa klienta zawiera: "_cp) + fragment;
    answer = EWIDTAB(p);
    // The record under the cursor when the list closed is read into NREKN before the orders are
    // restored.
    vars::set("NREKN", Value(long(k.recno())));
    RESTIND(saved_orders);
    k.set_order(saved_order);
    paths::remove_inside(paths::to_host(index_path));
  }
  c.restore(0, 0, c.max_row(), c.max_col(), screen);
  // Answer 1 moves to the picked record and repaints through DS_KL when that function exists; any
  // other answer returns to the record current before the search.
  if (answer == 1) {
    k.go_to(uint32_t(vars::get("NREKN").number()));
    if (functions::exists("DS_KL")) functions::call("DS_KL");
  } else {
    k.go_to(here);
  }
  table::select(selected);
}

namespace {

// A blank of a KL field's width.
Value blank_of(const char* name, int fallback) {
  return Value(std::string(size_t(field_width(table::area(customer_table::Customers), name, fallback)), ' '));
}

// One condition row for the search dialog: the expression, an order number, a false flag, a
// weight, two empty slots and an optional alternative in the last slot.
Value row(const char* expression, int order, double weight, const Value& alternative = {}) {
  return make_array({Value(expression), Value(order), Value(false), Value(weight), Value(), Value(), alternative});
}

// Yields an empty picture when the variable is missing or not text, e.g. an unset MKLPICBR.
std::string param_text(const char* name) {
  const Value v = vars::get(name);
  return v.is_text() ? v.text() : std::string();
}

// The kind of customer as a combo box over KLR: the code is typed, or
// picked with Tab from the kinds and their names.
Value kind_combo(int row, int col) {
  // The combo's own value cell starts blank at the width of KLRODZAJ.
  auto code = std::make_shared<Value>(blank_of("KLRODZAJ", 1));
  ComboTable t;
  t.var = cell_block(code);
  t.value_cb = t.key_cb = field_of_current("KLRODZAJ");
  t.description_cb = field_of_current("NAZWA");
  // Looked up by a scan, not a seek: an emptied field must not take the
  // first kind, whose code every seek of nothing finds.
  t.lookup_order = 0;
  t.value_order = t.scope_order = t.browse_order = 1;
  t.columns = make_array({make_array({Value("Rodzaj"), Value("KLRODZAJ"), Value("@X")}),
                          make_array({Value("Nazwa"), Value("NAZWA"), Value("@X")})});
  // The dialog holds KLR open; without it the box shows the code alone.
  auto in_kinds = [](const std::function<void()>& fn) {
    if (!table::area(customer_table::CustomerKinds).used()) return;
    table::AreaScope scope(customer_table::CustomerKinds);
    fn();
  };
  Value label = Value::block([t, in_kinds](Args) {
    // With KLR closed the label is the raw code followed by the combo marker.
    std::string shown = text_of(t.var.call()) + std::string(kComboMarker);
    in_kinds([&] { shown = CBDBDISPLAY(t); });
    return Value(shown);
  });
  Value edit = Value::block([t, in_kinds](Args a) -> Value {
    bool ok = true;
    // A call without a get, or with KLR closed, leaves the edit accepted.
    if (BGet* g = a.empty() ? nullptr : as_get(a[0])) in_kinds([&] { ok = CBDBEDIT(*g, t); });
    return Value(ok);
  });
  Value field = BUTTONNEW(label, edit, {}, row, col, button::Combo, {}, {}, *code, {}, Value("@!"));
  // The prompt text travels in the get's cargo rather than in the button label.
  as_get(field)->cargo_item(kCargoPrompt) = Value("Rodzaj klienta  ");
  return field;
}

}  // namespace

// The block reads the field from whichever area is current when it runs, which is why the combo
// calls go through in_kinds; it keeps the name pointer, so callers pass literals.
Value field_of_current(const char* name) {
  return Value::block([name](Args) { return table::current().get(name); });
}

// These rows line up with SZUKKL's first nine fields. The first four are the ranged fields with
// order numbers 1, 2, 6 and 7. Next come four rows for the radio buttons: ".t." is the alternative
// for all customers, and the conjunction is the one for suppliers and recipients. Last is the kind
// row, which shows the KLR name and matches on kl->klrodzaj.
Value customer_range_rows() {
  return make_array({row("kl->klient", 1, 0.5), row("kl->miasto", 2, 0.5), row("kl->nip", 6, 0.5),
                     row("kl->numer_k", 7, 0.5), row("kl->dostawca", 0, 0, Value(".t.")), row("kl->dostawca", 0, 0),
                     row("kl->odbiorca", 0, 0), row("kl->odbiorca", 0, 0, Value("kl->odbiorca.and.kl->dostawca")),
                     make_array({Value("klr->nazwa"), Value(0), Value(false), Value(0), field_of_current("NAZWA"),
                                 Value("Nazwa"), Value("kl->klrodzaj")})});
}

void customer_range_orderings(SearchArgs& s) {
  // The four choices carry the codes 1 to 4, with 1 preselected; order_keys lists the key
  // expression of each code in the same sequence.
  s.order_choice = make_array({make_array({Value("Klient"), Value("Miasto"), Value("NIP"), Value("Konto księgowe"_cp)}),
                               make_array({Value(1), Value(2), Value(3), Value(4)}), Value(1)});
  s.order_keys = make_array({Value("kl->klient"), Value("kl->miasto"), Value("kl->nip"), Value("kl->numer_k")});
}

// chosen is shared by all radio buttons of one dialog, so pressing one relabels the others on the
// next paint.
Value kind_radio(std::shared_ptr<int> chosen, int n, int row, int col, std::string label) {
  return BUTTONNEW(Value::block([chosen, n, label](std::span<Value>) {
                     return Value(std::string(*chosen == n ? "(\xFE) " : "( ) ") + label);
                   }),
                   Value::block([chosen, n](std::span<Value>) -> Value {
                     *chosen = n;
                     return {};
                   }),
                   {}, row, col, button::Radio);
}

bool SZUKKL(const Value& symbol, const Value& head_office, const Value& team) {
  table::Area& k = table::area(customer_table::Customers);
  // Returns false without a dialog when KL is not open; otherwise it returns the result of
  // SZUKAJ_OG.
  if (!k.used()) return false;
  // kinds holds KLR for the length of the call, which kind_combo needs to show kind names.
  TableUse kinds(customer_table::CustomerKinds);
  PrivateScope names;
  names.declare("NAZWAZ", Value(std::string(50, ' ')));
  auto cell = [](Value initial) { return cell_block(std::make_shared<Value>(std::move(initial))); };
  auto preset = [&](const Value& given, const char* field, int width) {
    // A given text is padded to the field's width, e.g. "AB" for a 15-wide KLIENT becomes AB and
    // 13 blanks; anything that is not text gives the blank.
    return given.is_text() ? Value(padr(given.text(), size_t(blank_of(field, width).text().size()))) : blank_of(field, width);
  };
  // The register's order preselects the kind of customer: 3 suppliers, 4
  // recipients.
  auto chosen = std::make_shared<int>(k.order() == 3 ? 2 : k.order() == 4 ? 3 : 1);
  // Every radio shares the one chosen cell, so exactly one shows as marked.
  auto radio = [&](int n, int r, int c, std::string_view label) {
    return kind_radio(chosen, n, r, c, std::string(label));
  };
  const std::string branch_picture = param_text("MKLPICBR");
  SearchArgs s;
  // Field order matters: the definitions built below stand at the same positions, 14 of each.
  s.fields = make_array({
      ALERTGET(cell(preset(symbol, "KLIENT", 15)), "KLIENT", "@!", {}, {}, Value("Klient        :"), {}, {}, {}, 0, 1),
      ALERTGET(cell(blank_of("MIASTO", 30)), "MIASTO", "@!", {}, {}, Value("Miasto        :"), {}, {}, {}, 1, 1),
      ALERTGET(cell(blank_of("NIP", 13)), "NIP", {}, {}, {}, Value("NIP           :"), {}, {}, {}, 2, 1),
      ALERTGET(cell(blank_of("NUMER_K", 10)), "NUMER_K", "@9", {}, {}, Value("Konto księgowe:"_cp), {}, {}, {}, 3, 1),
      radio(1, 5, 1, "Wszyscy klienci     "), radio(2, 5, 27, "Tylko dostawcy "), radio(3, 6, 27, "Tylko odbiorcy "),
      radio(4, 6, 1, "Dostawcy i odbiorcy "),
      kind_combo(7, 1),
      ALERTGET(variable_block("NAZWAZ"), "NAZWAZ", "@S24@!", {}, {}, Value("Nazwa klienta zawiera:"), {}, {}, {}, 8, 1),
      ALERTGET(cell(blank_of("PESEL", 11)), "PESEL", {}, {}, {}, Value("Pesel      "), {}, {}, {}, 10, 1),
      ALERTGET(cell(blank_of("BRANZA", 4)), "BRANZA", branch_picture, {}, {}, Value("Branża     "_cp), {}, {}, {}, 11, 1),
      ALERTGET(cell(preset(head_office, "CENTRALA", 15)), "CENTRALA", "@!", {}, {}, Value("Centrala   "), {}, {}, {},
               12, 1),
      ALERTGET(cell(preset(team, "TEAM", 15)), "TEAM", "@!", {}, {}, Value("Zespół     "_cp), {}, {}, {}, 13, 1),
  });
  // The name fragment reaches the condition through NAZWAZ, never as text.
  Value name_row = make_array({Value("kl->nazwa1"), Value(0), Value(false), Value(0), Value(), Value(), Value(), Value(),
                               Value::block([](std::span<Value>) {
                                 // An empty NAZWAZ makes this row pass every record.
                                 return Value(
                                     "empty(alltrim(NAZWAZ)).or.alltrim(NAZWAZ)$upper(kl->nazwa1).or."
                                     "alltrim(NAZWAZ)$upper(kl->nazwa2).or.alltrim(NAZWAZ)$upper(kl->nazwa3)");
                               })});
  s.definitions = customer_range_rows();
  // The name row is appended after the nine range rows so it stays paired with the NAZWAZ field;
  // the rows of the last four fields follow it.
  s.definitions.arr().push_back(name_row);
  for (const char* expression : {"kl->pesel", "kl->branza", "kl->centrala", "kl->team"})
    s.definitions.arr().push_back(row(expression, 0, 0));
  customer_range_orderings(s);
  auto column = [](std::string_view heading, const char* expression, const std::string& picture) {
    return make_array({Value(std::string(heading)), Value(expression), Value(picture)});
  };
  s.columns = make_array({column("Klient", "kl->klient", "@!"), column("Miasto", "kl->miasto", "@!"),
                          column("NIP", "kl->nip", "@X"), column("Pesel", "kl->pesel", "@X"),
                          column("Nazwa", "kl->nazwa1", "@X"), column("Konto", "kl->numer_k", "@9"),
                          column("Branża"_cp, "kl->branza", branch_picture), column("Centrala", "kl->centrala", "@!"),
                          column("Zespół"_cp, "kl->team", "@!"), column("Nazwa2", "kl->nazwa2", "@X"),
                          column("Nazwa3", "kl->nazwa3", "@X"), column("Gmina", "kl->gmina", "@X")});
  // The search runs over KL, the table the expressions name through kl->.
  s.area = Value(customer_table::Customers);
  return SZUKAJ_OG(s);
}

void register_customer_search_functions() {
  // The script form passes its arguments 3, 4 and 5 as symbol, head office and team.
  functions::add("SZUKKL", [](Args a) -> Value { return Value(SZUKKL(arg(a, 3), arg(a, 4), arg(a, 5))); });
  functions::add("SZUKFRNAZWY", [](Args) -> Value {
    SZUKFRNAZWY();
    return {};
  });
  functions::add("DS_KLFR", DS_KLFR);
}

}  // namespace kpr
