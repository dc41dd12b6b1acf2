// Settlement documents: their tables, ids, sides, reports and payments.
#pragma once

#include "registers/settlements/cash_reports.h"
#include "registers/settlements/document_ids.h"
#include "registers/settlements/document_sides.h"
#include "registers/settlements/settlement_documents.h"
#include "registers/settlements/settlement_tables.h"

namespace kpr {

// Registers the settlement functions under their names.
void register_settlement_functions();

}  // namespace kpr
