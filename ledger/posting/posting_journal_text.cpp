// The posting journal's text: typed value text of the journal's fields,
// read back only in the form the writer writes.
#include <optional>
#include <string>
#include <string_view>

#include "framework/settings/typed_value_text.h"
#include "ledger/posting/posting_journal.h"
#include "platform/core/value.h"

namespace kpr {

namespace {

// A record number or count as the writer writes it: a whole number a
// table's header can hold.
bool record_number(const Value& v) {
  // A whole number from 0 to 4294967295. The round trip through uint64_t rejects fractions: 3.5
  // becomes 3, compares unequal and fails, while 3.0 passes. Negatives are turned away before the
  // cast.
  return v.is_number() && v.number() >= 0 && v.number() <= 4294967295.0 && v.number() == double(uint64_t(v.number()));
}

// The close is an eight-element array in field order, with its lines as plain numbers; from_value
// reads it back at positions 1 to 8.
Value close_value(const PostingJournal::Close& c) {
  Value lines = Value::array();
  for (uint32_t l : c.lines) lines.arr().push_back(Value(double(l)));
  return make_array({Value(c.year_start), Value(c.new_start), Value::num(c.inventory, 2), Value(double(c.step)),
                     Value(c.carry), Value(c.from), Value(c.to), lines});
}

// The journal is a ten-element array: five texts, the two counts, the debits as three-element
// arrays, the done flag and the close.
Value to_value(const PostingJournal& j) {
  Value debits = Value::array();
  for (const auto& d : j.debits)
    debits.arr().push_back(make_array({Value(d.code), Value(double(d.record)), Value::num(d.old_value, 2)}));
  return make_array({Value(j.operation), Value(j.book_dir), Value(j.batch_dir), Value(j.identifier), Value(j.month),
                     Value(double(j.book_count)), Value(double(j.register_count)), debits, Value(j.done),
                     close_value(j.close)});
}

std::optional<PostingJournal> from_value(const Value& v) {
  // Nine elements are also accepted, and the close then keeps its defaults. Any other shape, or
  // any element of the wrong type, makes the whole journal unreadable rather than partly filled.
  if (!v.is_array() || (v.arr().size() != 9 && v.arr().size() != 10)) return std::nullopt;
  // at() counts from 1, so element 1 is the operation and element 10 the close.
  auto text = [&](size_t i) { return at(v, i).is_text() ? std::optional(at(v, i).text()) : std::nullopt; };
  auto count = [&](size_t i) { return record_number(at(v, i)); };
  if (!text(1) || !text(2) || !text(3) || !text(4) || !text(5) || !count(6) || !count(7) || !at(v, 8).is_array() ||
      !at(v, 9).is_logical())
    return std::nullopt;
  PostingJournal j;
  j.operation = *text(1), j.book_dir = *text(2), j.batch_dir = *text(3), j.identifier = *text(4), j.month = *text(5);
  j.book_count = uint32_t(at(v, 6).number());
  j.register_count = uint32_t(at(v, 7).number());
  for (const Value& d : at(v, 8).arr()) {
    if (!d.is_array() || d.arr().size() != 3 || !at(d, 1).is_text() || !record_number(at(d, 2)) || !at(d, 3).is_number())
      return std::nullopt;
    j.debits.push_back({at(d, 1).text(), uint32_t(at(d, 2).number()), at(d, 3).number()});
  }
  j.done = at(v, 9).logical();
  if (v.arr().size() == 10) {
    const Value& c = at(v, 10);
    // Besides the types, the step must be a whole number no greater than 99 before it is turned
    // into an int.
    if (!c.is_array() || c.arr().size() != 8 || !at(c, 1).is_text() || !at(c, 2).is_text() || !at(c, 3).is_number() ||
        !record_number(at(c, 4)) || at(c, 4).number() > 99 || !at(c, 5).is_logical() || !at(c, 6).is_text() || !at(c, 7).is_text() ||
        !at(c, 8).is_array())
      return std::nullopt;
    j.close.year_start = at(c, 1).text(), j.close.new_start = at(c, 2).text();
    j.close.inventory = at(c, 3).number(), j.close.step = to_int(at(c, 4).number()), j.close.carry = at(c, 5).logical();
    j.close.from = at(c, 6).text(), j.close.to = at(c, 7).text();
    for (const Value& l : at(c, 8).arr()) {
      if (!record_number(l)) return std::nullopt;
      j.close.lines.push_back(uint32_t(l.number()));
    }
  }
  return j;
}

}  // namespace

std::string posting_journal_text(const PostingJournal& j) { return A2S(to_value(j)); }

std::optional<PostingJournal> posting_journal_of_text(std::string_view text) {
  // S2A reads at most kMostPostingJournalItems items, and from_value then accepts only the shape
  // the writer writes.
  return from_value(S2A(text, {}, kMostPostingJournalItems));
}

}  // namespace kpr
