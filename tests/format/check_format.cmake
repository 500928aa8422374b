# cmake -DCLANG_FORMAT=<program> -DSOURCE_DIR=<checkout> -P check_format.cmake
# Runs `clang-format --dry-run --Werror` over every C++ file git tracks; fails on the first
# file that clang-format would change, naming it.
execute_process(
  COMMAND git ls-files -- "*.cpp" "*.hpp"
  WORKING_DIRECTORY ${SOURCE_DIR}
  OUTPUT_VARIABLE files
  RESULT_VARIABLE listed)
if(NOT listed EQUAL 0)
  message(FATAL_ERROR "git ls-files failed in ${SOURCE_DIR}")
endif()
string(REPLACE "\n" ";" files "${files}")
list(FILTER files EXCLUDE REGEX "^$")
list(LENGTH files count)
if(count EQUAL 0)
  message(FATAL_ERROR "no C++ files found under ${SOURCE_DIR}")
endif()
execute_process(
  COMMAND ${CLANG_FORMAT} --dry-run --Werror ${files}
  WORKING_DIRECTORY ${SOURCE_DIR}
  RESULT_VARIABLE formatted)
if(NOT formatted EQUAL 0)
  message(FATAL_ERROR "clang-format would change the files named above; run clang-format -i on them")
endif()
message(STATUS "${count} files as clang-format writes them")
