# The hardening Debian builds its packages with (dpkg-buildflags): checked
# libc calls, stack canaries, and relocations made read-only and bound at
# start-up. ELF only: the Windows build gets ASLR and DEP from the linker.
# The checked calls need an optimised build, and sanitized builds are not
# shipped, so they leave them out.
if(NOT WIN32)
  if(NOT CMAKE_CXX_FLAGS MATCHES "-fsanitize")
    add_compile_options($<$<CONFIG:Release,RelWithDebInfo,MinSizeRel>:-U_FORTIFY_SOURCE>
                        $<$<CONFIG:Release,RelWithDebInfo,MinSizeRel>:-D_FORTIFY_SOURCE=2>)
  endif()
  add_compile_options(-fstack-protector-strong)
  add_link_options(LINKER:-z,relro LINKER:-z,now)
endif()
