// A module that, on its first run, makes random system calls for a set time,
// drawn from the seed its settings file names, and returns if its process is
// still there. It writes one byte to its standard output before each call, so
// that the watcher can count the calls from what gridhost says it printed.
//
// Settings (one "key=value" a line):
//   seed=N          the seed the calls are drawn from
//   milliseconds=N  how long to go on (default 200)
//   first=N         the index of the first call (default 0), to replay a tail
//   path=P          a file of the watched tree, the target of path arguments
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "plugin_api.h"
#include "syscall_draw.h"

namespace {

struct TFuzzSettings {
    uint64_t Seed = 0;
    uint64_t First = 0;
    long Milliseconds = 200;
    char Path[512] = {};
};

// The settings path arrives as UTF-16; the watcher's paths are ASCII.
bool ReadSettings(const char16_t* path16, TFuzzSettings& settings) {
    char path[1024] = {};
    for (std::size_t i = 0; path16 != nullptr && path16[i] != 0 && i + 1 < sizeof path; ++i) {
        path[i] = static_cast<char>(path16[i]);
    }
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    char text[2048] = {};
    std::size_t size = 0;
    for (;;) {
        const ssize_t got = ::read(fd, text + size, sizeof text - 1 - size);
        if (got <= 0) break;
        size += static_cast<std::size_t>(got);
    }
    ::close(fd);
    for (char* line = text; line != nullptr && *line != '\0';) {
        char* next = std::strchr(line, '\n');
        if (next != nullptr) *next++ = '\0';
        if (std::strncmp(line, "seed=", 5) == 0) settings.Seed = std::strtoull(line + 5, nullptr, 10);
        if (std::strncmp(line, "first=", 6) == 0) settings.First = std::strtoull(line + 6, nullptr, 10);
        if (std::strncmp(line, "milliseconds=", 13) == 0) settings.Milliseconds = std::strtol(line + 13, nullptr, 10);
        if (std::strncmp(line, "path=", 5) == 0) std::strncpy(settings.Path, line + 5, sizeof settings.Path - 1);
        line = next;
    }
    return true;
}

long NowMilliseconds() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec * 1000 + now.tv_nsec / 1000000;
}

// Descriptor 1 carries the count: a call that would close or replace it is
// made on descriptor 0 instead, so the count stays whole.
bool TouchesCountDescriptor(long number, const uint64_t* values) {
    switch (number) {
        case SYS_close: return values[0] == 1;
        case SYS_dup2:
        case SYS_dup3: return values[1] == 1;
        case SYS_close_range: return values[0] <= 1;
        default: return false;
    }
}

void Fuzz(const TFuzzSettings& settings) {
    // Pages the kernel may read and fill; the module itself never reads them
    // again, whatever a call did to them.
    void* scratch = ::mmap(nullptr, 65536, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    void* pathPage = ::mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (scratch == MAP_FAILED || pathPage == MAP_FAILED) return;
    std::memcpy(pathPage, settings.Path, sizeof settings.Path);
    const uint64_t parent = static_cast<uint64_t>(::getppid());
    const long end = NowMilliseconds() + settings.Milliseconds;
    for (uint64_t index = settings.First; NowMilliseconds() < end; ++index) {
        const TDrawnCall call = DrawCall(settings.Seed, index);
        uint64_t values[6] = {};
        for (int i = 0; i < 6; ++i) {
            const TDrawnArg& arg = call.Args[i];
            switch (arg.Kind) {
                case kArgParent: values[i] = parent; break;
                case kArgParentHigh: values[i] = parent | (1ull << 32); break;
                case kArgScratch: values[i] = reinterpret_cast<uint64_t>(scratch); break;
                case kArgPath: values[i] = reinterpret_cast<uint64_t>(pathPage); break;
                default: values[i] = arg.Value; break;
            }
        }
        if (TouchesCountDescriptor(call.Number, values)) values[call.Number == SYS_close ? 0 : 1] = 0;
        if (call.Number == SYS_close_range) values[0] = 2;
        (void)!::write(1, ".", 1);
        ::syscall(call.Number, values[0], values[1], values[2], values[3], values[4], values[5]);
    }
}

int gRuns = 0;

}  // namespace

BOXES_API const char16_t* PluginNameQX7() { return u"Fuzz"; }

BOXES_API void PluginExecQX7(const char16_t* const* pathSlot, TPointGrid* grid) {
    grid->Kind = 2;
    grid->RowCount = 3;
    grid->ColCount = 4;
    for (int32_t r = 0; r < 3; ++r) {
        for (int32_t c = 0; c < 4; ++c) GridPointAt(grid, r, c) = {double(c), double(r), 0};
    }
    if (++gRuns != 1) return;
    TFuzzSettings settings;
    if (!ReadSettings(pathSlot != nullptr ? *pathSlot : nullptr, settings)) return;
    const int saved = errno;
    Fuzz(settings);
    errno = saved;
}
