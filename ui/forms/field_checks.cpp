// Field checks and look-up lists.
#include "ui/forms/field_checks.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <vector>

#include "platform/core/cp852.h"
#include "platform/core/error.h"
#include "platform/core/functions.h"
#include "platform/core/text_functions.h"
#include "platform/core/variables.h"
#include "platform/expr/expr.h"
#include "platform/table/work_area.h"
#include "platform/text/paths.h"
#include "ui/screen/alert.h"
#include "ui/lists/browse.h"
#include "ui/lists/pick_list.h"
#include "ui/screen/screen.h"

namespace kpr {

namespace {

// Stays empty until set_field_adapter installs one; field_access then falls through to blocks and
// plain values.
FieldAdapter& adapter() {
  static FieldAdapter a;
  return a;
}
ActiveFieldProvider& active_provider() {
  static ActiveFieldProvider p;
  return p;
}

// The value a check compares: the field's, through the transform block.
Value checked_value(FieldAccess& f, const Value& transform) {
  // A field without a getter is checked as nil.
  Value v = f.get ? f.get() : Value();
  if (transform.is_block()) v = transform(v);
  return v;
}

// Prefers the edited text and falls back to the value rendered by search_text.
std::string buffer_text(const FieldAccess& f) {
  if (f.buffer) return *f.buffer;
  return search_text(f.get ? f.get() : Value());
}

// Equal as the program's "==" compares field values: texts without their
// trailing blanks.
bool same_value(const Value& a, const Value& b) {
  // Texts are compared without trailing blanks, so "AB  " equals "AB". Values of different types
  // are never equal, except that two nils are.
  if (a.is_text() && b.is_text()) return rtrim(a.text()) == rtrim(b.text());
  if (a.is_number() && b.is_number()) return a.number() == b.number();
  if (a.is_date() && b.is_date()) return a.date() == b.date();
  if (a.is_logical() && b.is_logical()) return a.logical() == b.logical();
  return a.is_nil() && b.is_nil();
}

void refuse(std::string_view message) {
  ring_bell();
  MYALERT(message);
}

// Puts the area's order and record back when the check ends.
class PositionKeeper {
 public:
  // Must be constructed before any change of order or record, because it captures both at
  // construction. The destructor sets the order back only if it changed, then goes to the kept
  // record.
  PositionKeeper() : area_(table::current()), order_(area_.order()), record_(area_.recno()) {}
  ~PositionKeeper() { restore_order(), area_.go_to(record_); }
  void restore_order() {
    if (area_.order() != order_) area_.set_order(order_);
  }
  uint32_t record() const { return record_; }

 private:
  table::Area& area_;
  int order_;
  uint32_t record_;
};

// Switches to the order when it has a key; answers whether a controlling
// order is in force for a seek.
bool use_order(const Value& order) {
  // An order number out of range, or one with an empty key, leaves the current order in place; the
  // answer is whether any order is in force afterwards.
  table::Area& a = table::current();
  int n = to_int(order.number());
  if (n > 0 && n <= a.order_count() && !a.order_key(n).empty()) a.set_order(n);
  return a.order() > 0;
}

}  // namespace

void set_field_adapter(FieldAdapter a) { adapter() = std::move(a); }
void set_active_field_provider(ActiveFieldProvider p) { active_provider() = std::move(p); }
std::optional<FieldAccess> active_field() {
  // Without an installed provider there is no active field.
  return active_provider() ? active_provider()() : std::nullopt;
}

// The adapter is tried first. A block is then read by calling it with no argument and written by
// calling it with one. A plain value is accessed through a pointer to the caller's argument, so
// the returned FieldAccess must not outlive it.
FieldAccess field_access(Value& field) {
  FieldAccess f;
  if (adapter() && adapter()(field, f)) return f;
  if (field.is_block()) {
    Value block = field;
    f.get = [block] { return block.call(); };
    f.set = [block](const Value& v) { block(v); };
    return f;
  }
  Value* slot = &field;
  f.get = [slot] { return *slot; };
  f.set = [slot](const Value& v) { *slot = v; };
  return f;
}

// --- Checks ------------------------------------------------------------------

bool NKONTRW(FieldAccess& field, const Value& transform, const Value& message) {
  // When refusing, a given message text wins; otherwise a transform block yields the
  // incomplete-data message and its absence the must-be-filled message.
  if (!checked_value(field, transform).empty()) return true;
  if (message.is_text() && !message.text().empty())
    refuse(message.text());
  else if (transform.is_block())
    refuse("Wprowadzono błędne/niepełne dane!"_cp);
  else
    refuse("Pole musi być wypełnione!"_cp);
  return false;
}

bool NKONTRD(FieldAccess& field, bool new_record, const Value& order_or_key, const Value& transform) {
  table::Area& a = table::current();
  // With no table in use the value is accepted.
  if (!a.used()) return true;
  Value v = checked_value(field, transform);
  bool duplicate = false;
  {
    // The braces end the keeper, restoring order and record, before the refusal message is shown.
    PositionKeeper keep;
    // The record being edited is the one that was current when the check began; unless the record
    // is new, it is not counted as its own duplicate.
    uint32_t edited = keep.record();
    if (order_or_key.is_block()) {
      // The key block is evaluated on each record from the top, so this is a full scan of the
      // table.
      for (a.go_top(); !a.eof(); a.skip(1)) {
        if ((new_record || a.recno() != edited) && same_value(order_or_key.call(), v)) {
          duplicate = true;
          break;
        }
      }
    } else if (use_order(order_or_key) && a.seek(v, false)) {
      // Every record of that key counts, not only the first: a table that
      // already holds the value twice must not pass on the edited one.
      std::string key = search_text(v);
      // Walks forward from the seek while the current key text still begins with the value's
      // search text, stopping at the first record other than the edited one.
      while (!a.eof() && current_key_text().starts_with(key)) {
        if (new_record || a.recno() != edited) {
          duplicate = true;
          break;
        }
        a.skip(1);
      }
    }
  }
  if (duplicate) refuse("Powtórzenie wartości pola!"_cp);
  return !duplicate;
}

bool NKONTRR(FieldAccess& field, const Value& order_or_key, const Value& transform, const Value& message) {
  table::Area& a = table::current();
  // Unlike NKONTRD, a missing table refuses, and it does so without a message or bell.
  if (!a.used()) return false;
  Value v = checked_value(field, transform);
  bool found = false;
  {
    int order = a.order();
    if (order_or_key.is_block()) {
      uint32_t here = a.recno();
      for (a.go_top(); !a.eof(); a.skip(1))
        if (same_value(order_or_key.call(), v)) {
          found = true;
          break;
        }
      // On a miss the scan returns to the starting record; on a hit the found record stays
      // current.
      if (!found) a.go_to(here);
    } else if (use_order(order_or_key)) {
      found = a.seek(v, false);
    }
    // Only the order is restored, not the record, so the caller sees the record that was found.
    if (a.order() != order) a.set_order(order);
  }
  if (found) return true;
  // A message block receives the checked value; with no message at all the text is "Brak "
  // followed by the trimmed value.
  if (message.is_block())
    refuse(search_text(message(v)));
  else if (message.is_text() && !message.text().empty())
    refuse(message.text());
  else
    refuse("Brak " + std::string(alltrim(search_text(v))));
  return false;
}

namespace {

std::string extension_of(const Value& ext) {
  // An empty or blank extension means ".DBF", and a missing dot is added: "txt" becomes ".txt".
  std::string e = ext.is_text() && !alltrim(ext.text()).empty() ? std::string(alltrim(ext.text())) : ".DBF";
  if (e.front() != '.') e.insert(e.begin(), '.');
  return e;
}

// Creates a file that does not exist yet; never opens an existing one.
bool create_new(const std::string& name, bool keep) {
  std::string host = paths::to_host(name);
  // O_EXCL makes the open fail when the file exists, so an existing file is never truncated.
  int fd = paths::open_inside(host, O_WRONLY | O_CREAT | O_EXCL, 0644);
  if (fd < 0) return false;
  ::close(fd);
  // Without keep, the file is created only to prove it can be, and is then removed.
  if (!keep) paths::remove_inside(host);
  return true;
}

// The shared work of VALIDFILE and NEWVALIDFILE: the code and the name.
int check_file(FieldAccess& field, const Value& extension, bool required, int mode, std::string& name) {
  Value v = field.get ? field.get() : Value();
  std::string original = v.is_text() ? v.text() : std::string();
  name = std::string(alltrim(original));
  if (name.empty()) return required ? 1 : 0;
  if (name.find_first_of("?*") != std::string::npos) return 2;
  // The extension is added only when the last four characters hold no dot: "DATA" becomes
  // "DATA.DBF", while "A.TX" is left alone.
  if (kpr::right(name, 4).find('.') == std::string_view::npos) {
    name += extension_of(extension);
    // The new name is padded back to the original width when that was longer: "REP" in a 10-wide
    // "REP       " becomes "REP.DBF" padded to 10.
    if (field.set) field.set(Value(original.size() > name.size() ? padr(name, long(original.size())) : name));
  }
  bool exists = paths::find_existing(name).has_value();
  if (mode == 2 && !exists) return 4;
  // Mode 1 tests that the file can be created and removes it, mode 3 keeps it, and mode 0 does not
  // look at existence at all.
  if ((mode == 1 || mode == 3) && !exists && !create_new(name, mode == 3)) return 3;
  return 0;
}

}  // namespace

bool VALIDFILE(FieldAccess& field, const Value& extension, bool required, int mode) {
  std::string name;
  // Mode 3 is checked as mode 0 here, so VALIDFILE never creates a file.
  int code = check_file(field, extension, required, mode == 3 ? 0 : mode, name);
  Console& c = console();
  std::string message;
  switch (code) {
    // On success the bottom row is cleared, removing any earlier message.
    case 0: c.clear(c.max_row(), 0, c.max_row(), c.max_col()); return true;
    case 1: message = "Nazwa zbioru nie może być pusta"_cp; break;
    case 2: message = "Nazwa zbioru nie może zawierać znaków \"*\" i \"?\" !!!"_cp; break;
    case 3: message = std::string("Utworzenie zbioru ") + std::string(alltrim(name)) + std::string(" nie jest możliwe!!!"_cp); break;
    default: message = "Brak zbioru " + name; break;
  }
  KOMENT(message, std::nullopt, true);
  return false;
}

int NEWVALIDFILE(FieldAccess& field, const Value& extension, bool required, int mode) {
  std::string name;
  return check_file(field, extension, required, mode, name);
}

// Each of the four failures (not text, blank, compile error, run-time error) answers "U", with an
// alert only when messages is set.
std::string XTYPE(const Value& text, bool messages) {
  if (!text.is_text()) {
    if (messages) MYALERT("Błąd typu wyrażenia !"_cp);
    return "U";
  }
  if (alltrim(text.text()).empty()) {
    if (messages) MYALERT("Wyrażenie puste !"_cp);
    return "U";
  }
  expr::Compiled c = expr::compile(text.text());
  if (!c.ok()) {
    if (messages) MYALERT(c.error ? c.error->description : std::string("Błąd wyrażenia"_cp));
    return "U";
  }
  Value result;
  // The expression is really executed, so any side effects it has take place.
  ErrorRef e = try_execute([&] { result = c.block.call(); });
  if (e) {
    if (messages) MYALERT(e->description);
    return "U";
  }
  return std::string(1, result.type_letter());
}

// Example: "a/b*c" with no substitute becomes "a_b_c"; only the first character of the substitute
// is used.
std::string CHKGENFNAME(const Value& text, const Value& substitute) {
  if (!text.is_text() || text.text().empty()) return {};
  char sub = substitute.is_text() && !substitute.text().empty() ? substitute.text()[0] : '_';
  std::string out = text.text();
  for (char& ch : out)
    if (std::string_view("*?/\\:\"<>|").find(ch) != std::string_view::npos) ch = sub;
  return out;
}

// --- Look-up lists -----------------------------------------------------------

LookupArgs lookup_args(std::span<Value> args, size_t first) {
  // Position i of the look-up arguments is read at first + i of the call, twelve positions in all.
  auto at_pos = [&](size_t i) -> const Value& { return arg(args, first + i); };
  LookupArgs a;
  a.display = at_pos(0);
  a.heading = at_pos(1);
  a.order = at_pos(2);
  a.prefix = at_pos(3);
  a.title = at_pos(4);
  a.summary = at_pos(5);
  a.summary_text = at_pos(6);
  // A non-number length or column counts as 0, and a zero length turns the list's search off in
  // MYDBLIST.
  a.search_length = at_pos(7).is_number() ? to_int(at_pos(7).number()) : 0;
  a.search_column = at_pos(8).is_number() ? to_int(at_pos(8).number()) : 0;
  a.search_transform = at_pos(9);
  a.list_always = at_pos(10).logical();
  a.option = at_pos(11);
  return a;
}

namespace {

// The display blocks of the lists that run, for the line callback.
std::vector<Value>& displays() {
  // MYDBLIST pushes its display block before the list runs and pops it afterwards, so the line
  // callback of a nested list draws with the innermost block.
  static std::vector<Value> stack;
  return stack;
}

// Counting stops at kMaxCounted records unless a summary block needs every record of the scope.
constexpr int kMaxCounted = 19;
// The list never asks for more than kMaxShown rows.
constexpr int kMaxShown = 17;

}  // namespace

// "Ds_MYDBL": draws one record of a look-up list.
Value draw_lookup_line(std::span<Value> args) {
  // Outside a running list there is nothing to draw.
  if (displays().empty()) return {};
  int row = to_int(arg(args, 1).number());
  // The line spans the columns between X_KP and X_KK and is at least 1 wide: with 10 and 40 the
  // text is cut or padded to 30 and written from column 11.
  int left = to_int(vars::get("X_KP").number()), right = to_int(vars::get("X_KK").number());
  Value text = displays().back().call();
  std::string s = search_text(text);
  int width = std::max(1, right - left);
  Console& c = console();
  c.write(row, left + 1, padr(kpr::left(s, width), width), c.standard());
  return {};
}

// Answers 3 when no table is in use, there is no order to seek with, the prefix is not found or
// the scope holds no record; in those cases the start record becomes current again.
int MYDBLIST(const LookupArgs& a) {
  table::Area& area = table::current();
  if (!area.used()) return 3;
  int order_before = area.order();
  uint32_t start = area.recno();
  // The destructor restores the order on every return, but stays on the record that is current at
  // that point.
  struct RestoreOrder {
    table::Area& area;
    int order;
    ~RestoreOrder() {
      if (area.used() && area.order() != order) {
        uint32_t r = area.recno();
        area.set_order(order);
        area.go_to(r);
      }
    }
  } restore{area, order_before};
  if (a.order.is_number() && a.order.number() > 0) area.set_order(to_int(a.order.number()));
  std::string prefix = a.prefix.is_block() ? search_text(a.prefix.call()) : search_text(a.prefix);
  // ISINSCOPE receives a block that always yields the prefix.
  Value scope = Value::block([prefix](std::span<Value>) { return Value(prefix); });
  if (area.order() == 0 || !area.seek(Value(prefix), false)) {
    area.go_to(start);
    return 3;
  }
  uint32_t first = area.recno();
  bool summing = a.summary.is_block() || a.summary_text.is_block();
  int count = 0;
  // Example: with 25 matching records and no summary blocks, counting stops at 19 and 17 rows are
  // shown.
  for (; !area.eof() && ISINSCOPE(scope); area.skip(1)) {
    ++count;
    if (a.summary.is_block()) a.summary.call();
    if (!summing && count >= kMaxCounted) break;
  }
  // The list starts from the first record in scope, not from where counting stopped.
  area.go_to(first);
  if (count == 0) {
    area.go_to(start);
    return 3;
  }
  // A single record is taken without a list and stays current.
  if (count == 1 && !a.list_always) return 2;
  int shown = std::min(count, kMaxShown);
  // The list width comes from the display text of the first record in scope.
  int width = int(search_text(a.display.call()).size());
  std::string title = a.title.is_text() ? a.title.text() : std::string();
  bool search = a.search_length > 0;
  // The requested rows are the shown rows, one more row, and another row when there is a summary
  // line.
  int rows = shown + 1 + (a.summary_text.is_block() ? 1 : 0);

  displays().push_back(a.display);
  int answer = 0;
  {
    BoxScope box_scope;
    AlertBox box = MYALERTBOX(title, BoxKind::List, rows, width + 2, a.heading);
    // The box may hold fewer rows than asked: the list scrolls within them.
    shown = std::max(1, std::min(shown, box.choice_bottom - box.choice_top + 1 - (rows - shown)));
    PickListArgs p;
    p.top = box.choice_top;
    p.left = box.choice_left;
    p.bottom = box.choice_top + shown - 1;
    p.right = box.choice_right;
    p.scope = scope;
    p.short_name = "MYDBL";
    p.frame = false;
    p.search = search;
    p.search_length = a.search_length;
    p.search_column = box.choice_left + 1 + std::max(0, a.search_column);
    if (a.summary_text.is_block())
      console().write(box.choice_top + shown + (search ? 1 : 0), box.choice_left + 1,
                      search_text(a.summary_text.call()));
    answer = EWIDTAB(p);
    // The window closes while BoxScope is still alive, so the destructor's restore of the status
    // row and colour happens after the window is gone.
    DLGALERTEPILOG();
  }
  displays().pop_back();
  // Any answer other than 1 counts as nothing chosen and goes back to the start record.
  if (answer != 1) {
    area.go_to(start);
    return 0;
  }
  return 1;
}

namespace {

// A prefix block is used on its own; a text prefix gets the trimmed field value appended.
std::string lookup_prefix(FieldAccess& field, const LookupArgs& a) {
  if (a.prefix.is_block()) return search_text(a.prefix.call());
  std::string p = a.prefix.is_text() ? a.prefix.text() : std::string();
  return p + std::string(alltrim(search_text(field.get ? field.get() : Value())));
}

}  // namespace

bool MYDBSEARCH(FieldAccess& field, LookupArgs a) {
  // Only a field left with Enter opens the list; the answer is always true, so the field is never
  // refused.
  int exit = field.exit_key.value_or(console().last_key());
  if (exit != key::Enter) return true;
  std::string buffer(alltrim(buffer_text(field)));
  a.prefix = Value(lookup_prefix(field, a));
  if (!a.title.is_text()) a.title = Value("Rezultat wyszukiwania dla " + field.prompt + " " + buffer);
  int r = MYDBLIST(a);
  if (r == 1 || r == 2) {
    // A record was chosen or taken, and the form is ended.
    if (field.end_form) field.end_form();
  } else if (r == 3) {
    MYALERT("Brak danych dla podanego zakresu " + field.prompt + " " + buffer);
  }
  return true;
}

// The field receives value_block's result for the chosen record; the answer is false when nothing
// was chosen or nothing is in scope, with a bell in the latter case.
bool MYDBDEFAULT(FieldAccess& field, const Value& value_block, LookupArgs a) {
  std::string buffer(alltrim(buffer_text(field)));
  a.prefix = Value(lookup_prefix(field, a));
  if (!a.title.is_text()) a.title = Value(std::string("Podpowiedź dla "_cp) + field.prompt + " " + buffer);
  int r = MYDBLIST(a);
  if (r == 1 || r == 2) {
    if (field.set && value_block.is_block()) field.set(value_block.call());
    return true;
  }
  if (r == 3) ring_bell();
  return false;
}

long MYDBCHOOSE(const LookupArgs& a) {
  int r = MYDBLIST(a);
  // Answers the record number of the choice, or 0 when nothing was chosen.
  return r == 1 || r == 2 ? long(table::current().recno()) : 0;
}

}  // namespace kpr
