// Matching a text against a pattern in which "*" stands for any run of
// characters and "?" for any one character, everything else for itself.
#pragma once

#include <string_view>

namespace kpr {

// Whether the whole text matches the pattern. With fold, ASCII letters
// compare without regard to case (names); without, every byte compares as
// it is (code page 852 texts).
//
// The runs between stars are found one after another, each at its first
// place after the one before: a run of plain characters by the two-way
// search, in time linear in the text whatever the two hold; a run with "?"
// in it (or compared without case) position by position. An evaluation
// under a budget is charged for every comparison and may be stopped
// between them.
bool wildcard_match(std::string_view pattern, std::string_view text, bool fold = false);

}  // namespace kpr
