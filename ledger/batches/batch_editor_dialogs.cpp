// The batch editor's dialogs: the batch dialog (booking month and
// identifier), the posting-order number and date, the line form with its
// checks, the line deletion form and the search form.
#include <memory>

#include "data/table_access.h"
#include "framework/data_sets/locking.h"
#include "framework/startup/startup.h"
#include "framework/users/users.h"
#include "ledger/batches/batch_directories.h"
#include "ledger/batches/batch_editor.h"
#include "ledger/batches/batch_editor_screen.h"
#include "ledger/ledger_codes.h"
#include "ledger/ledger_parameters.h"
#include "ledger/ledger_pickers.h"
#include "ledger/posting/posting.h"
#include "platform/console/console.h"
#include "platform/core/cp852.h"
#include "platform/core/functions.h"
#include "platform/core/number_format.h"
#include "platform/core/picture.h"
#include "platform/core/text_functions.h"
#include "platform/core/ui_bridge.h"
#include "platform/core/variables.h"
#include "platform/table/work_area.h"
#include "platform/text/mem.h"
#include "ui/screen/alert.h"
#include "ui/screen/screen.h"
#include "ui/forms/controls.h"
#include "ui/forms/field_checks.h"
#include "ui/forms.h"
#include "ui/forms/get.h"

namespace kpr {

namespace batch_screen {


// The amount picture is the text of the MEMWAR variable, or the default picture when that text is
// empty; the line form places its amount field by this picture's length.
std::string amount_picture() {
  const std::string p = text_of(vars::get("MEMWAR"));
  return p.empty() ? std::string("@Z 99,999,999,999.99") : p;
}

void wrong_data() { ui_bridge::alert(std::string("Wprowadzono błędne/niepełne dane!"_cp)); }

// Wraps a check over a field into a block. When the block is called without arguments, or its
// first argument is not a field, it answers true and the field is let go.
Value check_block(std::function<bool(BGet&)> check) {
  return Value::block([check = std::move(check)](std::span<Value> a) -> Value {
    BGet* g = a.empty() ? nullptr : as_get(a[0]);
    return Value(g ? check(*g) : true);
  });
}

// The fill becomes the field's value-callback cargo item, which is the field's Tab action; a value
// that is not a field gets nothing.
void on_tab(const Value& field, std::function<void(BGet&)> fill) {
  BGet* g = as_get(field);
  if (!g) return;
  g->cargo_item(kCargoValueCb) = Value::block([fill = std::move(fill)](std::span<Value> a) -> Value {
    if (BGet* f = a.empty() ? nullptr : as_get(a[0])) fill(*f);
    return {};
  });
}

// Runs the picker on an access to the field, then refreshes the field's buffer and display so the
// picked value shows. The picker's own answer is not looked at.
void picker(const Value& field, bool (*pick)(FieldAccess&)) {
  on_tab(field, [pick](BGet& g) {
    Value self = g.self();
    FieldAccess access = field_access(self);
    pick(access);
    g.update_buffer();
    g.display();
  });
}

// Hands back the same field, so a call can wrap a field as it is built.
Value help(const Value& field, std::string_view topic) {
  GETCARGOPREPARE(field, Value(topic));
  return field;
}

// False when the form ended with Escape or the last key was Esc; the caller then keeps none of the
// cells.
bool read_on_screen(const std::vector<Value>& fields) {
  Value form = Value::array();
  for (const Value& f : fields) form.arr().push_back(f);
  // Every attempt to leave a refused field checks it again.
  READMODAL(form, 0, 0, true);
  return last_form_exit_state() != exit_state::Escape && console().last_key() != key::Esc;
}

std::string month_digits(int m) { return STRMCFIN(m); }

}  // namespace batch_screen

using namespace batch_screen;

// --- The batch dialog ------------------------------------------------------------------

bool WEZ_NPACZ(Value& month, Value& identifier, bool ask, bool save) {
  // The months offered are the processing month's of the parameter file:
  // another workstation may have closed a month or the year while this
  // one waited for the batch's tables.
  if (ask && parameters_moved() != ParametersMoved::No) frame_header(Value(header_title()));
  // The offered months come from MEMMM as two-digit text. For "03" both "03" and "04" are offered;
  // for "12" only "12" is, because the comparison with "12" is a text comparison.
  const std::string processing = text_of(vars::get("MEMMM"));
  const int first = std::atoi(processing.c_str());
  std::vector<std::string> months{month_digits(first)};
  if (processing < "12") months.push_back(month_digits(first + 1));
  const std::string given = std::string(alltrim(text_of(month)));
  // A batch of the next month keeps it; any other starts on the processing
  // month, the one month offered in December included.
  int chosen = months.size() == 2 && given == months[1] ? 2 : 1;
  // The drop-down works on a 1-based index into the offered months, not on the month text.
  auto month_cell = std::make_shared<Value>(Value(chosen));
  // The identifier cell starts from PACZ_NR padded to 8, the width the identifier is stored at.
  auto id_cell = std::make_shared<Value>(Value(padr(text_of(vars::get("PACZ_NR")), 8)));
  if (ask) {
    // Each item shows the month as MCNUMPRAWD renders it and carries its place, 1 or 2, as the
    // value put into the cell.
    Value list = DDARNEW(chosen);
    for (size_t i = 0; i < months.size(); ++i)
      DDARADD(list, Value(MCNUMPRAWD(Value(months[i]))), Value(int(i + 1)));
    Value var = cell_block(month_cell);
    // The button's display block draws the list against the cell, and its edit block edits it
    // through the field it is handed.
    Value dd = BUTTONNEW(Value::block([list, var](std::span<Value>) { return Value(DDARDISPLAY(list, var)); }),
                         Value::block([list, var](std::span<Value> a) -> Value {
                           if (BGet* b = a.empty() ? nullptr : as_get(a[0])) DDAREDIT(*b, list, var);
                           return {};
                         }),
                         Value("FK_MCK_SIE"), 4, 10, button::DropDown);
    Value id = new_get(4, 43, cell_block(id_cell), "PACZ_NR", "@!");
    help(id, "FKP_NRPA");
    as_get(id)->post = check_block([](BGet& g) {
      const std::string entered(alltrim(text_of(g.var_get())));
      if (entered.empty()) {
        ui_bridge::alert(std::string("Pole musi być wypełnione!"_cp));
        return false;
      }
      // The identifier names the kept batch file when the batch is posted.
      if (!valid_batch_identifier(entered)) {
        ui_bridge::alert(batch_identifier_refused());
        return false;
      }
      return true;
    });
    // On Esc nothing below runs: no booking month, no identifier and no save.
    if (!read_on_screen({dd, id})) return false;
    // A cell that does not hold a number counts as the first month.
    chosen = month_cell->is_number() ? int(month_cell->number()) : 1;
  }
  const std::string dir = text_of(GETDIRPACZ());
  // The clamp keeps the index inside the offered months. For example, a chosen 2 when December
  // offers only "12" becomes 1, so "12" is booked.
  const std::string booking = months[size_t(std::clamp(chosen, 1, int(months.size())) - 1)];
  // PACZ_ variables are restored from PACZKA.MEM in the batch directory. The month check only runs
  // when the file was restored and nothing was asked.
  if (mem::restore(dir + "PACZKA.MEM", mem::Names::prefix("PACZ_")) && !ask) {
    // Without asking, a batch of another booking month is posted only when
    // the operator says so.
    const std::string in_batch = text_of(vars::get("PACZ_MCKS"));
    // A batch with no stored month, or with the same one, goes on without a question.
    if (!in_batch.empty() && in_batch != booking) {
      const std::string question = std::string("Miesiąc księgowania w paczce jest różny;od wybranego miesiąca księgowania.;Miesiąc w paczce: "_cp) +
                                   MCNUMPRAWD(Value(in_batch)) + ";" + std::string("Miesiąc wybrany: "_cp) +
                                   MCNUMPRAWD(Value(booking)) + ".";
      // "Rezygnacja" is the button highlighted first.
      std::vector<Value> args{Value(question), make_array({Value("Księgowanie"_cp), Value("Rezygnacja")}), Value(),
                              Value(2)};
      // Only the first button, "Księgowanie", goes on; any other answer returns before the booking
      // month is set.
      if (functions::call("MYALERT", std::span<Value>(args)).number() != 1) return false;
    }
  }
  // The booking month is set both as a variable and through the caller's argument.
  vars::set("PACZ_MCKS", Value(booking));
  month = Value(booking);
  if (ask) {
    // The identifier is trimmed and padded back to 8 before it is stored, and it is handed back
    // only when it was asked for.
    vars::set("PACZ_NR", Value(padr(alltrim(text_of(*id_cell)), 8)));
    identifier = vars::get("PACZ_NR");
  }
  // Saving writes all pacz_* variables, the booking month just set included.
  if (save) mem::save(dir + "PACZKA.MEM", "pacz_*");
  return true;
}

// --- The posting-order number and date ------------------------------------------------

namespace batch_screen {

// The cell starts as the number padded to 10. Tab picks from the posting-order table, and the
// caller's number changes only on confirm.
bool ask_order_number(std::string& number) {
  auto cell = std::make_shared<Value>(Value(padr(number, 10)));
  Value g = new_get(4, 64, cell_block(cell), "NRDOW", "@K@!");
  help(g, "FK_NRDOW");
  picker(g, TABDOWOD);
  as_get(g)->post = check_block([](BGet& f) {
    if (std::string(alltrim(text_of(f.var_get()))).empty()) {
      ui_bridge::alert(std::string("Numer PK nie może być pusty."_cp));
      return false;
    }
    return true;
  });
  if (!read_on_screen({g})) return false;
  number = padr(alltrim(text_of(*cell)), 10);
  return true;
}

// Tab puts in the end of the batch's booking month (PACZ_MCKS). The date is checked by SPR_DAT
// with false, and the caller's date changes only on confirm.
bool ask_order_date(Date& date) {
  auto cell = std::make_shared<Value>(Value(date));
  Value g = new_get(5, 7, cell_block(cell), "DATA_K", "@D");
  help(g, "FKP_DAT_K");
  on_tab(g, [](BGet& f) {
    f.var_put(Value(booking_month_end(vars::get("PACZ_MCKS"))));
    f.update_buffer();
    f.display();
  });
  as_get(g)->post = check_block([](BGet& f) { return SPR_DAT(f.var_get(), false); });
  if (!read_on_screen({g})) return false;
  date = cell->date();
  return true;
}

}  // namespace batch_screen

// --- The line form -------------------------------------------------------------------------

namespace batch_screen {

// With no KL area open every customer counts as known. With an index order active the symbol
// padded to 15 is sought; otherwise every record is scanned against the trimmed KLIENT, which
// moves KL's record pointer.
bool customer_known(const std::string& symbol) {
  const int area = table::area_of("KL");
  if (area <= 0) return true;
  table::Area& kl = table::area(area);
  if (kl.order() > 0) return kl.seek(Value(padr(symbol, 15)), false);
  for (kl.go_top(); !kl.eof(); kl.skip(1))
    if (std::string(alltrim(text_of(kl.get("KLIENT")))) == symbol) return true;
  return false;
}

// An empty or known symbol passes. For an unknown one, only the answer "Dopisanie" leads to
// adding; any other answer refuses the field.
bool check_customer(BGet& g) {
  const std::string symbol(alltrim(text_of(g.var_get())));
  if (symbol.empty() || customer_known(symbol)) return true;
  const int answer = ui_bridge::alert(std::string("W Kartotece Klientów brak Klienta "_cp) + symbol,
                             {std::string("Dopisanie"), std::string("Rezygnacja")});
  if (answer != 1) return false;
  // The symbol travels in the first argument so that the adding function can hand back a different
  // one there.
  std::vector<Value> args{Value(symbol), Value(std::string())};
  const int selected = table::current_area();
  // When RKB_DOP_KL does not exist, added stays false and the field is refused. The selected area
  // is put back whatever the call selected.
  const bool added = functions::exists("RKB_DOP_KL") && functions::call("RKB_DOP_KL", args).logical();
  table::select(selected);
  if (added && args[0].is_text()) {
    // A symbol handed back replaces the typed one, trimmed and cut to 15 characters.
    g.var_put(Value(padr(alltrim(args[0].text()).substr(0, 15), 15)));
    g.update_buffer();
  }
  return added;
}

Value add_form_field(std::vector<Value>& form, std::shared_ptr<Value> cell, const char* name, std::string picture,
                     std::string_view label, std::string_view topic, int row, int col, Value post) {
  Value g = ALERTGET(cell_block(std::move(cell)), name, std::move(picture), {}, std::move(post), Value(label), {},
                     Value(topic), {}, row, col);
  form.push_back(g);
  return g;
}

// The customer field stays at column 0 on row 1. The date and document on that row, and the
// description and remarks on rows 2 and 3, move `shift` columns right. The operation date is
// checked by SPR_DAT against the booking month.
void add_line_details(std::vector<Value>& form, const LineDetailCells& cells, const Value& month, int shift,
                      std::string document_picture) {
  Value customer = add_form_field(form, cells.customer, "r_klient", "@!", "Klient: ", "FKP_KLIENT", 1, 0,
                                  check_block(check_customer));
  picker(customer, TABKLIENT);
  Value date = add_form_field(form, cells.date, "r_data_op", "@D", "Data op.: ", "FKP_DAT_OP", 1, 24 + shift,
                              check_block([month](BGet& g) { return SPR_DAT(g.var_get(), true, month); }));
  operation_date_defaults(date, month);
  add_form_field(form, cells.document, "r_faktura", std::move(document_picture), "Dowód: "_cp, "FKP_IDENT", 1,
                 46 + shift, {});
  add_form_field(form, cells.text, "r_tresc", "@S60", " Opis: ", "FKP_TRESC", 2, shift, {});
  add_form_field(form, cells.remarks, "r_uwagi", "@S60", "Uwagi: ", "FKP_UWAGI", 3, shift, {});
}

// Confirmed only when MYALERT answers 1 and Esc was not the last key; the title tells adding from
// updating.
bool run_line_form(const std::vector<Value>& form, bool adding) {
  Value list = Value::array();
  for (const Value& f : form) list.arr().push_back(f);
  std::vector<Value> args{Value(adding ? "DOPISYWANIE POZYCJI:" : "AKTUALIZACJA POZYCJI:"), list};
  return functions::call("MYALERT", std::span<Value>(args)).number() == 1 && console().last_key() != key::Esc;
}

// The pre block fills an empty date with the month's default and always lets the field be entered.
// Tab overwrites any date with that default.
void operation_date_defaults(const Value& date, const Value& month) {
  as_get(date)->pre = Value::block([month](std::span<Value> a) -> Value {
    if (BGet* g = a.empty() ? nullptr : as_get(a[0]); g && g->var_get().date().empty()) {
      g->var_put(Value(US_DATA(month)));
      g->update_buffer();
    }
    return Value(true);
  });
  on_tab(date, [month](BGet& g) {
    g.var_put(Value(US_DATA(month)));
    g.update_buffer();
    g.display();
  });
}

}  // namespace batch_screen

namespace {

Value slot(Value& fields, size_t n) { return batch_field(fields, n); }

}  // namespace

// The customers table is opened as area 33 only if it was not open already, and the caller's
// selected area is restored either way.
bool PACZ_GET(Value& fields, bool adding) {
  const int selected = table::current_area();
  const bool customers_were_open = table::area_of("KL") > 0;
  if (!customers_were_open && !VANTOPEN(33)) {
    table::select(selected);
    return false;
  }
  table::select(selected);
  table::Area& lines = table::current();
  const std::string order = text_of(slot(fields, kSlotNumber));
  long number = 1;
  // An edited line keeps its number. A new line gets next_line_number of the order when the table
  // has any record, and 1 in an empty table.
  if (!adding) number = long(slot(fields, kSlotLine).number());
  else if (!lines.eof() || lines.reccount() > 0) number = next_line_number(order);
  const Value month = vars::get("PACZ_MCKS");
  Date op_date = slot(fields, kSlotOperationDate).date();
  // A new line starts on the month's default date unless MEMPOWT is set; a line with an empty date
  // always does.
  if ((adding && !vars::get("MEMPOWT").logical()) || op_date.empty()) op_date = US_DATA(month);

  // The cells take the field widths: number 6 digits, code cut or padded to the column code
  // length, amount 17 with 2 decimals, customer 15, document 25, description and remarks 60.
  auto c_number = std::make_shared<Value>(Value::num(double(number), 0, 6));
  const int dlk = column_code_length();
  auto c_code = std::make_shared<Value>(Value(padr(text_of(slot(fields, kSlotCode)).substr(0, size_t(dlk)), dlk)));
  auto c_amount = std::make_shared<Value>(Value::num(slot(fields, kSlotAmount).number(), 2, 17));
  auto c_customer = std::make_shared<Value>(Value(padr(text_of(slot(fields, kSlotCustomer)).substr(0, 15), 15)));
  auto c_date = std::make_shared<Value>(Value(op_date));
  auto c_document = std::make_shared<Value>(Value(padr(text_of(slot(fields, kSlotDocument)), 25)));
  auto c_text = std::make_shared<Value>(Value(padr(text_of(slot(fields, kSlotDescription)), 60)));
  auto c_remarks = std::make_shared<Value>(Value(padr(text_of(slot(fields, kSlotRemarks)), 60)));

  std::vector<Value> form;
  auto field = [&](std::shared_ptr<Value> cell, const char* name, std::string picture, std::string_view label,
                   std::string_view topic, int row, int col, Value post) {
    return add_form_field(form, std::move(cell), name, std::move(picture), label, topic, row, col, std::move(post));
  };
  field(c_number, "r_nrpoz", "999999", "Lp: ", "FKP_NRPOZ", 0, 4, check_block([](BGet& g) {
          return g.var_get().number() > 0;
        }));
  // The code's column shrinks as the code length grows: for a length of 5 it is (36−5)−5 = 26, and
  // for 12 it is 24−0 = 24.
  Value code = field(c_code, "r_konto", "@K " + std::string(size_t(dlk), '#'), "Kolumna: ", "FKP_KONTO", 0,
                     (36 - dlk) - std::max(0, 10 - dlk), check_block([](BGet& g) { return F_KONTO(g); }));
  picker(code, TABKONTO);
  const std::string picture = amount_picture();
  // The amount field ends at column 59. With the default picture of 20 characters it starts at
  // column 39.
  field(c_amount, "r_wartosc", picture, "Wartość: "_cp, "FKP_WAR", 0, 59 - int(alltrim(picture).size()),
        check_block([](BGet& g) {
          // An amount the table cannot hold would be lost when written.
          if (!batch_amount_fits(g.var_get().number())) {
            wrong_data();
            return false;
          }
          return OK_WART(g.var_get());
        }));
  // The details move one column right, and the document is edited 14 characters wide.
  add_line_details(form, {c_customer, c_date, c_document, c_text, c_remarks}, month, 1, "@K@!S14");
  const bool ok = run_line_form(form, adding);
  // Area 33 is closed before the outcome is looked at, so a cancelled form closes it too, but only
  // when it was opened here.
  if (!customers_were_open) VANTCLOSE(Value(33));
  table::select(selected);
  if (!ok) return false;
  // The descriptor changes only on confirm. The code is padded to 13 and the customer to 50, and
  // the current user is stamped on the line.
  set_batch_field(fields, kSlotLine, Value(c_number->number()));
  set_batch_field(fields, kSlotCode, Value(padr(text_of(*c_code), 13)));
  set_batch_field(fields, kSlotAmount, Value(c_amount->number()));
  set_batch_field(fields, kSlotDate, *c_date);
  set_batch_field(fields, kSlotDocument, *c_document);
  set_batch_field(fields, kSlotDescription, *c_text);
  set_batch_field(fields, kSlotUser, Value(USER_STR()));
  set_batch_field(fields, kSlotCustomer, Value(padr(alltrim(text_of(*c_customer)), 50)));
  set_batch_field(fields, kSlotRemarks, *c_remarks);
  return true;
}

// --- The line deletion --------------------------------------------------------------------

namespace batch_screen {

// The summary shows each field as the line holds it; only the second button, "OK", goes on to
// delete.
bool KAS_PA(Value& fields) {
  table::Area& t = table::current();
  const std::string order = text_of(slot(fields, kSlotNumber));
  const double line = slot(fields, kSlotLine).number();
  auto row = [](std::string_view label, const std::string& value) { return std::string(label) + value; };
  std::string text = std::string("KASOWANIE POZYCJI:;") + row("Lp: ", str(line, 6)) + ";" +
                     row("Kolumna: ", K2S(text_of(slot(fields, kSlotCode)))) + ";" +
                     row("Wartość: "_cp, transform(slot(fields, kSlotAmount), amount_picture())) + ";" +
                     row("Klient: ", text_of(slot(fields, kSlotCustomer)).substr(0, 15)) + ";" +
                     row("Data operacji: ", transform(slot(fields, kSlotDate), "@D")) + ";" +
                     row("Dowód księg.: "_cp, text_of(slot(fields, kSlotDocument)).substr(0, 14)) + ";" +
                     row("Opis: ", text_of(slot(fields, kSlotDescription)).substr(0, 30)) + ";" +
                     row("Uwagi: ", text_of(slot(fields, kSlotRemarks)));
  if (ui_bridge::alert(text, {"Przerwij", "OK"}) != 2) return false;
  // The shown record is kept because the pointer is put back on it once the file lock is held, and
  // it is then checked there.
  const uint32_t shown = t.recno();
  if (!LOCKFILE(true)) return false;
  t.go_to(shown);
  // Another workstation may have removed or renumbered the line meanwhile.
  if (t.deleted() || t.get("NRDOW").text() != padr(order, 10) || t.get("NR_POZ").number() != line) {
    // On a mismatch the lock is dropped and the pointer goes back to the shown record; nothing is
    // deleted.
    t.unlock();
    ui_bridge::alert(std::string("Pozycja już została skasowana z innego stanowiska."_cp));
    t.go_to(shown);
    return false;
  }
  // After deleting, the pointer moves one record forward, the change is committed and only then is
  // the lock released.
  t.delete_record();
  t.skip(1);
  t.commit();
  t.unlock();
  return true;
}

}  // namespace batch_screen

// --- The search -------------------------------------------------------------------------------

bool SZUK_EWP() {
  // The blank cells are 5, 25 and 10 wide, matching the code picture and the document and order
  // fields.
  auto code = std::make_shared<Value>(Value(std::string(5, ' ')));
  auto document = std::make_shared<Value>(Value(std::string(25, ' ')));
  auto order = std::make_shared<Value>(Value(std::string(10, ' ')));
  // The three fields stack on rows 0 to 2 of one dialog; the code and the PK symbol have Tab
  // pickers.
  Value c = ALERTGET(cell_block(code), "KONTO", "@K #####", {}, {}, Value("Podaj numer  kolumny: "), {},
                     Value("FK_KONTO"), {}, 0, 0);
  picker(c, TABKONTO);
  Value d = ALERTGET(cell_block(document), "FAKTURA", "@K@!", {}, {}, Value("i/lub dowód księgowy: "_cp), {},
                     Value("FK_SFAKT"), {}, 1, 0);
  Value o = ALERTGET(cell_block(order), "NRDOW", "@K@!", {}, {}, Value("     i/lub symbol PK: "), {},
                     Value("FK_NRDOW"), {}, 2, 0);
  picker(o, TABDOWOD);
  std::vector<Value> args{Value("Parametry wyszukiwania"), make_array({c, d, o})};
  if (functions::call("MYALERT", std::span<Value>(args)).number() != 1 || console().last_key() == key::Esc)
    return false;
  const std::string k(alltrim(text_of(*code))), f(alltrim(text_of(*document))), n(alltrim(text_of(*order)));
  // With all three empty, nothing is searched and no alert is shown.
  if (k.empty() && f.empty() && n.empty()) return false;
  // All three trimmed values go to the search, empty ones included; "Brak pozycji" follows only
  // when it finds nothing.
  if (find_batch_line(k, f, n)) return true;
  ui_bridge::alert("Brak pozycji");
  return false;
}

}  // namespace kpr
