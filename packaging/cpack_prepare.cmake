# Run by CPack after it has put the package's files in its staging folder and
# before it packs them:
#  - it refuses to make a package without the playground, which the build
#    takes only when it was built before the build was configured;
#  - for the Windows packages, when the environment names an Authenticode key
#    (packaging/sign), it signs boxes.dll and gridhost.exe there and writes
#    the package's SHA256SUMS again, over the signed files. The build's own
#    dist/ keeps the unsigned binaries, which the reproducibility check
#    compares.
set(dir ${CPACK_TEMPORARY_DIRECTORY}/runtime/${CPACK_PACKAGE_FILE_NAME})
# The build takes the playground only if it was there when the build was
# configured: a playground built since is there, but not in the package, and
# the message must say which of the two is the case.
if(NOT EXISTS ${dir}/playground/index.html)
    if(EXISTS ${CPACK_BOXES_PLAYGROUND_DIR}/index.html)
        message(FATAL_ERROR "The playground in ${CPACK_BOXES_PLAYGROUND_DIR} was built after this build was "
                            "configured, so the build did not take it and the package would lack it: "
                            "configure and build again (cmake --preset PRESET, cmake --build --preset PRESET).")
    endif()
    message(FATAL_ERROR "No playground in ${CPACK_BOXES_PLAYGROUND_DIR}, so the package would lack it: "
                        "run scripts/playground --build, then configure and build again.")
endif()
if(NOT CPACK_BOXES_SIGNED)
    return()
endif()
execute_process(COMMAND ${CPACK_BOXES_SOURCE_DIR}/packaging/sign configured authenticode
    RESULT_VARIABLE configured)
if(NOT configured EQUAL 0)
    return()
endif()
set(binaries)
foreach(name IN LISTS CPACK_BOXES_SIGNED)
    if(NOT EXISTS ${dir}/${name})
        message(FATAL_ERROR "no ${name} in ${dir} to sign")
    endif()
    list(APPEND binaries ${dir}/${name})
endforeach()
execute_process(COMMAND ${CPACK_BOXES_SOURCE_DIR}/packaging/sign authenticode ${binaries}
    RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "the Windows binaries could not be signed")
endif()
# SHA256SUMS over the same files as the build's, now signed.
file(STRINGS ${dir}/SHA256SUMS lines)
set(names)
foreach(line IN LISTS lines)
    string(REGEX REPLACE "^[0-9a-f]+  " "" name "${line}")
    list(APPEND names "${name}")
endforeach()
set(DIR ${dir})
string(REPLACE ";" "," FILES "${names}")
include(${CPACK_BOXES_SOURCE_DIR}/cmake/sha256sums.cmake)
