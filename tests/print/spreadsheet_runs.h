// A report put into a spreadsheet file as the user does it from the output
// menu's targets: the 2003 XML file written under the name (".XML"), or a
// workbook kept with "Zapis" under the name (anything else). The report is
// what CZYM_DRUK runs; the console takes the keys of the save question.
#pragma once

#include <string>

#include "platform/console/console.h"
#include "platform/core/variables.h"
#include "print/spreadsheets/spreadsheet_export.h"

namespace kpr::print_testing {

template <class ScriptedConsole>
void export_report(ScriptedConsole& con, const std::string& name, const Value& document) {
  if (name.size() > 4 && name.compare(name.size() - 4, 4, ".XML") == 0) {
    export_to_xml_file(Value(name), document);
    return;
  }
  vars::declare_public("DODEXCOPEN", Value(false));
  con.script_pause(1);
  con.script_keys({key::Right, key::Enter, key::CtrlY});
  con.script_text(name);
  // The name, then the box that says where the workbook went.
  con.script_keys({key::Enter, key::Enter});
  PRNTOEXCEL(document);
}

}  // namespace kpr::print_testing
