// The check lists of the registry: the groups of a user or a function, the
// functions of a group, with the marks saved back into the memberships or
// the grants.
#include "framework/alert_call.h"
#include "framework/data_sets/locking.h"
#include "framework/rights/rights_internal.h"
#include "framework/rights/rights_registry.h"
#include "platform/core/cp852.h"
#include "platform/core/error.h"
#include "platform/core/functions.h"
#include "platform/core/text_functions.h"
#include "platform/table/work_area.h"

namespace kpr {

using namespace rights_detail;

namespace {

// Keeps a table's order and record for the screen that shows it.
class KeepPosition {
 public:
  // An area of 0 makes the keeper do nothing, both here and in the destructor.
  explicit KeepPosition(int area) : area_(area) {
    if (!area_) return;
    order_ = table::area(area_).order();
    recno_ = table::area(area_).recno();
  }
  ~KeepPosition() {
    // A table closed meanwhile is left alone.
    if (!area_ || !table::area(area_).used()) return;
    table::area(area_).set_order(order_);
    table::area(area_).go_to(recno_);
  }
  KeepPosition(const KeepPosition&) = delete;
  KeepPosition& operator=(const KeepPosition&) = delete;

 private:
  int area_ = 0, order_ = 0;
  uint32_t recno_ = 0;
};

// Every TNFG row of a kind as a check-list item {label, selectable,
// marked}, marked when the table (in its order) holds key + the symbol.
Value items_of(std::string_view kind, int table_area, int order, const std::string& key) {
  Value items = Value::array();
  RegistryTable tnfg("TNFG");
  // No TNFG gives an empty list; the keepers below are declared after tnfg, so they restore the
  // positions while tnfg is still in scope.
  if (!tnfg.area()) return items;
  KeepPosition keep_names(tnfg.area()), keep_marks(table_area);
  table::Area& names = table::area(tnfg.area());
  names.set_order(1);
  // A table_area of 0 means no marks table, so every item comes out unmarked.
  table::Area* marks = table_area ? &table::area(table_area) : nullptr;
  if (marks) marks->set_order(order);
  // Soft seek to the first row of the kind; the loop stops at the first row of another kind, since
  // TNFG order 1 leads with WSKAZNIK, as the "F" + symbol seeks elsewhere use it.
  names.seek(Value(std::string(kind)), true);
  for (; !names.eof() && names.get("WSKAZNIK").text() == kind; names.skip()) {
    const std::string symbol = names.get("SYMBOL").text();
    // Exact seek of key + symbol: for a user, the padded PESEL followed by the group symbol.
    bool marked = marks && marks->seek(Value(key + symbol), false);
    items.arr().push_back(Value::array({Value(symbol + " " + names.get("NAZWA").text()), Value(true), Value(marked)}));
  }
  return items;
}

int check_list(const Value& row, const Value& items, const std::string& title, const std::string& footer,
               const Value& tab_action) {
  // With QEVMCHOICE not registered nothing is shown and 0 is answered, which also keeps
  // run_check_list from saving.
  if (!functions::exists("QEVMCHOICE")) return 0;
  Value args[] = {row, Value(), items, Value(title), Value(footer), tab_action};
  return to_int(functions::call("QEVMCHOICE", args).number());
}

// UPDSOU: a marked item missing in the table is appended, an unmarked one
// present is blanked and deleted.
void UPDSOU(const Value& items, int area, const std::string& key, std::string_view mode) {
  // AreaScope makes the area current, because ADDRECALL, LOCKREC and CZYSCREK act on the current
  // table; order 1 is sought with key + group, the same key as items_of built.
  table::AreaScope scope(area);
  KeepPosition keep(area);
  table::Area& t = table::current();
  t.set_order(1);
  const char* key_field = mode == "U" ? "PESEL" : "FUNKCJA";
  for (const Value& item : items.arr()) {
    if (!item.is_array() || item.arr().size() < 3) continue;
    // The group symbol is cut from the front of the "symbol name" label items_of built, so it
    // keeps the padding the seek key needs.
    const std::string group = std::string(substr(item.arr()[0].text(), 1, long(kGroupWidth)));
    const bool marked = item.arr()[2].logical();
    const bool present = t.seek(Value(key + group), false);
    if (marked && !present) {
      // A failed append only alerts; the loop goes on with the next item.
      if (ADDRECALL(false)) {
        t.put(key_field, Value(key));
        t.put("GRUPA", Value(group));
        t.commit();
        t.unlock();
      } else if (mode == "U") {
        call_myalert(std::string("Nie udało się dopisać użytkownika "_cp) + trimmed(Value(key)) + ";" + "do grupy " +
                     trimmed(Value(group)) + ".");
      } else {
        call_myalert(std::string("Nie udało się dopisać funkcji "_cp) + trimmed(Value(key)) + ";" + "do grupy " +
                     trimmed(Value(group)) + ".");
      }
    } else if (!marked && present && LOCKREC(false, true, false)) {
      CZYSCREK();
      t.delete_record();
      t.commit();
      t.unlock();
    }
  }
}

std::string titled(std::string_view mode, std::string_view symbol, std::string_view name) {
  // Mode U heads the list with a user's groups, G with a group's functions, any other mode with
  // the groups granted a function.
  std::string head = mode == "U"   ? std::string("Grupy, do których należy;"_cp)
                     : mode == "G" ? std::string("Funkcje, do których posiada uprawnienia;"_cp)
                                   : std::string("Grupy uprawnione do wykonania;");
  return head + std::string(alltrim(name)) + " [" + std::string(alltrim(symbol)) + "];" +
         std::string("zostały zaznaczone."_cp);
}

// Users are keyed at PESEL width, groups and functions at symbol width.
size_t key_width(std::string_view mode) { return mode == "U" ? kPeselWidth : kSymbolWidth; }

int run_check_list(const Value& key, std::string_view table_name, std::string_view symbol, std::string_view name,
                   std::string_view kind, std::string_view mode, int order, bool save) {
  const int selected = table::current_area();
  int answer = 0;
  // try_execute runs the body, so the selection below is put back even when an error ends it.
  try_execute([&] {
    RegistryTable marks{std::string(alltrim(table_name))};
    const std::string k = key_text(trimmed(key), key_width(mode));
    // An empty kind lists groups; an order of 0 or less uses order 1.
    Value items = items_of(kind.empty() ? "G" : kind, marks.area(), order > 0 ? order : 1, k);
    // TAB on an item opens the functions of that group, through the same arguments as the
    // registered FUNCINGROUP.
    Value tab = Value::block([](std::span<Value> a) -> Value {
      return FUNCINGROUP(to_int(arg(a, 1).number()), to_int(arg(a, 2).number()), arg(a, 4));
    });
    answer = check_list(Value(), items, titled(mode, symbol, name), "TAB - lista funkcji.", tab);
    // Marks are saved only for modes U and F, only when the list answered above 0 and the marks
    // table is open; mode G shows marks it never saves.
    if (save && answer > 0 && (mode == "U" || mode == "F") && marks.area()) UPDSOU(items, marks.area(), k, mode);
  });
  table::select(selected);
  return answer;
}

}  // namespace

int UZGR(const Value& key, std::string_view table_name, std::string_view symbol, std::string_view name,
         std::string_view kind, std::string_view mode, int order) {
  return run_check_list(key, table_name, symbol, name, kind, mode, order, true);
}

// Forces mode U and never saves, so the list only shows a user's groups.
void UZINGR(const Value& key, std::string_view table_name, std::string_view symbol, std::string_view name,
            std::string_view kind, int order) {
  run_check_list(key, table_name, symbol, name, kind, "U", order, false);
}

Value FUNCINGROUP(int, int row, const Value& item) {
  // The item may be the label itself or an array whose first element is the label; the first
  // argument is not read.
  const Value& label = item.is_array() && !item.arr().empty() ? item.arr()[0] : item;
  const std::string group = key_text(substr(text_of(label), 1, long(kGroupWidth)), kGroupWidth);
  RegistryTable tg("TG");
  // Shown only: the marks of this list are never saved.
  Value items = items_of("F", tg.area(), 2, group);
  // The list opens one row below the caller's row.
  check_list(Value(row + 1), items,
             std::string("Funkcje należące do grupy "_cp) + std::string(alltrim(group)) +
                 std::string(";zostały zaznaczone."_cp),
             std::string(), Value());
  return Value(2);
}

}  // namespace kpr
