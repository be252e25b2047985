// The module's two entry points, as the module defines them and a host calls
// them.
//
// A module exports both with C linkage and the platform's standard calling
// convention, under these undecorated names, and nothing else. A host loads
// the module by its path at run time (dlopen, LoadLibraryW), resolves both by
// name (kPluginNameSymbol, kPluginExecSymbol) and calls them through
// TPluginNameFn and TPluginExecFn; it never links the module.
//
//   const char16_t* PluginNameQX7();
//     The address of the constant NUL-terminated UTF-16LE display string
//     "Boxes,4": the same address on every call, valid while the module is
//     loaded. The caller frees nothing.
//
//   void PluginExecQX7(const char16_t* const* pathSlot, TPointGrid* grid);
//     *pathSlot is the settings file's path, NUL-terminated UTF-16LE; a null
//     pointer there is an empty path. The host has set grid->RowCount and
//     grid->ColCount. The run reads the settings (a file it cannot read gives
//     every default) and then:
//       - sets Kind to 2;
//       - sets the grid's size from the setting Size: 5 x 257 for Size 0,
//         9 x 129 for Size 1; any other Size keeps the host's RowCount and
//         ColCount, whatever they are;
//       - writes every point of rows 0 .. RowCount-1, columns
//         0 .. min(ColCount, 257)-1 of that size; a RowCount or ColCount of 0
//         or less writes no point.
//     Of the record the run reads RowCount and ColCount only, and writes
//     Kind, RowCount, ColCount and those points only. Nothing is thrown back
//     to the caller. Runs must not overlap.
//
// The host's side: the record it hands over holds the head (records.h) and,
// after it, 5 rows for Size 0, 9 rows for Size 1, otherwise RowCount rows
// (none when RowCount <= 0), every row kGridRowSlots (257) point slots long.
// A host that cannot know Size beforehand allocates at least 9 rows, and at
// least RowCount.
#pragma once

#include "records.h"

// A module's build defines BOXES_BUILDING_MODULE, which exports what BOXES_API
// marks; everywhere else it only gives C linkage.
#if defined(BOXES_BUILDING_MODULE)
#if defined(_WIN32)
#define BOXES_API extern "C" __declspec(dllexport)
#else
#define BOXES_API extern "C" __attribute__((visibility("default")))
#endif
#else
#define BOXES_API extern "C"
#endif

BOXES_API const char16_t* PluginNameQX7();
BOXES_API void PluginExecQX7(const char16_t* const* pathSlot, TPointGrid* grid);

inline constexpr const char* kPluginNameSymbol = "PluginNameQX7";
inline constexpr const char* kPluginExecSymbol = "PluginExecQX7";

// The entry points' types, for calls through the addresses a host resolves.
using TPluginNameFn = decltype(&PluginNameQX7);
using TPluginExecFn = decltype(&PluginExecQX7);
