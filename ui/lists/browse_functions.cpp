// The browse lists, the pick-list and the field checks by name.
#include <vector>

#include "platform/core/functions.h"
#include "platform/core/variables.h"
#include "ui/lists/browse.h"
#include "ui/forms/field_checks.h"
#include "ui/lists/pick_list.h"

namespace kpr {
namespace {

using Args = std::span<Value>;

// Argument positions are 1-based here, as give_back's a[i - 1] shows; any non-number, including a
// missing argument, gives the fallback.
int num(Args a, size_t i, int fallback) { return arg(a, i).is_number() ? to_int(arg(a, i).number()) : fallback; }
bool logical(Args a, size_t i, bool fallback) { return arg(a, i).is_logical() ? arg(a, i).logical() : fallback; }
std::string text(Args a, size_t i) { return arg(a, i).is_text() ? arg(a, i).text() : std::string(); }
// Writes only when the caller passed at least i arguments, so a call with fewer simply loses the
// value, and the function's answer is unchanged.
void give_back(Args a, size_t i, Value v) {
  if (a.size() >= i) a[i - 1] = std::move(v);
}
void add(std::string_view name, NativeFn fn, Reach reach = Reach::Program) { functions::add(name, std::move(fn), reach); }

// Positions 1 to 4 are the coordinates, 5 the columns and 6 the search options. The title and
// alignment positions vary because VANTABROWSE takes its rows array at 8 and so moves its
// alignment to 9.
BrowseArgs browse_args(Args a, size_t title_at, size_t alignment_at) {
  BrowseArgs b;
  b.top = arg(a, 1);
  b.left = arg(a, 2);
  b.bottom = arg(a, 3);
  b.right = arg(a, 4);
  b.columns = arg(a, 5);
  b.search = arg(a, 6);
  b.title = arg(a, title_at);
  b.alignment = num(a, alignment_at, 0);
  return b;
}

// The field argument of a check, written back when it was a plain value.
template <class F>
Value with_field(Args a, F&& check) {
  // Without a field argument the check runs on this local empty value, and nothing reaches the
  // caller.
  Value scratch;
  // Binding a reference to the caller's own argument lets a plain value changed by the check be
  // written back.
  Value& field = a.size() >= 1 ? a[0] : scratch;
  FieldAccess f = field_access(field);
  return check(f);
}

}  // namespace

void register_browse_functions() {
  install_form_field_checks();
  // Title at 7, alignment at 8.
  add("VANTBROWSE", [](Args a) { return Value(VANTBROWSE(browse_args(a, 7, 8))); });
  add("VANTABROWSE", [](Args a) {
    Value scratch;
    // The rows are the caller's eighth argument itself, so changes to the array and the rows shown
    // stay visible to the caller. A local empty value is used when fewer arguments are given.
    Value& rows = a.size() >= 8 ? a[7] : scratch;
    // Key handlers come from argument 11.
    return Value(VANTABROWSE(browse_args(a, 7, 9), rows, arg(a, 11)));
  });
  // Argument 9 is not read; argument 10 selects the single pass.
  add("CHOSEBROWSE", [](Args a) { return CHOSEBROWSE(browse_args(a, 7, 8), logical(a, 10, false)); });
  add("MYLISTCHOOSE", [](Args a) { return MYLISTCHOOSE(browse_args(a, 7, 8), logical(a, 10, false)); });
  add("SETCHECK", [](Args a) { SETCHECK(arg(a, 1)); return Value(); });
  add("SZPERACZ", [](Args a) {
    // Any mask that is not text falls back to "*.*".
    return Value(SZPERACZ(arg(a, 1).is_text() ? arg(a, 1).text() : "*.*", arg(a, 2), logical(a, 3, false)));
  });
  add("UST_WSP", [](Args a) {
    bool wide = false;
    // The extra width is argument 5. Argument 4 only receives the fits-or-not flag.
    WindowRect r = UST_WSP(arg(a, 1), num(a, 2, 0), num(a, 3, 0), &wide, num(a, 5, 0));
    // A caller that passes argument 4 by reference learns whether the columns were wider than the
    // window.
    give_back(a, 4, Value(wide));
    // Answers the rectangle as {top, left, bottom, right}.
    return make_array({Value(r.top), Value(r.left), Value(r.bottom), Value(r.right)});
  });
  add("FRMHEAD", [](Args a) {
    // Argument 3 is both the wrap width going in and a result coming out. With 0, the text wraps
    // at the screen width and the widest line length is written back to argument 3.
    int count = 0, width = num(a, 3, 0);
    auto lines = FRMHEAD(arg(a, 1), &count, &width);
    Array out;
    // Each pair becomes a two-element array {length, line}.
    for (auto& [len, line] : lines) out.push_back(make_array({Value(len), Value(line)}));
    give_back(a, 2, Value(count));
    give_back(a, 3, Value(width));
    return Value::array(std::move(out));
  });

  // The pick-list.
  add("EWIDTAB", [](Args a) {
    PickListArgs p;
    p.top = num(a, 1, 0);
    p.left = num(a, 2, 0);
    p.bottom = num(a, 3, 0);
    p.right = num(a, 4, 0);
    p.scope = arg(a, 5);
    p.end_condition = text(a, 6);
    p.short_name = text(a, 7);
    p.exit_function = text(a, 8);
    p.row = num(a, 9, 0);
    // A frame is drawn unless argument 10 is a logical false; argument 16 defaults to one row per
    // record.
    p.frame = logical(a, 10, true);
    p.header = text(a, 11);
    p.keys_line = logical(a, 12, false);
    p.search = logical(a, 13, false);
    p.search_length = num(a, 14, 0);
    p.search_column = num(a, 15, 0);
    p.rows_per_record = num(a, 16, 1);
    p.help_topic = arg(a, 17);
    p.tab_action = arg(a, 18);
    p.dialog = logical(a, 19, false);
    return Value(EWIDTAB(p));
  });
  add("POMTAB", [](Args) { return Value(POMTAB()); });
  add("SZUKLIT", [](Args a) { return Value(SZUKLIT(num(a, 1, 0))); });
  add("ISE_F", [](Args) { return Value(ISE_F()); });
  add("ISINSCOPE", [](Args a) { return Value(ISINSCOPE(arg(a, 1))); });
  add("SCOPEHOME", [](Args a) { return Value(SCOPEHOME(arg(a, 1))); });
  add("MOUSEINLIST", [](Args a) {
    // The mouse position defaults to -1 when arguments 5 and 6 are not numbers.
    return Value(MOUSEINLIST(num(a, 1, 0), num(a, 2, 0), num(a, 3, 0), num(a, 4, 0), num(a, 5, -1), num(a, 6, -1)));
  });
  add("HITTEST", [](Args a) {
    return Value(HITTEST(num(a, 1, 0), num(a, 2, 0), num(a, 3, 0), num(a, 4, 0), num(a, 5, -1), num(a, 6, -1),
                         num(a, 7, 0), num(a, 8, 1)));
  });
  // The arrow cells default to the list's last or first row, right of it.
  add("MOUSEINDOWN", [](Args a) {
    // Both defaults are read from the variables at call time, so they follow the most recently
    // drawn list.
    int wkl = to_int(vars::get("X_WKL").number()), kk = to_int(vars::get("X_KK").number());
    return Value(MOUSEINDOWN(num(a, 1, -1), num(a, 2, -1), num(a, 3, wkl), num(a, 4, kk + 1)));
  });
  add("MOUSEINUP", [](Args a) {
    int wp = to_int(vars::get("X_WP").number()), kk = to_int(vars::get("X_KK").number());
    return Value(MOUSEINUP(num(a, 1, -1), num(a, 2, -1), num(a, 3, wp), num(a, 4, kk + 1)));
  });
  add("MOUSEINESC", [](Args a) { return Value(MOUSEINESC(num(a, 1, -1), num(a, 2, -1))); });

  // Field checks.
  add("NKONTRW", [](Args a) {
    return with_field(a, [&](FieldAccess& f) { return Value(NKONTRW(f, arg(a, 2), arg(a, 3))); });
  });
  add("NKONTRD", [](Args a) {
    return with_field(a, [&](FieldAccess& f) { return Value(NKONTRD(f, logical(a, 2, false), arg(a, 3), arg(a, 4))); });
  });
  add("NKONTRR", [](Args a) {
    return with_field(a, [&](FieldAccess& f) { return Value(NKONTRR(f, arg(a, 2), arg(a, 3), arg(a, 4))); });
  });
  add("VALIDFILE", [](Args a) {
    auto f = active_field();
    // With no active field the check passes (true), while NEWVALIDFILE below answers 0 instead.
    if (!f) return Value(true);
    return Value(VALIDFILE(*f, arg(a, 1), logical(a, 2, true), num(a, 3, 0)));
  });
  add("NEWVALIDFILE", [](Args a) {
    auto f = active_field();
    if (!f) return Value(0);
    return Value(NEWVALIDFILE(*f, arg(a, 1), logical(a, 2, true), num(a, 3, 0)));
  });
  add("XTYPE", [](Args a) { return Value(XTYPE(arg(a, 1), logical(a, 2, false))); });
  // Reach::Expressions is passed only here; every other entry takes the Reach::Program default.
  add("CHKGENFNAME", [](Args a) { return Value(CHKGENFNAME(arg(a, 1), arg(a, 2))); }, Reach::Expressions);

  // Look-up lists.
  add("MYDBLIST", [](Args a) { return Value(MYDBLIST(lookup_args(a, 1))); });
  add("MYDBCHOOSE", [](Args a) { return Value(MYDBCHOOSE(lookup_args(a, 1))); });
  add("MYDBSEARCH", [](Args a) {
    // Argument 1 is the field, so the look-up arguments start at 2; MYDBDEFAULT takes a default at
    // 2 and starts them at 3.
    return with_field(a, [&](FieldAccess& f) { return Value(MYDBSEARCH(f, lookup_args(a, 2))); });
  });
  add("MYDBDEFAULT", [](Args a) {
    return with_field(a, [&](FieldAccess& f) { return Value(MYDBDEFAULT(f, arg(a, 2), lookup_args(a, 3))); });
  });
  add("Ds_MYDBL", [](Args a) { return draw_lookup_line(a); });
}

}  // namespace kpr
