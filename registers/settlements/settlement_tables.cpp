/*
 * Describes the settlement tables, one definition per table id: alias, file, group, indexes with
 * key expressions (some filtered to cash or to other kinds), and fields with their defaults.
 * open_settlement_table opens a table from its definition unless it is already open. Defaults that
 * need the record being filled are code blocks paired with their expression text: numeric copies
 * of id fields, copies of rates and a converted amount. kind_listed, is_cash_kind and RK1DOBR are
 * shared with the documents code, and VANT_ZAPLATY and RK1DOBR are also script functions.
 */
#include "registers/settlements/settlement_tables.h"

#include "data/table_access.h"
#include "data/table_catalogue.h"
#include "platform/core/dates.h"
#include "platform/core/functions.h"
#include "platform/core/text_functions.h"
#include "platform/table/work_area.h"
#include "registers/currency_rates.h"
#include "registers/settlements/cash_reports.h"
#include "registers/settlements/document_ids.h"
#include "registers/table_definition_parts.h"

namespace kpr {

namespace {

using definition_parts::definition;
using definition_parts::field;
using definition_parts::index_def;
using namespace settlement_table;

// Every table here uses this group except the registers (KASY), which use their own.
constexpr const char* kGroup = "06_BA6";

Value no_document() {
  // The default for an empty id: kIdLength NUL characters, paired with the expression text that
  // the definition records.
  return Value::block([](std::span<Value>) -> Value { return Value(std::string(kIdLength, '\0')); },
                      "REPLICATE(CHR(0),5)");
}

// The numeric form of an id field of the record being filled.
Value numeric_id_of(const char* id_field, const char* source) {
  return Value::block(
      [id_field](std::span<Value>) -> Value {
        table::Area& a = table::current();
        // When the area has no such field, the default is 0.
        if (a.field_pos(id_field) <= 0) return Value::num(0, 0);
        return Value::num(KONWERTID(a.get(id_field).text()), 0);
      },
      source);
}

Value field_of(const char* name) {
  return Value::block(
      [name](std::span<Value>) -> Value {
        table::Area& a = table::current();
        // A missing field gives 0 with 8 decimals, matching the 15,8 rate fields that this default
        // is used for.
        return a.field_pos(name) > 0 ? a.get(name) : Value::num(0, 8);
      },
      std::string("FIELD->") + name);
}

// Order 1 is DOKID, sought by the note and document lookups. Order 4 (year, IDENT, position) holds
// only cash kinds and is the index scanned for the next report position. DOKOKLIN holds only
// documents whose WARTOSC and ROZLICZONE differ.
Value documents() {
  const char* cash = kCashKindCondition;
  const char* other = kOtherKindCondition;
  return definition(
      Documents, "DOBR", "DOKOBROT.DBF", nullptr, kGroup,
      make_array({index_def("DOKOID.NTX", "FIELD->DOKID"),
                  index_def("DOKOKLI.NTX", "FIELD->KLIENT+DTOS(FIELD->DATA)"),
                  index_def("DOKOKLIN.NTX", "FIELD->KLIENT+DTOS(FIELD->DATA)", "!EQ(FIELD->WARTOSC,FIELD->ROZLICZONE)"),
                  index_def("DOKORKAS.NTX", "LEFT(DTOS(FIELD->DATA),4)+FIELD->IDENT+STR(FIELD->RAPORTLP,5)", cash),
                  index_def("DOKODOK.NTX", "LEFT(DTOS(FIELD->DATA),4)+FIELD->IDENT+FIELD->RODZAJ+FIELD->DOKUMENT",
                            other),
                  index_def("DOKORKAD.NTX", "RK1DOBR(FIELD->DATA,FIELD->IDENT,FIELD->RODZAJ)+FIELD->DOKUMENT", cash),
                  index_def("DOKOKASA.NTX",
                            "LEFT(FIELD->IDENT,3)+LEFT(DTOS(FIELD->DATA),4)+RIGHT(FIELD->IDENT,3)+STR(FIELD->RAPORTLP,5)",
                            cash),
                  index_def("DOKOKDAT.NTX",
                            "LEFT(FIELD->IDENT,3)+LEFT(DTOS(FIELD->DATA),4)+RIGHT(FIELD->IDENT,3)+DTOS(FIELD->DATA)",
                            cash),
                  index_def("DOKRODZ.NTX", "FIELD->KLIENT+FIELD->RODZAJ"),
                  index_def("DOKDRD.NTX", "FIELD->RODZAJ+FIELD->DOKUMENT", other)}),
      make_array({field("DOKID", "C", 5), field("IDENT", "C", 6), field("RAPORTLP", "N", 5),
                  field("DOKUMENT", "C", 14), field("ORYGINAL", "C", 20), field("ORYGDATA", "D", 8),
                  field("KLIENT", "C", 15), field("RODZAJ", "C", 2), field("DATA", "D", 8), field("TERMIN", "D", 8),
                  field("TRESC", "C", 40), field("NAZWA", "C", 40), field("WARTOSC", "N", 17, 2),
                  field("ROZLICZONE", "N", 17, 2), field("WALUTA", "C", 3, 0, "\"ZLS\""),
                  field("KURS", "N", 15, 8, "0.0001"), field("RODZOP", "C", 2), field("UZ_ZMIANA", "C", 2),
                  field("UZ_EMISJA", "C", 2), field("UZ_ZAMYK", "C", 2), field("KSIE", "C", 4),
                  field("KONTO_P", "C", 13), field("KONTO_4", "C", 13), field("DATA_WPL", "D", 8),
                  field("DOKIDZAL", "C", 5, 0, no_document()),
                  field("NDOKID", "N", 13, 0, numeric_id_of("DOKID", "KONWERTID(FIELD->DOKID)")),
                  field("NDOKIDZAL", "N", 13, 0, numeric_id_of("DOKIDZAL", "KONWERTID(FIELD->DOKIDZAL)")),
                  field("UMOWA", "C", 14), field("NRZAMOW", "C", 15), field("ZALICZKA", "N", 17, 2),
                  field("R_ODS", "C", 1), field("D_CARGO", "C", 5), field("KAUCJA_B", "N", 17, 2)}));
}

Value payments() {
  const char* cash = "RODZAJ=\"K\"";
  // WARTOSCDO defaults to WARTOSC converted by KURS_KURS from KURSOD to KURSDO, rounded to 2
  // places; KURS_ROZOD and KURS_ROZDO default to copies of the record's own rates.
  Value to_currency = Value::block(
      [](std::span<Value>) -> Value {
        table::Area& a = table::current();
        return Value::num(KURS_KURS(a.get("WARTOSC").number(), a.get("KURSOD"), a.get("KURSDO")), 2);
      },
      "KURS_KURS(FIELD->WARTOSC,FIELD->KURSOD,FIELD->KURSDO)");
  return definition(
      Payments, "DZAP", "DOKZAPLA.DBF", nullptr, kGroup,
      make_array({index_def("DOKOIDOD.NTX", "FIELD->DOKIDOD"), index_def("DOKOIDDO.NTX", "FIELD->DOKIDDO"),
                  index_def("DOKOIDNO.NTX", "FIELD->DOKIDNOTY", "!EMPTY(FIELD->DOKIDNOTY)"),
                  index_def("DOKIDODK.NTX", "DTOS(FIELD->DATA)+FIELD->DOKIDOD", cash),
                  index_def("DOKIDDOK.NTX", "DTOS(FIELD->DATA)+FIELD->DOKIDDO", cash),
                  index_def("DOKMPRAP.NTX", "FIELD->KOMPRAP+str(FIELD->KOMPRAPLP,5)", cash)}),
      make_array({field("DOKIDOD", "C", 5), field("DOKIDDO", "C", 5), field("DATA", "D", 8),
                  field("WARTOSC", "N", 17, 2), field("WARTOSCDO", "N", 17, 2, to_currency),
                  field("KURSOD", "N", 15, 8, "0.0001"), field("KURSDO", "N", 15, 8, "0.0001"),
                  field("DOKIDNOTY", "C", 5, 0, no_document()), field("NRDOW", "C", 6), field("NR_POZ", "C", 6),
                  field("RODZAJ", "C", 1), field("UZ_ZMIANA", "C", 2), field("RODZOP", "C", 2),
                  field("ROZNICAKUR", "N", 17, 2, "0"),
                  field("NDOKIDOD", "N", 13, 0, numeric_id_of("DOKIDOD", "KONWERTID(FIELD->DOKIDOD)")),
                  field("NDOKIDDO", "N", 13, 0, numeric_id_of("DOKIDDO", "KONWERTID(FIELD->DOKIDDO)")),
                  field("NDOKIDNOTY", "N", 13, 0, numeric_id_of("DOKIDNOTY", "KONWERTID(FIELD->DOKIDNOTY)")),
                  field("KURS_ROZOD", "N", 15, 8, field_of("KURSOD")),
                  field("KURS_ROZDO", "N", 15, 8, field_of("KURSDO")), field("KOMPRAP", "C", 6),
                  field("KOMPRAPLP", "N", 5), field("DOKIDZAPL", "C", 5, 0, no_document()),
                  field("NDOKIDZAPL", "N", 13, 0, numeric_id_of("DOKIDZAPL", "KONWERTID(FIELD->DOKIDZAPL)"))}));
}

Value reports() {
  // KURS_WYPL defaults to SETRKKURS at 8 decimals. Order 1 (year plus IDENT) is the key the report
  // lookups seek, and RKASDATN holds only reports with UZ_ZAMYK empty.
  Value rate = Value::block([](std::span<Value>) -> Value { return Value::num(SETRKKURS(), 8); }, "SETRKKURS()");
  return definition(
      Reports, "RKASOWY", "RKASOWY.DBF", nullptr, kGroup,
      make_array({index_def("RKASRAPO.NTX", "LEFT(DTOS(FIELD->ODDATY),4)+FIELD->IDENT"),
                  index_def("RKASDATA.NTX", "LEFT(DTOS(FIELD->ODDATY),4)+LEFT(FIELD->IDENT,3)+DTOS(FIELD->ODDATY)"),
                  index_def("RKASDATN.NTX", "LEFT(DTOS(FIELD->ODDATY),4)+LEFT(FIELD->IDENT,3)+DTOS(FIELD->ODDATY)",
                            "EMPTY(FIELD->UZ_ZAMYK)"),
                  index_def("RKASKASA.NTX", "LEFT(FIELD->IDENT,3)+LEFT(DTOS(FIELD->ODDATY),4)+RIGHT(FIELD->IDENT,3)")}),
      make_array({field("IDENT", "C", 6), field("ODDATY", "D", 8), field("DODATY", "D", 8),
                  field("BILANS", "N", 17, 2), field("WINIEN", "N", 17, 2), field("MA", "N", 17, 2),
                  field("BILANSS", "N", 17, 2), field("WINIENS", "N", 17, 2), field("MAS", "N", 17, 2),
                  field("UZ_ZAMYK", "C", 2), field("UZ_KSIE", "C", 2), field("DATA_K", "D", 8),
                  field("DZIENNIK", "C", 3), field("KURS_WYPL", "N", 16, 8, rate)}));
}

}  // namespace

// Reads the list as two-character codes, skipping any run of '.', ';' or ' ' after each. For
// example, "FV.FK." finds "FK" on its second step, while a kind whose length is not 2 never
// matches. A character that is not a separator starts the next code.
bool kind_listed(std::string_view kind, std::string_view list) {
  if (kind.size() != 2) return false;
  size_t p = 0;
  while (p + 2 <= list.size()) {
    if (list.substr(p, 2) == kind) return true;
    p += 2;
    while (p < list.size() && (list[p] == '.' || list[p] == ';' || list[p] == ' ')) ++p;
  }
  return false;
}

bool is_cash_kind(std::string_view kind) { return kind_listed(kind, kCashKinds); }

int open_settlement_table(int id) {
  // Returns id at once when the alias table::alias_of reports for it already matches the
  // definition's alias. Otherwise the table is opened with "HA", the selected area is put back,
  // and 0 is returned when the open fails.
  if (table::alias_of(id) == at(VANT_ZAPLATY(id), td::Alias).text()) return id;
  const int selected = table::current_area();
  const bool ok = VANTOPEN(id, {}, "HA");
  table::select(selected);
  return ok ? id : 0;
}

// A fresh definition is built on every call; an unknown id gives an empty Value.
Value VANT_ZAPLATY(int id) {
  switch (id) {
    case Invoices:
      return definition(
          id, "ZA", "FAKTURYZ.DBF", nullptr, kGroup,
          make_array({index_def("FAKTURZF.NTX", "FIELD->KIERUNEK+FIELD->FAKTURA+DTOS(FIELD->DATAZAP)"),
                      index_def("FAKTURZD.NTX",
                                "FIELD->KASA+DTOS(FIELD->DATAZAP)+FIELD->KIERUNEK+FIELD->FAKTURA")}),
          make_array({field("NR_UZYTK", "C", 2), field("KIERUNEK", "C", 1), field("KASA", "C", 3),
                      field("KSIE", "C", 4), field("KONTO", "C", 10), field("ROZL", "L", 1),
                      field("KWOTZAP", "N", 17, 2), field("ODSETKI", "N", 17, 2),
                      field("WALUTA", "C", 3, 0, "\"ZLS\""), field("KURS", "N", 15, 8, "0.0001"),
                      field("IDENT", "C", 6)}));
    case Registers:
      // The key is "B" or "K" by CZYBANK, followed by KASA, which is the form in which registers
      // are sought by type and code.
      return definition(id, "KA", "KASY.DBF", nullptr, "06_KAS",
                        make_array({index_def("KASABANK.NTX", "if(FIELD->CZYBANK,\"B\",\"K\")+FIELD->KASA")}),
                        make_array({field("WALUTA", "C", 3, 0, "\"ZLN\""), field("CZYBANK", "L", 1, 0, ".F."),
                                    field("KONTO", "C", 13), field("NRRACHB", "C", 40), field("NAZWA", "C", 40),
                                    field("KASA", "C", 3), field("DOMYSLNE", "L", 1),
                                    field("AUTORAPORT", "N", 1, 0, "0"), field("KREDYTOWY", "L", 1, 0, ".F."),
                                    field("AKTYWNY", "L", 1, 0, ".T.")}));
    case Interest:
      // ODSETKIE holds only rows with UST_BUDZ empty, and ODSETKIU only rows with UST_BUDZ "U".
      return definition(id, "OD", "ODSETKI.DBF", nullptr, kGroup,
                        make_array({index_def("ODSETKI.NTX", "DTOS(FIELD->DATAODS)+FIELD->UST_BUDZ"),
                                    index_def("ODSETKIE.NTX", "DTOS(FIELD->DATAODS)", "Empty(FIELD->Ust_Budz)"),
                                    index_def("ODSETKIU.NTX", "DTOS(FIELD->DATAODS)", "(FIELD->Ust_Budz = \"U\")")}),
                        make_array({field("UST_BUDZ", "C", 1)}));
    case Settled:
      return definition(
          id, "RZ", "ROZLICZX.DBF", nullptr, kGroup,
          make_array({index_def("ROZLICZX.NTX",
                                "FIELD->KLIENT+FIELD->KIERUNEK+FIELD->FAKTURA+FIELD->RODZOBR+DTOS(FIELD->DATADOK)")}),
          make_array({field("WARTOSC", "N", 17, 2), field("WALUTA", "C", 3, 0, "\"ZLS\""),
                      field("KURS", "N", 15, 8, "0.0001")}));
    case Documents:
      return documents();
    case Ids:
      return definition(id, "IDOBR", "IDOBROT.DBF", nullptr, kGroup, make_array({index_def("ID.NTX", "FIELD->DOKID")}),
                        make_array({field("DOKID", "C", 5)}));
    case Payments:
      return payments();
    case Reports:
      return reports();
    case Operations:
      // RODZAJ defaults to "B" or "K" by CZYBANK, and the key adds '+' for a payment in or '-' for
      // one out, then RODZOP.
      return definition(
          id, "OPK", "OPERKAS.DBF", nullptr, kGroup,
          make_array({index_def("OPERKAS.NTX", "FIELD->RODZAJ+if(FIELD->CZYWPLATA,'+','-')+FIELD->RODZOP")}),
          make_array({field("CZYBANK", "L", 1), field("CZYWPLATA", "L", 1),
                      field("RODZAJ", "C", 1, 0, "IF(FIELD->CZYBANK,\"B\",\"K\")"), field("RODZOP", "C", 2),
                      field("KONTO_P", "C", 13), field("KONTO_4", "C", 13), field("NAZWA", "C", 30)}));
    case Postings:
      // The key starts with RODZDEKR, the year of DATA_DOW, NRDOW and NR_POZ as 6 characters,
      // which is the shape the posting-row key is built to match.
      return definition(
          id, "DEKR", "DEKRETY.DBF", nullptr, kGroup,
          make_array({index_def("DEKRETY.NTX", "FIELD->RODZDEKR+left(dtos(FIELD->DATA_DOW),4)+FIELD->NRDOW+"
                                               "STR(FIELD->NR_POZ,6)+STR(FIELD->KOL_POZ,4)")}),
          make_array({field("RODZDEKR", "C", 1), field("NRDOW", "C", 6), field("KONTO", "C", 13),
                      field("STR", "C", 1), field("WARTOSC", "N", 17, 2), field("FAKTURA", "C", 14),
                      field("TRESC", "C", 30), field("DATA_K", "D", 8), field("NR_UZYTK", "C", 2),
                      field("DATA_DOW", "D", 8), field("DZIENNIK", "C", 3), field("DATA_OP", "D", 8),
                      field("KONTO4", "C", 13), field("NR_POZ", "N", 6), field("KOL_POZ", "N", 4),
                      field("RODZ_POZ", "C", 1), field("NAZWA", "C", 40)}));
    case UserKinds:
      // DEROD, the table whose kinds and STRONA feed the user kind lists.
      return definition(id, "DEROD", "DEROD.DBF", nullptr, kGroup,
                        make_array({index_def("DERODR.NTX", "FIELD->RODZAJ+FIELD->STRONA")}),
                        make_array({field("RODZAJ", "C", 2), field("NAZWA", "C", 40), field("STRONA", "C", 1),
                                    field("TRESC", "C", 40), field("KASA_BANK", "C", 1),
                                    field("OPERACJA", "C", 2)}));
    default:
      return {};
  }
}

// The year of the date, the ident padded to 3, then the kind: a 4-character year part, "AB" and
// "KW" give a year followed by "AB KW". The DOKORKAD key expression calls it by name.
std::string RK1DOBR(Date date, std::string_view ident, std::string_view kind) {
  return dtos(date).substr(0, 4) + padr(ident, 3) + std::string(kind);
}

void register_settlement_table_functions() {
  using Args = std::span<Value>;
  functions::add("VANT_ZAPLATY", [](Args a) -> Value { return VANT_ZAPLATY(to_int(arg(a, 1).number())); });
  functions::add("RK1DOBR", [](Args a) -> Value {
    const Value& d = arg(a, 1);
    // A first argument that is not a date gives the empty date; RK1DOBR is registered with
    // Reach::Expressions, unlike VANT_ZAPLATY.
    return Value(RK1DOBR(d.is_date() ? d.date() : Date{}, text_of(arg(a, 2)), text_of(arg(a, 3))));
  }, Reach::Expressions);
}

}  // namespace kpr
