// Number formatting and parsing for the host's outputs and options.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// The shortest decimal text that reads back as the same double; -0 stays
// "-0", and NaN and the infinities print as "nan", "inf", "-inf".
std::string FormatDouble(double value);

// A whole decimal number in [low, high], optional sign, nothing else around it.
bool ParseInt(std::string_view text, int64_t low, int64_t high, int64_t& out);

// A finite decimal number, in the C locale's notation ("1.5", "-30", "2e1").
bool ParseDouble(std::string_view text, double& out);
