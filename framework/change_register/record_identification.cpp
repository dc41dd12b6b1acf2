// Which record a register row speaks of, table by table: the family's
// tables name their records by different fields.
#include <initializer_list>

#include "framework/change_register/change_register.h"
#include "platform/core/dates.h"
#include "platform/core/number_format.h"
#include "platform/core/text_functions.h"
#include "platform/table/work_area.h"

namespace kpr {

namespace {

// A field of the current record as text; a field the table lacks is empty.
std::string f(const char* name) {
  // Looked up by name in the current area; a position of 0 or less means the table has no such
  // field.
  table::Area& a = table::current();
  int pos = a.field_pos(name);
  if (pos <= 0) return {};
  Value v = a.get(pos);
  if (v.is_text()) return v.text();
  // A number as str renders its stored number info; a date goes through dtos and a logical becomes
  // "T" or "F".
  if (v.is_number()) return str(v.num_info());
  if (v.is_date()) return dtos(v.date());
  if (v.is_logical()) return v.logical() ? "T" : "F";
  return {};
}

// A numeric field in a fixed width (a text one cut or padded to it).
std::string f_width(const char* name, int width) {
  table::Area& a = table::current();
  int pos = a.field_pos(name);
  if (pos <= 0) return {};
  Value v = a.get(pos);
  // A number right-aligned in `width` with no decimals, e.g. POZYCJA 7 with width 4 gives "   7";
  // a text value goes through f and then padl.
  if (v.is_number()) return str(v.number(), width, 0);
  return padl(f(name), width);
}

bool one_of(std::string_view alias, std::initializer_list<std::string_view> names) {
  for (std::string_view n : names)
    if (alias == n) return true;
  return false;
}

// The file name is a part of the text (an empty name is part of nothing).
bool within(std::string_view file, std::string_view text) {
  // A substring test, so "umowyp" and "zamow" both match "umowy umowyp zamow zamowp".
  return !file.empty() && text.find(file) != std::string_view::npos;
}

}  // namespace

RecordIdentification WSTAWRZ(std::string_view alias_in, std::string_view file) {
  // Aliases are compared in upper case. The branches are tried in order and the first match wins,
  // so the alias tests above the file-name tests take precedence for any file.
  const std::string alias = upper852(alias_in);
  RecordIdentification r;
  if (one_of(alias, {"KC", "HP"})) {
    r.symbol = f("SWW");
  } else if (one_of(alias, {"KM", "KMR"})) {
    r.symbol = f("SWW");
    r.mag = f("MAGAZYN");
  } else if (alias == "SUBI") {
    // SWW and SUBSTYTUT are joined by one space.
    r.symbol = f("SWW") + " " + f("SUBSTYTUT");
  } else if (one_of(alias, {"OB", "DO", "OBP", "DOP"})) {
    // Document symbol: RODZDOK and PRZYROZ run together, then a space and NRDOK.
    r.symbol = f("RODZDOK") + f("PRZYROZ") + " " + f("NRDOK");
    r.mag = f("MAGAZYN");
    if (one_of(alias, {"OBP", "DOP"})) r.pozycja = f("POZYCJA");
  } else if (one_of(alias, {"KL", "RO", "HI"})) {
    r.symbol = f("KLIENT");
  } else if (alias == "KLOS") {
    r.symbol = f("KLIENT") + " " + f("NAZWISKO");
  } else if (one_of(alias, {"ZP", "ZPP"})) {
    r.symbol = f("NRZP");
  } else if (within(file, "faktury fakturyp")) {
    r.symbol = f("FAKTURA");
    // In the invoice files only alias FP adds the position and index.
    if (alias == "FP") r.pozycja = f("POZYCJA"), r.extra = f("INDEKS");
  } else if (within(file, "dostawy dostawyp")) {
    r.symbol = f("DOSTAWA");
    if (alias == "FP") r.pozycja = f("POZYCJA"), r.extra = f("SWW");
  } else if (within(file, "umowy umowyp zamow zamowp")) {
    r.symbol = f("UMOWA");
    if (alias == "UMOWYP") r.pozycja = f("POZYCJA"), r.extra = f("INDEKS");
  } else if (one_of(alias, {"PRACOW", "RODZINA", "POPS", "POPI", "POPZ", "KZP", "ABSENC", "URLOP", "PLASUM"})) {
    r.symbol = f("NREWID");
  } else if (alias == "PLKARTAP") {
    r.symbol = f("NRRAP") + " " + f("NREWID");
    r.info = f("DATAW") + " " + f("NRNAP") + " " + f("NRKAWY");
  } else if (file.starts_with("kasy") && alias == "KA") {
    r.symbol = f("KASA");
  } else if (within(file, "rapp rapn rapm") && one_of(alias, {"PRORAPS", "PRORAP", "PRORAPM"})) {
    r.symbol = f("NRRAP");
    // The extra part depends on the exact file name; "rapn" gets only the report number.
    if (file == "rapp") r.extra = f("NRMAG") + " " + f("SYMBOL");
    if (file == "rapm") r.extra = f("NRMAG") + " " + f("NRDOK");
  } else if (within(file, "techn technp techncz")) {
    r.symbol = f("NRTECH") + " " + f("SWW");
    // In "technp" the position is fixed at 4 wide, so positions line up in the register rows.
    if (file == "technp") r.mag = f("MAGW"), r.pozycja = f_width("POZYCJA", 4), r.extra = f("SWWE");
    if (file == "techncz") r.extra = f("SYMBOLCZ");
  } else if (alias == "DOBR") {
    r.symbol = f("IDENT") + f("DOKUMENT");
    r.mag = f("RODZAJ");
  } else if (alias == "DEKR") {
    // Example: NR_POZ 12 and KOL_POZ 3 give NRDOW, a space, "    12/   3".
    r.symbol = f("NRDOW") + " " + f_width("NR_POZ", 6) + "/" + f_width("KOL_POZ", 4);
  } else if (alias == "KL_CEN") {
    r.symbol = f("INDEKS");
    r.extra = f("KLIENT");
  }
  return r;
}

}  // namespace kpr
