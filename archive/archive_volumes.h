// Opening and closing the volumes of an archive on the chosen drive.
#pragma once

#include <string>

#include "archive/archive_format.h"

namespace kpr::archive_volumes {

// Opens the volume of the control's part as a new file: the parameter
// dialog first (unless skipped), the question before an existing volume is
// overwritten (once a run), erasing and creating it; a failure is shown and
// the dialog asked again. False when the operator stopped (abort set).
bool open_new_volume(ArchiveControl& control, const std::string& text, bool skip_dialog);
// The parameter dialog: name, description, drive and compression (name,
// description and compression only for part 1). False when cancelled.
bool parameter_dialog(ArchiveControl& control, const std::string& text);
// Writes the catalogue volume (part 0) as one step, so that it is the old
// catalogue or the whole new one, never a part: the parameter dialog first
// unless skipped, the question before an existing one is overwritten (once
// a run); a failure is shown and the dialog asked again. False when the
// operator stopped (abort set).
bool write_catalogue_volume(ArchiveControl& control, const std::string& text, bool skip_dialog,
                            std::string_view bytes);
// Closes the open volume, if any; false when the close failed.
bool close_volume(ArchiveControl& control);
// Closes the open volume and erases it: the drive was full before a whole
// block went into it, and an empty volume would only mislead whoever
// copies the archive. False when it could not be erased.
bool erase_volume(ArchiveControl& control);
// Why a write to the drive fell short, as the operator is told: the drive
// is full, or takes no larger file. "" for any other error.
std::string full_drive_text(int errnum, const std::string& drive);

}  // namespace kpr::archive_volumes
