/*
 * Adds settlement documents to the DOBR table, books payments between documents on DZAP records,
 * and serves the helpers the cash screens call; each is also registered as a script function under
 * its own name. The add functions check the kind, take a record through DO_NEW, fill its fields
 * and let it go; DOKADD also books the amount into a cash report and numbers the document within
 * it, deleting the record again when no report takes it. Most helpers save the selected area and
 * the order and record of the tables they move in, and put them back before returning. OK_ZAPL
 * checks the totals that DZ_ZAPL then adds to, on the payment record and on both documents.
 */
#include "registers/settlements/settlement_documents.h"

#include <cmath>

#include "data/money.h"
#include "data/table_access.h"
#include "framework/data_sets/locking.h"
#include "framework/users/users.h"
#include "platform/core/cp852.h"
#include "platform/core/dates.h"
#include "platform/core/functions.h"
#include "platform/core/number_format.h"
#include "platform/core/picture.h"
#include "platform/core/text_functions.h"
#include "platform/core/ui_bridge.h"
#include "platform/table/work_area.h"
#include "registers/settlements/cash_reports.h"
#include "registers/settlements/document_ids.h"
#include "registers/settlements/document_sides.h"
#include "registers/settlements/settlement_tables.h"
#include "registers/table_use.h"

namespace kpr {

namespace {

// Anything but a date becomes the empty date, so an absent optional date argument writes a blank
// date field.
Value date_or_empty(const Value& v) { return Value(v.is_date() ? v.date() : Date{}); }

// The change register journals the record when it is there; while it is
// not, nothing is journalled, as the register itself would do switched off.
void change_register_entry(const char* kind) {
  // Both functions are looked up by name at run time, so the journal is skipped when either is
  // absent.
  if (!functions::exists("REJZMIA_START") || !functions::exists("REJZMIA_ZAP")) return;
  Value start[] = {Value(), Value(kind)};
  // REJZMIA_START is asked first, with the kind; only a true answer leads to the write, which
  // passes an empty array and the same kind.
  if (!functions::call("REJZMIA_START", start).logical()) return;
  Value write[] = {Value::array(), Value(kind)};
  functions::call("REJZMIA_ZAP", write);
}

// table::area_of gives 0 or less when no area holds the alias, and the caller then gets null.
table::Area* area_of(const char* alias) {
  const int n = table::area_of(alias);
  return n > 0 ? &table::area(n) : nullptr;
}

// Rounds to the nearest whole number and pads on the left with zeros: 42.6 with width 6 gives
// "000043". A number with more digits than the width is not cut.
std::string zero_padded(double n, int width) {
  std::string digits = std::to_string(static_cast<long long>(std::llround(n)));
  return std::string(size_t(std::max(0, width - int(digits.size()))), '0') + digits;
}

// A related id that is not text means there is no related document: no_document_id is written
// instead, and NDOKIDZAL gets its numeric form from KONWERTID so that both fields agree.
void put_related_id(table::Area& a, const Value& id) {
  const std::string related = id.is_text() ? id.text() : no_document_id();
  a.put("DOKIDZAL", Value(related));
  a.put("NDOKIDZAL", Value::num(KONWERTID(related), 0));
}

// Every kind of document keeps its amount, currency and rate, and who last
// wrote it, at the same precision.
void put_amount(table::Area& a, double value, const std::string& currency, double rate) {
  a.put("WARTOSC", Value::num(value, 2));
  a.put("WALUTA", Value(currency));
  a.put("KURS", Value::num(rate, 8));
  a.put("UZ_ZMIANA", Value(USER_STR()));
}

// The operation and accounts a caller may leave out are written empty then.
void put_accounts(table::Area& a, const Value& operation, const Value& account, const Value& account4) {
  a.put("RODZOP", Value(text_of(operation)));
  a.put("KONTO_P", Value(text_of(account)));
  a.put("KONTO_4", Value(text_of(account4)));
}

// The new record is finished: journalled, written and let go.
bool finish(table::Area& a) {
  // The journal entry is made before the commit, and the record's lock is released only after the
  // record is written.
  change_register_entry("D");
  a.commit();
  a.unlock_record(a.recno());
  return true;
}

// The highest position of a report's documents, 0 when it has none.
double highest_position(table::Area& documents, const std::string& prefix) {
  // Order 4 is the documents' year, IDENT and position index. The caller's order and record are
  // saved here and restored at the end, so the record it is filling stays current.
  const int order = documents.order();
  const uint32_t record = documents.recno();
  documents.set_order(4);
  double highest = 0;
  documents.seek(Value(prefix), true);
  for (; !documents.eof(); documents.skip(1)) {
    // The scan stops at the first key that does not start with the prefix, so only this report's
    // documents are counted. With positions 1, 2 and 5 taken, the result is 5.
    if (documents.order_key_value().text().compare(0, prefix.size(), prefix) != 0) break;
    highest = std::max(highest, documents.get("RAPORTLP").number());
  }
  documents.set_order(order);
  documents.go_to(record);
  return highest;
}

}  // namespace

bool DOFADD(const InvoiceDocument& d) {
  // A kind outside kInvoiceKinds, or a kind and value for which DO_STRONA finds no side (nil), is
  // refused before any record is taken. The fields are then written to the DOBR record that DO_NEW
  // leaves current.
  if (!kind_listed(d.kind, kInvoiceKinds)) return false;
  if (DO_STRONA(d.kind, d.value).is_nil()) return false;
  if (!DO_NEW()) return false;
  table::Area& a = *area_of("DOBR");
  a.put("IDENT", Value(d.ident));
  a.put("DOKUMENT", Value(d.document));
  a.put("ORYGINAL", Value(text_of(d.source_number)));
  a.put("ORYGDATA", date_or_empty(d.source_date));
  a.put("KLIENT", Value(d.customer));
  a.put("RODZAJ", Value(d.kind));
  a.put("DATA", Value(d.date));
  a.put("TERMIN", Value(d.due));
  put_amount(a, d.value, d.currency, d.rate);
  a.put("TRESC", Value(text_of(d.text)));
  put_accounts(a, d.operation, d.account, d.account4);
  put_related_id(a, d.related_id);
  a.put("UMOWA", Value(text_of(d.contract)));
  a.put("NRZAMOW", Value(text_of(d.order)));
  // R_ODS is one character wide; a missing interest mark is written as a space.
  a.put("R_ODS", Value(d.interest_mark.is_text() ? d.interest_mark.text() : std::string(" ")));
  return finish(a);
}

bool DONADD(const InterestNote& d) {
  // Unlike DOFADD, this does not consult DO_STRONA. It also writes DOKUMENT as ORYGINAL and
  // commits directly, with no journal entry, accounts or related id.
  if (!kind_listed(d.kind, kNoteKinds)) return false;
  if (!DO_NEW()) return false;
  table::Area& a = *area_of("DOBR");
  a.put("IDENT", Value(d.ident));
  a.put("DOKUMENT", Value(d.document));
  a.put("ORYGINAL", Value(d.document));
  a.put("KLIENT", Value(d.customer));
  a.put("RODZAJ", Value(d.kind));
  a.put("DATA", Value(d.date));
  a.put("ORYGDATA", date_or_empty(d.source_date));
  a.put("TERMIN", Value(d.due));
  a.put("TRESC", Value(d.text));
  a.put("NAZWA", Value(d.name));
  put_amount(a, d.value, d.currency, d.rate);
  a.commit();
  a.unlock_record(a.recno());
  return true;
}

bool DOKADD(const CashDocument& d) {
  if (!is_cash_kind(d.kind)) return false;
  // The side is kept: nil refuses the document, and its value is passed to the report lookups
  // below (as a logical to RK1FIND).
  const Value side = DO_STRONA(d.kind, d.value);
  if (side.is_nil()) return false;
  if (!DO_NEW()) return false;
  table::Area& a = *area_of("DOBR");
  const int documents_area = a.number();
  // Restores, on every return, the area that was selected on entry, because the report lookups
  // below may change the selection.
  struct Reselect {
    int selected = table::current_area();
    ~Reselect() { table::select(selected); }
  } reselect;
  a.put("DOKUMENT", Value(d.document));
  a.put("ORYGINAL", Value(d.document));
  a.put("ORYGDATA", Value(d.date));
  a.put("DATA", Value(d.date));
  a.put("TERMIN", Value(d.date));
  a.put("KLIENT", Value(d.customer));
  a.put("RODZAJ", Value(d.kind));
  a.put("TRESC", Value(d.text));
  a.put("NAZWA", Value(d.name));
  put_amount(a, d.value, d.currency, d.rate);
  put_accounts(a, d.operation, d.account, d.account4);
  // A payment date that is not a date defaults to today.
  a.put("DATA_WPL", Value(d.payment_date.is_date() ? d.payment_date.date() : today()));
  put_related_id(a, Value());
  // The record is committed before the report lookups run, and its number is kept so that it can
  // be found again afterwards.
  a.commit();
  const uint32_t record = a.recno();

  Value ident, message;
  bool ok;
  // With a non-blank report number, WYRAMODIFY is given the amount and the ident is the register
  // code padded to 3 plus that number. Otherwise RK1FIND looks up a report for the register and
  // date and returns its ident.
  if (d.report_number.is_text() && !alltrim(d.report_number.text()).empty()) {
    ok = WYRAMODIFY(d.is_statement.logical(), side, d.date, 0, d.value, 0, d.rate, message);
    ident = Value(padr(d.register_code, 3) + d.report_number.text());
  } else {
    ok = RK1FIND(d.register_code, d.date, ident, side.logical(), d.value);
  }
  // DOBR is selected again and the new record made current, whatever the lookups left current.
  table::select(documents_area);
  a.go_to(record);
  // The new record is undone on failure: the message from WYRAMODIFY, or a standard one, is shown,
  // DOKID is set to no_document_id, and the record is deleted, committed and unlocked.
  if (!ok) {
    ui_bridge::alert(message.is_text() && !message.text().empty()
                         ? std::string_view(message.text())
                         : std::string_view("Błąd podczas wyszukiwania raportu kasowego"_cp));
    CZYSCREK();
    a.put("DOKID", Value(no_document_id()));
    a.delete_record();
    a.commit();
    a.unlock_record(record);
    return false;
  }
  a.put("IDENT", ident);
  a.commit();
  // A positive position from the caller is used as given, without locking the report.
  if (d.position.is_number() && d.position.number() > 0) {
    a.put("RAPORTLP", Value::num(d.position.number(), 0));
    return finish(a);
  }
  // The position after the report's highest is taken and written under the
  // report's lock (the report is current in its table, and was locked a
  // moment ago to take the amount): documents added to it at once from
  // other workstations get the next ones. The amount is in the report
  // already, so an operator who gives up the wait still gets the document,
  // its position taken as it stands.
  table::Area& reports = *area_of("RKASOWY");
  const uint32_t report = reports.recno();
  bool held = false;
  {
    table::AreaScope in_reports(reports.number());
    // LOCKREC runs with the reports area selected, so the report's current record is the one
    // locked; held says whether the lock was taken, and only then is it released below.
    held = LOCKREC(true, false, true);
  }
  // The prefix is the first 4 characters of the document date in DTOS form plus the ident padded
  // to 6, the same start as the order 4 key. With positions up to 5 taken, the document gets 6.
  a.put("RAPORTLP", Value::num(highest_position(a, dtos(d.date).substr(0, 4) + padr(ident.text(), 6)) + 1, 0));
  finish(a);
  if (held) reports.unlock_record(report);
  return true;
}

// Finds the interest note named in DOKIDNOTY of a payment record, using DOBR's order 1. When its
// ROZLICZONE is zero, sets its value and dates it today under a record lock; a settled note is
// refused with its own message. The payment and document records, the document order and the
// selected area are restored in every case.
bool DONMODI(uint32_t payment_record, double value) {
  table::Area* payments = area_of("DZAP");
  table::Area* documents = area_of("DOBR");
  if (!payments || !documents) {
    ui_bridge::alert("Brak noty odsetkowej.");
    return false;
  }
  const int selected = table::current_area();
  const uint32_t payment_before = payments->recno();
  const int order = documents->order();
  const uint32_t document_before = documents->recno();
  payments->go_to(payment_record);
  const Value note = payments->get("DOKIDNOTY");
  bool ok = false;
  // The refusal starts as the not-found message; nullptr marks the settled case, which gets a
  // different message below.
  const char* refusal = "Brak noty odsetkowej.";
  {
    table::AreaScope in_documents(documents->number());
    documents->set_order(1);
    if (documents->seek(note, false) && LOCKREC(true, true, true)) {
      if (documents->get("ROZLICZONE").number() == 0) {
        documents->put("WARTOSC", Value::num(value, 2));
        documents->put("DATA", Value(today()));
        documents->commit();
        ok = true;
      } else {
        refusal = nullptr;
      }
      documents->unlock_record(documents->recno());
    }
  }
  if (!ok) ui_bridge::alert(refusal ? std::string_view(refusal) : "Dokument rozliczony, zmiana noty niemożliwa."_cp);
  documents->set_order(order);
  documents->go_to(document_before);
  payments->go_to(payment_before);
  table::select(selected);
  return ok;
}

// Accepts a payment only when, for each side, the absolute value of ROZLICZONE plus the amount,
// rounded to 2 places, does not exceed the absolute WARTOSC. For example, with a value of 100, 80
// settled and a payment of 30, the total is 110 and the payment is refused.
bool OK_ZAPL(uint32_t from_record, uint32_t to_record, double from_amount, double to_amount) {
  table::Area* payments = area_of("DZAP");
  table::Area* documents = area_of("DOBR");
  if (!documents) return false;
  // For user level 0 with the ident ADMIN (trimmed and upper-cased), a payment that brings either
  // total on the current DZAP record to zero passes without the document check.
  if (payments && USER_LEVEL() == 0 && upper852(alltrim(USER_IDENT())) == "ADMIN") {
    // The administrator may take back any payment to nothing.
    if (XROUND(payments->get("WARTOSC").number() + from_amount, 2) == 0 ||
        XROUND(payments->get("WARTOSCDO").number() + to_amount, 2) == 0)
      return true;
  }
  const uint32_t before = documents->recno();
  auto within = [&](uint32_t record, double amount) {
    documents->go_to(record);
    const double settled = std::fabs(XROUND(documents->get("ROZLICZONE").number() + amount, 2));
    return GE(std::fabs(documents->get("WARTOSC").number()), settled);
  };
  // The to side is checked only when the from side passes; the DOBR record is restored either way.
  const bool ok = within(from_record, from_amount) && within(to_record, to_amount);
  documents->go_to(before);
  if (!ok)
    ui_bridge::alert("Zapłata przekracza wartość dokumentu.;Prawdopodobnie dokument został już rozliczony."_cp);
  return ok;
}

// Adds the amounts and the rate difference to the current DZAP record's totals, then adds the from
// amount and the to amount to ROZLICZONE of their documents, each rounded to 2 places. No checks
// or locks are made here.
bool DZ_ZAPL(uint32_t from_record, uint32_t to_record, double from_amount, double to_amount, double rate_difference,
             const Value& accounts, const Value& text_arg, int text_mode, const Value& cargo) {
  table::Area* payments = area_of("DZAP");
  table::Area* documents = area_of("DOBR");
  if (!payments || !documents) return false;
  auto grow = [](table::Area& a, const char* name, double by) {
    a.put(name, Value::num(XROUND(a.get(name).number() + by, 2), 2));
  };
  grow(*payments, "WARTOSC", from_amount);
  grow(*payments, "WARTOSCDO", to_amount);
  grow(*payments, "ROZNICAKUR", rate_difference);
  payments->put("UZ_ZMIANA", Value(USER_STR()));
  payments->commit();

  const uint32_t before = documents->recno();
  documents->go_to(from_record);
  grow(*documents, "ROZLICZONE", from_amount);
  std::string text = text_of(text_arg);
  if (XROUND(documents->get("ROZLICZONE").number(), 2) == 0) {
    // A payment taken back leaves the document unpaid again.
    text = "ZA";
    documents->put("D_CARGO", Value(std::string()));
  }
  if (cargo.is_text()) documents->put("D_CARGO", cargo);
  // TRESC changes only on cash-kind documents and only when some text is given; "ZA", in any case,
  // means empty the field.
  if (is_cash_kind(documents->get("RODZAJ").text()) && !alltrim(text).empty()) {
    const bool clear = upper852(alltrim(text)) == "ZA";
    const std::string new_text = clear ? std::string() : text;
    const std::string question =
        clear ? std::string("Wyczyścić pole treść"_cp) : std::string("Zmienić pole treść na:;"_cp) + text;
    const std::string current = documents->get("TRESC").text();
    bool write = false;
    // Mode 2 always writes. Mode 3 asks only when the new text differs, ignoring trailing spaces,
    // and writes on the first answer. Any other mode writes only into an empty TRESC.
    switch (text_mode) {
      case 2: write = true; break;
      case 3:
        write = rtrim(current) != rtrim(new_text) &&
                ui_bridge::alert(question, {std::string("Tak"), std::string("Nie")}) == 1;
        break;
      default: write = alltrim(current).empty(); break;
    }
    if (write) documents->put("TRESC", Value(new_text));
  }
  if (accounts.is_array()) {
    const char* names[] = {"RODZOP", "KONTO_P", "KONTO_4"};
    // Up to three entries overwrite RODZOP, KONTO_P and KONTO_4 in that order; an entry that is
    // not text leaves its field unchanged.
    for (size_t i = 0; i < 3 && i < accounts.arr().size(); ++i)
      if (accounts.arr()[i].is_text()) documents->put(names[i], accounts.arr()[i]);
  }
  documents->commit();
  // The text, cargo and account changes apply only to the from document; the to document gets just
  // its ROZLICZONE increased.
  documents->go_to(to_record);
  grow(*documents, "ROZLICZONE", to_amount);
  documents->commit();
  documents->go_to(before);
  return true;
}

// Builds the posting key of the current DOBR document. It starts with "B" or "K", depending on
// whether the register (first 3 characters of IDENT) is found as a bank or as a cash register in
// order 1 of the registers, then adds the year, the ident padded to 6 and RAPORTLP as 6
// characters. This matches the start of the postings key: RODZDEKR, year, NRDOW and NR_POZ.
std::string UST_FILTR() {
  table::Area* documents = area_of("DOBR");
  if (!documents) return {};
  const std::string code = padr(documents->get("IDENT").text(), 3);
  TableUse registers(settlement_table::Registers, true, "OHPE");
  if (!registers.ok()) return {};
  table::Area& k = registers.area();
  k.set_order(1);
  std::string kind;
  if (k.seek(Value("B" + code), false))
    kind = "B";
  else if (k.seek(Value("K" + code), false))
    kind = "K";
  else
    return {};
  // The result is empty when DOBR is not open, the registers cannot be used, or the register is in
  // neither group.
  return kind + dtos(documents->get("DATA").date()).substr(0, 4) + padr(documents->get("IDENT").text(), 6) +
         str(documents->get("RAPORTLP").number(), 6, 0);
}

bool KAS_STPOZ() {
  const std::string key = UST_FILTR();
  // An empty key means there is nothing to remove, and counts as success.
  if (key.empty()) return true;
  TableUse postings_use(settlement_table::Postings);
  if (!postings_use.ok()) return false;
  table::Area& p = postings_use.area();
  table::AreaScope in_postings(p.number());
  // The whole postings file is locked while rows are removed; each row is journalled with kind "K"
  // before its deletion.
  if (!LOCKFILE(true)) return false;
  p.set_order(1);
  while (p.seek(Value(key), false)) {
    change_register_entry("K");
    CZYSCREK();
    p.delete_record();
    p.commit();
  }
  p.unlock();
  return true;
}

// Answers 3 for a cash-kind document whose UZ_EMISJA and UZ_ZAMYK are both blank, and 0 otherwise.
// A text id is sought in order 1; any other id uses the current record. An id that is not found,
// or DOBR not being open, also gives 0.
int ALLOWKOBR(const Value& id) {
  table::Area* documents = area_of("DOBR");
  if (!documents) return 0;
  const int order = documents->order();
  const uint32_t before = documents->recno();
  bool there = true;
  if (id.is_text()) {
    documents->set_order(1);
    there = documents->seek(id, false);
  }
  const bool open = there && is_cash_kind(documents->get("RODZAJ").text()) &&
                    alltrim(documents->get("UZ_EMISJA").text()).empty() &&
                    alltrim(documents->get("UZ_ZAMYK").text()).empty();
  documents->set_order(order);
  documents->go_to(before);
  return open ? 3 : 0;
}

// Answers false only for a cash document whose report, sought in order 1 by year plus ident padded
// to 6, has UZ_KSIE or UZ_ZAMYK filled. A missing table or report lets the change through.
bool OK_DO_RAP() {
  table::Area* documents = area_of("DOBR");
  if (!documents || !is_cash_kind(documents->get("RODZAJ").text())) return true;
  TableUse reports_use(settlement_table::Reports, true, "OHPE");
  if (!reports_use.ok()) return true;
  table::Area& r = reports_use.area();
  r.set_order(1);
  const std::string key = dtos(documents->get("DATA").date()).substr(0, 4) + padr(documents->get("IDENT").text(), 6);
  if (!r.seek(Value(key), false)) return true;
  return alltrim(r.get("UZ_KSIE").text()).empty() && alltrim(r.get("UZ_ZAMYK").text()).empty();
}

std::string IDDOKUM(bool with_original) {
  table::Area* documents = area_of("DOBR");
  if (!documents) return {};
  const std::string ident = documents->get("IDENT").text();
  // Cash documents show the ident through the picture, then the position zero-padded to 6, then 7
  // spaces, or 13 when with_original is set. Other kinds show the ident, a space, and DOKUMENT or
  // ORYGINAL.
  if (is_cash_kind(documents->get("RODZAJ").text()))
    return transform(Value(ident), "@R !!!/!!!/") + zero_padded(documents->get("RAPORTLP").number(), 6) +
           std::string(with_original ? 13 : 7, ' ');
  return ident + " " + documents->get(with_original ? "ORYGINAL" : "DOKUMENT").text();
}

int RKB_USER_LEVEL() { return rights_level(at(H_SETGET(), ur::Rights).text(), 3); }

// Lists every user in order 3 of the users table. When no area holds the table, it is opened with
// "HO" and closed again; otherwise its order and record are restored. An open that fails leaves
// both arrays empty.
Value USERTAB() {
  Value numbers = Value::array(), idents = Value::array();
  const int selected = table::current_area();
  int n = table::area_of(kUsersAlias);
  const bool opened_here = n == 0;
  if (opened_here) {
    if (VANTOPEN(kUsersTable, {}, "HO")) n = table::area_of(kUsersAlias);
  }
  if (n > 0) {
    table::Area& users = table::area(n);
    const int order = users.order();
    const uint32_t record = users.recno();
    users.set_order(3);
    for (users.go_top(); !users.eof(); users.skip(1)) {
      numbers.arr().push_back(users.get("NR_UZYTK"));
      idents.arr().push_back(users.get("IDENT"));
    }
    if (opened_here) {
      VANTCLOSE(Value(n));
    } else {
      users.set_order(order);
      users.go_to(record);
    }
  }
  table::select(selected);
  return make_array({numbers, idents});
}

void register_settlement_document_functions() {
  using Args = std::span<Value>;
  auto text = [](Args a, size_t i) { return text_of(arg(a, i)); };
  auto day = [](Args a, size_t i) { return arg(a, i).is_date() ? arg(a, i).date() : Date{}; };
  // Record arguments are clamped at 0, so negative numbers reach the functions as record 0.
  auto record = [](Args a, size_t i) { return uint32_t(std::max(0, to_int(arg(a, i).number()))); };
  functions::add("DOFADD", [=](Args a) -> Value {
    InvoiceDocument d{text(a, 1), text(a, 2), text(a, 3), text(a, 4), day(a, 5), day(a, 6), arg(a, 7).number(),
                      text(a, 8), arg(a, 9).number(), arg(a, 10), arg(a, 11), arg(a, 12), arg(a, 13), arg(a, 14),
                      arg(a, 15), arg(a, 16), arg(a, 17), arg(a, 18), arg(a, 19)};
    return Value(DOFADD(d));
  });
  functions::add("DOKADD", [=](Args a) -> Value {
    CashDocument d{text(a, 1), text(a, 2), text(a, 3), day(a, 4), text(a, 5), text(a, 6), text(a, 7),
                   arg(a, 8).number(), text(a, 9), arg(a, 10).number(), arg(a, 11), arg(a, 12), arg(a, 13),
                   arg(a, 14), arg(a, 15), arg(a, 16), arg(a, 17)};
    return Value(DOKADD(d));
  });
  functions::add("DONADD", [=](Args a) -> Value {
    // The interest note takes its source date from argument 13; argument 12 is not read.
    InterestNote d{text(a, 1), text(a, 2), text(a, 3), text(a, 4), day(a, 5), day(a, 6), text(a, 7), text(a, 8),
                   arg(a, 9).number(), text(a, 10), arg(a, 11).number(), arg(a, 13)};
    return Value(DONADD(d));
  });
  functions::add("DONMODI", [=](Args a) -> Value { return Value(DONMODI(record(a, 1), arg(a, 2).number())); });
  functions::add("OK_ZAPL", [=](Args a) -> Value {
    return Value(OK_ZAPL(record(a, 1), record(a, 2), arg(a, 3).number(), arg(a, 4).number()));
  });
  functions::add("DZ_ZAPL", [=](Args a) -> Value {
    // The text mode defaults to 1 when argument 8 is not a number.
    const int mode = arg(a, 8).is_number() ? to_int(arg(a, 8).number()) : 1;
    return Value(DZ_ZAPL(record(a, 1), record(a, 2), arg(a, 3).number(), arg(a, 4).number(), arg(a, 5).number(),
                         arg(a, 6), arg(a, 7), mode, arg(a, 9)));
  });
  functions::add("UST_FILTR", [](Args) -> Value { return Value(UST_FILTR()); });
  functions::add("KAS_STPOZ", [](Args) -> Value { return Value(KAS_STPOZ()); });
  functions::add("ALLOWKOBR", [](Args a) -> Value { return Value::num(ALLOWKOBR(arg(a, 1)), 0); });
  functions::add("OK_DO_RAP", [](Args) -> Value { return Value(OK_DO_RAP()); });
  // with_original is true when a first argument is given and is not nil.
  functions::add("IDDOKUM", [](Args a) -> Value { return Value(IDDOKUM(!a.empty() && !a[0].is_nil())); });
  functions::add("RKB_USER_LEVEL", [](Args) -> Value { return Value::num(RKB_USER_LEVEL(), 0); });
  functions::add("USERTAB", [](Args a) -> Value {
    Value users = USERTAB();
    // The result is also stored in the first argument when one is passed.
    if (!a.empty()) a[0] = users;
    return users;
  });
}

}  // namespace kpr
