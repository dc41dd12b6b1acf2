/*
 * Turns the printer object's text and font calls into drawing on a GraphicsDevice, then sends the
 * device's bytes to the spooler when the document ends. Create takes a device from the factory
 * (the PDF device unless one was installed) and copies its page geometry into the public fields.
 * StartDoc begins the first page, and TextOut and draw_text place text at x, y in device pixels.
 * EndDoc closes the page, collects the document and submits it with media and orientation options.
 * Rows and columns are derived from the pixel position through line_height and char_width, which
 * apply_font refreshes after every font change.
 */
#include "print/printers/graphics_printer.h"

#include <cmath>
#include <cstdio>

#include "platform/core/text_functions.h"
#include "platform/text/codepage.h"
#include "print/printers/spooler.h"

namespace kpr {
namespace {

// The factory is a function-local static, so it exists before first use; a null value makes
// make_graphics_device fall back to the PDF device.
GraphicsDeviceFactory& factory() {
  static GraphicsDeviceFactory f = nullptr;
  return f;
}

// Builds the spooler media keyword. Five paper numbers map to named sizes; any other number gets a
// custom size from its millimetre width and height, so paper 10 (210 by 297 mm) gives
// custom_210x297mm_210x297mm.
std::string media_option(int paper, double w, double h) {
  switch (paper) {
    case 1: return "na_letter_8.5x11in";
    case 5: return "na_legal_8.5x14in";
    case 8: return "iso_a3_297x420mm";
    case 9: return "iso_a4_210x297mm";
    case 11: return "iso_a5_148x210mm";
    default: break;
  }
  char buf[64];
  std::snprintf(buf, sizeof buf, "custom_%gx%gmm_%gx%gmm", w, h, w, h);
  return buf;
}

}  // namespace

// Answers the previous factory, so a test can restore it after swapping in a recording device.
GraphicsDeviceFactory set_graphics_device_factory(GraphicsDeviceFactory f) {
  GraphicsDeviceFactory old = factory();
  factory() = f;
  return old;
}

std::unique_ptr<GraphicsDevice> make_graphics_device() { return factory() ? factory()() : make_pdf_device(); }

// Sizes are width then height for portrait, and PdfDevice swaps them for landscape. Inch sizes are
// multiplied by 25.4, so paper 1 gives about 215.9 by 279.4 mm.
std::pair<double, double> paper_size_mm(int paper) {
  constexpr double in = 25.4;
  switch (paper) {
    case 1: case 2: case 18: return {8.5 * in, 11 * in};
    case 3: case 17: return {11 * in, 17 * in};
    case 4: return {17 * in, 11 * in};
    case 5: return {8.5 * in, 14 * in};
    case 6: return {5.5 * in, 8.5 * in};
    case 7: return {7.25 * in, 10.5 * in};
    case 8: case 67: return {297, 420};
    case 9: case 10: case 55: return {210, 297};
    case 11: case 61: return {148, 210};
    case 12: case 33: case 42: return {250, 353};
    case 13: case 62: return {182, 257};
    case 14: case 41: return {8.5 * in, 13 * in};
    case 15: return {215, 275};
    case 16: return {10 * in, 14 * in};
    case 19: return {3.875 * in, 8.875 * in};
    case 20: return {4.125 * in, 9.5 * in};
    case 21: return {4.5 * in, 10.375 * in};
    case 22: return {4.75 * in, 11 * in};
    case 23: return {5 * in, 11.5 * in};
    case 24: return {17 * in, 22 * in};
    case 25: return {22 * in, 34 * in};
    case 26: return {34 * in, 44 * in};
    case 27: return {110, 220};
    case 28: return {162, 229};
    case 29: return {324, 458};
    case 30: return {229, 324};
    case 31: return {114, 162};
    case 32: return {114, 229};
    case 34: return {176, 250};
    case 35: return {176, 125};
    case 36: return {110, 230};
    case 37: return {3.875 * in, 7.5 * in};
    case 38: return {3.625 * in, 6.5 * in};
    case 39: return {14.875 * in, 11 * in};
    case 40: return {8.5 * in, 12 * in};
    case 43: return {100, 148};
    case 44: return {9 * in, 11 * in};
    case 45: return {10 * in, 11 * in};
    case 46: return {15 * in, 11 * in};
    case 47: return {220, 220};
    case 50: return {9.5 * in, 12 * in};
    case 51: return {9.5 * in, 15 * in};
    case 52: return {11.69 * in, 18 * in};
    case 53: return {236, 322};
    case 54: return {8.5 * in, 11 * in};
    case 56: return {9.5 * in, 12 * in};
    case 57: return {227, 356};
    case 58: return {305, 487};
    case 59: return {8.5 * in, 12.69 * in};
    case 60: return {210, 330};
    case 63: case 68: return {322, 445};
    case 64: return {174, 235};
    case 65: return {201, 276};
    case 66: return {420, 594};
    default: return {210, 297};
  }
}

GraphicsPrinter::GraphicsPrinter(std::string name) : printer_name(std::move(name)) {}

// Each call makes a new device. When open fails the device is dropped, so every later call finds
// no device and returns early.
bool GraphicsPrinter::Create() {
  device_ = make_graphics_device();
  PageSetup s;
  s.queue = spooler_queue_name(printer_name);
  s.paper = form;
  s.landscape = landscape;
  s.quality = quality;
  if (!device_->open(s, geometry_)) {
    device_.reset();
    return false;
  }
  page_width = geometry_.width;
  page_height = geometry_.height;
  ppi_x = geometry_.ppi_x;
  ppi_y = geometry_.ppi_y;
  left = geometry_.offset_left;
  top = geometry_.offset_top;
  // Right and bottom mirror the left and top offsets: a 2480-pixel-wide page with left 50 gives
  // right 2431.
  right = page_width - left + 1;
  bottom = page_height - top + 1;
  // Six lines per inch, so a line is 50 pixels at 300 ppi.
  line_height = ppi_y / 6;
  // This is only the starting font: apply_font replaces the name with the face the device really
  // chose and sets char_width and char_height.
  font = FontSpec{"Courier New", 12, 10, 0, false, false, 238};
  apply_font();
  return true;
}

void GraphicsPrinter::Destroy() {
  device_.reset();
  in_doc_ = in_page_ = false;
}

void GraphicsPrinter::apply_font() {
  if (!device_) return;
  FontMetrics m = device_->select_font(font);
  char_width = m.char_width;
  char_height = m.char_height;
  // An empty name from the device, as when no font loaded, keeps the requested name.
  if (!m.name.empty()) font.name = m.name;
}

// Opens the first page together with the document, so TextOut can draw right after StartDoc.
// Resetting printed lets it tell whether this document drew any text.
bool GraphicsPrinter::StartDoc(const std::string& name) {
  if (!device_) return false;
  title_ = cp::to_utf8(name);
  device_->start_doc(title_);
  in_doc_ = true;
  printed = false;
  StartPage();
  return true;
}

void GraphicsPrinter::StartPage() {
  if (!device_) return;
  device_->start_page();
  in_page_ = true;
  x = left;
  y = top;
}

// end_page is skipped when no page is open, so ending twice emits no empty page. Passing next as
// false lets a document end without a trailing blank page.
void GraphicsPrinter::EndPage(bool next) {
  if (!device_) return;
  if (in_page_) device_->end_page();
  in_page_ = false;
  if (next) StartPage();
}

void GraphicsPrinter::NewLine() {
  x = left;
  y += line_height;
}

void GraphicsPrinter::NewPage() { EndPage(true); }

// Answers false without submitting when there is no device, no open document, a device failure or
// no bytes. The last two cases are reported under the printer's shown name.
bool GraphicsPrinter::EndDoc() {
  if (!device_ || !in_doc_) return false;
  EndPage(false);
  in_doc_ = false;
  document_ = device_->end_doc();
  const std::string queue = spooler_queue_name(printer_name);
  // The name shown to the user is the spooler queue converted from UTF-8, or the record's own name
  // when no queue was found.
  const std::string shown = queue.empty() ? printer_name : cp::from_utf8(queue);
  // Half a document is not sent: the user hears why nothing was printed.
  std::string failure = device_->failure();
  if (failure.empty() && document_.empty()) failure = "pusty dokument";
  if (!failure.empty()) {
    report_print_failure(shown, failure);
    return false;
  }
  auto [w, h] = paper_size_mm(form);
  JobRequest r;
  r.queue = queue;
  r.title = title_;
  r.format = std::string(kPdfFormat);
  // Orientation values 4 and 3 are the IPP enums for landscape and portrait.
  r.options = {{"media", media_option(form, w, h)}, {"orientation-requested", landscape ? "4" : "3"}};
  // The submit lambda captures r and document_ by reference, so it is only valid while EndDoc is
  // running.
  deliver_document(shown, document_, [&] { return submit_document(r, document_); });
  return true;
}

void GraphicsPrinter::SetFont(const Value& name, const Value& points, const Value& cpi, const Value& weight,
                              const Value& underline, const Value& italic, const Value& charset) {
  // Each argument changes its field only when it has the right type and a usable value. An empty
  // name, zero or negative points and zero cpi are ignored, and a negative cpi counts by its
  // magnitude (-12 gives 12).
  if (name.is_text() && !name.text().empty()) font.name = name.text();
  if (points.is_number() && points.number() > 0) font.points = points.number();
  if (cpi.is_number() && cpi.number() != 0) font.cpi = std::fabs(cpi.number());
  if (weight.is_number()) font.weight = to_int(weight.number());
  if (underline.is_logical()) font.underline = underline.logical();
  if (italic.is_logical()) font.italic = italic.logical();
  if (charset.is_number()) font.charset = to_int(charset.number());
  apply_font();
}

// These helpers pass empty Values for the other fields, so SetFont leaves those fields as they
// are.
void GraphicsPrinter::Bold(int weight) { SetFont({}, {}, {}, Value(weight)); }
void GraphicsPrinter::UnderLine(bool on) { SetFont({}, {}, {}, {}, Value(on)); }
void GraphicsPrinter::Italic(bool on) { SetFont({}, {}, {}, {}, {}, Value(on)); }

int GraphicsPrinter::CharSet(const Value& charset) {
  // Answers the charset from before the call; a non-number argument only queries it.
  int old = font.charset;
  if (charset.is_number()) SetFont({}, {}, {}, {}, {}, {}, charset);
  return old;
}

Value GraphicsPrinter::GetFonts() {
  Array list;
  // Each entry is a pair array of the family name in code page 852 and its fixed-pitch flag; with
  // no device the list is empty.
  if (device_)
    for (auto& [name, fixed] : device_->fonts()) list.push_back(make_array({Value(cp::from_utf8(name)), Value(fixed)}));
  return Value::array(std::move(list));
}

double GraphicsPrinter::GetDeviceCaps(int index) const {
  switch (index) {
    case 8: return geometry_.printable_width;
    case 10: return geometry_.printable_height;
    case 88: return ppi_x;
    case 90: return ppi_y;
    // Any other index answers 0.
    default: return 0;
  }
}

bool GraphicsPrinter::TextOut(std::string_view bytes) {
  if (!device_ || !in_page_) return false;
  // The line and page codes of a print file or a driver move the position
  // as their tokens do: drawn as text, they would carry every later line
  // past the paper's edge.
  size_t from = 0;
  // Splits the bytes at CR, LF and FF, drawing the text before each code. CR returns to the left
  // margin and LF moves one line down. FF opens a new page, where StartPage has reset x, so PCol
  // is 0 and the position becomes row 1, column 0. For example, "AB\r\nC" draws AB, returns, moves
  // down, then draws C.
  for (size_t i = 0; i < bytes.size(); ++i) {
    const char c = bytes[i];
    if (c != '\r' && c != '\n' && c != '\f') continue;
    if (i > from && !draw_text(bytes.substr(from, i - from))) return false;
    from = i + 1;
    if (c == '\r') {
      x = left;
    } else if (c == '\n') {
      NewLine();
    } else {
      NewPage();
      SetPrc(1, PCol());
    }
    // Stops when no page is open after the code.
    if (!in_page_) return false;
  }
  // Bytes that end with a control code leave nothing to draw and answer true. Any other tail is
  // drawn, including empty input, which draw_text accepts without drawing.
  return from == bytes.size() && from > 0 ? true : draw_text(bytes.substr(from));
}

bool GraphicsPrinter::draw_text(std::string_view bytes) {
  if (!device_ || !in_page_) return false;
  std::string utf8 = decode_printer_text(bytes, font.charset);
  if (!bytes.empty()) device_->text(x, y, utf8);
  // The advance counts UTF-8 characters by skipping continuation bytes, so the two bytes of ł
  // advance one char_width and "zł" moves two columns.
  size_t chars = 0;
  for (unsigned char c : utf8)
    if ((c & 0xC0) != 0x80) ++chars;
  x += double(chars) * char_width;
  printed = printed || !bytes.empty();
  return true;
}

void GraphicsPrinter::SetPrc(int row, int col) {
  // The inverse of PRow and PCol: row 2 with 50-pixel lines puts y at top + 100.
  x = col * char_width + left;
  y = row * line_height + top;
}

// The result is truncated toward zero. The guards avoid dividing by zero before any font has been
// measured.
int GraphicsPrinter::PRow() const { return line_height > 0 ? int((y - top) / line_height) : 0; }
int GraphicsPrinter::PCol() const { return char_width > 0 ? int((x - left) / char_width) : 0; }
// Counts from top to bottom inclusive. Page height 3508 and top 50 give bottom 3459; (3459 - 50 +
// 1) / 50 truncates to 68, so MaxRow is 67.
int GraphicsPrinter::MaxRow() const { return line_height > 0 ? int((bottom - top + 1) / line_height) - 1 : 0; }
int GraphicsPrinter::MaxCol() const { return char_width > 0 ? int((right - left + 1) / char_width) - 1 : 0; }

// Fails when no page is open or when the device cannot load the picture.
bool GraphicsPrinter::DrawImage(const std::string& host_path, double ix, double iy, double w, double h) {
  return device_ && in_page_ && device_->image(host_path, ix, iy, w, h);
}

}  // namespace kpr
