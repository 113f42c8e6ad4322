# quillane_warnings(target): the project's warning set; errors when QUILLANE_WARNINGS_AS_ERRORS
# is on (the presets turn it on; a plain configure, as a distribution builds, only warns).
function(quillane_warnings target)
  if(MSVC)
    target_compile_options(${target} PRIVATE /W4)
  else()
    target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow -Wconversion
      -Wsign-conversion -Wnon-virtual-dtor -Wold-style-cast -Woverloaded-virtual -Wnull-dereference
      -Wimplicit-fallthrough)
  endif()
  # CMake's own property: it gives each compiler its flag, and --compile-no-warning-as-error
  # still turns it off for one build.
  set_property(TARGET ${target} PROPERTY COMPILE_WARNING_AS_ERROR ${QUILLANE_WARNINGS_AS_ERRORS})
endfunction()
