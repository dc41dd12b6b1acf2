// The archive: copies of the data groups of a data set kept in numbered
// volumes on a drive, and brought back from them.
#pragma once

#include "archive/archive_format.h"
#include "archive/archive_restore.h"
#include "archive/archive_store.h"

namespace kpr {

// Registers MODULEARCHIVE, MODULERESTORE and the archive's helpers by name.
void register_archive_functions();

}  // namespace kpr
