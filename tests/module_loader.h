// Until every test includes built_module.h.
#pragma once

#include "built_module.h"
