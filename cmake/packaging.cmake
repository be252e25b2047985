# The release packages, made by CPack from the build (cpack --preset linux or
# cpack --preset windows, after the preset's build):
#   boxes-<version>-win64.zip / boxes-<version>-linux-x86_64.tar.gz
#       the stripped module and gridhost, README.txt, LICENSE, CHANGELOG.md,
#       examples/*.ini, the playground (playground/index.html) and SHA256SUMS
#       of the two binaries and the page;
#   the same name with -debug
#       the binaries' debug information, <binary>.debug for each.
# Each stripped binary names its debug file in a .gnu_debuglink section, with
# the debug file's checksum, so that a debugger given both finds the symbols
# and lines of a crash. Unpacked over the same folder, the debug package puts
# each debug file beside its binary, where debuggers look first.
#
# The stripped binaries, their debug files and SHA256SUMS are made by the
# build (target boxes_dist, part of every build) in dist/ and dist-debug/, so
# that CPack only copies files and a reproducibility check can compare them.

if(NOT CMAKE_OBJCOPY OR NOT CMAKE_STRIP)
    message(FATAL_ERROR "objcopy and strip for the target are needed for the packages")
endif()

set(boxes_dist_dir ${PROJECT_BINARY_DIR}/dist)
set(boxes_dist_debug_dir ${PROJECT_BINARY_DIR}/dist-debug)
set(boxes_module_name boxes${CMAKE_SHARED_MODULE_SUFFIX})
set(boxes_host_name gridhost${CMAKE_EXECUTABLE_SUFFIX})

set(boxes_dist_files)
foreach(target boxes gridhost)
    if(target STREQUAL "boxes")
        set(name ${boxes_module_name})
    else()
        set(name ${boxes_host_name})
    endif()
    # The debug file first, from the unstripped binary; then the stripped copy,
    # which gets the link to it. objcopy and strip write a PE file's header
    # anew, with the current time unless SOURCE_DATE_EPOCH says otherwise: 0,
    # as the linker leaves it.
    set(tool ${CMAKE_COMMAND} -E env SOURCE_DATE_EPOCH=0)
    add_custom_command(
        OUTPUT ${boxes_dist_dir}/${name} ${boxes_dist_debug_dir}/${name}.debug
        COMMAND ${CMAKE_COMMAND} -E make_directory ${boxes_dist_dir} ${boxes_dist_debug_dir}
        COMMAND ${tool} ${CMAKE_OBJCOPY} --only-keep-debug $<TARGET_FILE:${target}>
                ${boxes_dist_debug_dir}/${name}.debug
        COMMAND ${tool} ${CMAKE_STRIP} --strip-all -o ${boxes_dist_dir}/${name} $<TARGET_FILE:${target}>
        COMMAND ${tool} ${CMAKE_OBJCOPY} --add-gnu-debuglink=${boxes_dist_debug_dir}/${name}.debug
                ${boxes_dist_dir}/${name}
        DEPENDS ${target}
        COMMENT "Stripping ${name}, its debug information into ${name}.debug"
        VERBATIM)
    list(APPEND boxes_dist_files ${boxes_dist_dir}/${name} ${boxes_dist_debug_dir}/${name}.debug)
endforeach()
# The playground, as scripts/playground --build leaves it: one page with
# everything inlined, the same in both packages. It is built apart (it needs
# the wasm toolchain and node), so the build takes it when it is there when
# the build is configured; cpack and scripts/check-package refuse packages
# without it.
set(BOXES_PLAYGROUND_DIR ${PROJECT_SOURCE_DIR}/build/playground CACHE PATH
    "The built playground the packages take (scripts/playground --build)")
set(boxes_playground_files)
if(EXISTS ${BOXES_PLAYGROUND_DIR}/index.html)
    set(boxes_playground_files playground/index.html)
    add_custom_command(
        OUTPUT ${boxes_dist_dir}/playground/index.html
        COMMAND ${CMAKE_COMMAND} -E make_directory ${boxes_dist_dir}/playground
        COMMAND ${CMAKE_COMMAND} -E copy ${BOXES_PLAYGROUND_DIR}/index.html ${boxes_dist_dir}/playground/index.html
        DEPENDS ${BOXES_PLAYGROUND_DIR}/index.html
        COMMENT "The playground, for the packages"
        VERBATIM)
    list(APPEND boxes_dist_files ${boxes_dist_dir}/playground/index.html)
    install(FILES ${boxes_dist_dir}/playground/index.html DESTINATION playground COMPONENT runtime)
else()
    # Only for those who ask: a build for the examples or the tests needs no
    # playground, and making a package without it fails
    # (packaging/cpack_prepare.cmake).
    message(VERBOSE "No playground in ${BOXES_PLAYGROUND_DIR}: cpack will refuse to make packages. "
                    "Run scripts/playground --build, then configure again.")
endif()
set(boxes_sums ${boxes_module_name} ${boxes_host_name} ${boxes_playground_files})
list(TRANSFORM boxes_playground_files PREPEND ${boxes_dist_dir}/ OUTPUT_VARIABLE boxes_playground_paths)
string(REPLACE ";" "," boxes_sums "${boxes_sums}")
add_custom_command(
    OUTPUT ${boxes_dist_dir}/SHA256SUMS
    COMMAND ${CMAKE_COMMAND} -DDIR=${boxes_dist_dir} -DFILES=${boxes_sums}
            -P ${PROJECT_SOURCE_DIR}/cmake/sha256sums.cmake
    DEPENDS ${boxes_dist_dir}/${boxes_module_name} ${boxes_dist_dir}/${boxes_host_name} ${boxes_playground_paths}
            ${PROJECT_SOURCE_DIR}/cmake/sha256sums.cmake
    COMMENT "Checksums of the stripped binaries"
    VERBATIM)
add_custom_target(boxes_dist ALL DEPENDS ${boxes_dist_files} ${boxes_dist_dir}/SHA256SUMS)

# The README for users, with the file names, version and commands of this
# build's platform.
set(BOXES_MODULE_FILE ${boxes_module_name})
set(BOXES_HOST_FILE ${boxes_host_name})
string(LENGTH "Boxes ${PROJECT_VERSION}" length)
string(REPEAT "=" ${length} BOXES_README_RULE)
foreach(what MODULE HOST)
    string(LENGTH "${BOXES_${what}_FILE}" length)
    math(EXPR length "15 - ${length}")
    string(REPEAT " " ${length} BOXES_README_PAD_${what})
endforeach()
# The files SHA256SUMS lists, as the README names them.
set(BOXES_README_SUMS ${boxes_module_name} ${boxes_host_name} playground/index.html)
string(REPLACE ";" ", " BOXES_README_SUMS "${BOXES_README_SUMS}")
# The release public key, as the project's README names it
# (packaging/check-release-key holds a signed release to the same line).
file(STRINGS ${PROJECT_SOURCE_DIR}/README.md boxes_key_line REGEX "^ *release public key: " LIMIT_COUNT 1)
string(REGEX REPLACE "^ *release public key: *" "" BOXES_RELEASE_PUBLIC_KEY "${boxes_key_line}")
if(BOXES_RELEASE_PUBLIC_KEY STREQUAL "" OR BOXES_RELEASE_PUBLIC_KEY STREQUAL "none yet")
    set(BOXES_RELEASE_PUBLIC_KEY "none yet")
    set(BOXES_README_SIGNATURE
"   While it says \"none yet\", releases are not signed: an unsigned release
   has UNSIGNED.txt beside its packages, which says so, and SHA256SUMS shows
   only that a download is whole, not who made it.")
else()
    set(BOXES_README_SIGNATURE
"   With minisign, in the download's folder, the signature must verify and
   the package's line must say OK:
     minisign -Vm SHA256SUMS -P ${BOXES_RELEASE_PUBLIC_KEY}
     sha256sum --ignore-missing -c SHA256SUMS")
endif()
if(WIN32)
    set(BOXES_README_PROMPT "> ")
    set(BOXES_README_RUN_HOST ${boxes_host_name})
    set(BOXES_README_RUN_MODULE ${boxes_module_name})
    set(BOXES_README_EXAMPLE "examples\\level-3-smooth.ini")
    set(BOXES_README_VERSION_LINE "  version   ${BOXES_FILE_VERSION}\n")
    set(BOXES_README_CHECKSUM
"   In PowerShell, in this folder:
     Get-FileHash -Algorithm SHA256 ${boxes_module_name}, ${boxes_host_name}, playground\\index.html
   or in a command prompt, one file at a time:
     certutil -hashfile ${boxes_module_name} SHA256
   A signed release's ${boxes_module_name} and ${boxes_host_name} carry an Authenticode
   signature: their Properties show it under Digital Signatures, and
   Get-AuthenticodeSignature ${boxes_module_name} in PowerShell says Valid.")
    set(BOXES_README_GNUPLOT
"install gnuplot for Windows and put its bin folder on PATH, or name
gnuplot.exe with --gnuplot.")
    set(BOXES_README_NEEDS
"   It is one self-contained file that needs only KERNEL32.dll and msvcrt.dll,
   which every Windows has, and 64-bit Windows Vista or later (Windows NT
   6.0), as gridhost.exe does. Its properties (Details) show its version,
   ${BOXES_FILE_VERSION}.")
else()
    set(BOXES_README_PROMPT "$ ")
    set(BOXES_README_RUN_HOST ./${boxes_host_name})
    set(BOXES_README_RUN_MODULE ./${boxes_module_name})
    set(BOXES_README_EXAMPLE examples/level-3-smooth.ini)
    set(BOXES_README_VERSION_LINE "")
    set(BOXES_README_CHECKSUM
"   In this folder:
     $ sha256sum -c SHA256SUMS
     ${boxes_module_name}: OK
     ${boxes_host_name}: OK
     playground/index.html: OK")
    set(BOXES_README_NEEDS
"   It is one file that needs only the system's C and C++ libraries:
   ${boxes_module_name} needs glibc 2.33 or later; ${boxes_host_name} needs glibc 2.34 or later
   and GLIBCXX_3.4.29 (the C++ library of GCC 11) or later, as Debian 12,
   Ubuntu 22.04, Fedora 35 and RHEL 9 have.")
    set(BOXES_README_GNUPLOT
"install it from the system's packages (e.g. Debian's gnuplot-nox), or name
it with --gnuplot.")
endif()
# Windows' own editors expect CR LF line ends; elsewhere LF. The values
# filled in hold line ends of their own, so the line ends are set on the
# filled text as a whole (configure_file's NEWLINE_STYLE sets only the
# template's).
if(WIN32)
    set(boxes_readme_newlines CRLF)
else()
    set(boxes_readme_newlines LF)
endif()
configure_file(${PROJECT_SOURCE_DIR}/packaging/README.txt.in ${PROJECT_BINARY_DIR}/README.txt.filled @ONLY)
file(READ ${PROJECT_BINARY_DIR}/README.txt.filled boxes_readme)
file(CONFIGURE OUTPUT ${boxes_dist_dir}/README.txt CONTENT "${boxes_readme}" @ONLY
    NEWLINE_STYLE ${boxes_readme_newlines})

# The README against the package it describes, as one of the tests; the
# release check (scripts/check-package) runs the same script on each package.
if(BOXES_BUILD_TESTS)
    add_test(NAME PackageReadme.TellsTheTruth
        COMMAND ${CMAKE_COMMAND} -DREADME=${boxes_dist_dir}/README.txt -DMODULE=${boxes_module_name}
                -DHOST=${boxes_host_name} -DNEWLINE=${boxes_readme_newlines}
                -DPAGE=${PROJECT_SOURCE_DIR}/web/index.html -DPROJECT_README=${PROJECT_SOURCE_DIR}/README.md
                -P ${PROJECT_SOURCE_DIR}/packaging/check_readme.cmake)
endif()

install(PROGRAMS ${boxes_dist_dir}/${boxes_module_name} ${boxes_dist_dir}/${boxes_host_name}
    DESTINATION . COMPONENT runtime)
install(FILES
        ${boxes_dist_dir}/SHA256SUMS
        ${boxes_dist_dir}/README.txt
        ${PROJECT_SOURCE_DIR}/LICENSE
        ${PROJECT_SOURCE_DIR}/CHANGELOG.md
    DESTINATION . COMPONENT runtime)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/examples/
    DESTINATION examples COMPONENT runtime
    FILES_MATCHING PATTERN "*.ini")
install(FILES
        ${boxes_dist_debug_dir}/${boxes_module_name}.debug
        ${boxes_dist_debug_dir}/${boxes_host_name}.debug
    DESTINATION . COMPONENT debug)

if(WIN32)
    set(boxes_package_system win64)
    set(CPACK_GENERATOR ZIP)
else()
    set(boxes_package_system linux-${CMAKE_SYSTEM_PROCESSOR})
    set(CPACK_GENERATOR TGZ)
endif()
set(CPACK_PACKAGE_NAME boxes)
set(CPACK_PACKAGE_VENDOR "the boxes authors")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Plug-in module that fills a 3D host's point grid with boxes and tiles")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGE_FILE_NAME boxes-${PROJECT_VERSION}-${boxes_package_system})
set(CPACK_ARCHIVE_COMPONENT_INSTALL ON)
set(CPACK_COMPONENT_INCLUDE_TOPLEVEL_DIRECTORY ON)
set(CPACK_COMPONENTS_ALL runtime debug)
set(CPACK_ARCHIVE_RUNTIME_FILE_NAME ${CPACK_PACKAGE_FILE_NAME})
set(CPACK_ARCHIVE_DEBUG_FILE_NAME ${CPACK_PACKAGE_FILE_NAME}-debug)
set(CPACK_VERBATIM_VARIABLES ON)
# Before packing: no package without the playground, and the Windows binaries
# Authenticode-signed when the environment names a key (packaging/sign).
set(CPACK_BOXES_SOURCE_DIR ${PROJECT_SOURCE_DIR})
set(CPACK_BOXES_PLAYGROUND_DIR ${BOXES_PLAYGROUND_DIR})
if(WIN32)
    set(CPACK_BOXES_SIGNED ${boxes_module_name} ${boxes_host_name})
endif()
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/packaging/cpack_prepare.cmake)
include(CPack)
