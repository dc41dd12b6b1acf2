#include "ui/screen/text_wrap.h"

#include <algorithm>

#include "platform/core/text_functions.h"

namespace kpr {
namespace {

constexpr unsigned char kSoftReturn = 141;

bool is_blank(unsigned char c) { return c == ' ' || c == '\t'; }

// Soft line breaks become blanks before the text is measured.
std::string without_soft_breaks(std::string_view text) {
  std::string s(text);
  for (size_t i = 0; i + 1 < s.size(); ++i)
    if (static_cast<unsigned char>(s[i]) == kSoftReturn && s[i + 1] == '\n') s[i] = ' ', s[i + 1] = ' ';
  return s;
}

// One line from position p; answers the line and moves p past it.
std::string next_line(const std::string& s, size_t& p, size_t width) {
  size_t end = std::min(s.size(), p + width);
  // A line break right after a full line ends that line, not the next.
  size_t scan_end = std::min(s.size(), end + 1);
  for (size_t i = p; i < scan_end; ++i)
    if (s[i] == '\r' || s[i] == '\n') {
      std::string line = s.substr(p, i - p);
      p = i + ((s[i] == '\r' && i + 1 < s.size() && s[i + 1] == '\n') ? 2 : 1);
      return line;
    }
  if (s.size() - p <= width) {
    std::string line = s.substr(p);
    p = s.size();
    return line;
  }
  size_t cut = end;
  if (!is_blank(static_cast<unsigned char>(s[end]))) {
    size_t b = end;
    while (b > p && !is_blank(static_cast<unsigned char>(s[b - 1]))) --b;
    if (b > p) cut = b - 1;
  }
  std::string line = s.substr(p, cut - p);
  p = cut;
  while (p < s.size() && is_blank(static_cast<unsigned char>(s[p]))) ++p;
  return line;
}

}  // namespace

std::vector<std::string> wrap_lines(std::string_view text, int width, size_t max_lines) {
  std::vector<std::string> out;
  if (width <= 0) return out;
  std::string s = without_soft_breaks(text);
  size_t p = 0;
  while (p < s.size() && out.size() < max_lines) out.push_back(next_line(s, p, size_t(width)));
  return out;
}

std::vector<std::string> TXTDIV(const Value& text, const Value& width, int alignment) {
  std::vector<std::string> out;
  if (!text.is_text() || !width.is_number() || width.number() < 1) return out;
  size_t w = size_t(width.number());
  for (auto& line : wrap_lines(text.text(), int(w))) {
    std::string t = std::string(alltrim(line));
    switch (alignment) {
      case 1: t = padc(t, w); break;
      case 2: t = padr(t, w); break;
      case 3: t = padl(t, w); break;
      default: break;
    }
    out.push_back(std::move(t));
  }
  return out;
}

std::string TXTEXTRLINE(std::string& text, int width) {
  if (width <= 0 || text.empty()) return {};
  std::string s = without_soft_breaks(text);
  size_t p = 0;
  std::string line = next_line(s, p, size_t(width));
  while (p < text.size() && is_blank(static_cast<unsigned char>(text[p]))) ++p;
  text.erase(0, p);
  return std::string(alltrim(line));
}

}  // namespace kpr
