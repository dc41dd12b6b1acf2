// What the bank export writers share: one payment order read out of its
// transfer row with its texts made safe for a file line, amounts in grosze,
// word-wrapped lines of a text, account numbers split at "-", and the open
// export file the lines go to.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/value.h"

namespace kpr::bank_export {

// One order. Texts come from customer data: a CR, LF or other control byte
// would start a new line of the file, so none is left in them (a run of them
// between two words becomes one blank).
struct Order {
  std::string payer_bank, payer_name, payer_address, payer_account;
  std::string payee_bank, payee_name, payee_address, payee_account;
  double amount = 0;
  Date date;
  std::string title;
};

std::string without_controls(std::string_view text);
Order order_of(const Value& row);
std::vector<Order> orders_of(const Value& rows);

// The amount in whole grosze, rounded half away from zero: 0.29 is 29.
int64_t grosze(double amount);
std::string grosze_text(double amount);

// Line n (1-based) of the text wrapped at width as the transfer forms wrap
// it, without its trailing blanks; "" past the last line.
std::string text_line(std::string_view text, size_t width, int n);
// The text's words (blank-separated, empty ones left out).
std::vector<std::string> words_of(std::string_view text);
std::string joined(const std::vector<std::string>& parts, std::string_view separator);

// The text with every one of the characters removed.
std::string without(std::string_view text, std::string_view characters);

// The pieces of an account number between its "-" signs; piece n (1-based),
// "" when there are fewer.
std::string dash_part(std::string_view account, int n);
// The text before the first "-" (the whole text without one).
std::string before_dash(std::string_view account);

// The date under an explicit format (letters y, m, d); the program's own
// date format is left as it is.
std::string date_text(Date d, std::string_view format);
// A number through a picture, optionally trimmed.
std::string picture_text(double amount, std::string_view picture, bool trimmed = false);

// The export file of one writer: the file dialog proposes the registered
// directory of the first order's bank; every line goes through the writer's
// code page and gets CR LF; the first write that fails makes every later
// one fail too, so a writer stops at it.
class ExportFile {
 public:
  explicit ExportFile(int code_page) : code_page_(code_page) {}
  ~ExportFile();
  ExportFile(const ExportFile&) = delete;
  ExportFile& operator=(const ExportFile&) = delete;

  bool open(const std::vector<Order>& orders, std::string_view extension, bool allow_append,
            std::string name = {});
  bool line(std::string_view text);
  bool line(std::string_view text, int code_page);
  // Bytes written as they are, without conversion or line end.
  bool raw(std::string_view bytes);
  bool ok() const { return fd_ >= 0 && ok_; }

 private:
  int code_page_;
  int fd_ = -1;
  bool ok_ = true;
};

// A file of lines: header lines, the lines of each order, closing lines
// and bytes after them. `count` receives the number of orders whose lines
// were all written; the answer is false at the first line that fails (and
// when there are no orders, without asking for a file).
struct Layout {
  std::string extension;
  bool append = false;
  int code_page = 0;
  std::string name;  // proposed file name; the dialog's default when empty
  std::function<std::vector<std::string>(const std::vector<Order>&)> header;
  std::function<std::vector<std::string>(const Order&, int number)> lines;
  std::function<std::vector<std::string>(const std::vector<Order>&)> trailer;
  std::string end_bytes;
};
bool write_layout(const Value& rows, int& count, const Layout& layout);

}  // namespace kpr::bank_export
