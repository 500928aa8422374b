# nlohmann/json for the cross build. The library is header-only, but its CMake package sits in
# the build machine's /usr, and putting /usr/include on a Windows compiler's path would let any
# Linux header slip in. The headers are copied alone into the build folder instead.
set(DORNAVIK_JSON_INCLUDE_SOURCE "/usr/include/nlohmann" CACHE PATH "Folder holding nlohmann/json.hpp")
if(NOT EXISTS ${DORNAVIK_JSON_INCLUDE_SOURCE}/json.hpp)
  message(FATAL_ERROR "nlohmann/json not found at ${DORNAVIK_JSON_INCLUDE_SOURCE} (Debian: nlohmann-json3-dev; "
                      "elsewhere set DORNAVIK_JSON_INCLUDE_SOURCE to the folder holding json.hpp)")
endif()
set(_json_copy ${CMAKE_BINARY_DIR}/deps/include)
file(COPY ${DORNAVIK_JSON_INCLUDE_SOURCE}/ DESTINATION ${_json_copy}/nlohmann)
add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
target_include_directories(nlohmann_json::nlohmann_json SYSTEM INTERFACE ${_json_copy})
