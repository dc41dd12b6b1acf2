// The field checks on the form engine's fields: a check called by name with
// a form field, and VALIDFILE on the field being edited.
#include "ui/forms/field_checks.h"
#include "ui/forms.h"
#include "ui/forms/get.h"

namespace kpr {
namespace {

FieldAccess get_access(const Value& field, BGet& g) {
  FieldAccess f;
  Value keep = field;
  // An after-check sees what was typed, whether or not it is assigned yet.
  f.get = [keep] {
    BGet* g = as_get(keep);
    if (!g) return Value();
    return g->has_focus() ? g->untransform() : g->var_get();
  };
  f.set = [keep](const Value& v) {
    if (BGet* g = as_get(keep)) {
      g->var_put(v);
      g->update_buffer();
    }
  };
  f.prompt = g.prompt();
  if (g.has_focus()) f.buffer = g.buffer();
  f.end_form = [keep] {
    if (BGet* g = as_get(keep)) g->exit_state = exit_state::Escape;
  };
  return f;
}

}  // namespace

void install_form_field_checks() {
  set_field_adapter([](Value& field, FieldAccess& out) {
    BGet* g = as_get(field);
    if (!g) return false;
    out = get_access(field, *g);
    return true;
  });
  set_active_field_provider([]() -> std::optional<FieldAccess> {
    Value field = GETACTIVE();
    BGet* g = as_get(field);
    if (!g) return std::nullopt;
    return get_access(field, *g);
  });
}

}  // namespace kpr
