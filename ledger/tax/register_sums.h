// ledger/tax/: register arithmetic and sums, the income summary, the tax calculator, and the tax scale and definitions screens.
//
// Sums over the column register KSO and the inventory values of the book:
// the range sum with a value taken from each row, the value accessors, the
// row values of the current register row, the month sums per column class
// and a branch's share of a range.
#pragma once

#include <optional>
#include <string_view>

#include "ledger/tax/register_arithmetic.h"
#include "platform/core/value.h"

namespace kpr {

// The register's work area while it is open, else 0.
int register_area();

// The row of the register's current record.
RegisterRow current_register_row();

// The sum of `value` over the register rows of a range, the register's
// record restored; 0 when the register is not open.
Money register_sum(const CodeRange& range, const RowAccessor& value);
// The same over the ranges of a column class (MEMCHNGBK decides the costs).
Money class_sum(ColumnClass cls, const RowAccessor& value);
bool layout_changed();

// SUMYKSO: the block evaluated on each register row of the range (to
// defaults to from), the register selected during the walk.
double SUMYKSO(const Value& from, const Value& to, const Value& month, const Value& block);
// DODAJ: the walk from the current register row.
double DODAJ(std::string_view to, const Value& block);

// The accessors: blocks over the current row of the selected table.
Value DAJ_BOWN();
Value DAJ_BOMA();
Value DAJ_MIESWN(int month);
Value DAJ_MIESMA(int month);
Value DAJ_NARWN(int month);
Value DAJ_NARMA(int month);
Value DAJ_NARMIES(int month);
Value DAJ_SALDO(int month);

// Month sums per class.
double KPRPRZYCH(int month);
double KPRROZCH(int month);
double KPRINNE(int month);
double KPRREMANENT(int month);

// The book's inventory lines in code-and-month order; nothing when the book
// cannot be opened. The book is opened when closed and closed again; an
// open book keeps its record and order; the selected area comes back.
std::optional<std::vector<InventoryLine>> book_inventory_lines();
// KPRGET2REM over the months up to `up_to_month` (all when not given).
InventoryPair read_inventory(std::optional<int> up_to_month = {});
// KPRREMPOCZ: the first inventory line of the book in code order.
Money first_inventory(unsigned* record);

// SUMPRZ: debit turnovers of months 1 to m over a range, the share taken.
Money SUMPRZ(std::string_view from, std::string_view to, int month, double percent);

void register_register_sum_functions();

}  // namespace kpr
