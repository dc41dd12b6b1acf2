// The ledger: the module's entry and menus, its tables, parameters, column
// codes and year state at the top; by concept below it batches/, posting/,
// closes/, book/, columns/ and tax/.
#pragma once

#include "ledger/archive_years.h"
#include "ledger/batches/batch_deletion.h"
#include "ledger/batches/batch_directories.h"
#include "ledger/batches/batch_editor.h"
#include "ledger/book/book_print.h"
#include "ledger/closes/column_layout.h"
#include "ledger/columns/column_masks.h"
#include "ledger/columns/column_printouts.h"
#include "ledger/columns/column_screens.h"
#include "ledger/closes/layout_journal.h"
#include "ledger/ledger_codes.h"
#include "ledger/ledger_parameters.h"
#include "ledger/ledger_pickers.h"
#include "ledger/ledger_tables.h"
#include "ledger/menus.h"
#include "ledger/module_entry.h"
#include "ledger/posting/posting.h"
#include "ledger/posting/posting_journal.h"
#include "ledger/register_all.h"
#include "ledger/tax/register_arithmetic.h"
#include "ledger/tax/register_sums.h"
#include "ledger/tax/tax_calculator.h"
#include "ledger/tax/tax_tables.h"
#include "ledger/year_state.h"
