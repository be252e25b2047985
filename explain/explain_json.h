// The explanation as JSON, for tools: gridhost --json. May throw
// std::bad_alloc.
#pragma once

#include <nlohmann/json.hpp>

#include "explain.h"

// {"file": {...}, "keys": {...}, "warnings": [...], "layout": {...}}, the
// members of the document gridhost prints. Lines and the indices of shapes
// count from 1, as the text does; null stands for no line.
nlohmann::ordered_json ExplanationJson(const TExplanation& e);
