#include "progress.h"

#include <utility>

#if defined(_WIN32)
#include <io.h>
#else
#include <unistd.h>
#endif

bool IsTerminal(std::FILE* stream) {
#if defined(_WIN32)
    return _isatty(_fileno(stream)) != 0;
#else
    return isatty(fileno(stream)) != 0;
#endif
}

TProgress ProgressStart(std::FILE* err, bool terminal, std::string label) {
    TProgress progress;
    progress.Err = terminal ? err : nullptr;
    progress.Label = std::move(label);
    progress.Start = std::chrono::steady_clock::now();
    return progress;
}

void ProgressStep(TProgress& progress, const std::string& step, bool slow) {
    if (progress.Err == nullptr) return;
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - progress.Start).count();
    if (seconds < 1 && !slow) return;
    char elapsed[32];
    std::snprintf(elapsed, sizeof elapsed, " (%.0f s so far)", seconds);
    std::string line = "gridhost: " + progress.Label + ": " + step + elapsed;
    // Each line overwrites the one before from its start, and spaces cover
    // what is left of a longer one: no terminal escapes, which a Windows
    // console shows as text unless told otherwise.
    const std::size_t length = line.size();
    if (length < progress.Shown) line.append(progress.Shown - length, ' ');
    std::fputs(("\r" + line).c_str(), progress.Err);
    std::fflush(progress.Err);
    progress.Shown = length;
}

void ProgressEnd(TProgress& progress) {
    if (progress.Err == nullptr || progress.Shown == 0) return;
    std::fputs(("\r" + std::string(progress.Shown, ' ') + "\r").c_str(), progress.Err);
    std::fflush(progress.Err);
    progress.Shown = 0;
}
