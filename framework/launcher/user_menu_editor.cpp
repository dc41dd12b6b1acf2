// The editor of a user's own menu: a list of the items, the operations on
// the chosen line, the item form and the writing of the file.
#include "framework/alert_call.h"
#include "framework/launcher/launcher.h"
#include "framework/launcher/launcher_dialogs.h"
#include "platform/core/cp852.h"
#include "platform/core/text_functions.h"
#include "platform/core/ui_bridge.h"
#include "platform/text/paths.h"

namespace kpr {

namespace dlg = launcher_dialogs;

namespace {

constexpr std::string_view kNewItem = "--- Nowa pozycja ---";
constexpr int kListRow = 5, kListCol = 20;

std::string trimmed(const Value& v) { return v.is_text() ? std::string(alltrim(v.text())) : std::string(); }

// The item form; true when the operator confirmed an item with a label
// and a program.
bool edit_item(MenuEntry& e, size_t position) {
  Value store = make_array({Value(e.kind == menu_kind::Shell ? 3 : 2), Value(padr(e.hot_key, 1)),
                            Value(padr(e.label, 36)), Value(padr(e.directory, 50)), Value(padr(e.command, 50)),
                            Value(e.polish), Value(e.clear_screen), Value(e.pause)});
  const std::string title = "Podaj opis " + std::to_string(position) + " pozycji menu";
  for (;;) {
    Array fields{dlg::drop_down(store, 1, "Rodzaj operacji ",
                                {{"Uruchomienie normalne", Value(2)}, {std::string("Szybkie wywołanie"_cp), Value(3)}}, 1, 1),
                 dlg::text_field(store, 2, std::string("Wywołanie "_cp), "", 2, 1),
                 dlg::text_field(store, 3, "Nazwa opcji ", "", 3, 1),
                 dlg::text_field(store, 4, "  Katalog ", "", 4, 1),
                 dlg::text_field(store, 5, "  Program ", "", 5, 1),
                 dlg::check_box(store, 6, std::string(" Obsługa polskich znaków"_cp), 6, 1),
                 dlg::check_box(store, 7, " Czyszczenie ekranu przed uruchomieniem", 7, 1),
                 dlg::check_box(store, 8, " Pauza po uruchomieniu", 8, 1)};
    if (!dlg::run(title, std::move(fields))) return false;
    if (trimmed(at(store, 3)).empty()) {
      call_myalert("Proszę określić nazwę pozycji"_cp);
      continue;
    }
    if (trimmed(at(store, 5)).empty()) {
      call_myalert("Proszę określić nazwę programu"_cp);
      continue;
    }
    // ";" separates the fields of the menu file, which the family's other
    // launchers read as well: it is refused rather than written.
    bool separator = false;
    for (size_t n : {2, 3, 4, 5}) separator = separator || trimmed(at(store, n)).find(';') != std::string::npos;
    if (separator) {
      call_myalert(std::string("Znak \";\" rozdziela pola menu:;nie może wystąpić w wywołaniu, nazwie opcji,;katalogu ani programie."_cp));
      continue;
    }
    break;
  }
  e.kind = at(store, 1).is_number() && at(store, 1).number() == 3 ? menu_kind::Shell : menu_kind::Action;
  e.module = 0;
  e.hot_key = trimmed(at(store, 2));
  e.label = trimmed(at(store, 3));
  e.directory = trimmed(at(store, 4));
  e.command = trimmed(at(store, 5));
  e.polish = at(store, 6).logical();
  e.clear_screen = at(store, 7).logical();
  e.pause = at(store, 8).logical();
  return true;
}

}  // namespace

bool DEF_MENU(std::vector<MenuEntry>& items, const std::string& file) {
  bool changed = false;
  int current = 1;
  for (;;) {
    Array labels;
    for (const MenuEntry& e : items) labels.push_back(Value(e.label));
    if (items.size() < kUserMenuMax) labels.push_back(Value(std::string(kNewItem)));
    const int choice =
        to_int(dlg::call("VACHOICE", {Value(kListRow), Value(kListCol), Value::array(labels), Value(current),
                                      Value("Definicja menu")})
                   .number());
    if (choice <= 0) break;
    current = choice;
    const size_t index = size_t(choice) - 1;
    const bool existing = index < items.size();
    std::vector<std::string> buttons;
    if (items.size() < kUserMenuMax) buttons.push_back("Wstaw");
    if (existing) {
      buttons.push_back("Edytuj");
      buttons.push_back(std::string("Usuń"_cp));
    }
    buttons.push_back("Przerwij");
    const std::string label = labels[index].text();
    const int b = ui_bridge::alert("[" + label + std::string("] Wybierz operację"_cp), buttons);
    if (b <= 0 || size_t(b) > buttons.size()) continue;
    const std::string op = buttons[size_t(b) - 1];
    if (op == "Wstaw") {
      MenuEntry e;
      e.kind = menu_kind::Action;
      e.polish = e.clear_screen = e.pause = true;
      if (edit_item(e, index + 1)) {
        items.insert(items.begin() + long(index), std::move(e));
        changed = true;
      }
    } else if (op == "Edytuj") {
      MenuEntry e = items[index];
      if (edit_item(e, index + 1)) {
        items[index] = std::move(e);
        changed = true;
      }
    } else if (op == std::string("Usuń"_cp)) {
      items.erase(items.begin() + long(index));
      changed = true;
    }
  }
  if (!changed) return false;
  if (ui_bridge::alert("Zapisać zmiany?"_cp, {"Tak", "Nie"}) != 1) return false;
  if (paths::replace_inside(paths::to_host(file), user_menu_text(items)) != 0) {
    call_myalert(std::string("Wystapił błąd zapisu menu użytkownika;do pliku "_cp) + file);
    return false;
  }
  return true;
}

}  // namespace kpr
