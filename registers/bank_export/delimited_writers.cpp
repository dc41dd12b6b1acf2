// Writers of layouts whose fields are separated by a character ("|", ",",
// ";" or a blank). Each removes its own separator and quote from the texts
// it writes (or doubles the quote where its format does), so a name or a
// title from the data cannot move the account or the amount to another
// field.
#include <string>
#include <vector>

#include "platform/core/cp852.h"
#include "platform/core/dates.h"
#include "platform/core/number_format.h"
#include "platform/core/settings.h"
#include "platform/core/text_functions.h"
#include "platform/table/work_area.h"
#include "registers/bank_export/bank_standards.h"
#include "registers/bank_export/export_writers.h"
#include "registers/bank_export/writer_support.h"

namespace kpr {

using namespace bank_export;

namespace {

// The text is put in quotes unchanged, so each caller removes or doubles quotes in it first.
std::string q(std::string_view text) { return "\"" + std::string(text) + "\""; }
// The first DZIELKONTO part is the sort code, digits 3 to 10 of the 26-digit number; the prefix is
// dropped.
std::string sort_code(std::string_view account) {
  std::string prefix;
  return DZIELKONTO(account, prefix)[0];
}
// The sum is kept in whole grosze, so adding many amounts cannot drift by rounding.
int64_t total_grosze(const std::vector<Order>& orders) {
  int64_t total = 0;
  for (const Order& o : orders) total += grosze(o.amount);
  return total;
}

// SoloCorporate and DefCOM2000 share the first line, the date and the amount.
std::string solo_date(Date d) {
  // The year has four digits only when the user's date format contains "yyyy".
  const bool century = settings().date_format.find("yyyy") != std::string::npos;
  return date_text(d, century ? "mm/dd/yyyy" : "mm/dd/yy");
}
std::vector<std::string> solo_header(const std::vector<Order>&) { return {"Zlecenia|IBM_LATIN2"}; }

// "9999999999999,99" over an amount in grosze: złote, a comma and two
// digits of grosze, also below one złoty.
std::string grosze_with_comma(int64_t g, long width) {
  // For -5 grosze: a = 5, cents "05", text "-0,05"; for 12345: "123,45"; padl then right-aligns
  // the result in `width`.
  const bool negative = g < 0;
  const int64_t a = negative ? -g : g;
  std::string cents = std::to_string(a % 100);
  if (cents.size() < 2) cents = "0" + cents;
  return padl((negative ? "-" : "") + std::to_string(a / 100) + "," + cents, width);
}

// The symbol of the customer the register stands on, when the customers
// table is open.
std::string current_customer_symbol() {
  // Area 0 means the table is not open; a table without a SYMBOL field also gives an empty symbol.
  const int n = table::area_of("KL");
  if (n == 0 || table::area(n).field_pos("SYMBOL") < 1) return {};
  return std::string(alltrim(text_of(table::area(n).get("SYMBOL"))));
}

}  // namespace

bool SOLOCORP(const Value& rows, int& count) {
  Layout layout;
  layout.extension = "txt";
  layout.header = solo_header;
  layout.lines = [](const Order& o, int) {
    // Empty title lines are written as a single blank, not as an empty field.
    auto or_blank = [](std::string s) { return s.empty() ? std::string(" ") : s; };
    // Each "|" is removed from the title and the accounts, so their text cannot start a new field.
    const std::string title = without(o.title, "|");
    return std::vector<std::string>{joined(
        {solo_date(o.date), picture_text(o.amount, "999999999999.99", true), without(alltrim(o.payer_account), "|"),
         without(alltrim(o.payee_account), "|"), or_blank(text_line(title, 35, 1)), or_blank(text_line(title, 35, 2)),
         "KRA", "PLN", "E", " ", " "},
        "|")};
  };
  return write_layout(rows, count, layout);
}

bool DEFCOM2(const Value& rows, int& count) {
  Layout layout;
  layout.extension = "txt";
  layout.header = solo_header;
  layout.lines = [](const Order& o, int) {
    // Unlike SOLOCORP, the accounts are not trimmed, both title lines are padded to 35 and the
    // line ends without the fixed codes.
    const std::string title = without(o.title, "|");
    return std::vector<std::string>{joined({solo_date(o.date), picture_text(o.amount, "999999999999.99", true),
                                            without(o.payer_account, "|"), without(o.payee_account, "|"),
                                            padr(text_line(title, 35, 1), 35), padr(text_line(title, 35, 2), 35)},
                                           "|")};
  };
  return write_layout(rows, count, layout);
}

bool PRZELBGZ(const Value& rows, int& count) {
  const std::vector<Order> orders = orders_of(rows);
  // The payer comes from the first order without quotes and commas; for "12345678-9012" the sort
  // code is "12345678" and the rest "9012"; with no dash the whole text is the sort code and the
  // rest is empty.
  const std::string payer = without(orders.empty() ? std::string() : orders.front().payer_account, "\",");
  const size_t dash = payer.find('-');
  const std::string payer_sort = padr(payer.substr(0, dash), 8);
  const std::string payer_rest = dash == std::string::npos ? std::string() : payer.substr(dash + 1);
  Layout layout;
  layout.extension = "txt";
  layout.lines = [payer_sort](const Order& o, int) {
    // The payee account is held in two 30-character halves and is joined without blanks.
    const std::string payee = without(std::string(alltrim(left(o.payee_account, 30))) +
                                          std::string(alltrim(substr(o.payee_account, 31, 30))),
                                      "\",");
    // The search for a second dash starts after the first one; with one dash or none it finds
    // nothing and the quoted rest is empty.
    const size_t second = payee.find('-', payee.find('-') == std::string::npos ? payee.size() : payee.find('-') + 1);
    const std::string rest = second == std::string::npos ? std::string() : payee.substr(second + 1);
    return std::vector<std::string>{joined({payer_sort, padr(dash_part(payee, 2), 8), q(rest), q("1"), "111",
                                            q(date_text(o.date, "yyyy/mm/dd")), grosze_text(o.amount)},
                                           ",")};
  };
  // The closing line repeats the payer, gives the order count, the last order's date and the total
  // in grosze with a minus sign.
  layout.trailer = [payer_sort, payer_rest](const std::vector<Order>& all) {
    return std::vector<std::string>{joined({payer_sort, std::to_string(all.size()), q(payer_rest), q("1"), "111",
                                            q(date_text(all.back().date, "yyyy/mm/dd")),
                                            "-" + std::to_string(total_grosze(all))},
                                           ",")};
  };
  return write_layout(rows, count, layout);
}

bool PVIDEOTEL(const Value& rows, int& count, bool millenet) {
  Layout layout;
  layout.extension = "imp";
  // The lines are added to an existing file of the chosen name, written in Windows-1250 and
  // separated by blanks.
  layout.append = true;
  layout.code_page = 1;
  layout.lines = [millenet](const Order& o, int) {
    auto text = [](std::string_view t, size_t width) { return q(USZY2(left(t, long(width)))); };
    // Up to three lines of a text, joined by "???".
    auto three = [](std::vector<std::string> lines) {
      // Empty lines are dropped and only the first three non-empty ones are kept, so a two-line
      // address gives two parts.
      std::vector<std::string> kept;
      for (auto& l : lines)
        if (!l.empty() && kept.size() < 3) kept.push_back(std::move(l));
      return q(USZY2(joined(kept, "???")));
    };
    std::vector<std::string> payee_lines = {std::string(alltrim(left(o.payee_name, 34)))};
    for (int i = 1; i <= 2; ++i) payee_lines.push_back(text_line(o.payee_address, 34, i));
    std::vector<std::string> payer_lines, title_lines;
    for (int i = 1; i <= 3; ++i) {
      payer_lines.push_back(text_line(o.payer_name, 34, i));
      title_lines.push_back(text_line(o.title, 35, i));
    }
    return std::vector<std::string>{joined(
        {text(o.payee_bank, 35), three(payee_lines), text(o.payee_account, 35), millenet ? "1" : "75",
         std::string(alltrim(str(o.amount, 20, 2))),
         text(o.payer_bank, 35), three(payer_lines), text(o.payer_account, 35), three(title_lines), q("PLN"),
         q(USZY2(payee_lines.front())), three(payee_lines), q("N"), q("TQ-VANT")},
        " ")};
  };
  return write_layout(rows, count, layout);
}

bool PHEUTHES(const Value& rows, int& count) {
  const std::vector<Order> orders = orders_of(rows);
  // The sort code is the part of the first order's payer account before the dash, padded on the
  // left with zeros to 8 digits.
  const std::string payer_sort = padl(before_dash(orders.empty() ? std::string() : orders.front().payer_account), 8, '0');
  // Quotes, ";" (the field separator) and "|" (the separator inside quoted fields) are removed
  // from data texts.
  auto field = [](std::string_view t) { return without(t, "\";|"); };
  Layout layout;
  layout.extension = "imp";
  layout.header = [field](const std::vector<Order>& all) {
    const Order& f = all.front();
    double total = 0;
    for (const Order& o : all) total += double(grosze(o.amount));
    // The bank reads this header in Windows-1250, where byte D1 is "Ń".
    const std::vector<std::string> lines = {std::string("GRYFBANK PAKIET ZLECE") + '\xD1',
                                            "NB=" + std::string(alltrim(f.payer_bank)),
                                            "NRB=" + std::string(alltrim(f.payer_account)),
                                            "NF=" + std::string(alltrim(f.payer_name)),
                                            "AF=" + std::string(alltrim(f.payer_address)),
                                            "NKF=" + std::string(alltrim(f.payer_account)),
                                            "LT=" + padl(std::to_string(all.size()), 10),
                                            "ST=" + picture_text(total / 100, "9999999999999.99")};
    // The header lines become one element joined by CR LF, so the line writer adds only the final
    // CR LF.
    return std::vector<std::string>{joined(lines, "\r\n")};
  };
  // `number` is the order's position passed by write_layout and is written as the first field.
  layout.lines = [field, payer_sort](const Order& o, int number) {
    const std::string address = field(o.payee_address);
    std::vector<std::string> title;
    for (int i = 1; i <= 4; ++i) title.push_back(text_line(field(o.title), 35, i));
    return std::vector<std::string>{joined(
        {std::to_string(number),
         q(std::string(alltrim(left(field(o.payee_name), 40))) + "|" + text_line(address, 32, 1) + "|" +
           text_line(address, 32, 2)),
         field(o.payer_account), field(o.payee_account), picture_text(o.amount, "99999999999999.99", true), "",
         q(joined(title, "|")), "", "ZLP", "", q(std::string(alltrim(left(field(o.payee_bank), 40)))), payer_sort,
         q(""), date_text(o.date, "ddmmyyyy")},
        ";")};
  };
  return write_layout(rows, count, layout);
}

bool PHEUTHPOB(const Value& rows, int& count) {
  const std::vector<Order> orders = orders_of(rows);
  const std::string payer_sort = padl(before_dash(orders.empty() ? std::string() : orders.front().payer_account), 8, '0');
  // This layout only needs ";" removed, since its fields are not quoted.
  auto field = [](std::string_view t) { return without(t, ";"); };
  Layout layout;
  layout.extension = "txt";
  // Unlike PHEUTHES, NRB holds the padded sort code, and the date and upper-case TEKST come from
  // the first order.
  layout.header = [payer_sort](const std::vector<Order>& all) {
    const Order& f = all.front();
    return std::vector<std::string>{"GRYFBANK PAKIET TRANSAKCJI",
                                    "NB=" + f.payer_bank,
                                    "NRB=" + payer_sort,
                                    "NF=" + f.payer_name,
                                    "AF=" + f.payer_address,
                                    "NKF=" + f.payer_account,
                                    "TP=POBORY",
                                    "DATA=" + date_text(f.date, "dd/mm/yyyy"),
                                    "LT=" + padl(std::to_string(all.size()), 10),
                                    "ST=" + grosze_with_comma(total_grosze(all), 16),
                                    "TEKST=" + upper852(alltrim(f.title))};
  };
  layout.lines = [field](const Order& o, int number) {
    // The first word of the payee name goes to the third field and the other words to the second:
    // "Alpha Beta Gamma" gives "Beta Gamma" and "Alpha".
    const std::vector<std::string> words = words_of(alltrim(left(field(o.payee_name), 40)));
    std::vector<std::string> rest(words.empty() ? words.end() : words.begin() + 1, words.end());
    return std::vector<std::string>{joined({std::to_string(number), joined(rest, " "),
                                            words.empty() ? std::string() : words.front(), " ",
                                            field(o.payee_account), std::string(alltrim(grosze_with_comma(grosze(o.amount), 17))),
                                            "POBORY", ""},
                                           ";")};
  };
  return write_layout(rows, count, layout);
}

bool PNETBANK(const Value& rows, int& count) {
  const std::vector<Order> orders = orders_of(rows);
  // The DZIELKONTO parts are put back in account order (check digits, sort code, then the rest),
  // passed through TYTNETA, cut to 26 and quoted.
  auto account = [](std::string_view a) {
    std::string prefix;
    auto p = DZIELKONTO(a, prefix);
    return q(left(TYTNETA(p[1] + p[0] + p[2] + p[3]), 26));
  };
  const std::string payer = account(orders.empty() ? std::string() : orders.front().payer_account);
  Layout layout;
  layout.extension = "txt";
  layout.append = true;
  layout.code_page = 1;
  layout.lines = [payer, account](const Order& o, int) {
    auto text = [](std::string_view t) { return TYTNETA(t, "'"); };
    std::vector<std::string> f = {"", "", payer, account(o.payee_account),
                                  picture_text(o.amount, "99999999999.99"), "111", dtos(o.date), "1", "1"};
    std::string remembered;
    // An empty title or one with "zapłaty za" takes the current customer's symbol and codes "593",
    // "43"; "płace za m-c " takes the payee's first name word and "559", "60"; any other title
    // leaves these fields empty.
    if (o.title.empty() || o.title.find("zapłaty za"_cp) != std::string::npos) {
      remembered = text(current_customer_symbol());
      f.insert(f.end(), {"593", "43"});
    } else if (o.title.find("płace za m-c "_cp) != std::string::npos) {
      const auto words = words_of(o.payee_name);
      remembered = text(words.empty() ? std::string() : words.front());
      f.insert(f.end(), {"559", "60"});
    } else {
      f.insert(f.end(), {"", ""});
    }
    const std::string title = text(o.title);
    for (int i = 1; i <= 4; ++i) {
      const std::string l = text_line(title, 30, i);
      f.push_back(l.empty() ? std::string() : q(l));
    }
    f.insert(f.end(), 7, "");
    const std::vector<std::string> words = words_of(text(o.payee_address));
    // For address words "A B C D" the fields get "C" and "D" here, and "C D" and "A B" further on;
    // with fewer than two words they stay empty.
    const bool two = words.size() >= 2;
    const std::string last_two = two ? words[words.size() - 2] + " " + words.back() : std::string();
    const std::string remaining =
        two ? joined(std::vector<std::string>(words.begin(), words.end() - 2), " ") : std::string();
    if (two)
      f.insert(f.end(), {q(words[words.size() - 2]), q(words.back())});
    else
      f.insert(f.end(), {"", ""});
    f.insert(f.end(), 12, "");
    f.push_back(remembered);
    f.insert(f.end(), 3, "");
    f.push_back(sort_code(o.payee_account));
    f.insert(f.end(), 3, "");
    f.insert(f.end(), {"111", "", "0", "1", "0", q(remembered), q(left(text(o.payee_name), 35)), ""});
    if (two)
      f.insert(f.end(), {q(last_two), q(remaining)});
    else
      f.insert(f.end(), {"", q("")});
    // The line ends in ",,,1" right after the last quoted field.
    f.insert(f.end(), {"", "", "1"});
    return std::vector<std::string>{joined(f, ",")};
  };
  return write_layout(rows, count, layout);
}

bool INTEGRUM(const Value& rows, int& count, bool plain) {
  Layout layout;
  layout.extension = "CSV";
  // The plain variant writes plain letters without quotes; the other keeps code page 852 and
  // quotes each text, and both remove quotes and ";".
  layout.code_page = plain ? 4 : 0;
  layout.lines = [plain](const Order& o, int) {
    auto text = [plain](std::string_view t, long width) {
      const std::string s(left(without(t, "\";"), width));
      return plain ? s : q(s);
    };
    return std::vector<std::string>{joined(
        {text(o.payee_name, 35), text(o.payee_account, 35), text(o.payee_name, 35),
         text(text_line(o.payee_address, 35, 1), 35), text(text_line(o.payee_address, 35, 2), 35),
         text(text_line(o.payee_address, 35, 3), 35), text(o.title, 140), std::string(alltrim(str(o.amount, 20, 2)))},
        ";")};
  };
  return write_layout(rows, count, layout);
}

bool KREDYTBANK(const Value& rows, int& count) {
  Layout layout;
  layout.extension = "CSV";
  layout.code_page = 1;
  layout.lines = [](const Order& o, int) {
    // Only ";" is removed from the texts, since the fields are not quoted.
    return std::vector<std::string>{joined({without(o.title, ";"), picture_text(o.amount, "99999999999999.99"), "PLN",
                                            without(o.payee_name, ";"), without(o.payee_account, ";")},
                                           ";")};
  };
  return write_layout(rows, count, layout);
}

}  // namespace kpr
