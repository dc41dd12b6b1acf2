// The graphics printer base of the page printer: page geometry, margins,
// font, the position in device pixels and the formulas for rows, columns and
// margins. The drawing itself goes to a GraphicsDevice: the PDF device of
// cairo and pango, or a recording one in tests.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/core/value.h"
#include "print/printers/printer_object.h"

namespace kpr {

struct PageSetup {
  std::string queue;  // UTF-8
  int paper = 9;
  bool landscape = false;
  int quality = 300;  // dots per inch
};

struct PageGeometry {
  double width = 0, height = 0;             // the whole page in pixels
  double offset_left = 0, offset_top = 0;   // unprintable edges
  double printable_width = 0, printable_height = 0;  // HORZRES, VERTRES
  double ppi_x = 300, ppi_y = 300;
};

struct FontSpec {
  std::string name;  // code page 852
  double points = 12;
  double cpi = 10;
  int weight = 0;
  bool underline = false, italic = false;
  int charset = 238;
};

struct FontMetrics {
  double char_width = 0, char_height = 0;
  std::string name;  // the face the device really chose, code page 852
};

class GraphicsDevice {
 public:
  virtual ~GraphicsDevice() = default;
  virtual bool open(const PageSetup& setup, PageGeometry& geometry) = 0;
  virtual void start_doc(const std::string& title_utf8) = 0;
  virtual void start_page() = 0;
  virtual void end_page() = 0;
  virtual FontMetrics select_font(const FontSpec& font) = 0;
  // Draws UTF-8 text with its top left corner at x, y in the selected font.
  virtual void text(double x, double y, std::string_view utf8) = 0;
  virtual bool image(const std::string& host_path, double x, double y, double w, double h) = 0;
  // {family, fixed pitch}
  virtual std::vector<std::pair<std::string, bool>> fonts() = 0;
  // Ends the document and answers its bytes.
  virtual std::string end_doc() = 0;
  // Why the last document could not be made whole (UTF-8); "" when it was.
  virtual std::string failure() const { return {}; }
};

// Makes the device a new page-printer object draws on (the PDF device
// unless tests replace it).
using GraphicsDeviceFactory = std::unique_ptr<GraphicsDevice> (*)();
GraphicsDeviceFactory set_graphics_device_factory(GraphicsDeviceFactory f);
std::unique_ptr<GraphicsDevice> make_graphics_device();
std::unique_ptr<GraphicsDevice> make_pdf_device();

// Page sizes of the paper numbers in millimetres (A4 for an unknown one).
std::pair<double, double> paper_size_mm(int paper);

// Does fontconfig resolve the family to itself, with every Polish letter?
bool font_resolves_with_polish(const std::string& family_utf8);

// Text bytes to UTF-8 by a font character set: 238 code page 1250, 255 code
// page 852, 0 code page 1252, anything else as 238.
std::string decode_printer_text(std::string_view bytes, int charset);

class GraphicsPrinter : public PrinterObject {
 public:
  explicit GraphicsPrinter(std::string name);
  std::string class_name() const override { return "WIN_PRN"; }

  // Data.
  std::string printer_name;  // code page 852
  int form = 9;
  bool landscape = false;
  int quality = 300;
  double page_width = 0, page_height = 0;
  double left = 0, right = 0, top = 0, bottom = 0;
  double ppi_x = 300, ppi_y = 300;
  double line_height = 0, char_width = 0, char_height = 0;
  FontSpec font;
  double x = 0, y = 0;
  bool printed = false;

  virtual bool Create();
  void Destroy();
  bool StartDoc(const std::string& name) override;
  bool EndDoc() override;
  void StartPage();
  void EndPage(bool next = true);
  void NewLine() override;
  void NewPage() override;
  void SetFont(const Value& name, const Value& points, const Value& cpi, const Value& weight = {},
               const Value& underline = {}, const Value& italic = {}, const Value& charset = {}) override;
  void Bold(int weight);
  void UnderLine(bool on);
  void Italic(bool on);
  int CharSet(const Value& charset = {}) override;
  void SetPrintQuality(int q) { quality = q; }
  Value GetFonts() override;
  // HORZRES (8) and VERTRES (10); LOGPIXELSX (88), LOGPIXELSY (90).
  double GetDeviceCaps(int index) const;
  bool TextOut(std::string_view bytes) override;
  void SetPrc(int row, int col) override;
  int PRow() const override;
  int PCol() const override;
  int MaxRow() const override;
  int MaxCol() const override;
  bool DrawImage(const std::string& host_path, double x, double y, double w, double h);

  GraphicsDevice& device() { return *device_; }
  // The document of the last EndDoc (what was submitted).
  const std::string& last_document() const { return document_; }

 protected:
  void apply_font();
  // Draws text without control codes at the position and moves right.
  bool draw_text(std::string_view bytes);
  std::unique_ptr<GraphicsDevice> device_;
  PageGeometry geometry_;
  bool in_doc_ = false, in_page_ = false;
  std::string title_, document_;
};

}  // namespace kpr
