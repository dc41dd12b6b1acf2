// The chunked list: a long list kept as a list of chunks of at most 4,096
// entries, so that appending never copies the whole list.
#pragma once

#include <cstddef>

#include "platform/core/value.h"

namespace kpr {

inline constexpr size_t kChunkEntries = 4096;

// FINDFIRSTINDEX(list): the chunk (from 1) the next entry goes to; a new
// chunk when the last one is full, the first one when the list is empty.
size_t FINDFIRSTINDEX(Value& list);
void AADD2ARRAY(Value& list, const Value& entry);
size_t LEN2ARRAY(const Value& list);
// GET2ARRAY(list, position from 1): nil out of range.
Value GET2ARRAY(const Value& list, size_t position);
// ACOPY2ARRAY(list, target, start, count): entries start to start + count - 1
// into the target from its first element on (grown as needed).
void ACOPY2ARRAY(const Value& list, Value& target, size_t start, size_t count);
// AEVAL2ARRAY(list, closure): the closure with every entry and its position.
void AEVAL2ARRAY(const Value& list, const Value& closure);

void register_chunked_list_functions();

}  // namespace kpr
