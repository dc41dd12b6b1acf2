/*
 * Adds to the graphics printer the page printer's margin limits, its width tokens, sub- and
 * superscript, and double width. Create takes the device's printable area as the outer bounds of
 * the margins. SetFont switches the size effects off, changes the font, and switches them back on,
 * so the saved point size refers to the unscaled font. Margins are kept in pixels and converted to
 * and from millimetres with the device's pixels per inch.
 */
#include "print/printers/win_std_prn.h"

#include <algorithm>
#include <cmath>

#include "print/printers/control_codes.h"
#include "print/printers/printer_config.h"
#include "print/printers/printer_objects.h"

namespace kpr {

bool Win_StdPrn::Create() {
  if (!GraphicsPrinter::Create()) return false;
  MinLeftMargin = left;
  MinTopMargin = top;
  // These extents are the values GetPrintWidth and GetPrintHeight answer, so the right and bottom
  // limits are the left and top edges plus the printable extent; the right and bottom margins are
  // then pulled inside them.
  MaxRightMargin = MinLeftMargin + GetDeviceCaps(8);
  MaxBottomMargin = MinTopMargin + GetDeviceCaps(10);
  if (right > MaxRightMargin) right = MaxRightMargin;
  if (bottom > MaxBottomMargin) bottom = MaxBottomMargin;
  return true;
}

std::string page_printer_width_token(int characters) {
  const double width = printer_number(prn::Width);
  if (characters <= int(width)) return {};
  // Example: width 80 and 150 characters on an 8-inch line give 150 / 8 = 18.75, rounded up to
  // W19. The 1e-9 keeps an exact quotient such as 160 / 8 = 20 from rounding up to 21 through a
  // floating error.
  double n = std::min(double(characters), 3 * width);
  double inches = GETLENPAGEINCH();
  // A line length in inches that is zero or negative gives no token, avoiding a division by zero.
  if (inches <= 0) return {};
  return print_token("W" + std::to_string(long(std::ceil(n / inches - 1e-9))));
}

// The line starts at the left margin and must end inside both the right
// margin and the area the device prints: the page width of the record
// counts neither the unprintable edge nor where the text begins.
std::string Win_StdPrn::CharPrnWidth(int characters) {
  // usable is the width in pixels from the left margin to the nearer of the right margin and the
  // printable edge.
  const double usable = std::min(right, MaxRightMargin) - left;
  // Without a device, a positive usable width or a positive resolution, the inch-based token of
  // the record's page is used instead.
  if (!device_ || usable <= 0 || ppi_x <= 0) return page_printer_width_token(characters);
  const double width = printer_number(prn::Width);
  if (characters <= int(width)) return {};
  const double n = std::min(double(characters), 3 * width);
  // Example: 120 characters at 600 pixels per inch over 4800 usable pixels give 120 * 600 / 4800 =
  // 15, so the token is W15.
  return print_token("W" + std::to_string(long(std::ceil(n * ppi_x / usable - 1e-9))));
}

bool Win_StdPrn::StartDoc(const std::string& name) {
  // The spooler takes the title in UTF-8, made from code page 852.
  GraphicsPrinter::StartDoc(name.empty() ? default_document_name() : name);
  return true;
}

bool Win_StdPrn::EndDoc() {
  if (printer_flag(prn::EjectAfter)) NewPage();
  return GraphicsPrinter::EndDoc();
}

void Win_StdPrn::super_on(bool on) {
  if (on && !fSuperScript) {
    ssCharSize = font.points;
    // Superscript raises the pen by half a line and halves the point size, rounded down to whole
    // points; ssCharSize keeps the full size to put back.
    y -= line_height / 2;
    GraphicsPrinter::SetFont({}, Value(double(long(font.points / 2))), {});
    fSuperScript = true;
  } else if (!on && fSuperScript) {
    y += line_height / 2;
    fSuperScript = false;
    GraphicsPrinter::SetFont({}, Value(ssCharSize), {});
  }
}

void Win_StdPrn::sub_on(bool on) {
  if (on && !fSubScript) {
    ssCharSize = font.points;
    // Subscript only halves the size; the pen stays on the line.
    GraphicsPrinter::SetFont({}, Value(double(long(font.points / 2))), {});
    fSubScript = true;
  } else if (!on && fSubScript) {
    fSubScript = false;
    GraphicsPrinter::SetFont({}, Value(ssCharSize), {});
  }
}

void Win_StdPrn::dbl_on(bool on) {
  // Characters per inch come from the current character width, so switching off, with the doubled
  // width in place, multiplies the halved value back by 2.
  double cpi = ppi_x / char_width;
  if (on && !fDblWidth) {
    GraphicsPrinter::SetFont({}, {}, Value(cpi / 2));
    fDblWidth = true;
  } else if (!on && fDblWidth) {
    GraphicsPrinter::SetFont({}, {}, Value(cpi * 2));
    fDblWidth = false;
  }
}

bool Win_StdPrn::SuperScript(const Value& flag) {
  bool old = fSuperScript;
  if (flag.is_logical()) {
    // Sub- and superscript exclude each other, so the other one is switched off first.
    sub_on(false);
    super_on(flag.logical());
  }
  return old;
}

bool Win_StdPrn::SubScript(const Value& flag) {
  bool old = fSubScript;
  if (flag.is_logical()) {
    super_on(false);
    sub_on(flag.logical());
  }
  return old;
}

void Win_StdPrn::SetFont(const Value& name, const Value& points, const Value& cpi, const Value& weight,
                         const Value& underline, const Value& italic, const Value& charset) {
  // The effects are removed before the base font changes, so their restore steps act on the old
  // font. They are reapplied afterwards on the new one, so sub- or superscript halve the new point
  // size.
  const bool super = fSuperScript, sub = fSubScript, dbl = fDblWidth;
  super_on(false);
  sub_on(false);
  dbl_on(false);
  GraphicsPrinter::SetFont(name, points, cpi, weight, underline, italic, charset);
  if (super) super_on(true);
  if (sub) sub_on(true);
  if (dbl) dbl_on(true);
}

double Win_StdPrn::DblWidth(const Value& flag) {
  // Answers the characters per inch before any change, or 0 when the character width is not known.
  double cpi = char_width > 0 ? ppi_x / char_width : 0;
  if (flag.is_logical()) dbl_on(flag.logical());
  return cpi;
}

double Win_StdPrn::SetMarginMM(int kind, const Value& mm) {
  const bool across = kind == 1 || kind == 2;
  const double ppi = across ? ppi_x : ppi_y;
  const bool set = mm.is_number() && mm.number() >= 0;
  // Example: 20 mm at 300 pixels per inch gives floor(20 * 300 / 25.4) = floor(236.2) = 236
  // pixels; a negative number counts as no number.
  const double pixels = set ? std::floor(mm.number() * ppi / 25.4) : 0;
  switch (kind) {
    case 1:
    case 3: {
      double& m = kind == 1 ? left : top;
      // Without a number, the margin is answered in millimetres, rounded up: 236 pixels at 300
      // pixels per inch gives ceil(19.98) = 20.
      if (!set) return std::ceil(m / ppi * 25.4);
      m = pixels;
      return m;
    }
    case 2:
    case 4: {
      // Right and bottom are kept as positions measured from the left or top edge, so their
      // millimetres count back from the page's width or height.
      double& m = kind == 2 ? right : bottom;
      const double page = kind == 2 ? page_width : page_height;
      const double before = kind == 2 ? left : top;
      if (!set) return std::ceil((page - m) / ppi * 25.4);
      const double position = page - pixels;
      // The new position is taken only if it lies past the left or top margin and differs from the
      // current one; either way the computed position is answered.
      if (position > before && position != m) m = position;
      return position;
    }
    default:
      return 0;
  }
}

}  // namespace kpr
