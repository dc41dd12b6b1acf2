// The search dialog: the form, the passes over it, the result index and the
// pick; its small helpers and their registration by name.
#include "ui/registers/search_dialog.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "data/table_helpers.h"
#include "framework/errors/error_texts.h"
#include "platform/console/console.h"
#include "platform/core/cp852.h"
#include "platform/core/dates.h"
#include "platform/core/functions.h"
#include "platform/core/picture.h"
#include "platform/core/settings.h"
#include "platform/core/text_functions.h"
#include "platform/core/ui_bridge.h"
#include "platform/core/wildcard.h"
#include "platform/expr/expr.h"
#include "platform/table/io_errors.h"
#include "platform/table/work_area.h"
#include "platform/text/files.h"
#include "platform/text/paths.h"
#include "platform/text/inside_dir.h"
#include "ui/screen/alert.h"
#include "ui/lists/browse.h"
#include "ui/forms/controls.h"
#include "ui/forms/field_checks.h"
#include "ui/forms.h"

namespace kpr {

namespace {

// The value of an expression given as text or block, for the current record;
// nil when the text does not compile.
Value evaluate(const Value& expression) {
  // A block is called as it is, while text is compiled afresh on every call, so a look-up that
  // evaluates it once per record compiles it each time. Anything that is neither block nor text
  // gives nil.
  if (expression.is_block()) return expression.call();
  if (!expression.is_text()) return {};
  expr::Compiled c = expr::compile(expression.text());
  return c.ok() ? c.block.call() : Value();
}

// Two expressions match when both are text and agree after trimming and upper852, so " name "
// matches "NAME"; a block never matches anything.
bool same_expression(const Value& a, const Value& b) {
  return a.is_text() && b.is_text() && upper852(alltrim(a.text())) == upper852(alltrim(b.text()));
}

// The area an expression reads from: its alias's when it starts with one
// that is open, else the fallback.
int area_of_expression(const std::string& expression, int fallback) {
  // Example: "CUST->NAME" looks up the alias "CUST"; when that names no open area, or the text has
  // no "->", the fallback area is used.
  size_t arrow = expression.find("->");
  if (arrow == std::string::npos) return fallback;
  int n = table::area_of(alltrim(std::string_view(expression).substr(0, arrow)));
  return n > 0 ? n : fallback;
}

// std::lround rounds halves away from zero, so 11.5 gives 12 and 2.4 gives 2.
int round_half(double v) { return int(std::lround(v)); }

BrowseArgs browse_in(const Value& top, const Value& left, const Value& bottom, const Value& right,
                     const Value& columns) {
  BrowseArgs b;
  b.top = top;
  b.left = left;
  b.bottom = bottom;
  b.right = right;
  b.columns = columns;
  return b;
}

// The look-up browse of one field; a pick puts the value of column
// `value_column` into the field.
bool browse_into_field(const Value& field, const BrowseArgs& b, int order, size_t value_column) {
  // The look-up needs both a get and an area in use; otherwise nothing is browsed and false comes
  // back.
  BGet* g = as_get(field);
  table::Area& area = table::current();
  if (!g || !area.used()) return false;
  // A focused field is assigned first, so the text the user has typed, not the old value, seeds
  // the search below.
  if (g->has_focus()) g->assign();
  const int order_before = area.order();
  BrowseArgs browse = b;
  // With an order, the browse opens on that index, positioned by the field's trimmed text; without
  // one, it starts at the first record in the area's present order.
  if (order > 0) {
    area.set_order(order);
    browse.search = make_array({Value(), Value(std::string(alltrim(search_text(g->var_get()))))});
  } else {
    area.go_top();
  }
  long picked = VANTBROWSE(browse);
  Value value;
  // The value is read while the area still stands on the picked record, before the order is put
  // back, from the second element of the chosen column.
  if (picked > 0) value = evaluate(at(at(b.columns, value_column), 2));
  // Changing the order moves the record pointer, so the current record number is kept and gone to
  // again once the old order is back.
  if (area.order() != order_before) {
    uint32_t r = area.recno();
    area.set_order(order_before);
    area.go_to(r);
  }
  if (picked <= 0) return false;
  const std::string& pic = g->picture();
  // When the field's picture ends in D or d, a text result is turned into a date with ctod before
  // it is stored.
  if (value.is_text() && !pic.empty() && (pic.back() == 'D' || pic.back() == 'd')) value = Value(ctod(value.text()));
  g->var_put(value);
  return true;
}

// --- The look-ups the dialog gives its fields ------------------------------

// Runs a look-up only for PUTVALUE; PUTDEFAULT undoes the field.
Value lookup_callback(std::function<void(Value&)> run) {
  return Value::block([run](std::span<Value> a) -> Value {
    if (a.empty()) return {};
    Value field = a[0];
    // The second block argument is the PUTDEFAULT flag: when it is logically true, the field is
    // undone and no look-up runs.
    if (a.size() > 1 && a[1].logical()) {
      if (BGet* g = as_get(field)) g->undo();
      return {};
    }
    run(field);
    return {};
  });
}

Value pick_list_lookup(const std::string& expression, int area, LookupArgs args) {
  return lookup_callback([expression, area, args](Value& field) {
    // The scope selects the area named by the expression's alias, or else the given area, for the
    // length of the look-up; an expression that does not compile makes the look-up do nothing.
    table::AreaScope scope(area_of_expression(expression, area));
    expr::Compiled value = expr::compile(expression);
    if (!value.ok()) return;
    FieldAccess access = field_access(field);
    MYDBDEFAULT(access, value.block, args);
  });
}

// The browse takes the field's value from the column that shows it, also
// when that column is the first one of a field without an index.
Value browse_lookup(const std::string& expression, Value columns, int order, int area, const SearchArgs& a) {
  // The value column defaults to the first; otherwise it is the first column any of whose elements
  // matches the field's expression, as same_expression compares them.
  size_t shown = 1;
  for (size_t i = 1; i <= columns.arr().size(); ++i) {
    const Value& c = at(columns, i);
    if (c.is_array() && std::any_of(c.arr().begin(), c.arr().end(),
                                    [&](const Value& e) { return same_expression(e, Value(expression)); })) {
      shown = i;
      break;
    }
  }
  BrowseArgs b = browse_in(a.top, a.left, a.bottom, a.right, columns);
  return lookup_callback([=](Value& field) {
    table::AreaScope scope(area);
    browse_into_field(field, b, order, shown);
  });
}

// Step 3 of the set-up: normalised definitions, look-ups and prompts.
void prepare_fields(SearchArgs& a, int area) {
  // Fields without a definition array or without a get are left as they are.
  const size_t n = a.fields.arr().size();
  for (size_t i = 1; i <= n; ++i) {
    Value def = at(a.definitions, i);
    BGet* g = as_get(at(a.fields, i));
    if (!def.is_array() || !g) continue;
    // Short definitions are grown to kSearchSize, so every element read below exists, as nil if
    // unset.
    if (def.arr().size() < kSearchSize) def.arr().resize(kSearchSize);
    Value& start = at_ref(def, kSearchRangeStart);
    // A range-start mark that is not logical becomes false.
    if (!start.is_logical()) start = Value(false);
    const int order = to_int(at(def, kSearchOrder).number());
    Value& w = at_ref(def, kSearchWeight);
    double weight = w.number();
    // A field without an order gets no weight, and any weight above 1 is cut to 1 unless it equals
    // kForcedWeight. Example: weight 3 with order 2 becomes 1, and weight 0.5 with order 0 becomes
    // 0.
    if (weight > 0 && order <= 0) weight = 0;
    if (weight > 1 && weight != kForcedWeight) weight = 1;
    w = Value(weight);

    const std::string expression = at(def, kSearchExpression).text();
    // A look-up the caller has already attached is kept. For the rest, the choice runs in this
    // order: a pick list when the definition gives a display block and a heading; a browse when
    // the expression appears in the dialog's columns; a pick list of the expression's own text
    // when the caller asked for look-ups; otherwise none.
    if (!g->cargo_value(kCargoValueCb).is_block()) {
      Value callback;
      const Value& display = at(def, kSearchLookupDisplay);
      const Value& heading = at(def, kSearchLookupHeading);
      if (display.is_block() && heading.is_text()) {
        LookupArgs l;
        l.display = display;
        l.heading = heading;
        if (order > 0) l.order = Value(order);
        callback = pick_list_lookup(expression, area, l);
      } else {
        bool shown = false;
        if (a.columns.is_array())
          for (const Value& c : a.columns.arr())
            if (c.is_array() && same_expression(at(c, 2), Value(expression))) shown = true;
        if (shown) {
          Value columns = deep_copy(a.columns);
          // The browse works on a copy of the columns with the field's column moved forward and
          // marked, so the dialog's own columns keep their order.
          ZAM_PODP(Value(expression), columns, order > 0);
          callback = browse_lookup(expression, columns, order, area, a);
        } else if (a.lookup) {
          LookupArgs l;
          Value value_text = Value::block([expression](std::span<Value>) {
            return Value(search_text(evaluate(Value(expression))));
          });
          l.display = value_text;
          if (order > 0) l.order = Value(order);
          callback = pick_list_lookup(expression, area, l);
        }
      }
      if (callback.is_block()) g->cargo_item(kCargoValueCb) = callback;
    }
    // Indexed fields get ">" before the prompt and the others a blank, which keeps the prompts
    // aligned; the caller's prompts come back when the dialog ends.
    g->cargo_item(kCargoPrompt) = Value((order > 0 ? ">" : " ") + g->prompt());
  }
}

// Step 2 of the set-up: the browse window from the columns and the records.
void default_window(SearchArgs& a) {
  // A window the caller gives in full is kept; if any of the four corners is nil, all four are
  // computed.
  if (!a.top.is_nil() && !a.left.is_nil() && !a.bottom.is_nil() && !a.right.is_nil()) return;
  Console& c = console();
  const int cols = std::max(c.max_col() + 1, Console::kCols);
  const int rows_on_screen = std::max(c.max_row() + 1, Console::kRows);
  int width = 0;
  if (a.columns.is_array())
    for (const Value& col : a.columns.arr()) width += BROW_DLUGOSC(at(col, 1), at(col, 2), at(col, 3)) + 1;
  width = std::min(width, cols - 2);
  // Example: with cols 80 and rows_on_screen 25, two columns 10 and 20 wide give width 32 and left
  // 23. Five records then give rows 5, top round(6)+4 = 10, bottom 19 and right 56.
  const int left = round_half((cols - width - 2) / 2.0);
  // At most rows_on_screen minus 8 record rows are shown, and fewer when the area holds fewer
  // records.
  const int rows = std::min(int(table::current().reccount()), rows_on_screen - 8);
  const int top = round_half((rows_on_screen - 8 - rows) / 2.0) + 4;
  a.top = Value(top);
  a.left = Value(left);
  a.bottom = Value(top + rows + 4);
  a.right = Value(left + width + 1);
}

// The order drop-down appended below the last field.
Value order_drop_down(const SearchArgs& a, std::shared_ptr<Value> cell) {
  Value list = a.order_choice;
  const Value& values = at(list, 2);
  // The drop-down starts on the value at order_index when that is a valid position in the values
  // list; otherwise the cell is left as it is.
  if (values.is_array() && a.order_index >= 1 && size_t(a.order_index) <= values.arr().size())
    *cell = at(values, size_t(a.order_index));
  Value var = cell_block(cell);
  int row = 0, col = 0;
  // The drop-down sits two rows below the last field, in that field's column; with no fields, or
  // when the last one is not a get, it goes at row 0, column 0.
  if (!a.fields.arr().empty())
    if (BGet* last = as_get(a.fields.arr().back())) {
      row = last->row + 2;
      col = last->col;
    }
  Value dd = BUTTONNEW(Value::block([list, var](std::span<Value>) { return Value(DDARDISPLAY(list, var)); }),
                       Value::block([list, var](std::span<Value> args) -> Value {
                         if (BGet* g = args.empty() ? nullptr : as_get(args[0])) DDAREDIT(*g, list, var);
                         return {};
                       }),
                       {}, row, col, button::DropDown, {}, {}, *cell);
  BGet* g = as_get(dd);
  g->name = "drop_get";
  g->cargo_item(kCargoPrompt) = Value("Uporządkowanie "_cp);
  return dd;
}

// The key of the order chosen in the drop-down.
std::string chosen_key(const SearchArgs& a, const Value& choice) {
  // A choice not found in the list falls back to the starting index, and a position below 1 falls
  // back to the first key; a key that is not text gives an empty key.
  int pos = DDARPOSITION(choice, a.order_choice);
  if (pos < 1) pos = a.order_index;
  const Value& key = at(a.order_keys, size_t(std::max(pos, 1)));
  return key.is_text() ? key.text() : std::string();
}

// A result index of the search modes: a new file in the current directory
// under a name nobody else holds, erased on every way out. The directory is
// held open from the making to the erasing: the name erased is the one
// made, in the directory it was made in.
class TempIndex {
 public:
  // Whichever way the search ends, the reserved file goes with the object.
  ~TempIndex() { erase(); }
  // Creates the empty file; false (with errno in error()) when it cannot.
  bool reserve() {
    // A second reserve first removes the file the first one made.
    erase();
    dir_ = paths::InsideDir(".");
    if (!dir_.ok()) {
      error_ = dir_.error();
      return false;
    }
    // The file is made inside the held directory with the prefix $ft and the suffix .ntx; a
    // negative descriptor means it could not be made, and its errno is kept.
    files::TempFile t = files::create_held_temp_at(dir_.fd(), "$ft", ".ntx");
    if (t.fd < 0) {
      error_ = t.error;
      return false;
    }
    // Let go at once: the build holds the name until its index stands
    // under it.
    ::close(t.fd);
    path_ = t.path;
    return true;
  }
  void erase() {
    // Removal goes through the held directory, so it reaches the file that was made even if the
    // current directory has changed since.
    if (!path_.empty()) dir_.remove(path_);
    path_.clear();
  }
  const std::string& path() const { return path_; }
  int error() const { return error_; }

 private:
  paths::InsideDir dir_;
  std::string path_;
  int error_ = 0;
};

// The alert text is the error's description followed by the text ERRDOS gives for it.
void show_error(const ErrorObject& e) { MYALERT(ERRDESC(e) + ERRDOS(e)); }

// Builds the result index into the reserved file (never through a name
// that another process could have put there meanwhile).
bool build_temp_index(TempIndex& t, const std::string& key, const std::string& while_text,
                      const std::string& for_text) {
  // When the file cannot be made, the error is reported as a create error on "$ft.ntx" with the
  // saved errno, and no index is built.
  if (!t.reserve()) {
    show_error(*table::make_file_error(gen::Create, t.error(), "$ft.ntx", "INDEX", "Create error"));
    return false;
  }
  table::Area& area = table::current();
  Console& con = console();
  // The progress display draws over the screen, so the whole screen is saved first and put back
  // whether the build succeeds or fails.
  std::string saved = con.save(0, 0, con.max_row(), con.max_col());
  // try_execute turns an error raised during the build into e instead of letting it leave the
  // function.
  ErrorRef e = try_execute([&] {
    table::IndexSpec spec;
    spec.key_text = key;
    spec.for_text = for_text;
    spec.while_block = table::compile_expression(while_text);
    const uint32_t total = area.reccount();
    // Progress is reported every fortieth of the records, and at least every record: 1000 records
    // report every 25, and 30 records every 1.
    spec.every = std::max<long>(1, long(total / 40));
    const std::string line = "Indeks: " + t.path();
    spec.progress = Value::block([&area, total, line](std::span<Value>) -> Value {
      ui_bridge::progress(std::string("Indeksowanie bieżącego zbioru"_cp), line, total, area.recno());
      return true;
    });
    area.build_order(t.path(), spec);
  });
  con.restore(0, 0, con.max_row(), con.max_col(), saved);
  if (e) {
    show_error(*e);
    return false;
  }
  return true;
}

// Puts the searched area's indexes and order back when a pass leaves it
// holding the result index, whichever way the pass ends.
class IndexListGuard {
 public:
  // The area's index list and order are captured when the guard is made, before the pass touches
  // them.
  explicit IndexListGuard(int area) : area_(area) {
    table::AreaScope scope(area_);
    list_ = INFOIND();
    order_ = table::current().order();
  }
  ~IndexListGuard() {
    // A guard still armed restores in its destructor, inside try_execute, so an error cannot
    // escape the destructor.
    if (armed_) try_execute([&] { restore(); });
  }
  void restore() {
    // Disarming first makes restore run at most once, even when its own work fails.
    armed_ = false;
    table::AreaScope scope(area_);
    RESTIND(list_);
    // The old order is set again only if the restored list still has that many orders.
    if (order_ <= table::current().order_count()) table::current().set_order(order_);
  }
  void keep() { armed_ = false; }

 private:
  int area_;
  Value list_;
  int order_ = 0;
  bool armed_ = true;
};

int resolve_area(const Value& area) {
  // Example: 3 selects area 3, and " CUST " selects that alias's area if it is open; 0, a number
  // above kAreas, blank text or an unknown alias fall back to the current area.
  if (area.is_number() && area.number() >= 1 && area.number() <= table::kAreas) return to_int(area.number());
  if (area.is_text() && !alltrim(area.text()).empty()) {
    int n = table::area_of(alltrim(area.text()));
    if (n > 0) return n;
  }
  return table::current_area();
}

}  // namespace

// --- Helpers ----------------------------------------------------------------

int BROW_DLUGOSC(const Value& heading, const Value& expression, const Value& picture) {
  // The column width is the larger of the heading's length and the width of the expression's value
  // for the current record. Text counts by length, numbers as transform shows them with the
  // picture, dates as dtoc writes them, logicals as one character, and anything else as 0.
  Value v = evaluate(expression);
  int width = 0;
  if (v.is_text()) width = int(v.text().size());
  else if (v.is_number()) width = int(transform(v, picture.is_text() ? picture.text() : std::string()).size());
  else if (v.is_date()) width = int(dtoc(v.date()).size());
  else if (v.is_logical()) width = 1;
  return std::max(heading.is_text() ? int(heading.text().size()) : 0, width);
}

int MAXWORKAREA() {
  // Scans from the highest area down and returns the first one in use, or 0 when none is.
  for (int n = table::kAreas; n >= 1; --n)
    if (table::area(n).used()) return n;
  return 0;
}

Value MAXTRIM(const Value& v) {
  if (v.is_text()) {
    const std::string& t = v.text();
    // Trailing blanks are replaced by the byte 0xFF up to the old length, so "ab  " becomes "ab"
    // followed by two 0xFF bytes and keeps its length.
    return Value(padr(rtrim(t), long(t.size()), char(0xFF)));
  }
  // An empty date is replaced by the fixed date built from the literal; other values come back
  // unchanged.
  if (v.is_date() && v.date().empty()) return Value(stod("20991231"));
  return v;
}

double PR_WYP(const Value& v) {
  std::string t;
  if (v.is_text()) t = v.text();
  else if (v.is_date()) t = dtoc(v.date());
  else return 0;
  // Gives the share of the text that is not trailing blanks: "ab  " gives 2/4 = 0.5. An empty text
  // gives 0, and so does any value that is neither text nor a date.
  return t.empty() ? 0 : double(rtrim(t).size()) / double(t.size());
}

bool MYLIKE(std::string_view pattern, std::string_view text) { return wildcard_match(pattern, text); }

// Moves the first column holding the expression and returns true, or returns false when no column
// holds it. The column goes to the front when first is set, when it is the only column or when it
// is already first; otherwise it goes to second place. Its fourth element is then set true.
// Example: for columns A, B, C with the expression in C, first true gives C, A, B and first false
// gives A, C, B.
bool ZAM_PODP(const Value& expression, const Value& columns, bool first) {
  if (!columns.is_array()) return false;
  Array& cols = columns.arr();
  for (size_t i = 0; i < cols.size(); ++i) {
    const Value& c = cols[i];
    if (!c.is_array()) continue;
    bool has = std::any_of(c.arr().begin(), c.arr().end(), [&](const Value& e) { return same_expression(e, expression); });
    if (!has) continue;
    size_t to = first || cols.size() == 1 || i == 0 ? 0 : 1;
    Value moved = cols[i];
    cols.erase(cols.begin() + long(i));
    cols.insert(cols.begin() + long(std::min(to, cols.size())), moved);
    if (moved.arr().size() < 4) moved.arr().resize(4);
    moved.arr()[3] = Value(true);
    return true;
  }
  return false;
}

bool MYVANTBROWSE(const Value& field, const Value& top, const Value& left, const Value& bottom, const Value& right,
                  const Value& columns, int order) {
  // The value comes from the first column when an order is given or there is only one column, and
  // from the second otherwise.
  const size_t n = columns.is_array() ? columns.arr().size() : 0;
  return browse_into_field(field, browse_in(top, left, bottom, right, columns), order, order > 0 || n == 1 ? 1 : 2);
}

// --- The dialog -----------------------------------------------------------------

void drop_range_index() { paths::remove_inside(paths::to_host(kRangeIndexFile)); }

bool SZUKAJ_OG(SearchArgs a) {
  // Without both a field list and a definition list, nothing is shown and false comes back.
  if (!a.fields.is_array() || !a.definitions.is_array()) return false;
  // Only a logical true mode means range mode; any other value runs the search.
  const bool range = a.mode.is_logical() && a.mode.logical();
  const int start_area = table::current_area();
  // Two snapshots are taken, of the selected area's state and of the searched area's, so both can
  // be put back on the way out.
  const Value snapshot = SAREA();
  const int area_no = resolve_area(a.area);
  Value area_snapshot;
  {
    table::AreaScope scope(area_no);
    area_snapshot = SAREA();
  }
  // Exact comparison is off while the dialog runs, and the destructor puts it back as it was on
  // any return.
  struct Exact {
    bool before = settings().exact;
    ~Exact() { settings().exact = before; }
  } exact;
  settings().exact = false;

  {
    table::AreaScope scope(area_no);
    default_window(a);
  }
  // The caller's list comes back as it was given, ready for the next
  // search: without the order drop-down, the marks of the prompts and the
  // look-ups this search attached.
  struct FieldList {
    Value fields;
    std::vector<std::pair<Value, Value>> given;  // prompt, look-up
    bool appended = false;
    ~FieldList() {
      if (appended && !fields.arr().empty()) fields.arr().pop_back();
      for (size_t i = 0; i < given.size() && i < fields.arr().size(); ++i)
        if (BGet* g = as_get(fields.arr()[i])) {
          g->cargo_item(kCargoPrompt) = given[i].first;
          g->cargo_item(kCargoValueCb) = given[i].second;
        }
    }
  } field_list{a.fields, {}};
  // The prompt and look-up each field had before this search are remembered, so the destructor can
  // put them back after prepare_fields has changed them.
  for (const Value& f : a.fields.arr()) {
    BGet* g = as_get(f);
    field_list.given.emplace_back(g ? g->cargo_value(kCargoPrompt) : Value(), g ? g->cargo_value(kCargoValueCb) : Value());
  }
  prepare_fields(a, area_no);
  const int count = int(a.fields.arr().size());
  auto choice = std::make_shared<Value>();
  // The drop-down is appended after the field count was taken, so count covers the search fields
  // only; it stays the last element, where the key is read from below.
  a.fields.arr().push_back(order_drop_down(a, choice));
  field_list.appended = true;

  const std::string title(range ? "Określ zakres wydruku."_cp : "Podaj parametry wyszukiwania."_cp);
  TempIndex temp;
  long picked = 0;
  bool answer = false;
  // Each round shows the form and runs one pass. A pass that finds nothing or fails goes round
  // again, until a record or a range is settled or the form is left.
  while (true) {
    AlertArgs form;
    form.text = Value(title);
    form.choices = a.fields;
    // A zero answer from the form ends the dialog with false.
    if (MYALERT(form) == 0) break;

    // The values read from the fields decide the pass. MAKS_WAGA picks the definition that drives
    // the seek and says whether its weight was forced. UST_WH and UST_FOR turn the values into the
    // WHILE and FOR texts.
    Value values = UST_WYJ(a.fields, a.definitions);
    bool forced = false;
    const int chosen = MAKS_WAGA(a.definitions, values, &forced);
    table::select(area_no);
    table::Area& area = table::current();
    const WhileAndSeek ws = UST_WH(a.definitions, values, chosen);
    const std::string for_text = UST_FOR(a.definitions, values, chosen, count, a.extra_for);
    // The condition value of a number is only a mark; the order comes from
    // the drop-down itself.
    const std::string key = chosen_key(a, as_get(a.fields.arr().back())->cargo_value(kCargoControlValue));
    // The guard is made before the order changes, so the area's indexes and order can be put back
    // however the pass ends.
    IndexListGuard indexes(area_no);

    // A forced choice keeps the area's present order; otherwise the chosen definition's order is
    // set before the seek.
    if (chosen > 0 && !forced) area.set_order(to_int(at(at(a.definitions, size_t(chosen)), kSearchOrder).number()));
    // The caller's hook may select another area, so the searched area is selected again after it.
    if (a.before_seek.is_block()) {
      a.before_seek(a.fields);
      table::select(area_no);
    }
    // With a chosen definition, the pass starts at its seek key; without one, it starts at the
    // top.
    if (chosen > 0)
      area.seek(ws.seek_key, true);
    else
      area.go_top();

    if (range) {
      // When the range index cannot be built, an alert is shown, the indexes are put back and the
      // form comes up again.
      if (!CRTINDEX(kRangeIndexFile, key, ws.while_text, for_text)) {
        MYALERT("Aby wykonać zestawienie konieczne jest zakończenie innego wydruku."_cp);
        indexes.restore();
        continue;
      }
      // On success the range index stays on the area, the range text goes to the caller's
      // by-reference argument, and the areas are not restored on the way out. The caller therefore
      // finds the area at its first record under that index.
      indexes.keep();
      table::current().go_top();
      if (a.range_text) *a.range_text = UST_CZAKRES(a.fields, values, count);
      answer = true;
      break;
    }

    // A failed build has already shown its error; the pass is undone and the form comes up again.
    if (!build_temp_index(temp, key, ws.while_text, for_text)) {
      indexes.restore();
      temp.erase();
      continue;
    }
    area.go_top();
    long found = 0;
    // End of file straight after going to the top means the result index holds no record.
    if (area.eof()) {
      MYALERT("Brak rekordów spełniających warunki."_cp);
    } else {
      const long first = long(area.recno());
      area.skip(1);
      // A single record is taken without a browse. With more, the key's column is moved to the
      // front and the user picks from a browse, where 0 or less means nothing was picked and the
      // form comes back.
      if (area.eof()) {
        found = first;
      } else {
        area.go_top();
        ZAM_PODP(Value(key), a.columns, true);
        BrowseArgs b = browse_in(a.top, a.left, a.bottom, a.right, a.columns);
        b.title = Value("Wybierz pozycję"_cp);
        found = VANTBROWSE(b);
      }
    }
    // The searched area is selected again before the indexes are put back and the temporary file
    // is removed, ahead of the next round or the end.
    table::select(area_no);
    indexes.restore();
    temp.erase();
    if (found > 0) {
      picked = found;
      answer = true;
      break;
    }
  }

  // Search mode, and any ending without an answer, put both areas back as they were. Then any
  // picked record is gone to in the searched area, and the caller's area is selected again.
  if (!answer || !range) {
    RAREA(area_snapshot);
    RAREA(snapshot);
    if (picked > 0) table::area(area_no).go_to(uint32_t(picked));
    table::select(start_area);
  }
  return answer;
}

// --- Registration ---------------------------------------------------------------

namespace {

using Args = std::span<Value>;

SearchArgs search_args(Args a) {
  SearchArgs s;
  s.fields = arg(a, 1);
  s.definitions = arg(a, 2);
  s.order_choice = arg(a, 3);
  s.order_keys = arg(a, 4);
  s.columns = arg(a, 5);
  s.lookup = arg(a, 6).logical();
  s.mode = arg(a, 7);
  s.top = arg(a, 8);
  s.left = arg(a, 9);
  s.bottom = arg(a, 10);
  s.right = arg(a, 11);
  s.area = arg(a, 12);
  // The thirteenth argument is passed by reference: the range text is written into the caller's
  // own element.
  if (a.size() >= 13) s.range_text = &a[12];
  if (arg(a, 14).is_text()) s.extra_for = arg(a, 14).text();
  s.before_seek = arg(a, 15);
  // order_index is taken only from a number of 1 or more; otherwise it keeps the default
  // SearchArgs gives it.
  if (arg(a, 16).is_number() && arg(a, 16).number() >= 1) s.order_index = to_int(arg(a, 16).number());
  return s;
}

// STD_SZUKAJ / STD_ZAKRES: the order configuration {labels, values, keys,
// default index} split into the drop-down and the keys.
Value standard_call(Args a, bool range) {
  // These two take a shorter list: the order configuration replaces the drop-down and key
  // arguments, the mode is fixed by the function called, and there is no before-seek hook or
  // order-index argument.
  SearchArgs s;
  s.fields = arg(a, 1);
  s.definitions = arg(a, 2);
  const Value& config = arg(a, 3);
  // The drop-down gets the labels, the values and the default index (elements 1, 2 and 4). The
  // keys (element 3) are deep-copied, so the search cannot change the caller's list.
  s.order_choice = make_array({at(config, 1), at(config, 2), at(config, 4)});
  s.order_keys = deep_copy(at(config, 3));
  s.columns = arg(a, 4);
  s.lookup = arg(a, 5).logical();
  s.mode = Value(range);
  s.top = arg(a, 6);
  s.left = arg(a, 7);
  s.bottom = arg(a, 8);
  s.right = arg(a, 9);
  s.area = arg(a, 10);
  size_t extra = 11;
  if (range) {
    // In range mode the eleventh argument receives the range text by reference, which moves the
    // extra FOR condition to the twelfth.
    if (a.size() >= 11) s.range_text = &a[10];
    extra = 12;
  }
  if (arg(a, extra).is_text()) s.extra_for = arg(a, extra).text();
  return SZUKAJ_OG(std::move(s));
}

}  // namespace

void register_search_dialog_functions() {
  functions::add("SZUKAJ_OG", [](Args a) -> Value { return SZUKAJ_OG(search_args(a)); });
  functions::add("STD_SZUKAJ", [](Args a) -> Value { return standard_call(a, false); });
  functions::add("STD_ZAKRES", [](Args a) -> Value { return standard_call(a, true); });
  functions::add("BROW_DLUGOSC", [](Args a) -> Value { return BROW_DLUGOSC(arg(a, 1), arg(a, 2), arg(a, 3)); });
  functions::add("MAXWORKAREA", [](Args) -> Value { return MAXWORKAREA(); });
  // MAXTRIM, PR_WYP and MYLIKE are registered with Reach::Expressions, unlike the other functions
  // here.
  functions::add("MAXTRIM", [](Args a) -> Value { return MAXTRIM(arg(a, 1)); }, Reach::Expressions);
  functions::add("PR_WYP", [](Args a) -> Value { return PR_WYP(arg(a, 1)); }, Reach::Expressions);
  functions::add("MYLIKE", [](Args a) -> Value { return MYLIKE(arg(a, 1).text(), arg(a, 2).text()); },
                 Reach::Expressions);
  functions::add("ZAM_PODP", [](Args a) -> Value { return ZAM_PODP(arg(a, 1), arg(a, 2), arg(a, 3).logical()); });
  functions::add("MYVANTBROWSE", [](Args a) -> Value {
    return MYVANTBROWSE(arg(a, 1), arg(a, 2), arg(a, 3), arg(a, 4), arg(a, 5), arg(a, 6), to_int(arg(a, 7).number()));
  });
  functions::add("UST_WYJ", [](Args a) -> Value { return UST_WYJ(arg(a, 1), arg(a, 2)); });
  functions::add("MAKS_WAGA", [](Args a) -> Value { return MAKS_WAGA(arg(a, 1), arg(a, 2)); });
  // UST_WH(definitions, values, chosen, @while, @seek key)
  functions::add("UST_WH", [](Args a) -> Value {
    WhileAndSeek ws = UST_WH(arg(a, 1), arg(a, 2), to_int(arg(a, 3).number()));
    // The WHILE text and the seek key are also written back into the fourth and fifth arguments
    // when the caller passes them.
    if (a.size() >= 4) a[3] = Value(ws.while_text);
    if (a.size() >= 5) a[4] = ws.seek_key;
    return Value(ws.while_text);
  });
  // UST_FOR(definitions, values, chosen, field count, extra FOR)
  functions::add("UST_FOR", [](Args a) -> Value {
    return UST_FOR(arg(a, 1), arg(a, 2), to_int(arg(a, 3).number()), to_int(arg(a, 4).number()), arg(a, 5).text());
  });
  functions::add("UST_CZAKRES", [](Args a) -> Value {
    return UST_CZAKRES(arg(a, 1), arg(a, 2), to_int(arg(a, 3).number()));
  });
  // UST_ZAKRES(definition, i, values, list): a range start fills the second
  // element of the list's last entry, anything else adds {value i, nil}.
  functions::add("UST_ZAKRES", [](Args a) -> Value {
    Value list = arg(a, 4);
    if (!list.is_array()) return {};
    const Value& v = at(arg(a, 3), size_t(arg(a, 2).number()));
    // Example: with the list {{5, nil}} and a range-start definition, the value fills the nil,
    // giving {{5, v}}; without the mark, or on an empty list, {v, nil} is appended.
    if (at(arg(a, 1), kSearchRangeStart).logical() && !list.arr().empty()) {
      Value last = list.arr().back();
      if (last.is_array()) {
        if (last.arr().size() < 2) last.arr().resize(2);
        last.arr()[1] = v;
      }
    } else {
      list.arr().push_back(make_array({v, Value()}));
    }
    return list;
  });
}

}  // namespace kpr
