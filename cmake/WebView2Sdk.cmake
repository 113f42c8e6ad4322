# The WebView2 SDK from its pinned NuGet package (NuGetPackage.cmake restores and checks it).
#
# Sets WEBVIEW2_SDK_DIR (the unpacked package), WEBVIEW2_INCLUDE_DIR, WEBVIEW2_LOADER_DLL,
# WEBVIEW2_LICENSE and WEBVIEW2_TARGET_VERSION (the runtime version the headers were made for).

set(WEBVIEW2_PACKAGE "Microsoft.Web.WebView2")
set(WEBVIEW2_VERSION "1.0.4314.35")
set(WEBVIEW2_SHA512
  "70e6a256a3f7066407327c46a59cc034cdb6b545e0c9cae2b322478c818dcc868cb26f225e3ecac7e71e620f916d8c09b734f4d3da9f7054e872f54b63e7a433")

include(NuGetPackage)
quillane_nuget_package("${WEBVIEW2_PACKAGE}" "${WEBVIEW2_VERSION}" "${WEBVIEW2_SHA512}" WEBVIEW2_SDK_DIR)

set(WEBVIEW2_INCLUDE_DIR "${WEBVIEW2_SDK_DIR}/build/native/include")
set(WEBVIEW2_LOADER_DLL "${WEBVIEW2_SDK_DIR}/runtimes/win-x64/native/WebView2Loader.dll")
set(WEBVIEW2_LICENSE "${WEBVIEW2_SDK_DIR}/LICENSE.txt")
foreach(_file "${WEBVIEW2_INCLUDE_DIR}/WebView2.h" "${WEBVIEW2_INCLUDE_DIR}/WebView2EnvironmentOptions.h"
              "${WEBVIEW2_LOADER_DLL}" "${WEBVIEW2_LICENSE}")
  if(NOT EXISTS "${_file}")
    message(FATAL_ERROR "The restored WebView2 SDK lacks ${_file}")
  endif()
endforeach()

# The runtime version these headers were made for: the loader picks a runtime at least as new.
file(STRINGS "${WEBVIEW2_INCLUDE_DIR}/WebView2EnvironmentOptions.h" _target
     REGEX "^#define CORE_WEBVIEW_TARGET_PRODUCT_VERSION L\"[0-9.]+\"")
if(NOT _target MATCHES "L\"([0-9.]+)\"")
  message(FATAL_ERROR "No target runtime version in the WebView2 SDK's headers")
endif()
set(WEBVIEW2_TARGET_VERSION "${CMAKE_MATCH_1}")

# mingw's Microsoft::WRL::ComPtr needs __uuidof, which the SDK's header does not declare for
# mingw: one __CRT_UUID_DECL per interface, taken from the header's own ids.
set(_uuids "${QUILLANE_GENERATED_DIR}/webview2/webview2_uuids.h")
if(NOT EXISTS "${_uuids}" OR "${WEBVIEW2_INCLUDE_DIR}/WebView2.h" IS_NEWER_THAN "${_uuids}")
  file(STRINGS "${WEBVIEW2_INCLUDE_DIR}/WebView2.h" _lines REGEX "MIDL_INTERFACE\\(\"|^    [A-Za-z0-9_]+ : public ")
  set(_text "// Generated from the WebView2 SDK's header: __uuidof for each of its interfaces.\n#pragma once\n")
  set(_pending "")
  foreach(_line IN LISTS _lines)
    if(_line MATCHES "MIDL_INTERFACE\\(\"([0-9a-fA-F]+)-([0-9a-fA-F]+)-([0-9a-fA-F]+)-([0-9a-fA-F][0-9a-fA-F])([0-9a-fA-F][0-9a-fA-F])-([0-9a-fA-F]+)\"\\)")
      set(_pending "0x${CMAKE_MATCH_1}, 0x${CMAKE_MATCH_2}, 0x${CMAKE_MATCH_3}, 0x${CMAKE_MATCH_4}, 0x${CMAKE_MATCH_5}")
      string(REGEX MATCHALL "[0-9a-fA-F][0-9a-fA-F]" _node "${CMAKE_MATCH_6}")
      foreach(_byte IN LISTS _node)
        string(APPEND _pending ", 0x${_byte}")
      endforeach()
    elseif(_pending AND _line MATCHES "^    ([A-Za-z0-9_]+) : public ")
      string(APPEND _text "__CRT_UUID_DECL(${CMAKE_MATCH_1}, ${_pending})\n")
      set(_pending "")
    endif()
  endforeach()
  file(WRITE "${_uuids}" "${_text}")
endif()
set(WEBVIEW2_GENERATED_INCLUDE_DIR "${QUILLANE_GENERATED_DIR}/webview2")
