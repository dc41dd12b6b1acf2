// The ledger: the module's entry and menus, its tables, parameters, column
// codes and year state, its batch directories.
#pragma once

#include "ledger/archive_years.h"
#include "ledger/batch_deletion.h"
#include "ledger/batch_directories.h"
#include "ledger/column_layout.h"
#include "ledger/layout_journal.h"

#include "ledger/column_masks.h"
#include "ledger/column_screens.h"
#include "ledger/ledger_codes.h"
#include "ledger/ledger_parameters.h"
#include "ledger/ledger_pickers.h"
#include "ledger/ledger_tables.h"
#include "ledger/menus.h"
#include "ledger/module_entry.h"
#include "ledger/posting.h"
#include "ledger/posting_journal.h"
#include "ledger/register_all.h"
#include "ledger/register_arithmetic.h"
#include "ledger/register_sums.h"
#include "ledger/tax_calculator.h"
#include "ledger/tax_tables.h"
#include "ledger/year_state.h"
