// Settings files for the tests, written to a fresh temporary folder.
#pragma once

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <string_view>

struct TTempFolder {
    std::filesystem::path Path;
};

inline TTempFolder MakeTempFolder() {
    std::random_device seed;
    std::mt19937_64 random(seed());
    const auto base = std::filesystem::temp_directory_path();
    for (;;) {
        auto candidate = base / ("boxes-test-" + std::to_string(random()));
        if (std::filesystem::create_directory(candidate)) return {candidate};
    }
}

inline void RemoveTempFolder(const TTempFolder& folder) {
    std::error_code ignored;
    std::filesystem::remove_all(folder.Path, ignored);
}

// Writes `bytes` as the file `name` in the folder and returns its full path.
inline std::filesystem::path WriteFile(const TTempFolder& folder, const std::string& name, std::string_view bytes) {
    const auto path = folder.Path / name;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return path;
}
