# Run by CPack once the Debian packages are built, for what its DEB generator
# cannot say. Each package is taken apart, mended and built again:
# - The generator gives a package with a library in /usr/lib a postinst and a
#   postrm that only call ldconfig; Debian replaces those calls with the
#   ldconfig trigger, which the package carries (packaging/debian/triggers),
#   so a package with that trigger loses the two scripts.
# - The Multi-Arch field, from CPACK_VANTOREL_MULTI_ARCH: pairs of a package
#   name and its value.
foreach(package IN LISTS CPACK_PACKAGE_FILES)
  set(tree ${package}.tree)
  file(REMOVE_RECURSE ${tree})
  execute_process(COMMAND dpkg-deb --raw-extract ${package} ${tree} COMMAND_ERROR_IS_FATAL ANY)
  if(EXISTS ${tree}/DEBIAN/triggers)
    file(REMOVE ${tree}/DEBIAN/postinst ${tree}/DEBIAN/postrm)
  endif()
  file(READ ${tree}/DEBIAN/control control)
  string(REGEX MATCH "(^|\n)Package: ([^\n]+)" name "${control}")
  set(name ${CMAKE_MATCH_2})
  list(FIND CPACK_VANTOREL_MULTI_ARCH ${name} at)
  if(at GREATER_EQUAL 0)
    math(EXPR at "${at} + 1")
    list(GET CPACK_VANTOREL_MULTI_ARCH ${at} multi_arch)
    # After the Architecture field, where Debian's tools put it.
    string(REGEX REPLACE "(^|\n)(Architecture: [^\n]+\n)" "\\1\\2Multi-Arch: ${multi_arch}\n" control "${control}")
    file(WRITE ${tree}/DEBIAN/control "${control}")
  endif()
  execute_process(COMMAND dpkg-deb --root-owner-group --build ${tree} ${package}
                  OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
  file(REMOVE_RECURSE ${tree})
endforeach()
