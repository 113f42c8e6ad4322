# The date of this source: SOURCE_DATE_EPOCH when the environment sets it, otherwise the time of
# the last commit. Everything the build stamps with a date (the release in the AppStream metainfo
# and the package's changelog, file times in the packages, signatures, the winget manifest) takes
# this one, so two builds of one commit agree and a release is dated by its own commit.
#
# Sets QUILLANE_SOURCE_DATE_EPOCH (seconds), QUILLANE_SOURCE_DATE (YYYY-MM-DD, UTC) and
# QUILLANE_SOURCE_DATE_RFC2822.

if(DEFINED ENV{SOURCE_DATE_EPOCH} AND "$ENV{SOURCE_DATE_EPOCH}" MATCHES "^[0-9]+$")
  set(QUILLANE_SOURCE_DATE_EPOCH "$ENV{SOURCE_DATE_EPOCH}")
else()
  find_package(Git QUIET)
  set(QUILLANE_SOURCE_DATE_EPOCH "")
  if(GIT_FOUND)
    execute_process(COMMAND "${GIT_EXECUTABLE}" -C "${PROJECT_SOURCE_DIR}" log -1 --format=%ct
      OUTPUT_VARIABLE QUILLANE_SOURCE_DATE_EPOCH OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  endif()
  if(NOT QUILLANE_SOURCE_DATE_EPOCH MATCHES "^[0-9]+$")
    # A tree without its history (an unpacked archive): a fixed date rather than today's.
    set(QUILLANE_SOURCE_DATE_EPOCH 0)
  endif()
  # A new commit (or a checkout of another) dates the build anew without a manual reconfigure.
  if(GIT_FOUND)
    execute_process(COMMAND "${GIT_EXECUTABLE}" -C "${PROJECT_SOURCE_DIR}" rev-parse --path-format=absolute
        --git-path logs/HEAD
      OUTPUT_VARIABLE _quillane_head_log OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    if(_quillane_head_log AND EXISTS "${_quillane_head_log}")
      set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${_quillane_head_log}")
    endif()
  endif()
  # For string(TIMESTAMP) below and the tools run while configuring; the build's own steps are
  # given the date explicitly (make_setup.sh, the cpack project file).
  set(ENV{SOURCE_DATE_EPOCH} "${QUILLANE_SOURCE_DATE_EPOCH}")
endif()
# string(TIMESTAMP) reads SOURCE_DATE_EPOCH, set above: these are the source's date, not today's.
string(TIMESTAMP QUILLANE_SOURCE_DATE "%Y-%m-%d" UTC)
string(TIMESTAMP QUILLANE_SOURCE_DATE_RFC2822 "%a, %d %b %Y %H:%M:%S +0000" UTC)
