/*
 * Checks and tests printer settings. It checks margins against a page printer's printable area,
 * remakes a page printer when the paper, orientation or quality in the record changed, and prints
 * a test page. A margin assistant turns the columns and rows the user sees printed into millimetre
 * margins, and there is a form test. The test routines select the record's device for their run,
 * and SelectionScope puts the earlier selection back on every return. Numbered lines are written
 * through WINDEVOUT with the output device set to the printer, and a counter held by the caller
 * advances with each one.
 */
#include "print/printers/printer_settings.h"

#include <unistd.h>

#include <cmath>
#include <cstdlib>

#include "framework/print_channel/print_channel.h"
#include "framework/users/users.h"
#include "platform/console/console.h"
#include "platform/core/builtins.h"
#include "platform/core/cp852.h"
#include "platform/core/dates.h"
#include "platform/core/functions.h"
#include "platform/core/number_format.h"
#include "platform/core/text_functions.h"
#include "platform/core/ui_bridge.h"
#include "platform/core/variables.h"
#include "platform/text/paths.h"
#include "print/printers/control_codes.h"
#include "print/printers/device_output.h"
#include "print/printers/printer_dialogs.h"
#include "print/printers/printer_config.h"
#include "print/printers/printer_objects.h"
#include "print/printers/win_dot_prn.h"
#include "ui/screen/alert.h"
#include "ui/forms.h"
#include "ui/forms/get.h"

namespace kpr {
namespace {

// Left-pads with zeros up to the width and keeps a longer number whole: 7 at width 3 gives 007,
// and 1234 stays 1234.
std::string zeros(long n, int width) {
  std::string s = std::to_string(n);
  return s.size() < size_t(width) ? std::string(size_t(width) - s.size(), '0') + s : s;
}

std::string digits(double n, int width) { return str(n, width, 0); }

// MYALERT by name with a preselected button.
int ask(const std::string& text, const std::vector<std::string>& buttons, int first) {
  // The answer is 0 when MYALERT is not defined or returns no number.
  if (!functions::exists("MYALERT")) return 0;
  Array b;
  for (const auto& s : buttons) b.push_back(Value(s));
  Value args[] = {Value(text), Value::array(std::move(b)), Value(), Value(first)};
  Value r = functions::call("MYALERT", args);
  return r.is_number() ? to_int(r.number()) : 0;
}

// Restores the selected printer when it goes.
struct SelectionScope {
  // Taken on construction and put back on destruction, so any return restores the selection.
  std::string saved = selected_printer_name();
  ~SelectionScope() { select_printer_name(saved); }
};

}  // namespace

// A list of words shorter than 7 characters is one margin and takes the singular form: left alone
// gives "lewy", while left and top give "lewy,górny" and the plural.
std::string margin_question(bool left, bool right, bool top, bool bottom) {
  std::string words;
  if (left) words += "lewy,";
  if (right) words += "prawy,";
  if (top) words += std::string("górny,"_cp);
  if (bottom) words += "dolny,";
  if (!words.empty()) words.pop_back();
  std::string text = words.size() < 7 ? "Margines " + words + std::string(" może"_cp) : "Marginesy " + words + std::string(" mogą"_cp);
  return text + std::string(" leżeć poza obszarem drukowania."_cp);
}

// The letters L, R, T and B, in either case, choose margins, and other letters are skipped. Each
// chosen margin is set in millimetres from its record element; left and top are outside when they
// fall under the minimum, and right and bottom when they go over the maximum.
bool check_margins(Win_StdPrn& p, std::string_view letters, bool asking) {
  const double before[4] = {p.left, p.right, p.top, p.bottom};
  bool outside[4] = {false, false, false, false};
  const int elements[4] = {prn::MarginLeft, prn::MarginRight, prn::MarginTop, prn::MarginBottom};
  const std::string_view names = "LRTB";
  for (char l : letters) {
    size_t k = names.find(char(std::toupper((unsigned char)l)));
    if (k == std::string_view::npos) continue;
    p.SetMarginMM(int(k) + 1, PRNCONFGET(elements[k]));
    switch (k) {
      case 0: outside[0] = p.left < p.MinLeftMargin; break;
      case 1: outside[1] = p.right > p.MaxRightMargin; break;
      case 2: outside[2] = p.top < p.MinTopMargin; break;
      default: outside[3] = p.bottom > p.MaxBottomMargin; break;
    }
  }
  // Without asking, or with every margin inside, the new margins stay and the answer is true.
  if (!asking || !(outside[0] || outside[1] || outside[2] || outside[3])) return true;
  int answer = ask(margin_question(outside[0], outside[1], outside[2], outside[3]),
                   {std::string("Powrót"_cp), std::string("Domyślny"_cp), std::string("Zatwierdź"_cp)}, 3);
  // Answer 1 puts back the four margins from before the call and returns false.
  if (answer == 1) {
    p.left = before[0], p.right = before[1], p.top = before[2], p.bottom = before[3];
    return false;
  }
  // Answer 2 sets all four margins to the printer's limits and writes the values read back into
  // the record. Any other answer keeps the margins as set.
  if (answer == 2) {
    p.left = p.MinLeftMargin, p.right = p.MaxRightMargin, p.top = p.MinTopMargin, p.bottom = p.MaxBottomMargin;
    for (int k = 0; k < 4; ++k) PRNCONFGET(elements[k], Value(p.SetMarginMM(k + 1, {})));
  }
  return true;
}

bool refresh_page_printer(std::shared_ptr<Win_StdPrn>& p, std::string_view letters, bool asking) {
  // A new object is made when there is none or its paper, orientation or quality differs from the
  // record, since those go in before Create. The caller's pointer is replaced only after Create
  // succeeds; otherwise the answer is false and the old object stays.
  if (!p || p->form != int(printer_number(prn::Paper, 9)) || p->landscape != printer_flag(prn::Landscape) ||
      p->quality != int(printer_number(prn::Quality, 300))) {
    auto fresh = std::make_shared<Win_StdPrn>(p ? p->printer_name : selected_printer_name());
    fresh->form = int(printer_number(prn::Paper, 9));
    fresh->landscape = printer_flag(prn::Landscape);
    fresh->quality = int(printer_number(prn::Quality, 300));
    if (!fresh->Create()) return false;
    p = fresh;
  }
  p->SetFont(PRNCONFGET(prn::Font), PRNCONFGET(prn::Points), PRNCONFGET(prn::Cpi), {}, {}, {},
             PRNCONFGET(prn::CharSet));
  // The font is always set again, and the margins only when letters are given.
  bool ok = letters.empty() || check_margins(*p, letters, asking);
  if (ok) {
    p->line_height = p->char_height;
    Console& c = console();
    // The computed page size, MaxRow and MaxCol plus one, is shown at console rows 7 and 8, column
    // 40.
    c.write(7, 40, std::string(" wyliczona wys. str. w znakach:") + digits(p->MaxRow() + 1, 3));
    c.write(8, 40, std::string("wyliczona szer. str. w znakach:") + digits(p->MaxCol() + 1, 3));
  }
  return ok;
}

// Trailing blanks are cut from the listed name; a number not in the list gives an empty name.
std::string charset_name(int charset) {
  for (const auto& [name, n] : font_charset_list())
    if (n == charset) return std::string(rtrim(name));
  return {};
}

// Each line is numbered with three digits, then the counter moves on; the line break goes only to
// a local printer object.
void TSTDEVOUT(int& line, const std::string& text) {
  WINDEVOUT(Value(zeros(line, 3) + ") " + text));
  if (auto p = local_printer()) p->NewLine();
  ++line;
}

void WINTSTPRNWIDTH(int& line) {
  auto p = local_printer();
  if (!p) return;
  const int columns = p->MaxCol() + 1;
  std::string tens, ones;
  // Two ruler lines: the tens digit appears at column 1 and wherever a new ten begins, with blanks
  // elsewhere, and each column's ones digit sits below. For 12 columns this gives "0        1  "
  // over "123456789012". The counter advances by two.
  for (int c = 1; c <= columns; ++c) {
    tens += c == 1 || c / 10 != (c - 1) / 10 ? char('0' + (c / 10) % 10) : ' ';
    ones += char('0' + c % 10);
  }
  WINDEVOUT(Value(tens));
  p->NewLine();
  ++line;
  WINDEVOUT(Value(ones));
  p->NewLine();
  ++line;
}

namespace {

void equals_line(PrinterObject& p, int& line) {
  // max with 0 keeps a negative column count from sizing the string.
  WINDEVOUT(Value(std::string(size_t(std::max(0, p.MaxCol() + 1)), '=')));
  p.NewLine();
  ++line;
}

std::string workstation() {
  if (const char* c = std::getenv("COMPUTERNAME"); c && *c) return c;
  // COMPUTERNAME is used when set and not empty, otherwise the host name; the buffer's last byte
  // stays zero, so a truncated name still ends.
  char host[256] = {0};
  ::gethostname(host, sizeof host - 1);
  return host;
}

}  // namespace

// The test page selects the record's device and loads its codes. It makes the object and prints
// numbered lines with date, printer, user, workstation, character set, font and densities, then
// rulers for each density, Polish characters, and margin marks, filling to the last row before the
// end. LS and LW are declared private for the run.
void WINTSTRPT() {
  SelectionScope selection;
  PrivateScope names;
  names.declare("LS", Value(1));
  names.declare("LW", Value(1));
  int line = 1;
  const Value cs = PRNCONFGET(prn::CharSet);
  std::string set_name = cs.is_number() ? charset_name(to_int(cs.number())) : std::string();
  // A character set that is not in the list shows as a row of asterisks.
  if (set_name.empty()) set_name = "*****************";
  select_printer_name(std::string(alltrim(printer_text(prn::Device))));
  WINCHNG2PRN();
  if (!WININITPRN()) return;
  auto object = current_printer_object();
  if (!object) return;
  PrinterObject& p = *object;
  auto* page = dynamic_cast<Win_StdPrn*>(object.get());
  auto* dot = dynamic_cast<Win_DOTPrn*>(object.get());
  OutputDevice device = set_output_device(OutputDevice::Printer);
  double top_before = 0;
  if (page) {
    top_before = page->top;
    // The top margin is 0 for the page and is put back before the end.
    page->SetTopMarginMM(Value(0));
  }
  STARTPRINTDOC(Value("Strona testowa"));
  p.NewLine();
  TSTDEVOUT(line, std::string("Początek testu"_cp));
  TSTDEVOUT(line, "Data i godzina: " + dtoc(today()) + " " + time_text());
  TSTDEVOUT(line, "Drukarka: " + selected_printer_name() + std::string(", użytkownik: "_cp) + USER_IDENT() + ", stanowisko: " +
                      workstation());
  WINDEVOUT(Value(zeros(line, 3) + ") " + std::string("Zestaw znaków: "_cp) + set_name));
  // Where the character-set line ends is kept, so the four margin values can be written beside the
  // lines below it.
  const int mark_row = p.PRow(), mark_col = p.PCol() + 1;
  p.NewLine();
  ++line;
  TSTDEVOUT(line, "     Czcionka: " + printer_text(prn::Font));
  TSTDEVOUT(line, std::string("     Wielkość: "_cp) + digits(printer_number(prn::Points), 2));
  TSTDEVOUT(line, std::string("    Szerokość: "_cp) + digits(printer_number(prn::Cpi), 2));
  ++line;
  const int densities[] = {10, 12, 17, 20};
  if (page) {
    const int after_row = p.PRow();
    const std::string_view labels[] = {" Margines lewy: ", "Margines prawy: ", "Margines górny: "_cp, "Margines dolny: "};
    const int elements[] = {prn::MarginLeft, prn::MarginRight, prn::MarginTop, prn::MarginBottom};
    for (int i = 0; i < 4; ++i) {
      p.SetPrc(mark_row + i, mark_col);
      WINDEVOUT(Value(std::string(labels[i]) + digits(printer_number(elements[i]), 4)));
    }
    // Printing continues below whichever is lower: where printing had reached, or the last margin
    // line.
    p.SetPrc(std::max(after_row, mark_row + 3), 0);
    p.NewLine();
    p.NewLine();
    for (int cpi : densities) {
      p.SetFont({}, {}, Value(cpi));
      // The tokens inside the text switch bold and italic while it prints.
      TSTDEVOUT(line, "symulacja wydruku w ~~BON    pogrubionym ~~ION   oraz pochylonym~~IOFF   trybie " +
                          std::to_string(cpi) + " CPI~~BOFF  ");
    }
    p.SetFont(PRNCONFGET(prn::Font), PRNCONFGET(prn::Points), PRNCONFGET(prn::Cpi));
    ++line;
  } else if (dot) {
    WINDEVOUT(Value("Sterownik: " + dot->DriverName()));
    p.NewLine();
    // Each density code is sent raw before its line, and 10 cpi is sent again after the four
    // lines.
    const std::string codes[] = {dot->_10CPI(), dot->_12CPI(), dot->_17CPI(), dot->_20CPI()};
    for (int i = 0; i < 4; ++i) {
      p.TextOut(codes[i]);
      WINDEVOUT(Value("wydruk w trybie " + std::to_string(densities[i]) + " CPI"));
      p.NewLine();
    }
    p.TextOut(dot->_10CPI());
  }
  TSTDEVOUT(line, std::string("Wyliczona maksymalna szerokość strony: "_cp) + digits(p.MaxCol() + 1, 3));
  TSTDEVOUT(line, std::string(" Wyliczona maksymalna wysokość strony: "_cp) + digits(p.MaxRow() + 1, 3));
  TSTDEVOUT(line, std::string(" Poniżej widoczna jest szerokość strony dla zdefiniowanych parametrów"_cp));
  WINTSTPRNWIDTH(line);
  equals_line(p, line);
  for (int cpi : densities) {
    p.SetFont({}, {}, Value(cpi));
    TSTDEVOUT(line, std::string(" Szerokość strony dla trybu "_cp) + std::to_string(cpi) + " CPI");
    WINTSTPRNWIDTH(line);
    equals_line(p, line);
  }
  p.SetFont({}, {}, PRNCONFGET(prn::Cpi));
  TSTDEVOUT(line, std::string(" Polskie czcionki, tabulacja i wyrównanie"_cp));
  TSTDEVOUT(line, "========================================");
  TSTDEVOUT(line, std::string("|ąćęłńóśżź   |ĄĆĘŁŃÓŚŻŹ   |01234567890 |"_cp));
  TSTDEVOUT(line, "| 123.123,123|     123,123|       0,123|");
  TSTDEVOUT(line, "========================================");
  if (page) {
    TSTDEVOUT(line, std::string("Poniżej znajduje się fragment wydrukowany bez marginesów (prawy=lewy=0)."_cp));
    // Left and right margins are 0 for one ruler, showing the full printable width, and are then
    // restored; x is moved to the left margin each time so the next line starts there.
    const double left = page->left, right = page->right;
    page->SetLeftMarginMM(Value(0));
    page->SetRightMarginMM(Value(0));
    page->x = page->left;
    WINTSTPRNWIDTH(line);
    equals_line(p, line);
    page->left = left;
    page->right = right;
    page->x = page->left;
  }
  // Empty numbered lines down to the last row, so that the end lands on it.
  while (p.PRow() < p.MaxRow()) TSTDEVOUT(line, "");
  if (page) {
    const double bottom = page->bottom;
    bool room = false;
    // With a bottom margin in the record, the margin is dropped to 0 to see whether lines fit
    // below it. If they do, a marker is printed and the end line goes on the new last row;
    // otherwise the end line carries the marker.
    if (printer_number(prn::MarginBottom) > 0) {
      page->SetBottomMarginMM(Value(0));
      room = p.PRow() <= p.MaxRow();
    }
    if (room) {
      TSTDEVOUT(line, ">>>Ustawiony dolny margines");
      while (p.PRow() < p.MaxRow()) TSTDEVOUT(line, "");
      TSTDEVOUT(line, "Koniec testu");
    } else {
      TSTDEVOUT(line, "Koniec testu >>> Ustawiony dolny margines");
    }
    // Bottom and top come back, then a marker is printed at row 1, column 40.
    page->bottom = bottom;
    page->top = top_before;
    page->WSetPrc(1, 40);
    WINDEVOUT(Value(std::string(">>>Ustawiony górny margines"_cp)));
  } else {
    TSTDEVOUT(line, "Koniec testu");
  }
  ENDPRINTDOC();
  set_output_device(device);
  WINENDPRN();
}

// Prints the test page first, then makes an object again for the named printer (or the record's
// device) to read its measures. Release ends that object on every return.
void WINASSISTRPT(const std::string& name, const Value& fields) {
  WINTSTRPT();
  SelectionScope selection;
  select_printer_name(name.empty() ? std::string(alltrim(printer_text(prn::Device))) : name);
  WINCHNG2PRN();
  struct Release {
    ~Release() { WINENDPRN(); }
  } release;
  if (!WININITPRN()) return;
  auto p = std::dynamic_pointer_cast<Win_StdPrn>(current_printer_object());
  if (!p) return;
  // Each answer is held in a shared Value that its get edits in place, and the defaults are the
  // whole page: columns 1 to MaxCol+1 and rows 1 to MaxRow+1.
  auto cell = [](double v) { return std::make_shared<Value>(Value::num(v, 0, 3)); };
  auto left_col = cell(1), right_col = cell(p->MaxCol() + 1), top_row = cell(1), bottom_row = cell(p->MaxRow() + 1);
  Array gets;
  int row = 0;
  for (auto& [label, c] : std::initializer_list<std::pair<std::string_view, std::shared_ptr<Value>>>{
           {" Lewa kolumna: ", left_col}, {"Prawa kolumna: ", right_col}, {" Górny wiersz: "_cp, top_row},
           {" Dolny wiersz: ", bottom_row}})
  {
    gets.push_back(ALERTGET(cell_block(c), "POLE" + std::to_string(row + 1), "999", {}, {},
                            Value(std::string(label)), {}, {}, {}, row, 0));
    ++row;
  }
  AlertArgs a;
  a.text = Value(std::string(
      std::string("Proszę spojrzeć na wydruk strony testowej i podać numery kolumn,;oraz wierszy, które są wyraźnie wydrukowane na stronie."_cp)));
  a.choices = Value::array(std::move(gets));
  if (MYALERT(a) != 1) return;
  // Each margin is the unseen columns or rows in millimetres, rounded up: a first clear column 3
  // with W 30 and X 300 gives 2*30/300*25.4 = 5.08, so 6 mm. Right and bottom count back from the
  // columns and lines that the whole page holds.
  const double W = p->char_width, H = p->line_height, X = p->ppi_x, Y = p->ppi_y;
  const double P = p->page_width, Q = p->page_height;
  const double left = std::ceil((left_col->number() - 1) * W / X * 25.4);
  const double top = std::ceil((top_row->number() - 1) * H / Y * 25.4);
  const double columns = std::floor((P + 1) / W), lines = std::floor((Q + 1) / H);
  const double right = std::ceil((columns - right_col->number()) * W / X * 25.4);
  const double bottom = std::ceil((lines - bottom_row->number()) * H / Y * 25.4);
  const std::string text = std::string("Sugerowane wartości marginesów,;Po zatwierdzeniu proszę zignorować ewentualne ostrzeżenia.;;"_cp) +
                           " Lewy margines: " + digits(left, 4) + ";Prawy margines: " + digits(right, 4) +
                           std::string(";Górny margines: "_cp) + digits(top, 4) + ";Dolny margines: " + digits(bottom, 4);
  if (ui_bridge::alert(text, {std::string("Zatwierdź"_cp), "Rezygnacja"}) != 1) return;
  const double values[] = {left, right, top, bottom};
  const int elements[] = {prn::MarginLeft, prn::MarginRight, prn::MarginTop, prn::MarginBottom};
  // The accepted margins go into the record, and the object is refit with them while asking about
  // any margin outside the printable area. Up to four passed fields then show the new values.
  for (int i = 0; i < 4; ++i) PRNCONFGET(elements[i], Value(values[i]));
  refresh_page_printer(p, "LRTB", true);
  if (fields.is_array())
    for (size_t i = 0; i < 4 && i < fields.arr().size(); ++i)
      if (BGet* g = as_get(fields.arr()[i])) {
        g->var_put(Value(values[i]));
        g->display();
      }
}

void WINTSTFRM() {
  SelectionScope selection;
  select_printer_name(std::string(alltrim(printer_text(prn::Device))));
  WINCHNG2PRN();
  // Nothing is printed without the test form file; the form is printed by W_FORM, when defined,
  // with output set to the printer.
  if (!paths::find_existing("\\TQ\\INSTAL\\{frmtest.DBF")) {
    ui_bridge::alert("Brak testowego formularza \\TQ\\INSTAL\\{frmtest.DBF");
    return;
  }
  OutputDevice device = set_output_device(OutputDevice::Printer);
  if (functions::exists("W_FORM")) {
    Value args[] = {Value("\\TQ\\INSTAL\\frmtest")};
    functions::call("W_FORM", args);
  }
  set_output_device(device);
}

}  // namespace kpr
