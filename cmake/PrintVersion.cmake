# Prints the product version for scripts, from the source folder:
#   cmake -P cmake/PrintVersion.cmake
include(${CMAKE_CURRENT_LIST_DIR}/Version.cmake)
execute_process(COMMAND ${CMAKE_COMMAND} -E echo "${TBX_VERSION}")
