# Cross-build for 64-bit Windows: Debian's clang and lld, with link-time optimisation, on
# Debian's mingw-w64 headers and import libraries and the C++ runtime of its mingw-w64 GCC
# (libstdc++, libgcc and winpthreads, posix threads). The program comes out some 50 KB smaller
# than with that GCC without link-time optimisation.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER clang)
set(CMAKE_CXX_COMPILER clang++)
set(CMAKE_C_COMPILER_TARGET x86_64-w64-mingw32)
set(CMAKE_CXX_COMPILER_TARGET x86_64-w64-mingw32)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)
# Static libraries of LLVM bitcode need LLVM's archiver for their symbol index.
find_program(QUILLANE_LLVM_AR NAMES llvm-ar llvm-ar-14 REQUIRED)
find_program(QUILLANE_LLVM_RANLIB NAMES llvm-ranlib llvm-ranlib-14 REQUIRED)
set(CMAKE_AR "${QUILLANE_LLVM_AR}" CACHE FILEPATH "Archiver of LLVM bitcode")
set(CMAKE_RANLIB "${QUILLANE_LLVM_RANLIB}" CACHE FILEPATH "Index of LLVM bitcode archives")
# clang 14 does not find a GCC folder named "12-posix" by itself: libstdc++'s headers and the GCC
# runtime come from there, named here.
file(GLOB quillane_mingw_gcc_dirs LIST_DIRECTORIES true /usr/lib/gcc/x86_64-w64-mingw32/*-posix)
list(SORT quillane_mingw_gcc_dirs COMPARE NATURAL ORDER DESCENDING)
list(GET quillane_mingw_gcc_dirs 0 quillane_mingw_gcc)
set(CMAKE_CXX_STANDARD_INCLUDE_DIRECTORIES "${quillane_mingw_gcc}/include/c++"
    "${quillane_mingw_gcc}/include/c++/x86_64-w64-mingw32" "${quillane_mingw_gcc}/include/c++/backward")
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
set(CMAKE_C_FLAGS_RELEASE "-Os -DNDEBUG -flto" CACHE STRING "Flags of release builds")
set(CMAKE_CXX_FLAGS_RELEASE "-Os -DNDEBUG -flto" CACHE STRING "Flags of release builds")
set(CMAKE_EXE_LINKER_FLAGS_INIT
    "-fuse-ld=lld -L${quillane_mingw_gcc} -pthread -static -static-libgcc -static-libstdc++ -Wl,--gc-sections")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-fuse-ld=lld -L${quillane_mingw_gcc} -pthread")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-fuse-ld=lld -L${quillane_mingw_gcc} -pthread")
set(CMAKE_EXE_LINKER_FLAGS_RELEASE "-flto" CACHE STRING "Link flags of release builds")
# Each test program runs under Wine the way the tests' own scripts run Windows programs.
set(CMAKE_CROSSCOMPILING_EMULATOR /usr/bin/python3 "${CMAKE_CURRENT_LIST_DIR}/../tests/support/wine.py")
