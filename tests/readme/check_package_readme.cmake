# The package's README.txt, checked as a cram test would, in a folder laid
# out as the package is (the build's dist/ and the examples): every line
# "$ COMMAND", at any indent, is run there by the shell and must end with
# status 0 and print the lines that follow at the same indent, byte for byte.
# And a file shown as "examples/NAME.ini is:" must be, in the indented block
# after it, that example as it stands.
#
#   cmake -DREADME=dist/README.txt -DDIST=dist -DEXAMPLES=examples -DWORK=folder
#         -P check_package_readme.cmake
cmake_minimum_required(VERSION 3.20)

file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}/playground")
file(GLOB dist_files "${DIST}/*")
file(COPY ${dist_files} DESTINATION "${WORK}")
file(COPY "${EXAMPLES}/" DESTINATION "${WORK}/examples" FILES_MATCHING PATTERN "*.ini")
# A build made before the playground was has none: a page of its own stands
# in, with its checksum, so that the README's check of the three still runs.
if(NOT EXISTS "${WORK}/playground/index.html")
    file(WRITE "${WORK}/playground/index.html" "<!doctype html><title>stand-in</title>\n")
    file(SHA256 "${WORK}/playground/index.html" sum)
    file(APPEND "${WORK}/SHA256SUMS" "${sum}  playground/index.html\n")
endif()

file(READ "${README}" text)
string(REPLACE "\r" "" text "${text}")
string(REPLACE "[" "@LB@" text "${text}")
string(REPLACE "]" "@RB@" text "${text}")
string(REPLACE ";" "@SC@" text "${text}")
string(REPLACE "\n" ";" lines "${text}")

set(samples 0)
set(files 0)
set(mode "")        # "" | sample | file
set(indent "")
set(expected "")
set(command "")
set(example "")

function(finish)
    if(mode STREQUAL "sample")
        execute_process(COMMAND sh -c "${command}" WORKING_DIRECTORY "${WORK}"
                        OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE status)
        if(NOT status EQUAL 0 OR NOT out STREQUAL expected)
            file(WRITE "${WORK}/expected.txt" "${expected}")
            file(WRITE "${WORK}/actual.txt" "${out}")
            message(SEND_ERROR "${README}'s command '$ ${command}' ends with status ${status} or prints otherwise "
                               "than the README shows; see ${WORK}/expected.txt and ${WORK}/actual.txt:\n${out}${err}")
        endif()
    elseif(mode STREQUAL "file")
        file(READ "${WORK}/${example}" actual)
        string(REPLACE "\r" "" actual "${actual}")
        if(NOT actual STREQUAL expected)
            message(SEND_ERROR "${README} shows ${example} otherwise than it is:\n${expected}")
        endif()
    endif()
endfunction()

foreach(marked IN LISTS lines)
    string(REPLACE "@LB@" "[" line "${marked}")
    string(REPLACE "@RB@" "]" line "${line}")
    string(REPLACE "@SC@" ";" line "${line}")
    if(NOT mode STREQUAL "")
        string(LENGTH "${indent}" width)
        string(LENGTH "${line}" length)
        set(same OFF)
        if(length GREATER width)
            string(SUBSTRING "${line}" 0 ${width} head)
            if(head STREQUAL indent)
                set(same ON)
            endif()
        endif()
        if(line STREQUAL "" AND mode STREQUAL "file" AND expected STREQUAL "")
            continue()  # the blank line between "is:" and its block
        endif()
        if(same AND NOT line MATCHES "^ *\\$ ")
            string(SUBSTRING "${line}" ${width} -1 rest)
            string(APPEND expected "${rest}\n")
            continue()
        endif()
        finish()
        set(mode "")
    endif()
    if(line MATCHES "^( +)\\$ (.+)$")
        set(indent "${CMAKE_MATCH_1}")
        set(command "${CMAKE_MATCH_2}")
        set(expected "")
        set(mode sample)
        math(EXPR samples "${samples} + 1")
    elseif(line MATCHES "(examples/[^ /]+\\.ini) is:$")
        set(example "${CMAKE_MATCH_1}")
        set(indent "  ")
        set(expected "")
        set(mode file)
        math(EXPR files "${files} + 1")
    endif()
endforeach()
finish()
if(samples EQUAL 0 OR files EQUAL 0)
    message(FATAL_ERROR "${README}: ${samples} command(s) and ${files} example(s) found: "
                        "the pattern and the README have parted")
endif()
message(STATUS "${samples} command(s) and ${files} example(s) of ${README} checked")
