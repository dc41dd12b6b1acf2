// Word wrapping of message texts: the message boxes, the warning across the
// screen and the callers that lay out their own text all break lines the
// same way.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/core/value.h"

namespace kpr {

// Breaks a text into lines of at most `width` bytes: at the last blank that
// fits, or hard at the width when a word is longer than the line. Carriage
// return / line feed end a line; the soft line break of memo texts (bytes
// 141, 10) counts as a blank. The blanks at a soft break are dropped; the
// lines are not trimmed otherwise. At most max_lines lines.
std::vector<std::string> wrap_lines(std::string_view text, int width, size_t max_lines = 4000);

// TXTDIV: the wrapped, trimmed lines of a text, aligned: 0 only trimmed,
// 1 centred, 2 padded on the right, 3 padded on the left. A text that is not
// a string or a width not above 0 gives an empty list.
std::vector<std::string> TXTDIV(const Value& text, const Value& width, int alignment = 0);

// TXTEXTRLINE: the first wrapped line (trimmed); it is removed from the
// text together with the blanks after it.
std::string TXTEXTRLINE(std::string& text, int width);

}  // namespace kpr
