// The page printer's device: pages drawn with cairo into a PDF in device
// pixels of the printer's dots per inch, text laid out by pango through
// fontconfig. A font name's trailing " CE" goes, so that the record's
// default resolves through fontconfig's aliases to a metric-compatible
// monospaced face. Each character is exactly pixels-per-inch / n wide for a
// width of n characters per inch: glyphs are scaled across.
#include <cairo-pdf.h>
#include <cairo.h>
#include <fontconfig/fontconfig.h>
#include <iconv.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <map>
#include <optional>
#include <string>

#include "platform/core/text_functions.h"
#include "platform/text/codepage.h"
#include "print/printers/bitmap_file.h"
#include "print/printers/graphics_printer.h"
#include "print/printers/spooler.h"

namespace kpr {
namespace {

// cairo's write callback appends each chunk to the std::string given as the closure (bytes_), so
// the whole PDF builds up in memory.
cairo_status_t append_bytes(void* closure, const unsigned char* data, unsigned int length) {
  static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
  return CAIRO_STATUS_SUCCESS;
}

// Trims the name and drops a trailing " CE" in any letter case, then converts it from code page
// 852 to UTF-8, so "Courier New CE" becomes "Courier New".
std::string family_of(const std::string& cp852_name) {
  std::string n(alltrim(cp852_name));
  if (n.size() >= 3 && upper852(n.substr(n.size() - 3)) == " CE") n.resize(n.size() - 3);
  return cp::to_utf8(n);
}

class PdfDevice : public GraphicsDevice {
 public:
  // close finishes the surface and releases the pango and cairo objects, including when the device
  // is destroyed mid-document.
  ~PdfDevice() override { close(); }

  // Landscape swaps the sides first. The surface is sized in points and the geometry in device
  // pixels: A4 at 300 dpi is about 595.3 by 841.9 points and 2480 by 3508 pixels.
  bool open(const PageSetup& setup, PageGeometry& g) override {
    auto [w, h] = paper_size_mm(setup.paper);
    if (setup.landscape) std::swap(w, h);
    dpi_ = setup.quality > 0 ? setup.quality : 300;
    width_pt_ = w / 25.4 * 72;
    height_pt_ = h / 25.4 * 72;
    g.ppi_x = g.ppi_y = dpi_;
    g.width = std::round(w / 25.4 * dpi_);
    g.height = std::round(h / 25.4 * dpi_);
    QueueMargins m = spooler().margins(setup.queue);
    // Moves the queue's margins onto the sides of the rotated page.
    if (setup.landscape) m = QueueMargins{m.bottom, m.top, m.left, m.right};
    // Margins are floored to whole pixels, so 5 mm at 300 dpi gives 59. The printable size is what
    // remains after both opposite margins.
    g.offset_left = std::floor(m.left / 25.4 * dpi_);
    g.offset_top = std::floor(m.top / 25.4 * dpi_);
    g.printable_width = g.width - g.offset_left - std::floor(m.right / 25.4 * dpi_);
    g.printable_height = g.height - g.offset_top - std::floor(m.bottom / 25.4 * dpi_);
    start_surface();
    // Success means start_surface left a context; when the context fails, start_surface closes
    // everything.
    return cr_ != nullptr;
  }

  void start_doc(const std::string& title) override {
    // end_doc closes the surface, so a document started afterwards needs a new one.
    if (!cr_) start_surface();
    cairo_pdf_surface_set_metadata(surface_, CAIRO_PDF_METADATA_TITLE, title.c_str());
  }
  void start_page() override {}
  // Pages are implicit on a cairo surface: cairo_show_page emits the current page and begins the
  // next.
  void end_page() override {
    if (cr_) cairo_show_page(cr_);
  }

  // Sets the layout's font and works out the horizontal scale that makes every character dpi / cpi
  // pixels wide. Points become pixels by dpi / 72, so 12 points at 300 dpi is 50 pixels. A weight
  // of 0 or less means normal; any other weight is clamped to 100–1000.
  FontMetrics select_font(const FontSpec& f) override {
    FontMetrics out;
    if (!layout_) return out;
    PangoFontDescription* d = pango_font_description_new();
    pango_font_description_set_family(d, family_of(f.name).c_str());
    pango_font_description_set_absolute_size(d, f.points * dpi_ / 72.0 * PANGO_SCALE);
    int weight = f.weight <= 0 ? PANGO_WEIGHT_NORMAL : std::clamp(f.weight, 100, 1000);
    pango_font_description_set_weight(d, PangoWeight(weight));
    pango_font_description_set_style(d, f.italic ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
    pango_layout_set_font_description(layout_, d);
    PangoAttrList* attrs = pango_attr_list_new();
    if (f.underline) pango_attr_list_insert(attrs, pango_attr_underline_new(PANGO_UNDERLINE_SINGLE));
    pango_layout_set_attributes(layout_, attrs);
    pango_attr_list_unref(attrs);

    PangoContext* ctx = pango_layout_get_context(layout_);
    // Loading the font shows which face fontconfig really picked. If none loads, the metrics stay
    // zero and the previous scale remains.
    PangoFont* font = pango_context_load_font(ctx, d);
    if (font) {
      PangoFontDescription* real = pango_font_describe(font);
      out.name = cp::from_utf8(pango_font_description_get_family(real));
      pango_font_description_free(real);
      g_object_unref(font);
      // Measured on the layout, in the device pixels it draws in.
      pango_layout_set_text(layout_, "M", 1);
      PangoRectangle logical;
      pango_layout_get_extents(layout_, nullptr, &logical);
      const double natural = double(logical.width) / PANGO_SCALE;
      out.char_height = double(logical.height) / PANGO_SCALE;
      double wanted = dpi_ / (f.cpi > 0 ? f.cpi : 10);
      scale_x_ = natural > 0 ? wanted / natural : 1;
      out.char_width = wanted;
    }
    pango_font_description_free(d);
    return out;
  }

  void text(double x, double y, std::string_view utf8) override {
    if (!cr_) return;
    pango_layout_set_text(layout_, utf8.data(), int(utf8.size()));
    // Save and restore keep the translation and the horizontal scale from building up across
    // calls. Only x is scaled, so line height is unchanged.
    cairo_save(cr_);
    cairo_translate(cr_, x, y);
    cairo_scale(cr_, scale_x_, 1);
    cairo_move_to(cr_, 0, 0);
    pango_cairo_show_layout(cr_, layout_);
    cairo_restore(cr_);
  }

  // Returns false for a missing context, a non-positive size or an unloadable picture.
  bool image(const std::string& path, double x, double y, double w, double h) override {
    if (!cr_ || w <= 0 || h <= 0) return false;
    cairo_surface_t* img = load_image(path);
    if (!img) return false;
    int iw = cairo_image_surface_get_width(img), ih = cairo_image_surface_get_height(img);
    cairo_save(cr_);
    cairo_translate(cr_, x, y);
    // Stretches the picture to w by h device pixels; nearest-neighbour filtering keeps its pixels
    // sharp.
    cairo_scale(cr_, w / iw, h / ih);
    cairo_set_source_surface(cr_, img, 0, 0);
    cairo_pattern_set_filter(cairo_get_source(cr_), CAIRO_FILTER_NEAREST);
    cairo_paint(cr_);
    cairo_restore(cr_);
    // Restoring black as the source keeps later text from being painted with the picture.
    cairo_set_source_rgb(cr_, 0, 0, 0);
    cairo_surface_destroy(img);
    return true;
  }

  std::vector<std::pair<std::string, bool>> fonts() override {
    std::vector<std::pair<std::string, bool>> out;
    FcPattern* pat = FcPatternCreate();
    FcObjectSet* os = FcObjectSetBuild(FC_FAMILY, FC_SPACING, nullptr);
    FcFontSet* set = FcFontList(nullptr, pat, os);
    std::map<std::string, bool> seen;
    // fontconfig lists a family once per style. The map merges them, marks a family fixed if any
    // style is monospaced, and yields the names sorted.
    for (int i = 0; set && i < set->nfont; ++i) {
      FcChar8* family = nullptr;
      if (FcPatternGetString(set->fonts[i], FC_FAMILY, 0, &family) != FcResultMatch) continue;
      int spacing = FC_PROPORTIONAL;
      FcPatternGetInteger(set->fonts[i], FC_SPACING, 0, &spacing);
      bool& fixed = seen[reinterpret_cast<const char*>(family)];
      fixed = fixed || spacing == FC_MONO;
    }
    if (set) FcFontSetDestroy(set);
    FcObjectSetDestroy(os);
    FcPatternDestroy(pat);
    for (auto& [name, fixed] : seen) out.emplace_back(name, fixed);
    return out;
  }

  // Checks both the surface and the context status before close, which can add a failure from
  // finishing the surface. The bytes are moved out, so the next document starts empty.
  std::string end_doc() override {
    failure_.clear();
    if (surface_ && cairo_surface_status(surface_) != CAIRO_STATUS_SUCCESS)
      failure_ = cairo_status_to_string(cairo_surface_status(surface_));
    if (cr_ && failure_.empty() && cairo_status(cr_) != CAIRO_STATUS_SUCCESS)
      failure_ = cairo_status_to_string(cairo_status(cr_));
    close();
    std::string out = std::move(bytes_);
    bytes_.clear();
    return out;
  }
  std::string failure() const override { return failure_; }

 private:
  void start_surface() {
    // The stream callback writes into bytes_ for as long as the surface lives.
    surface_ = cairo_pdf_surface_create_for_stream(append_bytes, &bytes_, width_pt_, height_pt_);
    cr_ = cairo_create(surface_);
    if (cairo_status(cr_) != CAIRO_STATUS_SUCCESS) {
      close();
      return;
    }
    // Scaling by 72 / dpi lets callers draw in device pixels.
    cairo_scale(cr_, 72.0 / dpi_, 72.0 / dpi_);
    cairo_set_source_rgb(cr_, 0, 0, 0);
    layout_ = pango_cairo_create_layout(cr_);
    cairo_font_options_t* o = cairo_font_options_create();
    // Hinting is off, so glyph advances are not rounded and the measured "M" matches what is drawn
    // after scaling.
    cairo_font_options_set_hint_metrics(o, CAIRO_HINT_METRICS_OFF);
    cairo_font_options_set_hint_style(o, CAIRO_HINT_STYLE_NONE);
    pango_cairo_context_set_font_options(pango_layout_get_context(layout_), o);
    cairo_font_options_destroy(o);
    pango_layout_context_changed(layout_);
  }

  // The layout and context are released before the surface is finished. A failure from finishing
  // is kept only if none was recorded yet.
  void close() {
    if (layout_) g_object_unref(layout_);
    layout_ = nullptr;
    if (cr_) cairo_destroy(cr_);
    cr_ = nullptr;
    if (surface_) {
      cairo_surface_finish(surface_);
      if (failure_.empty() && cairo_surface_status(surface_) != CAIRO_STATUS_SUCCESS)
        failure_ = cairo_status_to_string(cairo_surface_status(surface_));
      cairo_surface_destroy(surface_);
    }
    surface_ = nullptr;
  }

  // The picture's bytes come through the installation's own read, never
  // from cairo opening the path: a link leading out is not followed, a
  // FIFO never waited for, a file made huge never read.
  static cairo_surface_t* load_image(const std::string& path) {
    const std::optional<std::string> bytes = read_picture_bytes(path);
    if (!bytes) return nullptr;
    // A bitmap is copied row by row into an ARGB32 surface, using cairo's stride for each row.
    // Anything else must pass the bounded-size check before it is read as PNG.
    if (auto bmp = read_bitmap(*bytes)) {
      cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, bmp->width, bmp->height);
      cairo_surface_flush(s);
      unsigned char* data = cairo_image_surface_get_data(s);
      int stride = cairo_image_surface_get_stride(s);
      for (int r = 0; r < bmp->height; ++r)
        for (int c = 0; c < bmp->width; ++c) {
          uint32_t px = bmp->pixels[size_t(r) * size_t(bmp->width) + size_t(c)];
          *reinterpret_cast<uint32_t*>(data + r * stride + c * 4) = px;
        }
      cairo_surface_mark_dirty(s);
      return s;
    }
    if (!png_of_bounded_size(*bytes)) return nullptr;
    struct Reader {
      std::string_view rest;
      // Serves the PNG decoder from memory; a request past the end is a read error, so a truncated
      // PNG fails instead of being read beyond its bytes.
      static cairo_status_t read(void* closure, unsigned char* out, unsigned int length) {
        auto* r = static_cast<Reader*>(closure);
        if (r->rest.size() < length) return CAIRO_STATUS_READ_ERROR;
        std::memcpy(out, r->rest.data(), length);
        r->rest.remove_prefix(length);
        return CAIRO_STATUS_SUCCESS;
      }
    } reader{*bytes};
    cairo_surface_t* s = cairo_image_surface_create_from_png_stream(&Reader::read, &reader);
    // cairo answers an error surface rather than null, so the surface's status decides the result.
    if (cairo_surface_status(s) == CAIRO_STATUS_SUCCESS) return s;
    cairo_surface_destroy(s);
    return nullptr;
  }

  std::string failure_;
  // These defaults stand until open sets the resolution and page size.
  double dpi_ = 300, width_pt_ = 595.28, height_pt_ = 841.89, scale_x_ = 1;
  std::string bytes_;
  cairo_surface_t* surface_ = nullptr;
  cairo_t* cr_ = nullptr;
  PangoLayout* layout_ = nullptr;
};

// The UTF-8 of each byte of a code page; "?" for a byte it leaves undefined.
using ByteTable = std::array<std::string, 256>;

// Asks iconv for the UTF-8 of each byte from 0x80 up, while ASCII maps to itself. If the code page
// cannot be opened, every high byte stays "?". The reset call clears any conversion state between
// bytes.
ByteTable table_of(const char* from) {
  ByteTable t;
  iconv_t cd = iconv_open("UTF-8", from);
  for (int b = 0; b < 256; ++b) {
    t[size_t(b)] = b < 0x80 ? std::string(1, char(b)) : std::string("?");
    if (cd == iconv_t(-1) || b < 0x80) continue;
    char in[1] = {char(b)};
    char buf[8];
    char* ip = in;
    char* op = buf;
    size_t il = 1, ol = sizeof buf;
    if (iconv(cd, &ip, &il, &op, &ol) != size_t(-1)) t[size_t(b)].assign(buf, size_t(op - buf));
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
  }
  if (cd != iconv_t(-1)) iconv_close(cd);
  return t;
}

std::string through_table(std::string_view bytes, const ByteTable& t) {
  std::string out;
  out.reserve(bytes.size() + 8);
  // A high byte can expand to several UTF-8 bytes.
  for (unsigned char c : bytes) out += t[c];
  return out;
}

}  // namespace

std::unique_ptr<GraphicsDevice> make_pdf_device() { return std::make_unique<PdfDevice>(); }

// Pure ASCII passes through unchanged. Charset 255 goes through the program's code page 852
// conversion, 0 through the CP1252 table and any other value through CP1250. Both tables are built
// once, on first use.
std::string decode_printer_text(std::string_view bytes, int charset) {
  bool plain = true;
  for (unsigned char c : bytes) plain = plain && c < 0x80;
  if (plain) return std::string(bytes);
  if (charset == 255) return cp::to_utf8(bytes);
  static const ByteTable cp1250 = table_of("CP1250"), cp1252 = table_of("CP1252");
  return through_table(bytes, charset == 0 ? cp1252 : cp1250);
}

}  // namespace kpr

namespace kpr {

// True only when fontconfig's best match has exactly the requested family name and a charset
// covering all 18 listed letters. A substituted family answers false.
bool font_resolves_with_polish(const std::string& family_utf8) {
  static const char32_t letters[] = {U'ą', U'ć', U'ę', U'ł', U'ń', U'ó', U'ś', U'ź', U'ż',
                                     U'Ą', U'Ć', U'Ę', U'Ł', U'Ń', U'Ó', U'Ś', U'Ź', U'Ż'};
  FcPattern* pat = FcNameParse(reinterpret_cast<const FcChar8*>(family_utf8.c_str()));
  if (!pat) return false;
  // Applies config and default substitution, as a normal font lookup does before matching.
  FcConfigSubstitute(nullptr, pat, FcMatchPattern);
  FcDefaultSubstitute(pat);
  FcResult r;
  FcPattern* match = FcFontMatch(nullptr, pat, &r);
  bool ok = false;
  if (match) {
    FcChar8* family = nullptr;
    FcCharSet* cs = nullptr;
    if (FcPatternGetString(match, FC_FAMILY, 0, &family) == FcResultMatch &&
        std::string(reinterpret_cast<const char*>(family)) == family_utf8 &&
        FcPatternGetCharSet(match, FC_CHARSET, 0, &cs) == FcResultMatch) {
      ok = true;
      for (char32_t l : letters) ok = ok && FcCharSetHasChar(cs, FcChar32(l));
    }
    FcPatternDestroy(match);
  }
  FcPatternDestroy(pat);
  return ok;
}

}  // namespace kpr
