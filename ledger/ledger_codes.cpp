/*
 * Enters, checks and shows the ledger's column codes, and builds the texts of the processing
 * months. F_KONTO pads an entered code to the MEMDLK length and writes it back into its field.
 * When MEMKSO is set, it then passes the code to SPR_KSO, which looks the code up in the column
 * register and can add it after asking for a name. PIS_PICT takes a code's display picture from
 * the column definitions; K2S and code_in_mask lay the code into that picture, and CodeTexts
 * caches K2S per code. register_ledger_code_functions exposes each routine to the function table
 * under its own name.
 */
#include "ledger/ledger_codes.h"

#include <algorithm>

#include "data/table_access.h"
#include "framework/data_sets/locking.h"
#include "ledger/archive_years.h"
#include "ledger/ledger_tables.h"
#include "platform/core/cp852.h"
#include "platform/core/functions.h"
#include "platform/core/number_format.h"
#include "platform/core/picture.h"
#include "platform/core/text_functions.h"
#include "platform/core/ui_bridge.h"
#include "platform/core/variables.h"
#include "platform/table/work_area.h"
#include "ui/forms/controls.h"
#include "ui/forms.h"
#include "ui/forms/get.h"

namespace kpr {

namespace {

// The stored width of a code in the register. Register seeks pad to it, and column_code_length
// never returns more.
constexpr int kCodeWidth = 13;


bool logical_var(std::string_view name) { return vars::get(name).logical(); }

std::string trimmed(std::string_view s) { return std::string(alltrim(s)); }

Value call_box(std::vector<Value> args) { return functions::call("MYALERT", std::span<Value>(args)); }

// The column register's name form: one name that may not be empty.
bool ask_column_name(const std::string& code, std::string& name) {
  // The cell is shared with the field's value block, so the typed name can still be read after
  // call_box returns.
  auto cell = std::make_shared<Value>(Value(space(50)));
  // Refuses to leave the field while it is blank; a call without a get object passes.
  Value post = Value::block([](std::span<Value> a) -> Value {
    BGet* g = a.empty() ? nullptr : as_get(a[0]);
    if (!g || !alltrim(g->var_get().text()).empty()) return true;
    ui_bridge::alert(std::string("Nazwa kolumny nie może być pusta."_cp));
    return false;
  });
  Value field = ALERTGET(cell_block(cell), "NAZWA", "@S50", {}, post, {}, {}, {}, {}, 0, 0);
  Value fields = make_array({field, BUTTONOK({}, {}, 1, 10), BUTTONCANCEL({}, {}, 1, 20)});
  // Only answer 1 (the OK button) with a non-blank name gives a name; the name keeps its
  // 50-character padding.
  int answer = to_int(call_box({Value(std::string("Podaj nazwę kolumny: "_cp) + code), fields}).number());
  if (answer != 1 || alltrim(cell->text()).empty()) return false;
  name = cell->text();
  return true;
}

}  // namespace

int column_code_length() {
  Value v = vars::get("MEMDLK");
  // A MEMDLK that is not a number counts as 5; the clamp makes 0 into 1 and 20 into 13.
  int n = v.is_number() ? to_int(v.number()) : 5;
  return std::clamp(n, 1, kCodeWidth);
}

bool F_KONTO(BGet& field) {
  Value value = field.var_get();
  std::string entry = value.is_text() ? trimmed(value.text()) : std::string();
  if (entry.empty()) {
    ui_bridge::alert("Kolumna nie może być pusta"_cp);
    return false;
  }
  const int length = column_code_length();
  // The entry is cut, then padded with '0'. With length 5, "12" becomes "12000" and "1234567"
  // becomes "12345".
  std::string code = padr(left(entry, length), length, '0');
  // The field keeps its width; the code fills its significant part.
  const long width = long(value.text().size());
  // A 13-wide field holding "12000" gets eight trailing spaces; a narrower field takes the code as
  // it is.
  field.var_put(Value(width > long(code.size()) ? padr(code, width) : code));
  if (field.has_focus()) field.update_buffer();
  // The check runs after the write-back, so even a refused code shows padded. An inner space or
  // sign survives the trim and is refused here.
  if (code.find_first_of(" +-.") != std::string::npos) {
    ui_bridge::alert(std::string("Nieprawidłowa kolumna"_cp));
    return false;
  }
  const std::string change = text_var("MEMCHNGBK");
  // MEMMM is compared as text with the last two characters of MEMCHNGBK; an empty MEMCHNGBK means
  // the old layout applies to every month. The message on the next line only warns and refuses
  // nothing.
  const bool old_column_12 = change.empty() || text_var("MEMMM") < std::string(right(change, 2));
  if (left(text_var("MEMMC"), 4) == "2007" && old_column_12 && left(code, 2) == "12")
    ui_bridge::alert(std::string("W roku 2007 nie wolno wprowadzać zapisów ;do kolumny \"Koszty reprezentacji i reklamy\"."_cp));
  // SPR_KSO returns true on every path, so with MEMKSO set the field is accepted.
  if (logical_var("MEMKSO")) return SPR_KSO(code);
  return true;
}

bool SPR_KSO(std::string_view code_in) {
  const std::string code(code_in);
  const int register_area = kpr_table::ColumnRegister;
  const bool was_open = table::area(register_area).used();
  // A register that cannot be opened skips the check.
  if (!was_open && !ARCHOPEN(register_area)) return true;
  table::AreaScope scope(register_area);
  table::Area& kso = table::current();
  // The caller's index order is put back once the seek on order 1 is done.
  const int order = kso.order();
  kso.set_order(1);
  kso.seek(Value(padr(code, kCodeWidth)), false);
  const bool found = kso.found();
  kso.set_order(order);
  if (!found) {
    const std::string question = std::string("Brak kolumny \""_cp) + code + std::string("\" w KSO. Czy dopisać do KSO?"_cp);
    std::string name;
    // The register changes only when all three steps succeed, in order: the user answers yes,
    // gives a name, and the record is added.
    if (ui_bridge::alert(question, {"TAK", "NIE"}) == 1 && ask_column_name(code, name) && ADDREC()) {
      kso.put("KONTO", Value(padr(code, kCodeWidth)));
      kso.put("NAZWA", Value(padr(name, 50)));
      kso.commit();
      kso.unlock();
    }
  }
  // Closes the register only when this call opened it.
  if (!was_open) VANTCLOSE(Value(register_area));
  return true;
}

bool OK_WART(const Value& amount) {
  const BGet* g = as_get(amount);
  // Takes either a get object, reading its value, or a plain value.
  const double v = g ? g->var_get().number() : amount.number();
  if (v == 0 && !logical_var("MEMDEKR0")) {
    ui_bridge::alert(std::string("Wartość musi być różna od zera."_cp));
    return false;
  }
  return true;
}

int KOLUMNA(std::string_view code) { return int(val(left(code, 2))); }

std::string PIS_PICT(const Value& code) {
  const int length = column_code_length();
  // The default picture for length 5 is "@R ##-###".
  std::string picture = "@R ##-" + replicate("#", std::max(0, length - 2));
  if (!code.is_text()) return picture;
  const std::string c = code.text();
  const int definitions = kpr_table::ColumnDefinitions;
  // Opened here, the definitions stay open for later calls.
  if (!table::area(definitions).used() && !ARCHOPEN(definitions, {}, "E")) return picture;
  // The definitions stay open for the next code.
  table::AreaScope scope(definitions);
  table::Area& d = table::current();
  // A soft seek on the first two characters. The last row whose KONTO is a prefix of the code
  // gives the picture, and the first row that is not a prefix ends the scan.
  d.seek(Value(std::string(left(c, 2))), true);
  while (!d.eof()) {
    const std::string prefix = trimmed(d.get("KONTO").text());
    if (c.compare(0, prefix.size(), prefix) != 0) break;
    picture = "@R " + trimmed(d.get("STRUKT").text());
    d.skip(1);
  }
  return picture;
}

std::string code_in_mask(std::string_view code, const std::string& picture) {
  std::string r = transform(Value(std::string(code)), picture);
  // Drops whatever the transform puts past the template, such as the field's padding.
  r.resize(std::min(r.size(), Picture::parse(picture).tmpl.size()));
  return r;
}

std::string K2S(std::string_view code) {
  const std::string t = trimmed(code);
  // A code of two characters or fewer shows as its trimmed text, with no picture.
  if (t.size() <= 2) return t;
  return code_in_mask(code, PIS_PICT(Value(std::string(code))));
}

const std::string& CodeTexts::operator()(const std::string& code) {
  auto it = texts_.find(code);
  // Each code is worked out once per object. The returned reference stays valid because inserting
  // into an unordered_map never moves its elements.
  if (it == texts_.end()) it = texts_.emplace(code, K2S(code)).first;
  return it->second;
}

std::string SKOK_NAZ(std::string_view code, const Value& default_text) {
  const std::string fallback = default_text.is_text() ? default_text.text() : std::string();
  const int definitions = kpr_table::ColumnDefinitions;
  if (!table::area(definitions).used() && !ARCHOPEN(definitions, {}, "E")) return fallback;
  table::AreaScope scope(definitions);
  table::Area& d = table::current();
  // The record is put back after the full scan, so the caller's position in the definitions does
  // not move. The match is exact on trimmed text, unlike PIS_PICT's prefix match.
  const uint32_t kept = d.recno();
  const std::string wanted = trimmed(code);
  std::string name = fallback;
  for (d.go_top(); !d.eof(); d.skip(1))
    if (trimmed(d.get("KONTO").text()) == wanted) {
      name = trimmed(d.get("NAZWA").text());
      break;
    }
  d.go_to(kept);
  return name;
}

bool KONTONOTEXIST(std::string_view code) {
  const int book = kpr_table::Book;
  const bool was_open = table::area(book).used();
  // When the book cannot be opened, the code counts as existing.
  if (!was_open && !ARCHOPEN(book)) return false;
  bool missing;
  {
    table::AreaScope scope(book);
    table::Area& b = table::current();
    const uint32_t kept = b.recno();
    b.seek(Value(trimmed(code)), false);
    missing = !b.found();
    // The position is put back only for a book that was already open; one opened here is closed
    // below.
    if (was_open) b.go_to(kept);
  }
  if (!was_open) VANTCLOSE(Value(book));
  return missing;
}

std::string MCNUMPRAWD(const Value& month, bool plain) {
  // The month comes from a number or a text; any other value gives 0.
  const int m = month.is_number() ? to_int(month.number()) : month.is_text() ? int(val(month.text())) : 0;
  const std::string start = text_var("MEMMC");
  const std::string year(left(start, 4));
  // With MEMMC "200907" and month 13, gives "2009/07/13". Plain, or any other month such as 3,
  // gives "2009/03".
  if (m == 13 && !plain) return year + "/" + std::string(right(start, 2)) + "/13";
  return year + "/" + STRMCFIN(m);
}

// "200907" gives 7.
int MCFIN(std::string_view text) { return int(val(right(text, 2))); }

// 3 gives "03" and 13 gives "13".
std::string STRMCFIN(int month) { return padl(std::to_string(month), 2, '0'); }

void register_ledger_code_functions() {
  register_archive_year_functions();
  // Arguments are numbered from 1; an argument that is not text becomes an empty string.
  auto text_arg = [](std::span<Value> a, size_t i) {
    return arg(a, i).is_text() ? arg(a, i).text() : std::string();
  };
  functions::add("F_KONTO", [](std::span<Value> a) -> Value {
    BGet* g = as_get(arg(a, 1));
    // Without a get object the check fails.
    return g ? F_KONTO(*g) : false;
  });
  functions::add("SPR_KSO", [text_arg](std::span<Value> a) -> Value { return SPR_KSO(text_arg(a, 1)); });
  functions::add("OK_WART", [](std::span<Value> a) -> Value { return OK_WART(arg(a, 1)); });
  functions::add(
      "KOLUMNA", [text_arg](std::span<Value> a) -> Value { return KOLUMNA(text_arg(a, 1)); }, Reach::Expressions);
  functions::add("PIS_PICT", [](std::span<Value> a) -> Value { return Value(PIS_PICT(arg(a, 1))); });
  functions::add("K2S", [text_arg](std::span<Value> a) -> Value { return Value(K2S(text_arg(a, 1))); });
  functions::add("SKOK_NAZ",
                 [text_arg](std::span<Value> a) -> Value { return Value(SKOK_NAZ(text_arg(a, 1), arg(a, 2))); });
  functions::add("KONTONOTEXIST",
                 [text_arg](std::span<Value> a) -> Value { return KONTONOTEXIST(text_arg(a, 1)); });
  functions::add(
      "MCNUMPRAWD", [](std::span<Value> a) -> Value { return Value(MCNUMPRAWD(arg(a, 1), arg(a, 2).logical())); },
      Reach::Expressions);
  functions::add(
      "MCFIN", [text_arg](std::span<Value> a) -> Value { return MCFIN(text_arg(a, 1)); }, Reach::Expressions);
  functions::add(
      "STRMCFIN", [](std::span<Value> a) -> Value { return Value(STRMCFIN(to_int(arg(a, 1).number()))); },
      Reach::Expressions);
}

}  // namespace kpr
