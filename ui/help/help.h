// Context help: every field, menu item and dialog names a topic whose hint
// line shows on the status line and whose text shows in a window on F1.
// Both come from the family's help table (work area 1), one record per
// topic and module, the common record (module 0) standing in when the
// module has none. Texts include other topics ("#" + the topic in 10
// characters) and texts of the in-memory help store ("$" + name).
// With the environment variable RMAKE set the author edits the help of an
// item (EDITHELP).
//
// The widgets reach these through ui/help_calls.h, by name.
#pragma once

#include <string>
#include <string_view>

#include "platform/core/value.h"

namespace kpr {

// The help switch: answers it and sets it when given a logical. It goes
// off for the rest of the run when the help table cannot be opened.
bool SETHELPING(const Value& flag = {});

// The in-memory help store.
void HLPINIT();
void HLPPUT(const Value& name, const Value& text);
void HLPDEL(const Value& name);
Value HLPGET(const Value& name);

// Positions the help table on the topic's record for the module, else on
// its common record; true when found.
bool FINDHELPRECORD(const Value& topic, int module);
// The help item {hint line, record number of the text or 0} of a topic
// for the current module, or nil; the table's current record is kept.
Value GETHELPITEM(const Value& topic);
// The hint line of an item ("" for nil).
std::string GETHELPLINE(const Value& item);
// The hint line on the status line (not inside dialog windows).
void DISPHELPLINE(const Value& item);
// The help text window; true when a text was shown.
bool DISPHELPTEXT(const Value& item);
// The text a help window shows for an item: includes and store texts
// expanded, soft line breaks removed ("" for an item without text).
std::string help_text_of(const Value& item);
// The authoring dialog; nothing happens unless RMAKE is set and not empty.
void EDITHELP(const Value& topic);

// The topic as the table keys it: alias prefix dropped, CR, LF and the
// bell character removed, padded to 10 and upper case.
std::string help_topic_key(std::string_view topic);

void register_help_functions();

}  // namespace kpr
