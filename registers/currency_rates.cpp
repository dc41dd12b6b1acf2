/*
 * Reads and enters exchange rates in WKR, converts amounts between currencies and keeps the print
 * currency for reports. WKR is searched in order 1 on a key of the code padded to three characters
 * followed by the descending date, so one soft seek lands on the newest rate dated on or before a
 * day. KURSPOBIERZ falls back to the ADDKURS dialog when no such rate exists, and the conversion
 * functions build on it. FRMKURS, FRMNRTBL and FRMDATETBL never open the dialog. The print
 * currency lives in a function-local static that WALWYDRUKU fills with the default on first read
 * and reset_currency_state empties. register_currency_functions publishes each function under its
 * own name.
 */
#include "registers/currency_rates.h"

#include <array>
#include <memory>

#include "data/money.h"
#include "framework/data_sets/data_sets.h"
#include "framework/data_sets/locking.h"
#include "platform/core/builtins.h"
#include "platform/core/cp852.h"
#include "platform/core/dates.h"
#include "platform/core/functions.h"
#include "platform/core/picture.h"
#include "platform/core/text_functions.h"
#include "platform/core/ui_bridge.h"
#include "registers/table_use.h"
#include "ui/screen/alert.h"
#include "ui/screen/colors.h"
#include "ui/forms.h"
#include "ui/screen/screen.h"

namespace kpr {

namespace {

// One string shared by every caller for the whole run, so that the lazy default in WALWYDRUKU
// persists between calls.
std::string& print_currency() {
  static std::string currency;
  return currency;
}

std::string code_of(const Value& currency) {
  return currency.is_text() ? std::string(alltrim(currency.text())) : std::string();
}

// An empty date counts as no date, so both a non-date value and a blank date mean today.
Date date_or_today(const Value& date) {
  return date.is_date() && date.date() != Date{} ? date.date() : today();
}

// WKR in order 1 on the newest rate of the currency dated on or before the
// date; false when there is none.
bool seek_rate(table::Area& rates, const std::string& code, Date date) {
  // The descending date in the key makes the first key at or after the sought one the newest
  // record not later than the date. For rates dated the 10th and the 20th, a seek for the 15th
  // lands on the 10th. A currency with no rate that early lands on another currency's record or on
  // eof, which the WALUTA comparison rejects.
  rates.set_order(1);
  const std::string key = padr(code, 3) + descend(Value(dtos(date))).text();
  rates.seek(Value(key), true);
  return !rates.eof() && std::string(rtrim(rates.get("WALUTA").text())) == code;
}

// The rate of the kind asked of the current WKR record, for one unit.
double unit_rate(table::Area& rates, const Value& kind) {
  // A logical kind picks selling (true) or buying (false), and any other value picks the average
  // rate.
  const char* field = kind.is_logical() ? (kind.logical() ? "KURS_SPRZE" : "KURS_ZAKUP") : "KURS_SRED";
  const double rate = rates.get(field).number();
  const double unit = rates.get("JEDNOSTKA").number();
  // A damaged unit of 0 counts as 1 rather than dividing by it.
  if (unit == 1 || unit <= 0) return rate;
  // A rate is stated per JEDNOSTKA units, so dividing gives one unit. For example, 450.0 per 100
  // gives 4.5.
  return XROUND(rate / unit, 8);
}

// The fixed rates of the old and the new złoty; false for other currencies.
bool fixed_rate(const std::string& code, Value& rate) {
  // An empty code is treated as the old złoty, so an unset currency still converts at the fixed
  // ratio.
  if (code.empty() || code == "ZLS") {
    rate = Value::num(0.0001, 4);
    return true;
  }
  if (code == "ZLN") {
    rate = Value::num(1, 4);
    return true;
  }
  return false;
}

// Rates are kept with four decimals in an 11-wide number, matching the "999999.9999" picture of
// the dialog fields.
Value rate_value(double v) { return Value::num(v, 4, 11); }

void refuse(std::string_view text) {
  ring_bell();
  ui_bridge::alert(text);
}

// The first block argument is taken as the field being checked; with none, the checks in checked
// let the value pass.
BGet* field_of(std::span<Value> a) { return a.empty() ? nullptr : as_get(a[0]); }

// A post-check block: the check on the field's value, or the message.
Value checked(std::function<bool(const Value&)> ok, std::string message) {
  return Value::block([ok = std::move(ok), message = std::move(message)](std::span<Value> a) -> Value {
    BGet* g = field_of(a);
    if (!g) return true;
    if (ok(g->var_get())) return true;
    refuse(message);
    return false;
  });
}

bool valid_unit(double u) { return u == 1 || u == 10 || u == 100 || u == 1000 || u == 10000; }

// MYALERT receives the message text and the array of fields. Callers treat a result of 1 as
// confirmed.
Value run_box(const std::string& text, Array fields) {
  std::vector<Value> args{Value(text), Value::array(std::move(fields))};
  return functions::call("MYALERT", std::span<Value>(args));
}

// The rate of a currency on a date without any dialog; 0 when there is none.
bool look_up_rate(const std::string& code, Date date, const Value& kind, double& rate) {
  // Unlike KURSPOBIERZ, this never calls ADDKURS, so it is usable where no dialog may appear; rate
  // is left untouched on false.
  Value fixed;
  if (fixed_rate(code, fixed)) {
    rate = fixed.number();
    return true;
  }
  TableUse wkr(kRatesTable);
  if (!wkr.ok() || !seek_rate(wkr.area(), code, date)) return false;
  rate = unit_rate(wkr.area(), kind);
  return true;
}

}  // namespace

// Fixed rates come back at four decimals and rates from the table at eight. After ADDKURS writes a
// record, the seek is repeated so that unit_rate reads the record that was just entered.
bool KURSPOBIERZ(Value& rate, const Value& currency, const Value& date, const Value& kind) {
  const std::string code = code_of(currency);
  if (fixed_rate(code, rate)) return true;
  const Date day = date_or_today(date);
  TableUse wkr(kRatesTable);
  if (wkr.ok()) {
    if (seek_rate(wkr.area(), code, day) || (ADDKURS(code, day) && seek_rate(wkr.area(), code, day))) {
      rate = Value::num(unit_rate(wkr.area(), kind), 8);
      return true;
    }
  }
  // The failure result of 1 lets callers that ignore the flag still multiply without zeroing the
  // amount.
  rate = Value::num(1, 4);
  return false;
}

bool ADDKURS(const std::string& currency, Date date) {
  // The navigation keys, F1 and key codes -1 to -39 are taken over for the dialog. The HotKeys
  // destructor restores them on every return path, including the early one when WKR does not open.
  std::vector<int> keys{key::Home, key::PgDn, key::Up, key::End, key::Tab, key::PgUp, key::Down, key::F1};
  for (int k = -1; k >= -39; --k) keys.push_back(k);
  struct HotKeys {
    Value saved;
    ~HotKeys() { RESTSETKEY(saved); }
  } hot_keys{SAVESETKEY(keys, Value())};

  TableUse wkr(kRatesTable);
  if (!wkr.ok()) return false;
  table::Area& rates = wkr.area();

  // The fields' cell blocks read and write through these shared cells, so the values entered
  // survive each repeat of the loop below and remain readable after the dialog closes.
  auto day = std::make_shared<Value>(Value(date));
  auto buying = std::make_shared<Value>(rate_value(0));
  auto selling = std::make_shared<Value>(rate_value(0));
  auto average = std::make_shared<Value>(rate_value(0));
  auto unit = std::make_shared<Value>(Value::num(1, 0, 5));
  const std::string code = std::string(alltrim(currency));
  std::string text = std::string("UWAGA - brak kursu waluty: "_cp) + code + std::string(";na dzień: "_cp) + dtoc(date) +
                     std::string(";;Podaj kursy tej waluty;w stosunku do nowego złotego!"_cp);
  // No rate is dated on or before the day, so the nearest one is the
  // earliest after it: the record just before where the seek ended.
  if (!seek_rate(rates, code, date)) {
    // The record before the sought key holds the currency's earliest rate dated after the day. Its
    // rates and unit only prefill the fields; a unit outside 1, 10, 100, 1000 and 10000 keeps the
    // default of 1.
    rates.skip(-1);
    if (!rates.bof() && !rates.eof() && std::string(rtrim(rates.get("WALUTA").text())) == code) {
      *buying = rate_value(rates.get("KURS_ZAKUP").number());
      *selling = rate_value(rates.get("KURS_SPRZE").number());
      *average = rate_value(rates.get("KURS_SRED").number());
      if (valid_unit(rates.get("JEDNOSTKA").number())) *unit = Value::num(rates.get("JEDNOSTKA").number(), 0, 5);
      text += std::string(";(podpowiedz kursów z dnia: "_cp) + dtoc(rates.get("DATA").date()) + ")";
    }
  }

  const std::string wrong = std::string("Wprowadzono błędne/niepełne dane!"_cp);
  // The loop ends only on a written record or on the second answer, "Zaniechaj". A cancelled
  // dialog or a failed ADDREC falls through to the warning and the choice to repeat.
  for (;;) {
    Array fields;
    // A rate dated after the day would never serve it.
    fields.push_back(ALERTGET(cell_block(day), "DATA", "@D", {},
                              checked([date](const Value& v) { return v.date() != Date{} && v.date() <= date; }, wrong),
                              Value(std::string("kursy na dzień: "_cp)), {}, {}, {}, 0, 0));
    const std::pair<std::shared_ptr<Value>, std::string_view> rate_fields[] = {
        {buying, "   kurs zakupu: "}, {selling, "kurs sprzedaży: "_cp}, {average, "   kurs średni: "_cp}};
    // The date sits on row 0, the three rates on rows 1 to 3, and the unit on row 4, which is
    // row's value after the loop.
    int row = 1;
    for (const auto& [cell, prompt] : rate_fields)
      fields.push_back(ALERTGET(cell_block(cell), "KURS", "999999.9999", {},
                                checked([](const Value& v) { return v.number() > 0; }, wrong),
                                Value(std::string(prompt)), {}, {}, {}, row++, 0));
    fields.push_back(ALERTGET(
        cell_block(unit), "JEDNOSTKA", "99999", {},
        checked([](const Value& v) { return valid_unit(v.number()); },
                std::string("Wprowadzono złą jednostkę! Jednostka może mieć wartość 1,10,100,1000,10000."_cp)),
        Value(std::string("     jednostka: ")), {}, {}, {}, row, 0));
    if (run_box(text, std::move(fields)).number() == 1) {
      // ADDREC works on the selected area, so the rates area is selected for its duration. The new
      // record is committed and unlocked before returning true.
      table::AreaScope in_rates(rates.number());
      if (ADDREC(true)) {
        rates.put("WALUTA", Value(code));
        rates.put("DATA", *day);
        rates.put("KURS_ZAKUP", *buying);
        rates.put("KURS_SPRZE", *selling);
        rates.put("KURS_SRED", *average);
        rates.put("JEDNOSTKA", *unit);
        rates.commit();
        rates.unlock();
        return true;
      }
    }
    const int answer = ui_bridge::alert(
        "UWAGA - brak kursu spowoduje;przeliczenie na nowe złote;może spowodować to niepoprawność obliczeń!;;"
        "Zaleca się powtórzenie dopisywania!"_cp,
        {std::string("Powtórz"_cp), std::string("Zaniechaj")});
    if (answer == 2) return false;
  }
}

// A rate or unit that is not a number counts as 1. Converting 100 at rate 4.0 into a currency of
// rate 2.0 gives 100 × 4.0 / 2.0 = 200.
double VALKURSKURS(double amount, const Value& rate1, const Value& rate2, const Value& unit1, const Value& unit2) {
  auto or_one = [](const Value& v) { return v.is_number() ? v.number() : 1.0; };
  return amount * (or_one(rate1) / or_one(unit1)) / (or_one(rate2) / or_one(unit2));
}

double KURS_KURS(double amount, const Value& rate1, const Value& rate2, const Value& unit1, const Value& unit2) {
  return XROUND(VALKURSKURS(amount, rate1, rate2, unit1, unit2), 2);
}

// Codes equal after trimming skip the table entirely. Otherwise both rates come from KURSPOBIERZ,
// which may open the entry dialog, and units of 1 are passed because those rates are already per
// unit.
bool WALPOLICZ(const Value& from, double amount, const Value& to, Value& result, const Value& date,
               const Value& kind) {
  if (code_of(from) == code_of(to)) {
    result = Value::num(amount, 2);
    return true;
  }
  Value r1, r2;
  if (KURSPOBIERZ(r1, from, date, kind) && KURSPOBIERZ(r2, to, date, kind))
    result = Value::num(KURS_KURS(amount, r1, r2, 1, 1), 2);
  else
    result = Value::num(0, 2);
  return true;
}

// The amount is converted from the currency of the given rate into the print currency. A missing
// print rate counts as 1, which leaves the amount in new złoty, and found reports this.
double WARTDOKUMENTU(double amount, const Value& rate, const Value& date, bool* found) {
  Value print_rate;
  const bool ok = KURSPOBIERZ(print_rate, Value(WALWYDRUKU()), date);
  if (found) *found = ok;
  if (!ok) print_rate = Value(1);
  return KURS_KURS(amount, rate, print_rate, 1, 1);
}

// The previous currency is returned and a text argument replaces it, so a caller can switch and
// later restore. With no argument, the call only reads, after the first-read default.
std::string WALWYDRUKU(const Value& new_currency) {
  if (print_currency().empty()) print_currency() = WALDOMYSLNA();
  std::string before = print_currency();
  if (new_currency.is_text()) print_currency() = new_currency.text();
  return before;
}

std::string WALDOMYSLNA() {
  // The data set's currency parameter wins. When it is blank, the currency of today's documents is
  // used.
  std::string c(alltrim(SETDRVRPAR(int(dsd::Currency)).text()));
  return c.empty() ? WALDOKUMENTU() : c;
}

// A date before the cutoff gives the old złoty and any later date gives the new one.
std::string WALDOKUMENTU(const Value& date) {
  return date_or_today(date) < make_date(1995, 1, 1) ? "ZLS" : "ZLN";
}

// Each label is "code name". With no table, or an empty or unopened one, only the two złoty
// entries are offered. A code not in the list is appended with a " ?" label so that a stored value
// can still be shown. The index is 1-based and points at the default currency, or is 1 when the
// default is missing.
Value WALUTYLISTA(const Value& extra, bool no_table) {
  Value labels = Value::array(), codes = Value::array();
  if (!no_table) {
    TableUse wkd(kCurrenciesTable);
    if (wkd.ok()) {
      table::Area& a = wkd.area();
      for (a.go_top(); !a.eof(); a.skip(1)) {
        const std::string code = a.get("WALUTA").text();
        labels.arr().push_back(Value(code + " " + a.get("NAZWA").text()));
        codes.arr().push_back(Value(code));
      }
    }
  }
  if (codes.arr().empty()) {
    labels.arr() = {Value(std::string("ZLS Stary złoty"_cp)), Value(std::string("ZLN Nowy złoty"_cp))};
    codes.arr() = {Value("ZLS"), Value("ZLN")};
  }
  auto position = [&](const std::string& code) {
    for (size_t i = 0; i < codes.arr().size(); ++i)
      if (alltrim(codes.arr()[i].text()) == alltrim(code)) return int(i + 1);
    return 0;
  };
  if (extra.is_text() && !alltrim(extra.text()).empty() && position(extra.text()) == 0) {
    const Value label(extra.text() + " ?");
    labels.arr().push_back(label);
    codes.arr().push_back(extra);
  }
  const int found = position(WALDOMYSLNA());
  return make_array({labels, codes, found ? found : 1});
}

std::string NAZWAWALUTY(const std::string& code) {
  TableUse wkd(kCurrenciesTable);
  if (wkd.ok()) {
    table::Area& a = wkd.area();
    a.set_order(1);
    // An exact seek on the trimmed code padded to three characters. The code itself comes back
    // when there is no match or no table.
    if (a.seek(Value(padr(alltrim(code), 3)), false)) return a.get("SKROT").text();
  }
  return code;
}

void DISPWALWYDRUKU() {
  Console& c = console();
  const std::string text = "Waluta: " + WALWYDRUKU();
  // The text is right-aligned on row 3, ending one column before the last.
  c.write(3, c.max_col() - 1 - int(text.size()), text, public_attr("C_S"));
}

double GETEUROP(const std::string& code) {
  TableUse wkd(kCurrenciesTable);
  if (!wkd.ok()) return 0;
  table::Area& a = wkd.area();
  a.set_order(1);
  return a.seek(Value(padr(alltrim(code), 3)), false) ? a.get("P_EURO").number() : 0;
}

// The rate and the unit are edited separately, and the value written back is their quotient
// rounded to eight places. A unit of 0 or less counts as 1, so rate 450 and unit 100 store 4.5.
bool READKURS(FieldAccess& field, const Value& currency, const Value& date) {
  auto unit = std::make_shared<Value>(Value::num(1, 0, 5));
  auto rate = std::make_shared<Value>(Value::num(field.get ? field.get().number() : 0, 4, 12));
  auto converted = [unit, rate] {
    const double u = unit->number() > 0 ? unit->number() : 1;
    return XROUND(rate->number() / u, 8);
  };
  auto shown = std::make_shared<Value>();
  Value label = Value::block([converted](std::span<Value>) {
    return Value("Po przeliczeniu: " + transform(Value::num(converted(), 8), "9999999.99999999"));
  });
  *shown = BUTTONNEW(label, {}, {}, 2, 0, button::Static);
  // Used as the post-check of both fields: it redraws the static "Po przeliczeniu" button after
  // each edit and always accepts the value.
  Value redisplay = Value::block([shown](std::span<Value>) -> Value {
    if (BGet* g = as_get(*shown)) g->display();
    return true;
  });
  Array fields;
  fields.push_back(ALERTGET(cell_block(unit), "JEDNOSTKA", "99999", {}, redisplay,
                            Value("      Jednostka: "), {}, {}, {}, 0, 0));
  Value rate_field = ALERTGET(cell_block(rate), "KURS", "9999999.9999", {}, redisplay,
                              Value("           Kurs: "), {}, {}, {}, 1, 0);
  if (currency.is_text() && date.is_date()) {
    // With a currency and a date, the rate field carries this hook. It fills the cell from
    // KURSPOBIERZ, which may open the entry dialog, and refreshes the field's buffer so the
    // fetched rate shows.
    Value hook = Value::block([currency, date, rate](std::span<Value> a) -> Value {
      Value found;
      KURSPOBIERZ(found, currency, date);
      *rate = Value::num(found.number(), 4, 12);
      if (BGet* g = field_of(a)) g->update_buffer();
      return {};
    });
    GETCARGOPREPARE(rate_field, {}, Value("           Kurs: "), {}, {}, hook);
  }
  fields.push_back(rate_field);
  fields.push_back(*shown);
  // Anything but a confirmation leaves the form field unchanged.
  if (run_box("Kurs", std::move(fields)).number() != 1) return false;
  if (field.set) field.set(Value::num(converted(), 8));
  return true;
}

double FRMKURS(const Value& currency, const Value& date, const Value& kind) {
  double rate = 0;
  return look_up_rate(code_of(currency), date_or_today(date), kind, rate) ? rate : 0;
}

namespace {
// The named field of the rate record in force on the date, or the given empty value when there is
// none; no dialog is opened.
Value rate_table_field(const Value& currency, const Value& date, const char* field, Value empty) {
  TableUse wkr(kRatesTable);
  if (wkr.ok() && seek_rate(wkr.area(), code_of(currency), date_or_today(date))) return wkr.area().get(field);
  return empty;
}
}  // namespace

Value FRMNRTBL(const Value& currency, const Value& date) {
  return rate_table_field(currency, date, "TABELA_KUR", Value(std::string()));
}

Value FRMDATETBL(const Value& currency, const Value& date) {
  return rate_table_field(currency, date, "DATA", Value(Date{}));
}

void reset_currency_state() { print_currency().clear(); }

void register_currency_functions() {
  using Args = std::span<Value>;
  // The script's first argument is passed by reference: the rate is written back into it, and the
  // call's value is the found flag.
  functions::add("KURSPOBIERZ", [](Args a) -> Value {
    Value rate;
    bool ok = KURSPOBIERZ(rate, arg(a, 2), arg(a, 3), arg(a, 4));
    if (!a.empty()) a[0] = rate;
    return Value(ok);
  });
  functions::add("ADDKURS", [](Args a) -> Value {
    return Value(ADDKURS(code_of(arg(a, 1)), date_or_today(arg(a, 2))));
  });
  functions::add("VALKURSKURS", [](Args a) -> Value {
    return Value(VALKURSKURS(arg(a, 1).number(), arg(a, 2), arg(a, 3), arg(a, 4), arg(a, 5)));
  });
  functions::add("KURS_KURS", [](Args a) -> Value {
    return Value::num(KURS_KURS(arg(a, 1).number(), arg(a, 2), arg(a, 3), arg(a, 4), arg(a, 5)), 2);
  });
  functions::add("WALPOLICZ", [](Args a) -> Value {
    Value result;
    bool ok = WALPOLICZ(arg(a, 1), arg(a, 2).number(), arg(a, 3), result, arg(a, 5), arg(a, 6));
    // The converted amount goes back into the fourth argument, and the call's value is always
    // true.
    if (a.size() >= 4) a[3] = result;
    return Value(ok);
  });
  functions::add("WARTDOKUMENTU", [](Args a) -> Value {
    bool found = false;
    double v = WARTDOKUMENTU(arg(a, 1).number(), arg(a, 2), arg(a, 3), &found);
    // The fourth argument receives whether the print currency had a rate.
    if (a.size() >= 4) a[3] = Value(found);
    return Value::num(v, 2);
  });
  functions::add("WALWYDRUKU", [](Args a) -> Value { return Value(WALWYDRUKU(arg(a, 1))); });
  functions::add("WALDOMYSLNA", [](Args) -> Value { return Value(WALDOMYSLNA()); });
  functions::add("WALDOKUMENTU", [](Args a) -> Value { return Value(WALDOKUMENTU(arg(a, 1))); });
  functions::add("WALUTYLISTA", [](Args a) -> Value { return WALUTYLISTA(arg(a, 1), arg(a, 2).logical()); });
  functions::add("NAZWAWALUTY", [](Args a) -> Value { return Value(NAZWAWALUTY(arg(a, 1).text())); });
  functions::add("DISPWALWYDRUKU", [](Args) -> Value {
    DISPWALWYDRUKU();
    return {};
  });
  functions::add("GETEUROP", [](Args a) -> Value { return Value::num(GETEUROP(arg(a, 1).text()), 8); });
  functions::add("READKURS", [](Args a) -> Value {
    Value none;
    // The first argument is the field being edited. Arguments 3 and 4 are the currency and the
    // date, and argument 2 is not read.
    FieldAccess f = field_access(a.empty() ? none : a[0]);
    return Value(READKURS(f, arg(a, 3), arg(a, 4)));
  });
  // The three print-form look-ups are registered with Reach::Expressions, unlike the rest.
  functions::add("FRMKURS", [](Args a) -> Value { return Value::num(FRMKURS(arg(a, 1), arg(a, 2), arg(a, 3)), 8); },
                 Reach::Expressions);
  functions::add("FRMNRTBL", [](Args a) -> Value { return FRMNRTBL(arg(a, 1), arg(a, 2)); }, Reach::Expressions);
  functions::add("FRMDATETBL", [](Args a) -> Value { return FRMDATETBL(arg(a, 1), arg(a, 2)); },
                 Reach::Expressions);
}

}  // namespace kpr
