# Microsoft's WebView2 SDK (NuGet package Microsoft.Web.WebView2), restored at configure time into
# the build folder through `dotnet` and the machine's own NuGet configuration. Nothing of it is
# kept in the source tree. Gives:
#   WebView2::headers                 WebView2.h and WebView2EnvironmentOptions.h
#   DORNAVIK_WEBVIEW2_LOADER_DLL      the x64 WebView2Loader.dll that ships beside the program
# The static loader library in the package is built for MSVC and cannot be linked by mingw-w64:
# the program loads WebView2Loader.dll at run time instead.
set(DORNAVIK_WEBVIEW2_VERSION "1.0.3719.77" CACHE STRING "Version of Microsoft.Web.WebView2 to build against")
set(DORNAVIK_WEBVIEW2_DIR "" CACHE PATH
    "An unpacked Microsoft.Web.WebView2 package to use instead of restoring one (holds build/native/)")

set(_wv2_packages ${CMAKE_BINARY_DIR}/nuget)
if(DORNAVIK_WEBVIEW2_DIR)
  set(_wv2_root ${DORNAVIK_WEBVIEW2_DIR})
else()
  set(_wv2_root ${_wv2_packages}/microsoft.web.webview2/${DORNAVIK_WEBVIEW2_VERSION})
endif()
set(_wv2_header ${_wv2_root}/build/native/include/WebView2.h)
set(_wv2_loader ${_wv2_root}/build/native/x64/WebView2Loader.dll)

set(_wv2_provide "Provide the SDK in one of two ways: let `dotnet restore` reach a NuGet source that \
has Microsoft.Web.WebView2 ${DORNAVIK_WEBVIEW2_VERSION} (the machine's NuGet configuration), or \
unpack that package yourself and configure with -DDORNAVIK_WEBVIEW2_DIR=<its folder>.")

if(NOT EXISTS ${_wv2_header} AND NOT DORNAVIK_WEBVIEW2_DIR)
  find_program(DORNAVIK_DOTNET dotnet)
  if(NOT DORNAVIK_DOTNET)
    message(FATAL_ERROR "The WebView2 SDK is needed and `dotnet` was not found to restore it. ${_wv2_provide}")
  endif()
  # A project with no code of its own: restoring it fetches exactly the one pinned package. The
  # target framework is the one the installed SDK bundles, so no other package is fetched.
  set(_wv2_project_dir ${CMAKE_BINARY_DIR}/webview2-restore)
  file(WRITE ${_wv2_project_dir}/webview2-restore.csproj
"<Project Sdk=\"Microsoft.NET.Sdk\">
  <PropertyGroup>
    <TargetFramework>net$(BundledNETCoreAppTargetFrameworkVersion)</TargetFramework>
  </PropertyGroup>
  <ItemGroup>
    <PackageReference Include=\"Microsoft.Web.WebView2\" Version=\"[${DORNAVIK_WEBVIEW2_VERSION}]\" />
  </ItemGroup>
</Project>
")
  message(STATUS "Restoring Microsoft.Web.WebView2 ${DORNAVIK_WEBVIEW2_VERSION} into ${_wv2_packages}")
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env DOTNET_CLI_TELEMETRY_OPTOUT=1 DOTNET_NOLOGO=1
            DOTNET_SKIP_FIRST_TIME_EXPERIENCE=1
            ${DORNAVIK_DOTNET} restore webview2-restore.csproj --packages ${_wv2_packages}
    WORKING_DIRECTORY ${_wv2_project_dir}
    RESULT_VARIABLE _wv2_result
    OUTPUT_VARIABLE _wv2_output
    ERROR_VARIABLE _wv2_output)
  if(NOT _wv2_result EQUAL 0 OR NOT EXISTS ${_wv2_header})
    message(FATAL_ERROR "Restoring Microsoft.Web.WebView2 ${DORNAVIK_WEBVIEW2_VERSION} failed:\n${_wv2_output}\n${_wv2_provide}")
  endif()
endif()

foreach(_wv2_file ${_wv2_header} ${_wv2_root}/build/native/include/WebView2EnvironmentOptions.h ${_wv2_loader})
  if(NOT EXISTS ${_wv2_file})
    message(FATAL_ERROR "The WebView2 SDK at ${_wv2_root} lacks ${_wv2_file}. ${_wv2_provide}")
  endif()
endforeach()

# WebView2.h names <EventToken.h>, which mingw-w64 spells in lower case; a case-sensitive file
# system needs the other spelling too.
set(_wv2_shim ${CMAKE_BINARY_DIR}/webview2-shim)
file(WRITE ${_wv2_shim}/EventToken.h.in "#pragma once\n#include <eventtoken.h>\n")
configure_file(${_wv2_shim}/EventToken.h.in ${_wv2_shim}/EventToken.h COPYONLY)

add_library(WebView2::headers INTERFACE IMPORTED)
target_include_directories(WebView2::headers SYSTEM INTERFACE ${_wv2_root}/build/native/include ${_wv2_shim})
set(DORNAVIK_WEBVIEW2_LOADER_DLL ${_wv2_loader})
set(DORNAVIK_WEBVIEW2_INCLUDE_DIR ${_wv2_root}/build/native/include)
