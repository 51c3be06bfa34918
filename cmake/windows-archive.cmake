# The ZIP archive for 32-bit or 64-bit Windows (one archive each, win32 and
# win64, every one a whole installed tree whose CMake package and pkg-config
# file describe its own DLL): README.txt and LICENSE at the top (with CR LF
# line ends, for Notepad), the man pages as HTML, and beside mingw's import
# library an MSVC-style one.
find_program(VANTOREL_LLD_LINK NAMES lld-link-14 lld-link)
find_program(VANTOREL_MANDOC mandoc)
if(NOT VANTOREL_LLD_LINK OR NOT VANTOREL_MANDOC)
  message(FATAL_ERROR "The Windows archive needs lld-link (package lld-14) for Vantorel.lib "
                      "and mandoc (package mandoc) for the manuals")
endif()

set(vantorel_zip_dir ${PROJECT_BINARY_DIR}/zip)

# Vantorel.lib in the short import format, written by lld-link from the DLL's
# own module-definition file: with no input files it writes only the import
# library. It binds each name of the DLL's exports to that name in
# Vantorel.dll, and unlike mingw's archive it holds no objects, so an
# MSVC-style linker takes it at its default /safeseh; its members are named
# after the DLL only.
add_custom_command(OUTPUT ${vantorel_zip_dir}/Vantorel.lib
  COMMAND ${VANTOREL_LLD_LINK} /machine:${vantorel_lib_machine} /def:${vantorel_def}
          /out:${vantorel_zip_dir}/Vantorel.lib
  DEPENDS ${vantorel_def} VERBATIM)
set(vantorel_zip_files ${vantorel_zip_dir}/Vantorel.lib)
install(FILES ${vantorel_zip_dir}/Vantorel.lib DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development)

# The manuals of the programs and of the function, each with its component.
set(vantorel_pages kestrin.1 fbinary.1 hexmain32.3)
set(vantorel_page_components programs programs development)
foreach(page component IN ZIP_LISTS vantorel_pages vantorel_page_components)
  get_filename_component(name ${page} NAME_WE)
  add_custom_command(OUTPUT ${vantorel_zip_dir}/${name}.html
    COMMAND sh -c "\"$1\" -T html \"$2\" >\"$3\"" mandoc ${VANTOREL_MANDOC}
            ${PROJECT_SOURCE_DIR}/docs/${page} ${vantorel_zip_dir}/${name}.html
    DEPENDS ${PROJECT_SOURCE_DIR}/docs/${page} VERBATIM)
  list(APPEND vantorel_zip_files ${vantorel_zip_dir}/${name}.html)
  install(FILES ${vantorel_zip_dir}/${name}.html DESTINATION doc COMPONENT ${component})
endforeach()
add_custom_target(vantorel_windows_archive ALL DEPENDS ${vantorel_zip_files})

configure_file(${PROJECT_SOURCE_DIR}/packaging/windows/README.txt ${vantorel_zip_dir}/README.txt
  @ONLY NEWLINE_STYLE CRLF)
configure_file(${PROJECT_SOURCE_DIR}/LICENSE ${vantorel_zip_dir}/LICENSE @ONLY NEWLINE_STYLE CRLF)
install(FILES ${vantorel_zip_dir}/README.txt ${vantorel_zip_dir}/LICENSE DESTINATION . COMPONENT runtime)

# The C# binding, as a C# project adds it: its licence is at its top.
install(FILES ${PROJECT_SOURCE_DIR}/bindings/csharp/Vantorel.cs DESTINATION bindings/csharp COMPONENT development)

set(CPACK_GENERATOR ZIP)
set(CPACK_SYSTEM_NAME win${vantorel_windows_bits})
