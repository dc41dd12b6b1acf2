#include "ledger/ledger_tables.h"

#include <cstdio>

#include "data/table_catalogue.h"
#include "platform/core/functions.h"
#include "platform/core/variables.h"

namespace kpr {

namespace {

Value index_def(const char* file, std::string key, std::string for_text = {}) {
  return make_array({std::string(file), std::move(key), false, std::move(for_text)});
}

Value field(const char* name, const char* type, int width, int dec = 0, const char* fill = nullptr) {
  Value f = make_array({std::string(name), std::string(type), width, dec});
  if (fill) f.arr().push_back(std::string(fill));
  return f;
}

Value definition(int id, const char* alias, const char* dir_var, const char* file, Value indexes, Value fields) {
  return make_array({id, std::string(alias), std::string(dir_var), std::string("\\TQ\\KPR\\"), std::string(file),
                     Value(), std::string("15_KPR"), std::move(indexes), std::move(fields)});
}

Value turnover_fields() {
  Value f = make_array({field("KONTO", "C", 13), field("NAZWA", "C", 50), field("BOMA", "N", 17, 2),
                        field("BOWN", "N", 17, 2)});
  for (const char* side : {"MA", "WN"})
    for (int m = 1; m <= 13; ++m) {
      char name[8];
      std::snprintf(name, sizeof name, "%s%02d", side, m);
      f.arr().push_back(field(name, "N", 17, 2));
    }
  return f;
}

}  // namespace

std::string book_printed_columns_for_text() {
  Value* change = vars::find("MEMCHNGBK");
  bool old_layout = change && change->is_text() && change->empty();
  return old_layout ? "left(FIELD->KONTO,2) $ \"00;07;08;10;11;12;13;14;16\""
                    : "left(FIELD->KONTO,2) $ \"00;07;08;10;11;12;13;15\"";
}

Value VANT_KPR(int id) {
  switch (id) {
    case kpr_table::ColumnRegister:
      return definition(id, "KSO", "DIR_KSO", "KPRKSO.DBF",
                        make_array({index_def("KPRKSO.NTX", "FIELD->KONTO"),
                                    index_def("KPRKSON.NTX", "UPPER(FIELD->NAZWA)")}),
                        turnover_fields());
    case kpr_table::Book:
      return definition(
          id, "OR", "DIR_OBRR", "KPRROCZ.DBF",
          make_array({index_def("KPRROCZ.NTX", "FIELD->KONTO+FIELD->MM+DTOS(FIELD->DATA_K)+FIELD->DZIENNIK+FIELD->LP"),
                      index_def("KPRROCZ1.NTX", "FIELD->MM+FIELD->NRDOW+str(FIELD->NR_POZ,6)+str(FIELD->KOL_POZ,2)"),
                      index_def("KPRROCZ2.NTX", "FIELD->MM+DTOS(FIELD->DATA_OP)+FIELD->LP"),
                      index_def("KPRROCZ3.NTX", "FIELD->MM+DTOS(FIELD->DATA_OP)+FIELD->LP",
                                book_printed_columns_for_text()),
                      index_def("KPRDATA.NTX", "FIELD->DATA_OP"),
                      index_def("KPRDAOP.NTX",
                                "FIELD->KONTO+FIELD->MM+DTOS(FIELD->DATA_OP)+FIELD->DZIENNIK+FIELD->LP"),
                      index_def("KPRORKL.NTX", "FIELD->NAZWA+FIELD->MM+DTOS(FIELD->DATA_OP)")}),
          make_array({field("KONTO", "C", 13), field("MM", "C", 2), field("NRDOW", "C", 10),
                      field("TRESC", "C", 60), field("TRANS", "C", 1), field("FAKTURA", "C", 25),
                      field("STR", "C", 1), field("WARTOSC", "N", 17, 2), field("DATA_K", "D", 8),
                      field("NR_UZYTK", "C", 2), field("NR_POZ", "N", 6), field("KOL_POZ", "N", 2, 0, "1"),
                      field("DATA_DOW", "D", 8), field("DZIENNIK", "C", 3, 0, "\"DZ \""), field("LP", "C", 6),
                      field("DATA_OP", "D", 8), field("NAZWA", "C", 50), field("UWAGI", "C", 60),
                      field("NAZWAKOL", "C", 50)}));
    case kpr_table::BatchLines:
      return definition(
          id, "PACZKA", "DIR_PACZ", "PACZKA.DBF",
          make_array({index_def("PACZKA.NTX", "FIELD->NRDOW+STR(FIELD->NR_POZ,6)+STR(FIELD->KOL_POZ,2)"),
                      index_def("PACZKA1.NTX", "FIELD->KONTO"),
                      index_def("PACZKA2.NTX",
                                "DTOS(FIELD->DATA_DOW)+FIELD->NRDOW+STR(FIELD->NR_POZ,6)+STR(FIELD->KOL_POZ,2)"),
                      index_def("PACZKA3.NTX",
                                "DTOS(FIELD->DATA_K)  +FIELD->NRDOW+STR(FIELD->NR_POZ,6)+STR(FIELD->KOL_POZ,2)"),
                      index_def("PACZKA4.NTX", "FIELD->NRDOW+DTOS(FIELD->DATA_OP)")}),
          make_array({field("NRDOW", "C", 10), field("KONTO", "C", 13), field("STR", "C", 1),
                      field("WARTOSC", "N", 17, 2), field("FAKTURA", "C", 25), field("DATA_K", "D", 8),
                      field("NR_UZYTK", "C", 2, 0, "\" 0\""), field("TRESC", "C", 60),
                      field("DATA_DOW", "D", 8, 0, "FIELD->DATA_K"), field("DZIENNIK", "C", 3),
                      field("DATA_OP", "D", 8, 0, "WST_DATA(LEFT(FIELD->TRESC, 6))"), field("KONTO4", "C", 13),
                      field("NR_POZ", "N", 6), field("KOL_POZ", "N", 2), field("RODZ_POZ", "C", 1),
                      field("NAZWA", "C", 50), field("UWAGI", "C", 60), field("NAZWAKOL", "C", 50)}));
    case kpr_table::ColumnDefinitions:
      return definition(id, "DEFPLK", "DIR_KSO", "DEFPLK.DBF",
                        make_array({index_def("DEFPLK1.NTX", "FIELD->KONTO"),
                                    index_def("DEFPLK2.NTX", "UPPER(FIELD->NAZWA)")}),
                        make_array({field("KONTO", "C", 13), field("NAZWA", "C", 50), field("SKROT", "C", 8),
                                    field("STRUKT", "C", 26, 0,
                                          "TRIM(FIELD->STRUKT)+REPLICATE(\"#\",MAX(0,5-LEN(TRIM(FIELD->STRUKT))"
                                          "+LEN(STRTRAN(TRIM(FIELD->STRUKT),\"#\",\"\"))))")}));
    case kpr_table::BatchDirectories:
      return definition(id, "PATHDEF", "DIR_KSO", "PATHDEF.DBF",
                        make_array({index_def("PATHDEF.NTX", "upper(FIELD->TYPE)+upper(FIELD->NAME)")}),
                        make_array({field("TYPE", "C", 5), field("NAME", "C", 40), field("PATH", "C", 60),
                                    field("MUST", "C", 1)}));
    case kpr_table::TaxScale:
      return definition(id, "SP", "DIR_KSO", "KPRSP.DBF",
                        make_array({index_def("KPRSP.NTX", "FIELD->ROK+STR(FIELD->KWOTA_OD,17,2)"),
                                    index_def("KPRSPDES.NTX", "FIELD->ROK+DESCEND(STR(FIELD->KWOTA_OD,17,2))")}),
                        make_array({field("ROK", "C", 4), field("KWOTA_OD", "N", 17, 2),
                                    field("KWOTA_DO", "N", 17, 2), field("KWOTA", "N", 17, 2),
                                    field("PROCENT", "N", 2)}));
    case kpr_table::RevenueCostRanges:
      return definition(id, "PKO", "DIR_KSO", "KPRPKO.DBF",
                        make_array({index_def("KPRPKO.NTX",
                                              "FIELD->ODDZIAL+FIELD->ZESTAW+FIELD->DO_KO_OD+FIELD->PRZY_PO")}),
                        make_array({field("DO_KO_OD", "C", 1), field("PRZY_PO", "C", 1), field("ODDZIAL", "C", 15),
                                    field("ZESTAW", "C", 40), field("KOLUMNA_OD", "C", 13),
                                    field("KOLUMNA_DO", "C", 13), field("PROCENT", "N", 6, 2)}));
    default:
      return {};
  }
}

void register_ledger_tables() {
  functions::add("VANT_KPR", [](std::span<Value> a) -> Value { return VANT_KPR(to_int(arg(a, 1).number())); });
}

}  // namespace kpr
