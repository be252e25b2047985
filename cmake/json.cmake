# JSON: Debian's header-only library. A cross build cannot take the build
# machine's /usr/include as a whole (its C library headers would shadow the
# target's), so it gets a folder holding only the library's own headers.
add_library(boxes_json INTERFACE)
if(CMAKE_CROSSCOMPILING)
    find_path(BOXES_JSON_INCLUDE nlohmann/json.hpp PATHS /usr/include NO_CMAKE_FIND_ROOT_PATH REQUIRED)
    set(json_only ${PROJECT_BINARY_DIR}/json-include)
    file(MAKE_DIRECTORY ${json_only})
    file(CREATE_LINK ${BOXES_JSON_INCLUDE}/nlohmann ${json_only}/nlohmann SYMBOLIC)
    target_include_directories(boxes_json SYSTEM INTERFACE ${json_only})
else()
    find_package(nlohmann_json 3.10 REQUIRED)
    target_link_libraries(boxes_json INTERFACE nlohmann_json::nlohmann_json)
endif()
