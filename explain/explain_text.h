// The explanation as text for a person: gridhost --explain. May throw
// std::bad_alloc.
#pragma once

#include <string>

#include "explain.h"

// The text gridhost prints after its summary, under the heading
// "explanation" followed by `whose` when it is not empty (whose rules the
// explanation follows, e.g. "(gridhost 1.4.0's rules, which give the loaded
// module's grid)").
std::string ExplanationText(const TExplanation& e, const std::string& whose = "");
