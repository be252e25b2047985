// The explanation as JSON, for tools: gridhost --json.
#pragma once

#include <nlohmann/json.hpp>

#include "explain.h"

// {"file": {...}, "keys": {...}, "warnings": [...], "layout": {...}}, the
// members of the document gridhost prints.
nlohmann::ordered_json ExplanationJson(const TExplanation& e);
