#include "registers/bank_account.h"

#include "platform/core/functions.h"

namespace kpr {

namespace {

bool digit(char c) { return c >= '0' && c <= '9'; }

// A Polish account number in its usual groups: two digits, then six groups
// of four, each after one blank or "-". Answers its length (32) or 0.
size_t grouped_account_at(std::string_view text, size_t i) {
  constexpr size_t kLength = 2 + 6 * 5;
  if (text.size() - i < kLength) return 0;
  for (size_t k = 0; k < kLength; ++k) {
    const char c = text[i + k];
    const bool separator = k >= 2 && (k - 2) % 5 == 0;
    if (separator ? (c != ' ' && c != '-') : !digit(c)) return 0;
  }
  return kLength;
}

}  // namespace

AccountInText SEEKACCOUNT(std::string_view text) {
  size_t best_start = 0, best_length = 0;
  for (size_t i = 0; i < text.size();) {
    if (!digit(text[i]) && text[i] != '-') {
      ++i;
      continue;
    }
    // An account typed in its groups is one run, so the field fill never
    // keeps a four-digit fragment of it.
    size_t end = i + grouped_account_at(text, i);
    while (end < text.size() && (digit(text[end]) || text[end] == '-')) ++end;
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
