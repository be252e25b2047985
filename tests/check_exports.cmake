# Checks that a Linux module exports exactly the two entry points: run as
#   cmake -DNM=<nm> -DMODULE=<boxes.so> -P check_exports.cmake
execute_process(COMMAND ${NM} -D --defined-only ${MODULE}
    OUTPUT_VARIABLE listing RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "nm failed on ${MODULE}")
endif()
string(REGEX MATCHALL "[^\n]+" lines "${listing}")
set(names)
foreach(line IN LISTS lines)
    string(REGEX REPLACE "^.* " "" name "${line}")
    list(APPEND names ${name})
endforeach()
list(SORT names)
if(NOT names STREQUAL "PluginExecQX7;PluginNameQX7")
    message(FATAL_ERROR "exported symbols are [${names}], want exactly PluginExecQX7 and PluginNameQX7")
endif()
