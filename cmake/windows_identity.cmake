# What a Windows program says about itself: a version resource (product,
# company, description, versions, all from the project's settings) and an
# application manifest that runs it as the invoking user and names the
# Windows versions it was written for.
set(QDB_COMPANY "Mirolt Software")
set(QDB_PRODUCT "Zevra 4.1 QDB update")

# For the tests that read the resource back from the built programs.
file(WRITE ${PROJECT_BINARY_DIR}/version_info.txt
     "CompanyName=${QDB_COMPANY}\nProductName=${QDB_PRODUCT}\n"
     "FileVersion=${PROJECT_VERSION}\nProductVersion=${PROJECT_VERSION}\n")

function(qdb_windows_identity target description)
  if(NOT WIN32)
    return()
  endif()
  set(QDB_NAME ${target})
  set(QDB_DESCRIPTION ${description})
  set(QDB_MANIFEST ${CMAKE_CURRENT_BINARY_DIR}/${target}.manifest)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/application.manifest.in ${QDB_MANIFEST} @ONLY)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/version.rc.in
                 ${CMAKE_CURRENT_BINARY_DIR}/${target}_version.rc @ONLY)
  target_sources(${target} PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/${target}_version.rc)
  set_property(SOURCE ${CMAKE_CURRENT_BINARY_DIR}/${target}_version.rc APPEND PROPERTY
               OBJECT_DEPENDS ${QDB_MANIFEST})
endfunction()
