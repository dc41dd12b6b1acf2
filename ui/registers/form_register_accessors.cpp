// The form register's accessors: the running register's parts, windows,
// scopes, field lists and flags, read and replaced by the screens' hooks.
#include <cmath>

#include "platform/core/functions.h"
#include "platform/core/variables.h"
#include "ui/registers/form_register.h"
#include "ui/registers/register_dispatcher.h"

namespace kpr {

using namespace form_register;

// --- Accessors -----------------------------------------------------------------------

bool GETNFORM() { return form_register_running(); }
// Flips the running flag that GETNFORM reads and answers its earlier state; the argument is taken
// as a logical whatever its type.
bool SETNFORM(const Value& flag) {
  bool old = form_register_running();
  set_form_register_running(flag.logical());
  return old;
}
int GETPAREA() { return positions().area; }
// The positions part's area changes only for a number, truncated by to_int; any other argument,
// nil included, leaves it, so SETPAREA() with no argument works as a getter. SETNAREA follows the
// same rule for the header part.
int SETPAREA(const Value& area) {
  int old = positions().area;
  if (area.is_number()) positions().area = to_int(area.number());
  return old;
}
int GETNAREA() { return header().area; }
int SETNAREA(const Value& area) {
  int old = header().area;
  if (area.is_number()) header().area = to_int(area.number());
  return old;
}
// Reads the flag from now(), which answers a blank instance when no register runs; a blank
// Instance starts with slave true.
bool GETSLAVEAREA() { return now().slave; }

namespace {
// Answers a deep copy of the field list taken before any change, so the caller gets no alias of
// the part's list. An array argument replaces the list with its own deep copy, and anything else
// leaves the list as it is.
Value cargo_swap(Value& list, const Value& with) {
  Value old = deep_copy(list);
  if (with.is_array()) list = deep_copy(with);
  return old;
}
}  // namespace

// The GET and SET forms both go through cargo_swap, so GETCARGO given an array also replaces the
// list, and SETCARGO given none only reads it. The plain forms follow the active part, which F2
// switches; the P and N forms always name the positions and header parts.
Value GETCARGO(const Value& list) { return cargo_swap(active().fields, list); }
Value GETCARGOP(const Value& list) { return cargo_swap(positions().fields, list); }
Value GETCARGON(const Value& list) { return cargo_swap(header().fields, list); }
Value SETCARGO(const Value& list) { return cargo_swap(active().fields, list); }
Value SETCARGOP(const Value& list) { return cargo_swap(positions().fields, list); }
Value SETCARGON(const Value& list) { return cargo_swap(header().fields, list); }

// Changes the flag only for a logical argument; a number or nil leaves it and just answers it.
// SETSTDPRINT below keeps the same rule.
bool SETREFRESH(const Value& flag) {
  bool old = now().refresh;
  if (flag.is_logical()) now().refresh = flag.logical();
  return old;
}
bool GETSTDPRINT() { return now().std_print; }
bool SETSTDPRINT(const Value& flag) {
  bool old = now().std_print;
  if (flag.is_logical()) now().std_print = flag.logical();
  return old;
}

namespace {
// Only a block replaces a scope. The old value is answered as is, with no deep copy, unlike the
// field lists.
Value scope_swap(Value& scope, const Value& with) {
  Value old = scope;
  if (with.is_block()) scope = with;
  return old;
}
}  // namespace

// With no register running, the scope is kept in the variable S_F, so a screen can set it before
// NFORM; any non-nil value is stored there, not only a block. While a register runs, it is the
// active part's scope and only a block replaces it.
Value SETS_F(const Value& scope) {
  if (!running()) {
    Value old = vars::get("S_F");
    if (!scope.is_nil()) vars::set("S_F", scope);
    return old;
  }
  return scope_swap(active().scope, scope);
}
Value GETS_F() { return running() ? active().scope : vars::get("S_F"); }
// These have no variable fallback: they read and replace the parts of whatever now() answers,
// running or not.
Value SETS_FN(const Value& scope) { return scope_swap(header().scope, scope); }
Value GETS_FN() { return header().scope; }
Value SETS_FP(const Value& scope) { return scope_swap(positions().scope, scope); }
Value GETS_FP() { return positions().scope; }

namespace {
// A rectangle is the array {top, left, bottom, right}.
Value rect_of(const Part& p) { return make_array({Value(p.top), Value(p.left), Value(p.bottom), Value(p.right)}); }
// Each edge changes only where the array holds a number at that position, so {nil, nil, 20} moves
// just the bottom to 20. Records per window and the last row are recomputed after any array, even
// one that changed nothing.
Value rect_swap(Part& p, const Value& r) {
  Value old = rect_of(p);
  if (r.is_array()) {
    int* edges[] = {&p.top, &p.left, &p.bottom, &p.right};
    for (size_t i = 0; i < 4; ++i)
      if (at(r, i + 1).is_number()) *edges[i] = to_int(at(r, i + 1).number());
    compute_geometry(p);
  }
  return old;
}
}  // namespace

Value GETXY() { return rect_of(active()); }
Value SETXY(const Value& rect) { return rect_swap(active(), rect); }
Value GETXYP() { return rect_of(positions()); }
Value SETXYP(const Value& rect) { return rect_swap(positions(), rect); }
Value GETXYN() { return rect_of(header()); }
Value SETXYN(const Value& rect) { return rect_swap(header(), rect); }
// Records per window as compute_geometry last set them; SETXY, SETXYP and SETXYN refresh them.
int GETXIL() { return active().per_window; }
int GETXILP() { return positions().per_window; }
int GETXILN() { return header().per_window; }
// Sets the active part's record row without moving the record pointer or redrawing; a non-number
// only reads the row.
int SETPOSITION(const Value& row) {
  int old = active().row;
  if (row.is_number()) active().row = to_int(row.number());
  return old;
}
int GETPOSITION() { return active().row; }
// True for a number that stays positive after rounding to four decimals: 0.00005 times 10000 is
// 0.5, which rounds to 1, so true; 0.00004 gives 0, so false. Negatives and non-numbers are false.
bool ISGZNUM(const Value& x) { return x.is_number() && std::round(x.number() * 10000) > 0; }

namespace form_register {

// Each accessor becomes a script function; arg(a, 1) is the first script argument. SETPCARGO and
// SETNCARGO are second names for SETCARGOP and SETCARGON.
void register_accessor_functions() {
  using Args = std::span<Value>;
  auto add = [](std::string_view n, NativeFn f) { functions::add(n, std::move(f)); };
  add("GETNFORM", [](Args) { return Value(GETNFORM()); });
  add("SETNFORM", [](Args a) { return Value(SETNFORM(arg(a, 1))); });
  add("GETPAREA", [](Args) { return Value(GETPAREA()); });
  add("SETPAREA", [](Args a) { return Value(SETPAREA(arg(a, 1))); });
  add("GETNAREA", [](Args) { return Value(GETNAREA()); });
  add("SETNAREA", [](Args a) { return Value(SETNAREA(arg(a, 1))); });
  add("GETSLAVEAREA", [](Args) { return Value(GETSLAVEAREA()); });
  add("GETCARGO", [](Args a) { return GETCARGO(arg(a, 1)); });
  add("GETCARGOP", [](Args a) { return GETCARGOP(arg(a, 1)); });
  add("GETCARGON", [](Args a) { return GETCARGON(arg(a, 1)); });
  add("SETCARGO", [](Args a) { return SETCARGO(arg(a, 1)); });
  add("SETCARGOP", [](Args a) { return SETCARGOP(arg(a, 1)); });
  add("SETPCARGO", [](Args a) { return SETCARGOP(arg(a, 1)); });
  add("SETCARGON", [](Args a) { return SETCARGON(arg(a, 1)); });
  add("SETNCARGO", [](Args a) { return SETCARGON(arg(a, 1)); });
  add("SETREFRESH", [](Args a) { return Value(SETREFRESH(arg(a, 1))); });
  add("GETSTDPRINT", [](Args) { return Value(GETSTDPRINT()); });
  add("SETSTDPRINT", [](Args a) { return Value(SETSTDPRINT(arg(a, 1))); });
  add("SETS_F", [](Args a) { return SETS_F(arg(a, 1)); });
  add("GETS_F", [](Args) { return GETS_F(); });
  add("SETS_FN", [](Args a) { return SETS_FN(arg(a, 1)); });
  add("GETS_FN", [](Args) { return GETS_FN(); });
  add("SETS_FP", [](Args a) { return SETS_FP(arg(a, 1)); });
  add("GETS_FP", [](Args) { return GETS_FP(); });
  add("GETXY", [](Args) { return GETXY(); });
  add("SETXY", [](Args a) { return SETXY(arg(a, 1)); });
  add("GETXYP", [](Args) { return GETXYP(); });
  add("SETXYP", [](Args a) { return SETXYP(arg(a, 1)); });
  add("GETXYN", [](Args) { return GETXYN(); });
  add("SETXYN", [](Args a) { return SETXYN(arg(a, 1)); });
  add("GETXIL", [](Args) { return Value(GETXIL()); });
  add("GETXILP", [](Args) { return Value(GETXILP()); });
  add("GETXILN", [](Args) { return Value(GETXILN()); });
  // Only the top and bottom edges of the active, positions and header parts, with no setters of
  // their own; SETXY, SETXYP and SETXYN change them.
  add("GETXWP", [](Args) { return Value(active().top); });
  add("GETXWK", [](Args) { return Value(active().bottom); });
  add("GETXWPP", [](Args) { return Value(positions().top); });
  add("GETXWKP", [](Args) { return Value(positions().bottom); });
  add("GETXWPN", [](Args) { return Value(header().top); });
  add("GETXWKN", [](Args) { return Value(header().bottom); });
  add("SETPOSITION", [](Args a) { return Value(SETPOSITION(arg(a, 1))); });
  add("GETPOSITION", [](Args) { return Value(GETPOSITION()); });
  add("ISGZNUM", [](Args a) { return Value(ISGZNUM(arg(a, 1))); });
}

}  // namespace form_register

}  // namespace kpr
