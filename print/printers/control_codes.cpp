/*
 * Keeps one process-wide CodeTableState and fills it in one of three ways: the token table for
 * page printers, the print-file table, or one driver line of the driver file. PRNGETDOTDRIVER,
 * WINCHNG2PRN and WINCHNG2FILE replace that state, while PRNPARGET, PRNPARINTER and PRNGETCODE
 * read it, so callers see whatever was loaded last. The driver file's first two data lines give
 * the code numbers and the labels, and every later line is one driver. Printer text is split into
 * its plain pieces and the 8-character tokens that follow them.
 */
#include "print/printers/control_codes.h"

#include <cctype>
#include <cstdlib>
#include <functional>
#include <optional>

#include "framework/startup/startup.h"
#include "framework/files/text_files.h"
#include "platform/core/cp852.h"
#include "platform/core/functions.h"
#include "platform/core/text_functions.h"
#include "platform/core/ui_bridge.h"
#include "print/printers/printer_config.h"
#include "ui/screen/alert.h"

namespace kpr {
namespace {

constexpr std::string_view kDriverFile = "PRINTERS.CFG";

// Non-text fields become empty strings, and text fields lose their surrounding blanks.
std::string field_text(const Value& v) { return v.is_text() ? std::string(alltrim(v.text())) : std::string(); }

struct DriverFile {
  std::vector<std::string> numbers, labels;  // data lines 1 and 2
  std::vector<std::vector<std::string>> drivers;
};

std::vector<std::string> texts_of(const Value& fields) {
  std::vector<std::string> out;
  for (const Value& f : fields.arr()) out.push_back(field_text(f));
  return out;
}

// Reads the data lines; `stop` ends the reading after a driver line when it
// says so. False when the file cannot be read.
bool read_driver_file(DriverFile& f, const std::function<bool(const std::vector<std::string>&)>& stop) {
  // Only lines with fields are counted, so comments and blank lines never shift which line holds
  // the numbers, the labels or a driver.
  int data_line = 0;
  Value reader = Value::block([&](std::span<Value> a) -> Value {
    const Value& fields = arg(a, 1);
    if (!fields.is_array() || fields.arr().empty()) return {};  // a comment or an empty line
    std::vector<std::string> t = texts_of(fields);
    ++data_line;
    if (data_line == 1) {
      f.numbers = std::move(t);
    } else if (data_line == 2) {
      f.labels = std::move(t);
    } else {
      f.drivers.push_back(std::move(t));
      if (stop && stop(f.drivers.back())) return true;
    }
    return {};
  });
  return READTEXTFILE(driver_file_directory() + std::string(kDriverFile), reader, false);
}

}  // namespace

ControlCodeTable token_table() {
  // Entries 1 to 4 stay empty, and the 22 tokens fill codes 5 to 26 in order; for example, code 5
  // is "~~NL" padded to 8 characters.
  ControlCodeTable t(4);
  for (const char* name : {"NL", "NP", "W10", "W12", "W17", "W20", "BON", "BOFF", "DWON", "DWOFF", "ULON", "ULOFF",
                           "ION", "IOFF", "SPSON", "SPSOFF", "SBSON", "SBSOFF", "CR", "SNSRF", "ORATOR", "DRAFT"})
    t.push_back(print_token(name));
  return t;
}

ControlCodeTable print_file_table() {
  // Only new line and new page carry bytes; every other one of the 26 codes is empty, so
  // attributes send nothing to a print file.
  ControlCodeTable t(26);
  t[code::NewLine - 1] = "\r\n";
  t[code::NewPage - 1] = "\f\r";
  return t;
}

std::vector<std::string> token_labels() {
  std::vector<std::string> l;
  for (std::string_view s :
       {"Zmiana wiersza"_cp, "Zmiana strony"_cp, "Gęstość 10 CPI"_cp, "Gęstość 12 CPI"_cp, "Gęstość 17 CPI"_cp,
        "Gęstość 20 CPI"_cp, "Pogrubienie - początek"_cp, "Pogrubienie - koniec"_cp, "Poszerzenie - początek"_cp,
        "Poszerzenie - koniec"_cp, "Podkreślenie - początek"_cp, "Podkreślenie - koniec"_cp, "Kursywa - początek"_cp,
        "Kursywa - koniec"_cp, "Indeks górny - początek"_cp, "Indeks górny - koniec"_cp, "Indeks dolny - początek"_cp,
        "Indeks dolny - koniec"_cp, "Czcionka Courier"_cp, "Czcionka Sanserif"_cp, "Czcionka Orator"_cp,
        "Jakość Draft"_cp})
    l.emplace_back(s);
  return l;
}

CodeTableState& code_tables() {
  static CodeTableState s = [] {
    CodeTableState t;
    t.table = token_table();
    t.labels = token_labels();
    // Label i (counting from 0) selects code i + 5, following the token table's order.
    for (int i = 5; i <= 26; ++i) t.label_codes.push_back(i);
    return t;
  }();
  return s;
}

// The token is padded to 8 characters because split_printer_text cuts tokens at exactly that
// width.
std::string print_token(std::string_view name) { return padr(std::string("~~") + std::string(name), 8); }

std::string PRNPARGET(int number, const Value& replacement) {
  ControlCodeTable& t = code_tables().table;
  // Zero, negative numbers and numbers past the table give an empty text and leave the table
  // unchanged.
  if (number < 1 || size_t(number) > t.size()) return {};
  // Only a false logical in setting 7 turns the other codes off; any other value leaves them on.
  if (number != 1 && number != code::NewLine && number != code::NewPage) {
    Value on = PRNCONFGET(7);
    if (on.is_logical() && !on.logical()) return {};
  }
  std::string answer = t[size_t(number) - 1];
  // The previous entry is what gets returned, even when a replacement is written.
  if (replacement.is_text()) t[size_t(number) - 1] = replacement.text();
  return answer;
}

void WINCHNG2PRN() {
  CodeTableState& s = code_tables();
  s.table = token_table();
  s.labels = token_labels();
  s.label_codes.clear();
  for (int i = 5; i <= 26; ++i) s.label_codes.push_back(i);
}

// Only the table changes here; the labels and label codes stay as they were.
void WINCHNG2FILE() { code_tables().table = print_file_table(); }

std::string driver_file_directory() { return installation_directory(); }

// Items are separated by blanks. An item starting with a digit becomes one byte, its atoi value
// modulo 256, so "300" gives 44 and "27x" gives 27. Any other item is copied as it is.
std::string driver_items_to_bytes(std::string_view items) {
  std::string out;
  size_t i = 0;
  while (i < items.size()) {
    while (i < items.size() && items[i] == ' ') ++i;
    size_t end = items.find(' ', i);
    if (end == std::string_view::npos) end = items.size();
    std::string_view item = items.substr(i, end - i);
    if (!item.empty()) {
      if (std::isdigit((unsigned char)item[0]))
        out += char(std::atoi(std::string(item).c_str()) & 0xFF);
      else
        out += item;
    }
    i = end;
  }
  return out;
}

bool PRNGETDOTDRIVER(std::string_view driver_code) {
  CodeTableState& s = code_tables();
  // The state is cleared before reading, so a failed load leaves no table and no labels, and
  // PRNGETCODE then alerts.
  s.table.clear();
  s.labels.clear();
  s.label_codes.clear();
  const std::string wanted = upper852(std::string(alltrim(driver_code)));
  DriverFile f;
  // An exact code wins; the first driver whose code begins with the one
  // asked for is kept only for records that hold shortened codes.
  std::optional<std::vector<std::string>> exact, prefix;
  // Both codes are trimmed and upper-cased in code page 852, so "epson" finds "EPSON". Reading
  // stops at the first exact match.
  bool ok = read_driver_file(f, [&](const std::vector<std::string>& d) {
    std::string c = d.empty() ? std::string() : upper852(d[0]);
    if (c == wanted) {
      exact = d;
      return true;
    }
    if (!prefix && c.starts_with(wanted)) prefix = d;
    return false;
  });
  if (!ok) {
    ui_bridge::alert(std::string("U W A G A;;Brak lub brak dostępu do zbioru sterowników drukarek;"_cp) +
            driver_file_directory() + std::string(kDriverFile) + std::string(";Wydruki będą nieprawidłowe !"_cp));
    return false;
  }
  // With "EP" wanted and the drivers "EPSON" and then "EP", the exact "EP" wins, even though
  // "EPSON" matched first as a prefix.
  std::optional<std::vector<std::string>>& found = exact ? exact : prefix;
  if (!found) {
    ui_bridge::alert(std::string("Nieznany sterownik drukarki: ") + std::string(driver_code));
    return false;
  }
  // The numbers line sets the table's length; shorter label or driver lines are padded with empty
  // strings.
  const size_t n = f.numbers.size();
  std::vector<std::string> labels = f.labels, line = *found;
  if (labels.size() < n) labels.resize(n);
  if (line.size() < n) line.resize(n);
  // Positions 1 to 4 get no label. At each later position, the number stored there names both the
  // label shown and the code it selects. Numbers outside the labels, or numbers with an empty
  // label, are skipped.
  for (size_t pos = 5; pos <= n; ++pos) {
    int number = std::atoi(f.numbers[pos - 1].c_str());
    if (number < 1 || size_t(number) > labels.size() || labels[size_t(number) - 1].empty()) continue;
    s.labels.push_back(labels[size_t(number) - 1]);
    s.label_codes.push_back(number);
  }
  Value marked = PREPLABELS(Value::array([&] {
    Array a;
    for (auto& l : s.labels) a.push_back(Value(l));
    return a;
  }()));
  // Only an array result replaces the labels; label_codes keeps the order built above.
  if (marked.is_array()) {
    s.labels.clear();
    for (const Value& l : marked.arr()) s.labels.push_back(l.text());
  }
  // The code and the description stay as text; from the init string on, each field becomes bytes.
  for (size_t i = 2; i < line.size(); ++i) line[i] = driver_items_to_bytes(line[i]);
  s.table = std::move(line);
  return true;
}

Value WINDOTDRVRSLIST() {
  DriverFile f;
  Array list;
  if (read_driver_file(f, nullptr))
    for (const auto& d : f.drivers)
      list.push_back(make_array({Value(d.size() > 1 ? d[1] : std::string()), Value(d.empty() ? std::string() : d[0])}));
  return Value::array(std::move(list));
}

// "A~~BON   B" gives the pieces {"A", {"~~BON   "}} and {"B", {}}. Text that starts with a token
// gives a first piece with empty text.
std::vector<PrinterPiece> split_printer_text(std::string_view text) {
  std::vector<PrinterPiece> pieces;
  while (!text.empty()) {
    PrinterPiece p;
    size_t at = text.find("~~");
    p.text = std::string(text.substr(0, at));
    text = at == std::string_view::npos ? std::string_view() : text.substr(at);
    while (text.starts_with("~~")) {
      p.tokens.emplace_back(text.substr(0, 8));
      // Each token takes up to 8 characters, so a shorter tail at the end becomes the last token.
      text = text.size() > 8 ? text.substr(8) : std::string_view();
    }
    pieces.push_back(std::move(p));
  }
  return pieces;
}

Value PLCONVERT(std::string_view text) {
  Array out;
  for (auto& p : split_printer_text(text)) {
    Array tokens;
    for (auto& t : p.tokens) tokens.push_back(Value(t));
    out.push_back(make_array({Value(p.text), Value::array(std::move(tokens))}));
  }
  return Value::array(std::move(out));
}

Value PRNPARINTER(int which) {
  const CodeTableState& s = code_tables();
  Array a;
  if (which == 1)
    for (auto& e : s.table) a.push_back(Value(e));
  else if (which == 2)
    for (auto& e : s.labels) a.push_back(Value(e));
  else if (which == 3)
    for (int e : s.label_codes) a.push_back(Value(e));
  return Value::array(std::move(a));
}

int PRNGETCODE(int current) {
  const CodeTableState& s = code_tables();
  if (s.labels.empty()) {
    ui_bridge::alert("Nie zainicjowany sterownik drukarki");
    return 0;
  }
  int first = 1;
  // The last label whose code equals current is preselected; otherwise the first one is.
  for (size_t i = 0; i < s.label_codes.size(); ++i)
    if (s.label_codes[i] == current) first = int(i) + 1;
  Array labels;
  for (auto& l : s.labels) labels.push_back(Value(l));
  Value selector = Value(first);
  AlertArgs a;
  a.text = Value(std::string("Wybierz kod sterujący"_cp));
  a.choices = Value::array(std::move(labels));
  a.start = Value(first);
  a.selector = &selector;
  int chosen = MYALERT(a);
  // A cancelled or out-of-range choice gives 0.
  return chosen > 0 && size_t(chosen) <= s.label_codes.size() ? s.label_codes[size_t(chosen) - 1] : 0;
}

}  // namespace kpr
