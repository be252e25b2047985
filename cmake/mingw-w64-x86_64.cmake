# Cross-building the 64-bit Windows DLL and its tests with Debian's mingw-w64
# (package g++-mingw-w64-x86-64). The tests run under wine through CTest's
# cross-compiling emulator, scripts/wine-run.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(BOXES_MINGW_TRIPLE x86_64-w64-mingw32)
# The posix-threads variant: GoogleTest needs std::mutex, which the win32
# variant of this compiler lacks. Its winpthread is linked statically like the
# rest of the runtime. The plain name is Debian's alternatives link, a fallback
# for a machine that has only it.
find_program(CMAKE_CXX_COMPILER NAMES ${BOXES_MINGW_TRIPLE}-g++-posix ${BOXES_MINGW_TRIPLE}-g++ REQUIRED)
# GoogleTest's own project enables C as well.
find_program(CMAKE_C_COMPILER NAMES ${BOXES_MINGW_TRIPLE}-gcc-posix ${BOXES_MINGW_TRIPLE}-gcc REQUIRED)
find_program(CMAKE_RC_COMPILER NAMES ${BOXES_MINGW_TRIPLE}-windres)
find_program(BOXES_MINGW_OBJDUMP NAMES ${BOXES_MINGW_TRIPLE}-objdump REQUIRED)

set(CMAKE_FIND_ROOT_PATH /usr/${BOXES_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Every program links the compiler's runtime statically, like the DLL, so that
# wine needs nothing but its own system DLLs to run the tests.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# CTest, and gtest_discover_tests, run each .exe through wine. The wrapper
# keeps one wine prefix per build folder in a temporary folder; its first
# argument names the build folder.
get_filename_component(BOXES_WINE_RUN "${CMAKE_CURRENT_LIST_DIR}/../scripts/wine-run" ABSOLUTE)
set(CMAKE_CROSSCOMPILING_EMULATOR "${BOXES_WINE_RUN};${CMAKE_BINARY_DIR}")
