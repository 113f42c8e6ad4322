# Upstream sources of a library that Debian packages but does not build for mingw, taken from
# Debian's source package at configure time. apt-get fetches it through a private sources list
# and private index and cache folders, so the machine's apt configuration is never changed;
# apt checks what it downloads against the signed Sources index, and the upstream tarball is
# checked once more against a pinned SHA-256.
#
# quillane_debian_source(<package> <upstream tarball name> <sha256> <out-var>)
# sets <out-var> to the folder the tarball unpacks into.

function(quillane_debian_source package tarball sha256 out_var)
  set(root "${CMAKE_BINARY_DIR}/debian-source/${package}")
  set(archive "${root}/download/${tarball}")
  set(unpacked "${root}/src")

  set(have_archive FALSE)
  if(EXISTS "${archive}")
    file(SHA256 "${archive}" actual)
    if(actual STREQUAL sha256)
      set(have_archive TRUE)
    endif()
  endif()

  if(NOT have_archive)
    find_program(QUILLANE_APT_GET apt-get REQUIRED)
    # The machine's own mirror of Debian's main archive, whatever it is; the suite is this
    # release's.
    execute_process(
      COMMAND "${QUILLANE_APT_GET}" indextargets --format "$(REPO_URI)"
        "Origin: Debian" "Codename: bookworm" "Component: main" "Created-By: Packages"
      OUTPUT_VARIABLE mirrors OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE found)
    string(REGEX REPLACE "\n.*" "" mirror "${mirrors}")
    if(NOT found EQUAL 0 OR mirror STREQUAL "")
      message(FATAL_ERROR "No Debian bookworm main archive is configured for apt on this machine")
    endif()
    file(REMOVE_RECURSE "${root}/apt" "${root}/download")
    file(MAKE_DIRECTORY "${root}/apt/parts" "${root}/apt/lists/partial" "${root}/apt/cache/archives/partial"
         "${root}/download")
    file(WRITE "${root}/apt/sources.list"
         "deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] ${mirror} bookworm main\n")
    set(apt_options
      -o "Dir::Etc::sourcelist=${root}/apt/sources.list"
      -o "Dir::Etc::sourceparts=${root}/apt/parts"
      -o "Dir::State::Lists=${root}/apt/lists"
      -o "Dir::Cache=${root}/apt/cache"
      -o "APT::Sandbox::User=root")
    message(STATUS "Fetching Debian's ${package} source package")
    execute_process(
      COMMAND "${QUILLANE_APT_GET}" ${apt_options} -qq update
      RESULT_VARIABLE updated OUTPUT_VARIABLE log ERROR_VARIABLE log)
    if(NOT updated EQUAL 0)
      message(FATAL_ERROR "apt-get update with a private sources list failed:\n${log}")
    endif()
    execute_process(
      COMMAND "${QUILLANE_APT_GET}" ${apt_options} -qq source --download-only "${package}"
      WORKING_DIRECTORY "${root}/download"
      RESULT_VARIABLE fetched OUTPUT_VARIABLE log ERROR_VARIABLE log)
    if(NOT fetched EQUAL 0 OR NOT EXISTS "${archive}")
      message(FATAL_ERROR "apt-get source ${package} failed or gave no ${tarball}:\n${log}")
    endif()
    file(SHA256 "${archive}" actual)
    if(NOT actual STREQUAL sha256)
      message(FATAL_ERROR "${tarball} does not have the pinned SHA-256 (got ${actual})")
    endif()
    file(REMOVE_RECURSE "${root}/apt" "${unpacked}")
  endif()

  if(NOT EXISTS "${unpacked}/.complete")
    file(REMOVE_RECURSE "${unpacked}")
    file(MAKE_DIRECTORY "${unpacked}")
    file(ARCHIVE_EXTRACT INPUT "${archive}" DESTINATION "${unpacked}")
    file(TOUCH "${unpacked}/.complete")
  endif()
  set(${out_var} "${unpacked}" PARENT_SCOPE)
endfunction()
