/*
 * Turns printer text into calls on a printer object: the text is split into pieces and tokens, the
 * text goes out through TextOut, and each token is carried out by token_action. Conversion out of
 * code page 852 depends on the object's character set; PRNDEVOUT and PRNDEVOUTPICT convert before
 * splitting, while FRMPRNDEVOUT and print_pieces send the text as it is. PRNWIDTH and PRNWIDMAX
 * choose a density from the record's width and from the control codes that exist, and the local
 * printer is preferred over the current object.
 */
#include "print/printers/printer_output.h"

#include <cmath>
#include <cstdlib>

#include "framework/files/code_pages.h"
#include "framework/print_channel/print_channel.h"
#include "platform/core/picture.h"
#include "platform/core/ui_bridge.h"
#include "print/printers/control_codes.h"
#include "print/printers/device_output.h"
#include "print/printers/printer_config.h"
#include "print/printers/printer_objects.h"
#include "print/printers/win_std_prn.h"

namespace kpr {
namespace {

enum class Act { NewLine, NewPage, Width, BoldOn, BoldOff, DblOn, DblOff, ItalicOn, ItalicOff, UnderOn, UnderOff,
                 SuperOn, SuperOff, SubOn, SubOff, Draft, None };

struct TokenRow {
  std::string_view token;
  Act act;
  int cpi;
};

// Each token is padded to eight characters. Lookup matches by prefix, so the order of the rows
// decides which row a short token falls on.
constexpr TokenRow kTokens[] = {
    {"~~NL    ", Act::NewLine, 0},  {"~~NP    ", Act::NewPage, 0},  {"~~W10   ", Act::Width, 10},
    {"~~W12   ", Act::Width, 12},   {"~~W17   ", Act::Width, 17},   {"~~W20   ", Act::Width, 20},
    {"~~BON   ", Act::BoldOn, 0},   {"~~BOFF  ", Act::BoldOff, 0},  {"~~DWON  ", Act::DblOn, 0},
    {"~~DWOFF ", Act::DblOff, 0},   {"~~ION   ", Act::ItalicOn, 0}, {"~~IOFF  ", Act::ItalicOff, 0},
    {"~~ULON  ", Act::UnderOn, 0},  {"~~ULOFF ", Act::UnderOff, 0}, {"~~SPSON ", Act::SuperOn, 0},
    {"~~SPSOFF", Act::SuperOff, 0}, {"~~SBSON ", Act::SubOn, 0},    {"~~SBSOFF", Act::SubOff, 0},
    {"~~DRAFT ", Act::Draft, 0},
};

}  // namespace

void token_action(PrinterObject& p, std::string_view token) {
  Act act = Act::None;
  int cpi = 0;
  for (const TokenRow& r : kTokens)
    if (r.token.starts_with(token)) {
      act = r.act;
      cpi = r.cpi;
      break;
    }
  // A width token not in the table takes its density from the two characters after "~~W": "~~W15"
  // gives 15. Non-digits give 0, which the Width case ignores.
  if (act == Act::None && token.starts_with("~~W")) {
    act = Act::Width;
    cpi = std::atoi(std::string(token.substr(3, 2)).c_str());
  }
  switch (act) {
    case Act::NewLine: p.NewLine(); return;
    case Act::NewPage:
      p.NewPage();
      // After a new page the row goes back to 1 and the column is kept.
      p.SetPrc(1, p.PCol());
      return;
    case Act::Width:
      // Only the density is passed, leaving the font name and points empty.
      if (cpi > 0) p.SetFont({}, {}, Value(cpi));
      return;
    default: break;
  }
  // The attributes exist on page printers only; on a dot-matrix printer
  // they do nothing.
  auto* s = dynamic_cast<Win_StdPrn*>(&p);
  if (!s) return;
  switch (act) {
    case Act::BoldOn: s->Bold(800); break;
    case Act::BoldOff: s->Bold(0); break;
    case Act::DblOn: s->DblWidth(Value(true)); break;
    case Act::DblOff: s->DblWidth(Value(false)); break;
    case Act::ItalicOn: s->Italic(true); break;
    case Act::ItalicOff: s->Italic(false); break;
    case Act::UnderOn: s->UnderLine(true); break;
    case Act::UnderOff: s->UnderLine(false); break;
    case Act::SuperOn: s->SuperScript(Value(true)); break;
    case Act::SuperOff: s->SuperScript(Value(false)); break;
    case Act::SubOn: s->SubScript(Value(true)); break;
    case Act::SubOff: s->SubScript(Value(false)); break;
    case Act::Draft: s->SetPrintQuality(300); break;
    default: break;
  }
}

void print_pieces(PrinterObject& p, std::string_view text) {
  for (const PrinterPiece& piece : split_printer_text(text)) {
    if (!piece.text.empty()) p.TextOut(piece.text);
    for (const std::string& t : piece.tokens) token_action(p, t);
  }
}

// Character set 255, or empty text, returns the text unchanged; 256 converts from code page 852 to
// the Mazovia row, and any other set to the Win1250 row. CharSet with no argument only reads,
// hence the cast on the const object.
std::string convert_for_printer(const PrinterObject& p, std::string_view text) {
  int cs = const_cast<PrinterObject&>(p).CharSet();
  if (text.empty() || cs == 255) return std::string(text);
  return CPXCHANGE(text, kRowCp852, cs == 256 ? kRowMazovia : kRowWin1250);
}

namespace {

// The local printer is tried first, then the current object; a message appears when neither
// exists.
std::shared_ptr<PrinterObject> object_or_message() {
  auto p = local_printer();
  if (!p) p = current_printer_object();
  if (!p) ui_bridge::alert("Brak zdefiniowanej drukarki");
  return p;
}

}  // namespace

// Output is switched to the printer and restored afterwards. With a local object the code's pieces
// and tokens go to it; otherwise the raw code goes to printer_write.
void PRNOUTCODE(int number) {
  OutputDevice saved = set_output_device(OutputDevice::Printer);
  std::string code = PRNPARGET(number);
  if (auto p = local_printer())
    print_pieces(*p, code);
  else
    printer_write(code);
  set_output_device(saved);
}

void PRNDEVOUT(const std::string& text) {
  if (auto p = object_or_message()) print_pieces(*p, convert_for_printer(*p, text));
}

void FRMPRNDEVOUT(const std::string& text) {
  if (auto p = object_or_message()) print_pieces(*p, text);
}

void PRNDEVOUTPICT(const Value& value, const std::string& picture) {
  auto p = object_or_message();
  if (!p) return;
  // A text value is converted and its tokens acted on; any other value is formatted and goes
  // straight to TextOut.
  if (value.is_text())
    print_pieces(*p, transform(Value(convert_for_printer(*p, value.text())), picture));
  else
    p->TextOut(transform(value, picture));
}

// The cases are tried in order: the object's own answer while printing; nothing during a
// spreadsheet export; for a page printer record, a token only when an object exists; otherwise the
// densest code whose threshold is exceeded. With width 80, 140 characters pass 136 and take 20
// cpi, 100 pass 96 and take 17 cpi, 85 takes 12 cpi, and 80 or fewer take 10 cpi.
std::string PRNWIDTH(int n) {
  auto p = local_printer();
  if (p && output_device() == OutputDevice::Printer) return p->CharPrnWidth(n);
  if (output_device() == OutputDevice::Printer && spreadsheet_export_active()) return {};
  const double width = printer_number(prn::Width);
  if (printer_number(prn::Type) == 0) {
    return current_printer_object() ? page_printer_width_token(n) : std::string();
  }
  if (!PRNPARGET(code::Cpi20).empty() && n > int(1.7 * width)) return PRNPARGET(code::Cpi20);
  if (!PRNPARGET(code::Cpi17).empty() && n > int(1.2 * width)) return PRNPARGET(code::Cpi17);
  if (!PRNPARGET(code::Cpi12).empty() && n > int(width)) return PRNPARGET(code::Cpi12);
  return PRNPARGET(code::Cpi10);
}

// The widest line is three times the width on a page printer, truncated, and otherwise the width
// scaled by the densest code defined: width 80 gives 240, 160, 136, 96 or 80.
double PRNWIDMAX() {
  const double width = printer_number(prn::Width);
  if (printer_number(prn::Type) == 0) return HBINT(width * 3);
  if (!PRNPARGET(code::Cpi20).empty()) return width * 2.0;
  if (!PRNPARGET(code::Cpi17).empty()) return width * 1.7;
  if (!PRNPARGET(code::Cpi12).empty()) return width * 1.2;
  return width;
}

// Truncates toward zero, so -2.7 gives -2.
double HBINT(double n) { return std::trunc(n); }

}  // namespace kpr
