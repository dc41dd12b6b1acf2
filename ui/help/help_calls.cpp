/*
 * Forwards the widgets' help requests by name to the registered help functions, answering nil when
 * a name is not registered, and keeps one program-wide topic observer that offered reports to.
 */
#include "ui/help/help_calls.h"

#include <vector>

#include "platform/core/functions.h"

namespace kpr::help {
namespace {

Value call(std::string_view name, const Value& a) {
  if (!functions::exists(name)) return {};
  std::vector<Value> args{a};
  return functions::call(name, args);
}

TopicObserver& topic_observer() {
  static TopicObserver observer;
  return observer;
}

}  // namespace

TopicObserver observe_offered_topics(TopicObserver observer) {
  std::swap(topic_observer(), observer);
  return observer;
}

void offered(std::string_view widget, const std::vector<Value>& topics) {
  if (topic_observer()) topic_observer()(widget, topics);
}

Value item(const Value& topic) { return topic.is_text() ? call("GETHELPITEM", topic) : Value(); }
void show_line(const Value& item) { call("DISPHELPLINE", item); }
void show_text(const Value& item) {
  if (!item.is_nil()) call("DISPHELPTEXT", item);
}
void edit(const Value& topic) {
  if (topic.is_text()) call("EDITHELP", topic);
}
// A topic that is neither nil nor text skips the editing but still sets it to nil and shows that
// empty hint line.
void edit_and_show_line(const Value& topic, Value& it) {
  if (topic.is_nil()) return;
  edit(topic);
  it = item(topic);
  show_line(it);
}

}  // namespace kpr::help
