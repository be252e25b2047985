// Writes the hostile table's settings files for other runners of the module,
// whose records are compared with its own (web/test/records.mjs):
//
//   boxes_hostile_cases DIR
//
// Each case of a plain file is written into the existing folder DIR as
// NAME.ini, and DIR/cases.txt lists one line "NAME HOST_ROWS HOST_COLS ROWS"
// per case (ROWS: the rows the run uses). Exit status 0, or 1 with a message
// when a file cannot be written, 2 on a wrong command line.
#include <cstdio>
#include <string>
#include <string_view>

#include "files.h"
#include "safe_write.h"
#include "hostile_cases.h"

namespace {

bool Write(const std::string& dir, const std::string& name, std::string_view bytes) {
    const std::string path = dir + "/" + name;
    std::string error;
    if (WriteWholeFile(path, bytes, error)) return true;
    std::fprintf(stderr, "boxes_hostile_cases: cannot write %s: %s\n", path.c_str(), error.c_str());
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: boxes_hostile_cases DIR\n");
        return 2;
    }
    const std::string dir = argv[1];
    std::string list;
    for (const THostileCase& c : kHostileCases) {
        if (c.Path != TPathKind::File) continue;
        if (!Write(dir, std::string(c.Name) + ".ini", c.Bytes)) return 1;
        list += std::string(c.Name) + " " + std::to_string(c.HostRows) + " " + std::to_string(c.HostCols) + " " +
                std::to_string(RowsUsed(c.Rows)) + "\n";
    }
    return Write(dir, "cases.txt", list) ? 0 : 1;
}
