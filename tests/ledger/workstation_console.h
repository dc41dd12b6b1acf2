// A workstation's screen for tests that run several processes at once:
// waits take real time, and every box is answered with Enter (its first
// button) once the script is used up.
#pragma once

#include <unistd.h>

#include "tests/ui/ui_fixture.h"

namespace kpr::testing_support {

class WorkstationConsole : public kpr::testing::ProbeConsole {
 protected:
  std::optional<Event> fetch(double seconds) override {
    if (script_left() == 0) {
      if (seconds == 0) return Event::key(key::Enter);
      if (seconds > 0) ::usleep(useconds_t(seconds * 1e6));
    }
    return MemoryConsole::fetch(seconds);
  }
};

}  // namespace kpr::testing_support
