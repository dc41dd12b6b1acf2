/*
 * Checks, pads and displays the structure masks of column definitions, matches codes against group
 * masks, and registers KOLGRUPA, RYS_PICT and SPRDL so that expressions can call them. SPRDL runs
 * check_structure_mask with the configured code length and raises the alert when the mask is
 * refused. group_mask_condition builds index condition text that calls KOLGRUPA, and KOLGRUPA
 * answers through group_mask_matches.
 */
#include "ledger/columns/column_masks.h"

#include <algorithm>

#include "ledger/ledger_codes.h"
#include "platform/core/cp852.h"
#include "platform/core/functions.h"
#include "platform/core/text_functions.h"
#include "platform/core/ui_bridge.h"
#include "ui/registers/search_dialog.h"

namespace kpr {

namespace {

std::string without_blanks(std::string_view s) {
  std::string out;
  for (char c : s)
    if (c != ' ') out += c;
  return out;
}

}  // namespace

std::string RYS_PICT(std::string_view mask, bool trimmed, int length) {
  if (trimmed) return "@R " + without_blanks(mask);
  std::string m(mask);
  // A mask that is already at least length + 4 long is returned unchanged and is never cut; with
  // length 13, "##-###" gets 11 blanks to reach 17.
  if (int(m.size()) < length + 4) m.append(size_t(length + 4) - m.size(), ' ');
  return "@R " + m;
}

bool check_structure_mask(std::string& mask_text, int& count, std::string_view code, int code_length) {
  std::string suffix = without_blanks(mask_text);
  while (!suffix.empty() && suffix.back() == '-') suffix.pop_back();
  // With mask_text "### -" the suffix becomes "###" and count becomes 5: the two fixed "#" plus
  // three.
  count = 2 + int(std::count(suffix.begin(), suffix.end(), '#'));
  if (count < 2 || count > code_length) return false;
  // A code of one character keeps its mask as typed: it is a heading, not
  // a column whose codes the mask lays out.
  if (without_blanks(code).size() >= 2) {
    // Continuing with a code length of 6 and code "07", one "#" is appended, giving "####" and
    // count 6; for code "7" the result stays "###" with count 5.
    suffix.append(size_t(code_length - count), '#');
    count = code_length;
  }
  // mask_text changes only on success; a refused entry is left exactly as typed.
  mask_text = suffix;
  return true;
}

bool SPRDL(std::string& mask_text, int& count, std::string_view code) {
  if (check_structure_mask(mask_text, count, code, column_code_length())) return true;
  ui_bridge::alert("Za długa kolumna."_cp);
  return false;
}

std::string definition_code_display(std::string_view code, std::string_view mask) {
  return code_in_mask(without_blanks(code) + std::string(13, '.'), RYS_PICT(mask, false, 13));
}

bool group_mask_matches(std::string_view mask, std::string_view code) {
  while (!mask.empty() && mask.back() == ' ') mask.remove_suffix(1);
  // A mask longer than the code fails at once, so mask "4?1" rejects code "45" but takes "451" and
  // "4512".
  if (mask.size() > code.size()) return false;
  for (size_t i = 0; i < mask.size(); ++i)
    if (mask[i] != '?' && mask[i] != code[i]) return false;
  return true;
}

std::string group_mask_condition(std::string_view mask, std::string_view field) {
  if (rtrim(mask).empty()) return ".T.";
  return "KOLGRUPA(" + condition_literal(mask) + "," + std::string(field) + ")";
}

void register_column_mask_functions() {
  // An argument that is not text reads as an empty string, which group_mask_matches takes as
  // matching every code.
  auto text_arg = [](std::span<Value> a, size_t i) { return arg(a, i).is_text() ? arg(a, i).text() : std::string(); };
  // Pure: the index conditions of the printouts call it.
  functions::add(
      "KOLGRUPA",
      [text_arg](std::span<Value> a) -> Value { return Value(group_mask_matches(text_arg(a, 1), text_arg(a, 2))); },
      Reach::Expressions);
  functions::add("RYS_PICT", [text_arg](std::span<Value> a) -> Value {
    // A length that is not a number counts as 0, so an untrimmed mask is padded to 4 characters.
    return Value(RYS_PICT(text_arg(a, 1), arg(a, 2).logical(), arg(a, 3).is_number() ? to_int(arg(a, 3).number()) : 0));
  });
  functions::add("SPRDL", [text_arg](std::span<Value> a) -> Value {
    std::string mask = text_arg(a, 1);
    int count = 0;
    const bool ok = SPRDL(mask, count, text_arg(a, 3));
    // The checked mask and its count are written back into the first two argument slots; the code
    // comes from the third.
    if (a.size() > 0) a[0] = Value(mask);
    if (a.size() > 1) a[1] = Value(count);
    return Value(ok);
  });
}

}  // namespace kpr
