// The right to run a function, and the two test checks of the users screen.
#include <vector>

#include "framework/alert_call.h"
#include "framework/data_sets/locking.h"
#include "framework/rights/rights_internal.h"
#include "framework/rights/rights_registry.h"
#include "platform/core/cp852.h"
#include "platform/core/error.h"
#include "platform/core/text_functions.h"
#include "platform/table/work_area.h"

namespace kpr {

using namespace rights_detail;

namespace {

// Appends a row to the table of an area and fills it; false when no
// record could be had.
template <class Fill>
bool append_row(int area, Fill fill) {
  table::AreaScope scope(area);
  if (!ADDRECALL(false)) return false;
  fill(table::current());
  table::current().commit();
  table::current().unlock();
  return true;
}

bool seek(int area, int order, const std::string& key) {
  table::Area& a = table::area(area);
  a.set_order(order);
  return a.seek(Value(key), false);
}

}  // namespace

bool CHECKIDFUN(std::string_view function, std::string_view group, std::string_view function_name,
                std::string_view group_name) {
  const int selected = table::current_area();
  bool allowed = false;
  try_execute([&] {
    RegistryTable tg("TG", "E");
    if (!tg.area()) return;
    RegistryTable tnfg("TNFG", "E");
    if (!tnfg.area()) return;
    const std::string fkey = key_text(function, kFunctionWidth);
    std::vector<std::string> groups;
    bool first_registration = false;
    if (!seek(tnfg.area(), 1, "F" + fkey)) {
      first_registration = append_row(tnfg.area(), [&](table::Area& a) {
        a.put("WSKAZNIK", Value("F"));
        a.put("SYMBOL", Value(fkey));
        a.put("NAZWA", Value(std::string(function_name)));
      });
    } else {
      table::Area& g = table::area(tg.area());
      g.set_order(1);
      g.seek(Value(fkey), true);
      const std::string wanted(alltrim(function));
      for (; !g.eof() && alltrim(g.get("FUNKCJA").text()) == wanted; g.skip())
        groups.push_back(g.get("GRUPA").text());
    }
    // Only the check that registers the function grants it: a function
    // whose every grant an administrator removed stays refused.
    if (groups.empty() && first_registration) {
      const std::string gkey = key_text(group, kGroupWidth);
      if (!seek(tnfg.area(), 1, "G" + gkey))
        append_row(tnfg.area(), [&](table::Area& a) {
          a.put("WSKAZNIK", Value("G"));
          a.put("SYMBOL", Value(gkey));
          a.put("NAZWA", Value(std::string(group_name)));
        });
      if (append_row(tg.area(), [&](table::Area& a) {
            a.put("GRUPA", Value(gkey));
            a.put("FUNKCJA", Value(fkey));
          }))
        groups.push_back(gkey);
    }
    RegistryTable tupr("TUPR", "E");
    if (!tupr.area()) return;
    const std::string pesel = key_text(GETUSERPESEL(), kPeselWidth);
    for (const std::string& g : groups)
      if (seek(tupr.area(), 1, pesel + key_text(g, kGroupWidth))) {
        allowed = true;
        break;
      }
  });
  table::select(selected);
  if (!allowed) call_myalert("Brak uprawnień do wykonania funkcji"_cp);
  return allowed;
}

namespace {

// The current TUZ row becomes the registry user, and the function is
// checked.
bool test_check(std::string_view symbol, const char* function, const char* group, const char* function_name,
                const char* group_name) {
  SOUSET();
  if (!CHECKIDFUN(function, group, function_name, group_name)) {
    call_myalert("brak uprawnieĄ"_cp);
    return false;
  }
  call_myalert(std::string("Użytkownik "_cp) + std::string(alltrim(symbol)) + " jest uprawniony do wykonania f-cji");
  return true;
}

}  // namespace

bool TESTUZ(std::string_view symbol) {
  return test_check(symbol, "funkcja 1", "smbgrupy", "funkcja testowa 1", "nazwa grupy");
}

bool TESTUZ0(std::string_view symbol) { return test_check(symbol, "funkcja 2", "szef", "funkcja testowa 2", ""); }

}  // namespace kpr
