// The register's viewer: the rows in the order asked for, browsed.
#include <optional>

#include "framework/change_register/change_register.h"
#include "framework/startup/startup.h"
#include "platform/core/cp852.h"
#include "platform/core/error.h"
#include "platform/core/functions.h"
#include "platform/core/settings.h"
#include "platform/core/ui_bridge.h"
#include "platform/table/work_area.h"
#include "platform/text/files.h"
#include "platform/text/paths.h"

namespace kpr {

namespace change_register_detail {
// The area the register table is opened in; the viewer takes 0 as not opened and shows nothing.
int open_register();
}

namespace {

// Calls a program function by name only when it is registered, so the viewer still runs without
// the key-definition and browse functions; their results are dropped.
void call_if(std::string_view name, std::vector<Value> args = {}) {
  if (functions::exists(name)) functions::call(name, args);
}

// One browse column as a {heading, field expression} pair.
Value column(const char* heading, const char* expression) {
  return Value::array({Value(heading), Value(expression)});
}

}  // namespace

void POKAZZMIA() {
  // The area selected on entry, selected again on every way out, including when the register file
  // is missing.
  const int selected = table::current_area();
  // ZER_DEF_KLAW here and CZYT_DEF_KLAW at the end are both called whether or not the register
  // could be shown.
  call_if("ZER_DEF_KLAW");
  if (paths::find_existing(installation_directory() + std::string(kChangeRegisterFile))) {
    int area = change_register_detail::open_register();
    if (area) {
      // Buttons 1 to 4 choose the sort order; any other answer, such as 0 on Esc, skips the
      // browse, but the opened table is still closed.
      int order = ui_bridge::alert("", {"wg kartoteki", std::string("wg użytkownika"_cp), "wg daty", "wg pola"});
      // The index keys by button: order 3 sorts dates through their DTOS text.
      static const char* const kKeys[] = {"NAZWAZB", "UZYTKC", "DTOS(DATA_ZM)", "POLE"};
      const std::string index = installation_directory() + "REJZMIA.ntx";
      const std::string host = paths::to_host(index);
      if (order >= 1 && order <= 4) {
        // Restored after the browse, so the year-first format set for order 3 does not outlive the
        // viewer.
        const std::string saved_format = settings().date_format;
        try_execute([&] {
          table::select(area);
          table::IndexSpec spec;
          spec.key_text = kKeys[order - 1];
          table::area(area).build_order(host, spec);
          table::area(area).go_top();
          // Dates shown year first read in the same order as the index sorts them.
          if (order == 3) settings().date_format = "yyyy.mm.dd";
          Value columns = Value::array({column("Zb", "NAZWAZB"), column("Uz", "UZYTKC"), column("Symbol", "SYMBOL"),
                                        column("Mag.", "MAG"), column("Poz.", "POZYCJA"), column("Pole", "POLE"),
                                        column("Data", "DATA_ZM"), column("Godz", "GODZ_ZM"),
                                        column("Przed", "PRZED"), column("Po", "PO")});
          // The column list is the fifth argument of VANTBROWSE; the first four stay nil.
          std::vector<Value> args{Value(), Value(), Value(), Value(), columns};
          call_if("VANTBROWSE", args);
        });
        settings().date_format = saved_format;
      }
      // A separate try_execute, so the table is closed even when the browse failed.
      try_execute([&] { table::area(area).close(); });
      // The temporary index is removed only when it was built, and only after the table is closed.
      if (order >= 1 && order <= 4) paths::remove_inside(host);
    }
  }
  call_if("CZYT_DEF_KLAW");
  table::select(selected);
}

}  // namespace kpr
