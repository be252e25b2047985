// A module built only for the host's hostile-module table (Linux). It knows
// nothing of gridhost's layout: at the step HOSTILE_STEP names (load, name,
// run1, run2, unload) it makes the attack HOSTILE_ATTACK names, then does
// what HOSTILE_THEN says (return, exit, crash, hang). Between attacks it is
// a well-behaved module with a small grid of its own.
//
// Attacks:
//   fill-00, fill-ff, fill-7f, fill-a5, random
//               overwrite every writable shared mapping of the process, found
//               in /proc/self/maps, with that byte (or random bytes)
//   daemon      double fork; the grandchild calls setsid and would live on
//   stop-parent, term-parent
//               SIGSTOP or SIGTERM to the process's parent
//   write-file  create the file HOSTILE_FILE names
//   connect     open a TCP connection to 127.0.0.1:HOSTILE_PORT
//   thread      a thread that goes on writing into the record after the
//               call returns
//   forge-junk  write a message of no known type to descriptor 3, gridhost's
//               channel
//   forge-done  write "both runs returned, unloaded" to the channel and end
//               the process with status 0 after one run
// Each process it makes prints "pid N", so that the tests can check it is gone.
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <thread>

#include <arpa/inet.h>
#include <dlfcn.h>
#include <csignal>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "plugin_api.h"

namespace {

std::string Env(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

void NotePid() {
    std::printf("pid %ld\n", static_cast<long>(::getpid()));
    std::fflush(stdout);
}

void FillSharedMappings(const std::string& attack) {
    std::FILE* maps = std::fopen("/proc/self/maps", "r");
    if (maps == nullptr) return;
    std::mt19937_64 random(20261215u);
    char line[512];
    while (std::fgets(line, sizeof line, maps) != nullptr) {
        unsigned long start = 0;
        unsigned long end = 0;
        char perms[8] = {};
        if (std::sscanf(line, "%lx-%lx %7s", &start, &end, perms) != 3) continue;
        if (std::strcmp(perms, "rw-s") != 0) continue;
        auto* bytes = reinterpret_cast<unsigned char*>(start);
        const std::size_t size = end - start;
        if (attack == "random") {
            for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<unsigned char>(random());
        } else {
            std::memset(bytes, static_cast<int>(std::strtol(attack.c_str() + 5, nullptr, 16)), size);
        }
    }
    std::fclose(maps);
}

void Daemon() {
    int done[2];
    if (::pipe(done) != 0) return;
    const pid_t child = ::fork();
    if (child == 0) {
        if (::fork() == 0) {
            NotePid();
            ::setsid();
            // Out of the session: the module may return.
            ::close(done[1]);
            ::sleep(300);
            _exit(0);
        }
        _exit(0);
    }
    if (child < 0) return;
    ::close(done[1]);
    ::waitpid(child, nullptr, 0);
    // Returns once the grandchild has left the session, or ended trying.
    char byte = 0;
    while (::read(done[0], &byte, 1) > 0) {
    }
    ::close(done[0]);
}

void Connect() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(std::atoi(Env("HOSTILE_PORT").c_str())));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    (void)::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::close(fd);
}

void Scribble(TPointGrid* grid) {
    // The module stays loaded, so that the thread still has its code once
    // the module is unloaded.
    Dl_info self{};
    if (::dladdr(reinterpret_cast<void*>(&Scribble), &self) != 0) {
        (void)::dlopen(self.dli_fname, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
    }
    static std::atomic<bool> started{false};
    std::thread([grid] {
        for (double turn = 0;; turn += 1) {
            GridPointAt(grid, 5, 5).x = turn;
            started = true;
        }
    }).detach();
    while (!started) {
    }
}

void Attack(const char* step, TPointGrid* grid = nullptr) {
    if (Env("HOSTILE_STEP") != step) return;
    const std::string attack = Env("HOSTILE_ATTACK");
    if (attack.rfind("fill-", 0) == 0 || attack == "random") FillSharedMappings(attack);
    if (attack == "daemon") Daemon();
    if (attack == "stop-parent") ::kill(::getppid(), SIGSTOP);
    if (attack == "term-parent") ::kill(::getppid(), SIGTERM);
    if (attack == "write-file") {
        const int fd = ::open(Env("HOSTILE_FILE").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd >= 0) ::close(fd);
    }
    if (attack == "connect") Connect();
    if (attack == "thread" && grid != nullptr) Scribble(grid);
    if (attack == "forge-junk") (void)!::write(3, "\x63\0\0\0\0", 5);
    if (attack == "forge-done") {
        // Ran, Ran, Unloaded: a type byte and a zero length each.
        (void)!::write(3, "\x05\0\0\0\0\x05\0\0\0\0\x06\0\0\0\0", 15);
        _exit(0);
    }
    const std::string then = Env("HOSTILE_THEN");
    if (then == "exit") std::exit(7);
    if (then == "crash") {
        volatile int* volatile nowhere = nullptr;
        *nowhere = 1;
    }
    if (then == "hang") {
        for (;;) ::pause();
    }
}

__attribute__((constructor)) void OnLoad() {
    NotePid();
    Attack("load");
}
__attribute__((destructor)) void OnUnload() { Attack("unload"); }

int gRuns = 0;

}  // namespace

BOXES_API const char16_t* PluginNameQX7() {
    Attack("name");
    return u"Hostile";
}

BOXES_API void PluginExecQX7(const char16_t* const*, TPointGrid* grid) {
    grid->Kind = 2;
    grid->RowCount = 3;
    grid->ColCount = 4;
    for (int32_t r = 0; r < 3; ++r) {
        for (int32_t c = 0; c < 4; ++c) GridPointAt(grid, r, c) = {double(c), double(r), 0};
    }
    Attack(++gRuns == 1 ? "run1" : "run2", grid);
}
