// The explanation as text for a person: gridhost --explain. May throw
// std::bad_alloc.
#pragma once

#include <string>

#include "explain.h"

// The text gridhost prints after its summary, under the heading
// "explanation", followed on the same line by `whose` when it is not empty:
// the caller's own words for whose copy of the module's rules the
// explanation follows.
std::string ExplanationText(const TExplanation& e, const std::string& whose = "");
