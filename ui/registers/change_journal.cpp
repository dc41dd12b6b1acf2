#include "ui/registers/change_journal.h"

#include "platform/core/functions.h"
#include "platform/core/text_functions.h"
#include "platform/core/variables.h"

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
  // A register may say itself which of its fields count, and under what
  // names (its hook RZ_ + its short name).
  const Value nt = vars::get("NT");
  const std::string own = "RZ_" + (nt.is_text() ? std::string(alltrim(nt.text())) : std::string());
  if (own.size() > 3 && functions::exists(own)) {
    Value hook_args[] = {Value(kind_), changes_};
    functions::call(own, hook_args);
    changes_ = hook_args[1];
  }
  Value args[] = {changes_, Value(kind_)};
  functions::call("REJZMIA_ZAP", args);
}

}  // namespace kpr
