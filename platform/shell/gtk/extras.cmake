# Local content, prototype freezing and the command channel: the shell's hooks
# (shell_hooks.h) implemented on top of the configuration in config/.

find_package(nlohmann_json 3 REQUIRED)

list(APPEND QUILLANE_SHELL_EXTRA_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/local_content.cpp
  ${CMAKE_CURRENT_LIST_DIR}/commands.cpp)
list(APPEND QUILLANE_SHELL_EXTRA_LIBS quillane_local_content nlohmann_json::nlohmann_json)

# quillane_shell_extra_program(<program> <application address>): each program carries the
# fallback page with its own application host written in.
function(quillane_shell_extra_program name address)
  set(assets quillane_fallback_assets)
  if(address MATCHES "^[a-z][a-z0-9+.-]*://([^/?#:]+|\\[[^]]+\\])")
    set(host "${CMAKE_MATCH_1}")
    if(host MATCHES "^([a-z0-9.-]+|\\[[0-9a-f:.]+\\])$" AND NOT host STREQUAL QUILLANE_APP_HOST)
      set(assets ${name}_fallback_assets)
      quillane_add_fallback_assets(${assets} HOST "${host}")
    endif()
  endif()
  # After the shell in the link line, which refers to the page.
  target_link_libraries(${name} PRIVATE ${assets})
endfunction()
