// The Multicash layout and the writers made after it: one line of ","
// separated fields per order, texts in double quotes with "|" between
// their lines. A double quote or "|" inside a text would end the field or
// shift its lines, so texts lose both.
#include <functional>
#include <string>
#include <vector>

#include "platform/core/dates.h"
#include "platform/core/text_functions.h"
#include "registers/bank_export/bank_standards.h"
#include "registers/bank_export/export_writers.h"
#include "registers/bank_export/writer_support.h"

namespace kpr {

using namespace bank_export;

namespace {

// Strips every double quote and "|" from a text before it is quoted.
std::string field_text(std::string_view text) { return without(text, "\"|"); }
std::string quoted(std::string_view text) { return "\"" + std::string(text) + "\""; }

std::string sort_code(std::string_view account) {
  std::string prefix;
  // The first 8 characters of the first part DZIELKONTO returns.
  return std::string(left(DZIELKONTO(account, prefix)[0], 8));
}

// The address as all its words but the last two, "|", and the last two.
std::string address_lines(const std::vector<std::string>& words) {
  // The words "Long", "St", "5", "12-345", "Town" give "Long St 5|12-345 Town". No words give "|",
  // one word gives "word|", and two words give an empty street before the "|".
  if (words.empty()) return "|";
  if (words.size() == 1) return words[0] + "|";
  std::vector<std::string> street(words.begin(), words.end() - 2);
  return joined(street, " ") + "|" + words[words.size() - 2] + " " + words.back();
}

// Two name lines, each followed by "|", then the address.
std::string name_and_address(std::string_view name, std::string_view address, size_t width) {
  const std::string n = field_text(name);
  return text_line(n, width, 1) + "|" + text_line(n, width, 2) + "|" + address_lines(words_of(field_text(address)));
}

// Lines of 35 characters joined by "|"; with the flag set, only the first two lines lose their
// colons.
std::string title_lines(std::string_view title, int lines, bool first_two_without_colons = false) {
  const std::string t = field_text(title);
  std::vector<std::string> out;
  for (int i = 1; i <= lines; ++i) {
    std::string l = text_line(t, 35, i);
    if (first_two_without_colons && i <= 2) l = without(l, ":");
    out.push_back(l);
  }
  return joined(out, "|");
}

std::string account_text(std::string_view account) { return field_text(BEZ(account, ' ')); }

struct MulticashLine {
  std::string payer_account, payee_account, payer_field, payee_field, title;
};

std::string multicash_line(const Order& o, const MulticashLine& f) {
  // Fifteen comma-separated fields in a fixed order: sort codes and constants stand bare, texts
  // are quoted, and the amount comes from grosze_text.
  std::vector<std::string> fields = {"110",
                                     dtos(o.date),
                                     grosze_text(o.amount),
                                     sort_code(o.payer_account),
                                     "0",
                                     quoted(f.payer_account),
                                     quoted(f.payee_account),
                                     quoted(f.payer_field),
                                     quoted(f.payee_field),
                                     "0",
                                     sort_code(o.payee_account),
                                     quoted(f.title),
                                     "\"\"",
                                     "\"\"",
                                     "\"51\""};
  return joined(fields, ",");
}

bool write_lines(const Value& rows, int& count, std::string_view extension, bool append, int code_page,
                 std::function<std::string(const Order&)> line_of) {
  Layout layout;
  layout.extension = extension;
  layout.append = append;
  layout.code_page = code_page;
  // The lambda holds line_of by reference, which stays valid because write_layout runs before
  // write_lines returns.
  layout.lines = [&](const Order& o, int) { return std::vector<std::string>{line_of(o)}; };
  return write_layout(rows, count, layout);
}

}  // namespace

bool PRZELMTC(const Value& rows, int& count, const MulticashOptions& options) {
  // This writer passes append as true, while the two writers below pass false; the code page is 4
  // with plain_letters, else 0.
  return write_lines(rows, count, options.bre_extension ? "BRE" : "PLI", true, options.plain_letters ? 4 : 0,
                     [&](const Order& o) {
                       MulticashLine f;
                       f.payer_account = account_text(o.payer_account);
                       // The check digits are dropped before the "PL" prefix is added, so the
                       // prefix lands in front of what remains.
                       if (options.drop_payer_check_digits) f.payer_account = std::string(substr(f.payer_account, 3));
                       // Payee accounts are cut to 34 before any prefix, so with "PL" they reach
                       // 36 characters.
                       f.payee_account = std::string(left(account_text(o.payee_account), 34));
                       if (options.pl_prefix) {
                         f.payer_account = "PL" + f.payer_account;
                         f.payee_account = "PL" + f.payee_account;
                       }
                       f.payer_field = name_and_address(o.payer_name, o.payer_address, 35);
                       f.payee_field = name_and_address(o.payee_name, o.payee_address, 30);
                       f.title = title_lines(o.title, 4);
                       return multicash_line(o, f);
                     });
}

bool PRZELBREMC(const Value& rows, int& count) {
  return write_lines(rows, count, "BRE", false, 0, [](const Order& o) {
    auto field = [](std::string_view name, std::string_view address) {
      return std::string(left(field_text(name), 35)) + "|" + address_lines(words_of(field_text(address)));
    };
    MulticashLine f;
    f.payer_account = account_text(o.payer_account);
    f.payee_account = std::string(left(account_text(o.payee_account), 34));
    f.payer_field = field(o.payer_name, o.payer_address);
    // The payee field ends with an extra "|" that the payer field lacks; each name is a single
    // line cut to 35.
    f.payee_field = field(o.payee_name, o.payee_address) + "|";
    f.title = title_lines(o.title, 4, true);
    return multicash_line(o, f);
  });
}

bool PRZELHC(const Value& rows, int& count) {
  return write_lines(rows, count, "PLI", false, 0, [](const Order& o) {
    const std::string payer = account_text(o.payer_account);
    // Name and address are joined into one text, from which the payee field takes two lines of 35.
    const std::string payee_text = field_text(joined_words({o.payee_name, o.payee_address}));
    MulticashLine f;
    // The payer account keeps its first 8 characters, then "-", then the rest from substr with its
    // dots removed.
    f.payer_account = std::string(left(payer, 8)) + "-" + without(substr(payer, 9), ".");
    f.payee_account = std::string(left(account_text(o.payee_account), 34));
    f.payer_field = std::string(left(field_text(joined_words({o.payer_name, o.payer_address})), 35));
    f.payee_field = text_line(payee_text, 35, 1) + "|" + text_line(payee_text, 35, 2);
    // Three title lines here, where the other writers use four.
    f.title = title_lines(o.title, 3);
    return multicash_line(o, f);
  });
}

}  // namespace kpr
