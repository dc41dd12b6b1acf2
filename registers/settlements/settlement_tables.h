// The tables of the settlement documents as entries of the table
// dictionary: invoices, cash and bank documents and interest notes with
// their ids (DOBR, IDOBR), the payments between them (DZAP), the cash
// reports and bank statements (RKASOWY), the cash and bank registers (KA)
// and their neighbours.
#pragma once

#include <string>
#include <string_view>

#include "platform/core/value.h"

namespace kpr {

namespace settlement_table {
inline constexpr int Registers = 58;   // KA
inline constexpr int Interest = 59;    // OD
inline constexpr int Invoices = 60;    // ZA
inline constexpr int Settled = 61;     // RZ
inline constexpr int Ids = 64;         // IDOBR
inline constexpr int Documents = 65;   // DOBR
inline constexpr int Payments = 66;    // DZAP
inline constexpr int Reports = 67;     // RKASOWY
inline constexpr int Operations = 68;  // OPK
inline constexpr int Postings = 69;    // DEKR
inline constexpr int UserKinds = 245;  // DEROD
}  // namespace settlement_table

// The document kinds that live in cash reports and bank statements, as the
// conditions of the documents' orders hold them.
inline constexpr std::string_view kCashKinds = "KP.KW.PP.PO.IP.IW.PW.PM";
inline constexpr const char* kCashKindCondition = "FIELD->RODZAJ$\"KP.KW.PP.PO.IP.IW.PW.PM\"";
inline constexpr const char* kOtherKindCondition = ".not.FIELD->RODZAJ$\"KP.KW.PP.PO.IP.IW.PW.PM\"";

// Whether a kind is one of a list of kinds. Kinds are compared whole: the
// list is read two characters at a time, skipping the separators between
// kinds, so that a kind is never found across the end of one kind and the
// start of the next.
bool kind_listed(std::string_view kind, std::string_view list);
// True for one of the cash and bank kinds.
bool is_cash_kind(std::string_view kind);
inline constexpr std::string_view kInvoiceKinds = "FU.FO.FA.DO.KF.KD.FW.FP.RF.RD.PF.PD";
inline constexpr std::string_view kNoteKinds = "NW.NO";

// The work area of a settlement table, opened shared (and created when
// missing) when it is not open, and left open: the record a caller gets
// back lives there. 0 when it cannot be opened.
int open_settlement_table(int id);

// VANT_ZAPLATY: the definition of a settlement table id, nil for others.
Value VANT_ZAPLATY(int id);

// RK1DOBR: year of the date + the ident padded (or cut) to 3 + the kind.
std::string RK1DOBR(Date date, std::string_view ident, std::string_view kind);

void register_settlement_table_functions();

}  // namespace kpr
