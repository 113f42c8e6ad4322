# The date of this source: SOURCE_DATE_EPOCH when the environment sets it, otherwise the time of
# the last commit. Everything the build stamps with a date (the package's changelog, file times
# in the packages, signatures) takes this one, so two builds of one commit agree.
#
# Sets QUILLANE_SOURCE_DATE_EPOCH (seconds) and QUILLANE_SOURCE_DATE_RFC2822.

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
  # The packagers and compilers run by the build read it from the environment.
  set(ENV{SOURCE_DATE_EPOCH} "${QUILLANE_SOURCE_DATE_EPOCH}")
endif()
string(TIMESTAMP QUILLANE_SOURCE_DATE_RFC2822 "%a, %d %b %Y %H:%M:%S +0000" UTC)
