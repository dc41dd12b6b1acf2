// Writers of fixed-width layouts: every field is cut or padded to its
// width, so no text from the data can move the fields after it.
#include <algorithm>
#include <string>
#include <vector>

#include "platform/core/dates.h"
#include "platform/core/number_format.h"
#include "platform/core/text_functions.h"
#include "registers/bank_export/bank_standards.h"
#include "registers/bank_export/export_writers.h"
#include "registers/bank_export/writer_support.h"

namespace kpr {

using namespace bank_export;

namespace {

// Reads a run of digits as an integer through val, and the cast drops any fraction. The control
// sums below add account parts this way, so "00012345" counts as 12345.
int64_t whole(std::string_view digits) { return static_cast<int64_t>(val(digits)); }
std::string zeros(long n) { return std::string(size_t(n), '0'); }
std::string zero_padded(int64_t n, long width) { return padl(std::to_string(n), width, '0'); }
// Joins count lines of the text, numbered from 1, each padded by padr to width, so the block keeps
// its length even for short text: width 35 and count 2 give 70 characters.
std::string lines_of(std::string_view text, size_t width, int count) {
  std::string out;
  for (int i = 1; i <= count; ++i) out += padr(text_line(text, width, i), long(width));
  return out;
}
// The first element DZIELKONTO returns for the account; the prefix it fills is not used here.
std::string sort_code(std::string_view account) {
  std::string prefix;
  return DZIELKONTO(account, prefix)[0];
}

// Zorba's account parts: split at "-", the fourth only when a fourth "-"
// closes it.
struct ZorbaAccount {
  std::string p1, p2, p3, p4;
  // Parts are zero-padded to 8, 8 and 7 characters. The dash count decides the fourth part:
  // "1-2-3-4-" gives a fourth part padded to 13, while "1-2-3-4" has only three dashes and gets 13
  // zeros.
  explicit ZorbaAccount(std::string_view account) {
    p1 = padl(dash_part(account, 1), 8, '0');
    p2 = padl(dash_part(account, 2), 8, '0');
    p3 = padl(dash_part(account, 3), 7, '0');
    const bool fourth_dash = std::count(account.begin(), account.end(), '-') >= 4;
    p4 = fourth_dash ? padl(dash_part(account, 4), 13, '0') : zeros(13);
  }
  // Six zeros sit between the second and third parts, so a head built from parts that fit is
  // 8+8+6+7+13 = 42 characters.
  std::string head() const { return p1 + p2 + "000000" + p3 + p4; }
};

// The payer's account of a Novum order: parts 2 and 3 between "-" signs, the
// fourth ending at "-" or "/", and the rest after that.
struct NovumAccount {
  std::string p2, p3, p4, rest;
  explicit NovumAccount(std::string_view account) {
    p2 = dash_part(account, 2);
    p3 = dash_part(account, 3);
    // Walks past the third dash, leaving i on the character after it. With fewer than three dashes
    // the tail stays empty, and so do p4 and rest. For "A-B-C-D/E" the tail is "D/E", giving p4
    // "D" and rest "E".
    size_t dashes = 0, i = 0;
    for (; i < account.size() && dashes < 3; ++i)
      if (account[i] == '-') ++dashes;
    const std::string_view after = dashes == 3 ? account.substr(i) : std::string_view();
    const size_t end = after.find_first_of("-/");
    p4 = std::string(after.substr(0, end));
    // With no "-" or "/" after the fourth part, p4 takes the whole tail and rest stays empty.
    rest = end == std::string_view::npos ? std::string() : std::string(after.substr(end + 1));
  }
};

// An account kept in two 30-character lines, each trimmed.
std::string from_halves(std::string_view account) {
  return std::string(alltrim(left(account, 30))) + std::string(alltrim(substr(account, 31, 30)));
}

}  // namespace

bool PRZELZORBA(const Value& rows, int& count) {
  Layout layout;
  layout.extension = "001";
  // The header's total covers every order the file holds, so that the
  // header and the lines always agree.
  layout.header = [](const std::vector<Order>& orders) {
    // The payer comes from the first order only, as in every line below.
    const ZorbaAccount payer(orders.front().payer_account);
    int64_t total = 0;
    for (const Order& o : orders) total += grosze(o.amount);
    // The header's control adds only the first three payer parts to the total, while each line's
    // control also adds the fourth. Header and line both come to 523 characters when every field
    // fits its width.
    const int64_t control = total + whole(payer.p1) + whole(payer.p2) + whole(payer.p3);
    return std::vector<std::string>{payer.head() + "000" + space(210) + zeros(52) + space(140) + zeros(23) +
                                    zero_padded(total, 13) + zeros(25) + zero_padded(control, 15)};
  };
  const std::vector<Order> orders = orders_of(rows);
  // Captured by value into the line lambda, so each line carries the first order's payer account,
  // name and address. With no orders, a default-constructed Order is used.
  const Order first = orders.empty() ? Order() : orders.front();
  layout.lines = [first](const Order& o, int) {
    const ZorbaAccount payer(first.payer_account), payee(o.payee_account);
    const int64_t g = grosze(o.amount);
    // Example: grosze giving 1234 and payer parts "1", "2", "3", "4" yield a control of 1244,
    // written as 15 digits with leading zeros.
    const int64_t control = g + whole(payer.p1) + whole(payer.p2) + whole(payer.p3) + whole(payer.p4);
    return std::vector<std::string>{
        payer.head() + "000" + padr(alltrim(first.payer_name), 70) + padr(alltrim(first.payer_address), 70) +
        padr(alltrim(o.title), 70) + payee.head() + zeros(10) + padr(o.payee_name, 70) + padr(o.payee_address, 70) +
        zeros(23) + zero_padded(g, 13) + zeros(9) + dtos(o.date) + zeros(8) + zero_padded(control, 15)};
  };
  return write_layout(rows, count, layout);
}

bool PRZELNOVUM(const Value& rows, int& count) {
  const std::vector<Order> orders = orders_of(rows);
  // Every line takes the first order's payer account, both whole (padded to 34) and split by
  // NovumAccount; no order's own payer account is written.
  const std::string first_payer = orders.empty() ? std::string() : orders.front().payer_account;
  Layout layout;
  layout.extension = "imp";
  layout.lines = [first_payer](const Order& o, int) {
    const NovumAccount payer(first_payer);
    return std::vector<std::string>{
        str(o.amount, 19, 2) + padr(first_payer, 34) + padr(o.payee_account, 34) + lines_of(o.payer_name, 35, 2) +
        lines_of(o.payer_address, 35, 2) + lines_of(o.payee_name, 35, 2) + lines_of(o.payee_address, 35, 2) +
        lines_of(o.title, 35, 4) + padr(payer.p3, 6) + padr(payer.p4, 15) + padr(payer.p2, 6) + padr(payer.rest, 5) +
        space(13) + padr(before_dash(o.payee_account), 8) + space(8) + "PLN" + space(67) + padr(o.payee_bank, 30) +
        space(18) + "FF9 0"};
  };
  // Only this writer in the file sets end_bytes; the single byte 0x1A travels to write_layout with
  // the layout.
  layout.end_bytes = std::string(1, '\x1A');
  return write_layout(rows, count, layout);
}

bool PGONIEC(const Value& rows, int& count) {
  Layout layout;
  layout.extension = "txt";
  layout.code_page = 1;
  // Each order's own payer account is written here, not the first order's. Blank runs of 21, 3+195
  // and 325 characters hold fixed positions; with a 15-character amount the line is 1060
  // characters.
  layout.lines = [](const Order& o, int) {
    return std::vector<std::string>{space(21) + lines_of(o.payee_name, 35, 2) + lines_of(o.payee_address, 35, 2) +
                                    lines_of(o.payee_bank, 35, 4) + padr(o.payee_account, 34) +
                                    picture_text(o.amount, "999999999999.99") + "PLN" +
                                    date_text(o.date, "yy.mm.dd") + lines_of(o.title, 35, 4) + space(3) + space(195) +
                                    padr(o.payer_account, 34) + "PZ" + space(325)};
  };
  return write_layout(rows, count, layout);
}

bool PPKOBPLI(const Value& rows, int& count) {
  const std::vector<Order> orders = orders_of(rows);
  // The part of the first order's payer account before its dash, zero-padded to 8, begins every
  // line and the trailer.
  const std::string payer_sort =
      padl(before_dash(orders.empty() ? std::string() : orders.front().payer_account), 8, '0');
  Layout layout;
  layout.extension = "txt";
  layout.lines = [payer_sort](const Order& o, int) {
    // The payee account is rejoined from its two trimmed 30-character halves before it is split at
    // dashes.
    const std::string payee = from_halves(o.payee_account);
    // Each line is 8+12+5+12+19 = 56 characters when the parts fit.
    return std::vector<std::string>{payer_sort + padl(dash_part(payee, 2), 12, '0') +
                                    padl(dash_part(payee, 3), 5, '0') + padl(dash_part(payee, 4), 12, '0') +
                                    zero_padded(grosze(o.amount), 19)};
  };
  layout.trailer = [payer_sort](const std::vector<Order>& all) {
    int64_t total = 0;
    for (const Order& o : all) total += grosze(o.amount);
    // The trailer is also 56 characters: 17 zeros, the order count padded to 12, and the grosze
    // sum padded to 19. Three orders giving 1000, 2000 and 500 write "000000000003" and
    // "0000000000000003500".
    return std::vector<std::string>{payer_sort + zeros(17) + zero_padded(int64_t(all.size()), 12) +
                                    zero_padded(total, 19)};
  };
  return write_layout(rows, count, layout);
}

bool TERMIT(const Value& rows, int& count) {
  const std::vector<Order> orders = orders_of(rows);
  const std::string first_payer = orders.empty() ? std::string() : orders.front().payer_account;
  Layout layout;
  layout.extension = "TXT";
  layout.name = "ZLECIMP";
  layout.code_page = 1;
  layout.lines = [first_payer](const Order& o, int) {
    return std::vector<std::string>{
        padr(sort_code(first_payer), 8) + padr(BEZ(first_payer, ' '), 34) + padr(sort_code(o.payee_account), 8) +
        padr(o.payee_account, 34) + padr(o.payee_name, 54) + padr(o.payee_address, 54) + lines_of(o.title, 54, 2) +
        "000" + strtran(str(o.amount, 16, 2), ".", ",") + "E" + space(16)};
  };
  return write_layout(rows, count, layout);
}

}  // namespace kpr
