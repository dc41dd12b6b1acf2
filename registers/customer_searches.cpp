#include "registers/customer_searches.h"

#include <filesystem>
#include <memory>

#include "data/table_helpers.h"
#include "platform/console/console.h"
#include "platform/core/cp852.h"
#include "platform/core/functions.h"
#include "platform/core/text_functions.h"
#include "platform/core/variables.h"
#include "platform/table/work_area.h"
#include "platform/text/paths.h"
#include "registers/customers_table.h"
#include "ui/alert.h"
#include "ui/forms.h"
#include "ui/get.h"
#include "ui/list_register.h"
#include "ui/pick_list.h"

namespace kpr {

namespace {

using Args = std::span<Value>;

std::string text_of(const Value& v) { return v.is_text() ? v.text() : std::string(); }

// The fragment test of the temporary index: POM holds the trimmed fragment,
// so whatever was typed stays data.
constexpr const char* kFragmentCondition =
    "POM$upper(KL->nazwa1).or.POM$upper(KL->nazwa2).or.POM$upper(KL->nazwa3)";

}  // namespace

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
  const int row = int(arg(a, 1).number());
  const int left_col = int(vars::get("X_KP").number()), right_col = int(vars::get("X_KK").number());
  const int width = std::max(1, right_col - left_col - 1);
  Console& c = console();
  c.write(row, left_col + 1, padr(left(customer_fragment_line(), size_t(width)), size_t(width)), c.standard());
  return {};
}

void SZUKFRNAZWY() {
  table::Area& k = table::area(customer_table::Customers);
  if (!k.used()) return;
  Console& c = console();
  const std::string screen = c.save(0, 0, c.max_row(), c.max_col());
  PrivateScope names;
  names.declare("POM", Value(std::string(30, ' ')));
  names.declare("NREK", Value(long(k.recno())));
  names.declare("WYJ", Value(0));
  names.declare("NREKN", Value());
  SECUNSETT();
  struct KeysBack {
    ~KeysBack() { SECSETT(); }
  } keys_back;
  const int selected = table::current_area();
  table::select(customer_table::Customers);
  std::vector<Value> args{Value("Podaj fragment nazwy"),
                          make_array({ALERTGET(variable_block("POM"), "POM", "@!", {}, {}, Value(""), {}, {}, {}, 0, 0)})};
  const bool typed = int(functions::call("MYALERT", std::span<Value>(args)).number()) == 1;
  const std::string fragment(alltrim(text_of(vars::get("POM"))));
  if (!typed || fragment.empty()) {
    c.restore(0, 0, c.max_row(), c.max_col(), screen);
    table::select(selected);
    return;
  }
  vars::set("POM", Value(fragment));
  const uint32_t here = k.recno();
  const Value saved_orders = INFOIND();
  const int saved_order = k.order();
  int answer = 0;
  if (ADDINDEX("klcz.ntx", "KL->nazwa1", {}, kFragmentCondition)) {
    const std::string index_path = k.order_path(k.order());
    PickListArgs p;
    p.top = 15, p.left = 1, p.bottom = 21, p.right = 78;
    p.scope = Value("");
    p.short_name = "KLFR";
    p.header = std::string("Nazwa klienta zawiera: "_cp) + fragment;
    answer = EWIDTAB(p);
    vars::set("NREKN", Value(long(k.recno())));
    RESTIND(saved_orders);
    k.set_order(saved_order);
    std::error_code ignored;
    std::filesystem::remove(paths::to_host(index_path), ignored);
  }
  c.restore(0, 0, c.max_row(), c.max_col(), screen);
  if (answer == 1) {
    k.go_to(uint32_t(vars::get("NREKN").number()));
    if (functions::exists("DS_KL")) functions::call("DS_KL");
  } else {
    k.go_to(here);
  }
  table::select(selected);
}

void register_customer_search_functions() {
  functions::add("SZUKFRNAZWY", [](Args) -> Value {
    SZUKFRNAZWY();
    return {};
  });
  functions::add("DS_KLFR", DS_KLFR);
}

}  // namespace kpr
