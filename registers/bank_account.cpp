#include "registers/bank_account.h"

#include "platform/core/functions.h"

namespace kpr {

namespace {

bool digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

AccountInText SEEKACCOUNT(std::string_view text) {
  size_t best_start = 0, best_length = 0;
  for (size_t i = 0; i < text.size();) {
    if (!digit(text[i]) && text[i] != '-') {
      ++i;
      continue;
    }
    size_t end = i;
    while (end < text.size()) {
      if (digit(text[end]) || text[end] == '-') {
        ++end;
      } else if (text[end] == ' ' && end > i && digit(text[end - 1]) && end + 1 < text.size() &&
                 digit(text[end + 1])) {
        ++end;
      } else {
        break;
      }
    }
    if (end - i > best_length) best_start = i, best_length = end - i;
    i = end;
  }
  AccountInText r;
  if (best_length == 0) return r;
  r.account = std::string(text.substr(best_start, best_length));
  r.remainder = std::string(text.substr(0, best_start)) + " " + std::string(text.substr(best_start + best_length));
  return r;
}

void register_bank_account_functions() {
  functions::add("SEEKACCOUNT", [](std::span<Value> a) -> Value {
    AccountInText r = SEEKACCOUNT(arg(a, 1).is_text() ? std::string_view(arg(a, 1).text()) : std::string_view());
    return make_array({Value(r.account), Value(r.remainder)});
  }, Reach::Expressions);
}

}  // namespace kpr
