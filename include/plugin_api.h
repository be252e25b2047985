// The module's two entry points, as the host sees them.
//
// Both use C linkage and the platform's standard calling convention, and are
// exported by these undecorated names:
//
//   const char16_t* PluginNameQX7();
//     The address of the constant NUL-terminated UTF-16LE display string
//     "Boxes,4". The same address on every call; valid while the module is
//     loaded; the caller frees nothing.
//
//   void PluginExecQX7(const char16_t* const* pathSlot, TPointGrid* grid);
//     pathSlot holds the address of the settings file's path, a NUL-terminated
//     UTF-16LE string (a null pointer there means an empty path). The run reads
//     the settings, sets grid->Kind to 2, sets the grid's size and writes every
//     point of rows 0 .. RowCount-1, columns 0 .. min(ColCount, 257)-1. Nothing
//     else of the record is touched and nothing is thrown back to the caller.
//     Runs must not overlap.
#pragma once

#include "records.h"

inline constexpr const char* kPluginNameSymbol = "PluginNameQX7";
inline constexpr const char* kPluginExecSymbol = "PluginExecQX7";

extern "C" {
using TPluginNameFn = const char16_t* (*)();
using TPluginExecFn = void (*)(const char16_t* const* pathSlot, TPointGrid* grid);
}
