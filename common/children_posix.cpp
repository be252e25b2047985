/*
 * Finds and ends this process's children with open, read, getdents64, kill and waitpid only.
 * ReadChildren lists /proc/self/task and, for each thread id, appends the ids in that thread's
 * children file to one array. EndChildren calls ReadChildren each round, sends SIGKILL to every
 * listed id not in `keep`, then reaps those same ids. Rounds repeat until one kills nothing.
 */
#include "children.h"

#include <cerrno>
#include <csignal>

#include <fcntl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// "/proc/self/task/<tid>/children" for a thread id, without snprintf.
void ChildrenPath(long tid, char* out) {
    // The longest path is 16 + 20 digits + 9 + 1 bytes, within the 64 the caller gives.
    const char head[] = "/proc/self/task/";
    std::size_t n = 0;
    for (const char* c = head; *c != '\0'; ++c) out[n++] = *c;
    char digits[24];
    std::size_t d = 0;
    // A do-while so that tid 0 still writes "0"; digits come out reversed (123 gives "321") and
    // are copied back in order.
    do {
        digits[d++] = static_cast<char>('0' + tid % 10);
        tid /= 10;
    } while (tid > 0);
    while (d > 0) out[n++] = digits[--d];
    const char tail[] = "/children";
    for (const char* c = tail; *c != '\0'; ++c) out[n++] = *c;
    out[n] = '\0';
}

// Appends the numbers in the file at `path` to `out`.
void ReadNumbers(const char* path, pid_t* out, std::size_t capacity, std::size_t& count) {
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    char buffer[4096];
    // -1 means no digits are pending; any non-digit ends the current number.
    long value = -1;
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        for (ssize_t i = 0; i < got; ++i) {
            if (buffer[i] >= '0' && buffer[i] <= '9') {
                value = (value < 0 ? 0 : value * 10) + (buffer[i] - '0');
            } else if (value >= 0) {
                // Count keeps rising past capacity so the caller learns the true total.
                if (count < capacity) out[count] = static_cast<pid_t>(value);
                ++count;
                value = -1;
            }
        }
    }
    // Ends a last number that has no separator after it.
    if (value >= 0) {
        if (count < capacity) out[count] = static_cast<pid_t>(value);
        ++count;
    }
    ::close(fd);
}

}  // namespace

std::size_t ReadChildren(pid_t* out, std::size_t capacity) {
    std::size_t count = 0;
    const int tasks = ::open("/proc/self/task", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (tasks < 0) return 0;
    ListFolder(tasks, [&](const char* name) {
        long tid = 0;
        // "." and ".." and an empty name are not all digits, so they are skipped.
        bool number = name[0] != '\0';
        for (const char* c = name; *c != '\0'; ++c) {
            if (*c < '0' || *c > '9') number = false;
            else tid = tid * 10 + (*c - '0');
        }
        if (!number) return;
        char path[64];
        ChildrenPath(tid, path);
        ReadNumbers(path, out, capacity, count);
    });
    ::close(tasks);
    return count;
}

void EndChildren(const pid_t* keep, std::size_t keepCount) {
    pid_t children[512];
    // Each round ends what it finds; the orphans of those become this
    // process's and are found in the next. The bound only guards against a
    // /proc that never empties.
    for (int round = 0; round < 100000; ++round) {
        const std::size_t found = ReadChildren(children, sizeof children / sizeof children[0]);
        // Only the first `capacity` ids were stored, however many were found.
        const std::size_t listed = found < sizeof children / sizeof children[0] ? found : sizeof children / sizeof children[0];
        std::size_t ended = 0;
        for (std::size_t i = 0; i < listed; ++i) {
            bool kept = false;
            for (std::size_t k = 0; k < keepCount; ++k) kept = kept || keep[k] == children[i];
            if (kept) continue;
            ::kill(children[i], SIGKILL);
            ++ended;
        }
        if (ended == 0) return;
        for (std::size_t i = 0; i < listed; ++i) {
            bool kept = false;
            for (std::size_t k = 0; k < keepCount; ++k) kept = kept || keep[k] == children[i];
            if (kept) continue;
            // Reaping removes the child from the children files, so the next round does not find
            // it again.
            while (::waitpid(children[i], nullptr, __WALL) < 0 && errno == EINTR) {
            }
        }
    }
}
