// The register engines: the dispatcher with its dictionaries and return
// stack, the list register, its menu-bar variant and the form register.
#pragma once

#include "ui/form_register.h"
#include "ui/list_register.h"
#include "ui/menu_bar_register.h"
#include "ui/register_dispatcher.h"
