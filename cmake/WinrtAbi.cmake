# The declarations of the few WinRT interfaces the Windows shell calls for toasts, which
# mingw-w64 has no header for: generated at build time from the public Windows metadata (the
# .winmd files of the NuGet package Microsoft.Windows.SDK.NET.Ref, restored by the dotnet CLI,
# checked against a pinned SHA-512) by tools/winrt_abi, so that no id or vtable slot is typed
# by hand.
#
# Sets WINRT_ABI_INCLUDE_DIR (holding winrt_toast_abi.h) and the target winrt_toast_abi.

set(WINRT_METADATA_PACKAGE "Microsoft.Windows.SDK.NET.Ref")
set(WINRT_METADATA_VERSION "10.0.19041.87")
set(WINRT_METADATA_SHA512
  "eaea3ad0e88443fdac84d0d4e6f81eacab26f5e94ac78b132eb7bad054b390f4732f9ff30a512f37598697da385710756eb17bb8104b363b577abdbec20d68db")

include(NuGetPackage)
quillane_nuget_package("${WINRT_METADATA_PACKAGE}" "${WINRT_METADATA_VERSION}" "${WINRT_METADATA_SHA512}"
  _package_dir)

find_program(QUILLANE_DOTNET dotnet)
if(NOT QUILLANE_DOTNET)
  message(FATAL_ERROR "The Windows metadata are generated with the dotnet CLI, which is not installed")
endif()
set(_dotnet ${CMAKE_COMMAND} -E env DOTNET_CLI_TELEMETRY_OPTOUT=1 DOTNET_NOLOGO=1
  DOTNET_SKIP_FIRST_TIME_EXPERIENCE=1 "${QUILLANE_DOTNET}")

set(_winmd_dir "${_package_dir}/winmd")
set(_winmds "${_winmd_dir}/Windows.Foundation.FoundationContract.winmd"
  "${_winmd_dir}/Windows.Foundation.UniversalApiContract.winmd")
foreach(_file IN LISTS _winmds)
  if(NOT EXISTS "${_file}")
    message(FATAL_ERROR "The restored ${WINRT_METADATA_PACKAGE} lacks ${_file}")
  endif()
endforeach()

# The generator is built from a copy of its sources, so that no build output lands in the tree.
set(_tool_src "${PROJECT_SOURCE_DIR}/tools/winrt_abi")
set(_tool_dir "${CMAKE_BINARY_DIR}/winrt_abi")
set(_tool_sources "${_tool_src}/Program.cs" "${_tool_src}/winrt_abi.csproj")
set(_tool_dll "${_tool_dir}/bin/winrt_abi.dll")
add_custom_command(
  OUTPUT "${_tool_dll}"
  COMMAND ${CMAKE_COMMAND} -E make_directory "${_tool_dir}/src"
  COMMAND ${CMAKE_COMMAND} -E copy_if_different ${_tool_sources} "${_tool_dir}/src"
  # No build servers: nothing of the build outlives it.
  COMMAND ${_dotnet} build "${_tool_dir}/src/winrt_abi.csproj" --nologo -v quiet --disable-build-servers
    -o "${_tool_dir}/bin"
  DEPENDS ${_tool_sources}
  COMMENT "Building the WinRT declaration generator"
  VERBATIM)

# Only these are declared: what the toast path calls, and the classes it activates.
set(_types
  Windows.UI.Notifications.IToastNotificationManagerStatics
  Windows.UI.Notifications.IToastNotifier
  Windows.UI.Notifications.IToastNotificationFactory
  Windows.UI.Notifications.IToastNotification
  Windows.Data.Xml.Dom.IXmlDocument
  Windows.Data.Xml.Dom.IXmlDocumentIO
  Windows.UI.Notifications.ToastNotificationManager
  Windows.UI.Notifications.ToastNotification
  Windows.Data.Xml.Dom.XmlDocument)
set(WINRT_ABI_INCLUDE_DIR "${QUILLANE_GENERATED_DIR}/winrt")
set(_header "${WINRT_ABI_INCLUDE_DIR}/winrt_toast_abi.h")
add_custom_command(
  OUTPUT "${_header}"
  COMMAND ${CMAKE_COMMAND} -E make_directory "${WINRT_ABI_INCLUDE_DIR}"
  COMMAND ${_dotnet} "${_tool_dll}" "${_winmd_dir}" "${_header}" ${_types}
  DEPENDS "${_tool_dll}" ${_winmds}
  COMMENT "Generating the WinRT toast declarations from the Windows metadata"
  VERBATIM)
add_custom_target(winrt_toast_abi DEPENDS "${_header}")
