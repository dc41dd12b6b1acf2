/*
 * Builds the current printer object from the selected printer's record and keeps it, with the page
 * width in inches and a stored copy of page-printer settings, in one function-local state.
 * WININITPRN finds a printer name, releases any previous object, and makes either a Win_StdPrn or
 * a Win_DOTPrn according to the record's type element. It writes the page printer's actual values
 * back into the record and registers the object as the local printer; WINENDPRN undoes both. The
 * document calls and SYSTEMPRNSTORE/RESTORE act on whatever object is current. The failure reports
 * and deliver_document handle refused jobs: each refusal is told and logged, and then the
 * printer-error handler decides whether to resend, write to a file or stop.
 */
#include "print/printers/printer_objects.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>

#include "framework/print_channel/print_channel.h"
#include "framework/errors/error_handler.h"
#include "framework/errors/error_report.h"
#include "platform/core/builtins.h"
#include "platform/core/cp852.h"
#include "platform/core/dates.h"
#include "platform/core/error.h"
#include "platform/core/functions.h"
#include "platform/core/text_functions.h"
#include "platform/core/ui_bridge.h"
#include "platform/text/codepage.h"
#include "platform/text/paths.h"
#include "print/printers/control_codes.h"
#include "print/printers/device_output.h"
#include "print/printers/printer_list.h"
#include "print/printers/printer_config.h"
#include "print/printers/spooler.h"
#include "print/printers/win_dot_prn.h"
#include "print/printers/win_std_prn.h"

namespace kpr {
namespace {

// Shared by every function here through state(); current holds the one object that WININITPRN
// made, until WINENDPRN drops it.
struct ObjectState {
  std::shared_ptr<PrinterObject> current;
  double page_inches = 0;
  // A snapshot of page-printer settings taken by SYSTEMPRNSTORE; stored stays false until then, so
  // a restore without a store does nothing.
  struct Stored {
    bool stored = false;
    FontSpec font;
    double char_height = 0;
    int form = 9, quality = 300;
    bool landscape = false;
  } system;
};

ObjectState& state() {
  static ObjectState s;
  return s;
}

// Width in characters over characters per inch, cut down (not rounded) to one decimal: 80 columns
// at 12 cpi give 6.666…, which is kept as 6.6. The 1e-9 keeps a product lying just under a whole
// tenth from dropping a tenth. A zero cpi gives 0 instead of a division.
void recompute_page_inches() {
  double cpi = printer_number(prn::Cpi);
  double inches = cpi != 0 ? printer_number(prn::Width) / cpi : 0;
  state().page_inches = std::floor(inches * 10 + 1e-9) / 10;
}

// The values the page printer really took go back into the record.
void write_back(Win_StdPrn& p) {
  // Cpi is taken from ReCalcWidth rather than from the request, and the margin setters called
  // without an argument give the margins in force, so page_inches is recomputed from what the
  // object really took.
  PRNCONFGET(prn::Name, Value(selected_printer_name()));
  PRNCONFGET(prn::Font, Value(p.font.name));
  PRNCONFGET(prn::Points, Value(p.font.points));
  PRNCONFGET(prn::Cpi, Value(p.ReCalcWidth()));
  PRNCONFGET(prn::Paper, Value(p.form));
  PRNCONFGET(prn::Landscape, Value(p.landscape));
  PRNCONFGET(prn::Quality, Value(p.quality));
  PRNCONFGET(prn::Width, Value(p.MaxCol()));
  PRNCONFGET(prn::Length, Value(p.MaxRow()));
  PRNCONFGET(prn::MarginLeft, Value(p.SetLeftMarginMM()));
  PRNCONFGET(prn::MarginRight, Value(p.SetRightMarginMM()));
  PRNCONFGET(prn::MarginTop, Value(p.SetTopMarginMM()));
  PRNCONFGET(prn::MarginBottom, Value(p.SetBottomMarginMM()));
  recompute_page_inches();
}

void failed(const std::string& name) {
  ui_bridge::alert(std::string("Błąd podczas próby przygotowania do wydruku drukarki:;"_cp) + name);
}

}  // namespace

// The stored default is tried first, then PRNSLIST (only when that function exists). The old
// object is released only once a name is in hand, so finding no printer leaves the previous object
// in place.
bool WININITPRN() {
  if (selected_printer_name().empty()) take_stored_default_printer();
  if (selected_printer_name().empty() && functions::exists("PRNSLIST")) {
    Value args[] = {Value(true)};
    functions::call("PRNSLIST", args);
  }
  const std::string name = selected_printer_name();
  if (name.empty()) {
    ui_bridge::alert("Brak drukarki.;;" + no_printer_advice());
    return false;
  }
  WINENDPRN();
  // Type 0 makes a page printer and any other value a dot-matrix one. Paper, orientation and
  // quality go in before Create; font and margins are set through the created object after it.
  if (printer_number(prn::Type) == 0) {
    auto p = std::make_shared<Win_StdPrn>(name);
    p->form = int(printer_number(prn::Paper, 9));
    p->landscape = printer_flag(prn::Landscape);
    p->quality = int(printer_number(prn::Quality, 300));
    if (!p->Create()) {
      failed(name);
      return false;
    }
    recompute_page_inches();
    p->SetFont(PRNCONFGET(prn::Font), PRNCONFGET(prn::Points), PRNCONFGET(prn::Cpi), {}, {}, {},
               PRNCONFGET(prn::CharSet));
    // The line height follows the character height of the font just set.
    p->line_height = p->char_height;
    p->SetLeftMarginMM(PRNCONFGET(prn::MarginLeft));
    p->SetRightMarginMM(PRNCONFGET(prn::MarginRight));
    p->SetTopMarginMM(PRNCONFGET(prn::MarginTop));
    p->SetBottomMarginMM(PRNCONFGET(prn::MarginBottom));
    write_back(*p);
    // The reports ask the code table for their line and page codes: a page
    // printer takes the tokens, whatever a print file before left there.
    WINCHNG2PRN();
    state().current = p;
  } else {
    auto p = Win_DOTPrn::New(name);
    if (!p->Create()) {
      failed(name);
      return false;
    }
    // The record's driver loads the code tables, and the object takes that table as its driver
    // before its character set is set.
    PRNGETDOTDRIVER(printer_text(prn::Driver));
    p->Driver = code_tables().table;
    p->CharSet(PRNCONFGET(prn::CharSet));
    state().current = p;
  }
  // The local printer is what PRNOUTCODE and the device output ask first.
  SETLOCALPRINTER(state().current);
  return true;
}

void WINENDPRN() {
  // Destroy is called on the concrete kind before the local printer is cleared and the pointer
  // dropped.
  if (auto* g = dynamic_cast<GraphicsPrinter*>(state().current.get())) g->Destroy();
  if (auto* d = dynamic_cast<Win_DOTPrn*>(state().current.get())) d->Destroy();
  SETLOCALPRINTER(nullptr);
  state().current.reset();
}

void STARTPRINTDOC(const Value& name) {
  if (state().current) state().current->StartDoc(name.is_text() ? name.text() : std::string());
}

void ENDPRINTDOC() {
  if (state().current) state().current->EndDoc();
}

Value GETDEFPRINTER() { return state().current ? Value(ObjectRef(state().current)) : Value(); }
std::shared_ptr<PrinterObject> current_printer_object() { return state().current; }
std::string GETDEFPRINTERNAME() { return selected_printer_name(); }
double GETLENPAGEINCH() { return state().page_inches; }
void set_page_width_inches(double inches) { state().page_inches = inches; }

// For the length of one WININITPRN the form font and character set 255 are used (a set already 255
// or 256 is kept); then the user's font and set go back into the record.
bool FRMWININITPRN() {
  Value font = PRNCONFGET(prn::Font), charset = PRNCONFGET(prn::CharSet);
  int cs = charset.is_number() ? to_int(charset.number()) : 0;
  if (cs != 255 && cs != 256) PRNCONFGET(prn::CharSet, Value(255));
  PRNCONFGET(prn::Font, PRNCONFGET(prn::FormFont));
  bool ok = WININITPRN();
  PRNCONFGET(prn::CharSet, charset);
  PRNCONFGET(prn::Font, font);
  return ok;
}

// Column and row are 1-based character positions, and they and the size in characters become
// device units through the font's character width and height, floored: column 11 with char_width
// 30 gives a left edge of 300. The answer is false for a non-page printer or a file not found.
bool PRNDRAWBMP(const Value& file, double column, double row, double width, double height) {
  auto* p = dynamic_cast<Win_StdPrn*>(state().current.get());
  if (!p || !file.is_text()) return false;
  auto found = paths::find_existing(alltrim(file.text()));
  if (!found) return false;
  double l = std::floor((column - 1) * p->char_width), t = std::floor((row - 1) * p->char_height);
  double w = std::floor(width * p->char_width), h = std::floor(height * p->char_height);
  return p->DrawImage(*found, l, t, w, h);
}

void SYSTEMPRNSTORE() {
  auto* p = dynamic_cast<Win_StdPrn*>(state().current.get());
  if (!p) return;
  auto& s = state().system;
  s.font = p->font;
  s.char_height = p->char_height;
  s.form = p->form;
  s.landscape = p->landscape;
  s.quality = p->quality;
  s.stored = true;
}

// Applies the snapshot once and clears its mark, so a second restore needs a new store.
void SYSTEMPRNRESTORE() {
  auto* p = dynamic_cast<Win_StdPrn*>(state().current.get());
  auto& s = state().system;
  if (!p || !s.stored) return;
  p->form = s.form;
  p->landscape = s.landscape;
  p->quality = s.quality;
  p->SetFont(Value(s.font.name), Value(s.font.points), Value(s.font.cpi), Value(s.font.weight),
             Value(s.font.underline), Value(s.font.italic), Value(s.font.charset));
  s.stored = false;
}

std::string default_document_name() {
  std::string program = upper852(program_invocation_short_name);
  return program + " [" + dtoc(today()) + " - " + time_text() + "]";
}

// An empty reason is shown as a fixed phrase. The log description adds the shown reason in
// brackets after the original only when the two differ; the log write is wrapped in try_execute.
void report_print_failure(const std::string& printer, const std::string& reason_utf8, const std::string& original_utf8) {
  const std::string reason = cp::from_utf8(reason_utf8.empty() ? std::string("nieznana przyczyna") : reason_utf8);
  ErrorObject e;
  e.gen_code = gen::Print;
  e.subsystem = "TERM";
  e.description = "Printer error: " + (original_utf8.empty() || original_utf8 == reason_utf8
                                           ? reason
                                           : cp::from_utf8(original_utf8) + " (" + reason + ")");
  e.operation = printer;
  try_execute([&] { write_error_log(e, error_report(e, capture_error_scene())); });
  ScreenDeviceScope screen;
  ui_bridge::alert(std::string("Drukarka "_cp) + printer + std::string(" nie wydrukowała dokumentu:;"_cp) + reason);
}

void report_spooler_failure(const std::string& printer) {
  report_print_failure(printer, spooler().last_error(), spooler().last_error_original());
}

void report_waiting_job(const std::string& printer) {
  const std::string why = spooler().last_waiting();
  if (why.empty()) return;
  ScreenDeviceScope screen;
  ui_bridge::alert(std::string("Dokument czeka w kolejce drukarki "_cp) + printer + ":;" + cp::from_utf8(why));
}

// Each pass sends once, and success ends after a possible waiting notice. A refusal is reported
// and a retryable printer error is raised, and any answer but Retry ends the loop. With an
// unchanged redirection count it sends again. A changed count means a file was chosen and the
// document is appended to it, ending on success or on the null device and looping when writing
// fails.
void deliver_document(const std::string& printer, std::string_view document, const std::function<bool()>& send) {
  for (;;) {
    if (send()) {
      report_waiting_job(printer);
      return;
    }
    report_spooler_failure(printer);
    // Counted before raising, so a redirection made by the handler can be told from a plain retry.
    const int redirections = print_redirections();
    auto e = std::make_shared<ErrorObject>();
    e->gen_code = gen::Print;
    e->subsystem = "TERM";
    e->description = "Printer error";
    e->can_retry = true;
    e->can_default = true;
    if (raise_error(e).kind != ErrorAnswer::Retry) return;
    if (print_redirections() == redirections) continue;
    // "Do zbioru": the document goes into the file named.
    const std::string& file = print_redirection_file();
    if (is_null_print_device(file)) return;
    std::string host = paths::to_host(file);
    int fd = paths::open_inside(host, O_WRONLY | O_APPEND | O_CREAT, 0644);
    bool ok = fd >= 0;
    size_t done = 0;
    // A partial write resumes where it stopped and EINTR repeats the call; a zero or negative
    // result fails the write.
    while (ok && done < document.size()) {
      ssize_t n = ::write(fd, document.data() + done, document.size() - done);
      if (n < 0 && errno == EINTR) continue;
      ok = n > 0;
      if (ok) done += size_t(n);
    }
    // A failed close also counts as failure, so the handler is asked again.
    if (fd >= 0) ok = ::close(fd) == 0 && ok;
    if (ok) return;
  }
}

}  // namespace kpr
