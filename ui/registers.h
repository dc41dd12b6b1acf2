// The register engines: the dispatcher with its dictionaries and return
// stack, the list register, its menu-bar variant and the form register.
#pragma once

#include "ui/registers/form_register.h"
#include "ui/registers/list_register.h"
#include "ui/registers/menu_bar_register.h"
#include "ui/registers/register_dispatcher.h"
