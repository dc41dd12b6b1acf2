// The column register screen: the codes of the book's columns with their
// names, added and renamed on the form register; a code leaves only while
// nothing has been booked on it.
#include <algorithm>
#include <memory>

#include "data/table_access.h"
#include "framework/data_sets/locking.h"
#include "ledger/archive_years.h"
#include "ledger/columns/column_printouts.h"
#include "ledger/columns/column_screens.h"
#include "ledger/ledger_codes.h"
#include "ledger/ledger_pickers.h"
#include "ledger/ledger_tables.h"
#include "ledger/reference_screen.h"
#include "ledger/tax/register_sums.h"
#include "platform/console/console.h"
#include "platform/core/cp852.h"
#include "platform/core/functions.h"
#include "platform/core/picture.h"
#include "platform/core/text_functions.h"
#include "platform/core/ui_bridge.h"
#include "platform/core/variables.h"
#include "platform/table/work_area.h"
#include "ui/forms/field_checks.h"
#include "ui/registers/form_register.h"
#include "ui/forms.h"
#include "ui/forms/get.h"
#include "ui/registers/register_dispatcher.h"
#include "ui/screen/screen.h"

namespace kpr {

namespace {

namespace cs = column_screens;
namespace rs = reference_screen;

// Positions in the form's field list: the code is field 1 and the name field 2, as read and
// written through field_value and set_field_value.
enum : size_t { kCode = 1, kName = 2 };

// The name column, kept for the screen's life.
int g_name_column = 18;

// The name column starts at 18 at the least and moves right for longer codes. A code length of 10
// gives 2 + 2*8 + 3 = 21, while a length of 8 gives 17 and so stays at 18.
int name_column() { return std::max(18, 2 + 2 * (column_code_length() - 2) + 3); }

std::string trimmed(const Value& v) { return std::string(alltrim(text_of(v))); }
// Every space is dropped, inner ones too, before the code is handed to KONTONOTEXIST.
std::string without_blanks(std::string_view s) {
  std::string out;
  for (char c : s)
    if (c != ' ') out += c;
  return out;
}

// A register row whose code is exactly the text.
bool code_exists(std::string_view code) {
  table::Area& k = table::area(kpr_table::ColumnRegister);
  const uint32_t here = k.recno();
  const int order = k.order();
  // Order 1 is used for the search. The caller's order and record are put back at the end, so
  // callers keep their position.
  k.set_order(1);
  const std::string wanted(alltrim(code));
  bool found = false;
  // The seek is soft, so it may land on a longer code that shares the prefix. The walk goes on
  // while codes still start with the wanted text, and only an exact trimmed match counts.
  for (k.seek(Value(wanted), true); !k.eof() && trimmed(k.get("KONTO")).starts_with(wanted); k.skip(1))
    if (trimmed(k.get("KONTO")) == wanted) {
      found = true;
      break;
    }
  k.set_order(order);
  k.go_to(here);
  return found;
}

// The typed code is padded with zeros up to the code length. With length 6, "12" becomes "120000".
// The number of zeros comes from the right-trimmed text, and a code that is already too long gets
// none.
std::string completed_code(std::string_view typed) {
  const std::string t(rtrim(typed));
  const int length = column_code_length();
  return std::string(alltrim(t)) + std::string(size_t(std::max(0, length - int(t.size()))), '0');
}

// Reads a row's form at `row`. Mode 1 is adding: the code is asked and the name starts blank.
// Otherwise only the name is asked, prefilled from `fields`. The values sit in shared cells, so
// the get blocks and the write-back below see the same Value. When read_form is abandoned, false
// comes back and `fields` is unchanged.
bool register_form(int row, int mode, Value& fields) {
  const int length = column_code_length();
  auto code = std::make_shared<Value>(std::string(size_t(length), ' '));
  auto name = std::make_shared<Value>(mode == 1 ? std::string(50, ' ') : padr(text_of(rs::field_value(fields, kName)), 50));
  std::vector<Value> gets;
  if (mode == 1) {
    // The picture puts two digits, a dash, then the rest of the digits. Length 6 gives "@R
    // ##-####".
    Value code_get = new_get(row, 2, cell_block(code), "r_Konto", "@R ##-" + std::string(size_t(std::max(0, length - 2)), '#'));
    as_get(code_get)->post = Value::block([code](std::span<Value>) {
      // The checks run in order: an empty code, then an exact duplicate of the typed text, then a
      // duplicate once the code is completed with zeros.
      if (trimmed(*code).empty()) {
        ui_bridge::alert("Pole musi być wypełnione!"_cp);
        return Value(false);
      }
      if (code_exists(trimmed(*code))) {
        ui_bridge::alert("Powtórzenie wartości pola!"_cp);
        return Value(false);
      }
      // The code is stored completed with zeros: one that exists so is
      // refused here, where what was typed stays for correcting.
      if (code_exists(completed_code(text_of(*code)))) {
        ui_bridge::alert(std::string("Ta kolumna już istnieje!"_cp));
        return Value(false);
      }
      return Value(true);
    });
    // The value callback. When the second argument is true, the get undoes its edit. Otherwise a
    // code chosen through TABDEFPLK is padded with zeros to the code length. The register is
    // selected again in either case, so the form keeps working on it.
    as_get(code_get)->cargo_item(kCargoValueCb) = Value::block([length](std::span<Value> a) -> Value {
      if (a.empty()) return {};
      Value f = a[0];
      if (a.size() > 1 && a[1].logical()) {
        if (BGet* b = as_get(f)) b->undo();
        return {};
      }
      FieldAccess access = field_access(f);
      if (TABDEFPLK(access)) {
        const std::string chosen(alltrim(text_of(access.get())));
        access.set(Value(padr(chosen, length, '0')));
      }
      table::select(kpr_table::ColumnRegister);
      return {};
    });
    gets.push_back(code_get);
  }
  // A column without a name means nothing on the prints and screens.
  Value name_get = new_get(row, g_name_column, cell_block(name), "r_nazwa", std::string(50, 'X'));
  as_get(name_get)->post = Value::block([name](std::span<Value>) {
    if (!trimmed(*name).empty()) return Value(true);
    ui_bridge::alert("Pole musi być wypełnione!"_cp);
    return Value(false);
  });
  gets.push_back(name_get);
  if (!rs::read_form(gets)) return false;
  // Only an added code is written back, completed with zeros and padded to 13 characters. A
  // changed row keeps its code and takes only the new name.
  if (mode == 1) rs::set_field_value(fields, kCode, Value(padr(completed_code(text_of(*code)), 13)));
  rs::set_field_value(fields, kName, *name);
  return true;
}

// Before the engine writes an added row: a code completed with zeros that
// exists already leaves the added record blank and deleted for the next
// add, and nothing is written.
bool added_code_is_new(const Value& fields) {
  table::Area& k = table::area(kpr_table::ColumnRegister);
  const uint32_t added = k.recno();
  const std::string code = trimmed(rs::field_value(fields, kCode));
  if (!code_exists(code)) {
    k.go_to(added);
    return true;
  }
  ui_bridge::alert(std::string("Ta kolumna już istnieje!"_cp));
  k.go_to(added);
  // Cleared, deleted and committed, the record can be taken again by the next add, since the form
  // reuses deleted records.
  if (k.lock_record(added, true)) {
    CZYSCREK();
    k.delete_record();
    k.commit();
    k.unlock_record(added);
  }
  k.set_order(1);
  k.seek(Value(code), false);
  return false;
}

}  // namespace

// Reasons are joined with ";" and shown as lines of the alert. A non-zero opening balance or
// non-zero debit or credit turnover before the processing month (from MEMMM) is checked first,
// compared in whole grosze. Entries in the book are looked for only when both are zero.
std::string register_row_deletion_reasons() {
  table::Area& k = table::area(kpr_table::ColumnRegister);
  const RegisterRow row = current_register_row();
  const int month = MCFIN(text_of(vars::get("MEMMM")));
  std::string reasons;
  if (row.bown.grosze() != 0 || row.boma.grosze() != 0)
    reasons += "Niezerowy bilans otwarcia    :;  Wn = " + N2SFK(Value(row.bown.to_double())) + "   Ma = " +
               N2SFK(Value(row.boma.to_double())) + ";";
  const Money wn = debit_before(row, month), ma = credit_before(row, month);
  if (wn.grosze() != 0 || ma.grosze() != 0)
    reasons += std::string("Niezerowe obroty narastające :;  Wn = "_cp) + N2SFK(Value(wn.to_double())) + "   Ma = " +
               N2SFK(Value(ma.to_double())) + ";";
  if (reasons.empty()) {
    const uint32_t here = k.recno();
    // The lookup may move the selection and the record, so both are put back before the answer is
    // used.
    const bool booked = !KONTONOTEXIST(without_blanks(text_of(k.get("KONTO"))));
    table::select(kpr_table::ColumnRegister);
    k.go_to(here);
    if (booked) reasons = "Zapisy na tę kolumnę występują już w księdze."_cp;
  }
  return reasons;
}

bool KAS_BO() {
  table::Area& k = table::area(kpr_table::ColumnRegister);
  const std::string reasons = register_row_deletion_reasons();
  if (reasons.empty()) return true;
  // The box names the code in quotes, then lists each reason.
  ui_bridge::alert(std::string("Nie można skasować kolumny \""_cp) + trimmed(k.get("KONTO")) + "\".;" + reasons);
  return false;
}

void BO_BORDER(std::span<Value> a) {
  // The labels are set only when the label slot was passed.
  if (a.size() > 1) a[1] = make_array({Value("Kolumna"), Value("Nazwa kolumny")});
}

void column_screens::register_row_hooks() {
  // The register is selected again after the check, and the answer goes back in the third
  // argument.
  BLCHANGE(Value(form_event::Delete), cs::hook([](std::span<Value> a) {
             const bool may = KAS_BO();
             table::select(kpr_table::ColumnRegister);
             if (a.size() > 2) a[2] = Value(may);
           }));
  BLCHANGE(Value(form_event::Find), cs::hook([](std::span<Value> a) {
             // Both name arguments are upper-cased, so the name search ignores case.
             const bool picked = cs::find_row("KSO", "upper(KSO->nazwa)", "upper(KSO->nazwa)");
             if (a.size() > 2) a[2] = Value(picked);
           }));
}

void FK_KONTA() {
  // Both tables must open from the archive; otherwise the screen does not run.
  if (!ARCHOPEN(kpr_table::ColumnRegister) || !ARCHOPEN(kpr_table::ColumnDefinitions)) return;
  // NT and the print actions are declared for the screen's run only and are released when `names`
  // leaves scope at return.
  PrivateScope names;
  names.declare("NT", Value("KO"));
  // "Wydrukuj" opens the output menu over the register's list.
  names.declare("CZYM_DRUK", column_printout_action(ColumnPrintout::Register, false));
  names.declare("CZYM_PRZEG", column_printout_action(ColumnPrintout::Register, true));
  EWGRDESCRIPT();
  console().clear(2, 0, 23, 79);
  // Standard printing is switched off on open. Command-bar item 7, the seventh topic "EWKS_ROZNE",
  // is taken off the bar.
  BLCHANGE(Value(form_event::Open), cs::hook([](std::span<Value>) { SETSTDPRINT(Value(false)); }),
           cs::open_action(kpr_table::ColumnRegister, {7}));
  BLCHANGE(Value(form_event::Assign), cs::hook([](std::span<Value> a) {
             // Worked out again on every Assign, so Draw, Display and the form all use the same
             // name column.
             g_name_column = name_column();
             if (a.size() > 1) a[1] = make_array({form_field("KONTO", 2), form_field("NAZWA", g_name_column)});
             if (a.size() > 2) a[2] = Value(false);
           }));
  BLCHANGE(Value(form_event::Draw), Value(), cs::hook([](std::span<Value>) {
             cs::frame("KOLUMNY KSIĘGI"_cp);
             Console& c = console();
             c.write(4, 2, "Kolumna-podział"_cp);
             c.write(4, g_name_column, "Nazwa");
           }));
  BLCHANGE(Value(form_event::Display), Value(), cs::hook([](std::span<Value> a) {
             if (a.size() < 3) return;
             const int row = to_int(a[1].number());
             table::Area& k = table::area(kpr_table::ColumnRegister);
             const Value code = k.get("KONTO");
             Console& c = console();
             // The code is shown through its mask and cut to end three columns before the name.
             c.write(row, 2, padr(code_in_mask(text_of(code), PIS_PICT(code)), g_name_column - 3));
             c.write(row, g_name_column, padr(text_of(k.get("NAZWA")), 78 - g_name_column));
           }));
  BLCHANGE(Value(form_event::Get), Value(), cs::hook([](std::span<Value> a) {
             if (a.size() < 5) return;
             Value list = a[3];
             // The arguments are the row, the mode, the field list (copied, then written back) and
             // the result slot.
             a[4] = Value(register_form(to_int(a[1].number()), to_int(a[2].number()), list));
             a[3] = list;
           }));
  cs::paging_and_close_hooks();
  cs::register_row_hooks();
  BLCHANGE(Value(form_event::Replace), cs::hook([](std::span<Value> a) {
             // Only mode 1, adding, is checked for a duplicate code.
             if (a.size() > 3 && a[1].is_number() && a[1].number() == 1) a[3] = Value(added_code_is_new(a[2]));
           }));
  BLCHANGE(Value(form_event::Order), cs::hook(BO_BORDER));
  cs::run({kpr_table::ColumnRegister,
           {"EWKS_SZUKAJ", "EWKS_NASTEP", "EWKS_POPRZED", "EWKS_DOPISZ", "EWKS_AKTUAL", "EWKS_KASUJ", "EWKS_ROZNE",
            "EWKS_WYDRUK", "EWKS_KAS_RR", "EWKS_ZAKONCZ"}});
  DBCLOSEANY();
}

void register_column_screen_functions() {
  // The screen's entry points are registered by name. SPR_BO's totals are dropped and true is
  // returned.
  functions::add("DEFSUBSYNT", [](std::span<Value>) -> Value {
    DEFSUBSYNT();
    return {};
  });
  functions::add("FK_KONTA", [](std::span<Value>) -> Value {
    FK_KONTA();
    return {};
  });
  functions::add("KAS_BO", [](std::span<Value>) -> Value { return Value(KAS_BO()); });
  functions::add("BO_BORDER", [](std::span<Value> a) -> Value {
    BO_BORDER(a);
    return {};
  });
  functions::add("FK_BILO", [](std::span<Value>) -> Value {
    FK_BILO();
    return {};
  });
  functions::add("SPR_BO", [](std::span<Value>) -> Value {
    SPR_BO();
    return Value(true);
  });
}

}  // namespace kpr
