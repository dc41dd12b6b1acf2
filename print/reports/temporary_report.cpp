// The temporary text report: its lines collected in a scratch table of the
// current directory, printed and previewed through the output menu with the
// callbacks of the report name TMP.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "platform/console/console.h"
#include "platform/core/builtins.h"
#include "platform/core/cp852.h"
#include "platform/core/error.h"
#include "platform/core/functions.h"
#include "platform/core/text_functions.h"
#include "platform/core/ui_bridge.h"
#include "platform/core/variables.h"
#include "platform/table/work_area.h"
#include "platform/text/paths.h"
#include "print/printers/device_output.h"
#include "print/reports/line_report.h"
#include "print/reports/output_menu.h"
#include "ui/screen/screen.h"

namespace kpr {

// --- Temporary report ----------------------------------------------------------------------

std::string claim_scratch_name(long seconds) {
  // Tries "$<n>.DBF" from the given seconds upward, for example "$3600.DBF", then "$3601.DBF",
  // skipping names already found. Creating with O_EXCL claims a name only if no one else created
  // it first. An error other than EEXIST gives an empty name.
  for (long n = seconds;; ++n) {
    const std::string name = "$" + std::to_string(n) + ".DBF";
    if (paths::find_existing(name)) continue;
    int fd = paths::open_inside(paths::to_host(name), O_WRONLY | O_CREAT | O_EXCL, 0644);
    if (fd >= 0) {
      ::close(fd);
      return name;
    }
    if (errno != EEXIST) return {};
  }
}

// Appends to the area aliased TMP. Nothing happens when it is not open or the append fails, and a
// non-text line is stored empty.
void TMPADDLINE(const Value& line) {
  const int n = table::area_of("TMP");
  if (n == 0) return;
  table::Area& a = table::area(n);
  if (!a.append_blank()) return;
  a.put(1, Value(line.is_text() ? line.text() : std::string()));
}

void TMPREPORT(const Value& fill, const Value& fields, const Value& print_first) {
  // The screen and the selected area are put back on every way out.
  const Value screen = SSCREEN();
  const int previous = table::current_area();
  // Without a field list, the scratch table has a single 80-character TXT field.
  std::vector<table::FieldDef> structure = {table::FieldDef{"TXT", 'C', 80, 0}};
  if (fields.is_array() && !fields.arr().empty()) structure = table::fields_from_value(fields);
  const std::string name = claim_scratch_name(long(seconds_since_midnight()));
  bool open = false;
  if (!name.empty()) {
    // Selecting area 0 opens the table in a free area under the alias TMP. Errors from creating or
    // opening it are caught, and the claimed file is then removed.
    table::select(0);
    ErrorRef e = try_execute([&] {
      table::create(name, structure);
      open = table::use(name, "TMP", true);
    });
    open = open && !e;
  }
  if (!open) {
    ui_bridge::alert("Brak dostępu do zbioru tymczasowego!"_cp);
    if (!name.empty()) paths::remove_inside(paths::to_host(name));
    table::select(previous);
    RSCREEN(screen);
    return;
  }
  const int scratch = table::current_area();
  {
    PrivateScope scope;
    // The report names are set to TMP so the output menu uses the TMP callbacks below. TMPHEAD
    // holds the title, the second head line and the column head.
    for (const char* v : {"NZ", "ZB", "ZBS", "NT"}) scope.declare(v, Value("TMP"));
    scope.declare("TMPHEAD", make_array({Value(""), Value(""), Value("")}));
    scope.declare("T", Value("D"));
    scope.declare("LW", Value(0));
    scope.declare("LS", Value(1));
    scope.declare("LP", Value(0));
    scope.declare("TWYB", Value(" "));
    // The fill block writes the lines through TMPADDLINE. An empty result, or a table left empty,
    // prints nothing.
    Value filled = fill.call();
    if (!filled.empty()) {
      RSCREEN(screen);
      table::select(scratch);
      table::Area& a = table::current();
      a.commit();
      a.go_top();
      if (!a.eof()) {
        // A text in print_first prints the lines straight away. The table is then rewound and
        // CZY_ZB is set before the output menu is shown.
        if (print_first.is_text()) {
          WYDRUKUJ({}, print_first);
          table::select(scratch);
          a.go_top();
          scope.declare("CZY_ZB", Value(true));
        }
        WYDRUK();
      }
    }
  }
  // The scratch table is closed and its file deleted however the report ended.
  table::area(scratch).close();
  if (auto found = paths::find_existing(name)) paths::remove_inside(*found);
  table::select(previous);
  RSCREEN(screen);
}

// --- Callbacks of the report name TMP ------------------------------------------------------

namespace {

std::string head_text(size_t n) {
  const Value& v = at(vars::get("TMPHEAD"), n);
  return v.is_text() ? v.text() : std::string();
}

std::string scratch_line() {
  Value v = table::current().get(1);
  return v.is_text() ? v.text() : std::string();
}

}  // namespace

void WNAGTMP() {
  int width = 80;
  const auto s = table::current().structure();
  if (!s.empty()) width = s.front().width;
  // The width is the first field's width but no less than the column head. For example, a field of
  // 80 and a head of 95 characters give 95.
  width = std::max(width, int(head_text(3).size()));
  N_POCZ(Value(width), Value(head_text(1)), Value(head_text(2)));
  if (!head_text(3).empty()) print_report_line(head_text(3));
}

void WLINTMP() {
  const std::string line = scratch_line();
  if (!line.empty() && line[0] == ' ') {
    // A blank, then the count of lines that must still fit on the page.
    const int needed = line.size() > 1 ? int(static_cast<unsigned char>(line[1])) : 0;
    SPR_STRONY(Value(needed));
    print_report_line(std::string(rtrim(line.size() > 2 ? std::string_view(line).substr(2) : std::string_view())));
  } else {
    print_report_line(std::string(rtrim(line)));
  }
}

void ENAGTMP() {
  RAMA(Value(head_text(1)));
  const std::string text = head_text(3).empty() ? head_text(1) : head_text(3);
  // Row 4 shows the column head, or the title when there is none.
  console().write(2 + 2, 2, padr(text, 77), public_attr("C_S"));
  Value menu = vars::get("WM_P");
  // Entries 5 and 6 of the preview menu, search and range, are blanked for this report.
  if (menu.is_array() && menu.arr().size() >= 6) {
    menu.arr()[4] = Value("");
    menu.arr()[5] = Value("");
  }
}

void ELINTMP(int row) {
  std::string line = scratch_line();
  // The blank and the count byte of a line that reserves space are not shown on screen.
  if (!line.empty() && line[0] == ' ') line = line.size() > 2 ? line.substr(2) : std::string();
  console().write(row, 2, padr(line, 77));
}

}  // namespace kpr
