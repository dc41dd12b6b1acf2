// What an index key or condition reads of a record, found from its text.
//
// A change of a record moves its keys only where a field the key reads
// changed; and most keys are plain joins of character fields and DTOS() of
// date fields, which are the record's bytes themselves. Both are told from
// the text, conservatively: any name that is not a field of the table, any
// alias, assignment, block or function outside a short list of functions
// that depend on their arguments alone makes the text "reads anything", and
// the caller evaluates it as before.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/table/dbf_file.h"

namespace kpr::table {

// Bytes of a record (the delete flag is byte 0).
struct ByteRange {
  uint32_t at = 0;
  uint32_t width = 0;
};

// The record bytes the text reads; none when it may read anything else.
std::optional<std::vector<ByteRange>> bytes_read_by(std::string_view text, const std::vector<FieldInfo>& fields);

// A key that is a join of character fields and DTOS() of date fields
// (a date field alone counts as its DTOS(), as index keys take it), in
// the order of the join.
struct KeyPart {
  ByteRange bytes;
  bool date = false;
};
std::optional<std::vector<KeyPart>> key_from_bytes(std::string_view text, const std::vector<FieldInfo>& fields);

// The key such a plan gives for a record, blank-padded or cut to size:
// into out, or appended to what out holds.
void key_of_record(const std::vector<KeyPart>& plan, const char* record, size_t key_size, std::string& out);
void append_key_of_record(const std::vector<KeyPart>& plan, const char* record, size_t key_size, std::string& out);
// A key of the plan made again in place for a record whose bytes changed
// only within `changed`: the parts reading those bytes alone.
void patch_key_of_record(const std::vector<KeyPart>& plan, const char* record, size_t key_size, char* key,
                         ByteRange changed);

}  // namespace kpr::table
