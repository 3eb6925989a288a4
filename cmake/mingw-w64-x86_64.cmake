# Cross build for 64-bit Windows with the MinGW-w64 compilers
# (Debian: apt-get install g++-mingw-w64-x86-64). Where Wine is found, the
# test programs built here run under it.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(ONDREL_MINGW x86_64-w64-mingw32)
# The compilers with the POSIX thread model: the program writes its output
# on a thread of its own, and the Win32 thread model of GCC 12 has no
# std::thread or std::mutex.
find_program(ONDREL_MINGW_CXX NAMES ${ONDREL_MINGW}-g++-posix)
find_program(ONDREL_MINGW_CC NAMES ${ONDREL_MINGW}-gcc-posix)
if(NOT ONDREL_MINGW_CXX OR NOT ONDREL_MINGW_CC)
  message(FATAL_ERROR "${ONDREL_MINGW}-g++-posix not found (Debian: apt-get install g++-mingw-w64-x86-64)")
endif()
set(CMAKE_C_COMPILER ${ONDREL_MINGW_CC})
set(CMAKE_CXX_COMPILER ${ONDREL_MINGW_CXX})
set(CMAKE_RC_COMPILER ${ONDREL_MINGW}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${ONDREL_MINGW})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# No DLLs of the compiler's run time beside the program: it must start on a
# bare Windows.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

find_program(ONDREL_WINE NAMES wine64 wine PATHS /usr/lib/wine NO_CMAKE_FIND_ROOT_PATH)
if(ONDREL_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${ONDREL_WINE})
endif()
