// The export settings box: whether a workbook is opened after the report
// and the folder workbooks are saved in, kept with the workstation's own
// settings in "DODPAR.MEM".
#include <memory>

#include "framework/settings/workstation_settings.h"
#include "platform/core/cp852.h"
#include "platform/core/functions.h"
#include "platform/core/text_functions.h"
#include "platform/core/variables.h"
#include "print/spreadsheets/spreadsheet_export.h"

namespace kpr {
namespace {

constexpr int kCheckBox = 3;
// The folder field is padded to 60 characters. The "@S40" picture shows 40 of them and scrolls.
constexpr int kFolderWidth = 60;

// The arguments are held in a vector so the span stays valid for the whole call.
Value call(std::string_view name, std::vector<Value> args) { return functions::call(name, std::span<Value>(args)); }

// A get/set block: called with an argument it stores the argument, and it always returns the
// current value. ALERTGET reads and writes the folder through it.
Value cell_of(const std::shared_ptr<Value>& cell) {
  return Value::block([cell](std::span<Value> a) -> Value {
    if (!a.empty()) *cell = a[0];
    return *cell;
  });
}

}  // namespace

// The other DOD* settings are taken from their PRN* counterparts, so saving "DOD*" writes the
// whole set. The result is VARSAVE's.
bool apply_export_settings(bool open_after, const std::string& folder) {
  vars::set("DODEXCOPEN", Value(open_after));
  vars::set("DODEXCDIR", Value(std::string(alltrim(folder))));
  // The workstation's other settings are written from their current values.
  PrivateScope scope;
  scope.declare("DODBELL", vars::get("PRNBELL"));
  scope.declare("DODPRZER", vars::get("PRNPRZER"));
  scope.declare("DODTF", vars::get("PRNTF"));
  scope.declare("DODTR", vars::get("PRNTR"));
  return VARSAVE(kWorkstationFile, "DOD*");
}

void VANTPARSEXC() {
  // open_after is shared by the label block and the toggle block, so each press of the check box
  // changes the label drawn next.
  auto open_after = std::make_shared<bool>(vars::get("DODEXCOPEN").logical());
  Value dir = vars::get("DODEXCDIR");
  auto folder = std::make_shared<Value>(Value(padr(dir.is_text() ? dir.text() : std::string(), kFolderWidth)));
  const std::string label(" Otwierać arkusz po wydruku: "_cp);
  Value shown = Value::block([open_after, label](std::span<Value>) { return Value(label + (*open_after ? "[X]" : "[ ]")); });
  Value turn = Value::block([open_after](std::span<Value>) -> Value {
    *open_after = !*open_after;
    return {};
  });
  Array fields{
      call("BUTTONNEW", {shown, turn, Value(), Value(0), Value(0), Value(kCheckBox)}),
      call("ALERTGET", {cell_of(folder), Value("DODEXCDIR"), Value("@S40"), Value(), Value(),
                        Value(std::string("Domyślny folder dla arkuszy: "_cp)), Value(), Value(), Value(), Value(1),
                        Value(0)}),
  };
  fields.push_back(call("BUTTONOK", {Value(), Value(), Value(3), Value(6)}));
  fields.push_back(call("BUTTONCANCEL", {Value(), Value(), Value(3), Value(12)}));
  Value answer = call("MYALERT", {Value(std::string("Parametry wydruków do Excela"_cp)), Value::array(std::move(fields))});
  // Only answer 1, the OK button, saves. Cancel or Esc leave the settings as they were.
  if (answer.is_number() && answer.number() == 1)
    apply_export_settings(*open_after, folder->is_text() ? folder->text() : std::string());
}

}  // namespace kpr
