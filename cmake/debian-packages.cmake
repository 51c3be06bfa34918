# The Debian packages, split as Debian splits a C library: libvantorel1 (the
# run-time library, named after its SONAME), libvantorel-dev (what building
# against it needs) and vantorel-tools (the programs kestrin and fbinary).
# Each carries its copyright file and changelog; man pages and changelogs are
# compressed as Debian's tools do it (gzip -9n: smallest, no time stamp).
find_program(VANTOREL_GZIP gzip REQUIRED)

set(vantorel_deb_dir ${PROJECT_BINARY_DIR}/debian)
set(vantorel_doc_files)

# gzip -9n into the build tree, as a file of the "all" target.
function(vantorel_gzip source output)
  add_custom_command(OUTPUT ${output}
    COMMAND sh -c "\"$1\" -9n <\"$2\" >\"$3\"" gzip ${VANTOREL_GZIP} ${source} ${output}
    DEPENDS ${source} VERBATIM)
  set(vantorel_doc_files ${vantorel_doc_files} ${output} PARENT_SCOPE)
endfunction()

foreach(page kestrin fbinary)
  vantorel_gzip(${PROJECT_SOURCE_DIR}/docs/${page}.1 ${vantorel_deb_dir}/${page}.1.gz)
  install(FILES ${vantorel_deb_dir}/${page}.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT programs)
endforeach()
vantorel_gzip(${PROJECT_SOURCE_DIR}/docs/hexmain32.3 ${vantorel_deb_dir}/hexmain32.3.gz)
install(FILES ${vantorel_deb_dir}/hexmain32.3.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man3 COMPONENT development)
# The C# binding among the development package's examples, with its licence
# at its top, as a C# project adds it.
install(FILES ${PROJECT_SOURCE_DIR}/bindings/csharp/Vantorel.cs
  DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/libvantorel-dev/examples/csharp COMPONENT development)

# The changelog's newest entry is the version being packaged.
set(vantorel_changelog ${PROJECT_SOURCE_DIR}/packaging/debian/changelog)
file(STRINGS ${vantorel_changelog} vantorel_changelog_top LIMIT_COUNT 1)
if(NOT vantorel_changelog_top MATCHES "^vantorel \\(${PROJECT_VERSION}\\) ")
  message(FATAL_ERROR "${vantorel_changelog} begins with \"${vantorel_changelog_top}\", "
                      "not with an entry for version ${PROJECT_VERSION}")
endif()
vantorel_gzip(${vantorel_changelog} ${vantorel_deb_dir}/changelog.gz)

# LICENSE in Debian's machine-readable copyright format: the notice's year and
# holder, then the licence text, each line indented and blank lines as " .".
file(READ ${PROJECT_SOURCE_DIR}/LICENSE vantorel_license)
string(REGEX MATCH "Copyright \\(c\\) ([^\n]+)" vantorel_notice "${vantorel_license}")
set(vantorel_notice ${CMAKE_MATCH_1})
string(FIND "${vantorel_license}" "Permission is hereby granted" vantorel_grant)
string(SUBSTRING "${vantorel_license}" ${vantorel_grant} -1 vantorel_license)
string(STRIP "${vantorel_license}" vantorel_license)
string(REPLACE "\n\n" "\n.\n" vantorel_license "${vantorel_license}")
string(REPLACE "\n" "\n " vantorel_license "${vantorel_license}")
file(WRITE ${vantorel_deb_dir}/copyright
  "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"
  "Upstream-Name: ${PROJECT_NAME}\n"
  "\n"
  "Files: *\n"
  "Copyright: ${vantorel_notice}\n"
  "License: Expat\n"
  " ${vantorel_license}\n")

add_custom_target(vantorel_debian_docs ALL DEPENDS ${vantorel_doc_files})
# Read above when CMake configures, so a change to either configures again.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/LICENSE ${vantorel_changelog})

set(CPACK_GENERATOR DEB)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# dpkg-shlibdeps finds the package's own library in the build tree; the
# dependency on it comes from the components' dependencies instead.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${PROJECT_BINARY_DIR}/src)
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
# The DEB generator puts a summary it is given above every package's own
# description; left at CPack's default, each package's first line is its own.
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${CMAKE_PROJECT_NAME} built using CMake")

string(CONCAT vantorel_deb_about
  "Vantorel converts a firmware image stored as an Intel HEX text file into an\n"
  "F-Binary file, the flat segment format that flashing tools load: a run of\n"
  "segments, each a 12-byte little-endian head followed by its bytes. Results\n"
  "are exact to the byte, and bad input is refused with a message naming the\n"
  "line.\n"
  "\n")

# CPack indents each line of a description by one space and turns an empty
# line into " .".
set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME libvantorel1)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION libs)
string(CONCAT CPACK_DEBIAN_RUNTIME_DESCRIPTION
  "Intel HEX to F-Binary conversion library\n" "${vantorel_deb_about}"
  "This package contains the shared library, which exports one function,\n"
  "hexmain32.")

set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME libvantorel-dev)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
set(CPACK_COMPONENT_DEVELOPMENT_DEPENDS runtime)
string(CONCAT CPACK_DEBIAN_DEVELOPMENT_DESCRIPTION
  "Intel HEX to F-Binary conversion library - development files\n" "${vantorel_deb_about}"
  "This package contains what building a program against the library needs:\n"
  "the C header vantorel.h, the development link, the pkg-config file and\n"
  "the CMake package (target vantorel::vantorel).")

set(CPACK_DEBIAN_PROGRAMS_PACKAGE_NAME vantorel-tools)
set(CPACK_DEBIAN_PROGRAMS_PACKAGE_SECTION electronics)
set(CPACK_COMPONENT_PROGRAMS_DEPENDS runtime)
string(CONCAT CPACK_DEBIAN_PROGRAMS_DESCRIPTION
  "Intel HEX to F-Binary converter and reader\n" "${vantorel_deb_about}"
  "This package contains the programs: kestrin converts an Intel HEX file\n"
  "into an F-Binary file; fbinary lists and checks any F-Binary file and\n"
  "writes it back as Intel HEX.")

foreach(component runtime development programs)
  string(TOUPPER ${component} upper)
  install(FILES ${vantorel_deb_dir}/copyright ${vantorel_deb_dir}/changelog.gz
    DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${CPACK_DEBIAN_${upper}_PACKAGE_NAME} COMPONENT ${component})
endforeach()

# The library's ldconfig run is a trigger, as Debian's tools arrange it; the
# symbols file tells dpkg-shlibdeps which version brought each symbol.
set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_EXTRA ${PROJECT_SOURCE_DIR}/packaging/debian/triggers
  ${PROJECT_SOURCE_DIR}/packaging/debian/symbols)
set(CPACK_POST_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/debian-control.cmake)
# As Debian's C libraries: the library and its development files of several
# architectures install side by side; the programs of any one serve all.
set(CPACK_VANTOREL_MULTI_ARCH libvantorel1 same libvantorel-dev same vantorel-tools foreign)

# python3-vantorel: the Python package over the system's libvantorel.so.1 and
# kestrin, which it runs by the full paths recorded in _system_library.py when
# the tree is installed (the wheels carry copies of their own instead). Its
# maintainer scripts compile and remove its byte code, as dh_python3's do.
file(GLOB vantorel_python_sources ${PROJECT_SOURCE_DIR}/python/src/vantorel/*.py)
set(vantorel_python_dir lib/python3/dist-packages/vantorel)
install(FILES ${vantorel_python_sources} ${PROJECT_SOURCE_DIR}/python/src/vantorel/py.typed
  DESTINATION ${vantorel_python_dir} COMPONENT python)
install(CODE "
  set(dir \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${vantorel_python_dir}\")
  file(WRITE \"\${dir}/_system_library.py\"
    \"\\\"\\\"\\\"Written when the package was installed: the library and the program it runs.\\\"\\\"\\\"\\nLIBRARY = \\\"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR}/libvantorel.so.1\\\"\\nKESTRIN = \\\"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/kestrin\\\"\\n\")"
  COMPONENT python)
install(FILES ${vantorel_deb_dir}/copyright ${vantorel_deb_dir}/changelog.gz
  DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/python3-vantorel COMPONENT python)
set(CPACK_DEBIAN_PYTHON_PACKAGE_NAME python3-vantorel)
set(CPACK_DEBIAN_PYTHON_PACKAGE_SECTION python)
set(CPACK_COMPONENT_PYTHON_DEPENDS runtime programs)
set(CPACK_DEBIAN_PYTHON_PACKAGE_DEPENDS "python3:any (>= 3.8)")
set(CPACK_DEBIAN_PYTHON_PACKAGE_CONTROL_EXTRA ${PROJECT_SOURCE_DIR}/packaging/debian/python3-vantorel/postinst
  ${PROJECT_SOURCE_DIR}/packaging/debian/python3-vantorel/prerm)
set(CPACK_DEBIAN_PYTHON_PACKAGE_CONTROL_STRICT_PERMISSION ON)
string(CONCAT CPACK_DEBIAN_PYTHON_DESCRIPTION
  "Intel HEX to F-Binary conversion - Python 3 package\n" "${vantorel_deb_about}"
  "This package contains the Python module vantorel: convert() runs each\n"
  "conversion in the system's kestrin, so a bad input raises an exception\n"
  "instead of ending the caller, and read() gives the segments of an\n"
  "F-Binary file.")
