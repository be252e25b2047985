// A module built only for the sandbox's tests (Linux): on its first run it
// makes the one system call PROBE_CALL names ("number a0 a1 a2 a3 a4 a5",
// each in any base strtoull reads), or, with PROBE_MEMORY set to a count of
// MiB, allocates and touches that much; otherwise a small good grid.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include <sys/syscall.h>
#include <unistd.h>

#include "plugin_api.h"

namespace {

void Probe() {
    if (const char* call = std::getenv("PROBE_CALL")) {
        uint64_t v[7] = {};
        char* at = const_cast<char*>(call);
        for (uint64_t& value : v) value = std::strtoull(at, &at, 0);
        const long result = ::syscall(static_cast<long>(v[0]), v[1], v[2], v[3], v[4], v[5], v[6]);
        std::printf("returned %ld\n", result);
        std::fflush(stdout);
    }
    if (const char* memory = std::getenv("PROBE_MEMORY")) {
        const std::size_t bytes = std::strtoull(memory, nullptr, 10) << 20;
        // Touched, so that the pages are real; the vector throws when the
        // address space is used up.
        std::vector<unsigned char> block(bytes, 1);
        std::printf("touched %zu\n", static_cast<std::size_t>(block[bytes / 2]) * bytes);
        std::fflush(stdout);
    }
}

}  // namespace

int gRuns = 0;

BOXES_API const char16_t* PluginNameQX7() { return u"Probe"; }

BOXES_API void PluginExecQX7(const char16_t* const*, TPointGrid* grid) {
    if (gRuns++ == 0) Probe();
    grid->Kind = 2;
    grid->RowCount = 3;
    grid->ColCount = 4;
    for (int32_t r = 0; r < 3; ++r) {
        for (int32_t c = 0; c < 4; ++c) GridPointAt(grid, r, c) = {double(c), double(r), 0};
    }
}
