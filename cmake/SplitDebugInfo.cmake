# CPack pre-build script: every ELF or PE binary staged for a package keeps its code and
# loses its debug information, which goes to <name>.debug in CPACK_TBX_DEBUG_DIR; the
# binary names that file in a debug link (found next to the binary, or in a .debug
# folder beside it). Links, texts and pictures are left alone.
if(NOT CPACK_TEMPORARY_INSTALL_DIRECTORY OR NOT CPACK_TBX_OBJCOPY OR NOT CPACK_TBX_DEBUG_DIR)
  message(FATAL_ERROR "SplitDebugInfo.cmake: run by CPack with CPACK_TBX_OBJCOPY and CPACK_TBX_DEBUG_DIR set")
endif()

file(MAKE_DIRECTORY ${CPACK_TBX_DEBUG_DIR})
file(GLOB_RECURSE staged LIST_DIRECTORIES false ${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*)
set(split 0)
foreach(file IN LISTS staged)
  if(IS_SYMLINK ${file})
    continue()
  endif()
  file(READ ${file} magic LIMIT 4 HEX)
  if(NOT magic STREQUAL "7f454c46" AND NOT magic MATCHES "^4d5a")  # ELF, or MZ of a PE image
    continue()
  endif()
  get_filename_component(name ${file} NAME)
  set(debug ${CPACK_TBX_DEBUG_DIR}/${name}.debug)
  execute_process(COMMAND ${CPACK_TBX_OBJCOPY} --only-keep-debug ${file} ${debug} RESULT_VARIABLE status)
  if(status EQUAL 0)
    execute_process(COMMAND ${CPACK_TBX_OBJCOPY} --strip-unneeded --add-gnu-debuglink=${debug} ${file}
                    RESULT_VARIABLE status)
  endif()
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "SplitDebugInfo.cmake: objcopy failed on ${file}")
  endif()
  math(EXPR split "${split} + 1")
endforeach()
message(STATUS "SplitDebugInfo.cmake: ${split} binaries stripped, debug information in ${CPACK_TBX_DEBUG_DIR}")
