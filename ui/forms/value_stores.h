// Two stores of values kept during a run: 49 numbered slots, whose contents
// are left behind in "LAST_TRC.CFG" when the program ends so that a support
// person can see what the last session traced, and a store of values by name
// that the register sessions share.
#pragma once

#include "platform/core/value.h"

namespace kpr {

// Numbered store. Slots are numbered from 1.
void TRACEINIT();
// Without a slot (slot < 1) the value goes to a new slot after the last;
// a slot beyond the end grows the store. Answers the slot used.
size_t TRACESET(Value value);
size_t TRACESET(size_t slot, Value value);
Value TRACEGET(size_t slot);
bool TRACEEXIST(size_t slot);
// The slots as an array (shared with the store).
Value trace_slots();
// Writes the slots to "LAST_TRC.CFG" in the current directory; false when
// the file could not be written (nothing half-written is left).
bool trace_write_last();

// Named store; names are matched exactly (same bytes, same length).
void TR35INIT();
void TR35SET(const Value& name, Value value);
Value TR35GET(const Value& name);
bool TR35EXIST(const Value& name);
void TR35CLEAR(const Value& name);

}  // namespace kpr
