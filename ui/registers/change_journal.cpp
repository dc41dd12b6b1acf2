#include "ui/registers/change_journal.h"

#include "platform/core/functions.h"

namespace kpr {

ChangeJournal::ChangeJournal(std::string kind) : kind_(std::move(kind)) {
  if (!functions::exists("REJZMIA_START")) return;
  Value args[] = {snapshot_, Value(kind_)};
  functions::call("REJZMIA_START", args);
  snapshot_ = args[0];
}

void ChangeJournal::difference() {
  if (!functions::exists("REJZMIA_END")) return;
  Value args[] = {snapshot_, changes_};
  functions::call("REJZMIA_END", args);
  changes_ = args[1];
}

void ChangeJournal::write() {
  if (!functions::exists("REJZMIA_ZAP")) return;
  Value args[] = {changes_, Value(kind_)};
  functions::call("REJZMIA_ZAP", args);
}

}  // namespace kpr
