# Cross-build for 64-bit Windows with Debian's mingw-w64 (posix threads).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)
set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Header-only libraries from Debian are the same for every target. Their headers and CMake
# package, and nothing else of /usr, are staged under a root in the build folder so that
# find_package finds them while the host's /usr/include never reaches the Windows compiler
# (its C headers would shadow mingw's).
get_property(quillane_in_try_compile GLOBAL PROPERTY IN_TRY_COMPILE)
if(NOT quillane_in_try_compile)
  set(quillane_stage "${CMAKE_BINARY_DIR}/mingw-header-only")
  if(EXISTS /usr/include/nlohmann/json.hpp AND EXISTS /usr/share/cmake/nlohmann_json)
    file(COPY /usr/include/nlohmann DESTINATION "${quillane_stage}/usr/include")
    file(COPY /usr/share/cmake/nlohmann_json DESTINATION "${quillane_stage}/usr/share/cmake")
  endif()
  list(APPEND CMAKE_FIND_ROOT_PATH "${quillane_stage}")
endif()

# Tests run under Wine; static runtime so no DLLs have to be copied beside them. The program is
# one small executable: optimised for size, with unused functions and data left out.
set(CMAKE_C_FLAGS_INIT "-ffunction-sections -fdata-sections")
set(CMAKE_CXX_FLAGS_INIT "-ffunction-sections -fdata-sections")
set(CMAKE_C_FLAGS_RELEASE "-Os -DNDEBUG" CACHE STRING "Flags of release builds")
set(CMAKE_CXX_FLAGS_RELEASE "-Os -DNDEBUG" CACHE STRING "Flags of release builds")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++ -Wl,--gc-sections")
# Each test program runs under Wine the way the tests' own scripts run Windows programs.
set(CMAKE_CROSSCOMPILING_EMULATOR /usr/bin/python3 "${CMAKE_CURRENT_LIST_DIR}/../tests/support/wine.py")
