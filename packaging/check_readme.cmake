# Checks the package's README.txt tells the truth about the package:
#   cmake -DREADME=dist/README.txt -DMODULE=boxes.dll -DHOST=gridhost.exe -DNEWLINE=CRLF
#         [-DPAGE=web/index.html] [-DPROJECT_README=README.md] -P check_readme.cmake
# It lists every file and folder of the package, names the release public
# key that the project's README (PROJECT_README) names, the three files
# SHA256SUMS covers, says that --png needs gnuplot, names in its Playground
# section what each of the page's download buttons saves (the buttons'
# labels, from the page's source PAGE, when given), and ends every line as
# the platform's editors expect: CR LF for Windows (NEWLINE=CRLF), LF
# elsewhere (NEWLINE=LF). scripts/check-package runs it on each package, and
# the tests on each build's README.
cmake_minimum_required(VERSION 3.25)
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
# The release public key: the one the project's README names, on a line of
# its own, so that a user is never sent to a key file beside the download.
if(DEFINED PROJECT_README)
    file(STRINGS ${PROJECT_README} named REGEX "^ *release public key: " LIMIT_COUNT 1)
    string(REGEX REPLACE "^ *release public key: *" "" named "${named}")
    if(named STREQUAL "")
        message(FATAL_ERROR "${PROJECT_README} has no line \"release public key: ...\"")
    endif()
    string(REPLACE "\r" "" lf_text "${text}")
    string(FIND "${lf_text}" "\n     release public key: ${named}\n" at)
    if(at EQUAL -1)
        message(FATAL_ERROR "${README} does not name the release public key that ${PROJECT_README} names, ${named}")
    endif()
endif()

# What the playground saves: every download button of the page, by its
# label, in the README's Playground section (up to the next heading's blank
# lines). A label is matched without regard to case ("Settings file" is "the
# settings file").
if(DEFINED PAGE)
    file(READ ${PAGE} page)
    string(REGEX MATCHALL "<button id=\"download-[^\"]*\"[^>]*>[^<]*</button>" buttons "${page}")
    if(NOT buttons)
        message(FATAL_ERROR "${PAGE} has no download buttons")
    endif()
    string(REPLACE "\r" "" lf_text "${text}")
    string(FIND "${lf_text}" "\nPlayground\n" at)
    if(at EQUAL -1)
        message(FATAL_ERROR "${README} has no Playground section")
    endif()
    string(SUBSTRING "${lf_text}" ${at} -1 section)
    string(FIND "${section}" "\n\n\n" end)
    if(NOT end EQUAL -1)
        string(SUBSTRING "${section}" 0 ${end} section)
    endif()
    string(REGEX REPLACE "[ \t\n]+" " " section "${section}")
    string(TOLOWER "${section}" section)
    foreach(button IN LISTS buttons)
        string(REGEX REPLACE ".*>([^<]*)</button>" "\\1" label "${button}")
        string(STRIP "${label}" label)
        string(TOLOWER "${label}" lower)
        string(FIND "${section}" "${lower}" at)
        if(at EQUAL -1)
            message(FATAL_ERROR "${README}'s Playground section does not say that the page saves \"${label}\"")
        endif()
    endforeach()
endif()

# The line ends, counted in the bytes: file(READ) drops CRs from text. Each
# byte as "-hh", so that a pattern only matches whole bytes; a pattern's
# count is what its removal takes off the length.
file(READ ${README} hex HEX)
string(REGEX REPLACE "(..)" "-\\1" bytes "${hex}")
string(LENGTH "${bytes}" all)
foreach(what lf cr crlf)
    if(what STREQUAL "lf")
        set(pattern "-0a")
    elseif(what STREQUAL "cr")
        set(pattern "-0d")
    else()
        set(pattern "-0d-0a")
    endif()
    string(REPLACE "${pattern}" "" left "${bytes}")
    string(LENGTH "${left}" remaining)
    string(LENGTH "${pattern}" width)
    math(EXPR ${what} "(${all} - ${remaining}) / ${width}")
endforeach()
if(NEWLINE STREQUAL "CRLF" AND NOT (crlf EQUAL lf AND cr EQUAL lf))
    message(FATAL_ERROR "${README} has ${lf} line ends, of which ${crlf} are CR LF, and ${cr} CRs")
elseif(NEWLINE STREQUAL "LF" AND NOT cr EQUAL 0)
    message(FATAL_ERROR "${README} has ${cr} CRs")
endif()
