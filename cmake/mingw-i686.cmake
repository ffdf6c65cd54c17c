# Cross build for Windows x86 with Debian's mingw-w64 (g++-mingw-w64-i686).
# The -posix compiler variant, whose libstdc++ has std::mutex and
# std::condition_variable (GoogleTest uses them; the -win32 one has neither).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86)

set(CMAKE_C_COMPILER i686-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER i686-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER i686-w64-mingw32-windres)

set(CMAKE_FIND_ROOT_PATH /usr/i686-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Doubles in SSE2 registers, as Windows x86 compilers do by default: the x87
# unit's extended precision would round some results differently from the
# x86-64 build. -static links the C and C++ runtimes in, so demo.exe,
# nme.dll and tagdump.exe need no DLL of the toolchain.
set(CMAKE_C_FLAGS_INIT "-msse2 -mfpmath=sse")
set(CMAKE_CXX_FLAGS_INIT "-msse2 -mfpmath=sse")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static")

# Test executables (and gtest_discover_tests) run under Wine, in a prefix of
# the build tree's own rather than in the user's home, without Wine's chatter.
set(MORVEL_WINEPREFIX ${CMAKE_BINARY_DIR}/wine)
set(CMAKE_CROSSCOMPILING_EMULATOR env WINEPREFIX=${MORVEL_WINEPREFIX} WINEDEBUG=-all wine)
