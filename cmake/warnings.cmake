# Warnings for the project's own targets; errors with VANTOREL_WERROR, as the
# presets that CI and developers use set it. Never installed.
add_library(vantorel_warnings INTERFACE)
target_compile_options(vantorel_warnings INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow -Wformat=2 -Wcast-qual -Wundef)
if(VANTOREL_WERROR)
  target_compile_options(vantorel_warnings INTERFACE -Werror)
endif()
