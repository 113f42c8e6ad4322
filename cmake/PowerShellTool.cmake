# PowerShell 7, pinned, as a .NET tool in the build folder (never installed for the whole machine):
# it parses and runs the Windows field check's script in the tests. The .NET tool comes from
# NuGet through the dotnet CLI; an installed copy of the same version is used again.
#
#     quillane_powershell(<variable>)
#
# sets <variable> to the pwsh program.
set(QUILLANE_POWERSHELL_VERSION 7.6.9)

function(quillane_powershell out_var)
  set(tool_dir "${PROJECT_BINARY_DIR}/tools/pwsh")
  set(pwsh "${tool_dir}/pwsh")
  set(stamp "${tool_dir}/.version")
  if(EXISTS "${pwsh}" AND EXISTS "${stamp}")
    file(READ "${stamp}" installed)
    if(installed STREQUAL QUILLANE_POWERSHELL_VERSION)
      set(${out_var} "${pwsh}" PARENT_SCOPE)
      return()
    endif()
  endif()
  find_program(QUILLANE_DOTNET dotnet)
  if(NOT QUILLANE_DOTNET)
    message(FATAL_ERROR "The field check's tests need PowerShell ${QUILLANE_POWERSHELL_VERSION}, installed with the "
      "dotnet CLI, which is missing: install the .NET SDK, or configure with -DQUILLANE_FIELD_CHECK_TESTS=OFF")
  endif()
  file(REMOVE_RECURSE "${tool_dir}")
  message(STATUS "Installing PowerShell ${QUILLANE_POWERSHELL_VERSION} into ${tool_dir} with the dotnet CLI")
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env DOTNET_CLI_TELEMETRY_OPTOUT=1 DOTNET_NOLOGO=1 DOTNET_SKIP_FIRST_TIME_EXPERIENCE=1
      "${QUILLANE_DOTNET}" tool install PowerShell --version ${QUILLANE_POWERSHELL_VERSION} --tool-path "${tool_dir}"
    RESULT_VARIABLE installed
    OUTPUT_VARIABLE install_output
    ERROR_VARIABLE install_output)
  if(NOT installed EQUAL 0 OR NOT EXISTS "${pwsh}")
    message(FATAL_ERROR "dotnet tool install PowerShell ${QUILLANE_POWERSHELL_VERSION} failed:\n${install_output}")
  endif()
  file(WRITE "${stamp}" "${QUILLANE_POWERSHELL_VERSION}")
  set(${out_var} "${pwsh}" PARENT_SCOPE)
endfunction()
