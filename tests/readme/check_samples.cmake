# A document's samples, checked as a cram test would: every "    $ gridhost
# ..." line of README (the README or a page of docs/) is run in a folder of its own, with each file the README
# shows just before it ("A file `NAME`:" and its block) written out, and
# what it prints must be the indented lines that follow, byte for byte. A
# changed message then fails here until the document follows it. With
# PICTURES, each examples/NAME.ini (in EXAMPLES) must have its picture
# PICTURES/NAME.png, as gridhost draws it now.
#
#   cmake -DREADME=README.md -DGRIDHOST=path -DMODULE=path -DWORK=folder
#         [-DPICTURES=docs/examples -DEXAMPLES=examples] -P check_samples.cmake
cmake_minimum_required(VERSION 3.20)

file(READ "${README}" text)
# A list holds square brackets and semicolons badly: they travel as marks.
string(REPLACE "[" "@LB@" text "${text}")
string(REPLACE "]" "@RB@" text "${text}")
string(REPLACE ";" "@SC@" text "${text}")
string(REPLACE "\n" ";" lines "${text}")

file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}/build/linux")
file(CREATE_LINK "${MODULE}" "${WORK}/build/linux/boxes.so" SYMBOLIC)

set(samples 0)
set(failures 0)
set(file_name "")
set(in_file OFF)
set(file_text "")
set(in_sample OFF)
set(expected "")
set(command "")

function(run_sample command expected)
    string(REGEX REPLACE "^gridhost " "" args "${command}")
    separate_arguments(args UNIX_COMMAND "${args}")
    execute_process(COMMAND "${GRIDHOST}" ${args} WORKING_DIRECTORY "${WORK}"
                    OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE status)
    if(NOT out STREQUAL expected)
        file(WRITE "${WORK}/expected.txt" "${expected}")
        file(WRITE "${WORK}/actual.txt" "${out}")
        message(SEND_ERROR "${README}'s sample '$ ${command}' prints otherwise than it shows "
                           "(status ${status}); see ${WORK}/expected.txt and ${WORK}/actual.txt:\n${out}${err}")
    endif()
endfunction()

foreach(marked IN LISTS lines)
    string(REPLACE "@LB@" "[" line "${marked}")
    string(REPLACE "@RB@" "]" line "${line}")
    string(REPLACE "@SC@" ";" line "${line}")
    if(in_sample)
        if(line MATCHES "^    (.*)$")
            string(APPEND expected "${CMAKE_MATCH_1}\n")
            continue()
        endif()
        run_sample("${command}" "${expected}")
        set(in_sample OFF)
    endif()
    if(in_file)
        if(line MATCHES "^```")
            file(WRITE "${WORK}/${file_name}" "${file_text}")
            set(in_file OFF)
        else()
            string(APPEND file_text "${line}\n")
        endif()
        continue()
    endif()
    if(line MATCHES "^A file `([^`/]+)`:$")
        set(file_name "${CMAKE_MATCH_1}")
    elseif(line MATCHES "^```" AND NOT file_name STREQUAL "")
        set(in_file ON)
        set(file_text "")
    elseif(line MATCHES "^    \\$ (gridhost .*)$")
        set(command "${CMAKE_MATCH_1}")
        set(expected "")
        set(in_sample ON)
        math(EXPR samples "${samples} + 1")
        set(file_name "")
    endif()
endforeach()
if(in_sample)
    run_sample("${command}" "${expected}")
endif()
if(samples EQUAL 0)
    message(FATAL_ERROR "no sample found in ${README}: the pattern and the document have parted")
endif()
message(STATUS "${samples} sample(s) of ${README} checked")

# The pictures of the examples are gridhost's own, as it draws them now
# (scripts/docs-pictures makes them).
if(DEFINED PICTURES)
    file(GLOB examples RELATIVE "${EXAMPLES}" "${EXAMPLES}/*.ini")
    if(NOT examples)
        message(FATAL_ERROR "no example in ${EXAMPLES}")
    endif()
    foreach(example IN LISTS examples)
        string(REGEX REPLACE "\\.ini$" "" name "${example}")
        execute_process(COMMAND "${GRIDHOST}" --png "${WORK}/${name}.png" build/linux/boxes.so "${EXAMPLES}/${example}"
                        WORKING_DIRECTORY "${WORK}" OUTPUT_QUIET RESULT_VARIABLE status)
        execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files "${WORK}/${name}.png" "${PICTURES}/${name}.png"
                        RESULT_VARIABLE differs)
        if(NOT status EQUAL 0 OR NOT differs EQUAL 0)
            message(SEND_ERROR "${PICTURES}/${name}.png is not gridhost's picture of ${example} as drawn now "
                               "(status ${status}): run scripts/docs-pictures")
        endif()
    endforeach()
endif()
