# The installed tree: header, library, programs, man page, a CMake package
# (vantorel::vantorel) and a pkg-config file; and the release archives.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(vantorel_cmake_dir ${CMAKE_INSTALL_LIBDIR}/cmake/vantorel)

install(TARGETS vantorel EXPORT vantorel-targets
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(FILES include/vantorel.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(TARGETS kestrin fbinary RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES docs/kestrin.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES docs/fbinary.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
if(WIN32)
  # The same import library under the name MSVC's linker looks for.
  install(FILES $<TARGET_LINKER_FILE:vantorel> DESTINATION ${CMAKE_INSTALL_LIBDIR} RENAME Vantorel.lib)
endif()

install(EXPORT vantorel-targets NAMESPACE vantorel:: DESTINATION ${vantorel_cmake_dir})
configure_package_config_file(cmake/vantorel-config.cmake.in ${PROJECT_BINARY_DIR}/vantorel-config.cmake
  INSTALL_DESTINATION ${vantorel_cmake_dir})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/vantorel-config-version.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/vantorel-config.cmake ${PROJECT_BINARY_DIR}/vantorel-config-version.cmake
  DESTINATION ${vantorel_cmake_dir})

# Relative to its own directory, so the tree can be unpacked anywhere.
file(RELATIVE_PATH vantorel_pc_to_prefix /prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig /prefix)
string(REGEX REPLACE "/$" "" vantorel_pc_to_prefix ${vantorel_pc_to_prefix})
configure_file(cmake/vantorel.pc.in ${PROJECT_BINARY_DIR}/vantorel.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/vantorel.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

set(CPACK_PACKAGE_NAME vantorel)
set(CPACK_PACKAGE_VENDOR "Vantorel maintainers")
set(CPACK_PACKAGE_CONTACT "Vantorel maintainers <maintainers@vantorel.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Intel HEX to F-Binary conversion library and kestrin program")
set(CPACK_RESOURCE_FILE_README ${PROJECT_SOURCE_DIR}/README.md)

if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_STRIP_FILES ON)
  set(CPACK_SYSTEM_NAME win32)
else()
  set(CPACK_GENERATOR DEB)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION devel)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  # dpkg-shlibdeps finds the package's own library in the staging tree.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${PROJECT_BINARY_DIR}/src)
endif()
include(CPack)
