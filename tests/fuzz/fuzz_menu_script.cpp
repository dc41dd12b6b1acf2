// The launcher's menu script and a user's own menu from mutated bytes: read
// into the menu tree, filtered by a rights string, and the user-menu items
// written as the editor writes them and read again to the same items. A
// crash, a stack overflow, undefined behaviour, a tree deeper than the
// reader allows or a user menu that reads back otherwise is a fault.
#include <cstdlib>

#include "framework/launcher/launcher.h"
#include "tests/fuzz/fuzz_support.h"

using namespace kpr;

namespace {

size_t depth_of(const std::vector<MenuEntry>& items) {
  size_t deepest = 0;
  for (const MenuEntry& e : items)
    if (e.kind == menu_kind::Submenu) deepest = std::max(deepest, 1 + depth_of(e.items));
  return deepest;
}

bool same_user_items(const std::vector<MenuEntry>& a, const std::vector<MenuEntry>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (a[i].kind != b[i].kind || a[i].label != b[i].label || a[i].hot_key != b[i].hot_key ||
        a[i].directory != b[i].directory || a[i].command != b[i].command || a[i].polish != b[i].polish ||
        a[i].clear_screen != b[i].clear_screen || a[i].pause != b[i].pause)
      return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The first part is the rights string, the rest the script.
  const std::vector<std::string_view> parts = fuzz::split(data, size, "\n===\n", 2);
  const std::string rights(parts[0].substr(0, 32));
  MenuGeometry geometry;
  std::string fault;
  std::vector<MenuEntry> items = read_menu_script(parts[1], geometry, true, true, "wmenu.scr001.scr", &fault);
  if (!fault.empty() && !items.empty()) std::abort();  // a script too deep gives no menu
  if (depth_of(items) > kMostMenuLevels) std::abort();
  remove_forbidden_items(items, rights);
  // The editor keeps the programs of the top level; what it writes reads
  // back as it was.
  std::vector<MenuEntry> own;
  for (const MenuEntry& e : items)
    if (e.kind == menu_kind::Action || e.kind == menu_kind::Shell)
      own.push_back(e);
  MenuGeometry ignored;
  std::string again_fault;
  std::vector<MenuEntry> back = read_menu_script(user_menu_text(own), ignored, false, true, "x", &again_fault);
  if (!again_fault.empty() || !same_user_items(own, back)) std::abort();
  return 0;
}
