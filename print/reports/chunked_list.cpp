/*
 * Free functions over the chunked list: an array whose elements are arrays of at most
 * kChunkEntries entries. A position counted from 1 maps to chunk (p - 1) / 4096 and entry (p - 1)
 * % 4096, so reading relies on every chunk except the last being full. FINDFIRSTINDEX guarantees a
 * chunk with room, and AADD2ARRAY appends through it. register_chunked_list_functions exposes them
 * by name and fills in missing arguments.
 */
#include "print/reports/chunked_list.h"

#include <algorithm>

#include "platform/core/functions.h"

namespace kpr {

size_t FINDFIRSTINDEX(Value& list) {
  // Any non-array list is replaced by an empty one before chunks are added.
  if (!list.is_array()) list = Value::array();
  Array& chunks = list.arr();
  if (chunks.empty() || !chunks.back().is_array() || chunks.back().arr().size() >= kChunkEntries) {
    Value chunk = Value::array();
    chunk.arr().reserve(64);
    chunks.push_back(chunk);
  }
  return chunks.size();
}

void AADD2ARRAY(Value& list, const Value& entry) {
  const size_t chunk = FINDFIRSTINDEX(list);
  list.arr()[chunk - 1].arr().push_back(entry);
}

size_t LEN2ARRAY(const Value& list) {
  if (!list.is_array() || list.arr().empty()) return 0;
  const Value& last = list.arr().back();
  // Three chunks whose last holds 10 entries give 2 * 4096 + 10 = 8202.
  return (list.arr().size() - 1) * kChunkEntries + (last.is_array() ? last.arr().size() : 0);
}

Value GET2ARRAY(const Value& list, size_t position) {
  if (position == 0 || !list.is_array()) return {};
  // Position 4097 gives chunk 1, entry 0: the first entry of the second chunk.
  const size_t chunk = (position - 1) / kChunkEntries, entry = (position - 1) % kChunkEntries;
  if (chunk >= list.arr().size() || !list.arr()[chunk].is_array()) return {};
  const Array& c = list.arr()[chunk].arr();
  return entry < c.size() ? c[entry] : Value();
}

void ACOPY2ARRAY(const Value& list, Value& target, size_t start, size_t count) {
  if (!target.is_array()) target = Value::array();
  const size_t length = LEN2ARRAY(list);
  if (start == 0) start = 1;
  if (start > length) return;
  // Length 10, start 8, count 5 gives count 3; the target only grows, so its elements past count
  // keep their old values.
  count = std::min(count, length - start + 1);
  Array& t = target.arr();
  if (t.size() < count) t.resize(count);
  for (size_t i = 0; i < count; ++i) t[i] = GET2ARRAY(list, start + i);
}

void AEVAL2ARRAY(const Value& list, const Value& closure) {
  if (!list.is_array() || !closure.is_block()) return;
  size_t position = 0;
  for (const Value& chunk : list.arr()) {
    if (!chunk.is_array()) continue;
    // Positions run across chunks; non-array chunks are skipped and not counted.
    for (const Value& entry : chunk.arr()) closure(entry, Value(double(++position)));
  }
}

void register_chunked_list_functions() {
  functions::add("FINDFIRSTINDEX", [](std::span<Value> a) -> Value {
    if (a.empty()) return Value(0);
    return Value(double(FINDFIRSTINDEX(a[0])));
  });
  functions::add("AADD2ARRAY", [](std::span<Value> a) -> Value {
    if (a.empty()) return {};
    AADD2ARRAY(a[0], arg(a, 2));
    // Answers the entry that was appended, or nil when only the list was given.
    return arg(a, 2);
  });
  functions::add("LEN2ARRAY", [](std::span<Value> a) -> Value { return Value(double(LEN2ARRAY(arg(a, 1)))); });
  functions::add("GET2ARRAY", [](std::span<Value> a) -> Value {
    const double p = arg(a, 2).number();
    // Positions below 1 become 0 and so answer nil; fractional ones are truncated, 2.7 reading
    // entry 2.
    return GET2ARRAY(arg(a, 1), p >= 1 ? size_t(p) : 0);
  });
  functions::add("ACOPY2ARRAY", [](std::span<Value> a) -> Value {
    if (a.size() < 2) return {};
    // Start defaults to 1 and count to the whole length; the target is the second argument, filled
    // and returned.
    const double start = arg(a, 3).is_number() ? arg(a, 3).number() : 1;
    const double count = arg(a, 4).is_number() ? arg(a, 4).number() : double(LEN2ARRAY(arg(a, 1)));
    ACOPY2ARRAY(arg(a, 1), a[1], start >= 1 ? size_t(start) : 1, count > 0 ? size_t(count) : 0);
    return a[1];
  });
  functions::add("AEVAL2ARRAY", [](std::span<Value> a) -> Value {
    AEVAL2ARRAY(arg(a, 1), arg(a, 2));
    return arg(a, 1);
  });
}

}  // namespace kpr
