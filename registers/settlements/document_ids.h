// Document ids of the settlement documents: five bytes, a base-128 number
// with the first byte most significant, never holding a blank or a quote
// character. Five zero bytes mean "no document". IDOBR holds one record per
// id given out; the id of a new document is serialised between workstations
// by locking the IDOBR record with the highest id while the next is written.
#pragma once

#include <string>
#include <string_view>

#include "platform/core/value.h"

namespace kpr {

inline constexpr size_t kIdLength = 5;
inline std::string no_document_id() { return std::string(kIdLength, '\0'); }

// The id after the given one (pure: no table involved).
std::string next_document_id(std::string_view id);
// NEXTDOKID: the id after the given one; nil with "Nie udało się
// wygenerować identyfikatora." when IDOBR is not open.
Value NEXTDOKID(const Value& id);
// KONWERTID: the id as a number.
double KONWERTID(std::string_view id);

// DO_NEW: a new id in IDOBR and a new DOBR record with it (DOBR opened
// when it is not open); the DOBR record is left current and locked and
// committed unless no_commit.
bool DO_NEW(bool no_commit = false);
bool ADDIDOBR(std::string_view id);
bool DELIDOBR(std::string_view id);
// ISARC: the installation works on archive data.
bool ISARC();
// REBUILDID: 1 in archive mode; else IDOBR refilled from DOBR, then with
// the check 2 when the ids disagree, else 0.
int REBUILDID(const Value& definition = {}, bool check = false);
bool OBSPRCHECKID();
void UPGR440();

void register_document_id_functions();

}  // namespace kpr
