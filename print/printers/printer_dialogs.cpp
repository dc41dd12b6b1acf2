/*
 * Builds the printer settings dialog and the dialog for one printer as forms of buttons and fields
 * whose blocks read and write the shared current printer record through PRNCONFGET. PRNSETCONFIG
 * runs in a loop. Each pass copies the first list entry into the current record and shows the
 * form. The "Drukarka:" drop-down swaps records and stores edits back at their position. A
 * management button (replace, add, delete) changes the list and ends the form, so the next pass
 * rebuilds the form from the new list. configure_printer shows the page-printer form when the
 * record's Type is 0 and the dot-matrix form otherwise, and restores its copy of the record when
 * cancelled.
 */
#include "print/printers/printer_dialogs.h"

#include <algorithm>
#include <memory>

#include "platform/console/console.h"
#include "platform/core/cp852.h"
#include "platform/core/functions.h"
#include "platform/core/text_functions.h"
#include "platform/core/ui_bridge.h"
#include "platform/text/codepage.h"
#include "print/printers/control_codes.h"
#include "print/printers/printer_config.h"
#include "print/printers/printer_list.h"
#include "print/printers/printer_objects.h"
#include "print/printers/printer_settings.h"
#include "print/printers/win_std_prn.h"
#include "ui/screen/alert.h"
#include "ui/forms/controls.h"
#include "ui/forms.h"
#include "ui/forms/get.h"

namespace kpr {
namespace {

// Copies the code-page literal into an owned string so it can be joined with other strings or
// passed where a std::string is needed.
std::string str_of(std::string_view cp) { return std::string(cp); }

// A block over element n of the current record.
Value element_block(int n) {
  // Works as a getter and setter. Called with an argument, it writes element n first; either way
  // it answers the element's value, so a field bound to it reads back what was stored.
  return Value::block([n](std::span<Value> a) -> Value {
    if (!a.empty()) PRNCONFGET(n, a[0]);
    return PRNCONFGET(n);
  });
}

Value drop_down(int row, int col, const std::string& prompt, const Value& var,
                const std::vector<std::pair<std::string, Value>>& items, Value pre = {}, Value post = {},
                Value help = {}) {
  // The label block joins the prompt with the display of the list entry that matches var, reading
  // both again on each display. The initial value is read by calling var with no arguments and is
  // passed last.
  Value list = DDARNEW(1);
  for (const auto& [label, value] : items) DDARADD(list, Value(label), value);
  Value g = BUTTONNEW(Value::block([list, var, prompt](std::span<Value>) {
                        return Value(prompt + DDARDISPLAY(list, var));
                      }),
                      Value::block([list, var](std::span<Value> a) -> Value {
                        // When the block gets no argument, or one that is not a get, nothing is
                        // edited.
                        if (BGet* b = a.empty() ? nullptr : as_get(a[0])) DDAREDIT(*b, list, var);
                        return {};
                      }),
                      help, row, col, button::DropDown, pre, post, var.call());
  return g;
}

Value check_box(int row, int col, const std::string& prompt, int element, Value pre = {}, Value post = {},
                Value help = {}) {
  // The mark is read from the element on every display, so it follows changes made by other fields
  // or by a record swap.
  return BUTTONNEW(Value::block([prompt, element](std::span<Value>) {
                     return Value(prompt + (PRNCONFGET(element).logical() ? "[X]" : "[ ]"));
                   }),
                   Value::block([element](std::span<Value>) -> Value {
                     // Each press toggles the element between true and false.
                     PRNCONFGET(element, Value(!PRNCONFGET(element).logical()));
                     return {};
                   }),
                   help, row, col, button::CheckBox, pre, post);
}

// The action runs only when a get is passed, so it may change that get's exit_state; the
// management buttons rely on this to end the form.
Value push(int row, int col, const std::string& label, std::function<void(BGet&)> action, Value pre = {}) {
  return BUTTONNEW(Value(label), Value::block([action](std::span<Value> a) -> Value {
                     if (BGet* b = a.empty() ? nullptr : as_get(a[0])) action(*b);
                     return {};
                   }),
                   {}, row, col, button::Push, pre);
}

Value number_field(int row, int col, const std::string& prompt, int element, const std::string& picture,
                   Value post = {}, Value help = {}, Value descript = {}) {
  // The field is named "E" followed by the element number, for example "E23" for the left margin.
  // Its value goes through element_block, so edits land in the current record at once.
  return ALERTGET(element_block(element), "E" + std::to_string(element), picture, {}, post, Value(prompt), descript,
                  help, {}, row, col);
}

// A name element that is not text is looked up as an empty string.
bool installed(const Value& record) { return ISPRNDEVICE(at(record, prn::Name).is_text() ? at(record, prn::Name).text() : "") > 0; }

Value when(std::function<bool()> f) {
  // Wraps a predicate as a block answering a logical value, used as a get's precondition.
  return Value::block([f](std::span<Value>) { return Value(f()); });
}

// Runs a form in a box; true unless left with Esc.
bool run_form(const std::string& title, Array gets) {
  AlertArgs a;
  a.text = Value(title);
  a.choices = Value::array(std::move(gets));
  return MYALERT(a) == 1;
}

std::vector<std::pair<std::string, Value>> values_of(const std::vector<std::pair<std::string, int>>& l) {
  std::vector<std::pair<std::string, Value>> out;
  // Turns the integer values into Values so drop_down can compare them with the record's elements.
  for (auto& [s, n] : l) out.emplace_back(s, Value(n));
  return out;
}

}  // namespace

std::vector<std::pair<std::string, int>> paper_list() {
  static const char* names[] = {
      "LETTER", "LETTERSMALL", "TABLOID", "LEDGER", "LEGAL", "STATEMENT", "EXECUTIVE", "A3", "A4", "A4SMALL", "A5",
      "B4", "B5", "FOLIO", "QUARTO", "10X14", "11X17", "NOTE", "ENVELOPE_9", "ENVELOPE_10", "ENVELOPE_11",
      "ENVELOPE_12", "ENVELOPE_14", "CSHEET", "DSHEET", "ESHEET", "ENVELOPE_DL", "ENVELOPE_C5", "ENVELOPE_C3",
      "ENVELOPE_C4", "ENVELOPE_C6", "ENVELOPE_C65", "ENVELOPE_B4", "ENVELOPE_B5", "ENVELOPE_B6", "ENVELOPE_ITALY",
      "ENVELOPE_MONARCH", "ENVELOPE_PERS", "FANFOLD_US", "FANFOLD_GER", "FANFOLD_LGL_GER", "ISO_B4",
      "JAPANESE_POSTCARD", "9X11", "10X11", "15X11", "ENVELOPE_INV", "LETTER_EXTRA", "LEGAL_EXTRA", "TABLOID_EXTRA",
      "A4_EXTRA", "LETTER_TRANSVERSE", "A4_TRANSVERSE", "LETTER_XTRA_TRANS", "A_PLUS", "B_PLUS", "LETTER_PLUS",
      "A4_PLUS", "A5_TRANSVERSE", "B5_TRANSVERSE", "A3_EXTRA", "A5_EXTRA", "B5_EXTRA", "A2", "A3_TRANSVERSE",
      "A3_EXTRA_TRANS"};
  std::vector<std::pair<std::string, int>> out;
  // Names are padded to 17 columns. The first 47 names get codes 1 to 47; the rest are shifted by
  // 3. For example, "A4" at index 8 gets 9, and "LETTER_EXTRA" at index 47 gets 50. Codes 48 and
  // 49 are therefore never offered, and the last name gets 68.
  for (int i = 0; i < 66; ++i) out.emplace_back(padr(names[i], 17), i < 47 ? i + 1 : i + 3);
  return out;
}

std::vector<std::pair<std::string, int>> font_charset_list() {
  static const std::pair<const char*, int> sets[] = {
      {"ANSI_CHARSET", 0},         {"DEFAULT_CHARSET", 1},       {"SYMBOL_CHARSET", 2},    {"MAC_CHARSET", 77},
      {"SHIFTJIS_CHARSET", 128},   {"HANGEUL_CHARSET", 129},     {"HANGUL_CHARSET", 129},  {"JOHAB_CHARSET", 130},
      {"GB2312_CHARSET", 134},     {"CHINESEBIG5_CHARSET", 136}, {"GREEK_CHARSET", 161},   {"TURKISH_CHARSET", 162},
      {"VIETNAMESE_CHARSET", 163}, {"HEBREW_CHARSET", 177},      {"ARABIC_CHARSET", 178},  {"BALTIC_CHARSET", 186},
      {"RUSSIAN_CHARSET", 204},    {"THAI_CHARSET", 222},        {"EASTEUROPE_CHARSET", 238}, {"OEM_CHARSET", 255}};
  std::vector<std::pair<std::string, int>> out;
  // Labels are padded to 19 columns. HANGEUL and HANGUL both carry 129.
  for (auto& [n, v] : sets) out.emplace_back(padr(n, 19), v);
  return out;
}

std::vector<std::pair<std::string, int>> dot_charset_list() {
  // 238 and 255 are the same values the type radio buttons put into CharSet for the standard and
  // the dot-matrix printer.
  return {{"EASTEUROPE_CHARSET ", 238}, {"CP 852       ", 255}, {"MAZOVIA      ", 256}};
}

std::vector<std::pair<std::string, int>> quality_list() {
  // The values are dots per inch. fill_record_from_system keeps a queue's resolution only when it
  // is one of these four.
  return {{"Szybki (300)", 300}, {"Normalny (600)", 600}, {"Lepszy (720)", 720}, {"Najlepszy (1200)", 1200}};
}

std::vector<std::string> printer_font_list() {
  std::vector<std::string> out;
  // If the print object cannot be created, the answer is a single empty name, so a drop-down built
  // from it still has one entry.
  Win_StdPrn p(selected_printer_name());
  if (!p.Create()) return {""};
  const Value fonts = p.GetFonts();
  for (const Value& f : fonts.arr()) {
    // Entries whose second element is not true are skipped. Names are converted to UTF-8 only for
    // the Polish-letter check; the code-page name is what gets stored.
    if (!at(f, 2).logical()) continue;
    const std::string name = at(f, 1).text();
    if (!font_resolves_with_polish(cp::to_utf8(name))) continue;
    bool seen = false;
    // Keeps the first occurrence of each name, in the order the printer reports them.
    for (auto& n : out) seen = seen || n == name;
    if (!seen) out.push_back(name);
  }
  // An empty result becomes one empty name, as when creation fails.
  if (out.empty()) out.push_back("");
  return out;
}

int add_printer_at(int position, const std::string& name) {
  std::vector<Value>& list = printer_list();
  // A position outside the list changes nothing and is answered as given.
  if (position < 1 || size_t(position) > list.size()) return position;
  // The edited record is copied before anything else. The list slot then gets the new printer, and
  // this copy goes to the end, so edits made in the dialog survive. Example: list [A,B,C] while
  // editing B at 2, adding D, gives [A,D,C,B'] with D current; the answer 2 now points at D.
  Value kept = deep_copy(current_printer_record());
  Value fresh = default_printer_record();
  // If the system gives no data for the name, the list and the current record stay as they were.
  if (!fill_record_from_system(fresh, name)) return position;
  list[size_t(position) - 1] = fresh;
  list.push_back(kept);
  current_printer_record() = complete_printer_record(deep_copy(fresh));
  return position;
}

int delete_printer_at(int position) {
  std::vector<Value>& list = printer_list();
  if (position < 1 || size_t(position) > list.size()) return position;
  // Removing the entry marked as default also clears the selected printer name.
  if (at(list[size_t(position) - 1], prn::Default).logical()) {
    select_printer_name("");
    ui_bridge::alert(str_of("Usunięto drukarkę domyślną systemu TQ-VANT."_cp));
  }
  // The entry is removed from the list. Unsaved edits in the current record are dropped with it,
  // because the next current record is copied from the list.
  list.erase(list.begin() + (position - 1));
  if (list.empty()) {
    // With nothing left, the current record becomes an empty array; PRNSETCONFIG checks for that
    // when saving.
    current_printer_record() = Value::array();
    return 0;
  }
  // The entry before the removed one becomes current, or the new first one. Example: removing 3
  // from [A,B,C] makes B (2) current; removing 1 from [A,B] makes B (now 1) current.
  int now = std::max(1, position - 1);
  current_printer_record() = complete_printer_record(deep_copy(list[size_t(now) - 1]));
  return now;
}

bool configure_printer() {
  // Taken before any change, including the AutoFeed change for an uninstalled dot-matrix printer,
  // so cancelling also undoes that.
  const Value before = deep_copy(current_printer_record());
  const std::string name = printer_text(prn::Name);
  Array gets;
  int row = 0;
  auto go_back = [&] { current_printer_record() = before; };
  if (printer_number(prn::Type) == 0) {
    auto object = std::make_shared<Win_StdPrn>(name);
    // The print object starts from the record's paper (9 when unset), orientation and quality (300
    // when unset). If it cannot be created, it is dropped, and every refresh block then answers
    // true without doing anything.
    object->form = int(printer_number(prn::Paper, 9));
    object->landscape = printer_flag(prn::Landscape);
    object->quality = int(printer_number(prn::Quality, 300));
    if (!object->Create()) object.reset();
    // Builds a post-validation block that hands the shared object to refresh_page_printer. Inside
    // the form, ask is always false. Font, size and paper fields pass "" as the letters; the
    // margin fields pass "LRTB" or the letter of their own side.
    auto refresh = [object](const char* letters, bool ask) mutable {
      return Value::block([object, letters, ask](std::span<Value>) mutable {
        return Value(!object || refresh_page_printer(object, letters, ask));
      });
    };
    // The record's own fonts stay offered, so that opening the dialog
    // never changes them.
    std::vector<std::string> font_names = printer_font_list();
    for (int element : {prn::FormFont, prn::Font}) {
      const std::string own = printer_text(element);
      if (std::find(font_names.begin(), font_names.end(), own) == font_names.end())
        font_names.insert(font_names.begin(), own);
    }
    std::vector<std::pair<std::string, Value>> fonts;
    // The label is padded to 30 columns while the value stays the bare font name, so it compares
    // equal to the record's element.
    for (const std::string& f : font_names) fonts.emplace_back(padr(f, 30), Value(f));
    gets.push_back(drop_down(row++, 0, str_of("Zestaw znaków: "_cp), element_block(prn::CharSet), values_of(font_charset_list())));
    gets.push_back(drop_down(row++, 0, "Czcionka: ", element_block(prn::Font), fonts, {}, refresh("", false)));
    gets.push_back(drop_down(row++, 0, "Czcionka dla wydruku formularzy: ", element_block(prn::FormFont), fonts));
    gets.push_back(number_field(row++, 0, str_of("Wielkość czcionki (w punktach): "_cp), prn::Points, "99", refresh("", false)));
    gets.push_back(number_field(row++, 0, str_of("Szerokość czcionki (znaki na cal): "_cp), prn::Cpi, "99", refresh("", false)));
    std::vector<std::pair<std::string, Value>> papers = values_of(paper_list());
    gets.push_back(drop_down(row++, 0, "Rodzaj papieru: ", element_block(prn::Paper), papers, {}, refresh("", false)));
    gets.push_back(drop_down(row++, 0, "Orientacja: ", element_block(prn::Landscape),
                             {{"Pionowo", Value(false)}, {"Poziomo", Value(true)}}, {}, refresh("", false)));
    gets.push_back(drop_down(row++, 0, str_of("Jakość wydruku: "_cp), element_block(prn::Quality), values_of(quality_list())));
    gets.push_back(check_box(row++, 0, str_of("Wysunięcie strony po wydruku: "_cp), prn::EjectAfter));
    Console& c = console();
    (void)c;
    // The four margin fields share one row at columns 0, 30, 43 and 56. Only the last one moves to
    // the next row.
    gets.push_back(number_field(row, 0, "Marginesy (w mm)  Lewy: ", prn::MarginLeft, "9999", refresh("LRTB", false)));
    gets.push_back(number_field(row, 30, "Prawy: ", prn::MarginRight, "9999", refresh("R", false)));
    gets.push_back(number_field(row, 43, str_of("Górny: "_cp), prn::MarginTop, "9999", refresh("T", false)));
    gets.push_back(number_field(row++, 56, "Dolny: ", prn::MarginBottom, "9999", refresh("B", false)));
    // Copies the four gets just pushed, which are the margin fields. It must stay directly after
    // them, or the report test would receive other fields.
    auto margins = std::make_shared<Array>(gets.end() - 4, gets.end());
    gets.push_back(push(row, 0, "Test raportu", [name, margins](BGet&) { WINASSISTRPT(name, Value::array(*margins)); }));
    gets.push_back(push(row, 16, "Test formularza", [](BGet&) { WINTSTFRM(); }));
    gets.push_back(BUTTONOK({}, {}, row, 34));
    const bool ok = run_form("Drukarka standardowa: " + name + ";" + std::string(70, '-'), std::move(gets));
    // After OK, every margin is refreshed once more, this time with ask true. Cancelling puts back
    // the record copied on entry.
    if (ok && object) refresh_page_printer(object, "LRTB", true);
    if (!ok) go_back();
    return ok;
  }
  std::vector<std::pair<std::string, Value>> drivers;
  const Value list = WINDOTDRVRSLIST();
  // Each driver entry gives its label from element 1 and its value from element 2.
  for (const Value& d : list.arr()) drivers.emplace_back(at(d, 1).text(), at(d, 2));
  const bool is_installed = installed(current_printer_record());
  // A printer that is not installed always gets automatic feed. Its check box below is disabled by
  // the same is_installed flag, so the user cannot change it.
  if (!is_installed) PRNCONFGET(prn::AutoFeed, Value(true));
  gets.push_back(drop_down(row++, 0, "Sterownik: ", element_block(prn::Driver), drivers,
                           when([n = drivers.size()] { return n > 0; }), {}, Value("_PRNDRVR")));
  gets.push_back(drop_down(row++, 0, str_of("Zestaw znaków: "_cp), element_block(prn::CharSet), values_of(dot_charset_list())));
  // Post-validation that accepts only values above the limit. With width 30 the field is refused;
  // with 31 it is accepted. The same applies to lengths above 5.
  auto above = [](int element, double limit) {
    return Value::block([element, limit](std::span<Value>) { return Value(printer_number(element) > limit); });
  };
  gets.push_back(number_field(row++, 0, str_of("Szerokość strony: "_cp), prn::Width, "999", above(prn::Width, 30),
                              Value("_PRNWIDTH"), Value(str_of(" znaków trybu podstawowego"_cp))));
  gets.push_back(number_field(row++, 0, str_of("Długość strony: "_cp), prn::Length, "99999", above(prn::Length, 5),
                              Value("_PRNLENGTH"), Value(" linii")));
  gets.push_back(check_box(row++, 0, "Automatyczne podawanie papieru: ", prn::AutoFeed,
                           when([is_installed] { return is_installed; }), {}, Value("_PRNFANFOL")));
  gets.push_back(check_box(row++, 0, str_of("Wysunięcie strony po wydruku: "_cp), prn::EjectAfter, {}, {}, Value("_PRNEJECT")));
  gets.push_back(push(row, 0, "Test raportu", [](BGet&) { WINTSTRPT(); }));
  gets.push_back(push(row, 16, "Test formularza", [](BGet&) { WINTSTFRM(); }));
  gets.push_back(BUTTONOK({}, {}, row, 34));
  const bool ok = run_form(std::string("Drukarka igłowa: "_cp) + name + ";" + std::string(67, '-'), std::move(gets));
  if (!ok) go_back();
  return ok;
}

void PRNSETCONFIG(bool full) {
  for (;;) {
    std::vector<Value>& list = printer_list();
    // With an empty list, the user may read the system's printers. The list is then taken back
    // from storage, where that read saved it.
    if (list.empty()) {
      int answer = ui_bridge::alert("Brak zdefiniowanych drukarek.", {"Przepisz z Windows", "Rezygnacja"});
      if (answer == 1) {
        read_printer_list_from_system();
        printer_list() = read_stored_printer_list();
      }
      if (printer_list().empty()) {
        ui_bridge::alert("Brak zainstalowanych drukarek");
        // Leaves the loop but still runs the default check and the save after it.
        break;
      }
    }
    // Shared by the blocks of the form so that they all see the same edited position, which starts
    // at the first entry.
    auto position = std::make_shared<int>(1);
    current_printer_record() = complete_printer_record(deep_copy(printer_list()[0]));
    // None means no button decided the outcome. Save comes from "Zapisz", Again from a management
    // action, and Escape from deleting the last printer or from leaving the form.
    enum class End { None, Save, Escape, Again } end = End::None;
    auto store_back = [position] {
      // After a deletion leaves position 0, nothing is written back.
      if (*position >= 1 && size_t(*position) <= printer_list().size())
        printer_list()[size_t(*position) - 1] = deep_copy(current_printer_record());
    };
    Array gets;
    int row = 0;
    // "Drukarka:" chooses the record; the edited one goes back to its place.
    std::vector<std::pair<std::string, Value>> names;
    for (size_t i = 0; i < printer_list().size(); ++i)
      names.emplace_back(padr(at(printer_list()[i], prn::Name).text(), 30), Value(int(i) + 1));
    // Holds the drop-down's value, which is a 1-based list position starting at 1.
    auto chosen = std::make_shared<Value>(Value(1));
    gets.push_back(drop_down(row++, 0, "Drukarka: ", cell_block(chosen), names, {},
                             Value::block([chosen, position, store_back](std::span<Value>) {
                               int now = chosen->is_number() ? int(chosen->number()) : 0;
                               // An out-of-range choice shows the alert but still answers true, so
                               // the field can be left. The edited record stays as it was.
                               if (now < 1 || size_t(now) > printer_list().size()) {
                                 ui_bridge::alert(std::string("Brak parametrów drukarki."_cp));
                                 return Value(true);
                               }
                               if (now != *position) {
                                 // The edits go back to the old position before the new record
                                 // replaces the current one; swapping the order would lose them.
                                 store_back();
                                 *position = now;
                                 current_printer_record() = complete_printer_record(deep_copy(printer_list()[size_t(now) - 1]));
                                 // Every field shows the chosen printer now,
                                 // not only those the cursor passes.
                                 const Value shown = form_engine::fields();
                                 if (shown.is_array())
                                   for (const Value& f : shown.arr())
                                     if (BGet* g = as_get(f)) g->display();
                               }
                               return Value(true);
                             })));
    gets.push_back(BUTTONNEW(Value::block([](std::span<Value>) {
                               return Value("Zainstalowana w systemie: " +
                                            std::string(installed(current_printer_record()) ? "[X]" : "[ ]"));
                             }),
                             {}, {}, row++, 0, button::Static));
    gets.push_back(check_box(row++, 0, str_of("Domyślna w Win VANT: "_cp), prn::Default, {}, Value::block([](std::span<Value> a) {
                               // The edited record alone can carry the flag when it is stored.
                               BGet* g = a.empty() ? nullptr : as_get(a[0]);
                               // Unless the form is ending through "Zapisz" (exit state Write),
                               // every list entry loses its default flag. The current record's own
                               // value is read before the clearing and written back after it.
                               if (!g || g->exit_state != exit_state::Write) {
                                 const Value keep = PRNCONFGET(prn::Default);
                                 WINCLEARDEF();
                                 PRNCONFGET(prn::Default, keep);
                               }
                               return Value(true);
                             })));
    for (int type : {0, 1}) {
      gets.push_back(BUTTONNEW(Value::block([type](std::span<Value>) {
                                 return Value(std::string(type == 0 ? "Drukarka standardowa: " : str_of("Drukarka igłowa:      "_cp)) +
                                              (int(printer_number(prn::Type)) == type ? str_of("(■)"_cp) : std::string("( )")));
                               }),
                               Value::block([type](std::span<Value>) -> Value {
                                 // Choosing the type already set changes nothing. Choosing the
                                 // other type also resets CharSet to the first value of that
                                 // type's charset list default: 238 for standard, 255 for
                                 // dot-matrix.
                                 if (int(printer_number(prn::Type)) != type) {
                                   PRNCONFGET(prn::Type, Value(type));
                                   PRNCONFGET(prn::CharSet, Value(type == 0 ? 238 : 255));
                                 }
                                 return {};
                               }),
                               {}, row++, 0, button::Radio));
    }
    // Configuration and the tests are offered only for a printer that is installed in the system.
    auto usable = when([] { return installed(current_printer_record()); });
    auto management = [&end](std::function<void()> f) {
      // The form ends as if left, so that neither its "Zapisz" runs nor a
      // key is left behind for the dialog shown again.
      return [&end, f](BGet& g) {
        // Runs the action, then marks the dialog to be shown again. A deletion that emptied the
        // list has already set Escape, and that value is kept.
        f();
        if (end != End::Escape) end = End::Again;
        g.exit_state = exit_state::Escape;
      };
    };
    if (full) {
      gets.push_back(push(row, 0, "Konfiguracja", [](BGet&) { configure_printer(); }, usable));
      gets.push_back(push(row, 15, "Test raportu", [](BGet&) { WINTSTRPT(); }, usable));
      gets.push_back(push(row++, 30, "Test formularza", [](BGet&) { WINTSTFRM(); }, usable));
      gets.push_back(push(row, 0, str_of("Zastąp systemowymi"_cp), management([store_back] {
                            // The record shown keeps its edits whatever
                            // the system answers.
                            store_back();
                            // On success the list is replaced by the system's printers and saved;
                            // the next pass starts again from position 1.
                            if (!read_printer_list_from_system())
                              ui_bridge::alert(str_of("Brak drukarek zainstalowanych w systemie.;"
                                                      "Lista drukarek pozostała bez zmian."_cp));
                          })));
      gets.push_back(push(row, 21, "Dopisz", management([position, store_back] {
                            std::vector<std::string> free;
                            read_system_printers();
                            // Offers only system queues that WINPRNSSCAN does not find in the
                            // list, comparing names without case and also with a ".PRN" suffix.
                            for (const std::string& n : system_printers())
                              if (WINPRNSSCAN(n) == 0) free.push_back(n);
                            if (free.empty()) {
                              ui_bridge::alert("Brak drukarek do dodania.");
                              return;
                            }
                            Array labels;
                            for (auto& n : free) labels.push_back(Value(n));
                            Value selector(1);
                            AlertArgs a;
                            a.text = Value("Nowa drukarka");
                            a.heading = Value("Drukarka:");
                            a.choices = Value::array(std::move(labels));
                            a.selector = &selector;
                            int pick = MYALERT(a);
                            // A choice outside the offered names, such as leaving the selector,
                            // adds nothing.
                            if (pick >= 1 && size_t(pick) <= free.size()) add_printer_at(*position, free[size_t(pick) - 1]);
                          })));
      gets.push_back(push(row++, 30, str_of("Usuń"_cp), management([position, &end] {
                            *position = delete_printer_at(*position);
                            if (*position == 0) {
                              ui_bridge::alert("W systemie brak zdefiniowanych drukarek.");
                              end = End::Escape;
                            }
                          })));
    }
    gets.push_back(BUTTONNEW(Value("Zapisz"), Value::block([&end](std::span<Value> a) -> Value {
                               // The Write exit state keeps the default check box's post block
                               // from clearing the flags on the way out.
                               if (BGet* g = a.empty() ? nullptr : as_get(a[0])) g->exit_state = exit_state::Write;
                               end = End::Save;
                               return {};
                             }),
                             {}, row, 0, button::Ok));
    const bool written = run_form(str_of("Parametry wydruków"_cp), std::move(gets));
    // A management action that left no printers ends the dialog as if it were left.
    if (end == End::Again && printer_list().empty()) end = End::Escape;
    // When no button set the outcome, the form's own answer decides.
    if (end == End::None) end = written ? End::Save : End::Escape;
    if (end == End::Save) {
      // An empty current record means every printer was deleted, and saving then needs
      // confirmation. Declining reads the stored list back.
      bool keep = !current_printer_record().arr().empty() ||
                  ui_bridge::alert(str_of("Usunięto wszystkie drukarki. Zatwierdzić zmiany ?"_cp),
                                   {"Zatwierdzenie", "Rezygnacja"}) == 1;
      if (keep) {
        // The current record goes back to its position before the list is saved, so the last edits
        // are included.
        store_back();
        PRNSSAVECONFIG();
      } else {
        printer_list() = read_stored_printer_list();
      }
      break;
    }
    if (end == End::Escape) {
      // Leaving discards all changes made in the dialog, including management actions, by reading
      // the stored list again.
      printer_list() = read_stored_printer_list();
      break;
    }
    // After a management action the dialog shows again, with the check.
    if (default_printer_position() == 0) {
      ui_bridge::alert(str_of("Nie zdefiniowano drukarki domyślnej dla systemu TQ-VANT"_cp));
      select_printer_name("");
    }
  }
  if (default_printer_position() == 0) {
    ui_bridge::alert(str_of("Nie zdefiniowano drukarki domyślnej dla systemu TQ-VANT"_cp));
    select_printer_name("");
  }
  // The list is saved on every way out of the loop. The default entry then becomes the current
  // record and the selected printer.
  PRNSSAVECONFIG();
  PRNSGETDEFAULT();
}

}  // namespace kpr
