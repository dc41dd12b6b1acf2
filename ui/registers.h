// The register engines: the dispatcher with its dictionaries and return
// stack, and the list register.
#pragma once

#include "ui/list_register.h"
#include "ui/menu_bar_register.h"
#include "ui/register_dispatcher.h"
