/*
 * Finds the batch directories named in the PATHDEF table and lets the operator pick one of them, a
 * floppy drive or a typed directory. It tells whether a batch waits in a directory and holds the
 * current batch directory of one operation in a static value. It also opens the posting-order
 * header table DOWOD and fills it from the open batch lines. MAKEPPK feeds both CHOSEPPK and
 * CONTROLPPK, and SETDIRPACZ stores what CHOSEPPK answers. OPENDOW_PK builds headers only from a
 * lines table already open under the alias PACZKA, and everything is also registered as script
 * functions.
 */
#include "ledger/batches/batch_directories.h"

#include <algorithm>
#include <memory>

#include "data/table_catalogue.h"
#include "data/table_opener.h"
#include "framework/files/path_helpers.h"
#include "ledger/archive_years.h"
#include "ledger/ledger_tables.h"
#include "platform/console/console.h"
#include "platform/core/cp852.h"
#include "platform/core/functions.h"
#include "platform/core/text_functions.h"
#include "platform/core/variables.h"
#include "platform/table/work_area.h"
#include "platform/text/paths.h"
#include "ui/screen/colors.h"
#include "ui/forms.h"
#include "ui/forms/get.h"
#include "ui/screen/screen.h"

namespace kpr {
namespace {

std::string trimmed(std::string_view s) { return std::string(alltrim(s)); }

// A field that is not text (nil, a date) reads as empty text, so comparisons treat it as blank.
std::string field_text(table::Area& a, std::string_view name) {
  Value v = a.get(name);
  return v.is_text() ? v.text() : std::string();
}

// The current batch directory; nil until SETDIRPACZ or PUTDIRPACZ stores one.
Value& current_directory() {
  static Value dir;
  return dir;
}

Value call_box(std::vector<Value> args) { return functions::call("MYALERT", std::span<Value>(args)); }

// The kinds of the open PATHDEF area, from its top; the position is kept.
std::vector<BatchKind> read_kinds(table::Area& a) {
  std::vector<BatchKind> kinds;
  // The area may belong to an open editor, so its record and order are saved and put back. Order 0
  // reads the records in record order, and sorting is left to MAKEPPK.
  const uint32_t here = a.recno();
  const int order = a.order();
  a.set_order(0);
  for (a.go_top(); !a.eof(); a.skip(1)) {
    // TYPE is compared untrimmed with "PACZ ", and NAME and PATH keep their padding here; callers
    // trim them where they need to. Records marked deleted are skipped.
    if (a.deleted() || field_text(a, "TYPE") != kBatchKindType) continue;
    kinds.push_back({field_text(a, "NAME"), field_text(a, "PATH"), field_text(a, "MUST") == "*"});
  }
  a.set_order(order);
  a.go_to(here);
  return kinds;
}

// The typed directory of the last entry: a framed window with one field
// that must name an accessible directory. Nil after Esc.
Value ask_typed_directory() {
  Console& c = console();
  const std::string saved = c.save(10, 18, 13, 61);
  const Attr attr = public_attr("C_1");
  c.clear(10, 18, 13, 61, attr);
  c.box(10, 18, 13, 61, kFrameSingle, attr);
  c.write(11, 20, "Podaj ścieżkę dostępu do zbioru PACZKA"_cp, attr);
  auto cell = std::make_shared<Value>(Value(space(40)));
  // The post block accepts the field only when PATHSLASH of its text names an existing directory.
  // When no get object is passed, it answers true.
  Value post = Value::block([](std::span<Value> a) -> Value {
    BGet* g = a.empty() ? nullptr : as_get(a[0]);
    if (!g) return true;
    Value v = g->var_get();
    return PATH_EXIST(PATHSLASH(v.is_text() ? v.text() : std::string()));
  });
  Value field = new_get(12, 20, cell_block(cell), "SCIEZKA", "@S40");
  as_get(field)->post = post;
  READMODAL(make_array({field}));
  // The exit state is read before the screen is restored; after Esc the answer is nil.
  const bool escaped = last_form_exit_state() == exit_state::Escape;
  c.restore(10, 18, 13, 61, saved);
  if (escaped) return {};
  return Value(PATHSLASH(cell->text()));
}

}  // namespace

bool floppy_path(std::string_view path) {
  // Only the first two characters count, upper-cased, so "a:\PK" is a floppy path as well as "A:".
  std::string p = upper852(left(path, 2));
  return p == "A:" || p == "B:";
}

bool batch_waits(std::string_view directory) {
  // The directory is right-trimmed and "PACZKA.DBF" appended, so it must end in its separator.
  return paths::find_existing(std::string(rtrim(directory)) + std::string(kBatchLinesFile)).has_value();
}

std::vector<BatchKind> MAKEPPK() {
  std::vector<BatchKind> kinds;
  const int selected = table::current_area();
  table::Area& a = table::area(kpr_table::BatchDirectories);
  if (a.used()) {
    // An editor of the table has it open: read it where it stands.
    kinds = read_kinds(a);
  } else if (ARCHOPEN(kpr_table::BatchDirectories)) {
    kinds = read_kinds(a);
    a.close();
  }
  table::select(selected);
  // The stable sort on the untrimmed names keeps the PATHDEF record order for kinds that share a
  // name.
  std::stable_sort(kinds.begin(), kinds.end(),
                   [](const BatchKind& x, const BatchKind& y) { return x.name < y.name; });
  return kinds;
}

Value CHOSEPPK(const Value& default_path) {
  std::vector<BatchKind> entries = MAKEPPK();
  // Three fixed entries always follow the sorted kinds; the last one, with an empty path, stands
  // for a typed directory.
  entries.push_back({std::string("Paczka z dyskietki A:"), "A:\\", false});
  entries.push_back({std::string("Paczka z dyskietki B:"), "B:\\", false});
  entries.push_back({std::string("Paczka z katalogu ..."), "", false});

  Value labels = Value::array();
  for (size_t i = 0; i < entries.size(); ++i) {
    const BatchKind& e = entries[i];
    // The mark "«" goes only on the PATHDEF kinds that hold a batch. The typed entry is never
    // checked, and floppy paths are never checked either, so the drives are not touched.
    const bool marked = i + 1 < entries.size() && !floppy_path(e.path) && batch_waits(e.path);
    labels.arr().push_back(Value(trimmed(e.name) + (marked ? std::string(" «"_cp) : std::string(" "))));
  }
  int start = 1;
  const std::string wanted = default_path.is_text() ? default_path.text() : std::string();
  // Each entry's path is compared with the wanted path padded to the entry's length, so "C:\PK\"
  // finds an entry stored as "C:\PK\" plus trailing spaces. The typed entry is left out, and with
  // no match the menu starts on entry 1.
  for (size_t i = 0; i + 1 < entries.size(); ++i)
    if (entries[i].path == padr(wanted, long(entries[i].path.size()))) {
      start = int(i) + 1;
      break;
    }

  const int last = int(entries.size());
  int chosen = 0;
  // Choosing the last entry opens the typed-directory window. Esc there brings the menu back with
  // the cursor on that entry, and a typed directory ends the choice.
  while (true) {
    chosen = to_int(call_box({Value("Wybierz rodzaj paczki PK"), labels, Value(), Value(), Value(start)}).number());
    if (chosen != last) break;
    Value typed = ask_typed_directory();
    if (typed.is_text()) {
      entries.back().path = typed.text();
      break;
    }
    start = last;
  }
  // MYALERT answers 0 or less after Esc; otherwise its answer is the 1-based entry chosen.
  if (chosen <= 0) return {};
  const std::string dir = trimmed(entries[size_t(chosen) - 1].path);
  vars::set("IN", Value(dir));
  return Value(dir);
}

bool CONTROLPPK(bool all) {
  Value names = Value::array();
  for (const BatchKind& k : MAKEPPK())
    if (!floppy_path(k.path) && (all || k.must) && batch_waits(k.path)) names.arr().push_back(Value(trimmed(k.name)));
  if (names.arr().empty()) return true;
  call_box({Value("Niedokończone przetwarzanie paczek!"_cp), names});
  return false;
}

Value SETDIRPACZ() {
  Value dir = CHOSEPPK();
  // After Esc the current directory stays as it was and nil is answered.
  if (!dir.is_nil()) current_directory() = dir;
  return dir;
}

Value GETDIRPACZ() { return current_directory(); }

Value PUTDIRPACZ(const Value& directory) {
  current_directory() = directory;
  return directory;
}

void reset_batch_directory() { current_directory() = Value(); }

// DOW_PK.DBF in the directory, with one index, DOW_PK.NTX, on NRDOW, opened in work area 251 under
// the alias DOWOD.
Value header_table_definition(const std::string& directory) {
  auto field = [](const char* name, const char* type, int width) {
    return make_array({std::string(name), std::string(type), width, 0});
  };
  Value indexes = make_array({make_array({std::string("DOW_PK.NTX"), std::string("FIELD->NRDOW"), false,
                                          std::string()})});
  Value fields = make_array({field("NRDOW", "C", 10), field("DATA_K", "D", 8), field("NR_UZYTK", "C", 2),
                             field("DZIENNIK", "C", 3), field("DATA_DOW", "D", 8)});
  return VANTFILE(kHeaderArea, Value(std::string(kHeaderAlias)), Value(directory), Value("DOW_PK.DBF"), Value(),
                  Value("15_KPR"), indexes, fields);
}

bool OPENDOW_PK(const Value& mode, const Value& directory, bool build) {
  Value dir = directory.is_text() ? directory : current_directory();
  // "X" is appended to whatever mode is given, so the header table is always opened exclusively.
  const std::string open_mode = (mode.is_text() ? mode.text() : std::string()) + "X";
  const int selected = table::current_area();
  const bool open = DBFOPEN(header_table_definition(dir.is_text() ? dir.text() : std::string()), open_mode);
  if (!open) {
    table::select(selected);
    return false;
  }
  table::Area& headers = table::area(kHeaderArea);
  // The batch lines are found by their alias; without an open PACZKA area nothing is built.
  const int lines_area = table::area_of("PACZKA");
  if (build && headers.reccount() == 0 && lines_area > 0) {
    table::Area& lines = table::area(lines_area);
    std::string previous;
    bool first = true;
    // A header is added only when NRDOW differs from the line before, so lines ordered 1, 1, 2, 1
    // give three headers: 1, 2, 1. DATA_K takes the line's DATA_DOW.
    for (lines.go_top(); !lines.eof(); lines.skip(1)) {
      const std::string number = field_text(lines, "NRDOW");
      if (!first && number == previous) continue;
      first = false;
      previous = number;
      // A failed append stops the build; the headers appended so far are still committed.
      if (!headers.append_blank()) break;
      headers.put("NRDOW", Value(number));
      headers.put("DATA_K", lines.get("DATA_DOW"));
      headers.put("NR_UZYTK", lines.get("NR_UZYTK"));
      headers.put("DATA_DOW", lines.get("DATA_DOW"));
    }
    headers.commit();
    lines.go_top();
  }
  headers.go_top();
  // The previously selected area is selected again on both ways out.
  table::select(selected);
  return true;
}

void register_batch_directory_functions() {
  functions::add("MAKEPPK", [](std::span<Value>) -> Value {
    Value list = Value::array();
    for (const BatchKind& k : MAKEPPK()) list.arr().push_back(make_array({Value(k.name), Value(k.path), Value(k.must)}));
    return list;
  });
  functions::add("CHOSEPPK", [](std::span<Value> a) -> Value { return CHOSEPPK(arg(a, 1)); });
  // Only a logical true argument checks every directory; anything else checks the must-post kinds
  // alone.
  functions::add("CONTROLPPK", [](std::span<Value> a) -> Value { return CONTROLPPK(arg(a, 1).is_logical() && arg(a, 1).logical()); });
  functions::add("SETDIRPACZ", [](std::span<Value>) -> Value { return SETDIRPACZ(); });
  functions::add("GETDIRPACZ", [](std::span<Value>) -> Value { return GETDIRPACZ(); });
  functions::add("PUTDIRPACZ", [](std::span<Value> a) -> Value { return PUTDIRPACZ(arg(a, 1)); });
  functions::add("MODIPPK", [](std::span<Value>) -> Value { return MODIPPK(); });
  functions::add("DRUKPP", [](std::span<Value> a) -> Value { return Value(DRUKPP(arg(a, 1).logical())); });
  functions::add("OPENDOW_PK", [](std::span<Value> a) -> Value {
    return OPENDOW_PK(arg(a, 1), arg(a, 2), arg(a, 3).is_logical() && arg(a, 3).logical());
  });
}

}  // namespace kpr
