// Form controls: push, OK and cancel buttons, check boxes, radio buttons,
// drop-down lists over an array or a table, combo boxes over a table and
// static texts. Each is a form field (BGet) whose GetCargo names its kind
// and action, read by the control reader instead of the field editor.
//
// "Variables" the controls read and set are value callbacks: a block that
// answers the value when called without arguments and assigns it when
// called with one (variable_block, cell_block in ui/get.h).
#pragma once

#include <string>
#include <string_view>

#include "platform/core/value.h"
#include "ui/forms/get.h"

namespace kpr {

// BUTTONNEW: a text label shows as "[label]", a block label as its result,
// anything else as "[UNKNOWN]". A static text (kind 7) refuses the focus
// unless a before-check is given and takes the colour "N/N" (the form's
// colour) unless one is given; a combo box (kind 6) edits with the picture.
Value BUTTONNEW(const Value& label, const Value& action = {}, const Value& help_topic = {}, int row = 0,
                int col = 0, int kind = button::Push, const Value& pre = {}, const Value& post = {},
                const Value& control_value = {}, const Value& colour = {}, const Value& picture = {});
// BUTTONOK: "OK"; its action sets the exit state to write, then calls the
// callback with the field. BUTTONCANCEL: "Przerwij", escape.
Value BUTTONOK(const Value& callback = {}, const Value& help_topic = {}, int row = 0, int col = 0,
               const Value& pre = {});
Value BUTTONCANCEL(const Value& callback = {}, const Value& help_topic = {}, int row = 0, int col = 0,
                   const Value& pre = {});
// The reader of every control.
void control_reader(BGet& field);
// WRITEDISPLAY: the value, or the result of calling it when it is a block.
Value WRITEDISPLAY(const Value& v);

// --- Drop-down list over an array: {labels, values, default index} --------
Value DDARNEW(int default_index = 0);
void DDARADD(const Value& list, const Value& label, const Value& value);
void DDARDEFAULT(const Value& list, int index);
int DDARPOSITION(const Value& value, const Value& list);
// "[" + label + "]" + "v"; sets the variable to the default entry's value
// when its value is not among the values.
std::string DDARDISPLAY(const Value& list, const Value& var);
std::string DDARDESC(const Value& list, const Value& value);
// Opens the list below the field (above it when it would pass the screen's
// last row); a choice sets the variable and the field's control value.
void DDAREDIT(BGet& field, const Value& list, const Value& var);

// --- Over the current work area ---------------------------------------------
// Orders are order numbers of the current area; prefix limits the records
// to those whose key (of the scope order) begins with it.
std::string DDDBDISPLAY(const Value& var, const Value& value_cb, const Value& display_cb, int value_order,
                        int scope_order, std::string_view prefix = {});
void DDDBEDIT(BGet& field, const Value& var, const Value& value_cb, const Value& display_cb, int value_order,
              int scope_order, std::string_view prefix = {});
// Moves at most n records within the records whose key begins with the
// prefix; answers the signed number moved.
long DDSKIP(long n, const Value& key_cb, std::string_view prefix = {});

struct ComboTable {
  Value var;          // the value callback of the variable
  Value value_cb;     // a record's value
  Value key_cb;       // a record's key as typed
  int value_order = 0;
  int scope_order = 0;
  int lookup_order = 0;  // 0: scan for the first record whose trimmed key equals the text
  int browse_order = 0;
  std::string prefix;
  bool strict = false;
  Value description_cb;
  Value not_in_list;     // default NOTINLIST
  bool prefix_in_lookup = false;
  Value columns;         // browse columns {{heading, expression, picture, ...}} (VANTBROWSE)
  std::string field_name;
};
// CBDBDISPLAY: key + "»" + " " + description.
std::string CBDBDISPLAY(const ComboTable& t);
// CBDBEDIT: while the field is being left, looks the typed key up; with
// exit state 0 (Tab), lets the operator pick a record in a browse of the
// columns. False refuses.
bool CBDBEDIT(BGet& field, const ComboTable& t);
// NOTINLIST: "Wartość spoza listy"; answers false.
bool NOTINLIST(const Value& field);

// The combo box marker between the edited key and the description.
inline constexpr std::string_view kComboMarker = "\xAF";  // "»" in code page 852

}  // namespace kpr
