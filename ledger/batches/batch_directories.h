// ledger/batches/: batch kinds and directories, the batch editor with its dialogs and data, and batch deletion.
//
// Where batches live: the batch kinds (named batch directories of the
// ledger's PATHDEF table), the choice of a batch directory, the check that
// no batch waits unposted, the current batch directory of one operation and
// the working table of posting-order headers kept beside a batch's lines.
//
// A batch is a directory (ending in "\") holding "PACZKA.DBF" with its
// indexes and the batch file "PACZKA.MEM" (PACZ_NR, PACZ_MCKS, saved always
// with the pattern "pacz_*").
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/core/value.h"

namespace kpr {

// The work area and file of the posting-order header table.
inline constexpr int kHeaderArea = 251;
inline constexpr std::string_view kHeaderAlias = "DOWOD";
inline constexpr std::string_view kBatchLinesFile = "PACZKA.DBF";
inline constexpr std::string_view kBatchKindType = "PACZ ";

// One batch kind: its name, its directory and whether a batch waiting there
// must be posted before the month can be closed.
struct BatchKind {
  std::string name, path;
  bool must = false;
};

// MAKEPPK: the batch kinds sorted by name; empty when the table cannot be
// opened. The selected work area is kept.
std::vector<BatchKind> MAKEPPK();
// True when the directory holds a batch's lines ("PACZKA.DBF").
bool batch_waits(std::string_view directory);
// True for a path on the floppy drives "A:" and "B:".
bool floppy_path(std::string_view path);

// CHOSEPPK: the operator picks a batch kind, a floppy or a typed directory;
// the chosen directory (trimmed; a typed one ends in "\"), also left in the
// named variable IN, or nil after Esc.
Value CHOSEPPK(const Value& default_path = {});
// CONTROLPPK: true when no batch waits in a must-post directory (in any
// directory with `all`); otherwise the waiting kinds are listed under
// "Niedokończone przetwarzanie paczek!" and the answer is false.
bool CONTROLPPK(bool all = false);

// The current batch directory of the operation that runs; nil at start.
Value SETDIRPACZ();
Value GETDIRPACZ();
Value PUTDIRPACZ(const Value& directory);

// The definition of the header table DOWOD in a batch directory.
Value header_table_definition(const std::string& directory);
// OPENDOW_PK: opens (with "A" and "P" in the mode creates silently) the
// header table exclusively in the directory given, else the current batch
// directory; with `build`, an empty table gets one header per run of a
// posting-order number in the open batch lines' current order. Whether it is
// open.
bool OPENDOW_PK(const Value& mode = {}, const Value& directory = {}, bool build = false);

// MODIPPK: the batch kinds screen; answers false.
bool MODIPPK();
// DRUKPP: the print of the batch kinds (preview or print); the lines
// printed.
long DRUKPP(bool preview);

void register_batch_directory_functions();
// The current batch directory back to nil; for tests.
void reset_batch_directory();

}  // namespace kpr
