// The export's file choice, the list of open aliases, and the export's
// functions by name.
#include "framework/module_identity.h"
#include "platform/core/cp852.h"
#include "platform/core/functions.h"
#include "platform/core/text_functions.h"
#include "platform/table/work_area.h"
#include "print/spreadsheets/file_dialogs.h"
#include "print/spreadsheets/spreadsheet_export.h"
#include "print/spreadsheets/xlsx_workbook.h"

namespace kpr {

// A trimmed default name is used when there is one, else GCFGNS() with "_raport". The dialog adds
// "XML" when the name has no extension.
Value GETFILETOSAVE(const Value& default_name) {
  SaveDialog d;
  d.title = "Wybór pliku XML"_cp;
  d.filter = "Pliki XML (*.XML)";
  d.extension = "XML";
  d.default_name = default_name.is_text() && !alltrim(default_name.text()).empty()
                       ? std::string(alltrim(default_name.text()))
                       : GCFGNS() + "_raport";
  return save_file_dialog(d);
}

// The work areas are walked from 1 through table::kAreas inclusive, skipping any without an alias.
// With two open tables the result is "A;B;", and with none it is empty.
std::string ALIASES() {
  std::string list;
  for (int n = 1; n <= table::kAreas; ++n) {
    std::string alias = table::alias_of(n);
    if (!alias.empty()) list += alias + ";";
  }
  return list;
}

// Binds each script name to its native function. Procedures that return nothing give the script a
// nil Value.
void register_spreadsheet_functions() {
  using Args = std::span<Value>;
  auto add = [](std::string_view name, NativeFn fn) { functions::add(name, std::move(fn)); };
  add("ISEXCEL", [](Args) { return Value(ISEXCEL()); });
  add("ISPRNEXCEL", [](Args) { return Value(ISPRNEXCEL()); });
  add("ISPUREEXCEL", [](Args) { return Value(ISPUREEXCEL()); });
  add("ISXML", [](Args) { return Value(ISXML()); });
  add("ISACTIVEXML", [](Args) { return Value(ISACTIVEXML()); });
  add("GETPRNXML", [](Args) { return GETPRNXML(); });
  add("GETPRNEXCEL", [](Args) { return GETPRNEXCEL(); });
  // Only the first argument is passed on, and a text is split into cells by EXCELDEVOUT.
  add("EXCELDEVOUT", [](Args a) -> Value { EXCELDEVOUT(arg(a, 1)); return {}; });
  add("PRNTOXML", [](Args a) -> Value { PRNTOXML(arg(a, 1)); return {}; });
  add("PRNTOEXCEL", [](Args a) -> Value { PRNTOEXCEL(arg(a, 1)); return {}; });
  // The argument is the default name; a blank one falls back to the configured name.
  add("GETFILETOSAVE", [](Args a) { return GETFILETOSAVE(arg(a, 1)); });
  add("ALIASES", [](Args) { return Value(ALIASES()); });
  add("VANTPARSEXC", [](Args) -> Value { VANTPARSEXC(); return {}; });
}

}  // namespace kpr
