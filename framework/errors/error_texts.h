// The texts in which errors are shown: kind, description, and the Polish
// text of an operating-system (DOS) error code.
#pragma once

#include <string>

#include "platform/core/error.h"

namespace kpr {

// "Błąd BASE/1081" and the like.
std::string ERRTYPE(const ErrorObject& e);
// Description, file name and operation, each after a blank when present.
std::string ERRDESC(const ErrorObject& e);
// ";" + the DOS text + " (DOS " + code + ")".
std::string ERRDOS(const ErrorObject& e);
std::string ERRDOSDESC(int code);

void register_error_text_functions();

}  // namespace kpr
