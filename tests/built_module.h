// The module this build made, loaded as a host loads it (common/module.h).
#pragma once

#include "module.h"

// Loaded once for the whole test program. When it cannot be loaded every
// member is null and the reason has gone to standard error.
const TLoadedModule& BuiltModule();
