// Writers whose orders are records of tagged or numbered values: MTMS (a
// tag line before each value), Minibank (values between "|" with a control
// number), the PKO BP payroll file (":XX" tags) and the Deutsche Bank XML.
#include <cmath>
#include <string>
#include <vector>

#include "data/money.h"
#include "framework/files/code_pages.h"
#include "framework/module_identity.h"
#include "platform/core/cp852.h"
#include "platform/core/dates.h"
#include "platform/core/number_format.h"
#include "platform/core/text_functions.h"
#include "registers/bank_export/bank_standards.h"
#include "registers/bank_export/export_writers.h"
#include "registers/bank_export/writer_support.h"

namespace kpr {

using namespace bank_export;

namespace {

// The first element DZIELKONTO returns; the prefix it fills is dropped.
std::string sort_code(std::string_view account) {
  std::string prefix;
  return DZIELKONTO(account, prefix)[0];
}

// One Minibank record: numbers as they are, texts between "|" (which the
// texts therefore never hold), nil as an empty field.
struct Record {
  // values and shown grow together, one entry per field: values feeds the control number, and
  // shown is what gets written.
  std::vector<Value> values;
  std::vector<std::string> shown;
  void number(double n, std::string text) {
    values.push_back(Value(n));
    shown.push_back(std::move(text));
  }
  void text(std::string t) {
    // The "|" is removed before both lists take the text, so the control is computed over the same
    // text that is written.
    t = without(t, "|");
    shown.push_back("|" + t + "|");
    values.push_back(Value(std::move(t)));
  }
  void empty() {
    // A nil value adds 0 to the control sum but still takes a position, doubling the weight of
    // every value after it.
    values.emplace_back();
    shown.push_back("");
  }
  double control(size_t over) const {
    // Only the first over values count; callers pass the size before the control itself is added.
    Value a = Value::array();
    for (size_t i = 0; i < over; ++i) a.arr().push_back(values[i]);
    return CKONTMI(a);
  }
};

// Rounded with XROUND to no decimals and trimmed, both for the control's input and for its written
// form.
std::string whole_text(double n) { return std::string(alltrim(str(XROUND(n, 0), 20, 0))); }

// Converts text from the kRowCp852 table to kRowWin1250 through CPXCHANGE.
std::string win1250(std::string_view t) { return CPXCHANGE(t, kRowCp852, kRowWin1250); }

// The PKO BP address: the street before the blank in front of the last two
// words; the rest is that blank and the last two words.
std::pair<std::string, std::string> street_and_rest(std::string_view address) {
  // Fewer than three words leave the street empty and the rest as the address given, with no
  // leading blank. "Long St 7 12-345 Town" gives "Long St 7" and " 12-345 Town".
  const std::vector<std::string> w = words_of(address);
  if (w.size() < 3) return {"", std::string(address)};
  return {joined(std::vector<std::string>(w.begin(), w.end() - 2), " "), " " + w[w.size() - 2] + " " + w.back()};
}

std::string xml_text(std::string_view t) {
  // Only &, < and > are replaced, which is enough for text between tags; quotes pass unchanged.
  std::string out;
  for (char c : t) {
    if (c == '&')
      out += "&amp;";
    else if (c == '<')
      out += "&lt;";
    else if (c == '>')
      out += "&gt;";
    else
      out += c;
  }
  return out;
}

}  // namespace

double CKONTMI(const Value& values) {
  // Each value becomes text: dates by dtoc, numbers rounded, logicals "1" or "0", and other types
  // empty. Its character codes are summed and weighted 2, 4, 8 and so on by position, so [1, "AB"]
  // gives 49×2 + (65+66)×4 = 622. A sum above 9999999999 is divided by 10 until it fits, then
  // floored; a non-array gives 0.
  if (!values.is_array()) return 0;
  double sum = 0;
  double power = 1;
  for (const Value& v : values.arr()) {
    power *= 2;
    std::string t;
    if (v.is_date())
      t = dtoc(v.date());
    else if (v.is_number())
      t = whole_text(v.number());
    else if (v.is_logical())
      t = v.logical() ? "1" : "0";
    else if (v.is_text())
      t = v.text();
    double codes = 0;
    for (unsigned char c : t) codes += c;
    sum += codes * power;
  }
  while (sum > 9999999999.0) sum /= 10;
  return std::floor(sum);
}

bool PMTMSCITI(const Value& rows, int& count) {
  Layout layout;
  layout.extension = "imp";
  layout.code_page = 4;
  // Each tag line precedes its value lines: "2" the last 10 characters of the payer account, "6"
  // three name lines, "9" four title lines, and "-1" ends the order. Colons in the title become
  // blanks after upper852.
  layout.lines = [](const Order& o, int) {
    const std::string payer = BEZ(o.payer_account, ' ');
    const std::string name = upper852(joined_words({o.payee_name, o.payee_address}));
    const std::string title = strtran(upper852(o.title), ":", " ");
    std::vector<std::string> l = {"0", "11", "1", "REF-1", "2", std::string(right(payer, 10)), "3",
                                  sort_code(o.payee_account), "4", BEZ(o.payee_account, ' '), "6"};
    for (int i = 1; i <= 3; ++i) l.push_back(text_line(name, 35, i));
    l.insert(l.end(), {"7", picture_text(o.amount, "9999999999.99", true), "8", date_text(o.date, "dd/mm/yy"), "9"});
    for (int i = 1; i <= 4; ++i) l.push_back(text_line(title, 35, i));
    l.push_back("-1");
    return l;
  };
  return write_layout(rows, count, layout);
}

bool PMINIBANK(const Value& rows, int& count) {
  const std::vector<Order> orders = orders_of(rows);
  const std::string first_payer = orders.empty() ? std::string() : orders.front().payer_account;
  Layout layout;
  layout.extension = "unl";
  layout.lines = [first_payer](const Order& o, int number) {
    // Account parts are cut to 10 characters, then 12 each, for both the dash-split first payer
    // and the payee.
    static const long widths[] = {10, 12, 12, 12, 12};
    Record r;
    r.number(1, "1");
    r.number(number, std::to_string(number));
    for (int i = 0; i < 5; ++i) r.text(std::string(left(dash_part(first_payer, i + 1), widths[i])));
    for (int i = 0; i < 5; ++i) r.text(std::string(left(dash_part(o.payee_account, i + 1), widths[i])));
    r.text(std::string(left(o.title, 140)));
    r.number(o.amount, picture_text(o.amount, "99999999999999999.99"));
    r.text("PLN");
    r.text(std::string(left(joined_words({o.payee_name, o.payee_address}), 140)));
    // The control covers all 16 values before it: 1, number, ten account parts, title, amount,
    // "PLN" and the payee text.
    const double control = r.control(r.values.size());
    r.number(control, whole_text(control));
    return std::vector<std::string>{joined(r.shown, ",")};
  };
  return write_layout(rows, count, layout);
}

bool PMINI_IBAN(const Value& rows, int& count, bool uni) {
  const std::vector<Order> orders = orders_of(rows);
  const std::string first_payer = orders.empty() ? std::string() : orders.front().payer_account;
  Layout layout;
  layout.extension = uni ? "uni" : "unl";
  if (!uni) {
    layout.lines = [first_payer](const Order& o, int number) {
      static const long widths[] = {10, 12, 12, 12, 12};
      auto parts = [](std::string_view account) {
        // DZIELKONTO's prefix is put in front of its second part, and the parts are then cut to
        // the same widths as in PMINIBANK.
        std::string prefix;
        auto p = DZIELKONTO(account, prefix);
        p[1] = prefix + p[1];
        return p;
      };
      Record r;
      r.number(1, "1");
      r.number(number, std::to_string(number));
      const auto payer = parts(first_payer), payee = parts(o.payee_account);
      for (int i = 0; i < 5; ++i) r.text(std::string(left(payer[size_t(i)], widths[i])));
      for (int i = 0; i < 5; ++i) r.text(std::string(left(payee[size_t(i)], widths[i])));
      r.text(win1250(left(o.title, 140)));
      r.number(o.amount, picture_text(o.amount, "99999999999999999.99"));
      r.text("PLN");
      r.text(win1250(left(joined_words({o.payee_name, o.payee_address}), 140)));
      const double control = r.control(r.values.size());
      r.number(control, whole_text(control));
      return std::vector<std::string>{joined(r.shown, ",")};
    };
  } else {
    layout.lines = [first_payer](const Order& o, int number) {
      Record r;
      // The first field's value is 1, but it is shown through the picture "999".
      r.number(1, picture_text(1, "999"));
      r.number(number, std::to_string(number));
      r.text(sort_code(first_payer));
      r.text("PL" + BEZ(first_payer, ' '));
      r.text(sort_code(o.payee_account));
      r.text("PL" + BEZ(o.payee_account, ' '));
      r.text(win1250(left(o.payee_name, 140)));
      r.text(win1250(left(o.title, 140)));
      r.number(o.amount, picture_text(o.amount, "9999999999999999.99"));
      r.text("PLN");
      r.text(win1250(left(joined_words({o.payee_name, o.payee_address}), 140)));
      r.empty();
      r.empty();
      r.empty();
      // The flag is "1" when TYTNETB of the title holds "płace za m-c ", and "2" otherwise.
      r.text(TYTNETB(o.title).find("płace za m-c "_cp) != std::string::npos ? "1" : "2");
      r.text(date_text(o.date, "yyyy/mm/dd"));
      // Computed before the last empty field, so the control covers the values up to the date, and
      // the nil field then stands between the date and the control.
      const double control = r.control(r.values.size());
      r.empty();
      r.number(control, whole_text(control));
      return std::vector<std::string>{joined(r.shown, ",")};
    };
  }
  return write_layout(rows, count, layout);
}

bool PKOBPPLACE(const Value& rows, int& count, const std::tm& now) {
  const std::vector<Order> orders = orders_of(rows);
  char stamp[32];
  // tm_mon counts from 0 and tm_year from 1900, hence the +1 and +1900; mmdd goes into the file
  // name "A" + mmdd + "INT".
  std::snprintf(stamp, sizeof stamp, "%02d%02d", now.tm_mon + 1, now.tm_mday);
  const std::string mmdd = stamp;
  std::snprintf(stamp, sizeof stamp, "%04d%02d%02d:%02d%02d", now.tm_year + 1900, now.tm_mon + 1, now.tm_mday,
                now.tm_hour, now.tm_min);
  const std::string day_and_time = stamp;
  // A ":" in a text would start a tag of its own.
  auto text = [](std::string_view t) { return without(t, ":"); };
  int64_t total = 0;
  // The total in grosze is summed once here: the header writes it after ":KO", and the trailer
  // writes twice its value.
  for (const Order& o : orders) total += grosze(o.amount);
  Layout layout;
  layout.extension = "001";
  layout.name = "A" + mmdd + "INT";
  // The lambdas hold text, total and day_and_time by reference, which stays valid because
  // write_layout runs inside this function.
  layout.header = [&](const std::vector<Order>& all) {
    const Order& f = all.front();
    const std::string version = GETMODV();
    // The header's payer name, address and title come from the first order only, and GETMODV's
    // version goes into the first line twice.
    auto [street, rest] = street_and_rest(text(f.payer_address));
    return std::vector<std::string>{
        ":ITZB:" + version + ":" + sort_code(f.payer_account) + ":" + day_and_time + ":Zatrudnienie:" + version + ":",
        "ID" + BEZ(text(f.payer_account), ' ') + ":SO593" + ":KO" + std::to_string(total) + ":NA" +
            text(f.payer_name) + ":UL" + street + ":PT" + rest + ":TO" + text(f.title) + ":"};
  };
  layout.lines = [&](const Order& o, int) {
    auto [street, rest] = street_and_rest(text(o.payee_address));
    // Order lines end in "-", where the header's second line ends in ":".
    return std::vector<std::string>{"ID" + BEZ(text(o.payee_account), ' ') + ":SO60" + ":KO" + grosze_text(o.amount) +
                                    ":NA" + text(o.payee_name) + ":UL" + street + ":PT" + rest + ":TO" +
                                    text(o.title) + "-"};
  };
  layout.trailer = [&](const std::vector<Order>& all) {
    // Three orders totalling 15000 give ":4:30000:".
    return std::vector<std::string>{":" + std::to_string(all.size() + 1) + ":" + std::to_string(2 * total) + ":"};
  };
  return write_layout(rows, count, layout);
}

bool PKOBPPLACE(const Value& rows, int& count) {
  std::time_t t = std::time(nullptr);
  std::tm now{};
  localtime_r(&t, &now);
  // The other overload takes the time as given; this one supplies the current local time.
  return PKOBPPLACE(rows, count, now);
}

bool DEUTSCHEB(const Value& rows, int& count) {
  Layout layout;
  layout.extension = "xml";
  layout.code_page = 5;
  // Appending would put a second document after the first, which no reader
  // takes, so an existing file is replaced or kept, never added to.
  layout.append = false;
  layout.header = [](const std::vector<Order>&) {
    // The encoding declared here is fixed text and is not derived from code_page.
    return std::vector<std::string>{"<?xml version=\"1.0\" encoding=\"iso-8859-2\"?>", "<PRZELEWY>"};
  };
  layout.lines = [](const Order& o, int) {
    auto element = [](std::string_view tag, std::string_view t) {
      return "<" + std::string(tag) + ">" + xml_text(t) + "</" + std::string(tag) + ">";
    };
    return std::vector<std::string>{"<PRZELEW>",
                                    "<REFERENCJE></REFERENCJE>",
                                    element("RACH_OBC", alltrim(o.payer_account)),
                                    element("BANK", padr(sort_code(o.payee_account), 8)),
                                    element("RACHUNEK", alltrim(o.payee_account)),
                                    element("DATA", date_text(o.date, "yyyy-mm-dd")),
                                    element("NAZWA", o.payee_name),
                                    element("KWOTA", picture_text(o.amount, "9999999999999.99", true)),
                                    element("TRESC", alltrim(o.title)),
                                    "</PRZELEW>"};
  };
  layout.trailer = [](const std::vector<Order>&) { return std::vector<std::string>{"</PRZELEWY>"}; };
  return write_layout(rows, count, layout);
}

}  // namespace kpr
