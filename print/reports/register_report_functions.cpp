// The report engine's functions by name: the output menu, the line-report
// run and its helpers, the preview, the temporary report with its TMP
// callbacks, the column layout, and the hooks this program leaves empty.
#include "platform/core/functions.h"
#include "print/reports/line_report.h"
#include "print/reports/output_menu.h"
#include "print/spreadsheets/spreadsheet_export.h"

namespace kpr {
namespace {

using Args = std::span<Value>;

// Registers a native function under the given name; unless told otherwise, it can be reached from
// the whole program.
void add(std::string_view name, NativeFn fn, Reach reach = Reach::Program) { functions::add(name, std::move(fn), reach); }

// Registers a name whose call does nothing and returns nil. Code that first checks
// functions::exists for the name then finds it and calls it harmlessly.
void nothing(std::string_view name) {
  add(name, [](Args) -> Value { return {}; });
}

}  // namespace

// Spreadsheet functions are registered first. Each wrapper passes the script's arguments, counted
// from 1, straight to the engine function of the same name. Procedures return nil to the script.
void register_report_functions() {
  register_spreadsheet_functions();
  add("WYDRUK", [](Args a) -> Value { WYDRUK(arg(a, 1), arg(a, 2), arg(a, 3)); return {}; });
  add("WYDRUK0", [](Args a) -> Value { WYDRUK0(arg(a, 1)); return {}; });
  add("WYDRUKUJ", [](Args a) -> Value { WYDRUKUJ(arg(a, 1), arg(a, 2)); return {}; });
  add("POCZDR", [](Args) { return Value(POCZDR()); });
  add("SPR_STRONY", [](Args a) { return Value(SPR_STRONY(arg(a, 1), arg(a, 2))); });
  // Only the third script argument reaches KONDR; the first two are ignored.
  add("KONDR", [](Args a) -> Value { KONDR(arg(a, 3)); return {}; });
  add("PAPIER", [](Args) { return Value(PAPIER()); });
  add("KOMESC", [](Args) -> Value { KOMESC(); return {}; });
  add("PRNREADY", [](Args a) { return Value(PRNREADY(arg(a, 1))); });
  add("N_POCZ", [](Args a) -> Value { N_POCZ(arg(a, 1), arg(a, 2), arg(a, 3), arg(a, 4)); return {}; });
  add("SETCARGODR", [](Args a) { return SETCARGODR(arg(a, 1)); });
  add("JAKIFILTR", [](Args a) { return JAKIFILTR(arg(a, 1)); });
  add("EKRAN0", [](Args) -> Value { EKRAN0(); return {}; });
  add("PRZEGLADAJ", [](Args) -> Value { PRZEGLADAJ(); return {}; });
  add("TMPREPORT", [](Args a) -> Value { TMPREPORT(arg(a, 1), arg(a, 2), arg(a, 3)); return {}; });
  add("TMPADDLINE", [](Args a) -> Value { TMPADDLINE(arg(a, 1)); return {}; });
  nothing("WGLOTMP");
  add("WNAGTMP", [](Args) -> Value { WNAGTMP(); return {}; });
  add("WLINTMP", [](Args) -> Value { WLINTMP(); return {}; });
  add("ENAGTMP", [](Args) -> Value { ENAGTMP(); return {}; });
  // The row comes from the first argument when it is a number; anything else draws on row 0.
  add("ELINTMP", [](Args a) -> Value { ELINTMP(arg(a, 1).is_number() ? to_int(arg(a, 1).number()) : 0); return {}; });
  add("OUTLINE", [](Args a) { return OUTLINE(arg(a, 1), arg(a, 2), arg(a, 3), arg(a, 4)); });
  add("YOUTLINE", [](Args a) { return YOUTLINE(arg(a, 1), arg(a, 2), arg(a, 3)); });
  add("XOUTLINE", [](Args a) { return Value(XOUTLINE(arg(a, 1), arg(a, 2), arg(a, 3))); });
  add("KTOREIND", [](Args a) -> Value { KTOREIND(arg(a, 1)); return {}; });
  // Hooks a module may fill; this program leaves them empty.
  for (const char* hook : {"JESTESC", "STARTWYDR", "ENDWYDR", "KONWYDR", "WYDSZUK", "STARTGR", "PROGSUMA", "W_FORM1"})
    nothing(hook);
  // Always returns empty text, whatever the arguments.
  add("LSPEC", [](Args) { return Value(""); });
}

}  // namespace kpr
