// The browser the look-up windows run on, and the row sources it walks.
#include <algorithm>

#include "platform/core/dates.h"
#include "platform/core/number_format.h"
#include "platform/core/text_functions.h"
#include "platform/table/work_area.h"
#include "ui/lists/browse.h"

namespace kpr {

namespace {

// The smallest text greater than every text that begins with the prefix:
// a soft seek of it lands just past the prefix's records.
std::string past_prefix(std::string s) {
  while (!s.empty() && static_cast<unsigned char>(s.back()) == 0xFF) s.pop_back();
  // Trailing 0xFF bytes are dropped because they cannot be raised, then the last byte is raised:
  // "AB" gives "AC". A prefix made only of 0xFF bytes gives "", which bottom() treats as having no
  // upper bound.
  if (!s.empty()) s.back() = char(static_cast<unsigned char>(s.back()) + 1);
  return s;
}

}  // namespace

std::string current_key_text() {
  // Each key type is turned into text the same way a scope is compared, so starts_with works on
  // dates and numbers too.
  Value k = table::current().order_key_value();
  if (k.is_text()) return k.text();
  if (k.is_date()) return dtos(k.date());
  if (k.is_number()) return str(k.num_info());
  if (k.is_logical()) return k.logical() ? "T" : "F";
  return {};
}

// --- Table rows ------------------------------------------------------------

bool TableRows::in_scope() {
  table::Area& a = table::current();
  // With no table open, or at end of file, there is no current row, so the row is out of scope.
  if (!a.used() || a.eof()) return false;
  if (scope_.empty()) return true;
  return current_key_text().starts_with(scope_);
}

void TableRows::top() {
  table::Area& a = table::current();
  // A scope is ignored when there is no controlling order to seek in, and the whole table is used.
  if (scope_.empty() || a.order() == 0) {
    a.go_top();
    return;
  }
  a.seek(Value(scope_), true);
  // The soft seek lands on the first key not below the scope. If that key does not begin with the
  // scope, there are no rows, and moving past the last record leaves the area at end of file so
  // in_scope reads false.
  if (!a.eof() && !in_scope()) a.go_to(a.reccount() + 1);
}

void TableRows::bottom() {
  table::Area& a = table::current();
  if (scope_.empty() || a.order() == 0) {
    a.go_bottom();
    return;
  }
  std::string past = past_prefix(scope_);
  if (past.empty()) {
    a.go_bottom();
  } else {
    // The record just before the first key past the prefix is the last one in scope. At end of
    // file every key is below it, so the last record is the candidate.
    a.seek(Value(past), true);
    if (a.eof())
      a.go_bottom();
    else
      a.skip(-1);
  }
  // An empty scope ends at end of file, as top() does.
  if (!in_scope()) a.go_to(a.reccount() + 1);
}

long TableRows::skip(long n) {
  table::Area& a = table::current();
  // At end of file nothing moves and 0 is answered; n == 0 also answers 0.
  if (!a.used() || a.eof()) return 0;
  long moved = 0;
  int step = n > 0 ? 1 : -1;
  // Moving one record at a time checks the scope boundary on every step. Example: with three
  // in-scope records and the first one current, skip(5) moves 2 and stays on the third.
  while (moved != n) {
    uint32_t here = a.recno();
    a.skip(step);
    // An unchanged record number catches a skip the table refused; in every failing case the last
    // good record is restored.
    if (a.eof() || a.bof() || a.recno() == here || !in_scope()) {
      a.go_to(here);
      break;
    }
    moved += step;
  }
  return moved;
}

bool TableRows::empty() {
  table::Area& a = table::current();
  if (!a.used()) return true;
  uint32_t here = a.recno();
  // Probes from the top of the scope, then restores the record so the caller's current row is
  // kept.
  top();
  bool none = !in_scope();
  a.go_to(here);
  return none;
}

long TableRows::position() { return long(table::current().recno()); }

void TableRows::go(long position) { table::current().go_to(uint32_t(position)); }

// --- Array rows ------------------------------------------------------------

long ArrayRows::skip(long n) {
  // Clamped to 1..count (1 for an empty array). Example: current 3 of 5, skip(10) lands on 5 and
  // answers 2.
  long target = std::clamp(current_ + n, 1L, std::max(1L, count()));
  long moved = target - current_;
  current_ = target;
  return moved;
}

// --- Browser ---------------------------------------------------------------

Browser::Browser(RowSource& rows, std::vector<BrowseColumn> columns, int top, int left, int bottom, int right,
                 std::function<std::string(int)> cell)
    : rows_(rows),
      columns_(std::move(columns)),
      top_(top),
      left_(left),
      bottom_(std::max(bottom, top + 1)),
      right_(std::max(right, left)),
      cell_(std::move(cell)) {
  // The view starts with the first unfrozen column right after the frozen ones.
  left_col_ = frozen_count();
}

int Browser::frozen_count() const {
  int n = 0;
  while (n < int(columns_.size()) && columns_[size_t(n)].frozen) ++n;
  // Frozen columns that leave nothing for the others do not stay.
  return n == int(columns_.size()) ? 0 : n;
}

// Columns sit left to right with one blank between them. The last width is cut at the right edge,
// but x advances by the full width, so the next place() call fails.
std::vector<Browser::Placed> Browser::layout() const {
  std::vector<Placed> out;
  int x = left_;
  auto place = [&](int c) {
    if (x > right_) return false;
    int w = std::max(1, columns_[size_t(c)].width);
    out.push_back({c, x, std::min(w, right_ - x + 1)});
    x += w + 1;
    return true;
  };
  int nf = frozen_count();
  for (int c = 0; c < nf; ++c) place(c);
  for (int c = std::max(left_col_, nf); c < int(columns_.size()); ++c) {
    int w = std::max(1, columns_[size_t(c)].width);
    // A column that does not fit whole is shown only when it is the first.
    if (x + w - 1 > right_ && c != std::max(left_col_, nf)) break;
    if (!place(c)) break;
  }
  return out;
}

int Browser::column_x(int c) const {
  for (const Placed& p : layout())
    if (p.column == c) return p.x;
  return -1;
}

bool Browser::wider_than_view() const {
  // Starting at -1 drops the trailing blank: widths 5 and 7 give 13.
  int total = -1;
  for (const auto& col : columns_) total += std::max(1, col.width) + 1;
  return total > right_ - left_ + 1;
}

void Browser::show_current_column() {
  int nf = frozen_count();
  if (col_ < nf) return;
  // Pans left straight to the current column, or right one column at a time until layout() places
  // it.
  if (col_ < left_col_) left_col_ = col_;
  while (left_col_ < col_ && column_x(col_) < 0) ++left_col_;
}

void Browser::set_column(int c) { col_ = std::clamp(c, 0, std::max(0, column_count() - 1)); }

void Browser::stabilize() {
  Console& con = console();
  Attr normal = con.standard(), high = con.enhanced();
  // Panning comes first so the layout drawn includes the current column.
  show_current_column();
  auto lay = layout();
  con.clear(top_, left_, top_, right_, normal);
  for (const Placed& p : lay)
    con.write(top_, p.x, padr(kpr::left(columns_[size_t(p.column)].heading, p.width), p.width), normal);
  int n = data_rows();
  con.clear(top_ + 1, left_, bottom_, right_, normal);
  more_above_ = more_below_ = false;
  if (rows_.empty()) return;
  long saved = rows_.position();
  row_pos_ = std::min(row_pos_, n - 1);
  // Walks back to the top row shown. With fewer rows above, the row position shrinks to the rows
  // actually moved: a position of 5 with two rows before it becomes 2.
  row_pos_ = int(-rows_.skip(-row_pos_));
  // One extra step back only probes whether rows lie above the window, then returns.
  if (rows_.skip(-1) == -1) {
    more_above_ = true;
    rows_.skip(1);
  }
  bool all = true;
  for (int i = 0; i < n; ++i) {
    // When the rows run out, the rest of the window stays blank and more_below_ stays false.
    if (i > 0 && rows_.skip(1) != 1) {
      all = false;
      break;
    }
    for (const Placed& p : lay) {
      const BrowseColumn& col = columns_[size_t(p.column)];
      // The cell is padded to the column width, then cut to the placed width for a clipped last
      // column.
      std::string s = padr(kpr::left(cell_(p.column), col.width), col.width);
      Attr at = i == row_pos_ && p.column == col_ ? high : normal;
      con.write(top_ + 1 + i, p.x, kpr::left(s, p.width), at);
    }
  }
  // The source is now on the last row shown, so one more step tells whether rows lie below.
  if (all && rows_.skip(1) == 1) more_below_ = true;
  rows_.go(saved);
}

void Browser::down() {
  // On the last screen row the position stays put, so the next stabilize() scrolls the rows up.
  if (rows_.skip(1) == 1) row_pos_ = std::min(row_pos_ + 1, data_rows() - 1);
}

void Browser::up() {
  if (rows_.skip(-1) == -1) row_pos_ = std::max(row_pos_ - 1, 0);
}

void Browser::page_down() {
  int n = data_rows();
  // The first page-down only reaches the last screen row. The next ones move a window height minus
  // one while the position stays, scrolling the contents.
  if (row_pos_ < n - 1)
    row_pos_ += int(rows_.skip(n - 1 - row_pos_));
  else
    rows_.skip(n - 1);
}

void Browser::page_up() {
  int n = data_rows();
  if (row_pos_ > 0)
    row_pos_ += int(rows_.skip(-row_pos_));
  else
    rows_.skip(-(n - 1));
}

void Browser::go_top() {
  rows_.top();
  row_pos_ = 0;
}

void Browser::go_bottom() {
  rows_.bottom();
  // When fewer rows remain than the window holds, stabilize() pulls this position up to the rows
  // that exist.
  row_pos_ = data_rows() - 1;
}

void Browser::right() {
  if (col_ < column_count() - 1) ++col_;
}

void Browser::left() {
  if (col_ > 0) --col_;
}

void Browser::first_column() { col_ = 0; }

void Browser::last_column() { col_ = std::max(0, column_count() - 1); }

namespace {
// After a pan the current column is one of those shown.
void keep_shown(int& col, int nf, const std::vector<int>& shown) {
  // A frozen current column is never moved by a pan.
  if (col < nf || shown.empty()) return;
  if (col < shown.front()) col = shown.front();
  if (col > shown.back()) col = shown.back();
}
}  // namespace

void Browser::pan_left() {
  int nf = frozen_count();
  if (left_col_ > nf) --left_col_;
  std::vector<int> shown;
  for (const Placed& p : layout())
    if (p.column >= nf) shown.push_back(p.column);
  keep_shown(col_, nf, shown);
}

void Browser::pan_right() {
  int nf = frozen_count();
  auto lay = layout();
  // Pans right only while the last column is not yet shown.
  if (!lay.empty() && lay.back().column < column_count() - 1) ++left_col_;
  std::vector<int> shown;
  for (const Placed& p : layout())
    if (p.column >= nf) shown.push_back(p.column);
  keep_shown(col_, nf, shown);
}

void Browser::pan_home() {
  left_col_ = frozen_count();
  // An unfrozen current column moves to the first unfrozen column.
  if (col_ >= left_col_) col_ = left_col_;
}

void Browser::pan_end() {
  int nf = frozen_count();
  while (true) {
    auto lay = layout();
    if (lay.empty() || lay.back().column >= column_count() - 1) break;
    ++left_col_;
  }
  // A frozen current column is kept; otherwise the last column becomes current.
  if (col_ >= nf) col_ = column_count() - 1;
}

bool Browser::click(int row, int col) {
  if (row < first_data_row() || row > last_data_row() || col < left_ || col > right_) return false;
  int target = row - first_data_row();
  // Moves by the screen-row difference; near the end of the rows, the position changes only by the
  // rows actually moved.
  row_pos_ += int(rows_.skip(target - row_pos_));
  for (const Placed& p : layout())
    if (col >= p.x && col <= p.x + p.width) col_ = p.column;
  return true;
}

}  // namespace kpr
