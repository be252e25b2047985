// The explanation of the settings file at a path: the one part of the
// explanation that opens a file, and on Windows the one that asks the
// profile API.
#include <memory>

#include "explain.h"
#include "profile_values.h"

TExplanation Explain(const std::string& path, const std::u16string& path16, int32_t hostRows, int32_t hostCols) {
#ifdef _WIN32
    // The values the DLL runs on: the profile API reads the file on its own.
    auto api = std::make_unique<TProfileValue[]>(kSettingsKeyCount);
    ProfileReadValues(path16.c_str(), kSettingsSection, kSettingsKeys, api.get(), kSettingsKeyCount);
    const TProfileValue* apiValues = api.get();
#else
    const TProfileValue* apiValues = nullptr;
#endif
    TProfileFile file;
    TByteSource source;
    const TProfileFileStatus status = ProfileOpenSource(path16.c_str(), file, source);
    // The explanation may run out of memory; the file is closed either way.
    try {
        TExplanation e = Explain(source, status, path, hostRows, hostCols, apiValues);
        // A file that opens but cannot be read from its start (a read error,
        // /proc/self/mem) is unreadable, not a file without the section.
        if (status == TProfileFileStatus::Read && file.Failed && file.Offset == 0) {
            e.Status = TProfileFileStatus::NotReadable;
        }
        ProfileFileClose(file);
        return e;
    } catch (...) {
        ProfileFileClose(file);
        throw;
    }
}
