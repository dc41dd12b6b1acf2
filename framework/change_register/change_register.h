// The change register: who changed which field of which record, when, and
// from what to what, kept in "REJZMIA.dbf" of the installation directory.
// The register engines call it by name around their add, update and delete
// writes; it records only after its start-up (ZMIAINI) found the table, and
// only for the tables its three list files name (an empty list: all). The
// memo hook records whenever the table exists. Nothing here ever stops the
// operation that called it: a register that cannot be opened or written is
// skipped without a word.
#pragma once

#include <string>
#include <string_view>

#include "platform/core/value.h"

namespace kpr {

inline constexpr std::string_view kChangeRegisterFile = "REJZMIA.dbf";

// The start-up: on (and the lists read) when the table exists; false and
// off otherwise.
bool ZMIAINI();
// Before a write of kind "D" (add), "A" (update) or "K" (delete): the
// snapshot receives the current record's field values when the table is
// monitored for the kind. True while the register is on.
bool REJZMIA_START(Value& snapshot, std::string_view kind);
// After an update: {field name, old value, new value} for every field that
// differs from the snapshot is added to `changes`. True while on.
bool REJZMIA_END(const Value& snapshot, Value& changes);
// The rows: one per change for "A", one "DOPISANO" or "SKASOWANO" row for
// "D" or "K". True while on.
bool REJZMIA_ZAP(const Value& changes, std::string_view kind);
// The memo hook of tables 33, 34, 35 and 89; always true.
bool REJMEMO(int table_id, const Value& new_text);

// A value as the register writes it: text as it is, a number in 15
// characters with 4 decimals, a date in the current format, a logical "T"
// or "N", anything else empty.
std::string KONW(const Value& v);

// The record's identification for the register rows.
struct RecordIdentification {
  std::string symbol, mag, pozycja, extra, info;
};
// From the alias of the current work area and the table's file name (lower
// case, without its extension).
RecordIdentification WSTAWRZ(std::string_view alias, std::string_view file_name);

// The lower-case file name without extension of the table in an area.
std::string change_register_table_name(int area);

// The messages listing the monitored tables, and the register's viewer.
void LZBA();
void LZBD();
void LZBK();
void POKAZZMIA();

// The register's state back to the start (off, empty lists); for tests.
void reset_change_register();

void register_change_register_functions();

}  // namespace kpr
