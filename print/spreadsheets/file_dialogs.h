// The save-file dialog of the exports: a text-screen box with the title, the
// kind of file, a name field holding the default name with its extension,
// the question before an existing file is replaced, and the check that the
// chosen file can be written.
#pragma once

#include <string>

#include "platform/core/value.h"

namespace kpr {

struct SaveDialog {
  std::string title;       // "Wybór pliku XML"
  std::string filter;      // "Pliki XML (*.XML)"
  std::string extension;   // "XML": added when the name has none
  std::string default_name;
  std::string directory;   // the folder offered first ("" = the current one)
};

// The chosen file's name (with its directory when one was typed); nil when
// the user gave up.
Value save_file_dialog(const SaveDialog& d);

}  // namespace kpr
