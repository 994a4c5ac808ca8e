# A Windows program's version resource and icon (the icon drawn from
# app/vqr-customize.svg by scripts/svg-to-ico), compiled into it:
#   vqr_windows_resources(TARGET "File description")
# Windows' installer and Explorer read the version from it.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
set(VQR_ICON ${PROJECT_BINARY_DIR}/vqr-customize.ico)
add_custom_command(OUTPUT ${VQR_ICON}
  COMMAND Python3::Interpreter ${PROJECT_SOURCE_DIR}/scripts/svg-to-ico ${PROJECT_SOURCE_DIR}/app/vqr-customize.svg
          ${VQR_ICON}
  DEPENDS ${PROJECT_SOURCE_DIR}/scripts/svg-to-ico ${PROJECT_SOURCE_DIR}/app/vqr-customize.svg
  COMMENT "Drawing the Windows icon")
add_custom_target(vqr_icon DEPENDS ${VQR_ICON})

# The project's version in Windows' four numbers, for the version resource
# (MAJOR,MINOR,PATCH,0) and a manifest's assembly identity (VQR_WINDOWS_VERSION,
# MAJOR.MINOR.PATCH.0): a version of two numbers (1.0) has no third.
set(VQR_RC_MINOR 0)
set(VQR_RC_PATCH 0)
if(PROJECT_VERSION_MINOR)
  set(VQR_RC_MINOR ${PROJECT_VERSION_MINOR})
endif()
if(PROJECT_VERSION_PATCH)
  set(VQR_RC_PATCH ${PROJECT_VERSION_PATCH})
endif()
set(VQR_WINDOWS_VERSION ${PROJECT_VERSION_MAJOR}.${VQR_RC_MINOR}.${VQR_RC_PATCH}.0)

function(vqr_windows_resources target description)
  set(VQR_RC_NAME ${target})
  set(VQR_RC_DESCRIPTION "${description}")
  set(VQR_RC_ICON ${VQR_ICON})
  set(rc ${CMAKE_CURRENT_BINARY_DIR}/${target}-version.rc)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/version.rc.in ${rc} @ONLY)
  target_sources(${target} PRIVATE ${rc})
  set_source_files_properties(${rc} PROPERTIES OBJECT_DEPENDS ${VQR_ICON})
  add_dependencies(${target} vqr_icon)
endfunction()
