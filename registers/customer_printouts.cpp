#include "registers/customer_printouts.h"

#include <algorithm>

#include "data/field_width.h"
#include "platform/core/cp852.h"
#include "platform/core/dates.h"
#include "platform/core/functions.h"
#include "platform/core/picture.h"
#include "platform/core/text_functions.h"
#include "platform/core/variables.h"
#include "platform/table/work_area.h"
#include "platform/text/codepage.h"
#include "print/line_report.h"
#include "registers/customers_table.h"
#include "ui/alert.h"
#include "ui/text_wrap.h"

namespace kpr {

namespace {

using Args = std::span<Value>;

std::string text_of(const Value& v) { return v.is_text() ? v.text() : std::string(); }

std::string parameter_or(const char* name, const char* fallback) {
  const std::string p = customer_parameter_text(name);
  return p.empty() ? std::string(fallback) : p;
}

// The name of a kind of customer from KLR; "" when KLR is closed or lacks it.
std::string kind_name(const std::string& kind) {
  table::Area& r = table::area(customer_table::CustomerKinds);
  if (!r.used() || alltrim(kind).empty()) return {};
  const uint32_t here = r.recno();
  const int order = r.order();
  r.set_order(1);
  const bool found = r.seek(Value(kind), false);
  std::string name = found ? text_of(r.get("NAZWA")) : std::string();
  r.set_order(order);
  r.go_to(here);
  return name;
}

std::string joined(std::initializer_list<std::string> parts) {
  std::string out;
  for (const std::string& p : parts) {
    const std::string t(alltrim(p));
    if (t.empty()) continue;
    if (!out.empty()) out += ' ';
    out += t;
  }
  return out;
}

std::string date_text(const Value& v) { return v.is_date() ? dtoc(v.date()) : std::string(); }

std::string statement(table::Area& k, const char* flag, const char* from, const char* to) {
  const Value f = k.get(flag);
  if (!(f.is_logical() && f.logical())) return "NIE";
  return "TAK  Od dnia " + date_text(k.get(from)) + " Do dnia " + date_text(k.get(to));
}

}  // namespace

std::vector<std::string> customer_list_lines() {
  table::Area& k = table::area(customer_table::Customers);
  const std::string kind = text_of(k.get("KLRODZAJ"));
  const int kind_width =
      field_width(k, "KLRODZAJ", 1) + field_width(table::area(customer_table::CustomerKinds), "NAZWA", 10) + 2;
  const Value pchron = k.get("PCHRON");
  return {
      text_of(k.get("KLIENT")) + " " + transform(k.get("BRANZA"), parameter_or("MKLPICBR", "@X")) + "  " +
          padr(kind + " " + kind_name(kind), size_t(kind_width)) + " " + text_of(k.get("NUMER_K")),
      joined({text_of(k.get("NAZWA1")), text_of(k.get("NAZWA2")), text_of(k.get("NAZWA3"))}),
      joined({text_of(k.get("ULICA")), transform(k.get("KOD_POCZ"), parameter_or("MKLKODP", "##-###")),
              text_of(k.get("MIASTO")), text_of(k.get("WOJEW"))}),
      text_of(k.get("TELEFON")) + " " + text_of(k.get("TELEX")) + " " + text_of(k.get("TFAX")),
      std::string("Oświadczenie odbiorcy  : "_cp) + statement(k, "OSWODB", "OSWDATA", "OSWDATADO"),
      "     Odliczenie PFRON  : " + statement(k, "PFRON", "PFRDATA", "PFRDATADO"),
      std::string("Zakład Pracy Chronionej: "_cp) + (pchron.is_logical() && pchron.logical() ? "TAK" : "NIE"),
      std::string(82, '-'),
  };
}

void WNAGKL() {
  table::Area& k = table::area(customer_table::Customers);
  N_POCZ(Value(82), Value("KLIENCI"));
  print_report_line(padr("Symbol", size_t(field_width(k, "KLIENT", 15) + 1)) +
                    padr(std::string("Branża"_cp), parameter_or("MKLPICBR", "@X").size() + 6) + "Rodzaj i opis " +
                    "Nr konta ");
  print_report_line("Nazwa");
  print_report_line(std::string("Ulica, kod, miasto, województwo"_cp));
  print_report_line(padr("Telefon", size_t(field_width(k, "TELEFON", 40))) + ",E-mail              ,Fax");
  print_report_line(std::string(82, '-'));
}

void WLINKL() {
  const std::vector<std::string> lines = customer_list_lines();
  SPR_STRONY(Value(double(lines.size())));
  for (const std::string& l : lines) print_report_line(l);
}

// --- The short and full conversation and contact lists ------------------------------

namespace {

// The customer whose block was printed last; every page header clears it.
std::string& last_printed_customer() {
  static std::string symbol;
  return symbol;
}

Value widths(std::initializer_list<int> w) {
  Value layout = Value::array();
  for (int n : w) layout.arr().push_back(Value(n));
  return layout;
}

void print_row(std::initializer_list<int> layout, std::initializer_list<std::string> values) {
  Value v = Value::array();
  for (const std::string& t : values) v.arr().push_back(Value(t));
  print_report_line(text_of(NEWOUTLINE(widths(layout), v)));
}

int symbol_width() { return field_width(table::current(), "SYMB", 3); }

std::string conversation_title() {
  const bool talks = table::current_area() == customer_table::Conversations;
  return std::string(talks ? "ROZMOWY " : "KONTAKTY ") + std::string("KLIENTÓW"_cp);
}

void conversation_headings() {
  print_row({15, 60}, {"Klient", "Nazwa"});
  print_row({3, 75}, {"", "Adres"});
  print_row({3, 30, 20}, {"", "Nazwisko", "Telefon"});
  print_row({1, 8, 65, symbol_width()}, {"", "Data", std::string("Treść skrócona"_cp), "Smb"});
  last_printed_customer().clear();
}

}  // namespace

Value NEWOUTLINE(const Value& layout, const Value& values) {
  Value copy = layout.is_array() ? Value::array(layout.arr()) : layout;
  OUTLINE(copy, Value(true));
  return OUTLINE(values);
}

void WGLOSKROT() { N_POCZ(Value(80), Value(conversation_title()), Value(std::string("SKRÓT TREŚCI"_cp))); }
void WGLOOPIS() { N_POCZ(Value(80), Value(conversation_title()), Value(std::string("PEŁNA TREŚĆ"_cp))); }

void WNAGSKROT() { conversation_headings(); }

void WNAGOPIS() {
  conversation_headings();
  print_report_line(std::string(5, ' ') + std::string("TREŚĆ"_cp));
}

void WLINSKROT() {
  table::Area& row = table::current();
  const std::string symbol = text_of(row.get("KLIENT"));
  if (symbol != last_printed_customer()) {
    last_printed_customer() = symbol;
    table::Area& k = table::area(customer_table::Customers);
    bool found = false;
    uint32_t here = 0;
    int order = 0;
    if (k.used()) {
      here = k.recno(), order = k.order();
      k.set_order(1);
      found = k.seek(Value(symbol), false);
    }
    print_report_line(std::string(80, '-'));
    if (found) {
      print_row({15, 60}, {text_of(k.get("KLIENT")), joined({text_of(k.get("NAZWA1")), text_of(k.get("NAZWA2")),
                                                             text_of(k.get("NAZWA3"))})});
      print_row({3, 75}, {"", transform(k.get("KOD_POCZ"), parameter_or("MKLKODP", "##-###")) + " " +
                                  std::string(alltrim(text_of(k.get("MIASTO")))) + " " +
                                  std::string(ltrim(text_of(k.get("ULICA"))))});
      print_row({3, 30, 20}, {"", text_of(k.get("NAZWISKO")), text_of(k.get("TELEFON"))});
    } else {
      print_row({15, 60}, {"?", "?"});
      print_row({3, 75}, {"", "?"});
      print_row({3, 30, 20}, {"", "?", "?"});
    }
    if (k.used()) k.set_order(order), k.go_to(here);
  }
  print_row({1, 8, 65, symbol_width()},
            {"", date_text(row.get("DATA")), text_of(row.get("SKROT")), text_of(row.get("SYMB"))});
}

void WLINOPIS() {
  WLINSKROT();
  for (const std::string& l : wrap_lines(text_of(table::current().get("TRESC")), 75))
    print_report_line(std::string(5, ' ') + l);
}

PrintKind TYP_DRUK() {
  struct Choice {
    const char* label;
    int table;
    const char* report;
  };
  static const Choice choices[] = {{"Klienci", customer_table::Customers, "KL"},
                                   {"Rozmowy-skrót", customer_table::Conversations, "SKROT"},
                                   {"Rozmowy-opis", customer_table::Conversations, "OPIS"},
                                   {"Kontakty-skrót", customer_table::ContactHistory, "SKROT"},
                                   {"Kontakty-opis", customer_table::ContactHistory, "OPIS"}};
  Value labels = Value::array();
  for (const Choice& c : choices) labels.arr().push_back(Value(cp::from_utf8(c.label)));
  Value selector(1);
  AlertArgs a;
  a.text = Value("Wybierz typ wydruku:");
  a.choices = labels;
  a.selector = &selector;
  const int n = MYALERT(a);
  if (n < 1 || n > 5) return {};
  const Choice& c = choices[n - 1];
  table::select(c.table);
  return {c.table, c.report};
}

void register_customer_printout_functions() {
  functions::add("WGLOKL", [](Args) -> Value { return {}; });
  functions::add("WKONKL", [](Args) -> Value { return {}; });
  functions::add("WNAGKL", [](Args) -> Value {
    WNAGKL();
    return {};
  });
  functions::add("WLINKL", [](Args) -> Value {
    WLINKL();
    return {};
  });
  auto plain = [](void (*f)()) {
    return [f](Args) -> Value {
      f();
      return {};
    };
  };
  functions::add("WGLOSKROT", plain(WGLOSKROT));
  functions::add("WNAGSKROT", plain(WNAGSKROT));
  functions::add("WLINSKROT", plain(WLINSKROT));
  functions::add("WGLOOPIS", plain(WGLOOPIS));
  functions::add("WNAGOPIS", plain(WNAGOPIS));
  functions::add("WLINOPIS", plain(WLINOPIS));
  functions::add("NEWOUTLINE", [](Args a) -> Value { return NEWOUTLINE(arg(a, 1), arg(a, 2)); });
  functions::add("TYP_DRUK", [](Args a) -> Value {
    const PrintKind k = TYP_DRUK();
    if (k.table == 0) return Value(false);
    if (!a.empty()) a[0] = Value(k.report_name);
    return Value(true);
  });
}

}  // namespace kpr
