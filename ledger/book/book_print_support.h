// What the book and posting-order prints share: the chosen months and user
// numbers as lists of whole items, the class totals with the inventory
// difference, the book lines walked through the temporary range index and
// the run of a control-break report over them.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "data/money.h"
#include "ledger/columns/column_printouts.h"
#include "platform/core/dates.h"
#include "platform/core/value.h"

namespace kpr {

// --- Month and user lists ----------------------------------------------------

// The months of a chosen list ("03 04", "0110"): whole two-digit items
// only, so that "0110" holds January and October and never November.
std::vector<std::string> month_items(std::string_view list);
bool month_in_list(std::string_view month, std::string_view list);
// The list as month/year texts joined by ",": "01/2024,10/2024".
std::string month_list_title(std::string_view list);
// The list as periods ("2024/01") joined by `separator`, at most `most`
// of them and "..." when there are more (0: all).
std::string month_periods(std::string_view list, std::string_view separator, size_t most = 0);

// The user numbers of a user field (" 5 12"): blank-separated items, each
// compared whole with a line's two-character number. An empty list takes
// every user.
std::vector<std::string> user_items(std::string_view list);
bool user_in_list(std::string_view user, std::string_view list);
// "wszyscy", or up to five numbers and "..." when there are more.
std::string user_list_title(std::string_view list);

// --- Periods of the turnover print ---------------------------------------------

// "2024/01" for the accounting year's first month (the start in MEMMC).
std::string year_start_period();
// The period with its month part made two digits ("2024/3" -> "2024/03").
std::string padded_period(std::string_view period);
// OK_MC: the refusal of a first or last period, "" when accepted.
std::string first_period_refusal(std::string_view first);
std::string last_period_refusal(std::string_view last);
// Both checked, the refusal shown; true when both are accepted.
bool OK_MC(std::string_view first, std::string_view last);

// --- Class totals ----------------------------------------------------------------

// Revenue, costs, other turnovers and the inventory difference of the lines
// added: within one total each inventory line makes the last value the
// previous one and its own value the last one.
struct BookTotals {
  Money sum, revenue, costs, other, last_inventory, previous_inventory;
  void add(std::string_view code, int month, Money value);
  Money inventory() const { return last_inventory - previous_inventory; }
  Money income() const { return revenue - costs + other; }
  Value to_value() const;
  static BookTotals from_value(const Value& v);
};

// --- Lines and the report run ------------------------------------------------------

// A book or batch line as the prints read it (batch lines have no MM and
// no LP).
struct PrintLine {
  std::string code, month, order, text, document, user, lp, customer;
  Money value;
  Date order_date, operation_date;
  long position = 0;
};
PrintLine read_print_line(int area);

// The lines of a report one after another: the first when `first`, else
// the next; false past the last. A report may start over.
using LineFeed = std::function<bool(bool first, PrintLine& line)>;

// The table in `area` limited for a print by "szukrob.ntx" over `key`,
// which holds the lines `take` accepts, and walked while the report
// prints, so that no more than a line is held at a time (the walk ends at
// the first line `stop` names). The table's indexes, order and record come
// back when the walk goes. Not built() when the index cannot be built.
// With `months` (the book's chosen months) only their lines are looked at,
// found through the book's index by month: a month's print costs the
// month, however long the book.
class RangeWalk {
 public:
  RangeWalk(int area, const std::string& key, std::function<bool(const PrintLine&)> take,
            std::function<bool(const PrintLine&)> stop = {}, std::vector<std::string> months = {});
  ~RangeWalk();
  RangeWalk(const RangeWalk&) = delete;
  RangeWalk& operator=(const RangeWalk&) = delete;
  bool built() const { return built_; }
  // The lines the index holds.
  long lines() const { return lines_; }
  // Walks the table in its controlling order as it stands.
  LineFeed feed() const;

 private:
  int area_;
  Value snapshot_, indexes_;
  std::function<bool(const PrintLine&)> stop_;
  bool built_ = false;
  long lines_ = 0;
};

// The records of the table in `area` from where `seek` puts it (false:
// none) while `within` holds, in the controlling order, as lines.
LineFeed walk_from(int area, std::function<bool()> seek, std::function<bool(const PrintLine&)> within);

struct PrintLevel {
  std::function<std::string(const PrintLine&)> key;
  std::function<std::vector<std::string>(const PrintLine&)> header;  // may be empty
  std::function<std::vector<std::string>(const PrintLine& last, const BookTotals&)> footer;
};
struct PrintReport {
  std::vector<std::string> titles;
  // The columns the lines are laid out in: a spreadsheet puts every piece
  // of a line, a total's too, in the column it stands in on paper. None:
  // each line's pieces one after another.
  std::vector<ReportColumn> columns;
  std::vector<std::string> page_header;  // empty: no page header
  int width = 0;                         // the width without a page header
  std::function<std::vector<std::string>(const PrintLine&)> line;
  std::vector<PrintLevel> levels;        // outermost first
  std::function<std::vector<std::string>(const BookTotals&)> end;
  // The month a line's class is judged in (the book: its own).
  std::function<int(const PrintLine&)> class_month;
  // How many lines the feed holds, when known (0: not known): the print
  // shows how far it has gone of them.
  long lines = 0;
};
// Runs the report over the lines through MYPRINT and CALLPRINT; the lines
// printed (-1 when stopped).
long run_print_report(const LineFeed& feed, const PrintReport& report, bool preview);
// The report run over the lines fed; "Brak danych do wydruku" when there
// were none or none was printed.
long print_found(const LineFeed& feed, const PrintReport& report, bool preview);

// The label padded to `label_width` and the amount right-aligned in the
// width of the amount picture.
std::string amount_line(const std::string& label, int label_width, Money amount);
int amount_width();
std::string amount_text(Money amount);
std::string date_text(const Date& d);
// A rule of `width` characters `c`.
std::string rule(int width, char c);

// The four class totals with their labels ("RAZEM PRZYCHODY:" ...), the
// last label given.
std::vector<std::pair<std::string, Money>> class_amounts(const BookTotals& t, const std::string& other_label);
// The four class totals as amount lines.
std::vector<std::string> class_lines(const BookTotals& t, int label_width, const std::string& other_label);

}  // namespace kpr
