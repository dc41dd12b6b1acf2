// A field source held in memory: tables of named fields in work areas,
// enough to evaluate compiled expressions without the table engine.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "platform/core/field_source.h"
#include "platform/core/variables.h"

namespace kpr::test {

class MemoryFields : public FieldSource {
 public:
  struct Table {
    std::string alias;
    std::vector<std::string> names;
    std::vector<std::vector<Value>> rows;
    size_t record = 0;  // 0-based
    uint64_t generation = 0;
  };

  // Opens a table (field names, upper case) in an area, replacing what was there.
  Table& open(int area, std::string alias, std::vector<std::string> names) {
    Table& t = areas_[area];
    t = Table{upper_name(alias), std::move(names), {}, 0, ++generations_};
    return t;
  }
  void append(int area, std::vector<Value> row) { areas_.at(area).rows.push_back(std::move(row)); }
  void go(int area, size_t record1) { areas_.at(area).record = record1 - 1; }
  void select(int area) { current_ = area; }

  // How many times a field position was looked up by name.
  int lookups = 0;

  int current_area() override { return current_; }
  int area_of_alias(std::string_view alias) override {
    std::string a = upper_name(alias);
    for (auto& [n, t] : areas_)
      if (t.alias == a) return n;
    return 0;
  }
  int field_pos(int area, std::string_view name) override {
    ++lookups;
    auto it = areas_.find(area);
    if (it == areas_.end()) return 0;
    for (size_t i = 0; i < it->second.names.size(); ++i)
      if (it->second.names[i] == name) return int(i + 1);
    return 0;
  }
  Value get_field(int area, int pos) override {
    Table& t = areas_.at(area);
    return t.rows.at(t.record).at(size_t(pos - 1));
  }
  bool text_in_place(int area, int pos, std::string_view& text) override {
    const Value& v = areas_.at(area).rows.at(areas_.at(area).record).at(size_t(pos - 1));
    if (!v.is_text()) return false;
    text = v.text();
    return true;
  }
  void put_field(int area, int pos, const Value& v) override {
    Table& t = areas_.at(area);
    t.rows.at(t.record).at(size_t(pos - 1)) = v;
  }
  uint64_t generation(int area) override {
    auto it = areas_.find(area);
    return it == areas_.end() ? 0 : it->second.generation;
  }

 private:
  std::map<int, Table> areas_;
  int current_ = 1;
  uint64_t generations_ = 0;
};

// Installs a source for the life of a test and puts the previous one back.
class InstalledFields {
 public:
  explicit InstalledFields(FieldSource* s) : old_(set_field_source(s)) {}
  ~InstalledFields() { set_field_source(old_); }

 private:
  FieldSource* old_;
};

}  // namespace kpr::test
