// The conversations with a customer (RO) and the history of contacts with
// it (HI): one screen row per entry under the customer's values.
#include <memory>

#include "data/field_width.h"
#include "data/table_access.h"
#include "framework/data_sets/locking.h"
#include "platform/console/console.h"
#include "platform/core/builtins.h"
#include "platform/core/cp852.h"
#include "platform/core/dates.h"
#include "platform/core/functions.h"
#include "platform/core/text_functions.h"
#include "platform/core/ui_bridge.h"
#include "platform/core/variables.h"
#include "platform/table/work_area.h"
#include "print/reports/line_report.h"
#include "print/reports/output_menu.h"
#include "registers/contacts/contacts.h"
#include "registers/contacts/customer_subregister.h"
#include "registers/customer_printouts.h"
#include "registers/customer_register.h"
#include "registers/customers_table.h"
#include "ui/forms.h"
#include "ui/forms/field_checks.h"
#include "ui/forms/get.h"
#include "ui/registers/list_register.h"
#include "ui/registers/register_dispatcher.h"
#include "ui/screen/alert.h"
#include "ui/screen/screen.h"

namespace kpr {

namespace {

using Args = std::span<Value>;
using contacts::current_customer;
using contacts::kContactPersons;

// The row buffer's elements.
enum : size_t { Symb = 1, Skrot, Data, Nazwisko, NrUzytk, Zmienil };
// Maps each buffer index to its table field. All six are read in US_ROHI and written in RP_ROHI.
constexpr const char* kBufferFields[] = {"", "SYMB", "SKROT", "DATA", "NAZWISKO", "NR_UZYTK", "ZMIENIL"};

// Only "RO" is the conversations. Any other name, "HI" included, is treated as the contact
// history.
bool talks(const std::string& name) { return name == "RO"; }
int table_of(const std::string& name) {
  return talks(name) ? customer_table::Conversations : customer_table::ContactHistory;
}
// NT is declared by run_subregister as the register's short name. It is how callbacks shared by RO
// and HI tell which one is running.
std::string short_name() { return text_of(vars::get("NT")); }

std::string date_text(const Value& v) { return v.is_date() ? dtoc(v.date()) : std::string(); }

// The rows, the form and the printouts have room for eight characters of
// a date: the year in two digits, whatever the format otherwise says.
std::string short_date(const Value& v) {
  // in_short is held only for the dtoc call, so the date text comes out eight characters wide.
  TwoDigitYears in_short;
  return date_text(v);
}

std::string heading(const std::string& name) {
  return talks(name) ? std::string("Data     Skrócona treść rozmowy                   Osoba           Sym Pr Zm"_cp)
                     : std::string("Data     Skrócona treść kontaktu                  Osoba           Sym Pr Zm"_cp);
}

std::string register_title(const std::string& name) {
  return talks(name) ? std::string("EWIDENCJA ROZMÓW Z KLIENTEM"_cp)
                     : std::string("EWIDENCJA KONTAKTÓW Z KLIENTEM: "_cp) + std::string(alltrim(current_customer()));
}

// The customer's values of rows 4 to 11, highlighted: the name lines in
// full, no tax id, branch description or country code.
void draw_customer() {
  // Nothing is drawn when KL is not open. Past eof each field is drawn empty.
  const int n = table::area_of("KL");
  if (n <= 0) return;
  table::Area& k = table::area(n);
  Console& c = console();
  const Attr attr = public_attr("C_I", "N/W");
  auto put = [&](int row, int col, const std::string& text) { c.write(row, col, text, attr); };
  auto field = [&](const char* name) { return k.eof() ? std::string() : text_of(k.get(name)); };
  put(4, 10, field("KLIENT"));
  put(5, 29, field("BRANZA"));
  put(5, 64, field("CENTRALA"));
  put(7, 8, field("NAZWA1"));
  put(8, 8, field("NAZWA2"));
  put(9, 8, field("NAZWA3"));
  put(10, 8, field("KOD_POCZ"));
  put(10, 26, field("MIASTO"));
  put(10, 57, field("KRAJ"));
  put(11, 8, field("ULICA"));
}

// Six elements, one for each index from Symb (1) to Zmienil (6).
Value new_buffer() { return Value::array(size_t(6)); }

// --- Callbacks -------------------------------------------------------------

Value STR_ROHI(Args a) {
  contacts::start_common();
  if (a.size() >= 4) a[3] = new_buffer();
  return {};
}

Value NAG_ROHI(Args) {
  const std::string name = short_name();
  Console& c = console();
  RAMA(Value(register_title(name)));
  draw_customer();
  // The boxes share row 14, where the second box's tee corners join the two. Row 13 carries the
  // heading, and the list starts below on row 15, the top that run_subregister gives RO and HI.
  c.box(12, 0, 14, 79, "┌─┐│┘─└│"_cp, c.standard());
  c.box(14, 0, 23, 79, "├─┤│┘─└│"_cp, c.standard());
  c.write(13, 1, heading(name), c.standard());
  return {};
}

Value DS_ROHI(Args a) {
  // The arguments are laid out as in DS_KLOS: a1 is the row and a3 whether it is highlighted.
  const int row = to_int(arg(a, 1).number());
  const bool lit = arg(a, 3).logical();
  table::Area& t = table::current();
  Console& c = console();
  const Attr attr = lit ? public_attr("C_I", "N/W") : c.standard();
  // The history's title names the customer: a page drawn from its top
  // may be another customer's after PgDn or PgUp.
  if (short_name() == "HI" && !lit && row == to_int(vars::get("X_WP").number()))
    frame_header(Value(register_title("HI")));
  // The 78-character line is filled at 1-based columns, and place stops at its end. Example:
  // place(74, "12345") fills columns 74 to 78, and a sixth character would be dropped.
  std::string line(78, ' ');
  auto place = [&](size_t col, const std::string& text) {
    for (size_t i = 0; i < text.size() && col - 1 + i < line.size(); ++i) line[col - 1 + i] = text[i];
  };
  if (!t.eof()) {
    place(1, short_date(t.get("DATA")));
    place(10, text_of(t.get("SKROT")));
    // The name is cut and padded to exactly 15 characters, columns 51 to 65, the width the @S15
    // name field edits at column 51.
    place(51, padr(left(upper852(text_of(t.get("NAZWISKO"))), 15), 15));
    place(67, text_of(t.get("SYMB")));
    place(71, text_of(t.get("NR_UZYTK")));
    place(74, text_of(t.get("ZMIENIL")));
  }
  // Past eof the line stays blank and clears the row.
  c.write(row, 1, line, attr);
  return {};
}

Value US_ROHI(Args a) {
  if (a.size() < 4) return {};
  Value b = new_buffer();
  if (arg(a, 1).text() == "D") {
    // A new row starts with Skrot 40 spaces wide, Symb 3 wide, today's date, a name blank at the
    // table's width (30 as the fallback) and this user as NR_UZYTK. ZMIENIL starts empty.
    at_ref(b, Skrot) = Value(std::string(40, ' '));
    at_ref(b, Symb) = Value(std::string(3, ' '));
    at_ref(b, Data) = Value(today());
    at_ref(b, Nazwisko) = Value(contacts::blank_of(table_of(short_name()), "NAZWISKO", 30));
    at_ref(b, NrUzytk) = Value(contacts::user_number());
    at_ref(b, Zmienil) = Value(std::string());
  } else {
    table::Area& t = table::current();
    for (size_t e = Symb; e <= Zmienil; ++e) at_ref(b, e) = t.get(kBufferFields[e]);
    // On an edit, ZMIENIL is overwritten with the current user, so every write through RP_ROHI
    // records who changed the row.
    at_ref(b, Zmienil) = Value(contacts::user_number());
  }
  a[3] = b;
  return {};
}

Value element_block(Value buffer, size_t e) {
  return Value::block([buffer, e](Args a) mutable -> Value {
    Value& v = at_ref(buffer, e);
    if (!a.empty()) v = a[0];
    return v;
  });
}

// Leaving the name with a person the customer does not have offers to add
// the person; the name the person's form ends with stays in the field.
Value name_check() {
  return Value::block([](Args a) -> Value {
    BGet* g = a.empty() ? nullptr : as_get(a[0]);
    // The check always answers true, so it never holds the cursor. It stays quiet during
    // validate_all and for a blank name.
    if (!g || form_engine::validate_all()) return Value(true);
    const std::string name(rtrim(text_of(g->var_get())));
    if (alltrim(name).empty()) return Value(true);
    table::Area& persons = table::area(kContactPersons);
    if (!persons.used()) return Value(true);
    // The record and the order of KLOS are saved and restored around the seek, so other users of
    // the table find it as they left it.
    const uint32_t here = persons.recno();
    const int order = persons.order();
    persons.set_order(1);
    // The key is the customer plus the upper-cased name, so a name typed in lower case still finds
    // the person.
    const bool known = persons.seek(Value(current_customer() + upper852(name)), false);
    persons.set_order(order);
    persons.go_to(here);
    if (known) return Value(true);
    // Answer 1 is the first button. The name that NOWYKLOS answers goes into the field even when
    // the person was not saved.
    if (ui_bridge::alert("Nieznane nazwisko;Czy dopisać nową osobę do kontaktu?"_cp, {"TAK", "NIE"}) == 1) {
      g->var_put(Value(NOWYKLOS(name)));
      g->display();
    }
    return Value(true);
  });
}

Value GT_ROHI(Args a) {
  const int row = to_int(arg(a, 1).number());
  const std::string name = short_name();
  Value buffer = a.size() >= 4 && a[3].is_array() ? a[3] : new_buffer();
  // The fields sit on the list row at the columns DS_ROHI draws: date at 1, short text at 10, name
  // at 51, symbol at 67. NR_UZYTK and ZMIENIL are not edited here.
  Value name_field = ALERTGET(element_block(buffer, Nazwisko), "NAZWISKO", "@S15!", {}, name_check(), {}, {},
                              Value("RONAZWISKO"), {}, row, 51);
  // The block given to GETCARGOPREPARE calls PODKLOS on the field, so a person can be picked from
  // the customer's list.
  GETCARGOPREPARE(name_field, Value("RONAZWISKO"), {}, {}, {}, Value::block([](Args f) -> Value {
                    if (!f.empty()) functions::call("PODKLOS", f);
                    return {};
                  }));
  const Value form = make_array({
      ALERTGET(element_block(buffer, Data), "DATA", "@D", {}, {}, {}, {}, Value("RODATA"), {}, row, 1),
      ALERTGET(element_block(buffer, Skrot), "SKROT", "", {}, {}, {}, {}, Value("ROSKROT"), {}, row, 10),
      name_field,
      ALERTGET(element_block(buffer, Symb), "SYMB", "", {}, {}, {}, {}, Value("ROSYMB"), {}, row, 67),
  });
  // Tab, Ctrl+F1 and Alt+F1 get nil actions during READMODAL. in_short stays alive through the
  // read, so the @D date is edited with a two-digit year.
  const Value saved_keys = SAVESETKEY({key::Tab, key::CtrlF1, key::AltF1}, Value());
  TwoDigitYears in_short;
  READMODAL(form);
  RESTSETKEY(saved_keys);
  // The buffer goes back however READMODAL ended.
  if (a.size() >= 4) a[3] = buffer;
  return {};
}

Value RP_ROHI(Args a) {
  const Value buffer = arg(a, 4);
  if (!buffer.is_array()) return {};
  table::Area& t = table::current();
  const int n = table::area_of("KL");
  // KLIENT and BRANZA come from KL only when it is open and positioned. The six buffer fields are
  // written in every case.
  if (n > 0 && !table::area(n).eof()) {
    t.put("KLIENT", table::area(n).get("KLIENT"));
    t.put("BRANZA", table::area(n).get("BRANZA"));
  }
  for (size_t e = Symb; e <= Zmienil; ++e) t.put(kBufferFields[e], at(buffer, e));
  return {};
}

// The change-register entries of a write: a new row names SKROT only; a
// change names each of its four edited fields that differs, padded to 8.
Value RZ_ROHI(Args a) {
  // a1 is the kind and a2 the list of changes, each holding a field, an old value and a new one.
  // Example: a change of "SYMB" gives the entry "SYMB    ", while a change of "ZMIENIL" is
  // dropped. Any other kind answers a2 as it came and leaves a[1] alone.
  const std::string kind = text_of(arg(a, 1));
  Value entries = Value::array();
  if (kind == "D") {
    entries.arr().push_back(make_array({Value("SKROT"), Value(""), Value("")}));
  } else if (kind == "A" && arg(a, 2).is_array()) {
    for (const Value& change : arg(a, 2).arr()) {
      const std::string field(alltrim(text_of(at(change, 1))));
      for (const char* watched : {"DATA", "SKROT", "SYMB", "NAZWISKO"})
        if (field == watched)
          entries.arr().push_back(make_array({Value(padr(field, 8)), at(change, 2), at(change, 3)}));
    }
  } else {
    return arg(a, 2);
  }
  if (a.size() >= 2) a[1] = entries;
  return entries;
}

// The search by date: the customer's rows of the typed day.
Value SZUK_ROHI(Args) {
  const std::string name = short_name();
  // The field starts as today's date as dtos text, eight digits that match the NNNNNNNN picture.
  auto typed = std::make_shared<Value>(Value(dtos(today())));
  const std::string customer = table::current().eof() ? current_customer() : text_of(table::current().get("KLIENT"));
  Value check = Value::block([name, customer](Args a) -> Value {
    BGet* g = a.empty() ? nullptr : as_get(a[0]);
    if (!g) return Value(true);
    FieldAccess f = field_access(a[0]);
    const std::string day(alltrim(text_of(g->var_get())));
    // stod turns the typed digits into a date for the history's key.
    const Value date = Value(kpr::stod(day));
    LookupArgs l;
    l.display = Value::block([](Args) {
      table::Area& t = table::current();
      return Value(short_date(t.get("DATA")) + " " + text_of(t.get("SKROT")));
    });
    l.heading = Value(std::string("Data     Skrót"_cp));
    l.order = Value(1);
    // The whole key, the day included: the contact history keeps its days
    // in descending form.
    const std::string key = talks(name) ? customer + day : contact_history_key(customer, date);
    l.prefix = Value::block([key](Args) { return Value(key); });
    return Value(MYDBSEARCH(f, l));
  });
  Value field = ALERTGET(cell_block(typed), "DATA", "NNNNNNNN", {}, check, Value("Data: "), {},
                         Value(name + "SZDATA"), {}, 0, 0);
  // The block given to GETCARGOPREPARE resets the field to today's date and redraws it.
  GETCARGOPREPARE(field, Value(name + "SZDATA"), {}, {}, {}, Value::block([typed](Args f) -> Value {
                    if (!f.empty())
                      if (BGet* g = as_get(f[0])) {
                        g->var_put(Value(dtos(today())));
                        g->display();
                      }
                    return {};
                  }));
  std::vector<Value> args{Value("Podaj warunki wyszukiwania:"), make_array({field})};
  functions::call("MYALERT", args);
  return {};
}

// --- The printouts ------------------------------------------------------------------------

std::string print_title(const std::string& name) {
  return (talks(name) ? std::string("ROZMOWY Z KLIENTEM: ") : std::string("HISTORIA KONTAKTÓW Z KLIENTEM: "_cp)) +
         std::string(alltrim(current_customer()));
}
std::string short_text_heading(const std::string& name) {
  return talks(name) ? std::string("Skrócona treść rozmowy"_cp) : std::string("Skrócona treść kontaktu"_cp);
}

void print_heading(const std::string& name) {
  N_POCZ(Value(90), Value(print_title(name)));
  print_row({8, 40, 30, 3, 2, 2}, {"Data", short_text_heading(name), "Osoba", "Symbol", "Pr", "Zm"});
  // 8 + 40 + 30 + 3 + 2 + 2 = 85 column characters, plus 5 more, make a dash line of 90, the width
  // passed to N_POCZ.
  print_report_line(std::string(8 + 40 + 30 + 3 + 2 + 2 + 5, '-'));
}

void print_line() {
  table::Area& t = table::current();
  if (text_of(t.get("KLIENT")) != current_customer()) return;
  // Rows of other customers are skipped, and SPR_STRONY(1) asks for room for the single line an
  // entry takes.
  if (!SPR_STRONY(Value(1))) return;
  print_row({8, 40, 30, 3, 2, 2}, {short_date(t.get("DATA")), text_of(t.get("SKROT")), text_of(t.get("NAZWISKO")),
                                   text_of(t.get("SYMB")), text_of(t.get("NR_UZYTK")), text_of(t.get("ZMIENIL"))});
}

void preview_heading(const std::string& name) {
  const std::string title = print_title(name);
  // The conversations' preview gives 40 columns to the short text and 15 to the person; the
  // history's gives 30 and 20.
  if (talks(name))
    preview_headings(title.c_str(), {8, 40, 15, 3, 2, 2}, {"Data", short_text_heading(name), "Osoba", "Symbol", "Pr", "Zm"});
  else
    preview_headings(title.c_str(), {8, 30, 20, 3, 2, 2}, {"Data", short_text_heading(name), "Osoba", "Symbol", "Pr", "Zm"});
}

void preview_line(int row) {
  table::Area& t = table::current();
  preview_row(row, {short_date(t.get("DATA")), text_of(t.get("SKROT")), text_of(t.get("NAZWISKO")),
                    text_of(t.get("SYMB")), text_of(t.get("NR_UZYTK")), text_of(t.get("ZMIENIL"))});
}

bool run_rohi(const std::string& name, const Value& hot, const Value& print, const Value& preview,
              const Value& no_print, bool own) {
  contacts::SubRegister r;
  r.short_name = name;
  r.table = table_of(name);
  r.print_title = talks(name) ? std::string("WYDRUKI Z EWIDENCJI ROZMÓW Z KLIENTEM"_cp)
                              : std::string("WYDRUKI Z EWIDENCJI KONTAKTÓW Z KLIENTEM"_cp);
  r.follow_customer = HIRO_DNUP;
  // show_contents is set, so run_subregister puts the full text of the current row on F2.
  r.show_contents = [name] { TRESCROZMOWY(name); };
  return contacts::run_subregister(r, hot, print, preview, no_print, own);
}

}  // namespace

std::string contact_history_key(const std::string& customer, const Value& day) {
  // A value that is not a date is replaced by an empty Date. The dtos text is put through descend,
  // so later days sort first under the customer.
  const Value d = day.is_date() ? day : Value(Date{});
  return customer + text_of(descend(Value(dtos(d.date()))));
}

bool STDEWIRO(const Value& hot, const Value& print, const Value& preview, const Value& no_print, bool own) {
  return run_rohi("RO", hot, print, preview, no_print, own);
}

bool STDEWIHI(const Value& hot, const Value& print, const Value& preview, const Value& no_print, bool own) {
  return run_rohi("HI", hot, print, preview, no_print, own);
}

void HIRO_DNUP(const Value& direction) {
  const int n = table::area_of("KL");
  if (n <= 0) return;
  table::Area& k = table::area(n);
  // The record is saved so that running past the first or last customer returns KL to it after the
  // warning.
  const uint32_t here = k.recno();
  const bool forward = text_of(direction) == "N";
  k.skip(forward ? 1 : -1);
  if (forward ? k.eof() : k.bof()) {
    UWAGA(forward ? "Koniec zbioru." : "Poczatek zbioru.");
    k.go_to(here);
    return;
  }
  // The sub-register's table must be sought after KL moves, because current_customer reads KL. The
  // soft seek lands on the new customer's first row.
  table::Area& own = table::current();
  own.seek(Value(current_customer()), true);
  const std::string name = short_name();
  if (name == "RO" || name == "HI") draw_customer();
  if (name == "KLOS") RAMA(Value("KLIENT " + std::string(alltrim(current_customer())) + " - OSOBY DO KONTAKTU"));
  // PR is set to 0 and LHOME brings the list back to its top for the new customer.
  vars::set("PR", Value(0));
  LHOME();
}

void TRESCROZMOWY(const std::string& alias) {
  const int n = table::area_of(alias);
  if (n <= 0) return;
  table::Area& t = table::area(n);
  // Refuses when the cursor is past eof or on another customer's row.
  if (t.eof() || text_of(t.get("KLIENT")) != current_customer()) {
    ui_bridge::alert("Nie wprowadzony rekord!");
    return;
  }
  const std::string title = (talks(alias) ? "Tresc rozmowy z dnia " : "Opis kontaktu z dnia ") + date_text(t.get("DATA"));
  // ZMIENIL is set only when NOTES answers true. A failed LOCKREC(false) leaves the changer as it
  // was.
  if (!NOTES(alias, "TRESC", title)) return;
  table::AreaScope in(n);
  if (LOCKREC(false)) {
    t.put("ZMIENIL", Value(contacts::user_number()));
    t.commit();
    t.unlock();
  }
}

void register_contact_register_functions() {
  functions::add("STDEWIRO", [](Args a) -> Value {
    return Value(STDEWIRO(arg(a, 1), arg(a, 2), arg(a, 3), arg(a, 4), arg(a, 5).logical()));
  });
  functions::add("STDEWIHI", [](Args a) -> Value {
    return Value(STDEWIHI(arg(a, 1), arg(a, 2), arg(a, 3), arg(a, 4), arg(a, 5).logical()));
  });
  functions::add("HIRO_DNUP", [](Args a) -> Value {
    HIRO_DNUP(arg(a, 1));
    return {};
  });
  functions::add("TRESCROZMOWY", [](Args a) -> Value {
    TRESCROZMOWY(text_of(arg(a, 1)));
    return {};
  });
  // RO and HI share every callback and tell themselves apart at run time through NT. Only WNAG and
  // ENAG capture the name.
  for (const char* name : {"RO", "HI"}) {
    const std::string n(name);
    functions::add("STR_" + n, STR_ROHI);
    functions::add("NAG" + n, NAG_ROHI);
    functions::add("DS_" + n, DS_ROHI);
    functions::add("US_" + n, US_ROHI);
    functions::add("GT_" + n, GT_ROHI);
    functions::add("SP_" + n, [](Args) -> Value { return Value(true); });
    functions::add("RP_" + n, RP_ROHI);
    functions::add("KAS_" + n, [](Args) -> Value { return Value(true); });
    functions::add("SZUK" + n, SZUK_ROHI);
    functions::add("RZ_" + n, RZ_ROHI);
    functions::add("WGLO" + n, [](Args) -> Value { return {}; });
    functions::add("WKON" + n, [](Args) -> Value { return {}; });
    functions::add("WNAG" + n, [n](Args) -> Value {
      print_heading(n);
      return {};
    });
    functions::add("WLIN" + n, [](Args) -> Value {
      print_line();
      return {};
    });
    functions::add("ENAG" + n, [n](Args) -> Value {
      preview_heading(n);
      return {};
    });
    functions::add("ELIN" + n, [](Args a) -> Value {
      preview_line(to_int(arg(a, 1).number()));
      return {};
    });
  }
}

}  // namespace kpr
