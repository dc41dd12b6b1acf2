// The table engine: dBase III tables (DBF) with their memo files (DBT),
// NTX orders, work areas 1 to 255 under aliases, and the locks that let
// several workstations share the data.
//
// - work_area.h: work areas, records, orders, filters, relations, copies,
//   the field source of compiled expressions, the network-error flag;
// - dbf_file.h: one table file (structure, records, field values, locks);
// - byte_locks.h: the lock offsets shared with the family's other programs;
// - index_hold.h: an index file's name held while a new index is built for
//   it;
// - table_functions.h: RECNO(), EOF(), ALIAS()... for expression text.
#pragma once

#include "platform/table/byte_locks.h"
#include "platform/table/index_hold.h"
#include "platform/table/table_functions.h"
#include "platform/table/dbf_file.h"
#include "platform/table/work_area.h"
