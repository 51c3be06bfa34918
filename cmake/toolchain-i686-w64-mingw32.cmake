# Cross build for 32-bit Windows with the mingw-w64 compilers; programs built
# for the target run under wine.
set(CMAKE_SYSTEM_PROCESSOR i686)
set(vantorel_mingw_prefix i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/toolchain-mingw-w64.cmake)
