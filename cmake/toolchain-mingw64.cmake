# Cross build for 64-bit Windows with Debian's mingw-w64 (the posix-thread g++, whose libstdc++
# has std::thread). The executable is linked statically, so it needs no mingw DLL beside it.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_SYSTEM_VERSION 6.0)

set(DORNAVIK_MINGW_TRIPLET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${DORNAVIK_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${DORNAVIK_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${DORNAVIK_MINGW_TRIPLET}-windres)

# Only the mingw-w64 tree is searched for headers, libraries and packages: a header of the build
# machine (/usr/include) must never leak into a Windows object.
set(CMAKE_FIND_ROOT_PATH /usr/${DORNAVIK_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Tests built for Windows run under Wine on the build machine.
find_program(DORNAVIK_WINE wine)
if(DORNAVIK_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${DORNAVIK_WINE})
endif()

# Windows 6.0 in the image header for the system and the subsystem (the linker's default is 5.2);
# no timestamp in the header and no build-machine paths in the objects, so that two clean builds
# of the same sources give the same bytes.
get_filename_component(_dornavik_source_dir "${CMAKE_CURRENT_LIST_DIR}/.." ABSOLUTE)
set(_dornavik_prefix_maps "-ffile-prefix-map=${_dornavik_source_dir}=.")
if(CMAKE_BINARY_DIR)
  string(APPEND _dornavik_prefix_maps " -ffile-prefix-map=${CMAKE_BINARY_DIR}=build")
endif()
# Each function and object in a section of its own, so that the linker drops what nothing calls
# (most of a static libstdc++, the parts of our libraries this program does not use).
set(_dornavik_sections "-ffunction-sections -fdata-sections")
set(CMAKE_C_FLAGS_INIT "${_dornavik_prefix_maps} ${_dornavik_sections}")
set(CMAKE_CXX_FLAGS_INIT "${_dornavik_prefix_maps} ${_dornavik_sections}")
set(CMAKE_EXE_LINKER_FLAGS_INIT
    "-static -Wl,--major-os-version=6,--minor-os-version=0,--major-subsystem-version=6,--minor-subsystem-version=0 -Wl,--no-insert-timestamp -Wl,--gc-sections")
