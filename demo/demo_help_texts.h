// The help texts the demo installation lays out: a hint line and a short
// text under each help topic of the ledger's menus and of the command bars
// of the screens they open.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace kpr::demo {

struct HelpText {
  std::string_view topic, hint, text;  // code page 852; lines of the text joined by "\n"
  int module = 15;  // the module whose screens name the topic; 0 for every module and the launcher
};

// Every help text the demo lays out.
std::vector<HelpText> demo_help_texts();

// Fills the help table, which `create` makes empty and leaves open and
// selected, with the texts of the ledger's module and of the screens every
// module and the launcher share.
bool write_help_texts(const std::function<bool(int)>& create, std::string& error);

}  // namespace kpr::demo
