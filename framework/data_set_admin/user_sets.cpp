// The branches and data sets a user may work in, and the module list of a
// set as the registers show it.
#include "framework/data_set_admin/admin_support.h"
#include "framework/data_set_admin/data_set_admin.h"
#include "framework/data_sets/locking.h"
#include "framework/module_identity.h"
#include "framework/users/users.h"
#include "platform/core/cp852.h"
#include "platform/core/functions.h"
#include "platform/core/text_functions.h"

namespace kpr {

namespace {

using namespace data_set_admin;

// A multi-choice list over {label, key} entries, the keys chosen before
// marked; false on Esc.
bool choose_many(const std::string& title, Array entries, const std::string& current, std::string& chosen) {
  if (!functions::exists("MYALERT")) return false;
  std::vector<Value> a{Value(title), Value::array(std::move(entries)), Value(), Value(), Value(padr(current, 255))};
  if (functions::call("MYALERT", std::span<Value>(a)).number() == 0) return false;
  chosen = a[4].is_text() ? std::string(alltrim(a[4].text())) : std::string();
  return true;
}

}  // namespace

std::string INSYSTEMS(const Value& modules) {
  std::string r;
  for (const auto& m : family_modules())
    if (module_chosen(modules, m.number)) r += std::string(left(m.name, 3)) + " ";
  return r;
}

bool SETDRVRUSER() {
  table::Area* uz = area_of(kUsersAlias);
  if (!uz || !uz->used() || uz->eof()) return false;
  RegistryTables tables;
  if (!tables.ok()) return false;
  table::AreaScope scope(uz->number());
  if (!LOCKREC(true)) return false;
  const std::string who = text_of(*uz, "IDENT") + " " + text_of(*uz, "NAZWISKO");
  table::Area& g = groups();
  table::Area& h = heads();
  bool written = false;
  for (;;) {
    Array branches;
    std::string last_code;
    g.set_order(std::min(1, g.order_count()));
    for (g.go_top(); !g.eof(); g.skip()) {
      const std::string code = text_of(g, "SETGROUP");
      // The code once per branch, its rows' names under it.
      const std::string label = padr(code == last_code ? std::string() : code, 15) + " " + text_of(g, "NAME");
      last_code = code;
      branches.push_back(make_array({Value(label), Value(number_of(g, "GROUP"))}));
    }
    std::string chosen_branches;
    if (!choose_many("Oddzialy dla: " + who, std::move(branches), text_of(*uz, "GROUPS"), chosen_branches)) break;
    std::string chosen_sets;
    if (!chosen_branches.empty()) {
      std::vector<std::string> codes;
      for (uint32_t r : rows_where(g, [&] { return module_chosen(Value(chosen_branches), number_of(g, "GROUP")); })) {
        g.go_to(r);
        codes.push_back(text_of(g, "SETGROUP"));
      }
      Array sets;
      h.set_order(std::min(1, h.order_count()));
      for (h.go_top(); !h.eof(); h.skip())
        if (std::find(codes.begin(), codes.end(), text_of(h, "SETGROUP")) != codes.end())
          sets.push_back(make_array({Value(padr(text_of(h, "SETGROUP"), 15) + " " + text_of(h, "NAME")),
                                     Value(number_of(h, "SET"))}));
      // Esc here goes back to the branches.
      if (!choose_many("Zestawy danych dla: " + who, std::move(sets), text_of(*uz, "SETS"), chosen_sets)) continue;
    }
    uz->put("GROUPS", Value(chosen_branches));
    uz->put("SETS", Value(chosen_sets));
    uz->commit();
    written = true;
    break;
  }
  uz->unlock();
  return written;
}

}  // namespace kpr
