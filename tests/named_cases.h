// Names for the cases of a table run as a parameterised test, so that a
// failing case can be run alone (--gtest_filter=Table/Suite.Test/its_name).
#pragma once

#include <gtest/gtest.h>

#include <string>

// A case's name as a test's name: letters, digits and underscores only.
inline std::string TestName(const std::string& text) {
    std::string name = text;
    for (char& c : name) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (!plain) c = '_';
    }
    return name;
}

// Names a case by its Name field.
inline constexpr auto kByName = [](const auto& info) { return TestName(info.param.Name); };

// Names the two forms of a test whose cases are smooth and stepped
// (crystallized).
inline constexpr auto kFormName = [](const testing::TestParamInfo<bool>& info) {
    return std::string(info.param ? "stepped" : "smooth");
};
