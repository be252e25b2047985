// Running gridhost for the tests and collecting what it leaves behind: its
// run function in this process (RunInProcess) for the tests of its logic, the
// built program as a process of its own (RunHost) for the tests where the
// process itself matters.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "files.h"
#include "process.h"
#include "gridhost.h"
#include "test_files.h"

#include <chrono>
#include <fstream>
#include <thread>

#if defined(_WIN32)
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

struct THostResult {
    int Exit = -1;
    std::string Out;
    std::string Err;
};

// Runs gridhost with `args`, its output caught in files of `folder`.
inline THostResult RunHost(const TTestFolder& folder, const std::vector<std::string>& args) {
    std::vector<std::string> argv = {GRIDHOST_PATH};
    argv.insert(argv.end(), args.begin(), args.end());
    THostResult result;
    std::string error;
    // Files of their own for every run, so that no run waits for the files
    // of the one before.
    static int runs = 0;
    ++runs;
    const std::string out = folder.File("host" + std::to_string(runs) + ".out");
    const std::string err = folder.File("host" + std::to_string(runs) + ".err");
    // Wine under load now and then fails to start a process at all (error
    // 1359); a start that failed is tried again, a run that started never is.
    bool started = false;
    for (int attempt = 0; attempt < 3 && !started; ++attempt) started = RunProgram(argv, out, err, result.Exit, error);
    if (!started) {
        ADD_FAILURE() << error;
        return result;
    }
    ReadWholeFile(out, result.Out);
    ReadWholeFile(err, result.Err);
    return result;
}

// gridhost's run function, in this process, with standard output on `out`
// (which it closes) and standard error caught in a file of `folder`.
inline THostResult RunInProcessTo(const std::vector<std::string>& args, std::FILE* out, const TTestFolder& folder) {
    THostResult result;
    std::string error;
    std::FILE* err = OpenForWrite(folder.File("err"), error);
    if (out == nullptr || err == nullptr) {
        ADD_FAILURE() << "no file for the output: " << error;
        if (out != nullptr) std::fclose(out);
        if (err != nullptr) std::fclose(err);
        return result;
    }
    result.Exit = RunGridHost(args, out, err);
    std::fclose(out);
    std::fclose(err);
    ReadWholeFile(folder.File("err"), result.Err);
    return result;
}

// gridhost's run function, in this process, its two streams caught. Nothing
// starts, so nothing needs trying again.
inline THostResult RunInProcess(const std::vector<std::string>& args) {
    // Files of a folder of its own: the Windows runtime's tmpfile() makes its
    // files in the drive's root, under names that parallel tests share.
    const TTestFolder folder;
    std::string error;
    THostResult result = RunInProcessTo(args, OpenForWrite(folder.File("out"), error), folder);
    ReadWholeFile(folder.File("out"), result.Out);
    return result;
}

// Sets an environment variable for the scope of a test, or leaves it unset
// when `value` is null; child processes inherit it.
struct TScopedEnv {
    TScopedEnv(const char* name, const char* value) : Name(name) {
#if defined(_WIN32)
        _putenv_s(name, value != nullptr ? value : "");
#else
        if (value != nullptr) ::setenv(name, value, 1);
#endif
    }
    ~TScopedEnv() {
#if defined(_WIN32)
        _putenv_s(Name, "");
#else
        ::unsetenv(Name);
#endif
    }
    const char* Name;
};

// A failure is reported as exactly one line on standard error, starting with
// the program's name.
inline void ExpectOneLineError(const THostResult& result, int exitCode, const std::string& part) {
    EXPECT_EQ(result.Exit, exitCode) << result.Err;
    const std::vector<std::string> lines = SplitLines(result.Err);
    ASSERT_EQ(lines.size(), 1u) << result.Err;
    EXPECT_EQ(lines[0].rfind("gridhost: ", 0), 0u) << lines[0];
    EXPECT_NE(lines[0].find(part), std::string::npos) << "expected \"" << part << "\" in: " << lines[0];
}

#if !defined(_WIN32)
// A copy of the module at `path`, in `modules`, that a process which has given
// up root can load. gridhost loads a module in a process of its own, which
// opens the module's file; the build folder may lie where only root may look
// (a checkout in a private temporary folder), while the test folders are open
// to the process that needs them.
inline std::string ModuleAnyoneCanLoad(const TTestFolder& modules, const std::string& path) {
    const std::filesystem::path from = PathFromUtf8(path);
    const std::string copy = modules.File(PathToUtf8(from.filename()));
    std::filesystem::copy_file(from, PathFromUtf8(copy), std::filesystem::copy_options::overwrite_existing);
    EXPECT_EQ(::chmod(modules.Folder.Path.c_str(), 0755), 0);
    EXPECT_EQ(::chmod(copy.c_str(), 0755), 0);
    return copy;
}

// gridhost's run function, as RunInProcess, but without the reach past file
// permissions that root has: as root it runs in a forked process that has
// given up CAP_DAC_OVERRIDE and CAP_DAC_READ_SEARCH (and so every process it
// starts has too), so that a file its owner may not read or write is as
// closed to it as to any user. As another user it is RunInProcess. Exit 99:
// the capabilities could not be given up.
inline THostResult RunInProcessWithinPermissions(const std::vector<std::string>& args) {
    if (::geteuid() != 0) return RunInProcess(args);
    const TTestFolder folder;
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
        __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
        bool dropped = ::syscall(SYS_capget, &header, data) == 0;
        for (const int cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH}) {
            const uint32_t bit = uint32_t{1} << (cap % 32);
            data[cap / 32].effective &= ~bit;
            data[cap / 32].permitted &= ~bit;
            data[cap / 32].inheritable &= ~bit;
        }
        dropped = dropped && ::syscall(SYS_capset, &header, data) == 0;
        std::string error;
        std::FILE* out = OpenForWrite(folder.File("out"), error);
        std::FILE* err = OpenForWrite(folder.File("err"), error);
        const int exit = dropped && out != nullptr && err != nullptr ? RunGridHost(args, out, err) : 99;
        std::fflush(nullptr);
        _exit(exit);
    }
    THostResult result;
    int status = 0;
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) {
        ADD_FAILURE() << "gridhost's process without root's reach failed: " << status;
        return result;
    }
    result.Exit = WEXITSTATUS(status);
    ReadWholeFile(folder.File("out"), result.Out);
    ReadWholeFile(folder.File("err"), result.Err);
    return result;
}
#endif

#if !defined(_WIN32)
#include <csignal>

// The signals that end gridhost from outside (the terminal, a service
// manager, a closed session), for the tests of what it tidies then.
struct TSignalCase {
    const char* Name;
    int Signal;
};
inline void PrintTo(const TSignalCase& c, std::ostream* os) { *os << c.Name; }
inline const TSignalCase kEndingSignals[] = {{"SIGINT", SIGINT}, {"SIGTERM", SIGTERM}, {"SIGHUP", SIGHUP}};
inline std::string SignalCaseName(const testing::TestParamInfo<TSignalCase>& param) { return param.param.Name; }
#endif

// Whether the process has ended, waiting a while for it: gone, or (on
// Linux) a zombie nobody has reaped yet.
inline bool Ended(long pid) {
#if defined(_WIN32)
    HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(pid));
    if (process == nullptr) return true;
    const bool ended = WaitForSingleObject(process, 5000) == WAIT_OBJECT_0;
    CloseHandle(process);
    return ended;
#else
    for (int attempt = 0; attempt < 250; ++attempt) {
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string line;
        if (!std::getline(stat, line)) return true;
        const std::size_t close = line.rfind(')');
        if (close != std::string::npos && close + 2 < line.size() && (line[close + 2] == 'Z' || line[close + 2] == 'X')) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
#endif
}
