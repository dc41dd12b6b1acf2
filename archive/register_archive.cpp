/*
 * Registers the archive's format, store and restore functions through one call.
 */
#include "archive/archive.h"

namespace kpr {

void register_archive_functions() {
  register_archive_format_functions();
  register_archive_store_functions();
  register_archive_restore_functions();
}

}  // namespace kpr
