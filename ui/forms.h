// The form engine: every data entry of the system runs through READMODAL
// over a list of fields (BGet, ui/get.h). Controls (buttons, check boxes,
// radio buttons, drop-downs, combo boxes, static texts; ui/controls.h) are
// fields of the same class with their own reader.
//
// A form is an array of field values (make_get / new_get / ALERTGET /
// NORMALGET / BUTTONNEW). READMODAL draws the prompts, fields and
// descriptions, moves the operator from field to field, checks fields before
// and after entry and ends when the form is written (PgDn, Enter on the last
// field, an OK button) or abandoned (Esc, a cancel button).
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/console/console.h"
#include "platform/core/value.h"
#include "ui/forms/controls.h"
#include "ui/forms/get.h"

namespace kpr {

// The switches the engine reads (SET ESCAPE, SET CONFIRM, SET BELL, the
// insert mode and READEXIT).
struct FormSettings {
  bool escape = true;      // Esc leaves a form
  bool confirm = false;    // typing past the end does not leave the field
  bool bell = false;       // a tone when typing runs past the end
  bool insert = false;     // insert mode
  bool read_exit = false;  // Up on the first / Down on the last field leave the form
};
FormSettings& form_settings();

// Runs once; later calls do nothing.
void GETSYSPREPARE();

// NORMALGET: a field at the cursor; the name loses an alias prefix ("->")
// and a subscript ("["), is cut to 10 characters and upper-cased; the
// cursor moves right by the formatted value's width.
Value NORMALGET(Value block, std::string_view name, std::string picture = {}, Value post = {}, Value pre = {});
// ALERTGET: a field of a dialog form.
Value ALERTGET(Value block, std::string_view name, std::string picture = {}, Value pre = {}, Value post = {},
               Value prompt = {}, Value descript = {}, Value help_topic = {}, Value key_check = {}, int row = 0,
               int col = 0);
// GETCARGOPREPARE: makes sure the field's cargo holds an 11-element GetCargo
// and sets topic (default the field's name), help item nil, looked-up
// false, prompt and description (default ""), key check and value callback
// (nil unless blocks). Answers the field.
Value GETCARGOPREPARE(const Value& field, const Value& help_topic = {}, const Value& prompt = {},
                      const Value& descript = {}, const Value& key_check = {}, const Value& value_cb = {});

// READMODAL: runs the form; answers whether any field's value was assigned.
bool READMODAL(const Value& fields, int row_offset = 0, int col_offset = 0, bool validate_all = false);
// The exit state with which the last form ended (Escape when abandoned).
int last_form_exit_state();
// Called with the fields of every form READMODAL starts (nothing when
// empty); answers the observer it replaces. Tests list the forms' help
// topics through it.
using FormObserver = std::function<void(const Value& fields)>;
FormObserver observe_forms(FormObserver observer);

Value GETACTIVE();
Value GETACTIVE(const Value& field);
void SETNEXTPOS(int n);
Value GETFROMLIST(int n);
bool READEXIT(std::optional<bool> flag = std::nullopt);
bool READINSERT(std::optional<bool> flag = std::nullopt);
void READKILL();
bool UPDATED();
bool RANGECHECK(BGet& field, const Value& low, const Value& high);
void SETFORMAT(const Value& callback);  // __SETFORMAT

bool GETPREVALIDATE(BGet& field);
bool GETPOSTVALIDATE(BGet& field);
void GETAPPLYKEY(BGet& field, const Event& e);
void GETDOSETKEY(const Value& callback, BGet& field);
// The standard reader of plain fields.
void GETREADER(BGet& field);

// Internals the control readers share with the engine.
namespace form_engine {
bool validate_all();
// The running form's field under a mouse event (1-based), 0 when none.
int field_at_mouse();
// Asks the running form to go to field n next.
void request(int n);
// The running form's fields (nil outside forms).
Value fields();
bool kill_flag();
}  // namespace form_engine

// The five help texts the first form puts into the in-memory help store:
// {name, text} with lines separated by CR LF.
const std::vector<std::pair<std::string, std::string>>& form_help_texts();

// Puts the functions of the form engine and its controls into the
// function registry.
void register_form_functions();

}  // namespace kpr
