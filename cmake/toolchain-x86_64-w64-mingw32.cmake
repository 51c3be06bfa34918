# Cross build for 64-bit Windows with the mingw-w64 compilers; programs built
# for the target run under 64-bit wine (the tests give them a wine prefix of
# their own).
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(vantorel_mingw_prefix x86_64-w64-mingw32)
# wine's 64-bit loader itself: Debian's wine command starts a 64-bit program
# through the 32-bit loader, which hands it on to the shell, and that finds no
# program in a folder path past 260 characters.
find_program(VANTOREL_WINE NAMES wine64 PATHS /usr/lib/wine)
include(${CMAKE_CURRENT_LIST_DIR}/toolchain-mingw-w64.cmake)
