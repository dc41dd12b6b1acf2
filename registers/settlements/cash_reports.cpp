/*
 * Keeps the turnover and carried balances of cash reports and bank statements (RKASOWY). RK1FIND
 * finds or opens the report of a register for a date and books an amount into it. WYRAMODIFY books
 * the change of a document's amount into the current report. Both first lock that report and every
 * later report of its register, and only then change the debit or credit turnover (WINIEN or MA).
 * The same difference is then added to the opening balance (BILANS) of each later report.
 * SETRKKURS derives a report's rate from its balance in the system currency divided by its
 * balance, and falls back to the register's currency rate from WALUTAKASY. Each entry point puts
 * back the selected work area and the reports' order and record before it returns.
 */
#include "registers/settlements/cash_reports.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "data/money.h"
#include "data/table_access.h"
#include "framework/data_sets/locking.h"
#include "platform/console/console.h"
#include "platform/core/cp852.h"
#include "platform/core/dates.h"
#include "platform/core/functions.h"
#include "platform/core/number_format.h"
#include "platform/core/text_functions.h"
#include "platform/core/ui_bridge.h"
#include "platform/core/variables.h"
#include "platform/table/work_area.h"
#include "registers/currency_rates.h"
#include "registers/settlements/settlement_tables.h"
#include "registers/table_use.h"

namespace kpr {

namespace {

// Seconds between two lock attempts in lock_report, during which the keyboard is watched for Esc.
constexpr double kTryInterval = 0.5;

// dtos gives the date as YYYYMMDD, so the first four characters are the year that leads the report
// and document keys.
std::string year_of(Date d) { return dtos(d).substr(0, 4); }
// A report IDENT is the register code followed by a three-digit report number (see RK1FIND), so
// padding it to three characters gives its register.
std::string register_of(const std::string& ident) { return padr(ident, 3); }
std::string text_of(table::Area& a, const char* name) { return a.get(name).text(); }
bool blank(const std::string& s) { return alltrim(s).empty(); }


// Earliest and latest date of a report's documents (DOBR order 4).
struct DocumentDates {
  Date earliest, latest;
  uint32_t latest_record = 0;
};

// Scans DOBR order 4 from the key year of report_start + ident padded to six, for as long as keys
// keep that prefix. An unopenable table gives the empty result.
DocumentDates document_dates(const std::string& ident, Date report_start) {
  DocumentDates r;
  TableUse documents_use(settlement_table::Documents, true, "OHPE");
  if (!documents_use.ok()) return r;
  table::Area& d = documents_use.area();
  d.set_order(4);
  const std::string prefix = year_of(report_start) + padr(ident, 6);
  d.seek(Value(prefix), true);
  for (; !d.eof(); d.skip(1)) {
    const std::string key = d.order_key_value().text();
    if (key.compare(0, prefix.size(), prefix) != 0) break;
    const Date day = d.get("DATA").date();
    // latest_record == 0 marks the first match, which sets both dates; later matches only widen
    // the range.
    if (r.latest_record == 0 || day < r.earliest) r.earliest = day;
    // With >= a later record of the same latest date replaces the earlier one, so latest_record is
    // the last of the tied documents in key order.
    if (r.latest_record == 0 || day >= r.latest) {
      r.latest = day;
      r.latest_record = d.recno();
    }
  }
  return r;
}

// The rate of the system currency on a date; 1 when there is none.
double system_rate(Date date) {
  // MOBWALSYST names the system currency; a missing or blank one means amounts are already in it,
  // hence rate 1.
  const Value& currency = vars::get("MOBWALSYST");
  if (!currency.is_text() || alltrim(currency.text()).empty()) return 1;
  const double r = FRMKURS(currency, Value(date));
  // A rate of 0 or below from FRMKURS counts as no rate.
  return r > 0 ? r : 1;
}

// The report wait: tries the lock every half second for PRNTF seconds (Esc
// ends it early), then asks whether to go on.
bool lock_report(table::Area& reports, const std::string& word) {
  Console& con = console();
  const Value& setting = vars::get("PRNTF");
  const double seconds = setting.is_number() ? setting.number() : 5;
  const int row = con.max_row();
  const std::string saved = con.save(row, 0, row, con.max_col());
  struct PutBack {
    Console& con;
    int row;
    const std::string& saved;
    ~PutBack() {
      ui_bridge::status(Value());
      con.restore(row, 0, row, con.max_col(), saved);
    }
  } put_back{con, row, saved};
  double deadline = con.clock() + seconds;
  for (;;) {
    if (reports.lock_record(0, true)) return true;
    // The time left is shown to a tenth, e.g. 2.34 s shows as 2.3; at 0 or below the wait is over.
    const double left = std::round((deadline - con.clock()) * 10) / 10;
    bool give_up = left <= 0;
    if (!give_up) {
      ui_bridge::status(std::string("Proszę czekać na dostęp do zbioru "_cp) + word + std::string("ów ... "_cp) +
                        std::string(alltrim(str(left, 10, 1))));
      const double next_try = con.clock() + kTryInterval;
      // inkey may return early on any other key, so the loop keeps waiting until the half-second
      // mark unless Esc comes.
      for (double wait = next_try - con.clock(); wait > 0.001 && !give_up; wait = next_try - con.clock())
        give_up = con.inkey(wait) == key::Esc;
    }
    if (give_up) {
      ui_bridge::status(Value());
      const int answer = ui_bridge::alert(
          std::string("Aktualny lub jeden z kolejnych "_cp) + word + std::string("ów;"_cp) +
              std::string("jest aktualnie używany z innego stanowiska.;"_cp) +
              std::string("Kontynuować próbę zablokowania "_cp) + word + "u,;" +
              std::string("czy zrezygnować - rezygnacja spowoduje,;"_cp) + "przerwanie wykonywanej operacji.",
          {std::string("Kontynuacja"), std::string("Rezygnacja")});
      // Only the first button (Kontynuacja) returns 1. It restarts the full wait; any other answer
      // ends with false, with locks already taken still held by the caller.
      if (answer != 1) return false;
      deadline = con.clock() + seconds;
    }
  }
}

// Adds to a numeric field and stores the sum rounded to two decimals, e.g. 10.005 + 0 is kept as
// 10.01 per XROUND.
void add_to(table::Area& a, const char* name, double amount) {
  a.put(name, Value::num(XROUND(a.get(name).number() + amount, 2), 2));
}

}  // namespace

bool RK1FIND(const std::string& register_code, Date date, Value& ident, bool debit, double amount,
             bool month_start) {
  // The caller's selected area, and the reports' order and record, are restored on both failure
  // and success.
  const int selected = table::current_area();
  const int n = open_settlement_table(settlement_table::Reports);
  if (n == 0) return false;
  table::Area& reports = table::area(n);
  const int order = reports.order();
  const uint32_t record = reports.recno();
  const Ymd ymd = split_date(date);
  // With month_start a date such as 2024-03-17 is booked to the report of 2024-03-01; an empty
  // date is kept as it is.
  const Date reference = month_start && !date.empty() ? make_date(ymd.y, ymd.m, 1) : date;
  const std::string code = register_of(register_code);
  const std::string year = year_of(reference);
  const std::string prefix = year + code;
  table::AreaScope in_reports(n);

  // fail releases every lock taken so far, including the file lock, and leaves the table as it was
  // found.
  auto fail = [&] {
    reports.unlock();
    reports.set_order(order);
    reports.go_to(record);
    table::select(selected);
    return false;
  };

  // The register's reports of the year from the reference date on. A report
  // that began before that date is never one of them: the date opens a
  // report of its own, which carries that report's closing balance.
  reports.set_order(2);
  // Order 2 keys read year + register + start date, so the scan starts at the first report of the
  // register that begins on or after the reference date.
  reports.seek(Value(prefix + dtos(reference)), true);
  std::vector<uint32_t> locked;
  for (; !reports.eof(); reports.skip(1)) {
    if (reports.order_key_value().text().compare(0, prefix.size(), prefix) != 0) break;
    // One report held by another workstation aborts the whole booking, before anything is written.
    if (!reports.lock_record(0, true)) return fail();
    locked.push_back(reports.recno());
  }

  size_t found = locked.size();
  // Walks the locked reports from the last one back. A closed report (UZ_ZAMYK set) among them
  // aborts, and so does a closed matching report. All locked reports begin on or after the
  // reference date, so only one that begins exactly on it can match.
  for (size_t i = locked.size(); i-- > 0;) {
    reports.go_to(locked[i]);
    if (!blank(text_of(reports, "UZ_ZAMYK"))) return fail();
    if (year_of(reports.get("ODDATY").date()) == year && reports.get("ODDATY").date() <= reference) {
      found = i;
      break;
    }
  }

  uint32_t report = 0;
  size_t later_from = 0;  // locked reports after the one changed
  // A matching report takes the amount itself; only the locked reports after it get their opening
  // balance moved.
  if (found < locked.size()) {
    report = locked[found];
    later_from = found + 1;
  } else {
    // The number after the highest is taken and written under the file
    // lock (it covers the reports locked above): another workstation
    // opening a report of the register at once takes the next one.
    if (!LOCKFILE(true)) return fail();
    reports.set_order(1);
    int number = 0;
    reports.seek(Value(prefix), true);
    for (; !reports.eof(); reports.skip(1)) {
      const std::string key = reports.order_key_value().text();
      if (key.compare(0, prefix.size(), prefix) != 0) break;
      // The three characters after the prefix are the report number. For example, numbers 001 to
      // 007 give 008 next. A register already at 999 gets the four-digit 1000, because no zeros
      // are added then.
      number = std::max(number, to_int(std::atof(key.substr(prefix.size(), 3).c_str())));
    }
    // ADDRECALL makes a new record current; if it fails, the file lock and the record locks are
    // released through fail.
    if (!ADDRECALL(true, true)) return fail();
    report = reports.recno();
    std::string digits = std::to_string(number + 1);
    const std::string new_ident = code + std::string(3 - std::min<size_t>(3, digits.size()), '0') + digits;
    reports.put("IDENT", Value(new_ident));
    reports.put("ODDATY", Value(reference));
    const DocumentDates dates = document_dates(new_ident, reference);
    // DODATY is the booking date, or the latest document already filed under the new IDENT when
    // that one is later.
    reports.put("DODATY", Value(dates.latest_record && dates.latest > date ? dates.latest : date));
    reports.commit();
    // The opening balance is the closing balance of the report just before
    // in date order when that one is the register's.
    double opening = 0, opening_s = 0;
    reports.set_order(2);
    reports.go_to(report);
    // The record before the new one in order 2 is the report before it by start date; its closing
    // balance is BILANS + WINIEN - MA, in both currencies.
    reports.skip(-1);
    if (!reports.bof() && register_of(text_of(reports, "IDENT")) == code) {
      opening = reports.get("BILANS").number() + reports.get("WINIEN").number() - reports.get("MA").number();
      opening_s = reports.get("BILANSS").number() + reports.get("WINIENS").number() - reports.get("MAS").number();
    }
    reports.go_to(report);
    reports.put("BILANS", Value::num(XROUND(opening, 2), 2));
    reports.put("BILANSS", Value::num(XROUND(opening_s, 2), 2));
    // No report matched, so every locked report begins after the new one and has its balance
    // moved; the new report is skipped by the check below.
    later_from = 0;
  }

  reports.go_to(report);
  // A debit of 100 adds 100 to WINIEN here and 100 to each later BILANS; a credit of 100 adds 100
  // to MA and -100 to each later BILANS.
  add_to(reports, debit ? "WINIEN" : "MA", amount);
  reports.commit();
  for (size_t i = later_from; i < locked.size(); ++i) {
    if (locked[i] == report) continue;
    reports.go_to(locked[i]);
    add_to(reports, "BILANS", debit ? amount : -amount);
    reports.commit();
  }
  reports.unlock();
  reports.set_order(order);
  reports.go_to(report);
  // On success the report stays current in its own order, and ident receives its IDENT.
  ident = reports.get("IDENT");
  table::select(selected);
  return true;
}

bool WYRAMODIFY(bool is_statement, const Value& debit, Date date, double old_amount, double new_amount,
                double old_rate, double new_rate, Value& message, bool allow_closed) {
  // word is the Polish noun for the refusal and wait texts: a statement or a report.
  const std::string word = is_statement ? std::string("wyciąg"_cp) : std::string("raport");
  const int n = table::area_of("RKASOWY");
  if (n == 0) return false;
  table::Area& reports = table::area(n);
  const std::string refusal = std::string("Operacja niewykonywalna, ponieważ aktualny;"_cp) + word;
  // A booked report is refused even with allow_closed, and both refusals come before any lock is
  // taken.
  if (!blank(text_of(reports, "UZ_KSIE"))) {
    message = Value(refusal + std::string(" jest zaksięgowany !"_cp));
    return false;
  }
  if (!allow_closed && !blank(text_of(reports, "UZ_ZAMYK"))) {
    message = Value(refusal + std::string(" jest zamknięty !"_cp));
    return false;
  }
  // debit must be a logical. A nil or blank value means the document was not recognised; any other
  // type is a wrong parameter.
  if (!debit.is_logical()) {
    const bool empty = debit.is_nil() || (debit.is_text() && alltrim(debit.text()).empty());
    message = Value(empty ? std::string("Nierozpoznany dokument!") : std::string("Błędny typ parametru"_cp));
    return false;
  }
  const int selected = table::current_area();
  table::AreaScope in_reports(n);
  const int order = reports.order();
  const uint32_t current = reports.recno();
  const std::string code = register_of(text_of(reports, "IDENT"));
  auto put_back = [&] {
    reports.unlock();
    reports.set_order(order);
    reports.go_to(current);
    table::select(selected);
  };

  std::vector<uint32_t> following;
  // Order 4 from the current record covers this report and the ones after it while their IDENT
  // keeps the same register code. The current one is locked even if its code would end the run.
  reports.set_order(4);
  reports.go_to(current);
  bool first = true;
  for (; !reports.eof(); reports.skip(1)) {
    if (!first && register_of(text_of(reports, "IDENT")) != code) break;
    // Reports locked before a failed wait are released by put_back, together with the order and
    // record.
    if (!lock_report(reports, word)) {
      put_back();
      message = Value(std::string("Błąd blokady "_cp) + word + std::string("ów!"_cp));
      return false;
    }
    if (!first) following.push_back(reports.recno());
    first = false;
  }

  // d is the change in the report's currency, e.g. old 100 and new 120 give 20. ds is the same
  // change in the system currency, each amount converted with its own rate.
  const double d = XROUND(new_amount - old_amount, 2);
  const double sys = system_rate(date);
  const double ds =
      XROUND(VALKURSKURS(new_amount, Value(new_rate), Value(sys)) - VALKURSKURS(old_amount, Value(old_rate), Value(sys)), 2);
  const bool is_debit = debit.logical();
  reports.go_to(current);
  add_to(reports, is_debit ? "WINIEN" : "MA", d);
  add_to(reports, is_debit ? "WINIENS" : "MAS", ds);
  // The document dates are read with the start date before it may move. DODATY becomes the later
  // of the booking date and the latest document. ODDATY moves back to the booking date only when
  // that date is before both the start and the earliest document.
  const DocumentDates dates = document_dates(text_of(reports, "IDENT"), reports.get("ODDATY").date());
  const Date start = reports.get("ODDATY").date();
  reports.put("DODATY", Value(dates.latest_record == 0 ? date : std::max(date, dates.latest)));
  const Date earliest = dates.latest_record == 0 ? start : std::min(start, dates.earliest);
  if (date < earliest) reports.put("ODDATY", Value(date));
  // The reports area is selected through in_reports, so SETKURSWYPL recomputes KURS_WYPL of this
  // report from its new turnover before the commit.
  SETKURSWYPL();
  reports.commit();
  for (uint32_t r : following) {
    reports.go_to(r);
    // Each later report's opening balance moves by the same difference, in both currencies, and
    // its payout rate is recomputed from the new balance.
    add_to(reports, "BILANS", is_debit ? d : -d);
    add_to(reports, "BILANSS", is_debit ? ds : -ds);
    SETKURSWYPL();
    reports.commit();
  }
  put_back();
  return true;
}

Value MAXMINDOKDATE(Value& latest_record) {
  const int n = table::area_of("RKASOWY");
  // Without an open RKASOWY both dates are empty and the record is 0.
  if (n == 0) {
    latest_record = Value::num(0, 0);
    return make_array({Value(Date{}), Value(Date{})});
  }
  table::Area& reports = table::area(n);
  const DocumentDates dates = document_dates(text_of(reports, "IDENT"), reports.get("ODDATY").date());
  latest_record = Value::num(dates.latest_record, 0);
  return make_array({Value(dates.earliest), Value(dates.latest)});
}

// Works on whatever area is current; any missing field reads as 0. For example, BILANS 100 +
// WINIEN 50 - MA 30 gives 120, and BILANSS 480 + 240 - 120 gives 600, so the rate is 5.
double SETRKKURS() {
  table::Area& a = table::current();
  if (!a.used()) return 0;
  auto number = [&](const char* name) { return a.field_pos(name) > 0 ? a.get(name).number() : 0.0; };
  const double balance = number("BILANS") + number("WINIEN") - number("MA");
  const double balance_s = number("BILANSS") + number("WINIENS") - number("MAS");
  double rate = 0;
  if (XROUND(balance, 2) != 0) rate = XROUND(balance_s / balance, 8);
  // A zero balance, a non-positive ratio or one too large for the field falls back to the register
  // currency's rate on the report start date. A failed look-up leaves 0.
  if (rate > 9999999.99999999 || rate <= 0) {
    Value currency, found;
    const std::string code = a.field_pos("IDENT") > 0 ? register_of(a.get("IDENT").text()) : std::string();
    const Date start = a.field_pos("ODDATY") > 0 ? a.get("ODDATY").date() : Date{};
    rate = WALUTAKASY(code, start, currency, found) ? found.number() : 0;
    // ZLN gives rate 1 even when KURSPOBIERZ found no rate, since the currency is set as soon as
    // the register is found.
    if (currency.is_text() && alltrim(currency.text()) == "ZLN") rate = 1;
  }
  return rate;
}

void SETKURSWYPL() {
  table::Area& a = table::current();
  // Only an open area with a KURS_WYPL field is written, with eight decimals.
  if (a.used() && a.field_pos("KURS_WYPL") > 0) a.put("KURS_WYPL", Value::num(SETRKKURS(), 8));
}

bool WALUTAKASY(const std::string& register_code, Date date, Value& currency, Value& rate) {
  TableUse registers(settlement_table::Registers, true, "OHPE");
  if (!registers.ok()) return false;
  table::Area& a = registers.area();
  a.set_order(1);
  const std::string code = register_of(register_code);
  // Order 1 keys are the kind letter + register code: the cash register (K) is tried first, then
  // the bank register (B), with exact seeks.
  if (!a.seek(Value("K" + code), false) && !a.seek(Value("B" + code), false)) return false;
  currency = a.get("WALUTA");
  return KURSPOBIERZ(rate, currency, Value(date));
}

void register_cash_report_functions() {
  using Args = std::span<Value>;
  // A non-date argument becomes an empty date. In RK1FIND that keeps month_start from moving it to
  // a month start.
  auto date_arg = [](Args a, size_t i) { return arg(a, i).is_date() ? arg(a, i).date() : Date{}; };
  functions::add("RK1FIND", [date_arg](Args a) -> Value {
    Value ident;
    const bool ok = RK1FIND(text_of(arg(a, 1)), date_arg(a, 2), ident, arg(a, 4).logical(),
                            arg(a, 5).number(), arg(a, 6).logical());
    // a[2] receives the ident only when the call succeeded and at least three arguments were
    // passed.
    if (a.size() >= 3 && ok) a[2] = ident;
    return Value(ok);
  });
  functions::add("WYRAMODIFY", [date_arg](Args a) -> Value {
    Value message;
    const bool ok = WYRAMODIFY(arg(a, 1).logical(), arg(a, 2), date_arg(a, 3), arg(a, 4).number(), arg(a, 5).number(),
                               arg(a, 6).number(), arg(a, 7).number(), message, arg(a, 9).logical());
    // The refusal text goes back in a[7] only on failure; on success that argument keeps its
    // value.
    if (a.size() >= 8 && !ok) a[7] = message;
    return Value(ok);
  });
  functions::add("MAXMINDOKDATE", [](Args a) -> Value {
    Value latest;
    Value r = MAXMINDOKDATE(latest);
    if (!a.empty()) a[0] = latest;
    return r;
  });
  functions::add("SETRKKURS", [](Args) -> Value { return Value::num(SETRKKURS(), 8); });
  functions::add("SETKURSWYPL", [](Args) -> Value {
    SETKURSWYPL();
    return {};
  });
  functions::add("WALUTAKASY", [date_arg](Args a) -> Value {
    Value currency, rate;
    const bool ok = WALUTAKASY(text_of(arg(a, 1)), date_arg(a, 2), currency, rate);
    // The currency and rate are written back whether or not the look-up succeeded; on an early
    // failure they stay nil.
    if (a.size() >= 3) a[2] = currency;
    if (a.size() >= 4) a[3] = rate;
    return Value(ok);
  });
}

}  // namespace kpr
