// A tree for the include check: the number formats lie below the display, so this include
// runs upward.
#pragma once

#include "display/display.h"
