# A pinned NuGet package: restored by the dotnet CLI into NuGet's global packages folder when it
# is not there yet, and checked against its SHA-512 before anything of it is used. Nothing of
# the package is kept in the source tree.
#
#     quillane_nuget_package(<package> <version> <sha512> <variable>)
#
# sets <variable> to the unpacked package's folder.
function(quillane_nuget_package package version sha512 out_var)
  if(DEFINED ENV{NUGET_PACKAGES} AND NOT "$ENV{NUGET_PACKAGES}" STREQUAL "")
    set(root "$ENV{NUGET_PACKAGES}")
  else()
    set(root "$ENV{HOME}/.nuget/packages")
  endif()
  string(TOLOWER "${package}" id)
  set(dir "${root}/${id}/${version}")
  set(nupkg "${dir}/${id}.${version}.nupkg")

  if(NOT EXISTS "${nupkg}")
    find_program(QUILLANE_DOTNET dotnet)
    if(NOT QUILLANE_DOTNET)
      message(FATAL_ERROR "${package} is not in ${root} and there is no dotnet CLI to restore it")
    endif()
    # A throwaway project whose only item downloads the package; nothing is built from it.
    set(project_dir "${CMAKE_BINARY_DIR}/${id}-restore")
    file(WRITE "${project_dir}/restore.csproj" "<Project Sdk=\"Microsoft.NET.Sdk\">
  <PropertyGroup>
    <TargetFramework>net10.0</TargetFramework>
    <NuGetAudit>false</NuGetAudit>
  </PropertyGroup>
  <ItemGroup>
    <PackageDownload Include=\"${package}\" Version=\"[${version}]\" />
  </ItemGroup>
</Project>
")
    message(STATUS "Restoring ${package} ${version} with the dotnet CLI")
    execute_process(
      COMMAND ${CMAKE_COMMAND} -E env DOTNET_CLI_TELEMETRY_OPTOUT=1 DOTNET_NOLOGO=1
        DOTNET_SKIP_FIRST_TIME_EXPERIENCE=1 "${QUILLANE_DOTNET}" restore restore.csproj --nologo
      WORKING_DIRECTORY "${project_dir}"
      RESULT_VARIABLE restored
      OUTPUT_VARIABLE restore_output
      ERROR_VARIABLE restore_output)
    if(NOT restored EQUAL 0 OR NOT EXISTS "${nupkg}")
      message(FATAL_ERROR "dotnet restore of ${package} ${version} failed:\n${restore_output}")
    endif()
    file(REMOVE_RECURSE "${project_dir}")
  endif()

  file(SHA512 "${nupkg}" actual)
  if(NOT actual STREQUAL sha512)
    message(FATAL_ERROR "${nupkg} does not have the pinned SHA-512 (got ${actual})")
  endif()
  set(${out_var} "${dir}" PARENT_SCOPE)
endfunction()
