// The list of algorithms to choose from, with deleting and the request for
// a new one when the list is managed.
#include <algorithm>

#include "data/table_access.h"
#include "generator/algorithm_files.h"
#include "generator/generator.h"
#include "platform/console/console.h"
#include "platform/core/cp852.h"
#include "platform/core/text_functions.h"
#include "platform/core/ui_bridge.h"
#include "platform/core/variables.h"
#include "platform/table/work_area.h"
#include "ui/help/help_calls.h"
#include "ui/lists/list_chooser.h"
#include "ui/screen/screen.h"

namespace kpr {

namespace {

// MM2 carries the list's outcome to code that reads variables: 0 for a new algorithm, the name for
// a chosen one. It is declared public only when no variable of that name exists yet.
void set_choice_variable(const Value& v) {
  if (vars::exists("MM2"))
    vars::set("MM2", v);
  else
    vars::declare_public("MM2", v);
}

// The list's help: what its keys do.
constexpr std::string_view kListTopic = "PK_WYBALG";

// The New choice carries no name, because the name is asked for later. MM2 is set to 0 so that no
// earlier choice is left in it.
AlgorithmChoice new_algorithm() {
  set_choice_variable(Value(0));
  return {AlgorithmChoice::New, {}};
}

// Writes the key hints on row 4 from column 2 rightwards. Each key is in the C_1 colour (W+/N when
// that is not set), followed by its text, with two columns between pairs. Del and Ins are offered
// only when the list is managed.
void draw_hints(bool manage) {
  Console& c = console();
  const Attr hot = public_attr("C_1", "W+/N");
  int col = 2;
  auto put = [&](std::string_view key_text, std::string_view what) {
    c.write(4, col, key_text, hot);
    col += int(key_text.size());
    c.write(4, col, what);
    col += int(what.size()) + 2;
  };
  put("Enter", "-wybór"_cp);
  if (manage) {
    put("Del", "-kasowanie");
    put("Ins", "-utworzenie nowego");
  }
  put("ESC", "- powrót"_cp);
}

}  // namespace

// Returns Chosen with a name, New, or the empty choice. With no algorithms, an unmanaged list
// warns and returns empty. A managed list opens and closes the register and goes straight to New;
// if the register cannot be opened, it alerts and returns empty.
AlgorithmChoice WYBOR(bool manage) {
  Console& c = console();
  std::vector<std::string> names = algorithm_names();
  if (names.empty()) {
    if (!manage) {
      UWAGA("Brak zbiorów z algorytmami"_cp);
      return {};
    }
    if (!VANTOPEN(gen_table::Register, {}, "APE")) {
      ui_bridge::alert("Błąd tworzenia zbioru algorytmów."_cp);
      return {};
    }
    VANTCLOSE(Value(gen_table::Register));
    return new_algorithm();
  }
  // The 1-based row the list starts on. After a deletion it stays at the deleted row, clamped to
  // the shorter list.
  int start = 1;
  for (;;) {
    const int n = int(names.size());
    // At most 16 names are shown from row 6, and the box ends one row lower. For example, 3 names
    // give bottom 8, and 20 names give bottom 21.
    const int bottom = 6 + std::min(n, 16) - 1;
    c.clear(4, 1, 22, c.max_col() - 1);
    draw_hints(manage);
    // The box is as wide as its title, centred over the names: a title
    // wider than its box would leave it without a top edge.
    const std::string title(" WYBÓR ALGORYTMU TWORZENIA PK "_cp);
    // The title is 30 columns wide. So box_left = min(48, 54 - 15 - 1) = 38 and box_right =
    // max(60, 38 + 30 + 1) = 69, which leaves the title at columns 39 to 68, inside both edges.
    const int box_left = std::min(48, 54 - int(title.size()) / 2 - 1);
    const int box_right = std::max(60, box_left + int(title.size()) + 1);
    const std::string saved = WINDOW(5, box_left, bottom + 1, box_right, Value(1));
    c.write(5, box_left + 1, title);
    const Value help_item = help::item(Value(kListTopic));
    help::offered("list", {Value(kListTopic)});
    help::show_line(help_item);
    ListState s;
    s.top = 6, s.left = 49, s.bottom = bottom, s.right = 59, s.count = n;
    // Del and Ins only record a request and leave the list. The request is acted on after
    // list_choose returns and the box has been restored.
    enum { Nothing, New, Delete } request = Nothing;
    // FUNKLA: what every key other than the cursor keys does.
    ListHandler keys = [&](ListState& st, int mode, const Event& e) -> int {
      if (mode != kListKey) return kListGoOn;
      switch (e.code) {
        case key::Esc: return kListLeave;
        case key::Enter: return kListChoose;
        case key::Home: st.current = 1; return kListGoOn;
        case key::End: st.current = st.count; return kListGoOn;
        case key::F1: help::show_text(help_item); return kListGoOn;
        default: break;
      }
      // Ins or the space bar asks for a new algorithm, and only when the list is managed.
      if (manage && (e.code == key::Ins || e.code == ' ')) {
        request = New;
        return kListLeave;
      }
      if (manage && e.code == key::Del) {
        request = Delete;
        return kListLeave;
      }
      // Codes 65 to 122 (the letters and the few signs between Z and a) are handed to the list as
      // kListJump. Any other key leaves the list running.
      if (e.code >= 65 && e.code <= 122) return kListJump;
      return kListGoOn;
    };
    const int chosen = list_choose(s, [&](int i) { return " " + names[size_t(i - 1)]; }, {}, keys, start, 0);
    c.restore(5, box_left, bottom + 1, box_right, saved);
    if (request == New) {
      c.clear(4, 1, 22, c.max_col() - 1);
      return new_algorithm();
    }
    if (request == Delete) {
      // Del leaves the list without choosing, so the name comes from the highlighted row
      // s.current, not from chosen.
      const std::string name = names[size_t(s.current - 1)];
      // The name leaves the local list only when KASUJALG reports the files gone. Otherwise the
      // same list is shown again.
      if (KASUJALG(name)) names.erase(std::find(names.begin(), names.end(), name));
      if (names.empty()) {
        c.clear(4, 1, 22, c.max_col() - 1);
        return {};
      }
      // For example, deleting the last of 5 names gives current 5 and size 4, so the list restarts
      // on row 4.
      start = std::min(s.current, int(names.size()));
      continue;
    }
    c.clear(4, 1, 22, c.max_col() - 1);
    if (chosen < 1) return {};
    set_choice_variable(Value(names[size_t(chosen - 1)]));
    return {AlgorithmChoice::Chosen, names[size_t(chosen - 1)]};
  }
}

// The second button must be chosen to delete. The register row is emptied and deleted under its
// lock, then the line file and index are erased. A missing register row is only reported and does
// not stop the erasure. The result is whether the files are gone.
bool KASUJALG(const std::string& name) {
  const int answer = ui_bridge::alert(std::string("Wciśnięto klawisz Del;Czy chcesz skasować algorytm "_cp) + name + "?",
                                      {"Rezygnacja", "Kasowanie"});
  if (answer != 2) {
    UWAGA("Rezygnacja");
    return false;
  }
  CMT(Value(std::string("Trwa kasowanie algorytmu "_cp) + name));
  // The work area selected on entry is reselected on every path once the register has been opened.
  const int selected = table::current_area();
  if (!VANTOPEN(gen_table::Register, {}, "APE")) {
    ui_bridge::alert("Zbiór PAR.wzo chwilowo niedostępny"_cp);
    table::select(selected);
    return false;
  }
  table::Area& r = table::area(gen_table::Register);
  if (find_parameters(name)) {
    if (!r.lock_record()) {
      VANTCLOSE(Value(gen_table::Register));
      table::select(selected);
      CMT(Value());
      ui_bridge::alert("Zbiór PAR.wzo chwilowo niedostępny"_cp);
      return false;
    }
    // Every field is blanked before the record is marked deleted. It is committed before the lock
    // is released.
    for (int f = 1; f <= r.field_count(); ++f) r.put(f, Value(std::string()));
    r.delete_record();
    r.commit();
    r.unlock();
  } else {
    ui_bridge::alert(std::string("W rejestrze PAR.wzo;nie znaleziono opisu algorytmu "_cp) + name);
  }
  VANTCLOSE(Value(gen_table::Register));
  table::select(selected);
  // The files are erased only after the register is closed and the area reselected.
  const bool erased = erase_algorithm_files(name);
  CMT(Value());
  return erased;
}

}  // namespace kpr
