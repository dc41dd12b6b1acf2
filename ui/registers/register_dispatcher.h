// The register dispatcher: the dictionary of registers (screens opened by a
// key) and of hot keys (functions bound to keys while a register is open),
// the loop that runs a register and every register the user moves to with a
// return stack of at most eight open registers and their positions, the
// special-functions menu, the generated key help and the names of keys.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/value.h"

namespace kpr {

// An entry: {action, label, level, condition, help topic}.
void EWGRADD(int key, const Value& action, const Value& label = {}, const Value& level = {},
             const Value& condition = {}, const Value& help_topic = {});
void HKEYADD(int key, const Value& action, const Value& label = {}, const Value& level = {},
             const Value& condition = {}, const Value& help_topic = {});
void EWGRCLEAR();
Value HKEYDEL(int key);
Value HKEYGET();   // the hot-key dictionary itself
Value EWGRGET();   // the register dictionary itself
Value GETHOTKEYS();  // deep copies
Value GETACTIONS();
// The common label width of both dictionaries.
size_t register_label_width();

// Runs the register of `key` and every register the user moves to.
Value EWGRDO(const Value& key, bool threaded = false);
// The entry of `key` in the dictionary may run now; says why not.
bool CONDRIGHT(int key, const Value& dictionary);
// Saves the running register's position into the top stack entry when
// choice is 9 and save is not false; always true.
bool ENDEWID(int choice, const Value& save = {});
// Restores the list register's saved position; true when one was used.
bool STARTGREWID();
// Binding and unbinding of the register keys and hot keys.
void SET_T();
void UNSET_T();
int EWGRMACTIONS();
Value EWGRAKTY();
void EWGRDESCRIPT(const Value& topic = {});
std::string FKEYDESC(const Value& key);
void OFF_MODI(const Value& level, const Value& items);
// Row of the current record in a list register window.
int POZYCJA();
// The same for a form window of `rows` records; `in_scope` tells whether the
// current record belongs to the form's list.
int F_POZYCJA(int top, int bottom, int rows, const std::function<bool()>& in_scope);

Value SS_AREA();
void SR_AREA(const Value& snapshot);

// The return stack, for the engines and tests.
int register_stack_depth();
Value register_stack_entry(int level1);  // 1 = bottom
bool ISACTIV(int key);
bool ISONTOP(int key);
Value SETIMAGE(const Value& entry);

// A register run in a window of its own keeps a return stack and hot keys
// of its own: while this lives the stack starts empty (a dispatcher loop
// run inside empties it when it ends) and the register's set-up adds its
// hot keys to the caller's; the caller's stack, hot keys and the state of
// its register come back when it goes, so that the caller's keys do not
// run the inner register's functions.
class OwnDispatcherState {
 public:
  OwnDispatcherState();
  ~OwnDispatcherState();
  OwnDispatcherState(const OwnDispatcherState&) = delete;
  OwnDispatcherState& operator=(const OwnDispatcherState&) = delete;

 private:
  std::vector<Value> stack_;
  Value hotkeys_;
  int depth_ = 0, next_key_ = 0;
  bool discard_ = true, form_running_ = false;
  std::function<void(Value&)> form_saver_;
};

// Kept for screens that change the dictionaries wholesale.
Value EWGRDEL(int key);
void HKEYSET(const Value& dictionary);
void EWGRSET(const Value& dictionary);
Value HKEYCHANGE(int key, int new_key, const Value& action, const Value& label, const Value& level,
                 const Value& help_topic);
Value EWGRCHANGE(int key, int new_key, const Value& action, const Value& label, const Value& level,
                 const Value& help_topic);
// One element of an entry (1 action, 2 label, 4 condition), or nil.
Value entry_element(const Value& dictionary, int key, int element);
// The entry's condition: an entry of fewer than four elements counts as
// true, a missing entry as false.
bool evaluate_condition(const Value& dictionary, int key);
// Header-table position of the top entry (elements 7, 8 and 10).
bool EWGRPROLOG();
void EWGREPILOG();

// The form register's images in the top entry. F_PGETIMAGE answers false
// when nothing was saved (the form engine then places the row itself);
// `part` becomes element 11 when a position was restored. The row of the
// form is set and read through SETPOSITION / GETPOSITION found by name.
bool F_PGETIMAGE(Value* part = nullptr);
bool F_NGETIMAGE();
bool F_PSETIMAGE();
void F_NSETIMAGEEPILOG();

// Whether the running register is a form register. The form engine sets
// it; the list engine clears it when it starts.
void set_form_register_running(bool on);
bool form_register_running();
// The form engine saves its own position (header and positions parts) into
// the top stack entry through this hook.
void set_form_position_saver(std::function<void(Value& entry)> saver);

// A single-choice box with no entry pre-selected; the chosen entry's
// number, 0 on Esc. Labels may be {label, selectable} pairs.
int choose_one(std::string_view title, const Value& labels);

// Whether the user's rights reach a level (USER_RIGHT found by name); 6
// is everybody.
bool level_allows(const Value& level);

void register_register_functions();

}  // namespace kpr
