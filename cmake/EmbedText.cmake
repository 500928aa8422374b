# Turns text files into a C++ source holding them as string_view constants, so the
# bridge scripts stay real .js files that can be read, linted and tested on their own.
#   dornavik_embed_text(TARGET <target> NAMESPACE <ns> HEADER <name.hpp> FILES <sym>=<path> ...)
function(dornavik_embed_text)
  cmake_parse_arguments(E "" "TARGET;NAMESPACE;HEADER" "FILES" ${ARGN})
  set(out_dir ${CMAKE_CURRENT_BINARY_DIR}/embedded)
  get_filename_component(stem ${E_HEADER} NAME_WE)
  set(hpp ${out_dir}/${E_HEADER})
  set(cpp ${out_dir}/${stem}.cpp)
  set(pairs "")
  set(deps "")
  foreach(entry IN LISTS E_FILES)
    string(REPLACE "=" ";" kv ${entry})
    list(GET kv 0 sym)
    list(GET kv 1 path)
    get_filename_component(abs ${path} ABSOLUTE)
    list(APPEND pairs "${sym}=${abs}")
    list(APPEND deps ${abs})
  endforeach()
  add_custom_command(
    OUTPUT ${hpp} ${cpp}
    COMMAND ${CMAKE_COMMAND} -DNAMESPACE=${E_NAMESPACE} -DHPP=${hpp} -DCPP=${cpp} "-DPAIRS=${pairs}"
            -P ${PROJECT_SOURCE_DIR}/cmake/EmbedTextRun.cmake
    DEPENDS ${deps} ${PROJECT_SOURCE_DIR}/cmake/EmbedTextRun.cmake
    COMMENT "Embedding ${E_HEADER}"
    VERBATIM)
  target_sources(${E_TARGET} PRIVATE ${cpp})
  target_include_directories(${E_TARGET} PRIVATE ${out_dir})
endfunction()
