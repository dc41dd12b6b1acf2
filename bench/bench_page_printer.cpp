// A page printer's document drawn into a PDF in memory through Win_StdPrn
// (positions, tokens, code-page decoding, one layout per piece of text)
// against a baseline that draws the same lines with one pango layout per
// line straight onto a cairo PDF surface. Every fifth line carries a bold
// token pair. The goal is at most 1.5 times the baseline.
// 100 pages of 60 lines of 80 characters, or 5 pages with KPR_BENCH_SMALL=1.

#include <benchmark/benchmark.h>
#include <cairo-pdf.h>
#include <pango/pangocairo.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/core/text_functions.h"
#include "print/printer.h"
#include "print/report.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace kpr;

constexpr int kLines = 60, kDpi = 300;

int page_count() {
  const char* s = std::getenv("KPR_BENCH_SMALL");
  return s && *s && *s != '0' ? 5 : 100;
}

// Line i of the document: 80 characters, every fifth with a bold pair.
std::string line(int i) {
  std::string text = "Pozycja " + std::to_string(i) + " kontrahent sp. z o.o. ul. Dluga 12 00-950 Warszawa";
  text = padr(text, 80, '.');
  if (i % 5 == 0) text = text.substr(0, 30) + "~~BON   " + text.substr(30, 20) + "~~BOFF  " + text.substr(50);
  return text;
}

// Takes every job and throws it away.
class NullSpooler : public Spooler {
 public:
  std::vector<std::string> queues() override { return {"bench"}; }
  std::string default_queue() override { return "bench"; }
  bool has_queue(const std::string&) override { return true; }
  QueueMargins margins(const std::string&) override { return {}; }
  std::unique_ptr<SpoolerJob> start_job(const JobRequest&) override { return std::make_unique<Job>(); }

 private:
  struct Job : SpoolerJob {
    bool write(std::string_view) override { return true; }
    bool finish() override { return true; }
  };
};

double printer_seconds = 0, baseline_seconds = 0;

void BM_Baseline(benchmark::State& state) {
  const int pages = page_count();
  std::vector<std::string> lines;
  for (int i = 0; i < kLines * pages; ++i) {
    std::string l = line(i);
    std::string plain;
    for (auto& piece : split_printer_text(l)) plain += piece.text;
    lines.push_back(plain);
  }
  for (auto _ : state) {
    auto t0 = Clock::now();
    std::string pdf;
    cairo_surface_t* s = cairo_pdf_surface_create_for_stream(
        [](void* c, const unsigned char* d, unsigned n) {
          static_cast<std::string*>(c)->append(reinterpret_cast<const char*>(d), n);
          return CAIRO_STATUS_SUCCESS;
        },
        &pdf, 595.28, 841.89);
    cairo_t* cr = cairo_create(s);
    cairo_scale(cr, 72.0 / kDpi, 72.0 / kDpi);
    PangoFontDescription* d = pango_font_description_from_string("Liberation Mono");
    pango_font_description_set_absolute_size(d, 14.0 * kDpi / 72 * PANGO_SCALE);
    for (size_t i = 0; i < lines.size(); ++i) {
      PangoLayout* layout = pango_cairo_create_layout(cr);
      pango_layout_set_font_description(layout, d);
      pango_layout_set_text(layout, lines[i].c_str(), -1);
      cairo_move_to(cr, 0, double(i % kLines) * 50);
      pango_cairo_show_layout(cr, layout);
      g_object_unref(layout);
      if (i % kLines == kLines - 1) cairo_show_page(cr);
    }
    pango_font_description_free(d);
    cairo_destroy(cr);
    cairo_surface_finish(s);
    cairo_surface_destroy(s);
    double sec = std::chrono::duration<double>(Clock::now() - t0).count();
    benchmark::DoNotOptimize(pdf.size());
    state.SetIterationTime(sec);
    if (baseline_seconds == 0 || sec < baseline_seconds) baseline_seconds = sec;
  }
}

void BM_PagePrinter(benchmark::State& state) {
  const int pages = page_count();
  std::vector<std::string> lines;
  for (int i = 0; i < kLines * pages; ++i) lines.push_back(line(i));
  PRNCONFGET(prn::EjectAfter, Value(false));
  for (auto _ : state) {
    auto t0 = Clock::now();
    Win_StdPrn p("bench");
    if (!p.Create()) {
      state.SkipWithError("no page printer");
      return;
    }
    p.SetFont(Value("Courier New CE"), Value(14), Value(10));
    p.line_height = p.char_height;
    p.StartDoc("bench");
    for (size_t i = 0; i < lines.size(); ++i) {
      p.SetPrc(int(i % kLines), 0);
      print_pieces(p, lines[i]);
      if (i % kLines == kLines - 1 && i + 1 < lines.size()) p.NewPage();
    }
    p.EndDoc();
    double sec = std::chrono::duration<double>(Clock::now() - t0).count();
    benchmark::DoNotOptimize(p.last_document().size());
    state.SetIterationTime(sec);
    if (printer_seconds == 0 || sec < printer_seconds) printer_seconds = sec;
  }
}

BENCHMARK(BM_Baseline)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_PagePrinter)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  set_spooler(std::make_unique<NullSpooler>());
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::printf("pages: %d\n", page_count());
  if (printer_seconds > 0 && baseline_seconds > 0)
    std::printf("page printer / one layout per line: %.2f (goal at most 1.50)\n", printer_seconds / baseline_seconds);
  return 0;
}
