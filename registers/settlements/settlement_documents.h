// Settlement documents (DOBR): invoices, cash and bank documents and
// interest notes added with a new id, payments booked between documents
// (DZAP), and the helpers the settlement screens of the family share.
#pragma once

#include <string>

#include "platform/core/value.h"

namespace kpr {

struct InvoiceDocument {
  std::string ident, document, customer, kind;
  Date date, due;
  double value = 0;
  std::string currency;
  double rate = 0;
  Value source_number{}, source_date{}, text{}, operation{}, account{}, account4{}, related_id{}, contract{},
      order{}, interest_mark{};
};
// DOFADD: an invoice-kind document whose side its kind and value decide.
bool DOFADD(const InvoiceDocument& d);

struct CashDocument {
  std::string document, customer, kind;
  Date date;
  std::string register_code, text, name;
  double value = 0;
  std::string currency;
  double rate = 0;
  Value position{}, is_statement{}, report_number{}, operation{}, account{}, account4{}, payment_date{};
};
// DOKADD: a cash or bank document booked into its report.
bool DOKADD(const CashDocument& d);

struct InterestNote {
  std::string ident, document, kind, customer;
  Date date, due;
  std::string text, name;
  double value = 0;
  std::string currency;
  double rate = 0;
  Value source_date{};
};
// DONADD: an interest note ("NW" or "NO").
bool DONADD(const InterestNote& d);
// DONMODI: the value of the interest note of a payment record.
bool DONMODI(uint32_t payment_record, double value);

// OK_ZAPL: whether a payment between two documents (DOBR records) may be
// booked on the current payment record.
bool OK_ZAPL(uint32_t from_record, uint32_t to_record, double from_amount, double to_amount);
// DZ_ZAPL: books a payment on the current payment record (the caller holds
// the locks).
bool DZ_ZAPL(uint32_t from_record, uint32_t to_record, double from_amount, double to_amount, double rate_difference,
             const Value& accounts, const Value& text, int text_mode = 1, const Value& cargo = {});

// The current cash document's posting rows: the key, and their removal.
std::string UST_FILTR();
bool KAS_STPOZ();
int ALLOWKOBR(const Value& id = {});
bool OK_DO_RAP();
std::string IDDOKUM(bool with_original = false);
int RKB_USER_LEVEL();
// USERTAB: {user numbers, user identifiers} of every user.
Value USERTAB();

void register_settlement_document_functions();

}  // namespace kpr
