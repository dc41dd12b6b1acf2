// The output menu: its entries by the steering variables, the targets, and
// what it puts back on leaving.
#include "print/reports/output_menu.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "framework/print_channel/print_channel.h"
#include "framework/print_channel/print_run_end.h"
#include "framework/startup/startup.h"
#include "platform/core/cp852.h"
#include "platform/core/functions.h"
#include "platform/core/text_functions.h"
#include "platform/core/ui_bridge.h"
#include "platform/core/variables.h"
#include "platform/expr/expr.h"
#include "platform/table/work_area.h"
#include "platform/text/codepage.h"
#include "platform/text/paths.h"
#include "print/reports/line_report.h"
#include "print/files/print_files.h"
#include "print/printers/printer_config.h"
#include "print/printers/printer_objects.h"
#include "ui/screen/screen.h"

namespace kpr {
namespace {

namespace fs = std::filesystem;

bool any_print_file() {
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(fs::current_path(), ec)) {
    std::string ext = e.path().extension().string();
    if (e.is_regular_file(ec) && upper852(ext) == ".PRN") return true;
  }
  return false;
}

int call_number(std::string_view name, std::vector<Value> args = {}) {
  if (!functions::exists(name)) return 0;
  Value v = functions::call(name, args);
  return v.is_number() ? to_int(v.number()) : v.logical() ? 1 : 0;
}

// The choice box; answers the position chosen (0 on Esc).
int choose(const std::string& title, const std::vector<std::pair<std::string, int>>& entries, int start) {
  Value labels = Value::array();
  for (const auto& e : entries) labels.arr().push_back(Value(e.first));
  std::vector<Value> args = {Value(title), labels, Value(), Value(start), Value(start)};
  Value answer = functions::call("MYALERT", args);
  return answer.is_number() ? to_int(answer.number()) : 0;
}

// The file print: with a printer selected its object must come up first
// (the page length and width are its own); without one the print file
// goes on with the current record, so files are made on a machine without
// printers too.
void print_to_file(const Value& document, const PrintDestination& before) {
  const std::string remembered = before.name;
  if (!selected_printer_name().empty()) {
    if (!WININITPRN()) return;
  }
  const bool named = PRNSETOUTFILE();
  WINENDPRN();
  if (!named) return;
  WYDRUK0(document);
  const PrintRunEnd end = last_print_run_end();
  // A write that fails when the channel closes may send the rest to
  // another file ("Do zbioru"): that one is named.
  close_print_channel();
  const PrintDestination written = print_destination();
  // A run that found nothing to print (the print has said so) leaves no
  // empty print file behind.
  // A print file that holds the print is named in full: the operator
  // must find it to print or mail it later. A print the user stopped is
  // not called saved: the file holds its beginning only; one that never
  // began (paper refused at the start) is not spoken of.
  if (written.to_file)
    if (auto host = paths::find_existing(written.name)) {
      struct stat st;
      if (::lstat(host->c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
        if (st.st_size == 0) {
          ::unlink(host->c_str());
        } else if (end != PrintRunEnd::NotStarted) {
          std::error_code ec;
          const std::filesystem::path full = std::filesystem::absolute(*host, ec);
          const std::string shown = cp::from_utf8(ec ? *host : full.string());
          if (end == PrintRunEnd::Completed)
            ui_bridge::alert(std::string("Wydruk zapisano w zbiorze:;"_cp) + shown);
          else
            ui_bridge::alert(std::string("Wydruk przerwany. Jego początek jest w zbiorze:;"_cp) + shown);
        }
      }
    }
  PRNCONFGET(prn::Device, Value(remembered));
  restore_print_destination(before);
}

void print_to_printer(const Value& document, bool chosen) {
  if (!chosen) call_number("PRNSCHOICE");
  if (!WININITPRN()) return;
  PRNCONFGET(prn::ThroughDevice, Value(true));
  WYDRUK0(document);
  WINENDPRN();
}

}  // namespace

std::vector<std::pair<std::string, int>> output_menu_entries(const Value& export_action, const Value& export_label) {
  std::vector<std::pair<std::string, int>> e;
  if (!vars::exists("czy_ekr")) e.emplace_back("Ekran", target::Screen);
  if (!vars::exists("czy_druk")) e.emplace_back("Drukarka", target::Printer);
  if (!vars::exists("czy_zb")) e.emplace_back("Zbiór"_cp, target::File);
  if (!vars::exists("czy_excel")) {
    e.emplace_back("Zbiór XML"_cp, target::XmlFile);
    e.emplace_back("Excel", target::Workbook);
  }
  if (!vars::exists("czy_druk")) e.emplace_back("Drukarki...", target::Printers);
  if (export_action.is_block())
    e.emplace_back(export_label.is_text() ? export_label.text() : std::string("Eksport"), target::Export);
  if (!vars::exists("czy_prn") && any_print_file()) e.emplace_back("Obsługa zbiorów wydrukowych"_cp, target::Viewer);
  return e;
}

void WYDRUK(const Value& export_action, const Value& export_label, const Value& document) {
  const int area_number = table::current_area();
  table::Area& area = table::current();
  const int order = area.order();
  const std::string filter = area.filter_text();
  const uint32_t recno = area.recno();
  const bool at_end = area.eof();
  const Value screen = SSCREEN();
  int last = 0;
  bool chosen = false;

  for (;;) {
    const PrintDestination before = print_destination();
    const auto entries = output_menu_entries(export_action, export_label);
    const int pos = choose(selected_printer_name(), entries, last);
    if (pos <= 0 || size_t(pos) > entries.size()) break;
    last = pos;
    try {
      switch (entries[size_t(pos) - 1].second) {
        case target::Screen: EKRAN0(); break;
        case target::Printer: print_to_printer(document, chosen); break;
        case target::File: print_to_file(document, before); break;
        case target::Printers:
          if (call_number("WINCHOICEPRNPROPERTY") > 0) chosen = true;
          break;
        case target::Export: export_action.call(); break;
        case target::Viewer: call_number("PRNVIEWPRN", {Value("*.PRN")}); break;
        case target::Workbook: call_number("PRNTOEXCEL", {document}); break;
        case target::XmlFile: call_number("PRNTOXML", {document}); break;
        default: break;
      }
    } catch (const expr::Stopped& s) {
      // A filter or a form field from a shared file ran past its budget,
      // or Esc stopped it: the page printer's document is dropped unsent
      // and the print file keeps what it held before.
      WINENDPRN();
      set_output_device(OutputDevice::Screen);
      abandon_print_channel();
      restore_print_destination(before);
      ui_bridge::alert(s.message());
    }
    RSCREEN(screen);
    KTOREIND(Value(true));
    PRNCONFGET(prn::ThroughDevice, Value(false));
  }

  call_number("PRNSGETDEFAULT");
  JAKIFILTR(Value(true));
  table::select(area_number);
  table::Area& back = table::current();
  if (!back.used()) return;
  back.set_order(order);
  // The report's filter comes back under the budget it was set with.
  expr::Compiled c = filter.empty() ? expr::Compiled{} : expr::compile_shared(filter);
  if (c.ok())
    back.set_filter(c.block, filter);
  else
    back.clear_filter();
  if (at_end) {
    back.go_bottom();
    back.skip(1);
  } else {
    back.go_to(recno);
  }
}

}  // namespace kpr
