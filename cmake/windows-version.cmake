# Version resources for the Windows DLL and programs, from the project's one
# version number and the notice of LICENSE.
enable_language(RC)
file(STRINGS ${PROJECT_SOURCE_DIR}/LICENSE vantorel_rc_copyright REGEX "^Copyright " LIMIT_COUNT 1)

# Gives target, of the version file type (VFT_DLL or VFT_APP), a resource
# that names it and says what it is.
function(vantorel_version_resource target vantorel_rc_type vantorel_rc_description)
  get_target_property(vantorel_rc_name ${target} OUTPUT_NAME)
  if(NOT vantorel_rc_name)
    set(vantorel_rc_name ${target})
  endif()
  if(vantorel_rc_type STREQUAL VFT_DLL)
    set(vantorel_rc_file ${vantorel_rc_name}.dll)
  else()
    set(vantorel_rc_file ${vantorel_rc_name}.exe)
  endif()
  configure_file(${PROJECT_SOURCE_DIR}/cmake/version.rc.in ${PROJECT_BINARY_DIR}/version/${target}.rc @ONLY)
  target_sources(${target} PRIVATE ${PROJECT_BINARY_DIR}/version/${target}.rc)
endfunction()
