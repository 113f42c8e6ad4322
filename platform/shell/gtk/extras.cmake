# Local content, prototype freezing and the command channel: the shell's hooks
# (shell_hooks.h) implemented on top of the configuration in config/.

find_package(nlohmann_json 3 REQUIRED)

list(APPEND QUILLANE_SHELL_EXTRA_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/local_content.cpp
  ${CMAKE_CURRENT_LIST_DIR}/commands.cpp)
list(APPEND QUILLANE_SHELL_EXTRA_LIBS quillane_local_content nlohmann_json::nlohmann_json)

