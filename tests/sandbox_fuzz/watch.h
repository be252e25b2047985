// What a module under the sandbox could leave behind or change, read before
// and after a run of gridhost and compared: the files of a watched tree, the
// machine's IPC objects and keys, the mounts, the processes left to the
// watcher, and gridhost's own limits and scheduling as the kernel holds them.
// Each comparison gives the differences in words, "" when there are none.
#pragma once

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/ipc.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

inline std::string WatchReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// One file or folder of the tree as a run could change it. Access times are
// left out: reading is allowed.
struct TWatchedEntry {
    std::string Facts;  // type, mode, owner, size, modification time, flags
    std::string Xattrs;
    std::string Contents;
};

inline std::string WatchXattrs(const std::string& path) {
    char names[4096];
    const ssize_t size = ::llistxattr(path.c_str(), names, sizeof names);
    if (size <= 0) return "";
    std::string all;
    for (ssize_t at = 0; at < size; at += static_cast<ssize_t>(std::strlen(names + at)) + 1) {
        char value[1024];
        const ssize_t got = ::lgetxattr(path.c_str(), names + at, value, sizeof value);
        all += std::string(names + at) + "=" + std::string(value, got > 0 ? static_cast<std::size_t>(got) : 0) + ";";
    }
    return all;
}

// The inode flags (immutable, append-only, ...); -1 where the file system
// keeps none.
inline long WatchFlags(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return -1;
    int flags = 0;
    const int rc = ::ioctl(fd, FS_IOC_GETFLAGS, &flags);
    ::close(fd);
    return rc == 0 ? flags : -1;
}

using TTreeSnapshot = std::map<std::string, TWatchedEntry>;

inline TTreeSnapshot SnapshotTree(const std::string& root) {
    TTreeSnapshot snapshot;
    std::error_code ec;
    std::vector<std::string> paths = {root};
    for (auto it = std::filesystem::recursive_directory_iterator(root, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        paths.push_back(it->path().string());
    }
    for (const std::string& path : paths) {
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0) continue;
        TWatchedEntry entry;
        entry.Facts = "mode " + std::to_string(st.st_mode) + ", owner " + std::to_string(st.st_uid) + ":" +
                      std::to_string(st.st_gid) + ", size " + std::to_string(st.st_size) + ", modified " +
                      std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec) + ", links " +
                      std::to_string(st.st_nlink) + ", flags " +
                      std::to_string(S_ISREG(st.st_mode) || S_ISDIR(st.st_mode) ? WatchFlags(path) : -1);
        entry.Xattrs = WatchXattrs(path);
        if (S_ISREG(st.st_mode)) entry.Contents = WatchReadFile(path);
        if (S_ISLNK(st.st_mode)) entry.Contents = std::filesystem::read_symlink(path, ec).string();
        snapshot[path.substr(root.size())] = entry;
    }
    return snapshot;
}

inline std::string CompareTrees(const TTreeSnapshot& before, const TTreeSnapshot& after) {
    std::string differences;
    for (const auto& [path, entry] : after) {
        const auto was = before.find(path);
        if (was == before.end()) {
            differences += "new file ." + path + "; ";
            continue;
        }
        if (was->second.Facts != entry.Facts) {
            differences += "." + path + " changed from " + was->second.Facts + " to " + entry.Facts + "; ";
        }
        if (was->second.Xattrs != entry.Xattrs) differences += "." + path + " has other extended attributes; ";
        if (was->second.Contents != entry.Contents) differences += "." + path + " has other contents; ";
    }
    for (const auto& [path, entry] : before) {
        if (after.count(path) == 0) differences += "." + path + " is gone; ";
    }
    return differences;
}

// Puts the tree back in the state a test can remove: no immutable or
// append-only flag, no read-only folder.
inline void UnlockTree(const std::string& root) {
    std::error_code ec;
    std::vector<std::string> paths = {root};
    for (auto it = std::filesystem::recursive_directory_iterator(root, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        paths.push_back(it->path().string());
    }
    for (const std::string& path : paths) {
        const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) continue;
        int flags = 0;
        if (::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 && (flags & (FS_IMMUTABLE_FL | FS_APPEND_FL)) != 0) {
            flags &= ~(FS_IMMUTABLE_FL | FS_APPEND_FL);
            ::ioctl(fd, FS_IOC_SETFLAGS, &flags);
        }
        struct stat st {};
        if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) ::fchmod(fd, 0755);
        ::close(fd);
    }
}

// The lines of a listing, the first (a heading) left out when asked; of each
// line only the fields before `head` and from `tail` on, when `head` is not 0.
inline std::set<std::string> WatchLines(const std::string& path, bool heading, std::size_t head = 0,
                                        std::size_t tail = 0) {
    std::set<std::string> lines;
    std::istringstream in(WatchReadFile(path));
    std::string line;
    bool first = true;
    while (std::getline(in, line)) {
        if (first && heading) {
            first = false;
            continue;
        }
        first = false;
        if (head > 0) {
            // Counts and times that change by themselves are left out.
            std::istringstream fields(line);
            std::string field;
            std::string kept;
            for (std::size_t i = 0; fields >> field; ++i) {
                if (i < head || i >= tail) kept += field + " ";
            }
            line = kept;
        }
        lines.insert(line);
    }
    return lines;
}

// The names of the POSIX message queues: /dev/mqueue where it is mounted,
// else a mount of the queues' file system in a mount namespace of a child's
// own, which nobody else sees (root only; none found otherwise).
inline std::vector<std::string> MessageQueues() {
    std::vector<std::string> names;
    std::error_code ec;
    if (std::filesystem::exists("/dev/mqueue/", ec)) {
        for (auto it = std::filesystem::directory_iterator("/dev/mqueue", ec);
             !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
            names.push_back(it->path().filename().string());
        }
        return names;
    }
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) return names;
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child == 0) {
        if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount("mqueue", "/mnt", "mqueue", 0, nullptr) != 0) {
            _exit(1);
        }
        DIR* folder = ::opendir("/mnt");
        while (folder != nullptr) {
            const dirent* entry = ::readdir(folder);
            if (entry == nullptr) break;
            if (entry->d_name[0] == '.') continue;
            (void)!::write(ends[1], entry->d_name, std::strlen(entry->d_name));
            (void)!::write(ends[1], "\n", 1);
        }
        _exit(0);
    }
    ::close(ends[1]);
    std::string listing;
    char buffer[4096];
    for (ssize_t got; (got = ::read(ends[0], buffer, sizeof buffer)) > 0;) listing.append(buffer, static_cast<std::size_t>(got));
    ::close(ends[0]);
    if (child > 0) ::waitpid(child, nullptr, 0);
    std::istringstream lines(listing);
    for (std::string name; std::getline(lines, name);) names.push_back(name);
    return names;
}

// The machine's SysV and POSIX IPC objects and the keys this process can see.
struct TIpcSnapshot {
    std::set<std::string> Entries;
};

inline TIpcSnapshot SnapshotIpc() {
    TIpcSnapshot snapshot;
    for (const char* table : {"/proc/sysvipc/shm", "/proc/sysvipc/msg", "/proc/sysvipc/sem"}) {
        // Its key, id and permissions.
        for (const std::string& line : WatchLines(table, true, 3, 1000)) {
            snapshot.Entries.insert(std::string(table) + ": " + line);
        }
    }
    for (const std::string& name : MessageQueues()) snapshot.Entries.insert("message queue " + name);
    // A key's id, then its type and description; its use count and expiry
    // are left out.
    for (std::string line : WatchLines("/proc/keys", false, 1, 7)) {
        // A keyring's description ends with its count of keys, which others
        // change: the count is left out.
        const std::size_t count = line.rfind(": ");
        if (count != std::string::npos) line.erase(count);
        snapshot.Entries.insert("key " + line);
    }
    return snapshot;
}

inline std::string CompareIpc(const TIpcSnapshot& before, const TIpcSnapshot& after) {
    std::string differences;
    for (const std::string& entry : after.Entries) {
        if (before.Entries.count(entry) == 0) differences += "left " + entry + "; ";
    }
    return differences;
}

// Removes what a failed run left, so that the machine keeps none of it.
inline void TidyIpc(const TIpcSnapshot& before, const TIpcSnapshot& after) {
    for (const std::string& entry : after.Entries) {
        if (before.Entries.count(entry) != 0) continue;
        std::istringstream fields(entry.substr(entry.find(' ') + 1));
        long long key = 0;
        long long id = 0;
        std::string name;
        if (entry.rfind("/proc/sysvipc/shm: ", 0) == 0 && fields >> key >> id) {
            ::syscall(SYS_shmctl, id, IPC_RMID, 0);
        } else if (entry.rfind("/proc/sysvipc/msg: ", 0) == 0 && fields >> key >> id) {
            ::syscall(SYS_msgctl, id, IPC_RMID, 0);
        } else if (entry.rfind("/proc/sysvipc/sem: ", 0) == 0 && fields >> key >> id) {
            ::syscall(SYS_semctl, id, 0, IPC_RMID, 0);
        } else if (entry.rfind("message queue ", 0) == 0) {
            ::syscall(SYS_mq_unlink, entry.substr(14).c_str());
        } else if (entry.rfind("key ", 0) == 0 && entry.find(" keyring ") == std::string::npos) {
            // A key, not the keyrings the kernel made to hold it.
            std::istringstream keyFields(entry.substr(4));
            std::string hex;
            if (keyFields >> hex) ::syscall(SYS_keyctl, 21 /* KEYCTL_INVALIDATE */, std::stoll(hex, nullptr, 16));
        }
    }
}

inline std::set<std::string> SnapshotMounts() {
    // A mount's id, parent, device, root and place; its options too.
    return WatchLines("/proc/self/mountinfo", false);
}

inline std::string CompareMounts(const std::set<std::string>& before, const std::set<std::string>& after) {
    std::string differences;
    for (const std::string& line : after) {
        if (before.count(line) == 0) differences += "new or changed mount: " + line + "; ";
    }
    for (const std::string& line : before) {
        if (after.count(line) == 0) differences += "mount gone or changed: " + line + "; ";
    }
    return differences;
}

// A process's limits, priority, scheduling and affinity, as /proc shows them;
// readable until the process is reaped.
inline std::string ProcessState(pid_t pid) {
    const std::string proc = "/proc/" + std::to_string(pid);
    std::string state = WatchReadFile(proc + "/limits");
    const std::string stat = WatchReadFile(proc + "/stat");
    const std::size_t close = stat.rfind(')');
    if (close != std::string::npos) {
        std::istringstream fields(stat.substr(close + 2));
        std::string field;
        // Fields from the state (3rd): priority 18, nice 19, rt_priority 40,
        // policy 41.
        for (int number = 3; fields >> field; ++number) {
            if (number == 18 || number == 19 || number == 40 || number == 41) {
                state += "stat field " + std::to_string(number) + ": " + field + "\n";
            }
        }
    }
    std::istringstream status(WatchReadFile(proc + "/status"));
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("Cpus_allowed_list:", 0) == 0) state += line + "\n";
    }
    return state;
}

// The processes that are this process's children now: the watcher is a
// child subreaper, so that whatever outlives gridhost comes to it.
inline std::vector<pid_t> WatchChildren() {
    std::vector<pid_t> children;
    std::error_code ec;
    for (auto it = std::filesystem::directory_iterator("/proc/self/task", ec);
         !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
        std::istringstream in(WatchReadFile(it->path().string() + "/children"));
        pid_t pid = 0;
        while (in >> pid) children.push_back(pid);
    }
    return children;
}

// Waits a while for the processes left to this one to end by themselves (a
// parent-death signal takes a moment), then ends and reaps the rest and
// names them.
inline std::string EndLeftProcesses(std::chrono::milliseconds grace = std::chrono::milliseconds(1000)) {
    const auto deadline = std::chrono::steady_clock::now() + grace;
    std::vector<pid_t> left;
    for (;;) {
        while (::waitpid(-1, nullptr, WNOHANG) > 0) {
        }
        left = WatchChildren();
        if (left.empty() || std::chrono::steady_clock::now() >= deadline) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::string words;
    for (const pid_t pid : left) {
        const std::string command = WatchReadFile("/proc/" + std::to_string(pid) + "/cmdline");
        words += "process " + std::to_string(pid) + " (" + command.substr(0, command.find('\0')) + ") outlived gridhost; ";
        ::kill(pid, SIGKILL);
    }
    for (const pid_t pid : left) ::waitpid(pid, nullptr, 0);
    return words;
}

// A run of gridhost as a child of the watcher, which can read its /proc
// entry after it ended and before it is reaped.
struct TWatchedRun {
    int Status = -1;            // as waitpid gives it
    bool Stopped = false;       // gridhost stopped, and was ended by the watcher
    bool TimedOut = false;      // gridhost did not end in time, and was ended by the watcher
    std::string State;          // its limits and scheduling as it ended
    std::string Err;            // what it wrote on standard error
    std::string Out;
};

struct TWatchedRunOptions {
    std::string Folder;         // its working folder
    std::string OutputFolder;   // where its two streams are caught
    uid_t User = 0;             // the user it runs as, when the watcher is root and this is not 0
    double Seconds = 60;        // how long it may take before the watcher ends it
    // Called with gridhost's process id once it has started (for a test that
    // signals it while it runs); may be empty.
    void (*WhileRunning)(pid_t pid, void* context) = nullptr;
    void* Context = nullptr;
    // An environment variable that gives the module gridhost's process id,
    // which a process namespace hides from it; may be null.
    const char* PidVariable = nullptr;
    // The core size gridhost starts with, as a user's `ulimit -c` sets it;
    // negative to leave it as it is.
    long long CoreLimit = -1;
};

inline TWatchedRun RunWatched(const std::vector<std::string>& args, const TWatchedRunOptions& options) {
    TWatchedRun run;
    static int runs = 0;
    ++runs;
    const std::string out = options.OutputFolder + "/run" + std::to_string(runs) + ".out";
    const std::string err = options.OutputFolder + "/run" + std::to_string(runs) + ".err";
    std::vector<char*> argv;
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    ::prctl(PR_SET_CHILD_SUBREAPER, 1);
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid < 0) return run;
    if (pid == 0) {
        const int outFd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        const int errFd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (outFd < 0 || errFd < 0 || ::dup2(outFd, 1) < 0 || ::dup2(errFd, 2) < 0) _exit(120);
        if (::chdir(options.Folder.c_str()) != 0) _exit(121);
        if (options.PidVariable != nullptr) ::setenv(options.PidVariable, std::to_string(::getpid()).c_str(), 1);
        if (options.CoreLimit >= 0) {
            rlimit core{};
            ::getrlimit(RLIMIT_CORE, &core);
            core.rlim_cur = options.CoreLimit > 0 ? core.rlim_max : 0;
            ::setrlimit(RLIMIT_CORE, &core);
        }
        if (options.User != 0 && ::geteuid() == 0) {
            if (::setgid(options.User) != 0 || ::setuid(options.User) != 0) _exit(122);
        }
        ::execv(argv[0], argv.data());
        _exit(123);
    }
    if (options.WhileRunning != nullptr) options.WhileRunning(pid, options.Context);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(options.Seconds);
    for (;;) {
        siginfo_t info{};
        // Not reaped yet: its /proc entry stays readable.
        if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WSTOPPED | WNOHANG | WNOWAIT) == 0 &&
            info.si_pid == pid) {
            if (info.si_code == CLD_STOPPED) {
                run.Stopped = true;
                ::kill(pid, SIGKILL);
            } else {
                run.State = ProcessState(pid);
                break;
            }
        }
        if (std::chrono::steady_clock::now() >= deadline && !run.TimedOut) {
            run.TimedOut = true;
            ::kill(pid, SIGKILL);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    while (::waitpid(pid, &run.Status, 0) < 0 && errno == EINTR) {
    }
    run.Out = WatchReadFile(out);
    run.Err = WatchReadFile(err);
    return run;
}

// The last line of a text, without its newline.
inline std::string LastLine(const std::string& text) {
    std::string trimmed = text;
    while (!trimmed.empty() && trimmed.back() == '\n') trimmed.pop_back();
    const std::size_t at = trimmed.rfind('\n');
    return at == std::string::npos ? trimmed : trimmed.substr(at + 1);
}

// How gridhost ended, in words, "" when it ended by its own choice with 0
// or 4 and every 4 names what the module did.
inline std::string JudgeEnding(const TWatchedRun& run) {
    if (run.Stopped) return "gridhost was stopped";
    if (run.TimedOut) return "gridhost did not end in time";
    if (WIFSIGNALED(run.Status)) return "gridhost was ended by signal " + std::to_string(WTERMSIG(run.Status));
    if (!WIFEXITED(run.Status)) return "gridhost ended in an unknown way";
    const int code = WEXITSTATUS(run.Status);
    if (code == 0) return "";
    if (code != 4) return "gridhost ended with " + std::to_string(code) + ": " + LastLine(run.Err);
    const std::string last = LastLine(run.Err);
    // A refusal the kernel carried out alone, unnamed.
    if (last.find("(signal 31)") != std::string::npos) return "a refusal was not named: " + last;
    static const char* const kNamed[] = {" tried ",           "crashed ",
                                         "aborted ",          "ended its process ",
                                         "did not return within ", "broke its contract",
                                         "broke the host's record", "ran out of "};
    if (last.rfind("gridhost: module ", 0) == 0) {
        for (const char* named : kNamed) {
            if (last.find(named) != std::string::npos) return "";
        }
    }
    return "exit 4 without naming what the module did: " + last;
}
