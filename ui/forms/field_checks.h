// Ready-made after-checks of form fields (not empty, unique in the table,
// present in the table, file name, type of an expression text) and the
// look-up lists that show the records whose key begins with a prefix and
// put the chosen record's value into the field.
//
// A check sees its field through FieldAccess, so that any field object can
// be checked: the form engine installs an adapter for its own fields; by
// name the field may also be a get/set block (called without an argument it
// reads, with one it writes) or a plain value.
#pragma once

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/core/value.h"

namespace kpr {

struct FieldAccess {
  std::function<Value()> get;
  std::function<void(const Value&)> set;
  std::string prompt;                // the field's prompt (look-up titles)
  std::optional<std::string> buffer; // the edited text; the value as text when missing
  std::optional<int> exit_key;       // the key that left the field; the last key when missing
  std::function<void()> end_form;    // ends the form (the state escape)
};

// Adapts a field object passed by name; answers false for values it does not
// know. The form engine installs one for its fields.
using FieldAdapter = std::function<bool(Value& field, FieldAccess& out)>;
void set_field_adapter(FieldAdapter adapter);
// The field a check made without a field argument (VALIDFILE) works on: the
// form engine's active field; none until one is installed.
using ActiveFieldProvider = std::function<std::optional<FieldAccess>()>;
void set_active_field_provider(ActiveFieldProvider provider);
// The active field; none without a form.
std::optional<FieldAccess> active_field();
// Installs both for the form engine's fields (BGet).
void install_form_field_checks();
// The access to a field argument: the adapter's, a get/set block's, or a
// plain value written back into the argument.
FieldAccess field_access(Value& field);

// The checks; each answers true to accept.
bool NKONTRW(FieldAccess& field, const Value& transform = {}, const Value& message = {});
// The value must not occur in another record of the current table: sought
// in the order given (a number) or scanned for with the key block.
bool NKONTRD(FieldAccess& field, bool new_record, const Value& order_or_key, const Value& transform = {});
// The value must exist in the current table.
bool NKONTRR(FieldAccess& field, const Value& order_or_key, const Value& transform = {}, const Value& message = {});
// A file name: mode 0 any, 1 must be creatable, 2 must exist. Messages stay
// on the status line.
bool VALIDFILE(FieldAccess& field, const Value& extension = {}, bool required = true, int mode = 0);
// The same silently: 0 ok, 1 empty but required, 2 wildcards, 3 cannot be
// created, 4 missing; mode 3 creates a missing file and keeps it.
int NEWVALIDFILE(FieldAccess& field, const Value& extension = {}, bool required = true, int mode = 0);
// The type letter of an expression text's value, "U" when it fails.
std::string XTYPE(const Value& text, bool messages = false);
// Every * ? / \ : " < > | replaced by the substitute's first character
// (default "_"); "" for a non-text or empty input.
std::string CHKGENFNAME(const Value& text, const Value& substitute = {});

// The look-up lists.
struct LookupArgs {
  Value display;       // block giving a record's line
  Value heading;
  Value order;
  Value prefix;        // text, or (MYDBSEARCH) a block giving the prefix
  Value title;
  Value summary;       // block called for every record of the scope
  Value summary_text;  // block giving the extra last row
  int search_length = 0;
  int search_column = 0;
  Value search_transform;
  bool list_always = false;
  Value option;
};
// Reads the arguments from position `first` (1-based) of a call.
LookupArgs lookup_args(std::span<Value> args, size_t first);

// MYDBLIST: 0 nothing chosen, 1 chosen, 2 a single record taken without a
// list, 3 nothing in scope.
int MYDBLIST(const LookupArgs& a);
bool MYDBSEARCH(FieldAccess& field, LookupArgs a);
bool MYDBDEFAULT(FieldAccess& field, const Value& value_block, LookupArgs a);
long MYDBCHOOSE(const LookupArgs& a);
// The line callback of the look-up lists ("Ds_MYDBL" by name): the display
// block's text at the row.
Value draw_lookup_line(std::span<Value> args);

}  // namespace kpr
