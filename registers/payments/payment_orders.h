// Payment orders: the record of one order (a 12-element array), the text
// transfer form in four copies, collective orders with their attachment
// list, user-defined transfer forms, the export to the bank writers, and
// the small helpers around them.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/core/value.h"

namespace kpr {

// Elements of a transfer row (1-based, as at() takes them).
namespace tr {
inline constexpr size_t PayerBank = 1, PayerName = 2, PayerAddress = 3, PayerAccount = 4, PayeeBank = 5,
                        PayeeName = 6, PayeeAddress = 7, PayeeAccount = 8, Amount = 9, Title = 10, Date = 11,
                        Spare = 12;
}
// Elements of the collective information.
namespace ci {
inline constexpr size_t Columns = 1, Headings = 2, Line = 3, Title = 4;
}

// The order dialog. The name arrays hold 6 lines of 30 (4 name, 2
// address), the bank arrays 4 (2 bank, 2 account), the title 8; the dialog
// edits them in place. Our side true: the payer is our account, false: the
// payee is. Without `ask` no dialog is shown. `row` always receives the
// transfer row; the answer is false only when the dialog was cancelled.
bool PPMODIFY(const Value& our_side, const Value& payer_name, const Value& payer_bank, const Value& payee_name,
              const Value& payee_bank, Value& amount, const Value& title, Value& date, bool look_ups, bool ask,
              bool addresses, bool in_words, const std::string& picture, Value& row);

// The row from the dialog's arrays: the name arrays hold 6 lines (4 name, 2
// address), the bank arrays 4 (2 bank, 2 account), the title 8 lines, each
// trimmed and followed by one blank.
Value ARRTOPRZ(const Value& payer_name, const Value& payer_bank, const Value& payee_name, const Value& payee_bank,
               const Value& amount, const Value& title, const Value& date);

// The amount through the picture; with the decimal comma "," and "." swap.
std::string TRANSFDEC(double amount, std::string_view picture, bool decimal_comma);
// The text word-wrapped into `count` lines of `width` (padded).
std::vector<std::string> LONG2SHORT(std::string_view text, int width, int count);

// What a transfer-form print needs to know besides the rows.
struct TransferPrint {
  std::string picture = "999,999,999.99";
  bool in_words = true;
  bool decimal_comma = true;
  bool addresses = true;
};

// One copy of the form: its lines, each right-aligned in 65 characters.
std::vector<std::string> FILL(const Value& row, char copy_letter, const TransferPrint& how);
// Copies side by side for a printer whose widest line is `widest`.
int copies_across(double widest);
// The printed lines of one order: four copies, `across` in a row.
std::vector<std::string> transfer_form_lines(const Value& row, int across, const TransferPrint& how);

// Puts the summary row of a collective order before the orders.
void PREPSERIAL(Value& rows, const Value& info);
// Prints one group: the summary (collective) or every order, then the
// attachment list (collective). `user_form` is a user form's path or "".
void PRZDRUKINT(Value rows, bool collective, const TransferPrint& how, const Value& info,
                const std::string& user_form = {});
// The attachment list of a collective order (rows begin with the summary).
void PRZDRUKZAL(const Value& rows, std::string_view picture, bool decimal_comma, const Value& info);
// The attachment list's lines without a user layout (for the page report).
std::vector<std::string> attachment_lines(const Value& rows, std::string_view picture, bool decimal_comma);
// Prints the transfer forms (a user form "{prz*.dbf" of "ZR_FZA" when one
// is chosen).
void PRZDRUK(const Value& rows, bool collective, const TransferPrint& how, const Value& info);
// Hands the orders to the bank writers; answers whether every group that
// has a writer was written whole. Orders of no money or less refuse the
// whole export; a writer that fails is named with its file.
bool PRZEKSPORT(const Value& rows, bool collective, const Value& info);
// Sorts the orders and opens the output menu for them.
bool PRZZAPIS(Value rows, bool collective, const TransferPrint& how, const Value& info, const Value& order = {});
// May the current user use the cash register or bank account `register`?
bool ALLOWKAMOD(const Value& register_code, std::string& message);
// Stored orders are not kept: an empty list.
Value PRZODCZYT();

// The user-form split of a name and address text: the part up to the last
// blank at or before position 54, and the 53 characters from there.
std::pair<std::string, std::string> split_for_form(std::string_view text);

void register_payment_order_functions();

}  // namespace kpr
