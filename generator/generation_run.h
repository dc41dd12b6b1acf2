// The generation run: an algorithm's lines applied to the records of an
// input table give a batch of posting orders ("2 Tworzenie paczki PK").
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/core/dates.h"
#include "platform/core/value.h"

namespace kpr {

// A line whose value does not fit the batch's value field.
struct GenerationError {
  std::string order, document, column, value, order_date, operation_date, description, customer, remarks,
      column_name;
};

// PKTWORZ: "algorithm,input,output,compensation", each part optional from
// the right; without an algorithm the operator chooses one.
void PKTWORZ(const std::string& parameters = {});
// AUTO_DATA: the expression text of a date placeholder; `ok` false when
// the date asked for was not given. The asked date is asked once per run.
std::string AUTO_DATA(const std::string& placeholder, bool& ok, Date& run_date, bool& asked);
// PKZERO: the first MEMDLK characters of a code, each non-digit as "0".
std::string PKZERO(std::string_view code);
// DRUKUJ_BL: the print of the lines whose value did not fit.
long DRUKUJ_BL(const std::vector<GenerationError>& errors, bool preview);

void register_generation_run_functions();

}  // namespace kpr
