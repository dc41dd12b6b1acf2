// The contact persons of a customer (KLOS): five screen rows a person, the
// person's form, the pick-lists other forms take a name from, and the
// printout.
#include <memory>

#include "data/field_width.h"
#include "data/table_access.h"
#include "framework/data_sets/locking.h"
#include "platform/console/console.h"
#include "platform/core/cp852.h"
#include "platform/core/functions.h"
#include "platform/core/text_functions.h"
#include "platform/core/variables.h"
#include "platform/table/work_area.h"
#include "print/reports/line_report.h"
#include "registers/contacts/contacts.h"
#include "registers/contacts/customer_subregister.h"
#include "registers/customer_printouts.h"
#include "registers/customers_table.h"
#include "ui/forms.h"
#include "ui/forms/field_checks.h"
#include "ui/forms/get.h"
#include "ui/lists/browse.h"
#include "ui/registers/list_register.h"
#include "ui/registers/menu_bar_register.h"
#include "ui/registers/register_dispatcher.h"
#include "ui/screen/alert.h"
#include "ui/screen/screen.h"

namespace kpr {

namespace {

using Args = std::span<Value>;
using contacts::current_customer;
using contacts::kContactPersons;

// The row buffer; element 5 carries nothing.
enum : size_t { Nazwisko = 1, Stanow, Uwagi, Telefon, Unused, Telex, Temat };
// Maps each buffer index to the table field it loads from and writes to. Index 0 and Unused hold
// empty names, so every loop over the buffer skips Unused by its index.
constexpr const char* kFields[] = {"", "NAZWISKO", "STANOW", "UWAGI", "TELEFON", "", "TELEX", "TEMAT"};

// Seven elements, one for each index from Nazwisko (1) to Temat (7).
Value new_buffer() { return Value::array(size_t(7)); }

// Each named element starts as spaces as wide as the KLOS field, with 15 passed as the fallback
// width. Unused keeps the default value of a new element.
Value blank_buffer() {
  Value b = new_buffer();
  for (size_t e = Nazwisko; e <= Temat; ++e)
    if (e != Unused) at_ref(b, e) = Value(contacts::blank_of(kContactPersons, kFields[e], 15));
  return b;
}

// Called with an argument, the block stores it in element e. Called without one, it only reads.
// The lambda is mutable so that at_ref can write into its captured buffer.
Value element_block(Value buffer, size_t e) {
  return Value::block([buffer, e](Args a) mutable -> Value {
    Value& v = at_ref(buffer, e);
    if (!a.empty()) v = a[0];
    return v;
  });
}

// The person's form in a box; false when left with Esc.
bool person_form(Value buffer) {
  // Each field edits its own buffer element under the table field's name, with its picture, prompt
  // and help topic, on the given row of the box at column 0.
  auto field = [&](size_t e, const char* prompt, const char* picture, const char* topic, int row) {
    return ALERTGET(element_block(buffer, e), kFields[e], picture, {}, {}, Value(prompt), {}, Value(topic), {}, row, 0);
  };
  // The form visits Telefon and Telex before Uwagi, the order in which DS_KLOS lays them out on
  // screen, not the buffer's order.
  const Value fields = make_array({
      field(Nazwisko, "     Osoba: ", "@S30!", "KLNAZWISKO", 0),
      field(Stanow, "Stanowisko: ", "", "KLSTANOW", 1),
      field(Telefon, "  Telefony: ", "@X", "KLTELEFON", 2),
      field(Telex, "    E-mail: ", "@X", "KLTELEX", 3),
      field(Uwagi, "     Uwagi: ", "@X", "KLUWAGI", 4),
      field(Temat, "     Temat: ", "@X", "KTEMAT", 5),
  });
  // MYALERT gets an empty title and the fields. Only the answer 1 counts as accepted; any other
  // number gives false.
  std::vector<Value> args{Value(std::string()), fields};
  return to_int(functions::call("MYALERT", args).number()) == 1;
}

// Writes into whatever record is current in t, so the caller must already stand on the record to
// fill. KLIENT always comes from the customer under KL's cursor, not from the buffer.
void write_person(table::Area& t, const Value& buffer) {
  t.put("KLIENT", Value(current_customer()));
  for (size_t e = Nazwisko; e <= Temat; ++e)
    if (e != Unused) t.put(kFields[e], at(buffer, e));
}

// The line above a person across columns 1 to 78: the register's top line
// on row 3, a separator below it.
std::string frame_line(int row) {
  // One corner, 76 dashes and one corner make 78 characters, filling columns 1 to 78. Only row 3
  // gets the top corners; every other row gets tee ends that join the side lines.
  return std::string(row == 3 ? "┌"_cp : "├"_cp) + replicate(std::string("─"_cp), 76) +
         std::string(row == 3 ? "┐"_cp : "┤"_cp);
}

// --- Callbacks -------------------------------------------------------------

Value STR_KLOS(Args a) {
  // start_common switches off the shared menus. Menu 9 goes too when the hot-key list is an empty
  // array. a[3] receives an empty buffer for US_KLOS and GT_KLOS to fill.
  contacts::start_common();
  if (HKEYGET().is_array() && HKEYGET().arr().empty()) NMADISABLEMENU(9);
  if (a.size() >= 4) a[3] = new_buffer();
  return {};
}

// Only the top line is drawn here; each person draws its own separator in DS_KLOS.
Value NAGKLOS(Args) {
  Console& c = console();
  c.write(3, 1, frame_line(3), public_attr("C_R", "W/N"));
  return {};
}

Value DS_KLOS(Args a) {
  // a1 is the first of the person's rows, a2 the mode ("M" also redraws the frame title with the
  // customer), and a3 whether the person is highlighted.
  const int r = to_int(arg(a, 1).number());
  const bool lit = arg(a, 3).logical();
  table::Area& t = table::current();
  Console& c = console();
  if (arg(a, 2).text() == "M")
    RAMA(Value("KLIENT " + std::string(alltrim(current_customer())) + " - OSOBY DO KONTAKTU"));
  const Attr attr = lit ? public_attr("C_I", "N/W") : c.standard();
  // Row r holds the line and rows r+1 to r+4 the values. With five rows per record, the first
  // person fills rows 3 to 7 and the next starts at row 8 with a tee line.
  c.write(r, 1, frame_line(r), public_attr("C_R", "W/N"));
  // Past eof every value is empty, so the slot is drawn as bare labels over whatever was there.
  auto value = [&](const char* f) { return t.eof() ? std::string() : text_of(t.get(f)); };
  c.write(r + 1, 2, padr("Osoba: " + upper852(value("NAZWISKO")) + "   Stanowisko: " + value("STANOW"), 76), attr);
  c.write(r + 2, 2, padr("Telefony: " + value("TELEFON"), 76), attr);
  c.write(r + 3, 2, padr("  E-mail: " + value("TELEX"), 76), attr);
  // Row r+4 is split: Uwagi takes 44 columns from 2 to 45, and Temat takes 31 from 47 to 77,
  // leaving column 46 between them.
  c.write(r + 4, 2, padr("   Uwagi: " + value("UWAGI"), 44), attr);
  c.write(r + 4, 47, padr("Temat: " + value("TEMAT"), 31), attr);
  return {};
}

// Mode "D" starts from a blank buffer. Any other mode copies the current record's fields, so the
// form opens on the stored values.
Value US_KLOS(Args a) {
  if (a.size() < 4) return {};
  if (arg(a, 1).text() == "D") {
    a[3] = blank_buffer();
  } else {
    Value b = new_buffer();
    table::Area& t = table::current();
    for (size_t e = Nazwisko; e <= Temat; ++e)
      if (e != Unused) at_ref(b, e) = t.get(kFields[e]);
    a[3] = b;
  }
  return {};
}

Value GT_KLOS(Args a) {
  // A blank buffer is used when no array came in. Whatever person_form answers, the edited buffer
  // goes back in a[3].
  Value buffer = a.size() >= 4 && a[3].is_array() ? a[3] : blank_buffer();
  person_form(buffer);
  if (a.size() >= 4) a[3] = buffer;
  return {};
}

Value RP_KLOS(Args a) {
  // arg counts from 1, so arg(a, 4) reads the a[3] buffer that US_KLOS and GT_KLOS fill.
  const Value buffer = arg(a, 4);
  if (buffer.is_array()) write_person(table::current(), buffer);
  return {};
}

// The browse of a customer's persons (KLOS open); the chosen name goes
// into the field. Answers the chosen record, 0 when none.
long browse_persons(Value& field, const std::string& customer) {
  table::Area& persons = table::area(kContactPersons);
  // Answers 0 without a browse when KLOS is not open.
  if (!persons.used()) return 0;
  table::AreaScope in(kContactPersons);
  // The record is saved so that a browse ending with no choice returns the cursor to where it was.
  // A chosen record stays current.
  const uint32_t here = persons.recno();
  persons.set_order(1);
  // A soft seek on order 1 puts the cursor on the customer's first person, or on the next key when
  // the customer has none.
  persons.seek(Value(customer), true);
  auto column = [](const char* heading, const char* expression) {
    return make_array({Value(std::string(heading)), Value(std::string(expression)), Value("@X")});
  };
  BrowseArgs b;
  b.columns = make_array({column("Nazwisko", "KLOS->NAZWISKO"), column("Stanowisko", "KLOS->STANOW"),
                          column("Telefony", "KLOS->TELEFON"), column("E-mail", "KLOS->TELEX"),
                          column("Uwagi", "KLOS->UWAGI")});
  b.search = make_array({Value(customer), Value(), Value(), Value::block([customer](Args) { return Value(customer); })});
  const long chosen = VANTBROWSE(b);
  FieldAccess f = field_access(field);
  // The name is written only when a record was chosen and the field offers a setter. A choice
  // without a setter leaves the field as it was.
  if (chosen > 0 && f.set)
    f.set(persons.get("NAZWISKO"));
  else if (chosen <= 0)
    persons.go_to(here);
  return chosen;
}

long PODKLOS(Value& field) { return browse_persons(field, current_customer()); }

// The name to search starts blank at the table's width, 30 as the fallback. The shared_ptr keeps
// it alive for the block made by cell_block.
Value SZUKKLOS(Args) {
  auto typed = std::make_shared<Value>(Value(contacts::blank_of(kContactPersons, "NAZWISKO", 30)));
  // Takes the customer of the person under the cursor, or the KL customer past eof.
  const std::string customer =
      table::current().eof() ? current_customer() : text_of(table::current().get("KLIENT"));
  Value check = Value::block([customer](Args a) -> Value {
    BGet* g = a.empty() ? nullptr : as_get(a[0]);
    if (!g) return Value(true);
    FieldAccess f = field_access(a[0]);
    LookupArgs l;
    l.display = Value::block([](Args) { return Value(text_of(table::current().get("NAZWISKO"))); });
    l.heading = Value("Nazwisko");
    l.order = Value(1);
    // Example: customer "ABC   " and typed " kowal " give the prefix "ABC   KOWAL", matching order
    // 1's customer-plus-name key.
    const std::string key = customer + upper852(alltrim(text_of(g->var_get())));
    l.prefix = Value::block([key](Args) { return Value(key); });
    return Value(MYDBSEARCH(f, l));
  });
  Value field = ALERTGET(cell_block(typed), "NAZWISKO", "@X", {}, check, Value("Osoba: "), {}, Value("KLNAZWISKO"), {}, 0, 0);
  // The block given to GETCARGOPREPARE runs PODKLOS on the field, so a name picked from the
  // customer's persons fills it.
  GETCARGOPREPARE(field, Value("KLNAZWISKO"), {}, {}, {}, Value::block([](Args f) -> Value {
                    if (!f.empty()) PODKLOS(f[0]);
                    return {};
                  }));
  // Tab, Ctrl+F1 and Alt+F1 get nil actions while the dialog is open, and RESTSETKEY brings back
  // their previous actions.
  const Value saved_keys = SAVESETKEY({key::Tab, key::CtrlF1, key::AltF1}, Value());
  std::vector<Value> args{Value("Podaj warunki wyszukiwania:"), make_array({field})};
  functions::call("MYALERT", args);
  RESTSETKEY(saved_keys);
  return {};
}

// --- The printout -------------------------------------------------------------------------

std::string persons_title() {
  return "OSOBY DO KONTAKTU Z KLIENTEM: " + std::string(alltrim(current_customer()));
}

void print_heading() {
  // Width 95 is the sum of the first heading row's columns, 40 + 15 + 40.
  N_POCZ(Value(95), Value(persons_title()));
  print_row({40, 15, 40}, {"Nazwisko", "Stanowisko", "Telefony"});
  print_row({3, 40, 40, 15}, {"", "E-mail", " Uwagi", "Temat"});
}

void print_person() {
  table::Area& t = table::current();
  // Rows of other customers are skipped. SPR_STRONY(2) asks for room for the two lines a person
  // takes, and a false answer skips the person.
  if (text_of(t.get("KLIENT")) != current_customer()) return;
  if (!SPR_STRONY(Value(2))) return;
  print_row({40, 15, 40}, {text_of(t.get("NAZWISKO")), text_of(t.get("STANOW")), text_of(t.get("TELEFON"))});
  print_row({3, 40, 40, 15}, {"", text_of(t.get("TELEX")), text_of(t.get("UWAGI")), text_of(t.get("TEMAT"))});
}

}  // namespace

std::string NOWYKLOS(const std::string& name) {
  table::Area& persons = table::area(kContactPersons);
  // When KLOS is not open, the name comes back unchanged and no form is shown.
  if (!persons.used()) return name;
  Value buffer = blank_buffer();
  // Example: a NAZWISKO 30 wide turns "Nowak" into "Nowak" followed by 25 spaces, so the field
  // starts at full width.
  at_ref(buffer, Nazwisko) = Value(padr(name, long(text_of(at(buffer, Nazwisko)).size())));
  // The whole screen is saved before the form's box covers the calling register and is restored
  // after it closes.
  const Value screen = SSCREEN(0, 0, 24, 79);
  const bool written = person_form(buffer);
  RSCREEN(screen);
  // A record is added only when the form was accepted and ADDREC succeeds. The form's name is
  // answered either way.
  if (written) {
    table::AreaScope in(kContactPersons);
    if (ADDREC(true)) {
      write_person(persons, buffer);
      persons.commit();
      persons.unlock();
    }
  }
  return text_of(at(buffer, Nazwisko));
}

bool STDEWIKLOS(const Value& hot, const Value& print, const Value& preview, const Value& no_print) {
  contacts::SubRegister r;
  r.short_name = "KLOS";
  r.table = kContactPersons;
  r.print_title = std::string("WYDRUKI Z EWIDENCJI OSÓB DO KONTAKTU"_cp);
  // No show_contents is set, so run_subregister takes F2 away for the run.
  r.follow_customer = HIRO_DNUP;
  return contacts::run_subregister(r, hot, print, preview, no_print, false);
}

void register_contact_person_functions() {
  functions::add("STDEWIKLOS", [](Args a) -> Value {
    return Value(STDEWIKLOS(arg(a, 1), arg(a, 2), arg(a, 3), arg(a, 4)));
  });
  functions::add("NOWYKLOS", [](Args a) -> Value { return Value(NOWYKLOS(text_of(arg(a, 1)))); });
  functions::add("PODKLOS", [](Args a) -> Value {
    if (a.empty()) return Value(0);
    return Value(double(PODKLOS(a[0])));
  });
  functions::add("PODPKLOS", [](Args a) -> Value {
    // Other forms pick a person of a customer they name.
    const bool opened = table::area_of("KLOS") <= 0;
    if (opened && !VANTOPEN(kContactPersons, {}, "")) return Value(0);
    Value none;
    const long chosen = browse_persons(a.empty() ? none : a[0], text_of(arg(a, 2)));
    if (opened) VANTCLOSE(Value(kContactPersons));
    return Value(double(chosen));
  });
  functions::add("STR_KLOS", STR_KLOS);
  functions::add("NAGKLOS", NAGKLOS);
  functions::add("DS_KLOS", DS_KLOS);
  functions::add("US_KLOS", US_KLOS);
  functions::add("GT_KLOS", GT_KLOS);
  // SP_KLOS and KAS_KLOS always answer true, and WGLOKLOS and WKONKLOS do nothing.
  functions::add("SP_KLOS", [](Args) -> Value { return Value(true); });
  functions::add("RP_KLOS", RP_KLOS);
  functions::add("KAS_KLOS", [](Args) -> Value { return Value(true); });
  functions::add("SZUKKLOS", SZUKKLOS);
  functions::add("WGLOKLOS", [](Args) -> Value { return {}; });
  functions::add("WKONKLOS", [](Args) -> Value { return {}; });
  functions::add("WNAGKLOS", [](Args) -> Value {
    print_heading();
    return {};
  });
  functions::add("WLINKLOS", [](Args) -> Value {
    print_person();
    return {};
  });
  functions::add("ENAGKLOS", [](Args) -> Value {
    // The preview gives Nazwisko 20 columns against 40 in print.
    preview_headings(persons_title().c_str(), {20, 15, 40}, {"Nazwisko", "Stanowisko", "Telefony"});
    return {};
  });
  functions::add("ELINKLOS", [](Args a) -> Value {
    table::Area& t = table::current();
    preview_row(to_int(arg(a, 1).number()),
                {text_of(t.get("NAZWISKO")), text_of(t.get("STANOW")), text_of(t.get("TELEFON"))});
    return {};
  });
}

}  // namespace kpr
