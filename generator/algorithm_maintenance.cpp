// The algorithm maintenance: choosing or creating an algorithm (empty or
// as a copy of another), its run parameters and then its lines.
#include <memory>

#include "data/table_access.h"
#include "generator/algorithm_files.h"
#include "generator/generator.h"
#include "ledger/batches/batch_editor_screen.h"
#include "platform/console/console.h"
#include "platform/core/cp852.h"
#include "platform/core/settings.h"
#include "platform/core/text_functions.h"
#include "platform/core/ui_bridge.h"
#include "platform/core/variables.h"
#include "platform/table/work_area.h"
#include "ui/forms.h"
#include "ui/forms/field_checks.h"
#include "ui/screen/screen.h"

namespace kpr {

namespace {

using batch_screen::check_block;

// A text field over a cell, padded to the stored width so that the whole
// width can be typed.
struct TextCell {
  // The cell is shared with the get's block, so text() reads what was typed after the form ends.
  std::shared_ptr<Value> cell;
  // The padding is trimmed away again by text().
  TextCell(const std::string& v, long width) : cell(std::make_shared<Value>(Value(padr(v, width)))) {}
  std::string text() const { return std::string(alltrim(text_of(*cell))); }
};

// Builds a get over the cell and attaches the post check and, when given, the help topic as cargo.
// It appends the get to the form and also returns it.
Value field_at(std::vector<Value>& form, const TextCell& c, int row, int col, const char* name,
               std::string picture, Value post = {}, const char* topic = nullptr) {
  Value g = new_get(row, col, cell_block(c.cell), name, std::move(picture));
  if (BGet* b = as_get(g)) b->post = std::move(post);
  if (topic) GETCARGOPREPARE(g, Value(topic));
  form.push_back(g);
  return g;
}

// VALIDFILE judges the name with the given extension and mode. Here mode 2 is used for the input
// and auxiliary files and mode 1 for the output.
Value file_check(const char* extension, int mode) {
  return check_block([extension, mode](BGet& g) {
    Value self = g.self();
    FieldAccess access = field_access(self);
    return VALIDFILE(access, Value(extension), false, mode);
  });
}

// Accepts only T or N after trimming. The "!" picture has already upper-cased the letter.
Value yes_no_check() {
  return check_block([](BGet& g) {
    const std::string v(alltrim(text_of(g.var_get())));
    return v == "T" || v == "N";
  });
}

// Both are checked: the form's exit state must not be Escape, and the last key must not be Esc.
bool ran_to_the_end() {
  return last_form_exit_state() != exit_state::Escape && console().last_key() != key::Esc;
}

// The name of a new algorithm, asked at row 22; "" on Esc.
std::string ask_new_name() {
  // Row 22 is saved and restored around an 8-wide upper-case field. FA1 refuses bad or already
  // existing names before the form can end.
  Console& c = console();
  const std::string prompt = "Nazwa zbioru z algorytmami (bez rozszerzenia) ";
  // Inside the screen's frame: its edges on this row stay.
  const std::string saved = c.save(22, 1, 22, c.max_col() - 1);
  c.clear(22, 1, 22, c.max_col() - 1);
  c.write(22, 5, prompt);
  TextCell name("", 8);
  std::vector<Value> form;
  field_at(form, name, 22, 5 + int(prompt.size()), "NAZWA", "@!",
           check_block([](BGet& g) { return FA1(text_of(g.var_get())); }), "PK_NAZWA");
  Value list = Value::array();
  for (const Value& f : form) list.arr().push_back(f);
  READMODAL(list, 0, 0, true);
  c.restore(22, 1, 22, c.max_col() - 1, saved);
  return ran_to_the_end() ? algorithm_name(name.text()) : std::string();
}

// The exclusive-open setting for the length of the maintenance.
class ExclusiveOpens {
 public:
  // The previous setting comes back when the object leaves scope, so every early return in
  // maintain restores it too.
  ExclusiveOpens() : previous_(settings().exclusive) { settings().exclusive = true; }
  ~ExclusiveOpens() { settings().exclusive = previous_; }

 private:
  bool previous_;
};

// `fresh`: the algorithm was named just now and its files are made here;
// Esc on its parameter form withdraws it.
void maintain(const std::string& name, const AlgorithmParameters* copied, bool fresh = false) {
  // open_algorithm_lines needs AZB to name the algorithm, so AZB is set first.
  vars::set("AZB", Value(name));
  {
    // The scope closes before PKEWID1, so the line editor runs with the earlier exclusive setting.
    ExclusiveOpens exclusive;
    if (!VANTOPEN(gen_table::Register, {}, "AP")) return;
    AlgorithmParameters p;
    // Copied parameters are written at once, so the copy keeps them even when its form is left
    // with Esc.
    if (copied) {
      p = *copied;
      store_parameters(name, p);
    } else if (auto found = find_parameters(name)) {
      p = *found;
    }
    if (!open_algorithm_lines(name)) {
      VANTCLOSE(Value(gen_table::Register));
      return;
    }
    // Blank line numbers are filled while the line file is still open. If a line cannot be locked,
    // the parameter form is not shown.
    const bool numbered = number_blank_lines(name);
    VANTCLOSE(Value(gen_table::Lines));
    if (!numbered) {
      VANTCLOSE(Value(gen_table::Register));
      return;
    }
    const bool confirmed = GETPAR(p, "PARAMETRY ALGORYTMU  " + name);
    // Parameters equal to the defaults are not written, so an algorithm left at its defaults gets
    // no register row.
    if (confirmed && p.given()) store_parameters(name, p);
    VANTCLOSE(Value(gen_table::Register));
    if (!confirmed) {
      // Esc on a freshly named algorithm erases its line file and index. Because nothing was
      // stored, it has no register row either.
      if (fresh) erase_algorithm_files(name);
      return;
    }
  }
  // The lines are edited only after the register and line file are closed and the exclusive
  // setting is restored.
  PKEWID1("PKK");
}

}  // namespace

// Draws the form over rows 3 to 22, with the fields starting at row and col and the four auxiliary
// rows at row + 12 to row + 15. On confirmation the trimmed texts are copied into p and true is
// returned. On Esc p is untouched and false is returned.
bool GETPAR(AlgorithmParameters& p, const std::string& title, int row, int col) {
  Console& c = console();
  const std::string saved = c.save(3, 0, 22, c.max_col());
  c.clear(4, 1, 22, c.max_col() - 1);
  // The title is centred on column 40. For example, a 30-character title starts at column 25, and
  // a very long title at column 1.
  c.write(3, std::max(1, 40 - int(title.size()) / 2), title);
  // Widths are 60 for file names and relations, 30 for field names and 1 for the T/N flags. The S
  // pictures scroll the longer widths in narrower fields.
  TextCell input(p.input, 60), index(p.input_index, 60), month(p.document_month, 30), booking(p.booking_field, 30),
      only_new(p.only_new, 1), output(p.output, 60), compensate(p.compensate, 1);
  std::vector<TextCell> aux, aux_index, relation;
  for (size_t i = 0; i < 4; ++i) {
    aux.emplace_back(p.aux[i], 60);
    aux_index.emplace_back(p.aux_index[i], 60);
    relation.emplace_back(p.relation[i], 60);
  }
  std::vector<Value> form;
  auto labelled = [&](int r, std::string_view label, const TextCell& cell, const char* name, std::string picture,
                      Value post = {}, const char* topic = nullptr) {
    c.write(r, col, label);
    field_at(form, cell, r, col + int(label.size()), name, std::move(picture), std::move(post), topic);
  };
  labelled(row, " Zbiór wejściowy - dane do tworzenia PK  "_cp, input, "R_WEJ", "@!S30", file_check("DBF", 2),
           "PK_WEJ");
  labelled(row + 1, " Zbiór indeksowy zbioru wejściowego      "_cp, index, "R_WEJI", "@!S30", file_check("NTX", 2),
           "PK_WEJI");
  labelled(row + 2, " Pole do kontroli daty dokumentu         ", month, "R_POLKMIES", "@S30", {}, "PK_MIES");
  labelled(row + 3, " Pole do zapisu miesiąca księgowania     "_cp, booking, "R_POLAMIES", "@!S30", {},
           "PK_POLMC");
  labelled(row + 4, " Czy księgować tylko nowe pozycje(t,n)   "_cp, only_new, "R_PRZYROST", "!", yes_no_check(),
           "PK_NOWE");
  labelled(row + 6, " Zbiór wyjściowy - polecenia księgowania "_cp, output, "R_WYJ", "@!S30", file_check("DBF", 1),
           "PK_WYJ");
  labelled(row + 8, " Kompensacja poleceń księgowania? (t,n)? "_cp, compensate, "R_KOM", "!", yes_no_check(),
           "PK_KOMP");
  // The column lines at 11, 33 and 55 sit just before the auxiliary fields at 12, 34 and 56.
  c.write(row + 10, 1, "Nr zb.pom.│Zbiór wejściowy      │Zbiór indeksowy      │Relacje do zb. głównego"_cp);
  c.write(row + 11, 1,
          replicate("─"_cp, 10) + std::string("┼"_cp) + replicate("─"_cp, 21) + std::string("┼"_cp) + replicate("─"_cp, 21) + std::string("┼"_cp) +
              replicate("─"_cp, 23));
  for (size_t i = 0; i < 4; ++i) {
    const int r = row + 12 + int(i);
    // The digit 1 to 4 names the row's fields, for example R_WEJ1, R_IND1 and R_REL1.
    const std::string n(1, char('1' + i));
    c.write(r, 1, "   " + n + std::string("      │"_cp));
    c.write(r, 33, "│"_cp);
    c.write(r, 55, "│"_cp);
    field_at(form, aux[i], r, 12, ("R_WEJ" + n).c_str(), "@!S21", file_check("DBF", 2), "PK_POM");
    field_at(form, aux_index[i], r, 34, ("R_IND" + n).c_str(), "@!S21", file_check("NTX", 2), "PK_POM");
    field_at(form, relation[i], r, 56, ("R_REL" + n).c_str(), "@S22", {}, "PK_POM");
  }
  Value list = Value::array();
  for (const Value& f : form) list.arr().push_back(f);
  READMODAL(list, 0, 0, true);
  const bool ok = ran_to_the_end();
  c.restore(3, 0, 22, c.max_col(), saved);
  // On Esc nothing is copied back into p.
  if (!ok) return false;
  p.input = input.text();
  p.input_index = index.text();
  p.document_month = month.text();
  p.booking_field = booking.text();
  p.only_new = only_new.text();
  p.output = output.text();
  p.compensate = compensate.text();
  for (size_t i = 0; i < 4; ++i) {
    p.aux[i] = aux[i].text();
    p.aux_index[i] = aux_index[i].text();
    p.relation[i] = relation[i].text();
  }
  return true;
}

// CZYM_DRUK and CZYM_PRZEG are private while the maintenance runs and print or preview through
// DRUKPKK. The loop repeats the managed list until it is left. A chosen algorithm is maintained. A
// new one is named and then either copied from another or made empty.
void PKALG() {
  const Value screen = SSCREEN();
  PrivateScope scope;
  scope.declare("CZYM_DRUK", Value::block([](std::span<Value>) { return Value(double(DRUKPKK(false))); }));
  scope.declare("CZYM_PRZEG", Value::block([](std::span<Value>) { return Value(double(DRUKPKK(true))); }));
  for (;;) {
    RAMA(Value("ALGORYTMY TWORZENIA PACZKI PK"));
    const AlgorithmChoice choice = WYBOR(true);
    if (choice.kind == AlgorithmChoice::None) break;
    if (choice.kind == AlgorithmChoice::Chosen) {
      maintain(choice.name, nullptr);
      continue;
    }
    const std::string name = ask_new_name();
    // Esc with no algorithm at all has no list to go back to: it ends the
    // maintenance, as Esc on the list does.
    if (name.empty() && algorithm_names().empty()) break;
    if (name.empty()) continue;
    // Answer 1 is TAK. When the source list is left or the copy fails, the new name is maintained
    // as a fresh, empty algorithm instead.
    if (ui_bridge::alert("Czy skopiować istniejący algorytm pod podaną nazwę ?"_cp, {"TAK", "NIE"}) == 1) {
      const AlgorithmChoice source = WYBOR(false);
      if (source.kind == AlgorithmChoice::Chosen && copy_algorithm_file(source.name, name)) {
        // The source's parameters are read after its lines are copied, and maintain stores them
        // under the new name.
        const AlgorithmParameters p = load_parameters(source.name);
        maintain(name, &p);
        continue;
      }
    }
    maintain(name, nullptr, true);
  }
  RSCREEN(screen);
}

}  // namespace kpr
