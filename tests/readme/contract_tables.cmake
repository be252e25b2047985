# boxes_check_tables: a test that a document lists every row of the code's
# tables, so that a new settings key, option, output, shape kind or exit
# status fails the tests until the document has it too. One line a document:
#
#   boxes_check_tables(<test name> <file> <style> <table>...)
#
#   <style>   markdown    rows of a table ("| `--rows N` | ... |")
#             text        anywhere on a line, an exit status as a line's first
#                         word (a plain-text README)
#             dictionary  a fuzzer's dictionary: "[Setup]" and "Key=" lines
#   <table>   keys, options, outputs, kinds, exits (any of them)
#
# e.g. boxes_check_tables(readme_tables ${PROJECT_SOURCE_DIR}/README.md markdown keys options outputs exits)
# check_tables.cmake states exactly what counts as listed. The tables are
# read from the built gridhost's --schema, so the test needs a native build.
function(boxes_check_tables name file style)
    if(WIN32 OR CMAKE_CROSSCOMPILING)
        return()
    endif()
    list(JOIN ARGN "," tables)
    if(tables STREQUAL "")
        message(FATAL_ERROR "boxes_check_tables(${name}): name at least one table")
    endif()
    add_test(NAME ${name}
        COMMAND ${CMAKE_COMMAND} -DGRIDHOST=$<TARGET_FILE:gridhost> -DFILE=${file} -DSTYLE=${style}
                -DTABLES=${tables} -P ${PROJECT_SOURCE_DIR}/tests/readme/check_tables.cmake)
endfunction()
