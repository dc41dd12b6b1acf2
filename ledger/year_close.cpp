#include "ledger/period_close.h"
#include "platform/core/cp852.h"
#include "platform/core/functions.h"
#include "platform/core/ui_bridge.h"
#include "ledger/year_state.h"

namespace kpr {

bool recover_month_close(const PostingJournal& j);

bool KPRZAMR() {
  ui_bridge::alert("Procedura zamknięcia została przerwana."_cp);
  return false;
}

bool recover_close(const PostingJournal& j) {
  // The journal belongs to the current year's parameters.
  if (ISARCHIWUM()) return false;
  if (j.operation == "MONTH") return recover_month_close(j);
  return false;
}

void register_period_close_functions() {
  functions::add("KPRZAMM", [](std::span<Value>) -> Value {
    KPRZAMM();
    return {};
  });
  functions::add("KPRZAMR", [](std::span<Value>) -> Value { return KPRZAMR(); });
  functions::add("KPRPRZEN", [](std::span<Value>) -> Value {
    KPRPRZEN();
    return {};
  });
  functions::add("KPRCHECKMM", [](std::span<Value>) -> Value { return KPRCHECKMM(); });
  functions::add("ISCLOSEDMC", [](std::span<Value> a) -> Value {
    return ISCLOSEDMC(arg(a, 1).is_logical() && arg(a, 1).logical(), arg(a, 2).is_logical() && arg(a, 2).logical());
  });
}

}  // namespace kpr
