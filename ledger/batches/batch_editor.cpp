// The batch editor's screen: its entry, the opening of its tables, the
// form register's events it replaces and its hot keys.
#include "ledger/batches/batch_editor.h"

#include <memory>
#include <optional>

#include "data/table_access.h"
#include "data/table_opener.h"
#include "data/definition_helpers.h"
#include "framework/data_sets/locking.h"
#include "framework/users/users.h"
#include "ledger/archive_years.h"
#include "ledger/batches/batch_directories.h"
#include "ledger/batches/batch_editor_screen.h"
#include "ledger/batches/batch_hold.h"
#include "ledger/ledger_codes.h"
#include "ledger/ledger_parameters.h"
#include "ledger/ledger_tables.h"
#include "platform/console/console.h"
#include "platform/core/cp852.h"
#include "platform/core/functions.h"
#include "platform/core/number_format.h"
#include "platform/core/picture.h"
#include "platform/core/text_functions.h"
#include "platform/core/ui_bridge.h"
#include "platform/core/variables.h"
#include "platform/table/work_area.h"
#include "platform/text/mem.h"
#include "platform/text/paths.h"
#include "ui/screen/alert.h"
#include "ui/screen/colors.h"
#include "ui/registers/form_register.h"
#include "ui/forms.h"
#include "ui/registers/list_register.h"
#include "ui/registers/register_dispatcher.h"
#include "ui/screen/screen.h"

namespace kpr {


// The fields are a 1-based array of form fields, each keeping its value at kFfValue; a slot
// outside the array reads as nil.
Value batch_field(const Value& fields, size_t slot) {
  if (!fields.is_array() || slot < 1 || slot > fields.arr().size()) return {};
  return at(at(fields, slot), kFfValue);
}

// A slot outside the array is ignored.
void set_batch_field(Value& fields, size_t slot, const Value& value) {
  if (!fields.is_array() || slot < 1 || slot > fields.arr().size()) return;
  Value f = at(fields, slot);
  at_ref(f, kFfValue) = value;
}

namespace {

using Args = std::span<Value>;

// A replaced event; whatever it opens or selects, the engine's area is
// selected again after it.
Value hook(std::function<void(Args)> fn) {
  // Whatever the event opens or selects, the area selected before it is selected again afterwards.
  return Value::block([fn = std::move(fn)](Args a) -> Value {
    const int selected = table::current_area();
    fn(a);
    table::select(selected);
    return {};
  });
}

table::Area& headers() { return table::area(kHeaderArea); }

// A logical MEMTYPE picks the layout: true shows the description column, false shows the operation
// date and the document.
bool layout_description() { return vars::get("MEMTYPE").logical(); }

std::string current_order() {
  table::Area& h = headers();
  // With no header, the answer is ten spaces, the width of NRDOW.
  if (!h.used() || h.eof()) return std::string(10, ' ');
  return h.get("NRDOW").text();
}

Value positions_descriptor() {
  // Seventeen names in slot order; an empty name marks a slot with no table field, and Assign
  // leaves such a slot unfilled.
  static const char* names[kPositionSlots] = {"NRDOW", "KONTO",   "STR",  "WARTOSC", "FAKTURA", "DATA_K",
                                              "NR_UZYTK", "TRESC", "DATA_DOW", "",   "DATA_OP", "",
                                              "NR_POZ", "",        "",     "NAZWA",   "UWAGI"};
  Value fields = Value::array();
  for (const char* n : names) fields.arr().push_back(form_field(n, 0));
  return fields;
}

Value header_descriptor() {
  Value fields = Value::array();
  for (const char* n : {"NRDOW", "DATA_K", "NR_UZYTK", "", "DATA_DOW"}) fields.arr().push_back(form_field(n, 0));
  return fields;
}

// --- What the screen shows ---------------------------------------------------------------

void show_month_and_batch() {
  Console& c = console();
  c.write(4, 10, padr(MCNUMPRAWD(vars::get("PACZ_MCKS")), 10));
  c.write(4, 43, padr(text_of(vars::get("PACZ_NR")), 8));
}

void show_user(const std::string& user) {
  Console& c = console();
  c.write(5, 64, padr(user, 2));
  c.write(5, 67, padr(USERID(user), 8));
}

void show_header() {
  Console& c = console();
  table::Area& h = headers();
  const bool here = h.used() && !h.eof();
  show_month_and_batch();
  // With no current header, the number is blanked and the user is left as last shown.
  c.write(4, 64, padr(here ? text_of(h.get("NRDOW")) : std::string(), 10));
  c.write(5, 7, here ? transform(h.get("DATA_K"), "@D") : std::string(10, ' '));
  if (here) show_user(text_of(h.get("NR_UZYTK")));
}

void show_sum() {
  console().write(22, 56, "SUMA: ");
  console().write(22, 62, transform(Value(order_sum(current_order())), batch_screen::amount_picture()));
}

void show_headings() {
  Console& c = console();
  c.clear(7, 1, 7, 78);
  c.write(7, 2, padl("Lp", 6));
  c.write(7, 9, padr("Kolumna", 9));
  const std::string picture = batch_screen::amount_picture();
  // The heading is left-padded to the width of a zero under the amount picture, so it lines up
  // with the amounts' right edge.
  c.write(7, 33, padl("Wartość"_cp, transform(Value(0.0), picture).size()));
  if (layout_description()) {
    c.write(7, 51, "Opis zdarzenia gospodarczego");
  } else {
    c.write(7, 51, "Data oper.");
    c.write(7, 65, "Dowód księgowy"_cp);
  }
}

// The labels are always drawn; the values only when `line` is true. The two layouts swap which
// fields stand in row 20.
void show_footer(const Value& fields, bool line) {
  Console& c = console();
  c.clear(20, 1, 21, 78);
  c.write(20, 2, "Klient: ");
  c.write(21, 2, " Uwagi: ");
  if (layout_description()) {
    c.write(20, 26, "Data oper:");
    c.write(20, 48, "Dowód księgowy: "_cp);
  } else {
    c.write(20, 26, "Opis zdarzenia gosp.: ");
  }
  if (!line) return;
  // Each value is cut to the width its column has on the screen.
  c.write(20, 10, text_of(batch_field(fields, kSlotCustomer)).substr(0, 15));
  if (layout_description()) {
    c.write(20, 37, transform(batch_field(fields, kSlotOperationDate), "@D"));
    c.write(20, 64, text_of(batch_field(fields, kSlotDocument)).substr(0, 14));
  } else {
    c.write(20, 48, text_of(batch_field(fields, kSlotDescription)).substr(0, 30));
  }
  c.write(21, 10, text_of(batch_field(fields, kSlotRemarks)).substr(0, 60));
}

void show_line(int row, const Value& fields) {
  Console& c = console();
  c.write(row, 2, str(batch_field(fields, kSlotLine).number(), 6));
  c.write(row, 9, padr(K2S(text_of(batch_field(fields, kSlotCode))), 9));
  c.write(row, 33, transform(batch_field(fields, kSlotAmount), batch_screen::amount_picture()));
  if (layout_description()) {
    c.write(row, 51, padr(text_of(batch_field(fields, kSlotDescription)).substr(0, 28), 27));
  } else {
    c.write(row, 51, transform(batch_field(fields, kSlotOperationDate), "@D"));
    c.write(row, 65, text_of(batch_field(fields, kSlotDocument)).substr(0, 13));
  }
}

void frame() {
  Console& c = console();
  RAMA(Value("WPROWADZANIE DOKUMENTÓW"_cp));
  // A rule of 80 characters with tee ends, drawn across rows 6 and 19.
  std::string rule("├"_cp);
  for (int i = 0; i < 78; ++i) rule += "─"_cp;
  rule += "┤"_cp;
  c.write(6, 0, rule, public_attr("C_S"));
  c.write(19, 0, rule, public_attr("C_S"));
  c.write(4, 1, "Miesiąc:            Identyfikator paczki:                  PK:"_cp);
  c.write(5, 1, "Data:                                              Użytkownik:"_cp);
}

// --- The header ----------------------------------------------------------------------------

// READ_NAGL: the batch dialog when nothing is known yet, then the number
// and, for a new posting order, its date; false on Esc.
bool READ_NAGL(bool force_batch) {
  table::Area& h = headers();
  const bool known = h.used() && !h.eof();
  // The batch dialog comes first when it is forced, when there is no current header, or when
  // PACZ_NR is blank after trimming.
  if (force_batch || !known || std::string(alltrim(text_of(vars::get("PACZ_NR")))).empty()) {
    show_user(USER_STR());
    Value month = vars::get("PACZ_MCKS"), id = vars::get("PACZ_NR");
    if (!WEZ_NPACZ(month, id, true)) return false;
  }
  show_month_and_batch();
  std::string number;
  if (!batch_screen::ask_order_number(number)) return false;
  table::AreaScope scope(kHeaderArea);
  // An existing posting order is only shown: its date is not asked again.
  if (h.seek(Value(number), false)) {
    show_header();
    return true;
  }
  show_user(USER_STR());
  // A new posting order is offered the last day of the batch's booking month as its date.
  Date date = booking_month_end(vars::get("PACZ_MCKS"));
  if (!batch_screen::ask_order_date(date)) return false;
  // ADDRECALL(true) must give a new header record; when it fails, nothing is written and the
  // answer is false.
  if (!ADDRECALL(true)) return false;
  h.put("NRDOW", Value(number));
  h.put("DATA_K", Value(date));
  h.put("DATA_DOW", Value(date));
  // The user number is left-padded to two characters, the width of NR_UZYTK.
  h.put("NR_UZYTK", Value(padl(USER_STR(), 2)));
  h.commit();
  h.unlock();
  show_header();
  return true;
}

// The header remembered for the run, else a new reading; false ends the
// editor.
bool header_to_show() {
  table::Area& h = headers();
  BatchEditorMemory& m = batch_editor_memory();
  // The header remembered from the last run is used only when it lies within the record count and
  // is not marked deleted; otherwise the header is read anew.
  if (m.header_record > 0 && m.header_record <= long(h.reccount())) {
    h.go_to(uint32_t(m.header_record));
    if (!h.deleted()) {
      show_header();
      return true;
    }
  }
  return READ_NAGL(false);
}

void leave_editor() { functions::call("F_EXIT"); }

// The batch the editor works on, held from before its files are first
// read until the editor has left it: no other workstation edits, posts,
// deletes or makes it meanwhile.
BatchHold& editor_hold() {
  // One hold for the whole editor, kept across calls: FKPACZ, FKPC_DM and other_batch all replace
  // it or let it go.
  static BatchHold hold;
  return hold;
}

// --- The tables ------------------------------------------------------------------------------

// DOFKOPEN: the column register and definitions, the batch lines and their
// headers; false when any cannot be opened.
bool DOFKOPEN(const std::string& directory) {
  // Both column tables are opened with mode "A". When either fails, KONIEC(false) runs for the
  // directory.
  if (!ARCHOPEN(kpr_table::ColumnRegister, {}, "A") || !ARCHOPEN(kpr_table::ColumnDefinitions, {}, "A")) {
    KONIEC(false, Value(directory));
    return false;
  }
  // Held open, the register keeps every layout change out while the editor
  // runs: the codes are typed at the length of one made before it.
  processing_month_moved();
  if (!VANTOPEN(kpr_table::BatchLines, Value("PACZKA"), "OA", {}, Value(directory))) {
    KONIEC(false, Value(directory));
    return false;
  }
  // When the batch file cannot be restored and PACZ_NR is not text, it becomes eight spaces, so
  // the trim below and later padding work on text.
  if (!mem::restore(directory + "PACZKA.MEM", mem::Names::prefix("PACZ_")) &&
      !vars::get("PACZ_NR").is_text())
    vars::set("PACZ_NR", Value(std::string(8, ' ')));
  // The operator knows the batch by its identifier, not by its files.
  const std::string batch(alltrim(text_var("PACZ_NR")));
  std::optional<HeldTablesKnownAs> known;
  // With a blank identifier no name is given; the name lasts only to the end of DOFKOPEN, across
  // the opening of the headers.
  if (!batch.empty()) known.emplace("Paczka " + batch);
  // "AP" creates the header table silently when it is missing, and `true` fills an empty one from
  // the lines.
  if (!OPENDOW_PK(Value("AP"), Value(directory), true)) {
    KONIEC(true, Value(directory));
    return false;
  }
  // The engine starts on the lines' area in order 1 at its first record.
  table::select(batch_lines_area());
  table::current().set_order(1);
  table::current().go_top();
  return true;
}

// --- Hot keys ---------------------------------------------------------------------------------

void redraw_lines() {
  form_register::positions_to_scope_start(true);
  show_sum();
  // The footer belongs to the line under the cursor: a posting order with
  // no line yet shows its labels alone, nothing of the order shown before.
  show_footer(form_register::positions().fields, form_register::in_scope(form_register::positions()));
}

void batch_check() {
  table::AreaScope scope(batch_lines_area());
  if (!functions::exists("KPRKONTRPACZ")) {
    ui_bridge::alert(std::string("Ta funkcja nie jest jeszcze dostępna."_cp));
    return;
  }
  // An answer of 1 means wrong entries, and 2 or 3 mean entries on the changed columns. A blank
  // MEMCHNGBK picks the advertising-cost message for these; any other answer reports success.
  const int answer = to_int(functions::call("KPRKONTRPACZ").number());
  if (answer == 1) {
    ui_bridge::alert(std::string("Paczka zawiera błędne zapisy."_cp));
  } else if (answer == 2 || answer == 3) {
    if (text_of(vars::get("MEMCHNGBK")).empty())
      ui_bridge::alert(std::string("Paczka zawiera zapisy na kolumnę;\"Koszty reprezentacji i reklamy\"."_cp));
    else
      ui_bridge::alert(std::string("Paczka zawiera zapisy na kolumny 14 lub 16, których;rola uległa zmianie w wyniku dostosowania KPR do;przepisów obowiązujących w 2007 r."_cp));
  } else {
    ui_bridge::alert(std::string("Kontrola paczki;przebiegła pomyślnie"_cp));
  }
}

void index_rebuild() {
  // The rebuild may leave another area selected, so the lines are selected again before they are
  // redrawn.
  rebuild_batch_indexes(text_of(GETDIRPACZ()));
  table::select(batch_lines_area());
  redraw_lines();
}

void relayout() {
  show_headings();
  redraw_lines();
  show_footer(form_register::positions().fields, form_register::in_scope(form_register::positions()));
}

void layout_switch() {
  // Without the parameter file, nothing changes. The file is restored before MEMTYPE is flipped,
  // so saving "mem*" writes the file's own values back with only the layout changed.
  const std::string file = GETMEMFILE();
  if (!paths::find_existing(file)) {
    ui_bridge::alert(std::string("Uwaga: Zmiany nie zostały zapisane."_cp));
    return;
  }
  restore_parameter_file(file);
  vars::set("MEMTYPE", Value(!layout_description()));
  mem::save(file, "mem*");
  relayout();
}

void batch_parameters() {
  const bool before = layout_description();
  // The parameters dialog is optional; the screen is laid out again only when the dialog changed
  // MEMTYPE.
  if (functions::exists("FKA_SET_PK")) functions::call("FKA_SET_PK");
  if (before != layout_description()) relayout();
}

void other_order() {
  if (!READ_NAGL(false)) return;
  table::select(batch_lines_area());
  redraw_lines();
}

void other_batch() {
  const Value chosen = SETDIRPACZ();
  if (!chosen.is_text()) return;
  std::string dir = chosen.text();
  // A separator is added unless the directory ends in ":" or "\": "C:\PK" becomes "C:\PK\", while
  // "A:" stays as it is.
  if (!dir.empty() && dir.back() != ':' && dir.back() != '\\') dir += "\\";
  PUTDIRPACZ(Value(dir));
  // The new batch is first tried without waiting. All tables are closed either way, since DOFKOPEN
  // opens the new ones.
  BatchHold next = BatchHold::try_take(dir);
  table::close_all();
  if (!next.held()) {
    // Nobody waits while holding what another workstation may wait for:
    // the batch left goes first.
    editor_hold().let_go();
    next = BatchHold::take(dir);
    // If the batch still cannot be held after the old one was let go, the editor leaves.
    if (!next.held()) {
      leave_editor();
      return;
    }
  }
  editor_hold() = std::move(next);
  // The identifier is blanked so that a batch without its own batch file does not show the one
  // left.
  vars::set("PACZ_NR", Value(std::string(8, ' ')));
  console().write(24, 0, padr("Proszę czekać - trwa otwieranie i kontrola zbiorów"_cp, 80));
  if (!DOFKOPEN(dir)) {
    leave_editor();
    return;
  }
  table::Area& lines = table::area(batch_lines_area());
  // An empty batch forces the batch dialog, and Esc leaves the editor; otherwise the header of the
  // first line's posting order becomes current.
  if (lines.eof()) {
    if (!READ_NAGL(true)) {
      leave_editor();
      return;
    }
  } else {
    headers().seek(lines.get("NRDOW"), false);
  }
  table::select(batch_lines_area());
  show_header();
  relayout();
}

void header_change() {
  table::Area& h = headers();
  if (!h.used() || h.eof()) return;
  Console& c = console();
  // Rows 2 to 6 are saved here and restored by RSCREEN below, whatever the outcome.
  const Value screen = SSCREEN(2, 0, 6, 79);
  c.write(2, 0, padr("Esc - rezygnacja z aktualizacji", 80), public_attr("C_1"));
  c.box(3, 0, 6, 79, kFrameDouble, public_attr("C_S"));
  c.write(4, 1, "Miesiąc:            Identyfikator paczki:                  PK:"_cp);
  c.write(5, 1, "Data:                                              Użytkownik:"_cp);
  show_header();
  const std::string old_number = h.get("NRDOW").text();
  const Date old_date = h.get("DATA_K").date();
  const Value old_month = vars::get("PACZ_MCKS"), old_id = vars::get("PACZ_NR");
  Value month = old_month, id = old_id;
  std::string number = old_number;
  Date date = old_date;
  // The batch file is written only when the whole change is confirmed.
  bool confirmed = WEZ_NPACZ(month, id, true, false) && batch_screen::ask_order_number(number) &&
                   batch_screen::ask_order_date(date);
  if (confirmed) {
    table::AreaScope scope(kHeaderArea);
    const uint32_t here = h.recno();
    // A number already held by another header is refused; an unchanged number is not looked up.
    if (number != old_number && h.seek(Value(number), false)) {
      ui_bridge::alert(std::string("Nr PK ") + std::string(alltrim(number)) + std::string(" już istnieje!"_cp));
      confirmed = false;
    }
    // The edited header is current again before WYM_NP; only WYM_NP's true answer confirms the
    // change.
    h.go_to(here);
    if (confirmed) confirmed = WYM_NP(old_number, number, date);
    // After the change, the header is found again by its new number, since its place in the NRDOW
    // order may move.
    if (confirmed) h.seek(Value(number), false);
    else h.go_to(here);
  }
  if (confirmed) {
    mem::save(text_of(GETDIRPACZ()) + "PACZKA.MEM", "pacz_*");
  } else {
    // On cancel, the month and identifier the dialog may have changed are put back.
    vars::set("PACZ_MCKS", old_month);
    vars::set("PACZ_NR", old_id);
  }
  RSCREEN(screen);
  show_header();
  table::select(batch_lines_area());
  redraw_lines();
}

void order_deletion() {
  table::Area& h = headers();
  if (!h.used() || h.eof()) return;
  const std::string number = h.get("NRDOW").text();
  // The header to show after the deletion is found first: the next one, else the one before; it is
  // 0 when this is the only header. With headers A, B, C and C current, the skip reaches the end,
  // so the header before, B, is taken.
  const uint32_t here = h.recno();
  h.skip(1);
  if (h.eof()) {
    h.go_to(here);
    h.skip(-1);
  }
  // recno equal to `here` covers a skip that did not move.
  const uint32_t next = (h.bof() || h.recno() == here) ? 0 : h.recno();
  h.go_to(here);
  const int answer = ui_bridge::alert(std::string("Uwaga ! Zostanie usunięty dowód: "_cp) + std::string(alltrim(number)) + ";" +
                                 std::string("wraz ze wszystkimi zawartymi w nim dekretami."_cp),
                             {"Rezygnacja", "Kontynuacja"});
  // Only the second button, "Kontynuacja", deletes; anything else, Esc included, is reported as a
  // refusal.
  if (answer != 2) {
    ui_bridge::alert("Rezygnacja z kasowania");
    return;
  }
  delete_posting_order(number);
  if (next > 0) {
    h.go_to(next);
  } else {
    h.go_bottom();
    h.skip(1);
    console().clear(8, 1, 18, 78);
    if (!READ_NAGL(false)) {
      leave_editor();
      return;
    }
  }
  show_header();
  table::select(batch_lines_area());
  redraw_lines();
}

void renumbering() {
  auto from = std::make_shared<Value>(Value::num(1, 0, 2));
  auto step = std::make_shared<Value>(Value::num(1, 0, 2));
  Value f = ALERTGET(cell_block(from), "OD", "99", {}, {}, Value("od numeru: "), {}, {}, {}, 0, 0);
  Value s = ALERTGET(cell_block(step), "KROK", "99", {}, {}, Value("z krokiem: "), {}, {}, {}, 1, 0);
  std::vector<Value> args{Value("Przenumerowanie paczki"), make_array({f, s})};
  // The renumbering runs only when the dialog answers 1 and its last key was not Esc; both fields
  // start at 1 and are read back from their cells.
  if (functions::call("MYALERT", std::span<Value>(args)).number() != 1 || console().last_key() == key::Esc) return;
  renumber_order(current_order(), int(from->number()), int(step->number()));
  table::select(batch_lines_area());
  redraw_lines();
}

struct HotKey {
  int key;
  void (*action)();
  std::string_view label;
  int level;
};

// Entries with a level pass it to HKEYADD; level 0 passes nil, so those keys carry no rights
// level.
const HotKey kHotKeys[] = {
    {-27, batch_parameters, "Parametry dotyczące paczki"_cp, 0},
    {-21, batch_check, "Kontrola paczki", 0},
    {-23, index_rebuild, "Indeksowanie zbioru", 0},
    {-24, layout_switch, "Zmiana sposobu odświetlania"_cp, 0},
    {-25, other_order, "Zmiana symbolu PK", 0},
    {-26, other_batch, "Zmiana paczki", 0},
    {-28, header_change, "Aktualizacja nagłówka PK"_cp, 0},
    {-29, order_deletion, "Kasowanie dowodu", 4},
    {-30, renumbering, "Przenumerowanie dowodu", 4},
};

// The editor's hot keys for its run; the previous entries come back after.
class HotKeys {
 public:
  // Each key's entry in place before is removed by HKEYDEL and kept. The destructor removes the
  // editor's entry and adds the kept one back only when it was an array, with its five elements.
  HotKeys() {
    for (const HotKey& k : kHotKeys) {
      previous_.emplace_back(k.key, HKEYDEL(k.key));
      auto action = k.action;
      HKEYADD(k.key, Value::block([action](Args) -> Value {
                action();
                return {};
              }),
              Value(std::string(k.label)), k.level > 0 ? Value(k.level) : Value());
    }
  }
  ~HotKeys() {
    for (auto& [k, entry] : previous_) {
      HKEYDEL(k);
      if (entry.is_array()) HKEYADD(k, at(entry, 1), at(entry, 2), at(entry, 3), at(entry, 4), at(entry, 5));
    }
  }

 private:
  std::vector<std::pair<int, Value>> previous_;
};

// --- The events ------------------------------------------------------------------------------

void replace_events() {
  using namespace form_event;
  // On opening, standard printing is set on and menu 7 is removed.
  BLCHANGE(Value(Open), hook([](Args) {
             SETSTDPRINT(Value(true));
             DELMENU(7);
           }));
  // a[0] tells the lines' form (true) from the header's (false). Values come from the selected
  // table's current record; at its end, the descriptor keeps its blank values.
  BLCHANGE(Value(Assign), Value(), hook([](Args a) {
             a[1] = a[0].logical() ? positions_descriptor() : header_descriptor();
             table::Area& t = table::current();
             if (!t.used() || t.eof()) return;
             for (Value& f : a[1].arr()) {
               const std::string name = text_of(at(f, kFfName));
               if (!name.empty()) at_ref(f, kFfValue) = t.get(name);
             }
           }));
  // The header side draws the frame and the header to show, and leaves the editor when there is
  // none. The lines' side draws the headings, the sum and the footer.
  BLCHANGE(Value(Draw), hook([](Args a) {
             if (!a[0].logical()) {
               frame();
               if (!header_to_show()) leave_editor();
               return;
             }
             show_headings();
             show_sum();
             show_footer(a[1], form_register::in_scope());
           }),
           hook([](Args) {}));
  BLCHANGE(Value(Display), Value(), hook([](Args a) {
             if (a[0].logical()) {
               show_line(to_int(a[1].number()), a[2]);
               show_user(text_of(batch_field(a[2], kSlotUser)));
             } else {
               show_header();
             }
           }));
  BLCHANGE(Value(SupDisplay), Value(), Value(), hook([](Args a) {
             if (a[0].logical()) show_footer(a[2], form_register::in_scope());
           }));
  // Only an added line (a[2] equal to 1) is prepared. With MEMPOWT the previous line's values stay
  // and only a blank side becomes "W". Otherwise the code and texts are cleared, the amount set to
  // 0 and the side to "W".
  BLCHANGE(Value(Get), hook([](Args a) {
             if (a[2].number() != 1) return;
             Value fields = a[3];
             if (vars::get("MEMPOWT").logical()) {
               // The first line of a posting order has no line before it
               // to repeat: it starts on the debit side all the same.
               if (alltrim(text_of(batch_field(fields, kSlotSide))).empty())
                 set_batch_field(fields, kSlotSide, Value("W"));
               return;
             }
             set_batch_field(fields, kSlotSide, Value("W"));
             for (size_t s : {kSlotCode, kSlotDescription, kSlotDocument, kSlotCustomer, kSlotRemarks})
               set_batch_field(fields, s, Value(std::string()));
             set_batch_field(fields, kSlotAmount, Value(0.0));
           }),
           hook([](Args a) {
             // A new line takes the current posting order's number and date. PACZ_GET's answer
             // goes to a[4], and the changed fields back to a[3].
             Value fields = a[3];
             const bool adding = a[2].number() == 1;
             if (adding) {
               table::Area& h = headers();
               set_batch_field(fields, kSlotNumber, Value(current_order()));
               set_batch_field(fields, kSlotOrderDate, h.get("DATA_DOW"));
             }
             a[4] = Value(PACZ_GET(fields, adding));
             a[3] = fields;
           }));
  // When the skip does not reach another header, the current one is kept and the first or last
  // header is reported. The values are loaded and the header shown either way, and a[1] gets
  // whether it moved.
  auto move_header = [](bool forward) {
    return hook([forward](Args a) {
      table::Area& h = headers();
      const uint32_t here = h.recno();
      h.skip(forward ? 1 : -1);
      const bool moved = !h.eof() && !h.bof() && h.recno() != here;
      if (!moved) {
        h.go_to(here);
        UWAGA(forward ? "Ostatnie PK" : "Pierwsze PK");
      }
      form_register::load_values();
      show_header();
      if (a.size() > 1) a[1] = Value(moved);
    });
  };
  BLCHANGE(Value(Next), Value(), move_header(true), hook([](Args) { show_sum(); }));
  BLCHANGE(Value(Previous), Value(), move_header(false), hook([](Args) { show_sum(); }));
  BLCHANGE(Value(Replace), hook([](Args a) {
             Value fields = a[2];
             // A line entered here is the one sub-line of its line number;
             // the form does not show the sub-line number, so the record
             // takes it here (a generated line keeps its own).
             if (batch_lines_area() > 0 && table::current_area() == batch_lines_area()) {
               table::Area& t = table::current();
               if (!t.eof() && t.get("KOL_POZ").number() == 0) t.put("KOL_POZ", Value::num(1, 0));
             }
             // The line form keeps the operation date in the date slot.
             set_batch_field(fields, kSlotOperationDate, batch_field(fields, kSlotDate));
             // The line number is capped: 1234567 is stored as 999999. An amount above 10^14 is
             // stored as 0.
             if (batch_field(fields, kSlotLine).number() > 999999) set_batch_field(fields, kSlotLine, Value(999999.0));
             if (batch_field(fields, kSlotAmount).number() > 100000000000000.0)
               set_batch_field(fields, kSlotAmount, Value(0.0));
           }),
           Value(), hook([](Args a) {
             show_footer(a[2], true);
             show_sum();
           }));
  BLCHANGE(Value(Delete), hook([](Args a) {
             Value fields = a[1];
             // KAS_PA does the deletion; a[2] is answered false, and the list is drawn again from
             // the posting order's first line.
             batch_screen::KAS_PA(fields);
             a[2] = Value(false);
             redraw_lines();
           }),
           Value(), hook([](Args a) {
             show_footer(a[1], form_register::in_scope());
             show_sum();
           }));
  // The list is drawn again from the posting order's first line after
  // lines were added.
  BLCHANGE(Value(Append), Value(), Value(), hook([](Args) {
             if (batch_lines_area() > 0) {
               table::select(batch_lines_area());
               redraw_lines();
             }
           }));
  BLCHANGE(Value(Switch), hook([](Args a) { a[2] = Value(false); }));
  // a[0] is answered false on both branches.
  BLCHANGE(Value(Print), hook([](Args a) {
             if (functions::exists("POCZ_WYD")) {
               // The chosen register prints through the output menu here:
               // the engine's own print would put the standard list of the
               // lines in its place. The prolog's settings live as long as
               // this print only.
               PrivateScope names;
               for (const char* name : {"CZYM_DRUK", "CZYM_PRZEG", "NT"}) names.declare(name, Value(""));
               if (functions::call("POCZ_WYD").logical() && functions::exists("WYDRUK")) functions::call("WYDRUK");
               a[0] = Value(false);
             } else {
               ui_bridge::alert(std::string("Ta funkcja nie jest jeszcze dostępna."_cp));
               a[0] = Value(false);
             }
           }));
  BLCHANGE(Value(Find), hook([](Args a) {
             const bool found = SZUK_EWP();
             a[2] = Value(found);
             if (found) show_header();
           }));
  BLCHANGE(Value(SetTrace), Value(), hook([](Args) {}));
  BLCHANGE(Value(Close), Value(), hook([](Args) {
             // This runs only when the lines' area is selected and exists; KONIEC(true) then
             // always runs.
             if (table::current_area() != batch_lines_area() || batch_lines_area() == 0) return;
             table::Area& h = headers();
             // When GETEXIT answers 2, the walk starts at the current header (the last one when
             // past the end) and goes back. It stops at the first header with lines or where the
             // skip does not move. Only a header with lines is remembered, for header_to_show.
             if (GETEXIT() == 2 && h.used()) {
               // Back to the last header that has lines, for the next entry.
               if (h.eof()) h.go_bottom();
               while (!h.bof() && !h.eof() && !order_has_lines(h.get("NRDOW").text())) {
                 const uint32_t here = h.recno();
                 h.skip(-1);
                 if (h.bof() || h.recno() == here) break;
               }
               if (!h.eof() && !h.bof() && order_has_lines(h.get("NRDOW").text()))
                 batch_editor_memory().header_record = long(h.recno());
             }
             KONIEC(true);
           }));
}

}  // namespace

// --- The entry -----------------------------------------------------------------------------

void FKPC_DM() {
  const std::string dir = text_of(GETDIRPACZ());
  console().clear(7, 0, 19, 79);
  console().clear(22, 0, 22, 79);
  RAMA(Value("WPROWADZANIE DOKUMENTÓW"_cp));
  console().write(24, 0, padr("Proszę czekać - trwa otwieranie i kontrola zbiorów"_cp, 80));
  // LetGo lets the editor's hold go on every way out of FKPC_DM.
  struct LetGo {
    ~LetGo() { editor_hold().let_go(); }
  } let_go;
  editor_hold() = BatchHold::take(dir);
  // When the batch cannot be held or its tables opened, all tables are closed and CLEARBLOCK runs
  // before returning.
  if (!editor_hold().held() || !DOFKOPEN(dir)) {
    table::close_all();
    CLEARBLOCK();
    return;
  }
  console().clear(24, 0, 24, 79);
  PrivateScope names;
  names.declare("RECAL", Value(true));
  // Destroyed in reverse order after NFORM: the previous hot keys come back first, then the
  // private names go, then LetGo lets the hold go.
  HotKeys keys;
  replace_events();
  EWGRDESCRIPT();
  console().clear(2, 0, 23, 79);
  // The scope block answers the current posting order's number, so the lines' list keeps to that
  // order's lines.
  const Value scope = Value::block([](Args) { return Value(current_order()); });
  const Value topics = make_array({Value("EW_MSZUKAJ"), Value("EW_MNASTEP"), Value("EW_MPOPRZ"), Value("EW_MDOPISZ"),
                                   Value("EW_MAKTUAL"), Value("EW_MKASUJ"), Value("EW_MROZNE"), Value("EW_MWYDRUK"),
                                   Value("EW_SPECYF"), Value("EW_MZAKON")});
  // Arguments left unset stay nil. The lines of PACZKA use the window 8,1 to 18,78 in order 1, and
  // the DOWOD header uses 6,1 to 6,78 in order 1.
  std::vector<Value> a(24);
  a[0] = Value(8), a[1] = Value(1), a[2] = Value(18), a[3] = Value(78);
  a[4] = Value("PACZKA");
  a[5] = Value(1);
  a[6] = scope;
  a[7] = Value(true);
  a[8] = Value(1);
  a[9] = topics;
  a[10] = Value(true);
  a[11] = Value(6), a[12] = Value(1), a[13] = Value(6), a[14] = Value(78);
  a[15] = Value(std::string(kHeaderAlias));
  a[16] = Value(1);
  a[19] = Value(0);
  NFORM(a);
  KONIEC(true, Value(dir));
  table::close_all();
}

void FKPACZ() {
  PrivateScope names;
  // These private names last only for this call: a blank identifier, a nil month and four empty NS
  // variables.
  names.declare("PACZ_NR", Value(std::string(8, ' ')));
  names.declare("PACZ_MCKS", Value());
  for (const char* n : {"NS", "NSS", "NSSS", "NSSSS"}) names.declare(n, Value(std::string()));
  vars::set("NS_R", Value("P"));
  BatchEditorMemory& m = batch_editor_memory();
  // A directory remembered from the last run is used without asking; otherwise one is chosen, and
  // Esc returns.
  Value dir = m.directory;
  if (dir.is_text()) PUTDIRPACZ(dir);
  else dir = SETDIRPACZ();
  if (!dir.is_text()) return;
  // Held before its batch file is read: the file of a batch erased
  // meanwhile must not lend its identifier and month to a new one. The
  // editor keeps the hold, and lets it go when it leaves the batch.
  editor_hold() = BatchHold::take(dir.text());
  if (editor_hold().held()) {
    mem::restore(dir.text() + "PACZKA.MEM", mem::Names::prefix("PACZ_"));
    // A batch file without a month gives the batch the month in MEMMM.
    if (!vars::get("PACZ_MCKS").is_text()) vars::set("PACZ_MCKS", vars::get("MEMMM"));
    FKPC_DM();
  }
  editor_hold().let_go();
  // The directory remembered is the current one as the editor left it (other_batch may change it),
  // else the starting one; the current directory then goes back to nil.
  m.directory = GETDIRPACZ().is_text() ? GETDIRPACZ() : dir;
  PUTDIRPACZ(Value());
}

void register_batch_editor_functions() {
  functions::add("FKPACZ", [](Args) -> Value {
    FKPACZ();
    return {};
  });
  functions::add("FKPC_DM", [](Args) -> Value {
    FKPC_DM();
    return {};
  });
  functions::add("WEZMMNRP", [](Args a) -> Value {
    Value month, id;
    WEZMMNRP(month, id);
    if (a.size() >= 1) a[0] = month;
    if (a.size() >= 2) a[1] = id;
    return {};
  });
  functions::add("SPR_DAT", [](Args a) -> Value {
    return Value(SPR_DAT(arg(a, 1), arg(a, 2).logical(), arg(a, 3)));
  });
  functions::add("US_DATA", [](Args a) -> Value { return Value(US_DATA(arg(a, 1))); });
  // WEZ_DATA answers for a booking month ("03") and, as before, for a
  // "yyyymm" period of the general-ledger definitions.
  functions::add("WEZ_DATA", [](Args a) -> Value {
    const Value& given = arg(a, 1);
    const std::string t = given.is_text() ? std::string(alltrim(given.text())) : std::string();
    if (t.size() >= 6) return Value(WEZ_DATA(t));
    return Value(booking_month_end(given.is_text() && !t.empty() ? Value(t) : vars::get("MEMMM")));
  }, Reach::Expressions);
  functions::add("WEZ_NPACZ", [](Args a) -> Value {
    Value month = arg(a, 1), id = arg(a, 2);
    const bool ok = WEZ_NPACZ(month, id, arg(a, 3).logical());
    if (a.size() >= 1) a[0] = month;
    if (a.size() >= 2) a[1] = id;
    return Value(ok);
  });
  functions::add("KONIEC", [](Args a) -> Value {
    KONIEC(arg(a, 1).logical(), arg(a, 2));
    return {};
  });
  functions::add("SZUK_EWP", [](Args) -> Value { return Value(SZUK_EWP()); });
}

}  // namespace kpr
