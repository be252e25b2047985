# Whether a document lists every row of the contract's tables, read from
# `gridhost --schema`: a key, an option, an output, a shape kind or an exit
# status that the code has and the document lacks fails the check, naming it.
#
#   cmake -DGRIDHOST=path -DFILE=doc -DSTYLE=markdown|text|dictionary
#         -DTABLES=keys,options,outputs,kinds,exits -P check_tables.cmake
#
# How a row counts as listed, by STYLE:
#   markdown    on a table row (a line starting with "|"): a key, option,
#               output or kind as a whole word, an exit status as the
#               row's first cell ("| 2 |" or "| `2` |")
#   text        the same anywhere on a line, an exit status as a line's
#               first word ("  2  bad command line")
#   dictionary  a fuzzer's token line: the section as "[Setup]" and each key
#               as "Key=" (only TABLES=keys means anything here)
# Instead of GRIDHOST, SCHEMA may name a file holding the document.
cmake_minimum_required(VERSION 3.20)

foreach(needed FILE STYLE TABLES)
    if(NOT DEFINED ${needed})
        message(FATAL_ERROR "check_tables: ${needed} is not given")
    endif()
endforeach()
if(DEFINED SCHEMA)
    file(READ "${SCHEMA}" schema)
else()
    execute_process(COMMAND "${GRIDHOST}" --schema OUTPUT_VARIABLE schema RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
        message(FATAL_ERROR "check_tables: ${GRIDHOST} --schema exited with ${status}")
    endif()
endif()
if(NOT EXISTS "${FILE}")
    message(FATAL_ERROR "check_tables: ${FILE} does not exist")
endif()
if(NOT STYLE MATCHES "^(markdown|text|dictionary)$")
    message(FATAL_ERROR "check_tables: STYLE is markdown, text or dictionary, not '${STYLE}'")
endif()

# The lines a row may stand on. A list holds semicolons and brackets badly:
# they travel as marks, which no name contains.
file(READ "${FILE}" text)
string(REPLACE "[" "@LB@" text "${text}")
string(REPLACE "]" "@RB@" text "${text}")
string(REPLACE ";" "@SC@" text "${text}")
string(REPLACE "\r" "" text "${text}")
string(REPLACE "\n" ";" lines "${text}")
if(STYLE STREQUAL "markdown")
    list(FILTER lines INCLUDE REGEX "^[ \t]*\\|")
endif()

# The regular expression of `name` as a whole word: not inside a longer key,
# option or file name.
function(word_pattern name out)
    string(REGEX REPLACE "([][.*+?^$()|\\\\])" "\\\\\\1" quoted "${name}")
    set(${out} "(^|[^A-Za-z0-9_-])${quoted}([^A-Za-z0-9_-]|$)" PARENT_SCOPE)
endfunction()

set(missing "")
function(need what name pattern)
    foreach(line IN LISTS lines)
        if(line MATCHES "${pattern}")
            return()
        endif()
    endforeach()
    set(missing "${missing}\n  ${what} ${name}" PARENT_SCOPE)
endfunction()

# Each table as {its member in the schema, the member naming a row, its word}.
set(table_keys settings name "settings key")
set(table_options options name "option")
set(table_outputs outputs option "output")
set(table_kinds kinds name "shape kind")
set(table_exits exit_statuses status "exit status")

string(REPLACE "," ";" tables "${TABLES}")
foreach(table IN LISTS tables)
    if(NOT DEFINED table_${table})
        message(FATAL_ERROR "check_tables: no table '${table}' (keys, options, outputs, kinds, exits)")
    endif()
    list(GET table_${table} 0 member)
    list(GET table_${table} 1 field)
    list(GET table_${table} 2 what)
    if(STYLE STREQUAL "dictionary")
        if(NOT table STREQUAL "keys")
            message(FATAL_ERROR "check_tables: a dictionary holds keys only, not ${table}")
        endif()
        string(JSON section GET "${schema}" section)
        need("section" "[${section}]" "^\"@LB@${section}@RB@\"$")
    endif()
    string(JSON count LENGTH "${schema}" ${member})
    math(EXPR last "${count} - 1")
    foreach(i RANGE ${last})
        string(JSON name GET "${schema}" ${member} ${i} ${field})
        if(STYLE STREQUAL "dictionary")
            need("${what}" "${name}" "^\"${name}=\"$")
        elseif(table STREQUAL "exits" AND STYLE STREQUAL "markdown")
            need("${what}" "${name}" "^[ \t]*\\|[ \t]*`?${name}`?[ \t]*\\|")
        elseif(table STREQUAL "exits")
            need("${what}" "${name}" "^[ \t]*${name}[ \t]")
        else()
            word_pattern("${name}" pattern)
            need("${what}" "${name}" "${pattern}")
        endif()
    endforeach()
endforeach()

if(NOT missing STREQUAL "")
    message(FATAL_ERROR "${FILE} lacks what the code's tables hold:${missing}\n"
        "(each must be listed as ${STYLE} style asks: see tests/readme/check_tables.cmake)")
endif()
