# The Windows executable's resource script, generated from the one project version. Included by
# ui/win32/CMakeLists.txt for the executable and tests/windows for the end-to-end program.
#   chipreg_windows_resources(<target>)
function(chipreg_windows_resources target)
  set(_dir ${CMAKE_SOURCE_DIR}/app/win32)
  # The product line is the major version alone (1.0.0.0 for every 1.x build).
  set(CHIPREG_PRODUCT_VERSION "${PROJECT_VERSION_MAJOR}.0.0.0")
  set(CHIPREG_PRODUCT_VERSION_COMMAS "${PROJECT_VERSION_MAJOR},0,0,0")
  set(CHIPREG_MANIFEST "${_dir}/chipreg.manifest")
  configure_file(${_dir}/chipreg.rc.in ${CMAKE_BINARY_DIR}/generated/${target}.rc @ONLY)
  target_sources(${target} PRIVATE ${CMAKE_BINARY_DIR}/generated/${target}.rc)
  set_property(SOURCE ${CMAKE_BINARY_DIR}/generated/${target}.rc APPEND PROPERTY OBJECT_DEPENDS
               ${_dir}/chipreg.manifest)
endfunction()
