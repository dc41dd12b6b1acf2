// The reports of the registry, each a temporary text report sent through
// the output menu.
#include "framework/data_set_admin/admin_support.h"
#include "framework/data_set_admin/data_set_admin.h"
#include "platform/core/cp852.h"
#include "platform/core/functions.h"
#include "platform/core/text_functions.h"
#include "platform/core/ui_bridge.h"

namespace kpr {

namespace {

using namespace data_set_admin;

using Lines = std::vector<std::string>;

// The lines through the output menu; with none, the operator is told so.
void temporary_report(Lines lines, int width) {
  // An empty list shows an alert and no report is opened.
  if (lines.empty()) {
    ui_bridge::alert("Brak danych do wydruku");
    return;
  }
  // The report writer reads a line opening with a blank as a page request
  // (its second character the lines that must still fit): an indented
  // line asks for one, and prints as worded.
  for (std::string& l : lines)
    if (!l.empty() && l[0] == ' ') l.insert(0, " \x01");
  // The fill block holds the lines through a shared pointer, so every copy of the block shares one
  // list.
  auto shared = std::make_shared<Lines>(std::move(lines));
  // The temporary report opens the output menu only on a fill that
  // answers something.
  Value fill = Value::block([shared](std::span<Value>) -> Value {
    // Lines are added in order; the block answers true so that the output menu opens.
    for (const std::string& l : *shared) call("TMPADDLINE", {Value(l)});
    return Value(true);
  });
  // One text column of the given width.
  Value fields = make_array({make_array({Value("TXT"), Value("C"), Value(width), Value(0)})});
  call("TMPREPORT", {fill, fields});
}

// The data groups of one set, with the missing files of an incomplete one.
void set_lines(Lines& out, int set) {
  table::Area& it = items();
  table::Area& cl = classes();
  // Only items of this set. rows_where gives record numbers, so each row is visited again with
  // go_to before it is read.
  for (uint32_t r : rows_where(it, [&] { return number_of(it, "SET") == set; })) {
    it.go_to(r);
    const std::string type = text_of(it, "TYPE");
    const GroupType gt = group_type(type);
    const int cls = number_of(it, "CLASS");
    // A type the lookup does not know is printed as its raw code instead of a description.
    std::string line = "  " + padr(gt.known ? gt.description : type, 30) + " ";
    // An item counts as assigned only when its class is non-zero and found in the class table;
    // otherwise the line ends with the no-assignment text.
    if (cls != 0 && find_number(cl, "CLASS", cls)) {
      const std::string path = text_of(cl, "PATH");
      out.push_back(line + padr(text_of(cl, "NAME"), 30) + " " + path);
      Value missing;
      // Files are checked only for known types; FINDFILES fills missing with the names of the
      // absent files.
      if (gt.known && !FINDFILES(path, member_list(type), &missing)) {
        out.push_back(std::string("   UWAGA - grupa danych jest niekompletna, brakujące zbiory:"_cp));
        for (const Value& f : missing.arr()) out.push_back("      " + f.text());
      }
    } else {
      out.push_back(line + std::string("BRAK PRZYPORZĄDKOWANIA!!!"_cp));
    }
  }
}

// The sets of the branch on the GROUP row.
void branch_lines(Lines& out) {
  table::Area& g = groups();
  table::Area& h = heads();
  // Reads the current GROUP row, so the caller must position GROUP first.
  const std::string code = text_of(g, "SETGROUP");
  out.push_back(std::string("Oddział: "_cp) + code + std::string(" Główny katalog: "_cp) + text_of(g, "PATH"));
  // Uses order 1, or 0 when the table has no orders.
  h.set_order(std::min(1, h.order_count()));
  std::vector<uint32_t> sets;
  // Scans every HEAD row and keeps the record numbers of rows with this branch's code.
  for (h.go_top(); !h.eof(); h.skip())
    if (text_of(h, "SETGROUP") == code) sets.push_back(h.recno());
  for (uint32_t r : sets) {
    h.go_to(r);
    const int set = number_of(h, "SET");
    out.push_back(" Symbol: " + text_of(h, "SYMBOL") + " Zestaw danych: " + text_of(h, "NAME"));
    out.push_back(std::string(" Dla modułów: "_cp) + INSYSTEMS(h.get("SYSTEMS")));
    set_lines(out, set);
  }
  // A blank line separates one branch from the next.
  out.push_back("");
}

Lines unassigned_lines() {
  Lines out;
  table::Area& cl = classes();
  table::Area& it = items();
  // Each class row is checked against all items; a class that no item references is listed.
  for (uint32_t r : rows_where(cl, [] { return true; })) {
    cl.go_to(r);
    const int cls = number_of(cl, "CLASS");
    const bool used = find_row(it, [&] { return number_of(it, "CLASS") == cls; });
    if (used) continue;
    const GroupType gt = group_type(text_of(cl, "TYPE"));
    out.push_back(padr(gt.known ? gt.description : text_of(cl, "TYPE"), 30) + " " + padr(text_of(cl, "NAME"), 30) +
                  " " + text_of(cl, "PATH"));
  }
  // When every class is in use, a single line says so, so this report is never empty.
  if (out.empty()) out.push_back(std::string("Brak nie przyporządkowanych grup danych"_cp));
  return out;
}

Lines contents_lines() {
  Lines out;
  // Only this fixed list of type codes is reported, and any code the lookup does not know is
  // skipped.
  for (const char* code : {"15_KPR", "AR_KPR", "01_RA5", "04_BA0", "04_BA1", "08_KBR", "05_WAL"}) {
    const GroupType gt = group_type(code);
    if (!gt.known) continue;
    out.push_back(std::string(code) + " " + gt.description);
    for (const Member& m : gt.members)
      out.push_back("   " + padr(m.file, 14) + " " + (m.level >= 3 && m.level <= 5 ? "Wymagany" : "Nie wymagany"));
  }
  return out;
}

}  // namespace

void SETDRVRRPT() {
  // When tables.ok() is false, the function returns at once and no report is made.
  RegistryTables tables;
  if (!tables.ok()) return;
  table::Area& g = groups();
  // The GROUP position is saved because report 2 walks the whole table; it is put back before the
  // report runs.
  const uint32_t here = g.recno();
  Value n = call("MYALERT", {Value("Raporty"),
                             make_array({Value(std::string("Zestawy danych dla oddziału"_cp)),
                                         Value("Wszystkie zestawy danych"), Value(std::string("Nieprzyporządkowane grupy danych"_cp)),
                                         Value(std::string("Zawartość grup danych"_cp))}),
                             Value(), Value(), Value(1)});
  // A cancelled or non-numeric answer gives 0, which selects no report.
  const int choice = n.is_number() ? to_int(n.number()) : 0;
  Lines lines;
  // Report 1 needs a current GROUP row; at eof the list stays empty, and the no-data alert appears
  // instead.
  if (choice == 1 && !g.eof()) {
    branch_lines(lines);
  } else if (choice == 2) {
    g.set_order(std::min(1, g.order_count()));
    std::vector<uint32_t> all;
    // Record numbers are collected in order-1 sequence, then each branch is visited in turn.
    for (g.go_top(); !g.eof(); g.skip()) all.push_back(g.recno());
    for (uint32_t r : all) {
      g.go_to(r);
      branch_lines(lines);
    }
  } else if (choice == 3) {
    lines = unassigned_lines();
  } else if (choice == 4) {
    lines = contents_lines();
  }
  g.go_to(here);
  if (choice >= 1 && choice <= 4) temporary_report(std::move(lines), 120);
}

namespace data_set_admin {

void print_set_groups(const std::string& name, const std::string& head, const std::vector<std::string>& rows) {
  // Header lines: the set name, a blank line, the column heading and a rule of 110 dashes,
  // followed by the rows.
  Lines lines{std::string("Zestaw danych: "_cp) + name, "", head, std::string(110, '-')};
  lines.insert(lines.end(), rows.begin(), rows.end());
  temporary_report(std::move(lines), 110);
}

}  // namespace data_set_admin

}  // namespace kpr
