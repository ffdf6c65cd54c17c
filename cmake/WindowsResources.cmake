# morvel_windows_resources(target description [MANIFEST file]): on Windows,
# the program's icon (packaging/morvel-demo.ico, drawn by tools/appicon), its
# version information and its manifest, if any, compiled into `target` with
# windres.
if(WIN32)
  enable_language(RC)
endif()
function(morvel_windows_resources target description)
  cmake_parse_arguments(RC "" "MANIFEST" "" ${ARGN})
  if(NOT WIN32)
    return()
  endif()
  set(MORVEL_RC_MANIFEST "")
  if(RC_MANIFEST)
    configure_file(${RC_MANIFEST} ${CMAKE_CURRENT_BINARY_DIR}/${target}.manifest @ONLY)
    # CREATEPROCESS_MANIFEST_RESOURCE_ID, RT_MANIFEST
    set(MORVEL_RC_MANIFEST "1 24 \"${CMAKE_CURRENT_BINARY_DIR}/${target}.manifest\"")
  endif()
  set(MORVEL_RC_NAME ${target})
  set(MORVEL_RC_DESCRIPTION "${description}")
  set(MORVEL_RC_ICON ${PROJECT_SOURCE_DIR}/packaging/morvel-demo.ico)
  set(rc ${CMAKE_CURRENT_BINARY_DIR}/${target}.rc)
  configure_file(${PROJECT_SOURCE_DIR}/packaging/windows/program.rc.in ${rc} @ONLY)
  target_sources(${target} PRIVATE ${rc})
  set_source_files_properties(${rc} PROPERTIES OBJECT_DEPENDS "${MORVEL_RC_ICON};${RC_MANIFEST}")
endfunction()
