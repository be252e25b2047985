# Checks the Windows DLL's export and import tables: run as
#   cmake -DOBJDUMP=<x86_64-w64-mingw32-objdump> -DMODULE=<boxes.dll> -P check_dll.cmake
# The DLL must be a 64-bit PE image that exports exactly PluginNameQX7 and
# PluginExecQX7, by those undecorated names, and imports only from DLLs that
# every Windows system has: KERNEL32 and the C runtime (msvcrt or the
# api-ms-win-crt set). A runtime DLL of the compiler (libstdc++, libgcc,
# libwinpthread) among the imports would keep the DLL from loading on its own.
execute_process(COMMAND ${OBJDUMP} -p ${MODULE}
    OUTPUT_VARIABLE listing RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "objdump failed on ${MODULE}")
endif()
string(REGEX MATCHALL "[^\n]+" lines "${listing}")

if(NOT listing MATCHES "file format pei-x86-64")
    message(FATAL_ERROR "${MODULE} is not a 64-bit Windows image")
endif()

# The names follow the line "[Ordinal/Name Pointer] Table", one a line as
# "\t[   0] Name", up to the next blank line.
set(exports)
set(in_names FALSE)
set(imports)
foreach(line IN LISTS lines)
    if(line MATCHES "^\\[Ordinal/Name Pointer\\] Table")
        set(in_names TRUE)
    elseif(in_names AND line MATCHES "^[ \t]+\\[ *[0-9]+\\] (.+)$")
        list(APPEND exports "${CMAKE_MATCH_1}")
    elseif(in_names)
        set(in_names FALSE)
    endif()
    if(line MATCHES "DLL Name: (.+)$")
        list(APPEND imports "${CMAKE_MATCH_1}")
    endif()
endforeach()

list(SORT exports)
if(NOT exports STREQUAL "PluginExecQX7;PluginNameQX7")
    message(FATAL_ERROR "exports are [${exports}], want exactly PluginExecQX7 and PluginNameQX7")
endif()

if(NOT imports)
    message(FATAL_ERROR "no import table found in ${MODULE}")
endif()
foreach(dll IN LISTS imports)
    string(TOLOWER "${dll}" name)
    if(NOT name MATCHES "^(kernel32\\.dll|msvcrt\\.dll|api-ms-win-crt-[a-z0-9-]+\\.dll)$")
        message(FATAL_ERROR "${MODULE} imports ${dll}, which is not a system DLL; imports are [${imports}]")
    endif()
endforeach()
message(STATUS "exports [${exports}], imports [${imports}]")
