// Code pages, registry, text files and file helpers of the framework.
#pragma once

#include "framework/files/code_pages.h"
#include "framework/files/file_helpers.h"
#include "framework/keyboard_state.h"
#include "framework/settings/registry.h"
#include "framework/files/text_files.h"

namespace kpr {

// Registers CPXCHANGE, the registry operations, READTEXTFILE, FREADLINE and
// the file helpers under their names, for the program.
void register_framework_text_functions();

}  // namespace kpr
