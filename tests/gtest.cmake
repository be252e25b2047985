# GoogleTest for the tests: Debian's installed package for a native build; for
# a cross build, the sources Debian ships in /usr/src/googletest (package
# googletest), compiled with the same toolchain. Either way the targets
# GTest::gtest and GTest::gtest_main exist.
if(NOT CMAKE_CROSSCOMPILING)
    find_package(GTest REQUIRED)
    return()
endif()

set(BOXES_GTEST_SOURCE_DIR "/usr/src/googletest" CACHE PATH "GoogleTest sources for the cross build")
if(NOT EXISTS "${BOXES_GTEST_SOURCE_DIR}/googletest/CMakeLists.txt")
    message(FATAL_ERROR "GoogleTest sources not found in ${BOXES_GTEST_SOURCE_DIR}; install Debian's googletest package")
endif()

# Only the test framework itself: no mocking library, nothing installed, no
# GoogleTest's own tests.
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(gtest_build_tests OFF CACHE BOOL "" FORCE)
set(gtest_build_samples OFF CACHE BOOL "" FORCE)
set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
set(BUILD_SHARED_LIBS OFF)
add_subdirectory("${BOXES_GTEST_SOURCE_DIR}/googletest" "${CMAKE_BINARY_DIR}/googletest" EXCLUDE_FROM_ALL SYSTEM)
# GoogleTest 1.11 and later name their targets GTest::gtest and
# GTest::gtest_main themselves; older sources get the names here.
if(NOT TARGET GTest::gtest)
    add_library(GTest::gtest ALIAS gtest)
    add_library(GTest::gtest_main ALIAS gtest_main)
endif()
