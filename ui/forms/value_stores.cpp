/*
 * Keeps two run-wide stores in function-local statics: an array of numbered trace slots, which
 * starts as 49 nil slots and grows on demand, and a list of name/value pairs searched from the
 * front. TRACESET writes a slot or appends one, TRACEGET and TRACEEXIST read slots, and
 * trace_write_last saves the whole array with WRITEARRAY. In the named store the first set of a
 * name adds an entry, later sets overwrite it, and a clear erases it.
 */
#include "ui/forms/value_stores.h"

#include "framework/settings/typed_value_text.h"
#include "platform/text/paths.h"

#include <utility>
#include <vector>

namespace kpr {
namespace {

// Starting size of the numbered store; TRACEINIT restores it.
constexpr size_t kTraceSlots = 49;

Value& trace_array() {
  static Value slots = Value::array(kTraceSlots);
  return slots;
}

struct NamedEntry {
  Value key;
  Value value;
};

std::vector<NamedEntry>& named_store() {
  static std::vector<NamedEntry> store;
  return store;
}

// Keys match as the family's dictionaries match them: texts of the same
// bytes and length, or equal numbers; other types never match.
bool same_key(const Value& a, const Value& b) {
  // A number key 5 and a text key "5" never match.
  if (a.is_text() && b.is_text()) return a.text() == b.text();
  if (a.is_number() && b.is_number()) return a.number() == b.number();
  return false;
}

NamedEntry* find_named(const Value& name) {
  for (auto& e : named_store())
    if (same_key(e.key, name)) return &e;
  return nullptr;
}

}  // namespace

void TRACEINIT() { trace_array() = Value::array(kTraceSlots); }

size_t TRACESET(Value value) {
  Array& a = trace_array().arr();
  // After TRACEINIT the array already holds 49 nil slots, so the first append lands in slot 50 and
  // answers 50.
  a.push_back(std::move(value));
  return a.size();
}

size_t TRACESET(size_t slot, Value value) {
  // A slot of 0 means "append".
  if (slot < 1) return TRACESET(std::move(value));
  Array& a = trace_array().arr();
  // Writing slot 60 into 49 slots grows the array to 60, and the new slots 50 to 59 are nil.
  if (slot > a.size()) a.resize(slot);
  a[slot - 1] = std::move(value);
  return slot;
}

Value TRACEGET(size_t slot) { return at(trace_array(), slot); }

bool TRACEEXIST(size_t slot) {
  const Array& a = trace_array().arr();
  // A slot holding nil counts as absent, so a slot set to nil looks the same as an unused one.
  return slot >= 1 && slot <= a.size() && !a[slot - 1].is_nil();
}

Value trace_slots() { return trace_array(); }

bool trace_write_last() { return WRITEARRAY(paths::to_host("LAST_TRC.CFG"), trace_array()); }

void TR35INIT() { named_store().clear(); }

void TR35SET(const Value& name, Value value) {
  if (NamedEntry* e = find_named(name)) {
    e->value = std::move(value);
    return;
  }
  // Appended only when find_named found no equal key, so no name is ever held twice.
  named_store().push_back({name, std::move(value)});
}

Value TR35GET(const Value& name) {
  const NamedEntry* e = find_named(name);
  return e ? e->value : Value();
}

bool TR35EXIST(const Value& name) { return find_named(name) != nullptr; }

void TR35CLEAR(const Value& name) {
  auto& s = named_store();
  for (auto it = s.begin(); it != s.end(); ++it)
    if (same_key(it->key, name)) {
      // Stopping at the first match is enough, since TR35SET never adds a duplicate.
      s.erase(it);
      return;
    }
}

}  // namespace kpr
