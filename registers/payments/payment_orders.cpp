/*
 * Prints and exports payment orders, each a 12-element row indexed by the tr constants. PRZZAPIS
 * sorts the orders and offers print, preview and, when ISCONVER allows, export through the WYDRUK
 * menu. PRZDRUK picks an optional user form and, for collective orders, splits rows into groups by
 * payer bank, payer account and payee bank. Each group goes to PRZDRUKINT, which puts a summary
 * row first, prints the four-copy text form or the user form, then the attachment list. PRZEKSPORT
 * refuses every order if any has no money, then hands each group to the writer found from the
 * payer account.
 */
#include "registers/payments/payment_orders.h"

#include <algorithm>

#include "framework/data_sets/data_sets.h"
#include "framework/users/users.h"
#include "platform/core/cp852.h"
#include "platform/core/dates.h"
#include "platform/core/functions.h"
#include "platform/core/number_format.h"
#include "platform/core/picture.h"
#include "platform/core/text_functions.h"
#include "platform/core/ui_bridge.h"
#include "platform/core/variables.h"
#include "platform/core/work_meter.h"
#include "platform/table/work_area.h"
#include "print/forms/print_forms.h"
#include "print/printers/printer_output.h"
#include "print/reports/output_menu.h"
#include "print/reports/page_report.h"
#include "registers/amount_in_words.h"
#include "registers/bank_export/bank_standards.h"
#include "registers/bank_export/writer_support.h"
#include "registers/settlements/settlement_tables.h"
#include "registers/table_use.h"
#include "ui/lists/chooser_string.h"
#include "ui/registers/form_register.h"

namespace kpr {
namespace {

// The row's element n as text; n is one of the 1-based tr indices.
std::string text_at(const Value& row, size_t n) { return text_of(at(row, n)); }

// FILL left-pads each form line to this width; its framed lines are 63 characters, so every line
// gets two leading blanks.
constexpr int kFormWidth = 65;
// Copies lettered A to D, all printed for every order.
constexpr int kCopies = 4;

// Two 30-column cells between three bars: 1 + 30 + 1 + 30 + 1 = 63 characters, the width of every
// other framed line of the form.
std::string framed(const std::string& left_side, const std::string& right_side) {
  return std::string("│"_cp) + left_side + std::string("│"_cp) + right_side + std::string("│"_cp);
}

// Runs of blanks reduced to one, the ends trimmed: what the writers get.
std::string single_blanks(std::string_view s) {
  // Trimming first means the result never starts with a blank; e.g. "  Jan   Kowalski " gives "Jan
  // Kowalski".
  std::string out;
  for (char c : alltrim(s)) {
    if (c == ' ' && !out.empty() && out.back() == ' ') continue;
    out += c;
  }
  return out;
}

Value copy_row(const Value& row) { return deep_copy(row); }

// The parts are joined without a separator. Printing groups include the payee bank; export groups
// leave it out.
std::string group_key(const Value& row, bool with_payee_bank) {
  return text_at(row, tr::PayerBank) + text_at(row, tr::PayerAccount) +
         (with_payee_bank ? text_at(row, tr::PayeeBank) : std::string());
}

// Consecutive rows with the same key form one group.
std::vector<Value> groups_of(const Value& rows, bool with_payee_bank) {
  // Only adjacent rows are merged: keys A, A, B, A give three groups. PRZZAPIS sorts by the full
  // key first so equal keys meet.
  std::vector<Value> out;
  std::string last;
  for (const Value& row : rows.arr()) {
    const std::string key = group_key(row, with_payee_bank);
    if (out.empty() || key != last) out.push_back(Value::array());
    out.back().arr().push_back(row);
    last = key;
  }
  return out;
}

// The report's item callback adds text items as lines and ignores any other kind. Page headers and
// column widths are optional.
void print_lines(std::string_view name, const std::vector<std::string>& lines,
                 const std::vector<std::string>& page_headers = {}, const std::vector<int>& columns = {}) {
  auto report = NPRINTNEW([](PageReport& r, const Value& item) {
    if (item.is_text()) r.ADDLINE(item);
  });
  report->name = std::string(name);
  report->head_mode = 0;
  report->columns = columns;
  for (const auto& h : page_headers) report->ADDPHEADER(Value(h));
  Value items = Value::array();
  for (const auto& l : lines) items.arr().emplace_back(l);
  report->AREXECUTE(items);
}

}  // namespace

Value ARRTOPRZ(const Value& payer_name, const Value& payer_bank, const Value& payee_name, const Value& payee_bank,
               const Value& amount, const Value& title, const Value& date) {
  auto join = [](const Value& lines, size_t from, size_t to) {
    std::string s;
    for (size_t i = from; i <= to; ++i) s += text_of(at(lines, i));
    return s;
  };
  std::string title_text;
  // Each of the 8 title lines is trimmed and followed by one blank, so the title always ends with
  // a blank, even when the lines are empty.
  for (size_t i = 1; i <= 8; ++i) title_text += std::string(alltrim(text_of(at(title, i)))) + " ";
  return make_array({Value(join(payer_bank, 1, 2)), Value(join(payer_name, 1, 4)), Value(join(payer_name, 5, 6)),
                     Value(join(payer_bank, 3, 4)), Value(join(payee_bank, 1, 2)), Value(join(payee_name, 1, 4)),
                     Value(join(payee_name, 5, 6)), Value(join(payee_bank, 3, 4)), amount, Value(title_text), date,
                     Value("")});
}

// The single pass swaps each character once: "1,234.50" becomes "1.234,50". Without the decimal
// comma the picture's text is returned as is.
std::string TRANSFDEC(double amount, std::string_view picture, bool decimal_comma) {
  std::string s = transform(Value(amount), picture);
  if (!decimal_comma) return s;
  for (char& c : s) c = c == ',' ? '.' : c == '.' ? ',' : c;
  return s;
}

// Always gives exactly count lines, or none when count is zero or less. Each line is padded to the
// width, and a width below 1 counts as 1. Text left over after count lines is dropped.
std::vector<std::string> LONG2SHORT(std::string_view text, int width, int count) {
  std::vector<std::string> lines;
  std::string_view rest = text;
  const size_t w = size_t(std::max(width, 1));
  for (int i = 0; i < count; ++i) {
    // Lines the caller asks for, as many and as wide as it likes.
    work::made(w + sizeof(std::string));
    std::string_view line;
    if (rest.size() <= w) {
      line = rest;
      rest = {};
    } else {
      // The search covers w + 1 characters, so a blank just past the width still allows a full
      // line. With w = 6, "ala ma kota" gives "ala ma", then "kota  ", then six blanks.
      size_t blank = rest.substr(0, w + 1).rfind(' ');
      // With no blank, or only a leading one, the line is cut hard at the width.
      if (blank == std::string_view::npos || blank == 0) {
        line = rest.substr(0, w);
        rest.remove_prefix(w);
      } else {
        line = rest.substr(0, blank);
        rest.remove_prefix(blank + 1);
      }
    }
    lines.push_back(padr(rtrim(line), long(w)));
  }
  return lines;
}

// Builds the form top to bottom: payer and payee side by side (name 4 lines, address 2 when asked
// for, bank 2, account 2), the amount in the right half, optionally the amount in words, the date,
// then the title.
std::vector<std::string> FILL(const Value& row, char copy_letter, const TransferPrint& how) {
  std::vector<std::string> f;
  f.push_back(std::string("┌─────────────────────────────────────────────────────────────┐"_cp));
  f.push_back(std::string("│         P O L E C E N I E    P R Z E L E W U            ["_cp) + copy_letter +
              std::string("] │"_cp));
  f.push_back(std::string("├──────────────────────────────┬──────────────────────────────┤"_cp));
  f.push_back(std::string("│     W ciężar rachunku        │     Na dobro rachunku        │"_cp));
  f.push_back(std::string("├──────────────────────────────┼──────────────────────────────┤"_cp));
  auto pair_lines = [&](size_t payer, size_t payee, int count) {
    auto a = LONG2SHORT(text_at(row, payer), 30, count), b = LONG2SHORT(text_at(row, payee), 30, count);
    for (int i = 0; i < count; ++i) f.push_back(framed(a[size_t(i)], b[size_t(i)]));
  };
  pair_lines(tr::PayerName, tr::PayeeName, 4);
  if (how.addresses) pair_lines(tr::PayerAddress, tr::PayeeAddress, 2);
  f.push_back(std::string("├──────────────────────────────┼──────────────────────────────┤"_cp));
  pair_lines(tr::PayerBank, tr::PayeeBank, 2);
  pair_lines(tr::PayerAccount, tr::PayeeAccount, 2);
  f.push_back(std::string("├──────────────────────────────┴──────────────────────────────┤"_cp));
  const double amount = at(row, tr::Amount).number();
  f.push_back(std::string("│"_cp) + space(31) + padr("Kwota: " + TRANSFDEC(amount, how.picture, how.decimal_comma), 30) +
              std::string("│"_cp));
  if (how.in_words) {
    // Zero or negative amounts print only the label of the amount-in-words line.
    const std::string words = amount > 0 ? SLOWNIE(Value(amount)) : std::string();
    for (const auto& l : LONG2SHORT(std::string("Słownie złotych: "_cp) + words, 61, 2))
      f.push_back(std::string("│"_cp) + l + std::string("│"_cp));
  }
  f.push_back(std::string("├─────────────────────────────────────────────────────────────┤"_cp));
  const Value& date = at(row, tr::Date);
  // A date value is formatted with dtoc; anything else is printed as its text.
  f.push_back(std::string("│"_cp) + padr("Data: " + (date.is_date() ? dtoc(date.date()) : text_of(date)), 61) +
              std::string("│"_cp));
  const std::string title = text_at(row, tr::Title);
  for (const auto& l : LONG2SHORT(title, 61, 2)) f.push_back(std::string("│"_cp) + l + std::string("│"_cp));
  // The title from character 123 on wraps into six lines of 41 beside the box. LONG2SHORT always
  // returns six, so tail[0] exists.
  const auto tail = LONG2SHORT(substr(title, 123), 41, 6);
  f.push_back(std::string("│"_cp) + tail[0] + std::string("┌───────────────────┤"_cp));
  for (size_t i = 1; i < tail.size(); ++i)
    f.push_back(std::string("│"_cp) + tail[i] + std::string("│                   │"_cp));
  f.push_back(std::string("└─────────────────────────────────────────┴───────────────────┘"_cp));
  for (auto& l : f) l = padl(l, kFormWidth);
  return f;
}

// Never 3, so four copies divide evenly into rows: 1 × 4, 2 × 2 or 4 × 1. For example, a widest
// line of 136 gives 2.
int copies_across(double widest) { return widest >= 260 ? 4 : widest >= 130 ? 2 : 1; }

// Each pass joins up to `across` copies line by line. With across 2, copies A and B form one block
// of 130-character lines, then C and D.
std::vector<std::string> transfer_form_lines(const Value& row, int across, const TransferPrint& how) {
  std::vector<std::string> out;
  for (int first = 0; first < kCopies; first += across) {
    std::vector<std::string> buffer;
    for (int k = 0; k < across && first + k < kCopies; ++k) {
      const auto copy = FILL(row, char('A' + first + k), how);
      // The buffer grows to the first copy's length, so every copy's line i lands on the same
      // buffer line.
      if (buffer.size() < copy.size()) buffer.resize(copy.size());
      for (size_t i = 0; i < copy.size(); ++i) buffer[i] += copy[i];
    }
    out.insert(out.end(), buffer.begin(), buffer.end());
  }
  return out;
}

// The summary starts as a copy of the first order, so it keeps the payer data and payee bank.
// Empty or non-array rows are left unchanged.
void PREPSERIAL(Value& rows, const Value& info) {
  if (!rows.is_array() || rows.arr().empty()) return;
  Value summary = copy_row(rows.arr().front());
  double sum = 0;
  for (const Value& r : rows.arr()) sum += at(r, tr::Amount).number();
  // Example: orders of 100, 250.5 and 49.5 give a summary of 400, and the payee name shows a count
  // of 3 in four columns.
  at_ref(summary, tr::Amount) = Value(sum);
  at_ref(summary, tr::PayeeName) = Value(std::string("Liczba przelewów: "_cp) + str(double(rows.arr().size()), 4));
  // Only the first 8 characters of the first order's payee account remain, followed by the note.
  at_ref(summary, tr::PayeeAccount) =
      Value(std::string(left(text_at(summary, tr::PayeeAccount), 8)) + std::string("    Według listy w załączniku"_cp));
  // Without an info array the title becomes the text of an empty value.
  const Value& title = info.is_array() ? at(info, ci::Title) : Value();
  at_ref(summary, tr::Title) = Value(text_of(title));
  at_ref(summary, tr::PayeeAddress) = Value("");
  // The summary goes to the front. PRZDRUKINT prints it as the form, and the attachment lists
  // start at index 1 to skip it.
  rows.arr().insert(rows.arr().begin(), summary);
}

std::pair<std::string, std::string> split_for_form(std::string_view text) {
  // Texts of up to 53 characters stay whole. Otherwise the cut is at the last blank within the
  // first 54 characters, or at 53 when there is none. A 60-character text with a blank at position
  // 40 keeps 40 characters in the first part. The second part holds at most 53 characters.
  if (text.size() <= 53) return {std::string(text), std::string()};
  const size_t blank = text.substr(0, 54).rfind(' ');
  const size_t at_pos = blank == std::string_view::npos ? 53 : blank;  // 0-based position
  return {std::string(text.substr(0, at_pos)), std::string(substr(text, long(at_pos) + 1, 53))};
}

namespace {

// The named values a user transfer form prints.
void fill_form_values(PrivateScope& names, const Value& row) {
  // Blanks are collapsed, then name and address are joined by one blank. The final trim removes
  // the joining blank when the address is empty.
  auto name_and_address = [&](size_t name, size_t address) {
    return std::string(alltrim(single_blanks(text_at(row, name)) + " " + single_blanks(text_at(row, address))));
  };
  const std::string payee = name_and_address(tr::PayeeName, tr::PayeeAddress);
  const std::string payer = name_and_address(tr::PayerName, tr::PayerAddress);
  auto [payee1, payee2] = split_for_form(payee);
  auto [payer1, payer2] = split_for_form(payer);
  const std::string title = text_at(row, tr::Title);
  names.declare("NAZWAOFULL", Value(payee));
  names.declare("NAZWAO", Value(payee1));
  names.declare("NAZWAOCD", Value(payee2));
  names.declare("RACHOFULL", Value(""));
  names.declare("RACHO", Value(text_at(row, tr::PayeeAccount)));
  names.declare("RACHOCD", Value(""));
  names.declare("KWOTA", at(row, tr::Amount));
  names.declare("RACHZ", Value(text_at(row, tr::PayerAccount)));
  names.declare("NAZWAZFULL", Value(payer));
  names.declare("NAZWAZ", Value(payer1));
  names.declare("NAZWAZCD", Value(payer2));
  names.declare("TYTULEMFULL", Value(title));
  // The title is split at fixed positions 53/54, not at a blank, unlike the name lines.
  names.declare("TYTULEM", Value(std::string(substr(title, 1, 53))));
  names.declare("TYTULEMCD", Value(std::string(substr(title, 54, 53))));
  names.declare("DATAPRZ", at(row, tr::Date));
}

}  // namespace

// Rows are taken by value, so the summary PREPSERIAL inserts never reaches the caller.
void PRZDRUKINT(Value rows, bool collective, const TransferPrint& how, const Value& info,
                const std::string& user_form) {
  if (!rows.is_array() || rows.arr().empty()) return;
  if (collective) PREPSERIAL(rows, info);
  std::vector<Value> printed;
  if (collective)
    printed.push_back(rows.arr().front());
  else
    printed = rows.arr();
  // The printer's widest line is read once for all orders of the group.
  const int across = copies_across(PRNWIDMAX());
  std::vector<std::string> lines;
  for (const Value& row : printed) {
    if (!user_form.empty()) {
      // A fresh scope for each order, so one order's named values are gone before the next form is
      // read.
      PrivateScope names;
      names.declare("DATAPRZ", Value(today()));
      fill_form_values(names, row);
      // Called while the scope is alive, so the form's text can use the names just declared.
      // Non-array results add no lines.
      Value header = GETDEFHEADER(Value(user_form));
      if (header.is_array())
        for (const Value& l : header.arr()) lines.push_back(text_of(l));
    } else {
      const auto form = transfer_form_lines(row, across, how);
      lines.insert(lines.end(), form.begin(), form.end());
    }
  }
  print_lines("Przelew", lines);
  // The attachment gets the whole group with its summary, after the forms are printed.
  if (collective) PRZDRUKZAL(rows, how.picture, how.decimal_comma, info);
}

namespace {

// The attachment list's columns: number, payee, account, title, amount.
const std::vector<int>& attachment_columns() {
  // A negative width right-aligns the cell (padl) and a positive one left-aligns it. The widths
  // add up to 111.
  static const std::vector<int> widths = {-4, 35, 20, 35, -17};
  return widths;
}

}  // namespace

std::vector<std::string> attachment_lines(const Value& rows, std::string_view picture, bool decimal_comma) {
  const std::vector<int>& widths = attachment_columns();
  auto row_text = [&](const std::vector<std::string>& cells) {
    std::string s;
    for (size_t i = 0; i < cells.size(); ++i) {
      if (i) s += " ";
      s += widths[i] < 0 ? padl(cells[i], -widths[i]) : padr(cells[i], widths[i]);
    }
    return s;
  };
  // 111 column characters plus 4 separating blanks give 115.
  const size_t full = 4 + 35 + 20 + 35 + 17 + 4;
  std::vector<std::string> out;
  out.push_back("");
  out.push_back(row_text({"Lp", std::string("Nazwisko i imię"_cp), "Nr rachunku", std::string("Tytuł"_cp), "Kwota"}));
  out.push_back(std::string(full, '-'));
  double sum = 0;
  // Starting at 1 skips the summary. Lp numbers count from the first real order, and the total is
  // summed again from the orders.
  for (size_t i = 1; i < rows.arr().size(); ++i) {
    const Value& r = rows.arr()[i];
    const double amount = at(r, tr::Amount).number();
    sum += amount;
    out.push_back(row_text({std::to_string(i), std::string(left(text_at(r, tr::PayeeName), 35)),
                            std::string(left(text_at(r, tr::PayeeAccount), 20)),
                            std::string(left(text_at(r, tr::Title), 35)), TRANSFDEC(amount, picture, decimal_comma)}));
  }
  out.push_back(std::string(full, '='));
  const std::string total = TRANSFDEC(sum, picture, decimal_comma);
  // 97 + 1 + 17 = 115, so the total sits right under the amount column.
  out.push_back(padl("Razem:", long(full - 18)) + " " + padl(total, 17));
  return out;
}

void PRZDRUKZAL(const Value& rows, std::string_view picture, bool decimal_comma, const Value& info) {
  if (!rows.is_array() || rows.arr().empty()) return;
  // The second page header is the payee bank of the summary row, centred in 75 columns.
  const std::vector<std::string> headers = {padc("Załącznik do przelewu"_cp, 75),
                                            padc(alltrim(text_at(rows.arr().front(), tr::PayeeBank)), 75)};
  const Value& line = info.is_array() ? at(info, ci::Line) : Value();
  // Without a line block in info, the built-in columns and widths are used.
  if (!line.is_block()) {
    print_lines("Załącznik do przelewu"_cp, attachment_lines(rows, picture, decimal_comma), headers,
                attachment_columns());
    return;
  }
  // A user layout: its headings between two dashed lines, each order by its
  // own closure.
  const Value& columns = at(info, ci::Columns);
  // The rule width is the sum of the absolute column widths, at least 1, so the dashes still print
  // with no columns.
  long width = 0;
  if (columns.is_array())
    for (const Value& c : columns.arr()) width += std::abs(to_int(c.number()));
  std::vector<std::string> lines = {std::string(size_t(std::max(width, 1L)), '-')};
  const Value& headings = at(info, ci::Headings);
  if (headings.is_array())
    for (const Value& h : headings.arr()) lines.push_back(text_of(h));
  else if (headings.is_text())
    lines.push_back(headings.text());
  lines.push_back(std::string(size_t(std::max(width, 1L)), '-'));
  for (size_t i = 1; i < rows.arr().size(); ++i) {
    // The block gets the order and its number, counted from 1 after the summary. Its result is
    // printed as text.
    Value args[] = {rows.arr()[i], Value(int(i))};
    lines.push_back(text_of(line.call(args)));
  }
  print_lines("Załącznik do przelewu"_cp, lines, headers);
}

void PRZDRUK(const Value& rows, bool collective, const TransferPrint& how, const Value& info) {
  if (!rows.is_array() || rows.arr().empty()) return;
  const std::string dir = SETDRVRPATH("ZR_FZA");
  // The chosen form is joined to the directory. An empty choice leaves the path empty, so the
  // built-in text form is printed.
  const std::string form = READFORM(Value(dir), Value("{prz*.dbf"));
  const std::string path = form.empty() ? std::string() : dir + form;
  if (!collective) {
    PRZDRUKINT(rows, false, how, info, path);
    return;
  }
  // Each group prints its own summary and attachment list.
  for (const Value& group : groups_of(rows, true)) PRZDRUKINT(group, true, how, info, path);
}

namespace {

// The orders of no money or less than none, as lines of a message: their
// number in the list, the payee and the amount; at most eight, then how
// many more.
std::string orders_without_money(const Value& rows) {
  constexpr int kShown = 8;
  std::string lines;
  int found = 0;
  // The number shown is the position in the whole list, counted from 1. With ten such orders,
  // eight are listed, then a remainder of 2.
  for (size_t i = 0; i < rows.arr().size(); ++i) {
    const Value& r = rows.arr()[i];
    if (!bank_export::no_money(bank_export::order_of(r))) continue;
    if (++found <= kShown)
      lines += ";" + std::to_string(i + 1) + ". " + std::string(alltrim(left(single_blanks(text_at(r, tr::PayeeName)), 30))) +
               "  " + std::string(alltrim(transform(Value::num(at(r, tr::Amount).number(), 2), "999,999,999.99")));
  }
  if (found > kShown) lines += ";" + std::string("... i następne: "_cp) + std::to_string(found - kShown);
  return lines;
}

}  // namespace

bool PRZEKSPORT(const Value& rows, bool collective, const Value& info) {
  // With no rows, no writer is called, the closing message still reports 0 and the answer is true.
  long total = 0;
  bool whole = true;
  if (rows.is_array() && !rows.arr().empty()) {
    // A transfer of no money, or of less than none, cannot be meant: the
    // whole export waits until it is put right.
    const std::string refused = orders_without_money(rows);
    if (!refused.empty()) {
      ui_bridge::alert(std::string("Eksport przelewów przerwany - przelewy bez kwoty lub z kwotą ujemną:"_cp) + refused);
      return false;
    }
    // Collective groups ignore the payee bank. Otherwise all rows form one group, whose writer is
    // chosen from the first row's account.
    std::vector<Value> groups = collective ? groups_of(rows, false) : std::vector<Value>{rows};
    for (const Value& group : groups) {
      Value prepared = Value::array();
      for (const Value& row : group.arr()) {
        Value r = copy_row(row);
        // Every text element except amount and date gets its blanks collapsed, on copies, so the
        // caller's rows are untouched.
        for (size_t i = 1; i <= 12; ++i)
          if (i != tr::Amount && i != tr::Date && at(r, i).is_text()) at_ref(r, i) = Value(single_blanks(at(r, i).text()));
        prepared.arr().push_back(r);
      }
      // The writer is chosen from the first 6 characters of the group's first payer account.
      auto writer = ABANKBLSCAN(left(text_at(prepared.arr().front(), tr::PayerAccount), 6));
      if (!writer) continue;  // no standard for this bank: nothing exported
      int count = 0;
      // The writer sets count, which is added to the total only on success.
      if ((*writer)(prepared, count, Value(collective ? 1 : 0), info)) {
        total += count;
        continue;
      }
      // A file cut short is never left under the bank's name: the writer
      // wrote nothing there, and says so.
      whole = false;
      const std::string& file = last_export_file();
      ui_bridge::alert(file.empty() ? std::string("Eksport przelewów nie został wykonany."_cp)
                                    : std::string("Eksport przelewów do zbioru "_cp) + file +
                                          std::string(" nie powiódł się.;Zbiór nie został zapisany."_cp));
    }
  }
  ui_bridge::alert(std::string("Zakończono eksport przelewów.;Poprawnie przepisano "_cp) + str(double(total), 5) +
                   std::string(" przelewów."_cp));
  return whole;
}

bool PRZZAPIS(Value rows, bool collective, const TransferPrint& how, const Value& info, const Value& order) {
  // Anything but an array is accepted without sorting or a menu.
  if (!rows.is_array()) return true;
  if (rows.arr().size() > 1) {
    auto& a = rows.arr();
    if (order.is_block()) {
      // A given order block is called as a less-than test on two orders. The stable sort keeps
      // equal orders in their earlier sequence.
      std::stable_sort(a.begin(), a.end(), [&](const Value& x, const Value& y) {
        Value args[] = {x, y};
        return order.call(args).logical();
      });
    } else {
      std::stable_sort(a.begin(), a.end(), [](const Value& x, const Value& y) {
        // The default sort uses the full print key, so groups_of sees each payer/payee-bank
        // combination once.
        return group_key(x, true) < group_key(y, true);
      });
    }
  }
  PrivateScope names;
  // The blocks capture the sorted copy by value, so the menu prints and exports it whenever they
  // are called later.
  auto run = [rows, collective, how, info](bool preview) {
    return Value::block([rows, collective, how, info, preview](std::span<Value>) -> Value {
      auto print = Value::block([rows, collective, how, info](std::span<Value>) -> Value {
        PRZDRUK(rows, collective, how, info);
        return Value(1);
      });
      return Value(CALLPRINT(print, preview));
    });
  };
  names.declare("CZYM_DRUK", run(false));
  names.declare("CZYM_PRZEG", run(true));
  names.declare("NT", Value(""));
  names.declare("ZBS", Value(""));
  names.declare("NS_R", Value("A"));
  Value export_action;
  // The export entry is offered only when ISCONVER accepts the rows. Otherwise the menu gets nil
  // in place of both the action and its label.
  if (ISCONVER(rows))
    export_action = Value::block([rows, collective, info](std::span<Value>) -> Value {
      return Value(PRZEKSPORT(rows, collective, info));
    });
  Value args[] = {export_action, export_action.is_nil() ? Value() : Value("Eksport"), Value("Przelew")};
  functions::call("WYDRUK", args);
  return true;
}

bool ALLOWKAMOD(const Value& register_code, std::string& message) {
  // Cleared first, so a true answer always leaves the message empty.
  message.clear();
  TableUse registers(settlement_table::Registers, true, "OHPE");
  const std::string code = text_of(register_code);
  bool found = false;
  if (registers.ok() && !code.empty()) {
    table::Area& a = registers.area();
    // The current record is used when its KASA already matches. Otherwise the code is sought with
    // the prefix "B", then "K", in index order 1.
    found = a.get("KASA").text() == code && !a.eof();
    if (!found) {
      a.set_order(1);
      found = a.seek(Value("B" + code), false) || a.seek(Value("K" + code), false);
    }
  }
  if (!found) {
    message = "Brak kasy w kartotece";
    return false;
  }
  table::Area& a = registers.area();
  const std::string user = USER_USER();
  // Without an UZYTK field the user list is empty, so only the key or level test can grant access.
  const Value users = a.field_pos("UZYTK") > 0 ? a.get("UZYTK") : Value("");
  // Access is granted by user key " 0", by level 0, or by the trimmed user name appearing in the
  // register's list.
  const bool allowed = user_number_key(user) == " 0" || USER_LEVEL() == 0 ||
                       CHOOSED(users, Value(std::string(alltrim(user))));
  if (!allowed) {
    message = std::string("Brak uprawnień do kasy"_cp);
    return false;
  }
  // Even a permitted user is refused when the register's AKTYWNY field is false.
  if (!a.get("AKTYWNY").logical()) {
    message = "Nieaktywna kasa lub rachunek bankowy";
    return false;
  }
  return true;
}

Value PRZODCZYT() { return Value::array(); }

void register_payment_order_functions() {
  using Args = std::span<Value>;
  functions::add("TRANSFDEC", [](Args a) -> Value {
    return Value(TRANSFDEC(arg(a, 1).number(), text_of(arg(a, 2)), arg(a, 3).logical()));
  }, Reach::Expressions);
  functions::add("LONG2SHORT", [](Args a) -> Value {
    Value out = Value::array();
    for (auto& l : LONG2SHORT(text_of(arg(a, 1)), to_int(arg(a, 2).number()), to_int(arg(a, 3).number())))
      out.arr().emplace_back(l);
    return out;
  }, Reach::Expressions);
  functions::add("ARRTOPRZ", [](Args a) -> Value {
    return ARRTOPRZ(arg(a, 1), arg(a, 2), arg(a, 3), arg(a, 4), arg(a, 5), arg(a, 6), arg(a, 7));
  });
  functions::add("PPMODIFY", [](Args a) -> Value {
    // Amount, date and row are changed by PPMODIFY and written back into arguments 6, 8 and 14
    // when the caller passed them. The picture defaults to "999,999,999.99".
    Value amount = arg(a, 6), date = arg(a, 8), row;
    const Value& picture = arg(a, 13);
    const bool ok = PPMODIFY(arg(a, 1), arg(a, 2), arg(a, 3), arg(a, 4), arg(a, 5), amount, arg(a, 7), date,
                             arg(a, 9).logical(), arg(a, 10).logical(), arg(a, 11).logical(), arg(a, 12).logical(),
                             picture.is_text() ? picture.text() : std::string("999,999,999.99"), row);
    if (a.size() >= 6) a[5] = amount;
    if (a.size() >= 8) a[7] = date;
    if (a.size() >= 14) a[13] = row;
    return Value(ok);
  });
  functions::add("PRZODCZYT", [](Args) -> Value { return PRZODCZYT(); });
  functions::add("ALLOWKAMOD", [](Args a) -> Value {
    std::string message;
    const bool ok = ALLOWKAMOD(arg(a, 1), message);
    // The message goes back through argument 2 when given.
    if (a.size() >= 2) a[1] = Value(message);
    return Value(ok);
  });
  // Only arguments of the right kind override the TransferPrint defaults; anything else keeps
  // them.
  auto how_of = [](Args a, size_t picture, size_t words, size_t comma, size_t addresses) {
    TransferPrint how;
    if (arg(a, picture).is_text()) how.picture = arg(a, picture).text();
    if (arg(a, words).is_logical()) how.in_words = arg(a, words).logical();
    if (arg(a, comma).is_logical()) how.decimal_comma = arg(a, comma).logical();
    if (arg(a, addresses).is_logical()) how.addresses = arg(a, addresses).logical();
    return how;
  };
  functions::add("PRZDRUK", [how_of](Args a) -> Value {
    // Collective when argument 2 is the number 1 or true. Here arguments 3–6 are picture, in
    // words, decimal comma and addresses.
    PRZDRUK(arg(a, 1), arg(a, 2).number() == 1 || arg(a, 2).logical(), how_of(a, 3, 4, 5, 6), arg(a, 7));
    return {};
  });
  functions::add("PREPSERIAL", [](Args a) -> Value {
    Value rows = arg(a, 1);
    PREPSERIAL(rows, arg(a, 2));
    // The rows with the summary in front are written back into argument 1.
    if (!a.empty()) a[0] = rows;
    return {};
  });
  functions::add("PRZDRUKZAL", [](Args a) -> Value {
    PRZDRUKZAL(arg(a, 1), arg(a, 2).is_text() ? arg(a, 2).text() : std::string("999,999,999.99"),
               !arg(a, 3).is_logical() || arg(a, 3).logical(), arg(a, 4));
    return {};
  });
  functions::add("PRZEKSPORT", [](Args a) -> Value {
    return Value(PRZEKSPORT(arg(a, 1), arg(a, 2).number() == 1 || arg(a, 2).logical(), arg(a, 3)));
  });
  functions::add("PRZZAPIS", [how_of](Args a) -> Value {
    // Unlike PRZDRUK, argument 4 is the decimal comma and 5 the in-words switch. Arguments 7 and 8
    // are the info and the order block.
    return Value(PRZZAPIS(arg(a, 1), arg(a, 2).number() == 1 || arg(a, 2).logical(), how_of(a, 3, 5, 4, 6),
                          arg(a, 7), arg(a, 8)));
  });
}

}  // namespace kpr
