/*
 * Gives the field-entry forms their lookup lists for columns, PK documents, customers and column
 * definitions, plus user and month choosers and amount formatting. Each table picker runs through
 * on_table, which selects the table's area for the list, opens a closed table just for the call
 * and afterwards reselects the area that was current before. The column picker pushes its state
 * onto a stack for the whole list; the Tab handler reads the innermost entry to switch between
 * code and name order and redraw the list. register_ledger_picker_functions publishes everything
 * by name in the function table, where forms and expressions call it.
 */
#include "ledger/ledger_pickers.h"

#include <algorithm>
#include <functional>
#include <vector>

#include "data/table_access.h"
#include "framework/files/file_helpers.h"
#include "ledger/archive_years.h"
#include "ledger/batches/batch_directories.h"
#include "ledger/ledger_codes.h"
#include "ledger/ledger_tables.h"
#include "ledger/parameter_values.h"
#include "platform/console/console.h"
#include "platform/core/cp852.h"
#include "platform/core/dates.h"
#include "platform/core/functions.h"
#include "platform/core/picture.h"
#include "platform/core/text_functions.h"
#include "platform/core/variables.h"
#include "platform/table/work_area.h"
#include "platform/text/paths.h"
#include "ui/lists/browse.h"
#include "ui/lists/chooser_string.h"
#include "ui/forms/field_checks.h"
#include "ui/lists/pick_list.h"

namespace kpr {

namespace {

constexpr int kCustomersTable = 33;  // KL, the family's customers
constexpr int kUsersTable = 3;       // UZ

std::string field_text(std::string_view name) { return text_of(table::current().get(name)); }
// Never narrower than 7, the width of the "Kolumna" heading: a code length of 5 still gives 7-wide
// columns.
int code_width() { return std::max(column_code_length(), 7); }

// Runs `pick` with the table's area selected; a closed table is opened for
// the call and closed again. The selected area comes back.
bool on_table(int area, const std::function<bool()>& open, const std::function<bool()>& pick) {
  // The previously selected area is restored even when the table fails to open and nothing is
  // picked.
  const int selected = table::current_area();
  const bool was_open = table::area(area).used();
  bool chosen = false;
  if (was_open || open()) {
    table::select(area);
    chosen = pick();
    if (!was_open) table::area(area).close();
  }
  table::select(selected);
  return chosen;
}

Value field_value_block(std::string name) {
  // The field is read from whatever area is current when the block runs, not when it is built.
  return Value::block([name = std::move(name)](std::span<Value>) { return table::current().get(name); });
}

// --- The column picker and its Tab ---------------------------------------------

constexpr std::string_view kCodeMarker = "»Kolumna«"_cp;
constexpr std::string_view kNameMarker = "» Nazwa «"_cp;

// What a running column picker keeps for its Tab: the prefix of the code
// order and which order is shown.
struct ColumnPicker {
  // The trimmed field value at the picker's start, used as the list's scope in code order.
  std::string prefix;
  bool by_name = false;
};
// A stack, so that a picker opened inside another keeps its own state; Tab always acts on the
// innermost one.
std::vector<ColumnPicker>& column_pickers() {
  static std::vector<ColumnPicker> stack;
  return stack;
}

// KSOSALDO of the current register row up to the processing month.
Value balance_up_to_processing_month() {
  std::vector<Value> args{Value(ledger_parameter::processing_month())};
  return functions::call("KSOSALDO", std::span<Value>(args));
}

std::string column_line() {
  std::string name(alltrim(field_text("NAZWA")));
  // Names over 30 characters become their first 27 plus "...", so a 35-character name still takes
  // exactly 30 columns; shorter names are padded to 30.
  name = name.size() > 30 ? std::string(left(name, 27)) + "..." : padr(name, 30);
  return padr(rtrim(field_text("KONTO")), code_width()) + " " + name + " " +
         transform(balance_up_to_processing_month(), ledger_parameter::amount_picture());
}

// The title's order marker, wherever the box put it in its window.
void show_order_marker(std::string_view from, std::string_view to) {
  Console& c = console();
  for (int row = 0; row <= c.max_row(); ++row)
    for (int col = 0; col + int(from.size()) - 1 <= c.max_col(); ++col) {
      bool match = true;
      for (size_t i = 0; i < from.size() && match; ++i)
        match = c.cell(row, col + int(i)).ch == static_cast<unsigned char>(from[i]);
      if (match) {
        c.write(row, col, to, c.cell(row, col).attr);
        return;
      }
    }
}

// Tab in the column list: the other order, its search length and marker,
// the list drawn again from its first record.
void switch_column_order() {
  // Tab while no column picker is running does nothing.
  if (column_pickers().empty()) return;
  ColumnPicker& p = column_pickers().back();
  table::Area& a = table::current();
  p.by_name = !p.by_name;
  a.set_order(p.by_name ? 2 : 1);
  // Name order shows every column; code order is limited again to the starting prefix.
  const std::string prefix = p.by_name ? std::string() : p.prefix;
  Value scope = Value::block([prefix](std::span<Value>) { return Value(prefix); });
  // The list's shared search state is reset: the scope, the search length (30 for names, otherwise
  // the code length), the typed text and PR.
  vars::set("S_F", scope);
  vars::set("LEN_S", Value(p.by_name ? 30 : column_code_length()));
  vars::set("ZM_S", Value(""));
  vars::set("PR", Value(0));
  show_order_marker(p.by_name ? kCodeMarker : kNameMarker, p.by_name ? kNameMarker : kCodeMarker);

  // The list window's rows (X_WP to X_WK) and columns (X_KP to X_KK), as the list left them in the
  // shared variables.
  const int top = to_int(vars::get("X_WP").number()), bottom = to_int(vars::get("X_WK").number());
  const int list_left = to_int(vars::get("X_KP").number()), list_right = to_int(vars::get("X_KK").number());
  SCOPEHOME(scope);
  // The first record in scope; the area is returned to it after drawing, so the list continues
  // from its top.
  const uint32_t first = a.recno();
  for (int row = top; row <= bottom; ++row) {
    if (!a.eof() && ISINSCOPE(scope)) {
      std::vector<Value> args{Value(row)};
      draw_lookup_line(args);
      a.skip(1);
    } else {
      // Rows below the scope's last record are blanked, at least one cell wide.
      console().write(row, list_left + 1, space(std::max(1, list_right - list_left)));
    }
  }
  a.go_to(first);
}

}  // namespace

bool TABKONTO(FieldAccess& field) {
  return on_table(
      kpr_table::ColumnRegister, [] { return ARCHOPEN(kpr_table::ColumnRegister); },
      [&field] {
        const int w = code_width();
        const std::string picture = ledger_parameter::amount_picture();
        // Code, name and balance with a blank between each: with a width of 7 and a 15-character
        // picture this is 54, the length of the ═ summary line.
        const int width = w + 1 + 30 + 1 + int(picture.size());
        LookupArgs a;
        a.display = Value::block([](std::span<Value>) { return Value(column_line()); });
        a.heading = Value(padr("Kolumna", w) + " " + padr("Nazwa", 30) + " " + padl("Saldo", long(picture.size())));
        a.order = Value(1);
        a.prefix = Value("");
        a.title = Value(std::string("Kolumna - Tab zmiana uporządkowania;"_cp) + std::string(kCodeMarker));
        a.summary_text = Value::block([width](std::span<Value>) { return Value(replicate("═"_cp, width)); });
        a.search_length = column_code_length();
        a.list_always = true;
        Value current = field.get ? field.get() : Value();
        // The state is popped on both the normal and the exception path, so Tab never acts on a
        // finished picker.
        column_pickers().push_back({std::string(alltrim(text_of(current))), false});
        PrivateScope tab;
        tab.declare("PodTab", Value(true));
        bool chosen = false;
        try {
          chosen = MYDBDEFAULT(field, field_value_block("KONTO"), a);
        } catch (...) {
          column_pickers().pop_back();
          throw;
        }
        column_pickers().pop_back();
        return chosen;
      });
}

// The header area is used only when it is already open; the open callback answers false, so a
// closed area gives false and no list.
bool TABDOWOD(FieldAccess& field) {
  return on_table(
      kHeaderArea, [] { return false; },
      [&field] {
        // The width of an empty date's text follows the current date format, so the heading lines
        // up with the dates.
        const long date_width = long(dtoc(Date{}).size());
        LookupArgs a;
        a.display = Value::block([](std::span<Value>) {
          return Value(field_text("NRDOW") + " " + dtoc(table::current().get("DATA_DOW").date()));
        });
        a.heading = Value(padr("PK", 10) + padr(" DATA PK", date_width));
        a.order = Value(1);
        a.prefix = Value::block([](std::span<Value>) { return Value(""); });
        a.search_length = 10;
        return MYDBDEFAULT(field, field_value_block("NRDOW"), a);
      });
}

bool TABKLIENT(FieldAccess& field) {
  return on_table(
      kCustomersTable, [] { return VANTOPEN(kCustomersTable); },
      [&field] {
        // Each heading column is as wide as that field's text in the current record, but never
        // narrower than its label.
        auto width = [](std::string_view name, long least) {
          return std::max<long>(least, long(field_text(name).size()));
        };
        LookupArgs a;
        a.display = Value::block([](std::span<Value>) {
          return Value(field_text("KLIENT") + " " + field_text("NUMER_K") + " " + field_text("NAZWA1"));
        });
        a.heading = Value(padr("Klient", width("KLIENT", 6)) + " " + padr("Numer kolumny", width("NUMER_K", 13)) + " " +
                          padr("Nazwa kolumny", width("NAZWA1", 13)));
        a.order = Value(1);
        a.prefix = Value("");
        a.title = Value(std::string("Klienci z Kartoteki klientów"_cp));
        a.search_length = 15;
        a.list_always = true;
        return MYDBDEFAULT(field, field_value_block("KLIENT"), a);
      });
}

bool TABDEFPLK(FieldAccess& field) {
  return on_table(
      kpr_table::ColumnDefinitions, [] { return ARCHOPEN(kpr_table::ColumnDefinitions); },
      [&field] {
        const int w = code_width();
        LookupArgs a;
        a.display = Value::block([w](std::span<Value>) {
          return Value(padr(rtrim(field_text("KONTO")), w) + " " + field_text("NAZWA"));
        });
        a.heading = Value(padr("Kolumna", w) + " " + padr("Nazwa", 50));
        a.order = Value(1);
        a.prefix = Value("");
        a.title = Value("Definicja kolumn");
        a.search_length = column_code_length();
        a.list_always = true;
        return MYDBDEFAULT(field, field_value_block("KONTO"), a);
      });
}

// --- Users and months --------------------------------------------------------------

namespace {

// Callers read the result from args[4] after the call, not only from the answer.
Value call_box(std::vector<Value>& args) { return functions::call("MYALERT", std::span<Value>(args)); }

std::string without_leading_blanks(std::string_view s) {
  size_t p = s.find_first_not_of(' ');
  return p == std::string_view::npos ? std::string() : std::string(s.substr(p));
}

}  // namespace

// Lists one entry per user number, keeping the first record of any duplicates, keyed by the
// number; false, with no entries added, when the users table cannot be opened. The loop is bounded
// by the record count as well as by end of file.
bool user_chooser_entries(Value& entries) {
  if (!entries.is_array()) entries = Value::array();
  const int selected = table::current_area();
  table::Area& users = table::area(kUsersTable);
  const bool was_open = users.used();
  if (!was_open && !VANTOPEN(kUsersTable)) {
    table::select(selected);
    return false;
  }
  std::vector<std::string> numbers;
  const uint32_t count = users.reccount();
  users.go_top();
  for (uint32_t i = 0; i < count && !users.eof(); ++i, users.skip(1)) {
    const std::string number = text_of(users.get("NR_UZYTK"));
    if (std::find(numbers.begin(), numbers.end(), number) != numbers.end()) continue;
    numbers.push_back(number);
    MYALCHADD(entries, Value(number + " " + text_of(users.get("IDENT")) + " " + text_of(users.get("NAZWISKO"))),
              Value(number));
  }
  if (!was_open) users.close();
  table::select(selected);
  return true;
}

std::string WYB_NRUZYT(Value& entries) {
  // An empty string when the users table cannot be opened.
  if (!user_chooser_entries(entries)) return {};
  std::vector<Value> args{Value(std::string("Wybierz użytkownika :"_cp)), entries, Value(), Value(),
                          Value(space(50)), Value("FK_WYBUZ")};
  call_box(args);
  return text_of(args[4]);
}

// Accepts a blank field. Otherwise every blank-separated piece must be one of the entries' keys
// with leading blanks removed; one unknown piece answers false and leaves the field untouched.
// Known pieces are padded to 2, sorted and de-duplicated, then written back padded to 45: "12 7 7"
// becomes " 7 12", because a blank sorts before digits.
bool SPR_ZN(FieldAccess& field, const Value& entries) {
  const std::string contents = text_of(field.get ? field.get() : Value());
  if (alltrim(contents).empty()) return true;
  std::vector<std::string> users;
  if (entries.is_array())
    for (const Value& e : entries.arr()) users.push_back(without_leading_blanks(chooser_key_text(at(e, 2))));
  std::vector<std::string> pieces;
  const std::string text = std::string(alltrim(contents)) + " ";
  for (size_t from = 0, blank; (blank = text.find(' ', from)) != std::string::npos; from = blank + 1) {
    const std::string piece = without_leading_blanks(text.substr(from, blank - from));
    if (std::find(users.begin(), users.end(), piece) == users.end()) return false;
    pieces.push_back(padl(piece, 2));
  }
  std::sort(pieces.begin(), pieces.end());
  pieces.erase(std::unique(pieces.begin(), pieces.end()), pieces.end());
  std::string list;
  for (const std::string& p : pieces) list += (list.empty() ? "" : " ") + p;
  if (field.set) field.set(Value(padr(list, 45)));
  return true;
}

std::string WYB_MC_MULTI() {
  Value entries = Value::array();
  const Value months = MSCARRAY();
  // Each MSCARRAY row gives the label from element 1 and the key from element 2.
  for (const Value& m : months.arr()) MYALCHADD(entries, at(m, 1), at(m, 2));
  std::vector<Value> args{Value(std::string("Wybierz miesiąc:"_cp)), entries, Value(), Value(), Value(space(36)),
                          Value("WY_2_MC")};
  const Value under_cursor = call_box(args);
  std::string chosen(alltrim(text_of(args[4])));
  // Enter with nothing marked takes the month under the cursor; Esc
  // answers 0 and leaves nothing chosen.
  const int n = under_cursor.is_number() ? to_int(under_cursor.number()) : 0;
  // The cursor position is checked against the month count before it is used as an index.
  if (chosen.empty() && n >= 1 && size_t(n) <= months.arr().size()) chosen = text_of(at(months.arr()[size_t(n - 1)], 2));
  return chosen;
}

// --- Amount texts ------------------------------------------------------------------

std::string N2SFK(const Value& amount) { return transform(amount, ledger_parameter::amount_picture()); }

std::string N2SFKK(const Value& amount) {
  // The last 15 characters of the picture, left-padded to 17. A leading comma becomes 9 so the
  // result does not open with a separator: "99,999,999,999.99" gives "9999,999,999.99".
  std::string picture(right(padl(ledger_parameter::amount_picture(), 17), 15));
  if (!picture.empty() && picture[0] == ',') picture[0] = '9';
  return transform(amount, picture);
}

// The directory is joined straight to "*.*", so it must end with a separator. True when anything
// matches.
bool PROBAEXIST(const Value& directory) { return !paths::list(text_of(directory) + "*.*").empty(); }

void register_ledger_picker_functions() {
  using Args = std::span<Value>;
  // Adapts a picker to the function table; a call with no argument answers false.
  auto picker = [](bool (*fn)(FieldAccess&)) {
    return [fn](Args a) -> Value {
      if (a.empty()) return false;
      FieldAccess f = field_access(a[0]);
      return fn(f);
    };
  };
  functions::add("TABKONTO", picker(TABKONTO));
  functions::add("TABDOWOD", picker(TABDOWOD));
  functions::add("TABKLIENT", picker(TABKLIENT));
  functions::add("TABDEFPLK", picker(TABDEFPLK));
  // The list's Tab while the column picker runs.
  functions::add("Tab_MYDBL", [](Args) -> Value {
    switch_column_order();
    return {};
  });
  functions::add("WYB_NRUZYT", [](Args a) -> Value {
    Value none;
    // Without an argument, the chooser fills a local entry list that is then discarded.
    return Value(WYB_NRUZYT(a.empty() ? none : a[0]));
  });
  functions::add("SPR_ZN", [](Args a) -> Value {
    if (a.empty()) return false;
    FieldAccess f = field_access(a[0]);
    return SPR_ZN(f, arg(a, 2));
  });
  functions::add("WYB_MC_MULTI", [](Args) -> Value { return Value(WYB_MC_MULTI()); });
  const auto expr = Reach::Expressions;
  // FKSUM1 and FKSUMGR format exactly as N2SFK does, and like N2SFKK they are also reachable from
  // expressions.
  for (const char* name : {"N2SFK", "FKSUM1", "FKSUMGR"})
    functions::add(name, [](Args a) -> Value { return Value(N2SFK(arg(a, 1))); }, expr);
  functions::add("N2SFKK", [](Args a) -> Value { return Value(N2SFKK(arg(a, 1))); }, expr);
  functions::add("PROBAEXIST", [](Args a) -> Value { return PROBAEXIST(arg(a, 1)); });
}

}  // namespace kpr
