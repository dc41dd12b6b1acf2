// Deletion of an unposted batch ("6 Kasowanie transakcji") and the checks
// it shares: the rights level of an operation and the batch identifier
// asked anew when the batch file lacks one.
#pragma once

#include <string>
#include <string_view>

#include "platform/core/value.h"

namespace kpr {

// True when the user has the rights level (a digit); otherwise the refusal
// is shown.
bool MA_UPRAWN(std::string_view level);
// A new identifier when the directory's batch file is missing or holds
// none; true when one was saved. The directory comes back trimmed.
bool REST_IDP(std::string& directory);
// What deleting a batch asks first: the user's password, then rights
// level 4 (the refusal shown); true when both are there.
bool batch_deletion_allowed();
// Deletes the batch of the current batch directory after the password, the
// rights and the operator's confirmation.
void FKPR_KAS();
// Asks a directory that holds a batch (the last one chosen here first) and
// runs the closure with it as the current batch directory.
bool JAKAPACZKA(const Value& closure);
// The remembered directory back to none; for tests.
void reset_batch_deletion();

void register_batch_deletion_functions();

}  // namespace kpr
