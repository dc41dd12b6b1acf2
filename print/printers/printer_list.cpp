/*
 * Keeps the process-wide printer list and the system's queue names in one static state. It reads
 * and writes the list as serialized text under a registry key and fills records from the spooler's
 * queue defaults through a print object. PRNGETCONFIG is the start-up path: it reads the queues,
 * loads the stored list (or reads one from the system when nothing is stored), makes the default
 * entry current and asks the user when no entry is default. The other functions choose, mark or
 * look up printers by 1-based list position and copy the chosen entry into the current record.
 */
#include "print/printers/printer_list.h"

#include <cmath>

#include "framework/module_identity.h"
#include "framework/startup/startup.h"
#include "framework/settings/typed_value_text.h"
#include "framework/settings/parameter_store.h"
#include "platform/console/console.h"
#include "platform/core/cp852.h"
#include "platform/core/error.h"
#include "platform/core/functions.h"
#include "platform/core/text_functions.h"
#include "platform/core/ui_bridge.h"
#include "platform/text/codepage.h"
#include "platform/text/registry_store.h"
#include "print/printers/control_codes.h"
#include "print/printers/graphics_printer.h"
#include "print/printers/printer_config.h"
#include "print/printers/printer_objects.h"
#include "print/printers/spooler.h"
#include "print/printers/win_std_prn.h"
#include "ui/screen/alert.h"

namespace kpr {
namespace {

// list holds full printer records. system holds queue names converted to the code page.
// system_read lets the getters below read the spooler once on first use.
struct ListState {
  std::vector<Value> list;
  std::vector<std::string> system;
  std::string system_default;
  bool system_read = false;
  bool change_prn = true, choice_scrn = false;
};

ListState& st() {
  static ListState s;
  return s;
}

std::string name_of(const Value& record) {
  const Value& v = at(record, prn::Name);
  // Answers the trimmed name, or an empty string when the element is not text.
  return v.is_text() ? std::string(alltrim(v.text())) : std::string();
}

bool is_default(const Value& record) { return at(record, prn::Default).logical(); }

// The paper of the list whose size is the queue's, A4 when none is.
int paper_of(const QueueDefaults& d) {
  // Compares the shorter and longer sides within 1 mm, so orientation does not matter; a 297 by
  // 210 mm queue matches a paper listed as 210 by 297. Codes 48 and 49 are skipped, as paper_list
  // never offers them. A missing size or no match gives 9.
  if (d.width_mm <= 0 || d.height_mm <= 0) return 9;
  double w = std::min(d.width_mm, d.height_mm), h = std::max(d.width_mm, d.height_mm);
  for (int p = 1; p <= 68; ++p) {
    if (p == 48 || p == 49) continue;
    auto [pw, ph] = paper_size_mm(p);
    if (std::fabs(std::min(pw, ph) - w) < 1 && std::fabs(std::max(pw, ph) - h) < 1) return p;
  }
  return 9;
}

bool set_flag(bool& flag, const Value& v) {
  // Answers the previous value. A value that is not logical leaves the flag unchanged.
  bool old = flag;
  if (v.is_logical()) flag = v.logical();
  return old;
}

}  // namespace

std::vector<Value>& printer_list() { return st().list; }

void read_system_printers() {
  ListState& s = st();
  // Clears the names first, so a second call replaces the earlier ones instead of adding to them.
  s.system.clear();
  for (const std::string& q : spooler().queues()) s.system.push_back(cp::from_utf8(q));
  s.system_default = cp::from_utf8(spooler().default_queue());
  s.system_read = true;
}

const std::vector<std::string>& system_printers() {
  if (!st().system_read) read_system_printers();
  return st().system;
}

const std::string& system_default_printer() {
  if (!st().system_read) read_system_printers();
  return st().system_default;
}

Value sanitized_printer_record(const Value& record) {
  Value d = default_printer_record();
  Value r = Value::array();
  // A value that is not an array is treated as having no elements, so every element takes its
  // default.
  const size_t n = record.is_array() ? record.arr().size() : 0;
  for (size_t i = 0; i < size_t(prn::Elements); ++i) {
    const Value& def = d.arr()[i];
    Value v = i < n ? record.arr()[i] : def;
    // The reserved elements keep whatever they hold; the others their kind.
    if (!def.is_nil() && v.type() != def.type()) v = def;
    r.arr().push_back(v);
  }
  // Elements beyond the 26 known ones are kept unchanged.
  for (size_t i = size_t(prn::Elements); i < n; ++i) r.arr().push_back(record.arr()[i]);
  return r;
}

std::vector<Value> read_stored_printer_list() {
  std::vector<Value> out;
  Value v = S2A(registry::read_text(kPrinterListKey, ""));
  if (!v.is_array()) return out;
  for (const Value& r : v.arr()) {
    // A single entry that is not an array discards the whole stored list.
    if (!r.is_array()) return {};
    out.push_back(sanitized_printer_record(r));
  }
  return out;
}

bool PRNSSAVECONFIG() {
  // The list goes both to the "PRINTERS" parameter and to the registry; only the registry write
  // decides the answer.
  Value list = Value::array(st().list);
  SETPARVAL("PRINTERS", list);
  return registry::write_text(kPrinterListKey, "", A2S(list)) == registry::kOk;
}

bool fill_record_from_system(Value& record, const std::string& name) {
  bool ok = false;
  // Any error raised while reading ends with the alert and false. If the print object cannot be
  // created, the answer is false with no alert, and the record is left untouched.
  ErrorRef e = try_execute([&] {
    const std::string queue = cp::to_utf8(name);
    QueueDefaults d = spooler().defaults(queue);
    Win_StdPrn p(name);
    p.form = paper_of(d);
    p.landscape = d.landscape;
    p.quality = d.dpi > 0 ? d.dpi : 600;
    if (!p.Create()) return;
    auto set = [&](int n, Value v) { at_ref(record, size_t(n)) = std::move(v); };
    // Completes the record to 26 elements before the assignments below, which write only some of
    // them. Driver, width, length, feed, codes, form font and type keep the values the record
    // already had.
    record = complete_printer_record(record);
    set(prn::Device, Value(name));
    set(prn::Name, Value(name));
    bool courier = false;
    const Value fonts = p.GetFonts();
    for (const Value& f : fonts.arr())
      courier = courier || upper852(at(f, 1).text()).starts_with("COURIER NEW CE");
    set(prn::Font, Value(courier ? std::string("Courier New CE") : p.font.name));
    set(prn::CharSet, Value(238));
    set(prn::Points, Value(14));
    set(prn::Cpi, Value(10));
    set(prn::Paper, Value(p.form));
    set(prn::Landscape, Value(p.landscape));
    set(prn::MarginLeft, Value(p.SetLeftMarginMM()));
    set(prn::MarginRight, Value(p.SetRightMarginMM()));
    set(prn::MarginTop, Value(p.SetTopMarginMM()));
    set(prn::MarginBottom, Value(p.SetBottomMarginMM()));
    const int q = d.dpi;
    set(prn::Quality, Value(q == 300 || q == 600 || q == 720 || q == 1200 ? q : 600));
    set(prn::EjectAfter, Value(false));
    set(prn::Default, Value(selected_printer_name().empty() && upper852(name) == upper852(system_default_printer())));
    ok = true;
  });
  if (e) {
    ui_bridge::alert("Błąd w trakcie odczytu danych z drukarki"_cp);
    return false;
  }
  return ok;
}

bool read_printer_list_from_system() {
  read_system_printers();
  const std::vector<std::string> names = st().system;
  if (names.empty()) return false;
  Console& c = console();
  // The whole screen is saved so both outcomes can restore it.
  std::string screen = c.save(0, 0, c.max_row(), c.max_col());
  auto centred = [&](std::string_view text) {
    c.clear(6, 0, 6, c.max_col());
    // The text is centred on row 6; text wider than the screen starts at column 0.
    c.write(6, std::max(0, (c.cols() - int(text.size())) / 2), text);
  };
  centred("Trwa odczytywanie danych o zainstalowanych drukarkach..."_cp);
  // One working record for all: what a printer does not say stays as the
  // one before had it.
  std::vector<Value> read;
  Value work = default_printer_record();
  for (size_t i = 0; i < names.size(); ++i) {
    if (names[i].empty()) continue;
    ui_bridge::progress("", names[i], double(names.size()), double(i + 1));
    // A printer that fails is left out, but work keeps what earlier printers put in it.
    if (fill_record_from_system(work, names[i])) read.push_back(deep_copy(work));
  }
  // If no printer could be read, the list is left unchanged and nothing is saved.
  if (read.empty()) {
    c.restore(0, 0, c.max_row(), c.max_col(), screen);
    return false;
  }
  st().list = std::move(read);
  centred("Zapis danych o zainstalowanych drukarkach..."_cp);
  PRNSSAVECONFIG();
  centred("Koniec instalacji drukarkach systemowych."_cp);
  c.restore(0, 0, c.max_row(), c.max_col(), screen);
  return true;
}

bool GETCHANGEPRN() { return st().change_prn; }
bool SETCHANGEPRN(const Value& flag) { return set_flag(st().change_prn, flag); }
bool GETCHOICESCRN() { return st().choice_scrn; }
bool SETCHOICESCRN(const Value& flag) { return set_flag(st().choice_scrn, flag); }

int default_printer_position() {
  std::vector<Value>& list = st().list;
  // A single entry is always made the default, with the flag written into the list. Otherwise the
  // first flagged entry is answered, and 0 is answered when the list is empty or no entry is
  // flagged.
  if (list.size() == 1) {
    at_ref(list[0], prn::Default) = Value(true);
    return 1;
  }
  for (size_t i = 0; i < list.size(); ++i)
    if (is_default(list[i])) return int(i) + 1;
  return 0;
}

int PRNSGETDEFAULT() {
  int pos = default_printer_position();
  if (pos == 0) return 0;
  // The current record is a completed copy, so edits to it do not reach the list entry until they
  // are stored back.
  current_printer_record() = complete_printer_record(deep_copy(st().list[size_t(pos) - 1]));
  select_printer_name(name_of(current_printer_record()));
  return pos;
}

void reset_printer_selection() {
  // Ends printing first, then falls back to a default record with no printer selected.
  WINENDPRN();
  current_printer_record() = default_printer_record();
  select_printer_name("");
}

namespace {

// The start-up's question when no printer is the default.
void check_default() {
  if (default_printer_position() != 0) return;
  std::string text(std::string_view("Nie zdefiniowano drukarki domyślnej dla systemu TQ-VANT"_cp));
  std::vector<std::string> buttons = {"Kontynuacja", std::string("Parametry wydruków"_cp)};
  const std::string& sys = system_default_printer();
  // The "Z Windows" choice is offered only when the system's default queue is in the list.
  const int sys_pos = sys.empty() ? 0 : WINPRNSSCAN(sys);
  if (sys_pos) {
    text += ";Przyjąć domyślną drukarkę z systemu Windows ?"_cp;
    buttons.push_back("Z Windows");
  }
  int answer = ui_bridge::alert(text, buttons);
  // The second choice opens the settings without the management buttons, if that function is
  // registered.
  if (answer == 2) {
    if (functions::exists("PRNSETCONFIG")) {
      Value args[] = {Value(false)};
      functions::call("PRNSETCONFIG", args);
    }
    return;
  }
  if (answer == 3 && sys_pos) {
    // The system's default for this session; the stored list stays.
    Value record = deep_copy(st().list[size_t(sys_pos) - 1]);
    // Clearing the selected name first lets fill_record_from_system judge the default flag as it
    // does during a first read. If the read fails, the code falls through to the reset below.
    select_printer_name("");
    if (fill_record_from_system(record, sys)) {
      at_ref(record, prn::Default) = Value(true);
      st().list[size_t(sys_pos) - 1] = record;
      current_printer_record() = complete_printer_record(deep_copy(record));
      select_printer_name(sys);
      return;
    }
  }
  // Continuing, or any other answer, leaves no printer selected.
  reset_printer_selection();
}

}  // namespace

void PRNGETCONFIG() {
  // Resets the two flags before anything is read, so each call to the start-up path begins from
  // the same state.
  SETCHANGEPRN(Value(true));
  SETCHOICESCRN(Value(false));
  read_system_printers();
  WINCHNG2PRN();
  std::vector<Value> stored = read_stored_printer_list();
  if (stored.empty()) {
    // Reading from the system saves the list, so the stored list is read again to pick it up in
    // its sanitized form.
    read_printer_list_from_system();
    stored = read_stored_printer_list();
  }
  if (stored.empty()) {
    // With no printers at all, the list is emptied, the advice is shown and the selection is
    // reset.
    st().list.clear();
    ui_bridge::alert(std::string("Brak drukarek zainstalowanych w systemie.;Wydruki z systemu nie będą możliwe do uzyskania.;;"_cp) +
                     no_printer_advice());
    reset_printer_selection();
    return;
  }
  st().list = std::move(stored);
  PRNSGETDEFAULT();
  check_default();
}

int PRNSCHOICE() {
  // Loads the stored list only when the list is empty. Without a default entry the user picks from
  // the list, with no entry marked.
  take_stored_default_printer();
  int pos = PRNSGETDEFAULT();
  return pos ? pos : PRNSLIST(false);
}

int PRNSLIST(bool mark_default) {
  std::vector<Value>& list = st().list;
  const int def = default_printer_position();
  std::vector<size_t> shown;
  Array labels;
  int first = 1;
  for (size_t i = 0; i < list.size(); ++i) {
    const std::string name = name_of(list[i]);
    // Only printers installed in the system are shown. The answer is the position among those
    // shown, not in the list; with [A (not installed), B, C], picking C answers 2.
    if (ISPRNDEVICE(name) == 0) continue;
    shown.push_back(i);
    const bool is_def = int(i) + 1 == def;
    labels.push_back(Value((mark_default && is_def ? std::string("■ "_cp) : std::string("  ")) + name));
    // The selector starts on the default entry when it is shown, otherwise on the first one.
    if (is_def) first = int(shown.size());
  }
  if (shown.empty()) return 0;
  Value selector(first);
  AlertArgs a;
  a.text = Value(std::string("Proszę wybrać drukarkę."_cp));
  a.choices = Value::array(std::move(labels));
  a.start = Value(first);
  a.selector = &selector;
  int chosen = MYALERT(a);
  if (chosen < 1 || size_t(chosen) > shown.size()) return 0;
  const Value& record = list[shown[size_t(chosen) - 1]];
  current_printer_record() = complete_printer_record(deep_copy(record));
  select_printer_name(name_of(record));
  // The chosen device is passed on with "D" after the record becomes current.
  USTAW_SETPRN(PRNCONFGET(prn::Device), Value("D"));
  return chosen;
}

int WINCHOICEPRNPROPERTY() {
  int answer = ui_bridge::alert("", {std::string("Wybór drukarki"_cp), std::string("Zmiana właściwości"_cp)});
  // The first choice marks the default in the list. The second opens the full settings, if that
  // function is registered; it always answers 0.
  if (answer == 1) return PRNSLIST(true);
  if (answer == 2 && functions::exists("PRNSETCONFIG")) functions::call("PRNSETCONFIG");
  return 0;
}

int WINPRNSSCAN(std::string_view name) {
  const std::string n = upper852(std::string(alltrim(name)));
  for (size_t i = 0; i < st().list.size(); ++i) {
    std::string r = upper852(name_of(st().list[i]));
    // Matches the trimmed name ignoring case, also when the stored name adds ".PRN"; "hp" matches
    // a stored "HP.prn". The first match wins.
    if (r == n || r == n + ".PRN") return int(i) + 1;
  }
  return 0;
}

void WINCLEARDEF() {
  for (Value& r : st().list) at_ref(r, prn::Default) = Value(false);
}

void PRNSSETDEFAULT(int position) {
  std::vector<Value>& list = st().list;
  // Does nothing with fewer than two entries or with a position outside the list; a single entry
  // is always the default anyway.
  if (list.size() <= 1 || position < 1 || size_t(position) > list.size()) return;
  WINCLEARDEF();
  at_ref(list[size_t(position) - 1], prn::Default) = Value(true);
  PRNSGETDEFAULT();
  USTAW_SETPRN(PRNCONFGET(prn::Device), Value("D"));
}

bool SETDEFPRINTER(const std::string& name) {
  // Only an installed printer is accepted. The spooler's default changes first, and then the whole
  // start-up configuration runs again.
  if (ISPRNDEVICE(name) == 0) return false;
  if (!spooler().set_user_default(cp::to_utf8(std::string(alltrim(name))))) return false;
  PRNGETCONFIG();
  return true;
}

void WINPRNADDWIN() {
  read_system_printers();
  Value work = default_printer_record();
  // Adds system queues missing from the list. One working record is shared, as in
  // read_printer_list_from_system; the result is not saved here.
  for (const std::string& name : st().system)
    if (!name.empty() && WINPRNSSCAN(name) == 0 && fill_record_from_system(work, name))
      st().list.push_back(deep_copy(work));
}

std::string no_printer_advice() {
  const std::string without = std::string(
      "Bez drukarki działają: podgląd na ekranie (\"Ekran\"),;"
      "zbiór wydruku (\"Zbiór\"), arkusze (\"Zbiór XML\", \"Excel\").;"
      "Drukarkę dodaje się w systemie jako kolejkę CUPS,;"_cp);
  // The launcher (module 9) has no printer settings of its own: they are
  // in the ledger's menu, which the launcher starts.
  if (USER_SYSTEM() == 9)
    return without + std::string("potem w module księgi uruchomionym z tego menu:;"
                                 "\"A Administracja\" -> \"2 Parametry drukarki\"."_cp);
  return without + std::string("potem: \"A Administracja\" -> \"2 Parametry drukarki\"."_cp);
}

bool take_stored_default_printer() {
  // Touches the list only when it is empty. The answer reflects the selected name, which may have
  // been set earlier.
  if (st().list.empty()) {
    std::vector<Value> stored = read_stored_printer_list();
    if (!stored.empty()) {
      st().list = std::move(stored);
      PRNSGETDEFAULT();
    }
  }
  return !selected_printer_name().empty();
}

}  // namespace kpr
