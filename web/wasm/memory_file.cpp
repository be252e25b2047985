// profile_file.h over the one file of memory_file.h: an empty or null path
// is no file, as on disk, and any other path is that file.
#include "memory_file.h"

#include <cstring>

#include "profile_file.h"

namespace {

const unsigned char* gBytes = nullptr;
std::size_t gSize = 0;

std::size_t ReadMemoryFile(void* context, unsigned char* buffer, std::size_t capacity) {
    auto& file = *static_cast<TProfileFile*>(context);
    const std::size_t at = static_cast<std::size_t>(file.Offset);
    const std::size_t left = at < gSize ? gSize - at : 0;
    const std::size_t count = left < capacity ? left : capacity;
    if (count != 0) std::memcpy(buffer, gBytes + at, count);
    file.Offset += count;
    file.Done = count == 0;
    return count;
}

}  // namespace

void MemoryFileSet(const unsigned char* bytes, std::size_t size) {
    gBytes = bytes;
    gSize = size;
}

TProfileFileStatus ProfileFileOpen(const char16_t* path, TProfileFile& file) {
    file = {};
    if (path == nullptr || path[0] == u'\0') return TProfileFileStatus::NotFound;
    return TProfileFileStatus::Read;
}

TByteSource ProfileFileSource(TProfileFile& file) { return {&file, ReadMemoryFile}; }

void ProfileFileClose(TProfileFile& file) { file.Done = true; }
