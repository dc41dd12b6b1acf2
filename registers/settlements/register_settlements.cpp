/*
 * Registers the script functions of the settlement family by calling each part's own registration
 * in turn.
 */
#include "registers/settlements/settlements.h"

namespace kpr {

void register_settlement_functions() {
  register_settlement_table_functions();
  register_document_id_functions();
  register_document_side_functions();
  register_cash_report_functions();
  register_settlement_document_functions();
}

}  // namespace kpr
