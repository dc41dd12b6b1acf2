// The change register's hooks around a register's add, update and delete
// writes. The register belongs to the framework and is found by name; it
// records only while switched on, and never stops the write.
#pragma once

#include <string>

#include "platform/core/value.h"

namespace kpr {

class ChangeJournal {
 public:
  // "D" add, "A" update, "K" delete; takes the record's snapshot
  // (REJZMIA_START) with the record current.
  explicit ChangeJournal(std::string kind);
  // After the write of an update: what changed (REJZMIA_END).
  void difference();
  // The register rows (REJZMIA_ZAP), with the record current; the running
  // register's hook RZ_ + NT, when there is one, restates the changes first.
  void write();

 private:
  std::string kind_;
  Value snapshot_;
  Value changes_ = Value::array();
};

}  // namespace kpr
