# Checks the package's README.txt tells the truth about the package:
#   cmake -DREADME=dist/README.txt -DMODULE=boxes.dll -DHOST=gridhost.exe -DNEWLINE=CRLF -P check_readme.cmake
# It lists every file and folder of the package, names the three files
# SHA256SUMS covers, says that --png needs gnuplot, and ends every line as
# the platform's editors expect: CR LF for Windows (NEWLINE=CRLF), LF
# elsewhere (NEWLINE=LF). scripts/check-package runs it on each package, and
# the tests on each build's README.
foreach(var README MODULE HOST NEWLINE)
    if(NOT DEFINED ${var})
        message(FATAL_ERROR "check_readme.cmake needs -D${var}=...")
    endif()
endforeach()
file(READ ${README} text)
foreach(entry ${MODULE} ${HOST} playground/ SHA256SUMS examples/ README.txt LICENSE CHANGELOG.md)
    string(FIND "${text}" "\n  ${entry} " at)
    if(at EQUAL -1)
        message(FATAL_ERROR "${README} does not list ${entry} among its files")
    endif()
endforeach()
foreach(words "checksums of the three: ${MODULE}, ${HOST}, playground/index.html" "--png draws a picture with gnuplot")
    string(FIND "${text}" "${words}" at)
    if(at EQUAL -1)
        message(FATAL_ERROR "${README} does not say \"${words}\"")
    endif()
endforeach()
# Lines that end otherwise than the platform's way: LF without CR before it
# for CRLF, any CR for LF.
if(NEWLINE STREQUAL "CRLF")
    string(REGEX MATCH "(^|[^\r])\n" bare "${text}")
    if(bare)
        message(FATAL_ERROR "${README} has a line that does not end in CR LF")
    endif()
else()
    string(FIND "${text}" "\r" at)
    if(NOT at EQUAL -1)
        message(FATAL_ERROR "${README} has a CR")
    endif()
endif()
