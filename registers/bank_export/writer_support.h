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
// An order of no money or less than none (0 grosze or below): no bank
// takes it and no payer can mean it.
bool no_money(const Order& o);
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
// one fail too, so a writer stops at it. The lines go to a temporary file
// beside the chosen one (after the old contents when appending), which
// takes the chosen name only when finish() is called on a file written
// whole: the bank's program never finds a file cut short under that name,
// and a failed export leaves an existing file as it was. A temporary that
// a killed export left for the same name goes at the next export there.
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
  // Everything written: flushed to disk and put in place under the chosen
  // name. False (the temporary gone) when anything failed.
  bool finish();

 private:
  void discard();
  int code_page_;
  int fd_ = -1;
  bool ok_ = true;
  std::string temporary_, target_;
  bool replace_ = false;
};

// A file of lines: header lines, the lines of each order, closing lines
// and bytes after them. The answer is true and `count` the number of
// orders only when the whole file, its closing part included, was written
// and put in place; otherwise false with `count` 0 and no file under the
// chosen name (an existing one unchanged). Without orders, or with an order
// of no money or less (an amount of 0.00 or below in grosze), nothing is
// asked and nothing written.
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
