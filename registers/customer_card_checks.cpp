/*
 * Validates and stores the customer card of the KL table in the current work area. A buffer array
 * indexed 1 to kl_buffer::Size maps to columns through kFields: load_customer fills it from a
 * record, or from the blank record with defaults when adding, and write_customer writes it back.
 * When the symbol changes, write_customer first moves the customer's rows in the conversation and
 * contact-history tables to the new symbol, and nothing is written if that cannot lock them. NRKLI
 * proposes the next account number, and SPRKLNIP and SPRNKONTA look for other customers with the
 * same NIP or account number. Each search restores the area's order and record through
 * KeepPosition before asking the user.
 */
#include "registers/customer_card_checks.h"

#include <array>
#include <cmath>

#include "framework/data_sets/locking.h"
#include "platform/core/cp852.h"
#include "platform/core/dates.h"
#include "platform/core/functions.h"
#include "platform/core/number_format.h"
#include "platform/core/text_functions.h"
#include "platform/core/ui_bridge.h"
#include "platform/core/variables.h"
#include "platform/table/work_area.h"
#include "registers/customers_table.h"
#include "registers/table_use.h"
#include "ui/screen/screen.h"

namespace kpr {

namespace {

// Element 0 and the null entries have no column of their own, so load_customer and write_customer
// skip them. The invoice flags are instead derived from BEZFAK.
constexpr std::array<const char*, kl_buffer::Size + 1> kFields = {
    nullptr,      "KLIENT",     "BRANZA",    "NAZWA1",    "NAZWA2",     "NAZWA3",    "KOD_POCZ",  "MIASTO",
    "WOJEW",      "ULICA",      "TELEFON",   "TELEX",     "TFAX",       nullptr,     "KONTO",     "REGON",
    "NIP",        "PESEL",      "NUMER_K",   "UWAGI",     "KLRODZAJ",   nullptr,     "DOSTAWCA",  "ILREKL",
    "ODBIORCA",   "POWIAT",     "GMINA",     "WWW",       "OSWODB",     "OSWDATA",   "OSWDATADO", "PFRON",
    "PFRDATA",    "PFRDATADO",  "PCHRON",    "NRRACHBANK", "DOROZRACH", "CENTRALA",  "AW_KODPOCZ", "AW_MIASTO",
    "AW_ULICA",   "TEAM",       "KRAJ",      nullptr,     nullptr,      "UWAGI_SK",  "UE_KRAJ",   "ZGODA",
    "DATAPOCZ",   "NR_UZYTK1",  "CENANAWZ",  "WALUTA",    "ILN",        "DOD",       "CENAPOD",   "EXPORT"};

std::string trimmed(const Value& v) { return v.is_text() ? std::string(rtrim(v.text())) : std::string(); }

// A nil value is empty, but a logical value never is, even false.
bool empty_value(const Value& v) {
  if (v.is_text()) return alltrim(v.text()).empty();
  if (v.is_number()) return v.number() == 0;
  if (v.is_date()) return v.date() == Date{};
  return v.is_nil();
}

// Empty when no USER_STR function is registered.
std::string user_number() {
  return functions::exists("USER_STR") ? functions::call("USER_STR").text() : std::string();
}

// Puts the current area's order and record back when the scope ends.
class KeepPosition {
 public:
  // The area is the one current at construction; its order and record are put back only if a table
  // is still open in it.
  KeepPosition() : area_(table::current()), order_(area_.order()), record_(area_.recno()) {}
  ~KeepPosition() {
    if (!area_.used()) return;
    area_.set_order(order_);
    area_.go_to(record_);
  }

 private:
  table::Area& area_;
  int order_;
  uint32_t record_;
};

// 13 when the table has no NUMER_K column.
int account_width(table::Area& a) {
  for (const auto& f : a.structure())
    if (f.name == "NUMER_K") return f.width;
  return 13;
}

// A letter's place in the alphabet, Polish letters as their plain ones; 0
// for anything else.
int letter_group(unsigned char c) {
  // Both strings hold the same letters in the same places, so a Polish letter maps to its plain
  // one by position. For example, "Ł" becomes "L" and gives 12.
  static const std::string_view polish = "ąćęłńóśżźĄĆĘŁŃÓŚŻŹ"_cp;
  static const std::string_view plain = "acelnoszzACELNOSZZ";
  const size_t p = polish.find(char(c));
  if (p != std::string_view::npos) c = static_cast<unsigned char>(plain[p]);
  if (c >= 'a' && c <= 'z') return c - 'a' + 1;
  if (c >= 'A' && c <= 'Z') return c - 'A' + 1;
  return 0;
}

// True for the first button, "Zapisz duplikat", which lets the duplicate be saved.
bool duplicate_question(const std::string& text) {
  return ui_bridge::alert(text, {std::string("Zapisz duplikat"), std::string("Zmień numer"_cp)}) == 1;
}

}  // namespace

const char* customer_buffer_field(size_t element) {
  return element >= 1 && element <= kl_buffer::Size ? kFields[element] : nullptr;
}

int customer_account_length() {
  // Two digits of group and at least one of sequence, and no more than
  // NUMER_K holds; anything else from the parameter file counts as the
  // default.
  const Value v = vars::get("MKLNRKLI");
  // A text value such as "6" from the parameter file is read as its number.
  const double n = v.is_number() ? v.number() : val(v.text());
  return n >= 3 && n <= 13 ? int(n) : 5;
}

// Numbers are the group times 10^(length−2) plus the sequence, zero-padded to length. With length
// 5, group 12 and sequence 7 give "12007". With no table open, the first number of group 0 is
// returned. The result is padded on the right to NUMER_K's width, and ok turns false only when
// every group is full.
std::string NRKLI(std::string_view symbol, bool* ok) {
  if (ok) *ok = true;
  table::Area& a = table::current();
  const int width = a.used() ? account_width(a) : 13;
  const int length = customer_account_length();
  const long unit = long(std::lround(std::pow(10.0, length - 2)));
  auto number = [&](long group, long sequence) { return padl(std::to_string(group * unit + sequence), length, '0'); };
  if (!a.used()) return padr(number(0, 1), width);

  // The status line is saved here and restored by RSCREEN before returning. Order 7 is put back by
  // KeepPosition after the return value is built.
  const Value status = SSCREEN(24, 0, 24, 79);
  ui_bridge::status(Value(std::string("Obliczanie numeru klienta "_cp) + std::string(alltrim(symbol))));
  KeepPosition keep;
  a.set_order(7);
  // The last taken sequence of a group, up to the first gap.
  auto last_taken = [&](long group) {
    const std::string start = number(group, 0);
    long last = 0;
    a.seek(Value(start), true);
    for (; !a.eof(); a.skip(1)) {
      const std::string stored(rtrim(a.get("NUMER_K").text()));
      // The walk ends at the first number of another group. Numbers longer than length with
      // non-zero trailing digits, once padded with '0' to the field width, are not this scheme's
      // and are skipped.
      if (stored.substr(0, 2) != start.substr(0, 2)) break;
      const std::string padded = padr(stored, width, '0');
      const bool plain = int(stored.size()) <= length || val(padded.substr(size_t(length))) == 0;
      if (!plain) continue;
      const long sequence = long(val(padded.substr(2, size_t(length - 2))));
      // The first gap ends the search, so 12001, 12002 and 12004 give 2 and the proposal 12003.
      if (sequence > last + 1) break;
      last = sequence;
    }
    return last;
  };
  long group = symbol.empty() ? 0 : letter_group(static_cast<unsigned char>(symbol[0]));
  long last = last_taken(group);
  // A full group, for example 999 taken at length 5, moves on to groups 27 to 99, beyond the
  // letters' 1 to 26. If all are full, the group stays at 99 and the sequence is capped at unit −
  // 1.
  if (last >= unit - 1) {
    for (group = 27; group <= 99; ++group)
      if ((last = last_taken(group)) < unit - 1) break;
    if (group > 99) {
      group = 99;
      if (ok) *ok = false;
      ui_bridge::alert(std::string("Uwaga!!!;Zostały wykorzystane wszystkie możliwe numery;dla klientów o symbolu;"
                                   "zaczynajacym się na literę "_cp) +
                       std::string(symbol.substr(0, 1)) + std::string(".;Zmień symbol klienta!"_cp));
    }
  }
  RSCREEN(status);
  return padr(number(group, std::min(last + 1, unit - 1)), width);
}

// MKLPOLA lists the required field codes, separated by spaces, and the comparison is
// case-insensitive. A value that is not required, or that is filled, passes silently.
bool NPUSTE(const Value& value, std::string_view code) {
  const std::string wanted = upper852(code);
  // Whole codes only: "UE_KRAJ" does not make "KRAJ" required.
  bool required = false;
  const std::string fields = upper852(customer_parameter_text("MKLPOLA"));
  for (size_t p = 0; p < fields.size();) {
    const size_t e = std::min(fields.find(' ', p), fields.size());
    if (fields.substr(p, e - p) == wanted) required = true;
    p = e + 1;
  }
  if (!required || !empty_value(value)) return true;
  ring_bell();
  ui_bridge::alert(std::string("Pole musi być wypełnione!"_cp));
  return false;
}

bool MAILOK(const Value& address) {
  const std::string a(alltrim(address.is_text() ? address.text() : std::string()));
  if (a.empty()) return true;
  const size_t at = a.find('@');
  bool ok = false;
  if (at != std::string::npos) {
    const std::string rest = a.substr(at + 1);
    const size_t dot = rest.find('.');
    ok = !rest.empty() && dot != std::string::npos && dot + 1 < rest.size();
  }
  if (!ok) ui_bridge::alert("Błędny adres mailowy"_cp);
  return true;
}

// edited is the record number of the customer being changed, or 0 for a new one. If the exact seek
// lands on that record, the next record is checked for the same NIP. The inner block restores the
// position before the question opens.
bool SPRKLNIP(const std::string& nip, uint32_t edited) {
  const std::string wanted(rtrim(nip));
  if (alltrim(wanted).empty()) return true;
  table::Area& a = table::current();
  std::string other;
  {
    KeepPosition keep;
    a.set_order(6);
    if (a.seek(Value(wanted), false)) {
      if (edited && a.recno() == edited) a.skip(1);
      if (!a.eof() && trimmed(a.get("NIP")) == wanted) other = trimmed(a.get("KLIENT"));
    }
  }
  if (other.empty()) return true;
  return duplicate_question("Uwaga - Duplikat!!!;Klient " + other + std::string(";ma ten sam numer NIP."_cp));
}

bool SPRNKONTA(const std::string& account, uint32_t edited) {
  table::Area& a = table::current();
  const int width = account_width(a);
  // The seek uses the number without its trailing zeros. Candidates are then compared after
  // padding with '0' to the field width, so "12003" and "1200300" count as the same account.
  std::string t(rtrim(account));
  while (!t.empty() && t.back() == '0') t.pop_back();
  const std::string mine = padr(rtrim(account), width, '0');
  std::string other, other_number;
  {
    KeepPosition keep;
    a.set_order(7);
    if (a.seek(Value(t), false)) {
      for (; !a.eof(); a.skip(1)) {
        if (edited && a.recno() == edited) continue;
        if (padr(rtrim(a.get("NUMER_K").text()), width, '0') == mine) {
          other = trimmed(a.get("KLIENT"));
          other_number = a.get("NUMER_K").text();
          break;
        }
      }
    }
  }
  if (other.empty()) return true;
  return duplicate_question("Uwaga - Duplikat!!!;Klient " + other + ";ma ten sam numer konta:;" + other_number);
}

bool rewrite_contact_symbol(const std::string& old_symbol, const std::string& new_symbol) {
  const int selected = table::current_area();
  TableUse conversations(customer_table::Conversations), history(customer_table::ContactHistory);
  std::vector<table::Area*> holding;
  // Only tables that open and hold at least one row of the old symbol are locked and rewritten.
  for (TableUse* t : {&conversations, &history}) {
    if (!t->ok()) continue;
    table::Area& a = t->area();
    a.set_order(1);
    if (a.seek(Value(padr(old_symbol, 15)), false)) holding.push_back(&a);
  }
  bool locked = true;
  for (table::Area* a : holding) {
    table::AreaScope in(a->number());
    // One failed file lock means no row in either table is rewritten. The locks already taken are
    // released below.
    if (!LOCKFILE(true)) {
      locked = false;
      break;
    }
  }
  if (locked) {
    for (table::Area* a : holding) {
      // The whole symbol: "ALFA" must not find "ALFA2".
      while (a->seek(Value(padr(old_symbol, 15)), false)) {
        a->put("KLIENT", Value(new_symbol));
        a->commit();
      }
    }
  }
  for (table::Area* a : holding) a->unlock();
  // Puts back the area that was current, which the TableUse openings and lock scopes may have
  // changed.
  table::select(selected);
  return locked;
}

bool write_customer(const Value& buffer) {
  table::Area& a = table::current();
  const std::string old_symbol = trimmed(a.get("KLIENT"));
  const std::string new_symbol = trimmed(at(buffer, kl_buffer::Symbol));
  // Only a customer that had a symbol takes its contact rows along: the
  // rows of no customer stay nobody's when a customer is added.
  if (!old_symbol.empty() && old_symbol != new_symbol && !rewrite_contact_symbol(old_symbol, new_symbol))
    return false;
  for (size_t e = 1; e <= kl_buffer::Size; ++e) {
    const char* field = kFields[e];
    if (!field || a.field_pos(field) <= 0) continue;
    Value v = at(buffer, e);
    const std::string name = field;
    // These elements may be nil in a buffer built without them. They are written as blanks rather
    // than left as they were.
    if (v.is_nil() && (name == "KRAJ" || name == "AW_KODPOCZ" || name == "AW_MIASTO" || name == "AW_ULICA" ||
                       name == "TEAM" || name == "UWAGI_SK" || name == "UE_KRAJ"))
      v = Value(std::string());
    if (name == "DATAPOCZ" && empty_value(v)) v = Value(today());
    if (name == "NR_UZYTK1" && empty_value(v)) v = Value(user_number());
    // Any other nil element leaves its column untouched.
    if (v.is_nil()) continue;
    a.put(field, v);
  }
  const bool invoices = at(buffer, kl_buffer::Invoices).logical();
  // BEZFAK holds "F" when invoices are off, "R" when they are on and kept, and a blank otherwise.
  // load_customer maps these back.
  a.put("BEZFAK", Value(!invoices ? "F" : at(buffer, kl_buffer::KeepInvoices).logical() ? "R" : " "));
  a.commit();
  return true;
}

Value load_customer(bool adding) {
  table::Area& a = table::current();
  Value buffer = Value::array(kl_buffer::Size);
  if (adding) {
    // The blank record after the last one gives every field its empty value.
    a.go_bottom();
    a.skip(1);
  }
  for (size_t e = 1; e <= kl_buffer::Size; ++e)
    if (kFields[e] && a.field_pos(kFields[e]) > 0) at_ref(buffer, e) = a.get(kFields[e]);
  const std::string invoices = a.get("BEZFAK").text();
  at_ref(buffer, kl_buffer::Invoices) = Value(invoices != "F");
  at_ref(buffer, kl_buffer::KeepInvoices) = Value(invoices == "R");
  // Defaults for a new customer: settlements on, country POLSKA, today's entry date by the current
  // user, the parameter currency, price rule "T" and export "N".
  if (adding) {
    at_ref(buffer, kl_buffer::Settlements) = Value(true);
    at_ref(buffer, kl_buffer::Country) = Value(padr("POLSKA", 20));
    at_ref(buffer, kl_buffer::Entered) = Value(today());
    at_ref(buffer, kl_buffer::Consent) = Value(false);
    at_ref(buffer, kl_buffer::PriceOnWz) = Value(true);
    at_ref(buffer, kl_buffer::EnteredBy) = Value(user_number());
    at_ref(buffer, kl_buffer::Currency) = Value(padr(customer_parameter_text("MKLWAL"), 3));
    at_ref(buffer, kl_buffer::PriceRule) = Value("T");
    at_ref(buffer, kl_buffer::Export) = Value("N");
    // Leaves the blank record for the last real one, so the area is on a record again.
    a.go_bottom();
  }
  return buffer;
}

// Only a recipient gets a limit, and only when MKLLIMF names a form. The limit amount and the days
// come from MKLLIMK and MKLLIMT, read as numbers or as numeric text.
void LIM4NEWKL(const Value& buffer) {
  const std::string form = customer_parameter_text("MKLLIMF");
  if (!at(buffer, kl_buffer::Recipient).logical() || alltrim(form).empty()) return;
  auto number = [](const char* name) {
    const Value v = vars::get(name);
    return v.is_number() ? v.number() : val(v.text());
  };
  // A data set without the group of credit limits keeps no limits.
  Value group[] = {Value("06_DO1")};
  if (!functions::exists("SETDRVRPATH") || alltrim(functions::call("SETDRVRPATH", group).text()).empty()) return;
  TableUse limits(29);
  if (!limits.ok()) return;
  table::AreaScope in(limits.area().number());
  // ADDRECALL acts on the selected area, hence the scope on the limits table. Without a new
  // record, nothing is written.
  if (!ADDRECALL(true)) return;
  table::Area& a = limits.area();
  a.put("KLIENT", at(buffer, kl_buffer::Symbol));
  a.put("FORMAZAP", Value(form));
  a.put("LIMIT", Value::num(number("MKLLIMK"), 2));
  a.put("DNZWLOKI", Value::num(number("MKLLIMT"), 0));
  a.commit();
  a.unlock();
}

void register_customer_card_check_functions() {
  using Args = std::span<Value>;
  functions::add("NRKLI", [](Args a) -> Value {
    bool ok = true;
    // The second argument receives ok, so a script can tell when every group is full.
    std::string r = NRKLI(arg(a, 1).is_text() ? std::string_view(arg(a, 1).text()) : std::string_view(), &ok);
    if (a.size() >= 2) a[1] = Value(ok);
    return Value(r);
  });
  functions::add("NPUSTE", [](Args a) -> Value { return Value(NPUSTE(arg(a, 1), arg(a, 2).text())); });
  functions::add("MAILOK", [](Args a) -> Value { return Value(MAILOK(arg(a, 1))); });
  functions::add("LIM4NEWKL", [](Args a) -> Value {
    LIM4NEWKL(arg(a, 1));
    return {};
  });
}

}  // namespace kpr
