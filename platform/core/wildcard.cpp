#include "platform/core/wildcard.h"

#include <cstdint>

#include "platform/core/text_functions.h"
#include "platform/core/work_meter.h"

namespace kpr {

namespace {

char folded(char c, bool fold) { return fold && c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; }

// Whether the run (no "*" in it) matches the text's bytes from `at` on.
bool run_matches_at(std::string_view run, std::string_view text, size_t at, bool fold, work::Tally& tally) {
  size_t i = 0;
  while (i < run.size() && (run[i] == '?' || folded(run[i], fold) == folded(text[at + i], fold))) ++i;
  tally.add(i + 1);
  return i == run.size();
}

// The first place at or after `from` where the run matches wholly within
// text[.., to), or npos.
size_t find_run(std::string_view run, std::string_view text, size_t from, size_t to, bool fold, work::Tally& tally) {
  if (run.size() > to - from) return std::string_view::npos;
  if (!fold && run.find('?') == std::string_view::npos) {
    // The two-way search compares at most twice the bytes it passes.
    const size_t at = find_text(text.substr(0, to), run, from);
    tally.add(2 * ((at == std::string_view::npos ? to : at) - from + run.size()));
    return at;
  }
  for (size_t at = from; at + run.size() <= to; ++at)
    if (run_matches_at(run, text, at, fold, tally)) return at;
  return std::string_view::npos;
}

bool match(std::string_view pattern, std::string_view text, bool fold, work::Tally& tally) {
  const size_t first_star = pattern.find('*');
  if (first_star == std::string_view::npos)
    return pattern.size() == text.size() && run_matches_at(pattern, text, 0, fold, tally);
  // The text starts with the run before the first star and ends with the
  // one after the last; what lies between holds the runs between stars in
  // order, each taken at its first place (a later place never leaves more
  // room for the runs after it).
  const size_t last_star = pattern.rfind('*');
  const std::string_view head = pattern.substr(0, first_star), tail = pattern.substr(last_star + 1);
  if (head.size() + tail.size() > text.size()) return false;
  if (!run_matches_at(head, text, 0, fold, tally)) return false;
  if (!run_matches_at(tail, text, text.size() - tail.size(), fold, tally)) return false;
  size_t from = head.size();
  const size_t to = text.size() - tail.size();
  std::string_view middle =
      last_star > first_star ? pattern.substr(first_star + 1, last_star - first_star - 1) : std::string_view();
  while (!middle.empty()) {
    const size_t star = middle.find('*');
    const std::string_view run = middle.substr(0, star);
    middle = star == std::string_view::npos ? std::string_view() : middle.substr(star + 1);
    if (run.empty()) continue;
    const size_t at = find_run(run, text, from, to, fold, tally);
    if (at == std::string_view::npos) return false;
    from = at + run.size();
  }
  return true;
}

}  // namespace

bool wildcard_match(std::string_view pattern, std::string_view text, bool fold) {
  work::Tally tally;
  const bool matched = match(pattern, text, fold, tally);
  tally.settle();
  return matched;
}

}  // namespace kpr
