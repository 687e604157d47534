// A tree for the include check: the display's header may include the number formats below it.
#pragma once

#include "numbers/numbers.h"
