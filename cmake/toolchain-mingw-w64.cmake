# What the cross builds for Windows share, after the toolchain file of the
# architecture has set CMAKE_SYSTEM_PROCESSOR and vantorel_mingw_prefix: the
# mingw-w64 compilers; programs built for the target run under wine.
set(CMAKE_SYSTEM_NAME Windows)

set(CMAKE_C_COMPILER ${vantorel_mingw_prefix}-gcc)
set(CMAKE_CXX_COMPILER ${vantorel_mingw_prefix}-g++)
set(CMAKE_RC_COMPILER ${vantorel_mingw_prefix}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${vantorel_mingw_prefix})
# The GCC runtime linked into every program and DLL, so that they need only
# the system's DLLs.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static-libgcc -static-libstdc++")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static-libgcc -static-libstdc++")

# Tools from the build machine, headers and libraries from the target's root.
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

find_program(VANTOREL_WINE wine)
if(VANTOREL_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${VANTOREL_WINE})
endif()
