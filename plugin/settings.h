// The settings of a run, read from section "Setup" of its INI file.
#pragma once

#include <string>

#include "records.h"

// Every field starts at its default and is overridden by its key when the key
// is present and parses: Boxes0Count .. Boxes3Count, Level and Size as
// integers, Crystallized as a boolean. A missing file or section leaves all
// defaults. May throw std::bad_alloc; nothing else fails.
TBoxSettings LoadSettings(std::u16string path);
