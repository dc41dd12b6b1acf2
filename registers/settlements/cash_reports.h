// Cash reports and bank statements (RKASOWY): the report of a register for
// a date found or opened, a change of a report's turnover carried forward
// into the opening balances of all the register's later reports, the rate
// of a report's balance and the currency of a cash or bank register (KA).
// A report changes only while it and every later report of its register
// are locked, so the carried balances stay consistent between workstations.
#pragma once

#include <string>

#include "platform/core/value.h"

namespace kpr {

// RK1FIND: finds or opens the report of the register for the date (the
// first day of its month with month_start) and adds the amount to its
// debit or credit turnover and to the opening balance of every later
// report. Only a report that begins on that day is found; otherwise a new
// one begins then, with the closing balance of the register's report
// before it. On success the report is the current RKASOWY record and
// ident holds its IDENT.
bool RK1FIND(const std::string& register_code, Date date, Value& ident, bool debit, double amount,
             bool month_start = false);
// WYRAMODIFY: on the current RKASOWY record, a document's amount changed
// from old to new (rates for the system currency); message receives the
// reason of a refusal.
bool WYRAMODIFY(bool is_statement, const Value& debit, Date date, double old_amount, double new_amount,
                double old_rate, double new_rate, Value& message, bool allow_closed = false);
// MAXMINDOKDATE: {earliest, latest} date of the current report's documents;
// latest_record receives the record of the latest (0 when none).
Value MAXMINDOKDATE(Value& latest_record);
// SETRKKURS: the rate of the current report's closing balance.
double SETRKKURS();
void SETKURSWYPL();
// WALUTAKASY: currency and rate of a cash (else bank) register on a date.
bool WALUTAKASY(const std::string& register_code, Date date, Value& currency, Value& rate);

void register_cash_report_functions();

}  // namespace kpr
