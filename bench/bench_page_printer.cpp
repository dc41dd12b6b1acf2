// A page printer's document drawn into a PDF in memory through Win_StdPrn
// (positions, tokens, code-page decoding, one layout per piece of text)
// against a baseline that draws the same lines with one pango layout per
// line straight onto a cairo PDF surface. Every fifth line carries a bold
// token pair. The two sides take turns within each round. The goal is at
// most 1.5 times the baseline.
// 100 pages of 60 lines of 80 characters, or 5 pages with KPR_BENCH_SMALL=1.

#include <benchmark/benchmark.h>
#include <cairo-pdf.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/bench_goals.h"
#include "bench/bench_size.h"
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

std::vector<double> printer_seconds, baseline_seconds;

// The document drawn with one pango layout per line straight onto a cairo
// PDF surface: the seconds it took.
double draw_baseline(const std::vector<std::string>& lines) {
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
  return sec;
}

// The same document through the page printer: the seconds it took, or a
// negative number when there is no page printer.
double draw_through_printer(const std::vector<std::string>& lines) {
  auto t0 = Clock::now();
  Win_StdPrn p("bench");
  if (!p.Create()) return -1;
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
  return sec;
}

// Each round draws the document both ways, one right after the other and
// the first side taking turns, so that a slow spell of the machine falls
// on both sides alike. The time reported is the page printer's.
void BM_PagePrinterBesideBaseline(benchmark::State& state) {
  const int pages = page_count();
  std::vector<std::string> lines, plain_lines;
  for (int i = 0; i < kLines * pages; ++i) {
    lines.push_back(line(i));
    std::string plain;
    for (auto& piece : split_printer_text(lines.back())) plain += piece.text;
    plain_lines.push_back(plain);
  }
  PRNCONFGET(prn::EjectAfter, Value(false));
  for (auto _ : state) {
    const bool baseline_first = baseline_seconds.size() % 2 == 0;
    auto baseline = [&] {
      const double s = draw_baseline(plain_lines);
      baseline_seconds.push_back(bench::case_time(s, bench::case_ok(state, "one layout per line", true)));
    };
    if (baseline_first) baseline();
    const double printer = draw_through_printer(lines);
    const bool ok = bench::case_ok(state, "page printer", printer >= 0, "no page printer");
    printer_seconds.push_back(bench::case_time(printer, ok));
    if (!baseline_first) baseline();
    state.SetIterationTime(ok ? printer : 0);
    if (state.error_occurred()) break;
  }
}

BENCHMARK(BM_PagePrinterBesideBaseline)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(6);

}  // namespace

int main(int argc, char** argv) {
  set_spooler(std::make_unique<NullSpooler>());
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::printf("pages: %d\n", page_count());
  const double printer = bench::median(printer_seconds), baseline = bench::median(baseline_seconds);
  const double ratio = bench::ratio(printer, baseline);
  std::printf("medians of %zu interleaved rounds: page printer %.1f ms, one layout per line %.1f ms: %.2f %s\n",
              printer_seconds.size(), printer * 1000, baseline * 1000, ratio,
              kpr::bench::at_most("page printer / one layout per line", ratio, 1.5).c_str());
  return bench::exit_status();
}
