// Helpers the rights registry's files share; not for other parts.
#pragma once

#include <string>
#include <string_view>

#include "platform/core/value.h"

namespace kpr::rights_detail {

// A key part padded (or cut) to its field's width.
std::string key_text(std::string_view text, size_t width);
std::string trimmed(const Value& v);
// The registry user's stored password after it was replaced.
void set_registry_password(std::string_view stored);

inline constexpr size_t kPeselWidth = 11, kSymbolWidth = 10, kGroupWidth = 10, kFunctionWidth = 10;

}  // namespace kpr::rights_detail
