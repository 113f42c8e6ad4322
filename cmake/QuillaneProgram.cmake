# quillane_add_program(<target> ADDRESS <application address> API_HOST <host> APP_ID <identifier>
#                      [OUTPUT_DIRECTORY <folder>] [OUTPUT_NAME <name>] [SIGN_IN_HOSTS <host>...]
#                      [SOURCES <file>...] [LIBRARIES <target>...])
#
# One variant of the program, the same way for every shell: main.cpp, a generated source with
# the variant's settings, the shell's library (quillane_shell), and the fallback page with the
# variant's own application host written in. The variants differ in nothing else; what a shell
# adds to each of its programs (resources, stand-ins) comes in SOURCES and LIBRARIES. The
# program lands in OUTPUT_DIRECTORY, by default the build tree's bin/. SIGN_IN_HOSTS are the
# identity provider's hosts (cmake/SignInHosts.cmake); a variant on a loopback address may name
# loopback ones.
function(quillane_add_program target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "ADDRESS;API_HOST;APP_ID;OUTPUT_DIRECTORY;OUTPUT_NAME"
    "SOURCES;LIBRARIES;SIGN_IN_HOSTS")
  foreach(required ADDRESS API_HOST APP_ID)
    if(NOT arg_${required})
      message(FATAL_ERROR "quillane_add_program(${target}): ${required} is missing")
    endif()
  endforeach()
  if(arg_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "quillane_add_program(${target}): unknown arguments ${arg_UNPARSED_ARGUMENTS}")
  endif()

  set(loopback)
  if(arg_ADDRESS MATCHES "^http://(127\\.[0-9.]+|localhost)[:/]")
    set(loopback LOOPBACK)
  endif()
  quillane_check_sign_in_hosts("quillane_add_program(${target}) SIGN_IN_HOSTS" ${arg_SIGN_IN_HOSTS} ${loopback})

  set(settings_dir "${QUILLANE_GENERATED_DIR}/program")
  # main.cpp compiles once for every variant; only the settings source is the variant's own.
  if(NOT TARGET quillane_main)
    configure_file("${PROJECT_SOURCE_DIR}/src/main/build_settings.h.in" "${settings_dir}/build_settings.h" COPYONLY)
    add_library(quillane_main OBJECT "${PROJECT_SOURCE_DIR}/src/main/main.cpp")
    target_include_directories(quillane_main PUBLIC "${settings_dir}")
    target_link_libraries(quillane_main PUBLIC quillane_shell)
    quillane_warnings(quillane_main)
  endif()
  set(QUILLANE_VARIANT_NAME "${target}")
  set(QUILLANE_VARIANT_URL "${arg_ADDRESS}")
  set(QUILLANE_VARIANT_API_HOST "${arg_API_HOST}")
  set(QUILLANE_VARIANT_APP_ID "${arg_APP_ID}")
  # Spaces apart: no host holds one.
  list(JOIN arg_SIGN_IN_HOSTS " " QUILLANE_VARIANT_SIGN_IN_HOSTS)
  configure_file("${PROJECT_SOURCE_DIR}/src/main/build_settings.cpp.in" "${settings_dir}/settings_${target}.cpp" @ONLY)

  # The fallback page names the host the program opens: the shipped page for the shipped host,
  # a page of its own for a variant on another (the loopback ones). An address whose host cannot
  # be read keeps the shipped page: such a program stops before it shows any.
  set(assets quillane_fallback_assets)
  if(arg_ADDRESS MATCHES "^[a-z][a-z0-9+.-]*://([^/?#:]+|\\[[^]]+\\])")
    set(host "${CMAKE_MATCH_1}")
    if(host MATCHES "^([a-z0-9.-]+|\\[[0-9a-f:.]+\\])$" AND NOT host STREQUAL QUILLANE_APP_HOST)
      set(assets ${target}_fallback_assets)
      quillane_add_fallback_assets(${assets} HOST "${host}")
    endif()
  endif()

  if(WIN32)
    set(subsystem WIN32)
  endif()
  add_executable(${target} ${subsystem} "${settings_dir}/settings_${target}.cpp" ${arg_SOURCES})
  # After the shell in the link line, which refers to the page.
  target_link_libraries(${target} PRIVATE quillane_main quillane_shell ${arg_LIBRARIES} ${assets})
  if(NOT arg_OUTPUT_DIRECTORY)
    set(arg_OUTPUT_DIRECTORY "${PROJECT_BINARY_DIR}/bin")
  endif()
  set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${arg_OUTPUT_DIRECTORY}")
  if(arg_OUTPUT_NAME)
    set_target_properties(${target} PROPERTIES OUTPUT_NAME "${arg_OUTPUT_NAME}")
  endif()
  if(WIN32)
    # The program ships stripped: here on Windows; the Linux package strips what it installs.
    target_link_options(${target} PRIVATE $<$<CONFIG:Release,MinSizeRel>:-s>)
  endif()
  quillane_warnings(${target})
endfunction()
