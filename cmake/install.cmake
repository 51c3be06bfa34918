# The installed tree: header, library, programs, man pages, a CMake package
# (vantorel::vantorel) and a pkg-config file; and the release archives.
# Three components, the way Debian splits a C library: the run-time library,
# what building against it needs, and the programs.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(vantorel_cmake_dir ${CMAKE_INSTALL_LIBDIR}/cmake/vantorel)

install(TARGETS vantorel EXPORT vantorel-targets
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT runtime
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime NAMELINK_COMPONENT development
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(FILES include/vantorel.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT development)
install(TARGETS kestrin fbinary RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT programs)
if(NOT WIN32)
  # A stripped install also loses .comment, the compilers' names and versions
  # that every object file brings, as Debian's dh_strip removes it.
  function(vantorel_strip_comment target dir component)
    install(CODE "if(CMAKE_INSTALL_DO_STRIP)
        execute_process(COMMAND \"${CMAKE_OBJCOPY}\" --remove-section=.comment
          \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${dir}/$<TARGET_FILE_NAME:${target}>\" COMMAND_ERROR_IS_FATAL ANY)
      endif()" COMPONENT ${component})
  endfunction()
  vantorel_strip_comment(vantorel ${CMAKE_INSTALL_LIBDIR} runtime)
  vantorel_strip_comment(kestrin ${CMAKE_INSTALL_BINDIR} programs)
  vantorel_strip_comment(fbinary ${CMAKE_INSTALL_BINDIR} programs)
endif()

install(EXPORT vantorel-targets NAMESPACE vantorel:: DESTINATION ${vantorel_cmake_dir} COMPONENT development)
configure_package_config_file(cmake/vantorel-config.cmake.in ${PROJECT_BINARY_DIR}/vantorel-config.cmake
  INSTALL_DESTINATION ${vantorel_cmake_dir})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/vantorel-config-version.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/vantorel-config.cmake ${PROJECT_BINARY_DIR}/vantorel-config-version.cmake
  DESTINATION ${vantorel_cmake_dir} COMPONENT development)

# Two forms of the pkg-config file, chosen when the tree is installed: under
# /usr (the Debian packages) it names the real prefix, so that pkg-config
# leaves out the system's own directories; anywhere else it is relative to its
# own directory, so the tree can be unpacked anywhere.
file(RELATIVE_PATH vantorel_pc_to_prefix /prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig /prefix)
string(REGEX REPLACE "/$" "" vantorel_pc_to_prefix ${vantorel_pc_to_prefix})
set(vantorel_pc_prefix "\${pcfiledir}/${vantorel_pc_to_prefix}")
configure_file(cmake/vantorel.pc.in ${PROJECT_BINARY_DIR}/pkgconfig/relocatable/vantorel.pc @ONLY)
set(vantorel_pc_prefix /usr)
configure_file(cmake/vantorel.pc.in ${PROJECT_BINARY_DIR}/pkgconfig/system/vantorel.pc @ONLY)
install(CODE "
  set(vantorel_pc_form relocatable)
  if(CMAKE_INSTALL_PREFIX MATCHES \"^/usr/?\$\")
    set(vantorel_pc_form system)
  endif()
  file(INSTALL DESTINATION \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR}/pkgconfig\" TYPE FILE
       FILES \"${PROJECT_BINARY_DIR}/pkgconfig/\${vantorel_pc_form}/vantorel.pc\")"
  COMPONENT development)

set(CPACK_PACKAGE_NAME vantorel)
set(CPACK_PACKAGE_VENDOR "Vantorel maintainers")
set(CPACK_PACKAGE_CONTACT "Vantorel maintainers <maintainers@vantorel.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Intel HEX to F-Binary conversion library and kestrin program")
set(CPACK_RESOURCE_FILE_README ${PROJECT_SOURCE_DIR}/README.md)
set(CPACK_STRIP_FILES ON)

if(WIN32)
  include(cmake/windows-archive.cmake)
else()
  include(cmake/debian-packages.cmake)
endif()
include(CPack)
