// The look-up windows over a table or an array, the multi-select list and
// the geometry they share.
#include "ui/lists/browse.h"

#include <algorithm>
#include <cmath>

#include "platform/core/cp852.h"
#include "platform/core/dates.h"
#include "platform/core/number_format.h"
#include "platform/core/picture.h"
#include "platform/core/text_functions.h"
#include "platform/expr/expr.h"
#include "platform/table/work_area.h"
#include "ui/screen/alert.h"
#include "ui/screen/colors.h"
#include "ui/screen/screen.h"
#include "ui/screen/text_wrap.h"

namespace kpr {

namespace {

constexpr int kScreenCols = Console::kCols;
constexpr int kScreenRows = Console::kRows;

int round_half_up(double v) { return int(std::lround(v)); }

// One column definition as the program gives it.
struct ColumnDef {
  std::string heading;
  Value expression;  // text or block
  std::string picture = "@X";
  bool frozen = false;
  bool element = false;
  int width = 0;
  Value block;  // compiled
};

std::vector<ColumnDef> read_columns(const Value& defs) {
  std::vector<ColumnDef> out;
  if (!defs.is_array()) return out;
  for (const Value& d : defs.arr()) {
    if (!d.is_array()) continue;
    ColumnDef c;
    c.heading = at(d, 1).is_text() ? at(d, 1).text() : std::string();
    c.expression = at(d, 2);
    if (at(d, 3).is_text() && !at(d, 3).text().empty()) c.picture = at(d, 3).text();
    c.frozen = at(d, 4).logical();
    c.element = at(d, 5).logical();
    c.width = at(d, 6).is_number() ? to_int(at(d, 6).number()) : 0;
    out.push_back(std::move(c));
  }
  return out;
}

// The column's value for the current record of the current area.
Value table_value(ColumnDef& c) {
  if (c.expression.is_block()) return c.expression.call();
  if (!c.block.is_block()) {
    std::string text = c.expression.is_text() ? c.expression.text() : std::string("\"\"");
    expr::Compiled comp = expr::compile(text);
    c.block = comp.ok() ? comp.block : Value::block([](std::span<Value>) { return Value(""); });
  }
  return c.block.call();
}

// The column's value for one row of an array: the element numbered by the
// expression, or (element flag) the expression evaluated with the row as
// ROW and its number as NROW.
Value array_value(ColumnDef& c, const Value& row, long n) {
  if (c.expression.is_block()) return c.expression(row, Value(n));
  if (!c.element) {
    long i = c.expression.is_number() ? long(c.expression.number())
                                      : std::atol(std::string(alltrim(c.expression.text())).c_str());
    return row.is_array() ? at(row, size_t(i)) : row;
  }
  if (!c.block.is_block()) {
    expr::Compiled comp = expr::compile_block(c.expression.is_text() ? c.expression.text() : "\"\"", "ROW, NROW");
    c.block = comp.ok() ? comp.block : Value::block([](std::span<Value>) { return Value(""); });
  }
  Value args[2] = {row, Value(n)};
  return c.block.call(args);
}

std::string format_value(const Value& v, const std::string& picture) {
  if (v.is_nil()) return {};
  return transform(v, picture);
}

// The width a value needs: the picture's text, the date text, 1 for a
// logical.
int value_width(const Value& v, const std::string& picture) {
  if (v.is_logical()) return 1;
  if (v.is_date()) return int(dtoc(v.date()).size());
  return int(format_value(v, picture).size());
}

int column_width(ColumnDef& c, const Value& v) {
  if (c.width > 0) return c.width;
  return std::max<int>(int(c.heading.size()), value_width(v, c.picture));
}

std::string value_key_text(const Value& v) { return search_text(v); }

// Title, header lines and footer lines.
struct Titles {
  std::string title;
  std::vector<std::string> header, footer;
};

std::vector<std::string> lines_of(const Value& text) {
  std::vector<std::string> out;
  int width = kScreenCols - 4;
  for (auto& [len, line] : FRMHEAD(text, nullptr, &width)) out.push_back(line);
  return out;
}

Titles read_titles(const Value& t) {
  Titles out;
  if (t.is_text()) {
    out.title = t.text();
  } else if (t.is_array()) {
    if (at(t, 1).is_text()) out.title = at(t, 1).text();
    out.header = lines_of(at(t, 2));
    out.footer = lines_of(at(t, 3));
  }
  return out;
}

std::string align_line(const std::string& s, int width, int alignment) {
  std::string t(kpr::left(alltrim(s), width));
  if (alignment == 1) return padl(t, width);
  if (alignment == 2) return padr(t, width);
  return padc(t, width);
}

std::optional<int> opt_int(const Value& v) {
  return v.is_number() ? std::optional<int>(to_int(v.number())) : std::nullopt;
}

WindowRect geometry_from_widths(const std::vector<int>& widths, int rows, int width, bool* wide, int extra) {
  int w = extra;
  for (int cw : widths) w += cw + 1;
  bool too_wide = w > kScreenCols - 2;
  if (wide) *wide = too_wide;
  w = std::min(w, kScreenCols - 2);
  if (width > w) w = std::min(width, kScreenCols - 2);
  WindowRect r;
  r.left = std::max(0, round_half_up((kScreenCols - w - 2) / 2.0));
  r.right = std::min(kScreenCols - 1, r.left + w + 1);
  rows = std::clamp(rows, 0, kScreenRows - 7);
  r.top = round_half_up((kScreenRows - 7 - rows) / 2.0) + 3;
  r.bottom = r.top + rows + (rows == 0 ? 5 : 4);
  // The formula alone can reach row 25 of a 25-row screen: lift the window.
  if (r.bottom > kScreenRows - 1) {
    r.top = std::max(0, r.top - (r.bottom - (kScreenRows - 1)));
    r.bottom = kScreenRows - 1;
  }
  return r;
}

// The open browse window and where its parts lie.
class BrowseWindow {
 public:
  BrowseWindow(const WindowRect& r, const Titles& t, int alignment) {
    DLGALERTPROLOG(r.top, r.left, r.bottom - r.top + 1, r.right - r.left + 1, Value(), false);
    Console& c = console();
    c.set_cursor_shape(CursorShape::Off);
    rows_ = c.rows();
    cols_ = c.cols();
    if (!t.title.empty()) c.write(0, 0, padc(kpr::left(t.title, cols_), cols_));
    int row = 1;
    for (const auto& h : t.header) {
      if (row >= rows_ - 2) break;
      c.write(row++, 2, align_line(h, std::max(1, cols_ - 4), alignment));
    }
    browse_top = row;
    int footer_top = std::max(browse_top + 2, rows_ - 1 - int(t.footer.size()));
    for (size_t i = 0; i < t.footer.size() && footer_top + int(i) < rows_ - 1; ++i)
      c.write(footer_top + int(i), 2, align_line(t.footer[i], std::max(1, cols_ - 4), alignment));
    browse_bottom = std::min(footer_top, rows_ - 1) - 1;
    browse_left = 1;
    browse_right = cols_ - 2;
    search_row = rows_ - 1;
  }
  ~BrowseWindow() { DLGALERTEPILOG(); }
  BrowseWindow(const BrowseWindow&) = delete;
  BrowseWindow& operator=(const BrowseWindow&) = delete;

  int rows_ = 0, cols_ = 0;
  int browse_top = 1, browse_bottom = 1, browse_left = 1, browse_right = 1, search_row = 0;

  // The arrows on the right border that say more rows lie above or below.
  void markers(const Browser& b, std::string_view above, std::string_view below) const {
    Console& c = console();
    c.write(b.first_data_row(), cols_ - 1, b.more_above() ? above : " ");
    c.write(b.last_data_row(), cols_ - 1, b.more_below() ? below : " ");
  }
  // A click on an arrow cell: -1 up, 1 down, 0 none.
  int marker_hit(const Browser& b, int row, int col) const {
    if (col != cols_ - 1) return 0;
    if (row == b.first_data_row()) return -1;
    if (row == b.last_data_row()) return 1;
    return 0;
  }
  void wide_mark(bool wide) const {
    if (wide && cols_ > 5) console().write(search_row, cols_ - 5, ">>");
  }
};

// The moves every browse shares; true when the key was one of them.
bool browse_move(Browser& b, const Event& e) {
  switch (e.code) {
    case key::Down:
    case key::WheelBackward: b.down(); return true;
    case key::Up:
    case key::WheelForward: b.up(); return true;
    case key::PgDn: b.page_down(); return true;
    case key::PgUp: b.page_up(); return true;
    case key::CtrlPgUp: b.go_top(); return true;
    case key::CtrlPgDn: b.go_bottom(); return true;
    case key::Right: b.right(); return true;
    case key::Left: b.left(); return true;
    case key::Home: b.first_column(); return true;
    case key::End: b.last_column(); return true;
    case key::CtrlLeft: b.pan_left(); return true;
    case key::CtrlRight: b.pan_right(); return true;
    case key::CtrlHome: b.pan_home(); return true;
    case key::CtrlEnd: b.pan_end(); return true;
    default: return false;
  }
}

// A mouse event on the list: moves to the clicked cell or by the arrows;
// a double click inside the rows queues Enter. True when it was handled.
bool browse_mouse(Browser& b, const BrowseWindow& w, const Event& e) {
  if (e.code != key::LeftDown && e.code != key::LeftDouble) return false;
  int row = mouse_row_in_window(), col = mouse_col_in_window();
  int arrow = w.marker_hit(b, row, col);
  if (arrow < 0) {
    b.up();
    return true;
  }
  if (arrow > 0) {
    b.down();
    return true;
  }
  if (b.click(row, col) && e.code == key::LeftDouble) console().push_key(key::Enter);
  return true;
}

// Shows the search text under the search column in C_I, or clears the row.
void show_search(const Browser& b, const BrowseWindow& w, const std::string& text, const std::string& picture) {
  Console& c = console();
  c.clear(w.search_row, 0, w.search_row, w.cols_ - 1);
  if (text.empty()) return;
  int x = b.column_x(b.column());
  if (x < 0) x = 1;
  int width = std::max(int(text.size()), b.column_width(b.column()));
  std::string shown = format_value(Value(padr(text, width)), picture);
  c.write(w.search_row, x, kpr::left(shown, std::max(1, w.cols_ - x)), public_attr("C_I", "N/W"));
}

bool is_search_char(int code) { return code >= 32 && code <= 228; }

// The options of the table browses.
struct TableSearch {
  std::string prefix, start, scope;
  int column = 1;
};

std::string text_or_block(const Value& v) {
  Value r = v.is_block() ? v.call() : v;
  return r.is_text() ? r.text() : value_key_text(r);
}

TableSearch read_table_search(const Value& opts) {
  TableSearch s;
  if (at(opts, 1).is_text()) s.prefix = at(opts, 1).text();
  if (at(opts, 2).is_text()) s.start = at(opts, 2).text();
  if (at(opts, 3).is_number() && at(opts, 3).number() >= 1) s.column = to_int(at(opts, 3).number());
  s.scope = text_or_block(at(opts, 4));
  return s;
}

// Goes to the start text, else to the first row of the scope.
void go_start(TableRows& rows, const TableSearch& s) {
  table::Area& a = table::current();
  if (!s.start.empty() && a.order() > 0 && a.seek(Value(s.start), false) && rows.in_scope()) return;
  rows.top();
}

std::vector<int> table_widths(std::vector<ColumnDef>& cols) {
  std::vector<int> w;
  for (auto& c : cols) w.push_back(column_width(c, table_value(c)));
  return w;
}

WindowRect table_window(const BrowseArgs& a, std::vector<int> widths, const Titles& t, bool* wide, int width = 0) {
  auto top = opt_int(a.top), left = opt_int(a.left), bottom = opt_int(a.bottom), right = opt_int(a.right);
  bool w = false;
  int rows = int(table::current().reccount()) + int(t.header.size()) + 3 + int(t.footer.size());
  WindowRect r = geometry_from_widths(widths, rows, width, &w, 0);
  if (wide) *wide = w;
  if (top) r.top = *top;
  if (left) r.left = *left;
  if (bottom) r.bottom = *bottom;
  if (right) r.right = *right;
  return r;
}

void warn(std::string_view text) { MYALERT(text); }

}  // namespace

std::string search_text(const Value& v) {
  if (v.is_text()) return v.text();
  if (v.is_date()) return dtos(v.date());
  if (v.is_number()) return std::string(alltrim(str(v.num_info())));
  if (v.is_logical()) return v.logical() ? "T" : "F";
  return {};
}

// --- Geometry --------------------------------------------------------------

WindowRect UST_WSP(const Value& columns, int rows, int width, bool* wide, int extra) {
  auto cols = read_columns(columns);
  return geometry_from_widths(table_widths(cols), rows, width, wide, extra);
}

std::vector<std::pair<int, std::string>> FRMHEAD(const Value& text, int* count, int* width) {
  std::vector<std::pair<int, std::string>> out;
  int wrap = width && *width > 0 ? *width : kScreenCols - 2;
  int widest = 0;
  if (text.is_text() && !text.text().empty()) {
    std::string_view s = text.text();
    size_t pos = 0;
    while (true) {
      size_t semi = s.find(';', pos);
      std::string_view piece = s.substr(pos, semi == std::string_view::npos ? std::string_view::npos : semi - pos);
      auto lines = wrap_lines(piece, wrap);
      if (lines.empty()) lines.push_back({});
      for (auto& l : lines) {
        widest = std::max(widest, int(l.size()));
        out.emplace_back(int(l.size()), l);
      }
      if (semi == std::string_view::npos) break;
      pos = semi + 1;
    }
  }
  if (count) *count = int(out.size());
  if (width && *width <= 0) *width = widest;
  return out;
}

// --- Incremental search ----------------------------------------------------

bool LOOKFOR(Browser& b, TableRows& rows, const std::string& target) {
  if (!target.starts_with(rows.scope())) return false;
  if (current_key_text().starts_with(target)) return true;
  long start = rows.position();
  int pos = b.row_pos();
  // The rows shown above the cursor, from the top of the page.
  long back = -rows.skip(-pos);
  for (long i = 0; i < back; ++i) {
    if (current_key_text().starts_with(target)) {
      b.set_row_pos(int(pos - back + i));
      return true;
    }
    rows.skip(1);
  }
  rows.go(start);
  // Then the rows shown below it.
  for (int i = pos + 1; i < b.data_rows(); ++i) {
    if (rows.skip(1) != 1) break;
    if (current_key_text().starts_with(target)) {
      b.set_row_pos(i);
      return true;
    }
  }
  rows.go(start);
  table::Area& a = table::current();
  if (a.order() > 0 && a.seek(Value(target), false) && rows.in_scope()) return true;
  rows.go(start);
  b.set_row_pos(pos);
  warn("Brak szukanej wartości."_cp);
  return false;
}

// --- Marks -----------------------------------------------------------------

std::vector<uint32_t>& browse_marks() {
  static std::vector<uint32_t> marks;
  return marks;
}

void SETCHECK(const Value& list) {
  auto& m = browse_marks();
  m.clear();
  if (!list.is_array()) return;
  for (const Value& v : list.arr())
    if (v.is_number() && m.size() < kMaxMarks) m.push_back(uint32_t(v.number()));
}

namespace {

constexpr std::string_view kTooManyMarks = "Została przekroczona maksymalna liczba rekordów do zaznaczenia."_cp;

bool marked(uint32_t rec) {
  auto& m = browse_marks();
  return std::find(m.begin(), m.end(), rec) != m.end();
}

// The multi-select browse takes a search character when it is printable up
// to 175 or any Polish letter (Ó, Ń and ń lie above 175 in code page 852,
// Ż and ż among the frame characters).
bool multi_search_char(int code) {
  if (code >= 33 && code <= 175) return true;
  return code > 175 && code <= 255 && is_alpha852(static_cast<unsigned char>(code));
}

long run_table_browse(const BrowseArgs& a, bool multi, bool single_pass) {
  table::Area& area = table::current();
  if (!area.used()) return 0;
  Console& con = console();
  std::vector<ColumnDef> defs = read_columns(a.columns);
  TableSearch s = read_table_search(a.search);
  Titles titles = read_titles(a.title);
  TableRows rows(s.scope);
  go_start(rows, s);

  std::vector<BrowseColumn> cols;
  std::vector<int> widths = table_widths(defs);
  if (multi) cols.push_back({" ", 1, false});
  for (size_t i = 0; i < defs.size(); ++i) cols.push_back({defs[i].heading, widths[i], defs[i].frozen});
  bool wide = false;
  std::vector<int> all_widths;
  for (auto& c : cols) all_widths.push_back(c.width);
  WindowRect r = table_window(a, all_widths, titles, &wide);

  std::string colour = con.colour_string();
  long answer = 0;
  {
    BrowseWindow w(r, titles, a.alignment);
    int offset = multi ? 1 : 0;
    Browser b(rows, cols, w.browse_top, w.browse_left, w.browse_bottom, w.browse_right, [&](int i) {
      if (multi && i == 0) return std::string(marked(area.recno()) && !area.eof() ? ">" : " ");
      ColumnDef& d = defs[size_t(i - offset)];
      return format_value(table_value(d), d.picture);
    });
    b.set_column(s.column - 1);
    std::string typed;
    while (true) {
      b.stabilize();
      int sc = b.column() - offset;
      std::string picture = sc >= 0 && sc < int(defs.size()) ? defs[size_t(sc)].picture : std::string("@X");
      show_search(b, w, typed.empty() ? std::string() : s.prefix + typed, picture);
      if (multi)
        w.markers(b, "\x18", "\x19");
      else
        w.markers(b, "«"_cp, "»"_cp);
      w.wide_mark(wide);
      Event e = con.wait(0, multi ? Input::Keys : Input::All);
      bool mouse = e.mouse();
      bool character = !mouse && (multi ? multi_search_char(e.code) : is_search_char(e.code));
      if (multi && (e.code == ' ' || e.code == '+' || e.code == '-')) character = false;
      if (multi && single_pass) character = false;
      if (!mouse && !character && e.code != key::Backspace) typed.clear();
      if (e.code == key::Esc) {
        if (multi) browse_marks().clear();
        answer = 0;
        break;
      }
      if (e.code == key::Enter) {
        answer = area.eof() ? 0 : long(area.recno());
        break;
      }
      if (!multi && browse_mouse(b, w, e)) continue;
      if (browse_move(b, e)) continue;
      if (multi && e.code == ' ') {
        if (area.eof()) continue;
        auto& m = browse_marks();
        auto it = std::find(m.begin(), m.end(), area.recno());
        if (it != m.end())
          m.erase(it);
        else if (m.size() >= kMaxMarks)
          warn(kTooManyMarks);
        else
          m.push_back(area.recno());
        continue;
      }
      if (multi && e.code == '+') {
        long here = rows.position();
        rows.top();
        auto& m = browse_marks();
        bool more = !rows.empty();
        while (more) {
          if (!marked(area.recno())) {
            if (m.size() >= kMaxMarks) {
              warn(kTooManyMarks);
              break;
            }
            m.push_back(area.recno());
          }
          more = rows.skip(1) == 1;
        }
        rows.go(here);
        continue;
      }
      if (multi && e.code == '-') {
        browse_marks().clear();
        continue;
      }
      if (e.code == key::Backspace && !typed.empty()) {
        typed.pop_back();
        if (!typed.empty() || !s.prefix.empty()) LOOKFOR(b, rows, s.prefix + typed);
        continue;
      }
      if (character) {
        unsigned char ch = static_cast<unsigned char>(e.code);
        if (picture.find('!') != std::string::npos) ch = upper852(ch);
        typed.push_back(char(ch));
        LOOKFOR(b, rows, s.prefix + typed);
      }
    }
  }
  con.set_colour(colour);
  return answer;
}

}  // namespace

long VANTBROWSE(const BrowseArgs& a) { return run_table_browse(a, false, false); }

Value CHOSEBROWSE(const BrowseArgs& a, bool single_pass) {
  run_table_browse(a, true, single_pass);
  Array out;
  for (uint32_t r : browse_marks()) out.push_back(Value(long(r)));
  return Value::array(std::move(out));
}

Value MYLISTCHOOSE(const BrowseArgs& a, bool single_pass) {
  table::Area& area = table::current();
  int order_before = area.order();
  BrowseArgs b = a;
  // {prefix, start, column, order, scope} becomes the browse's options,
  // the search column moved past the mark column.
  Value s = a.search;
  int column = at(s, 3).is_number() && at(s, 3).number() >= 1 ? to_int(at(s, 3).number()) : 1;
  b.search = make_array({at(s, 1), at(s, 2), Value(column + 1), at(s, 5)});
  if (at(s, 4).is_number() && area.used()) area.set_order(to_int(at(s, 4).number()));
  Value footer = Value(
      "Spacja zaznacz/ odwołaj;+      zaznacz wszystko;-      odwołaj wszystko;Enter  zatwierdź  wybór;Esc    przerwij   wybór"_cp);
  if (a.title.is_array()) {
    Array t = a.title.arr();
    t.resize(std::max<size_t>(t.size(), 3));
    if (!t[2].is_text() || t[2].text().empty()) t[2] = footer;
    b.title = Value::array(std::move(t));
  } else {
    b.title = make_array({a.title.is_text() ? a.title : Value(""), Value(""), footer});
  }
  std::string colour = console().colour_string();
  Value result = CHOSEBROWSE(b, single_pass);
  if (area.used()) area.set_order(order_before);
  console().set_colour(colour);
  browse_marks().clear();
  return result;
}

// --- Array browse ----------------------------------------------------------

long VANTABROWSE(const BrowseArgs& a, Value& rows_value, const Value& handlers) {
  Console& con = console();
  std::vector<ColumnDef> defs = read_columns(a.columns);
  Titles titles = read_titles(a.title);
  const Value& opts = a.search;
  std::string start = at(opts, 2).is_text() ? at(opts, 2).text() : std::string();
  int search_col = at(opts, 3).is_number() ? to_int(at(opts, 3).number()) : 0;
  long current = at(opts, 4).is_number() && at(opts, 4).number() >= 1 ? long(at(opts, 4).number()) : 1;
  int row_pos = at(opts, 5).is_number() ? std::max(0, to_int(at(opts, 5).number()) - 1) : 0;

  ArrayRows rows(rows_value.is_array() ? rows_value : Value::array());
  // Widths: heading and the widest value of each column.
  std::vector<int> widths;
  for (auto& d : defs) {
    int w = d.width > 0 ? d.width : int(d.heading.size());
    if (d.width <= 0)
      for (long i = 1; i <= rows.count(); ++i)
        w = std::max(w, value_width(array_value(d, at(rows.rows(), size_t(i)), i), d.picture));
    widths.push_back(std::max(1, w));
  }
  // The window is at least as wide as the widest row.
  int widest = 0;
  for (long i = 1; i <= rows.count(); ++i) {
    const Value& row = at(rows.rows(), size_t(i));
    int len = 0;
    if (row.is_array())
      for (const Value& el : row.arr()) len += int(value_key_text(el).size()) + 1;
    else
      len = int(value_key_text(row).size()) + 1;
    widest = std::max(widest, len);
  }
  widest = std::min(widest, kScreenCols - 6) + 4;
  bool wide = false;
  int asked = int(rows.count()) + int(titles.header.size()) + 3 + int(titles.footer.size());
  WindowRect r = geometry_from_widths(widths, asked, widest, &wide, 0);
  if (auto v = opt_int(a.top)) r.top = *v;
  if (auto v = opt_int(a.left)) r.left = *v;
  if (auto v = opt_int(a.bottom)) r.bottom = *v;
  if (auto v = opt_int(a.right)) r.right = *v;

  std::vector<BrowseColumn> cols;
  for (size_t i = 0; i < defs.size(); ++i) cols.push_back({defs[i].heading, widths[i], defs[i].frozen});

  // Finds the first row from `from` whose search element begins with the
  // text: to the end, then upwards.
  auto find_row = [&](const std::string& text, long from) -> long {
    if (search_col < 1 || search_col > int(defs.size())) return 0;
    ColumnDef& d = defs[size_t(search_col - 1)];
    auto matches = [&](long i) {
      return value_key_text(array_value(d, at(rows.rows(), size_t(i)), i)).starts_with(text);
    };
    for (long i = from; i <= rows.count(); ++i)
      if (matches(i)) return i;
    for (long i = from - 1; i >= 1; --i)
      if (matches(i)) return i;
    return 0;
  };

  std::string colour = con.colour_string();
  long answer = 0;
  {
    BrowseWindow w(r, titles, a.alignment);
    Browser b(rows, cols, w.browse_top, w.browse_left, w.browse_bottom, w.browse_right, [&](int i) {
      long n = rows.position();
      return format_value(array_value(defs[size_t(i)], at(rows.rows(), size_t(n)), n), defs[size_t(i)].picture);
    });
    rows.go(std::min(current, std::max(1L, rows.count())));
    if (!start.empty())
      if (long found = find_row(start, 1)) rows.go(found);
    b.set_row_pos(row_pos);
    if (search_col >= 1) b.set_column(search_col - 1);
    std::string typed;
    bool refresh = true;
    while (true) {
      if (refresh) b.stabilize();
      refresh = true;
      con.clear(w.search_row, 0, w.search_row, w.cols_ - 1);
      if (typed.empty()) {
        con.write(w.search_row, 0, replicate("═"_cp, w.cols_));
      } else {
        int x = std::max(0, b.column_x(b.column()));
        con.write(w.search_row, x, kpr::left(typed, w.cols_ - x), public_attr("C_I", "N/W"));
      }
      w.markers(b, "«"_cp, "»"_cp);
      w.wide_mark(wide);
      Event e = con.wait(0, Input::All);
      bool mouse = e.mouse();
      bool character = !mouse && search_col >= 1 && is_search_char(e.code);
      if (!mouse && !character && e.code != key::Backspace) typed.clear();
      if (e.code == key::Esc) break;
      if (e.code == key::Enter) {
        answer = rows.empty() ? 0 : rows.position();
        break;
      }
      if (e.code == key::CtrlEnter) {
        answer = -1;
        break;
      }
      if (browse_mouse(b, w, e)) continue;
      if (browse_move(b, e)) continue;
      if (e.code == key::Backspace && search_col >= 1) {
        if (!typed.empty()) typed.pop_back();
        if (!typed.empty())
          if (long found = find_row(typed, rows.position())) rows.go(found);
        continue;
      }
      if (character) {
        typed.push_back(char(e.code));
        if (long found = find_row(typed, rows.position()))
          rows.go(found);
        else
          warn("Brak szukanej wartosci.");
        continue;
      }
      if (handlers.is_array()) {
        for (const Value& h : handlers.arr()) {
          if (!h.is_array() || !at(h, 1).is_number() || to_int(at(h, 1).number()) != e.code) continue;
          Value args[3] = {Value(rows.position()), Value(true), Value(true)};
          at(h, 2).call(args);
          if (args[0].is_number()) rows.go(std::clamp(long(args[0].number()), 1L, std::max(1L, rows.count())));
          if (!args[2].logical() && args[2].is_logical()) {
            answer = rows.position();
            goto done;
          }
          break;
        }
      }
      if (mouse && e.code == key::MouseMove) refresh = false;
    }
  done:
    // The options array is shared with the caller: the row position goes
    // back through it.
    if (opts.is_array()) {
      if (opts.arr().size() < 5) opts.arr().resize(5);
      opts.arr()[4] = Value(b.row_pos() + 1);
    }
  }
  rows_value = rows.rows();
  con.set_colour(colour);
  return answer;
}

}  // namespace kpr
