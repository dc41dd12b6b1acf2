// Progress boxes: drawn again by the caller as the work advances.
#include <algorithm>
#include <cmath>

#include "platform/core/cp852.h"
#include "platform/core/number_format.h"
#include "ui/screen/colors.h"
#include "ui/screen/screen.h"
#include "platform/core/text_functions.h"
#include "ui/screen/text_wrap.h"

namespace kpr {
namespace {

constexpr int kBoxWidth = 60;
constexpr int kBarWidth = 53;
// Text and bars start at the fourth column inside the frame.
constexpr int kInnerLeft = 5;

char next_spinner() {
  static const char kSteps[] = {'|', '/', '-', '\\'};
  static size_t step = 0;
  return kSteps[step++ % 4];
}

double bar_fraction(double total, double done) {
  if (!(total > 0)) return 0;
  return std::clamp(done / total, 0.0, 1.0);
}

// The box: a blank border with a double frame inside, centred, in the
// messages colour. Answers the screen row and column of its top left.
std::pair<int, int> draw_box(int rows) {
  Console& c = console();
  Attr a = public_attr("C_K");
  int top = std::max(0, (c.rows() - rows) / 2), left = std::max(0, (c.cols() - kBoxWidth) / 2);
  c.clear(top, left, top + rows - 1, left + kBoxWidth - 1, a);
  c.box(top + 1, left + 1, top + rows - 2, left + kBoxWidth - 2, kFrameDouble, a);
  return {top, left};
}

void text_row(int row, int col, std::string_view text, bool centred) {
  std::string t = centred ? padc(std::string(alltrim(text)), kBarWidth) : padr(text, kBarWidth);
  console().write(row, col, t, public_attr("C_K"));
}

void title_row(int row, int col, std::string_view text, bool spin) {
  if (!spin) return text_row(row, col, text, true);
  text_row(row, col, padc(std::string(alltrim(text)), kBarWidth - 2) + " " + next_spinner(), false);
}

// The work goes on without waiting for keys: a box must reach the terminal
// now, whole, not at the next wait (a terminal left to itself shows the
// box as it stood at its first stroke, cleared).
void shown_now() { console().refresh(); }

}  // namespace

std::string bar_percent_text(double total, double done) {
  return std::string(alltrim(str(bar_fraction(total, done) * 100, 3, 0))) + "%";
}

void draw_bar(int row, int col, int width, double total, double done) {
  Console& c = console();
  double f = bar_fraction(total, done);
  std::string bar;
  for (int i = 0; i < width; ++i) bar += "░"_cp;
  std::string pct = bar_percent_text(total, done);
  bar.replace(size_t(width / 2), std::min(pct.size(), size_t(width - width / 2)), pct.substr(0, size_t(width - width / 2)));
  int filled = int(std::floor(f * width));
  Attr done_attr = standard_attr(colour_or("C_I1", colour_or("C_I", "N/W")));
  c.write(row, col, std::string_view(bar).substr(0, size_t(filled)), done_attr);
  c.write(row, col + filled, std::string_view(bar).substr(size_t(filled)), public_attr("C_S"));
}

void ODOMETER0(std::string_view text) {
  Console& c = console();
  Attr a = public_attr("C_K");
  int top = std::max(0, (c.rows() - 4) / 2), left = std::max(0, (c.cols() - kBoxWidth) / 2);
  c.clear(top, left, top + 3, left + kBoxWidth - 1, a);
  c.box(top, left + 1, top + 3, left + kBoxWidth - 2, kFrameDouble, a);
  text_row(top + 1, left + kInnerLeft, text, true);
  text_row(top + 2, left + kInnerLeft, std::string(1, next_spinner()), true);
  shown_now();
}

void ODOMETER1(std::string_view text, std::string_view line, double total, double done, bool spin) {
  auto [top, left] = draw_box(7);
  title_row(top + 2, left + kInnerLeft, text, spin);
  text_row(top + 3, left + kInnerLeft, line, false);
  draw_bar(top + 4, left + kInnerLeft, kBarWidth, total, done);
  shown_now();
}

void ODOMETER2(std::string_view text, std::string_view line1, double total1, double done1, std::string_view line2,
               double total2, double done2, bool spin) {
  auto [top, left] = draw_box(9);
  title_row(top + 2, left + kInnerLeft, text, spin);
  text_row(top + 3, left + kInnerLeft, line1, false);
  draw_bar(top + 4, left + kInnerLeft, kBarWidth, total1, done1);
  text_row(top + 5, left + kInnerLeft, line2, false);
  draw_bar(top + 6, left + kInnerLeft, kBarWidth, total2, done2);
  shown_now();
}

void ODOMETERYY(int row, double total, double done, std::optional<std::string_view> text) {
  Console& c = console();
  std::string label = padr(text.value_or("Przetwarzanie"), 13);
  int col = std::max(0, (c.cols() - 13 - kBarWidth) / 2);
  c.write(row, col, label, public_attr("C_K"));
  draw_bar(row, col + 13, kBarWidth, total, done);
  shown_now();
}

void SMIGLO(int row, int col) {
  static const std::string_view kSteps[] = {"\\", "|", "/", "─"_cp};
  static size_t step = 0;
  console().write(row, col, kSteps[step++ % 4], public_attr("C_K"));
}

}  // namespace kpr
