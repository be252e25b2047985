#include "temp_folder.h"

#include <cstdio>
#include <random>
#include <system_error>

#include "files.h"

TTempFolder::~TTempFolder() {
    if (Path.empty()) return;
    std::error_code ec;
    std::filesystem::remove_all(Path, ec);
}

bool MakeTempFolder(TTempFolder& folder, std::string_view prefix, std::string& error) {
    std::error_code ec;
    const std::filesystem::path base = std::filesystem::temp_directory_path(ec);
    if (ec) {
        error = "no temporary folder: " + ec.message();
        return false;
    }
    // create_directory fails on a name that exists, so a clash with another
    // process only costs another try with a new random name.
    std::random_device random;
    for (int attempt = 0; attempt < 16; ++attempt) {
        char number[24];
        std::snprintf(number, sizeof number, "%08x%08x", random(), random());
        const std::filesystem::path path = base / PathFromUtf8(std::string(prefix) + number);
        if (std::filesystem::create_directory(path, ec)) {
            folder.Path = path;
            return true;
        }
        if (ec) break;
    }
    error = "cannot make a folder in " + PathToUtf8(base) + (ec ? ": " + ec.message() : "");
    return false;
}
