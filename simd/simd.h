// The one switch between the processor's vector instructions and plain C++.
// BOXES_SSE2 is 1 where the build asks for vector code (the CMake option
// BOXES_SIMD, on by default) and the target has SSE2, which every x86-64
// processor has; otherwise every vector path gives way to its plain one: the
// geometry's pairs of doubles (geometry/lanes.h), the settings reader's
// searches of its buffer and comparisons of names (profile/profile_reader.cpp)
// and the ASCII start of a path's conversion to UTF-8 (profile/utf.cpp). Each
// path puts every value through the same operations in the same order, so a
// record is the same to the bit either way; scripts/test-all builds both and
// compares.
#pragma once

#if !defined(BOXES_SIMD)
#error "BOXES_SIMD is set by the build, from the CMake option of that name"
#endif

#if BOXES_SIMD && defined(__SSE2__)
#define BOXES_SSE2 1
#else
#define BOXES_SSE2 0
#endif
