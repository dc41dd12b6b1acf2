// The form register: one table shown as a list of records (or as one record
// card) in a window, optionally paired with a second table, the header
// part, in its own window; the positions part is then scoped by the current
// header record. Both parts share one command bar ("Szukaj", "Następny",
// "Poprzedni", "Dopisz", "Aktualizuj", "Kasuj", "Różne", "Wydrukuj",
// "F-spec", "Zakończ"); F2 moves the focus between them.
//
// Everything the engine does is a numbered event with three replaceable
// closures: prolog, action, epilog. A screen replaces the hooks it needs
// with BLCHANGE before NFORM; NFORM takes the hooks prepared for it and
// CLEARBLOCK puts the defaults back when it returns. BLCHANGE always
// prepares the next NFORM, also while one runs: a screen opened from a hot
// key sets up its own register without touching the running one's hooks. A prolog vetoes the
// action by setting its "ok" argument to false; arguments are passed by
// reference (the closure's argument span is read back).
//
// Each running NFORM keeps its state in its own instance; a form register
// opened from a hot key inside another one leaves the outer one intact and
// the outer instance is current again when the inner one returns.
#pragma once

#include <array>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/value.h"

namespace kpr {

// Event ids.
namespace form_event {
inline constexpr int Open = 1, Assign = 2, Load = 4, Current = 5, Draw = 6, Display = 7, SupDisplay = 8, Get = 9,
                     Next = 10, Previous = 11, Append = 12, Update = 13, Replace = 14, Delete = 15, Home = 16,
                     End = 17, Image = 18, Close = 19, HeaderRedisplay = 20, Switch = 21, LineUp = 22,
                     LineDown = 23, InnerSwitch = 24, Redisplay = 25, Print = 26, Find = 27, Miscellaneous = 28,
                     Group = 29, Filter = 30, Order = 31, GetTrace = 32, SetTrace = 33;
inline constexpr int Count = 34;
}  // namespace form_event

// A form field: {value, display closure, replace closure, label, picture,
// row offset, column, table field name, valid closure, when closure}.
enum FormFieldItem {
  kFfValue = 1,
  kFfDisplay = 2,
  kFfReplace = 3,
  kFfLabel = 4,
  kFfPicture = 5,
  kFfRow = 6,
  kFfColumn = 7,
  kFfName = 8,
  kFfValid = 9,
  kFfWhen = 10,
  kFfSize = 10
};
// A field over a table field at a column (row offset 0, no label).
Value form_field(std::string_view name, int column, std::string_view picture = {}, int row_offset = 0,
                 std::string_view label = {});

// NFORM: the 24 positional arguments (1-based, as the registry passes them).
Value NFORM(std::span<Value> args);

// BLCHANGE(event, prolog, action, epilog); the second argument may be an
// array {prolog, action, epilog}. Answers the previous hooks, nil for a
// number that is no event id.
Value BLCHANGE(const Value& event, const Value& prolog = {}, const Value& action = {}, const Value& epilog = {});
void CLEARBLOCK();

// Runs an event of the running form register: `args` are the prolog's
// arguments (ok included where the event has one); answers ok.
bool run_form_event(int id, std::vector<Value>& args);

// Exit mode: 0 after "Zakończ", 1 Esc or the exit event, 2 leaving to
// another register, 3 before the dispatcher's first register; -1 never set.
bool SETEXIT(const Value& mode);
int GETEXIT();

// The accessors; each answers the old value.
bool GETNFORM();
bool SETNFORM(const Value& flag);
int GETPAREA();
int SETPAREA(const Value& area);
int GETNAREA();
int SETNAREA(const Value& area);
bool GETSLAVEAREA();
Value GETCARGO(const Value& list = {});
Value GETCARGOP(const Value& list = {});
Value GETCARGON(const Value& list = {});
Value SETCARGO(const Value& list);
Value SETCARGOP(const Value& list);
Value SETCARGON(const Value& list);
bool SETREFRESH(const Value& flag);
bool GETSTDPRINT();
bool SETSTDPRINT(const Value& flag);
Value SETS_F(const Value& scope);
Value GETS_F();
Value SETS_FN(const Value& scope);
Value GETS_FN();
Value SETS_FP(const Value& scope);
Value GETS_FP();
Value GETXY();
Value SETXY(const Value& rect);
Value GETXYP();
Value SETXYP(const Value& rect);
Value GETXYN();
Value SETXYN(const Value& rect);
int GETXIL();
int GETXILP();
int GETXILN();
int SETPOSITION(const Value& row);
int GETPOSITION();
bool ISGZNUM(const Value& x);

// --- Navigation, commands and the command bar ---------------------------------

// Moves n records within a scope; the signed number moved.
long F_SKIP(const Value& n, const Value& scope);
bool F_ISINSCOPE(const Value& scope);
bool F_SCOPEHOME(const Value& scope);
bool F_LUP(bool scroll = true);
bool F_LDOWN(bool scroll = true);
void F_DPHOME();
void F_DPEND();
void F_DPDN();
void F_DPUP();
void FRM_NUP(int n);
void FRM_NDOWN(int n);
// To the last record of the active scope; the new row.
int F_SKEND(int row, int rows);
void F_FRMZAPL();
void F_FRMZGAS();
// The row where a new record's form opens (the window scrolls when full).
int GETGETPOS();
// The command bar; the item number in `labels`, 0 for Esc, or a movement
// code (11 up, 12 down, 13 Home, 14 End, 17 PgDn, 18 PgUp, 19 F2, 20/21
// mouse above/below, 23 leave, 99 a bound key ran).
int EWCHOICE(int row, int first_column, int gap, const Value& labels, int last_chosen, int current,
             const Value& help_topics);
int DELMENU(int n);
int RESTMENU(int n);
Value PUTMENU(int n, const Value& label);

// --- Print ---------------------------------------------------------------------

// Runs the closures (one or a list) that print; with preview the output
// goes to a temporary print file shown in the text viewer. The sum of the
// results, -1 when the temporary file cannot be prepared or when the user
// stopped the print before anything was printed.
long CALLPRINT(const Value& closures, bool preview);
// The standard register print of the positions part; the lines printed.
long F_FRMSTDPRINT(bool ok, bool preview);
// The name CALLPRINT takes for its print file in the current directory.
std::string callprint_file_name();

void register_form_register_functions();

// --- Internals shared by the engine's files --------------------------------------

namespace form_register {

struct Part {
  int top = 0, left = 0, bottom = 0, right = 0;
  Value table;
  int order = 1;
  int area = 0;
  Value scope;  // a closure
  bool reuse = true, repeat = true;
  int rows_per_record = 0, per_window = 0, last_row = 0, drawn = 0, row = 0;
  Value fields = Value::array();
  std::string arrow_top, arrow_bottom;
};

struct Hooks {
  Value prolog, action, epilog;
};

struct Instance {
  std::array<Part, 2> parts;  // 0 positions, 1 header
  int active = 0;
  bool has_header = false;
  bool refresh = false, std_print = false, menu_changed = false, slave = true;
  int valid = 0;
  int mouse_distance = 0;
  Value help_topics, free_rect;
  std::array<Hooks, form_event::Count> hooks;
  int command = 1;
  Value menu_state;  // the bar's visible item count, for redraws
};

// The running instance, or a blank one when none runs.
Instance& now();
bool running();
Part& active();
Part& positions();
Part& header();
bool header_active();
// Selects the area of a part.
void select_part(const Part& p);
// Records per window and the last row from the window and rows per record.
void compute_geometry(Part& p);
// The screen row of a record row of the active part.
int screen_row(const Part& p, int row);
// The current record belongs to the active scope (not at the ends).
bool in_scope();
bool in_scope(const Part& p);
// The default hook table.
const std::array<Hooks, form_event::Count>& default_hooks();
// The action of an event as a block taking its action arguments.
Value default_action(int id);
// Event runners with the arguments of the active part.
bool fire(int id);                          // (main, fields, ok)
bool fire_row(int id, int row);             // (main, row, fields, ok)
void load_values();                         // action of event 5
void redisplay();                           // action of event 25
void inner_exchange();                      // action of event 21 through event 24
bool main_selected();
void arrows(Part& p);
void warn_end();
void warn_begin();
// Default actions living in the navigation file.
Value action_next(std::span<Value> a);
Value action_previous(std::span<Value> a);
Value action_append(std::span<Value> a);
Value action_update(std::span<Value> a);
Value action_delete(std::span<Value> a);
Value action_home(std::span<Value> a);
Value action_end(std::span<Value> a);
Value action_redisplay(std::span<Value> a);
Value action_switch(std::span<Value> a);
Value action_find(std::span<Value> a);
Value action_miscellaneous(std::span<Value> a);
Value action_group(std::span<Value> a);
Value action_filter(std::span<Value> a);
Value action_order(std::span<Value> a);
Value action_print(std::span<Value> a);
// The commands of the command loop.
void command_next(bool forward);
void focus_change();
// Fits the header window around the rectangle the positions part needs.
void F_USTWSP(Part& h, const Value& rect);
void header_moved_rescope();
// The value a scope gives for the current record; a blank one is all records.
Value scope_value(const Value& scope);
bool blank_text(const Value& v);
// Runs f with another part active and its area selected for the time.
void with_part(int index, const std::function<void()>& f);
// The positions part to the first record of its scope, row 0; redrawn (and
// Home run there) when asked.
void positions_to_scope_start(bool redraw);
void register_navigation_functions();
void register_accessor_functions();
void register_command_bar_functions();
void register_print_functions();

}  // namespace form_register

}  // namespace kpr
