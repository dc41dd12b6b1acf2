// The application framework: what the module is, and the services every
// other part of the program builds on. The module's identity and the
// registration of the text services at the top; by concept below it
// users/, startup/, errors/, settings/, files/, data_sets/, print_channel/,
// and the family's own tools rights/, change_register/, launcher/ and
// data_set_admin/.
#pragma once

#include "framework/module_identity.h"
#include "framework/settings/typed_value_text.h"
#include "framework/text_services.h"
#include "framework/errors/error_texts.h"
#include "framework/errors/error_handler.h"
#include "framework/errors/error_report.h"
#include "framework/settings/ini_file.h"
#include "framework/data_sets/locking.h"
#include "framework/settings/parameter_store.h"
#include "framework/files/path_helpers.h"
#include "framework/settings/workstation_settings.h"
#include "framework/users/users.h"
#include "framework/data_sets/data_sets.h"
#include "framework/startup/startup.h"
#include "framework/launcher/launcher.h"
