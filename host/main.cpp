// gridhost: a stand-in host for the plug-in module. See HelpText in options.cpp.
#include <cstdio>
#include <string>
#include <vector>

#include "gridhost.h"
#include "interrupt.h"
#include "runner.h"
#include "temp_folder.h"

#if defined(_WIN32)
#include <windows.h>
#include <shellapi.h>

#include "utf.h"
#else
#include <csignal>
#endif

int main(int argc, char** argv) {
    std::vector<std::string> args;
#if defined(_WIN32)
    // The narrow argv of a Windows program is in the ANSI code page and loses
    // every character outside it; the wide command line has them all.
    (void)argc;
    (void)argv;
    int count = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
    for (int i = 1; wide != nullptr && i < count; ++i) {
        const std::wstring arg(wide[i]);
        args.push_back(Utf16ToUtf8(std::u16string(arg.begin(), arg.end())));
    }
    if (wide != nullptr) LocalFree(wide);
    // gridhost started by itself to hold a module at arm's length.
    if (!args.empty() && args[0] == kModuleChildOption) return RunModuleChild(args);
    SetConsoleOutputCP(CP_UTF8);
#else
    for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
    // A write past the file size limit (ulimit -f) then fails with "File too
    // large", which gridhost reports, instead of ending the process.
    std::signal(SIGXFSZ, SIG_IGN);
#endif
    // A signal that ends gridhost ends the module's process group and removes
    // a half-written output first.
    InstallInterruptCleanup();
    // What a gridhost that crashed left behind goes now.
    for (const char* prefix : {"gridhost-png-", "gridhost-settings-"}) RemoveFoldersOfTheGone(prefix);
    return RunGridHost(args, stdout, stderr);
}
