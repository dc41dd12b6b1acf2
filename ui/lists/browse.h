// Browse lists and pickers: the look-up windows that show the records of the
// current table (VANTBROWSE) or the rows of an array (VANTABROWSE) in
// columns with an incremental search typed on the bottom row, the
// multi-select list that marks records (CHOSEBROWSE, MYLISTCHOOSE), the file
// picker (SZPERACZ) and the window geometry they share (UST_WSP, FRMHEAD).
//
// Everything runs on one small browser of our own: rows come from a row
// source (a table in its controlling order, optionally limited to the keys
// that begin with a prefix, or an array), columns are formatted by their
// pictures, the leading frozen columns stay when the view pans.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/console/console.h"
#include "platform/core/value.h"

namespace kpr {

// ---------------------------------------------------------------------------
// Row sources.

class RowSource {
 public:
  virtual ~RowSource() = default;
  virtual void top() = 0;      // first row (of the scope)
  virtual void bottom() = 0;   // last row (of the scope)
  // Moves by up to n rows without leaving the rows (or the scope); answers
  // the rows moved (negative backwards).
  virtual long skip(long n) = 0;
  virtual bool empty() = 0;
  // What identifies the current row (record number, row number), and going
  // back to it.
  virtual long position() = 0;
  virtual void go(long position) = 0;
};

// The current work area in its controlling order. With a scope only the
// records whose key (as text) begins with it are rows.
class TableRows : public RowSource {
 public:
  explicit TableRows(std::string scope = {}) : scope_(std::move(scope)) {}
  void top() override;
  void bottom() override;
  long skip(long n) override;
  bool empty() override;
  long position() override;
  void go(long position) override;
  bool in_scope();
  const std::string& scope() const { return scope_; }

 private:
  std::string scope_;
};

// Rows 1..n of an array.
class ArrayRows : public RowSource {
 public:
  explicit ArrayRows(Value rows) : rows_(std::move(rows)) {}
  void top() override { current_ = 1; }
  void bottom() override { current_ = std::max<long>(1, count()); }
  long skip(long n) override;
  bool empty() override { return count() == 0; }
  long position() override { return current_; }
  void go(long position) override { current_ = position; }
  long count() const { return rows_.is_array() ? long(rows_.arr().size()) : 0; }
  const Value& rows() const { return rows_; }
  void set_rows(Value rows) { rows_ = std::move(rows); }

 private:
  Value rows_;
  long current_ = 1;
};

// The key of the current record as text (dates as yyyymmdd, numbers as
// STR), the form a scope or a typed search is compared with.
std::string current_key_text();
// A value as a typed search or a scope compares it: text as it is, dates as
// yyyymmdd, numbers as trimmed STR, logicals as T/F, nothing as "".
std::string search_text(const Value& v);

// ---------------------------------------------------------------------------
// The browser.

struct BrowseColumn {
  std::string heading;
  int width = 1;
  bool frozen = false;
};

class Browser {
 public:
  // The rectangle (current window coordinates) holds the column headings on
  // its first row and the rows below. cell(i) formats column i for the
  // source's current row.
  Browser(RowSource& rows, std::vector<BrowseColumn> columns, int top, int left, int bottom, int right,
          std::function<std::string(int)> cell);

  // Draws the headings and the rows around the current one and highlights
  // the current cell.
  void stabilize();

  void down();
  void up();
  void page_down();
  void page_up();
  void go_top();
  void go_bottom();
  void right();
  void left();
  void first_column();
  void last_column();
  void pan_left();
  void pan_right();
  void pan_home();
  void pan_end();
  // Moves to the clicked cell (window coordinates); false outside the rows.
  bool click(int row, int col);

  int data_rows() const { return bottom_ - top_; }
  int row_pos() const { return row_pos_; }  // 0-based row of the current row
  void set_row_pos(int r) { row_pos_ = std::max(0, std::min(r, data_rows() - 1)); }
  int column() const { return col_; }       // 0-based current column
  void set_column(int c);
  int column_count() const { return int(columns_.size()); }
  // Screen column where a column starts, -1 when it is not shown.
  int column_x(int c) const;
  int column_width(int c) const { return columns_[size_t(c)].width; }
  bool more_above() const { return more_above_; }
  bool more_below() const { return more_below_; }
  bool wider_than_view() const;
  int top() const { return top_; }
  int first_data_row() const { return top_ + 1; }
  int last_data_row() const { return bottom_; }
  RowSource& rows() { return rows_; }

 private:
  struct Placed {
    int column, x, width;
  };
  std::vector<Placed> layout() const;
  void show_current_column();
  int frozen_count() const;

  RowSource& rows_;
  std::vector<BrowseColumn> columns_;
  int top_, left_, bottom_, right_;
  std::function<std::string(int)> cell_;
  int row_pos_ = 0;
  int col_ = 0;
  int left_col_ = 0;  // first unfrozen column shown
  bool more_above_ = false, more_below_ = false;
};

// ---------------------------------------------------------------------------
// Geometry.

struct WindowRect {
  int top = 0, left = 0, bottom = 0, right = 0;
};

// UST_WSP: the window of a browse over the column definitions, for `rows`
// rows asked, with a width given by the caller (wins when larger) and an
// extra width; *wide tells whether the columns did not fit. The window is
// always kept on the 25 x 80 screen.
WindowRect UST_WSP(const Value& columns, int rows, int width = 0, bool* wide = nullptr, int extra = 0);

// FRMHEAD: the text split at ";" (and wrapped at the width) into {length,
// line} pairs. A width of 0 or less wraps at the screen width and gives back
// the widest length.
std::vector<std::pair<int, std::string>> FRMHEAD(const Value& text, int* count = nullptr, int* width = nullptr);

// ---------------------------------------------------------------------------
// The browses. Arguments as the program passes them; a missing coordinate
// (nil) is computed by UST_WSP.

struct BrowseArgs {
  Value top, left, bottom, right;
  Value columns;   // {{heading, expression, picture, frozen, element, width}, ...}
  Value search;    // options, see each browse
  Value title;     // text, or {title, header, footer}
  int alignment = 0;  // header and footer: 0 centred, 1 right, 2 left
};

// VANTBROWSE: search options {prefix, start text, search column, scope key
// (text or a block giving it)}. Answers the chosen record number (current),
// 0 on Esc.
long VANTBROWSE(const BrowseArgs& a);

// VANTABROWSE: search options {-, start text, search column, current row,
// row position}; the row position is written back into the options. Answers
// the chosen row, 0 on Esc, -1 on Ctrl+Enter. Key handlers: {{key, block}};
// a block gets the current row, a refresh flag and a go-on flag by
// reference.
long VANTABROWSE(const BrowseArgs& a, Value& rows, const Value& handlers = {});

// CHOSEBROWSE: the multi-select loop over the current table (search options
// as VANTBROWSE's); answers the marks.
Value CHOSEBROWSE(const BrowseArgs& a, bool single_pass = false);
// MYLISTCHOOSE: search options {prefix, start text, search column, order,
// scope key}; answers the list of marked record numbers and clears the
// marks.
Value MYLISTCHOOSE(const BrowseArgs& a, bool single_pass = false);
// The marks of the multi-select browse (kept between calls until read).
inline constexpr size_t kMaxMarks = 4096;
std::vector<uint32_t>& browse_marks();
void SETCHECK(const Value& list);

// LOOKFOR: moves the browser to the first row whose key begins with the
// target, looking at the rows shown above, below, then seeking in the whole
// index; shows "Brak szukanej wartości." and goes back when none does.
// Answers whether it was found.
bool LOOKFOR(Browser& b, TableRows& rows, const std::string& target);

// SZPERACZ: the file picker. Answers directory + name of the chosen file,
// "" on Esc; a start directory that does not exist is answered as it is.
std::string SZPERACZ(std::string_view mask = "*.*", const Value& start = {}, bool from_last = false);

// Registers the browse, pick-list and field-check functions by name.
void register_browse_functions();

}  // namespace kpr
