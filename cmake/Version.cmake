# The product's one version number, read from the module's version resource, so that
# tbxhost --version and the package names cannot drift from what the module reports.
file(STRINGS ${CMAKE_SOURCE_DIR}/resources/qxTB10BM.rc tbx_file_version REGEX "^ *FILEVERSION ")
if(NOT tbx_file_version MATCHES "FILEVERSION ([0-9]+),([0-9]+),([0-9]+),([0-9]+)")
  message(FATAL_ERROR "resources/qxTB10BM.rc: no FILEVERSION line")
endif()
set(TBX_VERSION "${CMAKE_MATCH_1}.${CMAKE_MATCH_2}.${CMAKE_MATCH_3}.${CMAKE_MATCH_4}")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/resources/qxTB10BM.rc)
