// The registry editor: the bank numbers with their standards and export
// directories in an array browse, with the form of one assignment.
#include <memory>

#include "platform/console/console.h"
#include "platform/core/cp852.h"
#include "platform/core/text_functions.h"
#include "platform/core/ui_bridge.h"
#include "data/dictionary.h"
#include "registers/bank_export/bank_standards.h"
#include "ui/forms.h"
#include "ui/lists/browse.h"
#include "ui/screen/alert.h"

namespace kpr {
namespace {

// Each row holds the bank number, the standard name padded with padl to 19 characters and the
// export directory, in that order; the browse columns "1", "2" and "3" pick these elements.
Value browse_rows() {
  Value rows = Value::array();
  for (const Value& pair : bank_registry().arr()) {
    const Value v = DICTVALUE(pair);
    rows.arr().push_back(make_array({DICTKEY(pair), Value(padl(text_of(at(v, 1)), 19)), Value(text_of(at(v, 2)))}));
  }
  return rows;
}

// The form of one assignment; false after Esc.
bool assignment_form(std::string& bank, std::string& standard, std::string& directory, bool adding) {
  // The fields edit shared cells, so the typed values are still there to be read back after
  // MYALERT answers 1; bank and directory start padded to their field widths (6 and 64).
  auto bank_cell = std::make_shared<Value>(Value(padr(bank, 6)));
  // An empty standard, as in a new assignment, starts the dropdown on the first standard name.
  auto standard_cell = std::make_shared<Value>(Value(standard.empty() ? APODPCNV().front() : standard));
  auto dir_cell = std::make_shared<Value>(Value(padr(directory, 64)));
  Value list = DDARNEW(1);
  // Each dropdown entry uses the standard name as both key and shown text, so the cell receives
  // the name itself.
  for (const auto& name : APODPCNV()) DDARADD(list, Value(name), Value(name));
  const Value standard_var = cell_block(standard_cell);
  // Assigning a standard to another bank is a new assignment, not a change.
  Value bank_pre = Value::block([adding](std::span<Value>) -> Value { return Value(adding); });
  Value fields = Value::array();
  fields.arr().push_back(
      ALERTGET(cell_block(bank_cell), "BANK", "XXXXXX", bank_pre, {}, Value("Numer banku: ")));
  fields.arr().push_back(BUTTONNEW(
      Value::block([list, standard_var](std::span<Value>) {
        return Value("   Standard: " + DDARDISPLAY(list, standard_var));
      }),
      Value::block([list, standard_var](std::span<Value> a) -> Value {
        if (BGet* b = a.empty() ? nullptr : as_get(a[0])) DDAREDIT(*b, list, standard_var);
        return {};
      }),
      {}, 0, 0, button::DropDown, {}, {}, standard_var.call()));
  fields.arr().push_back(ALERTGET(cell_block(dir_cell), "KATALOG", "@S40", {}, {},
                                  Value("Domyślny katalog eksportu: "_cp)));
  AlertArgs a;
  a.text = Value("Przypisanie standardu");
  a.choices = fields;
  // On any other answer the caller's strings stay as they were.
  if (MYALERT(a) != 1) return false;
  // The bank is padded to 6 again because registry keys are 6 characters; the directory is stored
  // without surrounding blanks.
  bank = padr(text_of(*bank_cell), 6);
  standard = text_of(*standard_cell);
  directory = std::string(alltrim(text_of(*dir_cell)));
  return true;
}

}  // namespace

// Every handler changes the registry in memory at once and rebuilds the rows; only leaving with a
// chosen row stores the file, and any other exit reads the file again.
void ABANKEWID() {
  ABANKINIT();
  Value rows = browse_rows();
  // Only the elements of `rows` are replaced, so the array given to the browse takes the new
  // contents.
  auto refill = [&rows] {
    Value fresh = browse_rows();
    rows.arr() = fresh.arr();
  };
  // The first handler argument is the 1-based row number; with 3 rows, 2 gives the bank of the
  // second row, while 0, 4 or a non-number gives an empty bank, which Del and Alt+P treat as
  // nothing to do.
  auto current_bank = [&rows](const Value& row) -> std::string {
    const long n = row.is_number() ? long(row.number()) : 0;
    return n >= 1 && size_t(n) <= rows.arr().size() ? text_of(at(rows.arr()[size_t(n - 1)], 1)) : std::string();
  };
  // With fewer than two arguments nothing is set.
  auto mark_refresh = [](std::span<Value> args) {
    if (args.size() > 1) args[1] = Value(true);
  };
  Value add = Value::block([&](std::span<Value> args) -> Value {
    std::string bank, standard, directory;
    if (!assignment_form(bank, standard, directory, true)) return {};
    // Only "Zastąpienie" lets ABANKPUT overwrite the existing pair; "Rezygnacja" or Esc keeps the
    // registry unchanged.
    if (auto existing = ABANKSCAN(bank)) {
      const std::string text = "Bank o numerze: " + bank + std::string(" ma już przypisany standard;"_cp) +
                               std::string("standard konwersji: ") + *existing + ".;" +
                               std::string("Kontynuacja spowoduje zastąpienie dotychczasowego;"_cp) +
                               std::string("standardu nowym.");
      if (ui_bridge::alert(text, {std::string("Zastąpienie"_cp), "Rezygnacja"}) != 1) return {};
    }
    ABANKPUT(bank, standard, directory);
    refill();
    mark_refresh(args);
    return {};
  });
  Value remove = Value::block([&](std::span<Value> args) -> Value {
    const std::string bank = current_bank(args.empty() ? Value() : args[0]);
    if (bank.empty()) return {};
    ABANKREMOVE(bank);
    refill();
    mark_refresh(args);
    return {};
  });
  Value change = Value::block([&](std::span<Value> args) -> Value {
    std::string bank = current_bank(args.empty() ? Value() : args[0]);
    if (bank.empty()) return {};
    // The form opens with the stored standard and directory of the current row.
    std::string standard = ABANKSCAN(bank).value_or(""), directory = ABANKPATHSCAN(bank).value_or("");
    if (!assignment_form(bank, standard, directory, false)) return {};
    ABANKPUT(bank, standard, directory);
    refill();
    mark_refresh(args);
    return {};
  });
  BrowseArgs a;
  a.columns = make_array({make_array({Value("Bank"), Value("1")}), make_array({Value("Standard"), Value("2")}),
                          make_array({Value("Katalog"), Value("3"), Value("@S50"), Value(), Value(), Value(50)})});
  a.title = make_array({Value("Standardy konwersji"), Value(),
                        Value("Ins-dopisanie Del-usunięcie Alt+P-zmiana   Enter-wyjście z zapisem"_cp)});
  Value handlers = make_array({make_array({Value(key::Ins), add}), make_array({Value(key::Del), remove}),
                               make_array({Value(key::alt_key('P')), change})});
  const long chosen = VANTABROWSE(a, rows, handlers);
  // A failed write only shows the alert; the changes stay in memory until the registry is read
  // again.
  if (chosen > 0) {
    if (!ABANKWRITE())
      ui_bridge::alert("Nie powiodło się zapisanie aktualnych;ustawień standardów konwersji,"_cp);
  } else {
    // Leaving without saving drops the changes made here.
    ABANKINIT();
  }
}

}  // namespace kpr
