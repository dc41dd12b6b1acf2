// Record numbers to their places in a buffer of changed records, places
// given in the order the records came. Asked for every record read and
// written in a long run of changes, so open addressing over one table that
// is kept, cleared, for the next buffer.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace kpr::table {

class RecordSlots {
 public:
  std::optional<uint32_t> find(uint32_t recno) const {
    if (records_.empty()) return std::nullopt;
    for (size_t i = start(recno);; i = (i + 1) & mask_) {
      const Entry& e = table_[i];
      if (e.recno == recno) return e.place;
      if (e.recno == 0) return std::nullopt;
    }
  }
  // The place of recno (record numbers start at 1); a new one, the next,
  // when it had none, told by the second answer.
  std::pair<uint32_t, bool> place(uint32_t recno) {
    if ((records_.size() + 1) * 2 > table_.size()) grow();
    size_t i = start(recno);
    for (; table_[i].recno != 0; i = (i + 1) & mask_)
      if (table_[i].recno == recno) return {table_[i].place, false};
    table_[i] = {recno, uint32_t(records_.size())};
    records_.push_back(recno);
    return {table_[i].place, true};
  }
  bool empty() const { return records_.empty(); }
  // The record numbers by place.
  const std::vector<uint32_t>& records() const { return records_; }
  void clear() {
    if (records_.empty()) return;
    std::fill(table_.begin(), table_.end(), Entry{});
    records_.clear();
  }

 private:
  struct Entry {
    uint32_t recno = 0, place = 0;
  };
  size_t start(uint32_t recno) const { return size_t((uint64_t(recno) * 0x9E3779B97F4A7C15ull) >> 40) & mask_; }
  void grow() {
    std::vector<Entry> old(std::max<size_t>(64, table_.size() * 2));
    old.swap(table_);
    mask_ = table_.size() - 1;
    for (const Entry& e : old) {
      if (e.recno == 0) continue;
      size_t i = start(e.recno);
      while (table_[i].recno != 0) i = (i + 1) & mask_;
      table_[i] = e;
    }
  }
  std::vector<Entry> table_;
  size_t mask_ = 0;
  std::vector<uint32_t> records_;
};

}  // namespace kpr::table
