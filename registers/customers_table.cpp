/*
 * Builds the dictionary entries of the customers table and its related tables, and VANT_KLIENCI
 * answers them by table id. Each entry gives an alias, a data file, an optional memo file, a group
 * code, the index keys (some with a condition) and a field list. customer_side_structure puts the
 * base fields a new table is created with in front of the fields its entry lists. CYFRY, WALKL and
 * RABKL are registered for the expression language, and the entries' default expressions and index
 * keys call them. WALKL and RABKL first declare privates and then restore them from a group's
 * memory-variable file, so the restored values land in the caller's own scope.
 */
#include "registers/customers_table.h"

#include <array>

#include "data/table_catalogue.h"
#include "platform/core/cp852.h"
#include "platform/core/functions.h"
#include "platform/core/text_functions.h"
#include "platform/core/variables.h"
#include "platform/table/work_area.h"
#include "platform/text/mem.h"
#include "platform/text/paths.h"
#include "registers/bank_account.h"
#include "registers/table_definition_parts.h"

namespace kpr {

namespace {

using definition_parts::definition;
using definition_parts::field;
using definition_parts::index_def;

// The account part of the record's KONTO, for NRRACHBANK added to an older
// file (the expression language has no subscripts, so this is a block).
Value account_of_bank_text() {
  // The block takes no arguments and reads whichever table is current when it is evaluated; the
  // text passed beside it spells the same value in the expression language.
  return Value::block(
      [](std::span<Value>) -> Value {
        table::Area& a = table::current();
        // A file with no KONTO field gets an empty account rather than a lookup.
        if (a.field_pos("KONTO") <= 0) return Value(std::string());
        // Only the account member of what SEEKACCOUNT returns is kept, the counterpart of the [1]
        // in the expression text.
        return Value(SEEKACCOUNT(a.get("KONTO").text()).account);
      },
      "SEEKACCOUNT(FIELD->KONTO)[1]");
}

// The KL entry lists only the fields beyond customer_base_fields, in push order, so NAZWA1 to
// NAZWA3 end the structure; it carries eleven indexes.
Value customers() {
  // Widths follow the type letter, and N fields also give decimals. A fifth argument is the
  // expression that gives the field its value, for example DNDLUGK taking FIELD->DNDLUG or WALUTA
  // calling WALKL().
  Value fields = make_array({
      field("PESEL", "C", 11), field("REGON", "C", 9), field("NIP", "C", 14), field("ROZRACH", "C", 1),
      field("UWAGI", "C", 30), field("NUMER_K", "C", 13), field("KREDYTNA", "N", 17, 2),
      field("KREDYTZO", "N", 17, 2), field("DOSTAWCA", "L", 1), field("ODBIORCA", "L", 1),
      field("KLRODZAJ", "C", 1), field("TELEFON", "C", 40), field("NRRACHBANK", "C", 80, 0, account_of_bank_text()),
      field("KONTO", "C", 80), field("KOD_RAB", "C", 2), field("BEZFAK", "C", 1), field("GMINA", "C", 20),
      field("POWIAT", "C", 30), field("TELEX", "C", 50), field("WWW", "C", 40), field("OSWODB", "L", 1),
      field("OSWDATA", "D", 8), field("OSWDATADO", "D", 8), field("PFRON", "L", 1), field("PFRDATA", "D", 8),
      field("PFRDATADO", "D", 8), field("PCHRON", "L", 1), field("FORMAZAP", "C", 3),
      field("DOROZRACH", "L", 1, 0, ".T."), field("CENTRALA", "C", 15), field("TEAM", "C", 10),
      field("AW_KODPOCZ", "C", 10), field("AW_MIASTO", "C", 20), field("AW_ULICA", "C", 50),
      field("KRAJ", "C", 20, 0, "\"POLSKA\""), field("WALUTA", "C", 3, 0, "WALKL()"), field("UWAGI_SK", "C", 53),
      field("DNDLUG", "N", 3), field("UE_KRAJ", "C", 2), field("DNDLUGK", "N", 3, 0, "FIELD->DNDLUG"),
      field("DATAPOCZ", "D", 8), field("ZGODA", "L", 1), field("NR_UZYTK1", "C", 2),
      field("CENANAWZ", "L", 1, 0, ".T."), field("RODZCENY", "C", 1), field("BANKFA", "C", 3),
      field("FORMFA", "C", 12), field("NKOPIE", "N", 2)});
  // Eight date fields in pairs, KONC1OD/KONC1DO up to KONC4OD/KONC4DO, each D of 8.
  for (const char* d : {"KONC1OD", "KONC1DO", "KONC2OD", "KONC2DO", "KONC3OD", "KONC3DO", "KONC4OD", "KONC4DO"})
    fields.arr().push_back(field(d, "D", 8));
  fields.arr().push_back(field("SPRZAM", "C", 1));
  // Six two-character fields, appended in the order listed.
  for (const char* c : {"OPKWP", "OPKWY", "OPBWP", "OPBWY", "RODZFA", "RODZDO"}) fields.arr().push_back(field(c, "C", 2));
  for (Value f : {field("CENAM", "N", 2, 0, "0"), field("FAKELOD", "D", 8), field("FAKELDO", "D", 8),
                  field("DOAKCW", "L", 1), field("ZWAKCW", "C", 1), field("ILN", "C", 13), field("DOD", "C", 1),
                  field("CENAPOD", "C", 1, 0, "\"T\""), field("EXPORT", "C", 1, 0, "\"N\""),
                  field("NAZWA1", "C", 45), field("NAZWA2", "C", 45), field("NAZWA3", "C", 45)})
    fields.arr().push_back(f);
  // A third index argument is the condition for entering that index. KLDOSTAW holds only records
  // with DOSTAWCA true, and KLRODZAJ and KLFILIE skip records whose leading key part is empty.
  // KLNRRB1 keys on the digits of NRRACHBANK, so "12 3456" and "123-456" fall on the same key.
  return definition(
      customer_table::Customers, "KL", "KLIENCI.DBF", "KLIENCI.DBT", "04_BA0",
      make_array({index_def("KLIENCIK.NTX", "FIELD->KLIENT"), index_def("KLIENCIM.NTX", "FIELD->MIASTO+FIELD->KLIENT"),
                  index_def("KLDOSTAW.NTX", "FIELD->KLIENT", "FIELD->DOSTAWCA"),
                  index_def("KLODBIOR.NTX", "FIELD->KLIENT", "FIELD->ODBIORCA"),
                  index_def("KLRODZAJ.NTX", "FIELD->KLRODZAJ+FIELD->KLIENT", "!EMPTY(FIELD->KLRODZAJ)"),
                  index_def("KLNIP.NTX", "FIELD->NIP"), index_def("KLNRKONT.NTX", "FIELD->NUMER_K"),
                  index_def("KLIROZR.NTX", "FIELD->KLIENT", "FIELD->DOROZRACH"),
                  index_def("KLFILIE.NTX", "FIELD->CENTRALA+FIELD->TEAM+FIELD->KLIENT", "!EMPTY(FIELD->CENTRALA)"),
                  index_def("KLOPIEKUN.NTX", "FIELD->TEAM+FIELD->KLIENT"),
                  index_def("KLNRRB1.NTX", "cyfry(FIELD->NRRACHBANK)")}),
      fields);
}

// The fields RO and HI add beyond contact_base_fields.
Value contact_fields() {
  return make_array({field("NAZWISKO", "C", 30), field("NR_UZYTK", "C", 2), field("ZMIENIL", "C", 2)});
}

// Asks the registered SETDRVRPATH function for the group's directory. An unregistered function or
// a non-text answer gives "", which restore_parameters takes as nothing to restore.
std::string group_directory(const char* type) {
  if (!functions::exists("SETDRVRPATH")) return {};
  Value args[] = {Value(type)};
  Value dir = functions::call("SETDRVRPATH", args);
  return dir.is_text() ? dir.text() : std::string();
}

// Restores the named variables of a group's memory-variable file into the
// caller's privates; a missing directory or file restores nothing.
void restore_parameters(const char* type, const char* file, const mem::Names& only, PrivateScope& scope) {
  // The file's path is the directory text followed directly by the file name.
  const std::string dir = group_directory(type);
  if (dir.empty() || !paths::find_existing(dir + file)) return;
  // Only the names allowed by `only` are restored, and they go into `scope`, so they fill the
  // privates the caller has just declared.
  mem::restore(dir + file, only, &scope);
}

}  // namespace

// Named ids come from customer_table; the bare numbers are the ids of the other tables of this
// family. Any id not listed gives a nil Value.
Value VANT_KLIENCI(int id) {
  using namespace customer_table;
  switch (id) {
    case Customers:
      return customers();
    case CustomerKinds:
      // A nullptr memo file means the table has no memo file.
      return definition(id, "KLR", "KLRODZAJ.DBF", nullptr, "04_BA0",
                        make_array({index_def("KLRRODZA.NTX", "FIELD->KLRODZAJ"),
                                    index_def("KLRNAZWA.NTX", "FIELD->NAZWA")}),
                        make_array({field("KLRODZAJ", "C", 1), field("NAZWA", "C", 10)}));
    // RO and HI share their field list. HI's key wraps the date in DESCEND, so a customer's newest
    // entry comes first, while RO runs oldest first.
    case Conversations:
      return definition(id, "RO", "ROZMOW1.DBF", "ROZMOW1.DBT", "04_BA1",
                        make_array({index_def("ROZMOW1.NTX", "FIELD->KLIENT+DTOS(FIELD->DATA)")}), contact_fields());
    case ContactHistory:
      return definition(id, "HI", "HISTOR1.DBF", "HISTOR1.DBT", "04_BA1",
                        make_array({index_def("HISTOR1.NTX", "FIELD->KLIENT+DESCEND(DTOS(FIELD->DATA))")}),
                        contact_fields());
    case Branches:
      // BRANZE lists an index but no fields.
      return definition(id, "BRANZE", "BRANZE.DBF", nullptr, "08_KBR",
                        make_array({index_def("BRANZE.NTX", "FIELD->BRANZA")}), Value::array());
    case 51:
      return definition(id, "KC_KLI", "KC_KLI.DBF", nullptr, "06_DO1",
                        make_array({index_def("KC_KLIK.NTX", "FIELD->KLIENT+FIELD->SWW"),
                                    index_def("KC_KLII.NTX", "FIELD->SWW+FIELD->KLIENT")}),
                        make_array({field("WALUTA", "C", 3, 0, "\"ZLS\""), field("KURS", "N", 15, 8, "0.0001"),
                                    field("CENA", "N", 17, 2), field("SIGP", "C", 25), field("NAZWA", "C", 40),
                                    field("TERMIN", "N", 3)}));
    case 216:
      return definition(id, "KL_CEN", "KL_CEN.DBF", nullptr, "06_DO1",
                        make_array({index_def("KL_CENK.NTX", "FIELD->KLIENT+FIELD->INDEKS"),
                                    index_def("KL_CENI.NTX", "FIELD->INDEKS+FIELD->KLIENT")}),
                        make_array({field("WALUTA", "C", 3), field("KLIENT", "C", 15), field("INDEKS", "C", 5),
                                    field("CENA", "N", 17, 2), field("INDEKS_KL", "C", 12)}));
    case 28:
      // Each discount field takes RABAT only when RABKL confirms that the record's CENA is that
      // price kind's letter. For example, CENAD uses kind 4, which also accepts kind 5's letter,
      // and CENAM uses kind 6.
      return definition(id, "KL_RAB", "KL_RAB.DBF", nullptr, "06_DO1",
                        make_array({index_def("KL_RABK.NTX", "FIELD->KLIENT+FIELD->INDEKS")}),
                        make_array({field("KLIENT", "C", 15), field("INDEKS", "C", 5), field("INDEKS_DO", "C", 5),
                                    field("CENA0", "C", 1), field("CENAZA", "N", 6, 2, "IIF(RABKL(1),FIELD->RABAT,0)"),
                                    field("CENAHB", "N", 6, 2, "IIF(RABKL(2),FIELD->RABAT,0)"),
                                    field("CENAH", "N", 6, 2, "IIF(RABKL(3),FIELD->RABAT,0)"),
                                    field("CENAD", "N", 6, 2, "IIF(RABKL(4),FIELD->RABAT,0)"),
                                    field("CENAM", "N", 6, 2, "IIF(RABKL(6),FIELD->RABAT,0)")}));
    case 238:
      return definition(id, "PROM", "PROMOCJE.DBF", nullptr, "06_DO1",
                        make_array({index_def("PROM.NTX", "FIELD->SYMBOL"),
                                    index_def("PROMD1.NTX", "DTOS(FIELD->DATA_OD)"),
                                    index_def("PROMD2.NTX", "DTOS(FIELD->DATA_DO)")}),
                        make_array({field("SYMBOL", "C", 15), field("NAZWA", "C", 50), field("WALUTA", "C", 3),
                                    field("DATA_OD", "D", 8), field("DATA_DO", "D", 8), field("UWAGI", "C", 50),
                                    field("TYP", "C", 1), field("ILOSCTAK", "L", 1), field("MAGAZYN", "C", 3),
                                    field("RODZFA", "C", 2)}));
    // PROM_KLB keys by branch only records with no customer, and PROM_KLK keys by customer only
    // records with no branch, so one symbol can carry both kinds of row.
    case 239:
      return definition(
          id, "PROMK", "PROM_KL.DBF", nullptr, "06_DO1",
          make_array({index_def("PROM_KLB.NTX", "FIELD->SYMBOL+FIELD->BRANZA", "empty(FIELD->KLIENT)"),
                      index_def("PROM_KLK.NTX", "FIELD->SYMBOL+FIELD->KLIENT", "empty(FIELD->BRANZA)"),
                      index_def("PROM_KL.NTX", "FIELD->KLIENT+FIELD->BRANZA+DTOS(FIELD->DATA_DO)")}),
          make_array({field("SYMBOL", "C", 15), field("BRANZA", "C", 2), field("KLIENT", "C", 15),
                      field("DATA_DO", "D", 8)}));
    // The same split by product kind (RODZT) or index (INDEKS), with PROM_KC covering every
    // record.
    case 240:
      return definition(
          id, "PROMP", "PROM_KC.DBF", nullptr, "06_DO1",
          make_array({index_def("PROM_KCR.NTX", "FIELD->SYMBOL+FIELD->RODZT", "empty(FIELD->INDEKS)"),
                      index_def("PROM_KCI.NTX", "FIELD->SYMBOL+FIELD->INDEKS", "empty(FIELD->RODZT )"),
                      index_def("PROM_KC.NTX", "FIELD->INDEKS+FIELD->RODZT")}),
          make_array({field("SYMBOL", "C", 15), field("RODZT", "C", 10), field("INDEKS", "C", 10),
                      field("ILOSC", "N", 13), field("CENAPR", "N", 17, 2), field("CENAZA", "N", 6, 2),
                      field("CENAHB", "N", 6, 2), field("CENAH", "N", 6, 2), field("CENAD", "N", 6, 2),
                      field("CENAM", "N", 6, 2), field("RODZCENY", "C", 1), field("INDEKS_KL", "C", 12)}));
    case 214:
      return definition(id, "KRABATK", "KRABATK.DBF", nullptr, "04_BA0",
                        make_array({index_def("KRABATK.NTX", "FIELD->KOD")}),
                        make_array({field("KOD", "C", 2), field("PROCENT", "N", 5, 1), field("OPIS", "C", 30),
                                    field("WSK", "C", 1, 0, "\"N\"")}));
    case 29:
      return definition(id, "KLIMIT", "KLIMIT.DBF", nullptr, "06_DO1",
                        make_array({index_def("KLIMIT.NTX", "FIELD->KLIENT+FIELD->FORMAZAP")}),
                        make_array({field("KLIENT", "C", 15), field("FORMAZAP", "C", 3), field("LIMIT", "N", 17, 2),
                                    field("DNZWLOKI", "N", 3)}));
    // All three REKLAM indexes lead with KIERUNEK and KLIENT, so each direction's claims of one
    // customer stay together.
    case 55:
      return definition(
          id, "REKLAM", "REKLAM.DBF", "REKLAM.DBT", "04_BA1",
          make_array({index_def("REKLAMD.NTX", "FIELD->KIERUNEK+FIELD->KLIENT+DTOS(FIELD->DATA)"),
                      index_def("REKLAMF.NTX", "FIELD->KIERUNEK+FIELD->KLIENT+FIELD->FAKTURA+DTOS(FIELD->DATA)"),
                      index_def("REKLAMU.NTX", "FIELD->KIERUNEK+FIELD->KLIENT+FIELD->UMOWA+DTOS(FIELD->DATA)")}),
          make_array({field("KIERUNEK", "C", 1, 0, "\"N\""), field("KLIENT", "C", 15), field("FAKTURA", "C", 14),
                      field("UMOWA", "C", 14), field("DATA", "D", 8), field("SYMB", "C", 3), field("SKROT", "C", 40),
                      field("TRESC", "M", 10), field("NR_UZYTK", "C", 2), field("ZMIENIL", "C", 2)}));
    case 17:
      // upper() on NAZWISKO orders a customer's persons without regard to case.
      return definition(id, "KLOS", "KLOSOBY.DBF", nullptr, "04_BA0",
                        make_array({index_def("KLOSOBY.NTX", "FIELD->KLIENT+upper(FIELD->NAZWISKO)")}),
                        make_array({field("KLIENT", "C", 15), field("NAZWISKO", "C", 30), field("STANOW", "C", 15),
                                    field("UWAGI", "C", 30), field("TELEFON", "C", 40), field("TELEX", "C", 50),
                                    field("TEMAT", "C", 15)}));
    case 19:
      return definition(id, "TEAM", "KLTEAM.DBF", nullptr, "04_BA0",
                        make_array({index_def("KLTEAM.NTX", "FIELD->TEAM+FIELD->NR_UZYTK"),
                                    index_def("KLTEAMU.NTX", "FIELD->NR_UZYTK+FIELD->TEAM")}),
                        make_array({field("TEAM", "C", 10), field("NR_UZYTK", "C", 2), field("PROCENT", "N", 5, 2)}));
    case Countries:
      return definition(id, "KRAJP", "KRAJP.DBF", nullptr, "04_BA0", make_array({index_def("KRAJP.NTX", "FIELD->KODKRAJU")}),
                        make_array({field("KODKRAJU", "C", 2), field("OPIS", "C", 30)}));
    case Postcodes:
      return definition(id, "KODP", "KODP.DBF", nullptr, "04_BA0",
                        make_array({index_def("KODP.NTX", "FIELD->KOD_POCZ+FIELD->MIASTO")}),
                        make_array({field("KOD_POCZ", "C", 10), field("MIASTO", "C", 20)}));
    // Any other id, including the ids of other table families, falls here.
    default:
      return {};
  }
}

// The fields every KL has before its dictionary fields are added.
Value customer_base_fields() {
  // BRANZA as wide as the branch keys of the family's other tables; fax
  // and contact name as wide as the contact persons' fields.
  return make_array({field("KLIENT", "C", 15), field("BRANZA", "C", 2), field("KOD_POCZ", "C", 10),
                     field("MIASTO", "C", 20), field("ULICA", "C", 50), field("WOJEW", "C", 20),
                     field("TFAX", "C", 30), field("ILREKL", "N", 4), field("NAZWISKO", "C", 30),
                     field("OPIS", "M", 10)});
}

Value contact_base_fields() {
  return make_array({field("KLIENT", "C", 15), field("BRANZA", "C", 2), field("DATA", "D", 8),
                     field("SKROT", "C", 40), field("SYMB", "C", 3), field("TRESC", "M", 10)});
}

// Only Customers gets customer_base_fields; every other id gets contact_base_fields.
Value customer_side_structure(int id) {
  Value fields = id == customer_table::Customers ? customer_base_fields() : contact_base_fields();
  const Value def = VANT_KLIENCI(id);
  // The entry's fields go after the base fields, so the base fields lead the structure.
  for (const Value& f : at(def, td::Fields).arr()) fields.arr().push_back(f);
  return fields;
}

// Only ASCII digits are kept, in order. For example, "12 3456-78" gives "12345678" followed by 72
// blanks, the same width as NRRACHBANK.
std::string CYFRY(std::string_view text) {
  std::string digits;
  for (char c : text)
    if (c >= '0' && c <= '9') digits += c;
  return padr(digits, 80);
}

std::string WALKL() {
  // MKLWAL is declared private here so that the restore fills this call's variable.
  PrivateScope scope;
  scope.declare("MKLWAL");
  restore_parameters("04_BA0", "klmem.mem", mem::Names::list({"MKLWAL"}), scope);
  // The value is read back after the restore; a value that is not text, or is only blanks, counts
  // as absent.
  Value v = vars::get("MKLWAL");
  // Without the parameter a new customer gets the parameter's default.
  return v.is_text() && !alltrim(v.text()).empty() ? v.text() : std::string("ZLN");
}

bool RABKL(int kind) {
  static const std::array<const char*, 6> kLetters = {"Z", "H", "P", "D", "U", "M"};
  PrivateScope scope;
  // MKCSC1 to MKCSC6 start with the letters Z, H, P, D, U and M, so a missing file, or a file
  // lacking some of these names, still leaves each kind a letter. The restore then overwrites
  // whichever names beginning with MKCSC the file holds.
  for (size_t i = 0; i < kLetters.size(); ++i) scope.declare("MKCSC" + std::to_string(i + 1), Value(kLetters[i]));
  restore_parameters("00_MAG", "kcmem.mem", mem::Names::prefix("MKCSC"), scope);
  table::Area& a = table::current();
  // The restore runs first, so the file is read even when the answer is false. An unused area, a
  // table without CENA, or a kind outside 1–6 gives false.
  if (!a.used() || a.field_pos("CENA") <= 0 || kind < 1 || kind > 6) return false;
  const std::string price = a.get("CENA").text();
  auto letter = [](int k) { return vars::get("MKCSC" + std::to_string(k)).text(); };
  // Kind 4 accepts either of two letters; by default CENA "D" or "U" both match. Every other kind
  // compares with its own letter, for example kind 2 with "H".
  if (kind == 4) return price == letter(4) || price == letter(5);
  return price == letter(kind);
}

std::string customer_parameter_text(std::string_view name) {
  // find gives null for an unknown name, and a non-text value also gives "".
  Value* v = vars::find(name);
  return v && v->is_text() ? v->text() : std::string();
}

void register_customers_table_functions() {
  // VANT_KLIENCI is registered without Reach::Expressions, while the three functions the entries'
  // expressions call are given it.
  functions::add("VANT_KLIENCI", [](std::span<Value> a) -> Value { return VANT_KLIENCI(to_int(arg(a, 1).number())); });
  functions::add("CYFRY", [](std::span<Value> a) -> Value {
    // A non-text argument is treated as "", so CYFRY then answers 80 blanks.
    return Value(CYFRY(arg(a, 1).is_text() ? std::string_view(arg(a, 1).text()) : std::string_view()));
  }, Reach::Expressions);
  functions::add("WALKL", [](std::span<Value>) -> Value { return Value(WALKL()); }, Reach::Expressions);
  functions::add("RABKL", [](std::span<Value> a) -> Value { return Value(RABKL(to_int(arg(a, 1).number()))); },
                 Reach::Expressions);
}

}  // namespace kpr
