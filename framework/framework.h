// The application framework: what the module is, and the services every
// other part of the program builds on.
#pragma once

#include "framework/module_identity.h"
#include "framework/typed_value_text.h"
#include "framework/text_services.h"
#include "framework/error_texts.h"
#include "framework/error_handler.h"
#include "framework/error_report.h"
#include "framework/ini_file.h"
#include "framework/locking.h"
#include "framework/parameter_store.h"
#include "framework/path_helpers.h"
#include "framework/workstation_settings.h"
#include "framework/users.h"
#include "framework/data_sets.h"
#include "framework/startup.h"
#include "framework/launcher/launcher.h"
