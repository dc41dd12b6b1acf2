#include "ledger/year_state.h"

#include "framework/module_identity.h"
#include "platform/core/cp852.h"
#include "platform/core/functions.h"
#include "platform/core/text_functions.h"
#include "platform/core/variables.h"

namespace kpr {
namespace {

struct YearState {
  bool archived = false;
  Value current_start;
};

YearState& state() {
  static YearState s;
  return s;
}


}  // namespace

bool ISARCHIWUM() { return state().archived; }

Value SETARCHIWUM(const Value& flag) {
  Value previous = state().archived;
  if (flag.is_logical()) state().archived = flag.logical();
  return previous;
}

Value SETCURRMC(const Value& start) {
  Value previous = state().current_start;
  if (start.is_text() && start.text().size() == 6) state().current_start = start;
  return previous;
}

Value GETCURRMC() { return state().current_start; }

std::string GETTEXT() {
  std::string text = "[" + std::string(left(text_var("MEMMC"), 4)) + "/" + text_var("MEMMM") +
                     std::string(state().archived ? " arch.]" : " bież.]"_cp);
  GCFGNSSSS(text);
  return text;
}

void register_year_state_functions() {
  functions::add("ISARCHIWUM", [](std::span<Value>) { return Value(ISARCHIWUM()); });
  functions::add("SETARCHIWUM", [](std::span<Value> a) { return SETARCHIWUM(arg(a, 1)); });
  functions::add("SETCURRMC", [](std::span<Value> a) { return SETCURRMC(arg(a, 1)); });
  functions::add("GETCURRMC", [](std::span<Value>) { return GETCURRMC(); });
  functions::add("GETTEXT", [](std::span<Value>) { return Value(GETTEXT()); });
}

void reset_year_state() { state() = YearState(); }

}  // namespace kpr
