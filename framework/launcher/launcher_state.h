// What the launcher's parts share while it runs: the menu, its geometry,
// the children started and the session's settings.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "framework/launcher/launcher.h"

namespace kpr {

struct RunningChild {
  pid_t pid = 0;
  int module = 0;
  std::string ident;
  std::string program;
};

struct LauncherState {
  std::vector<MenuEntry> menu;
  MenuGeometry geometry;
  std::string script;
  bool position_given = false;  // the launcher set the position itself
  // The level on the screen: its top row and left column.
  bool level_shown = false;
  int level_row = 0, level_col = 0;
  std::vector<RunningChild> children;
  Value ident_prog;
  LauncherSettings settings;
};

LauncherState& launcher_state();

}  // namespace kpr
