# What ships, where it goes when installed, and the release packages made from it
# (scripts/package runs CPack on the release builds).
#
# Windows: qxTB10BM.TBX at the top, alone of the binaries, for the report generator's
# program folder (beside its own qxUT10.dll and qxDW10.dll, which are never replaced), with
# the install text, the language settings file and the guides; tryout/ holds tbxhost.exe,
# logscope.exe and our stand-ins of the two libraries, for trying the module outside the
# report generator (tbxhost finds the module one folder up; Windows finds the libraries
# beside the program that loads the module).
# Linux: <prefix>/lib/qxTB10BM holds the module, its libraries and the two programs side
# by side (each finds the others through its $ORIGIN run path, so any prefix works);
# <prefix>/bin holds relative links to the programs, <prefix>/share/doc/qxtb10bm the guides.

set(TBX_SHIPPED_TARGETS qxTB10BM qxUT10 qxDW10 tbxhost logscope)
if(NOT WIN32)
  list(APPEND TBX_SHIPPED_TARGETS win32shim)
endif()
add_custom_target(shipped)
add_dependencies(shipped ${TBX_SHIPPED_TARGETS})

# Debug information for everything that ships, in every build: -g leaves GCC's code as
# it is. The packages carry the binaries stripped and their debug information apart.
foreach(target IN LISTS TBX_SHIPPED_TARGETS tbx_layers ITEMS qxDW10_decode)
  target_compile_options(${target} PRIVATE -g)
endforeach()

if(WIN32)
  set(tbx_bin .)
  set(tbx_tryout tryout)
  set(tbx_doc docs)
  set(tbx_newline CRLF)
else()
  set(tbx_bin lib/qxTB10BM)
  set(tbx_tryout lib/qxTB10BM)
  set(tbx_doc share/doc/qxtb10bm)
  set(tbx_newline UNIX)
endif()

# Import libraries of the DLLs are for building against them, not for running.
if(WIN32)
  set(tbx_runtime_set RUNTIME_DEPENDENCY_SET tbx_runtime)
endif()
install(TARGETS qxTB10BM ${tbx_runtime_set}
        RUNTIME DESTINATION ${tbx_bin}
        LIBRARY DESTINATION ${tbx_bin}
        ARCHIVE DESTINATION lib COMPONENT development EXCLUDE_FROM_ALL)
set(tbx_tryout_targets ${TBX_SHIPPED_TARGETS})
list(REMOVE_ITEM tbx_tryout_targets qxTB10BM)
install(TARGETS ${tbx_tryout_targets} ${tbx_runtime_set}
        RUNTIME DESTINATION ${tbx_tryout}
        LIBRARY DESTINATION ${tbx_tryout}
        ARCHIVE DESTINATION lib COMPONENT development EXCLUDE_FROM_ALL)

# Windows: any DLL of the compiler's run time that a binary imports goes beside the module
# (the build links that run time statically, so today there is none). Every other import must
# be one of the system's DLLs named here or a shipped one (names compared in lower case);
# anything else fails the install.
if(WIN32)
  set(CMAKE_GET_RUNTIME_DEPENDENCIES_PLATFORM windows+pe)
  set(CMAKE_GET_RUNTIME_DEPENDENCIES_TOOL objdump)
  set(CMAKE_GET_RUNTIME_DEPENDENCIES_COMMAND ${CMAKE_OBJDUMP})
  set(tbx_runtime_dirs)
  foreach(dll libstdc++-6.dll libgcc_s_dw2-1.dll libwinpthread-1.dll)
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${dll} OUTPUT_VARIABLE path
                    OUTPUT_STRIP_TRAILING_WHITESPACE)
    get_filename_component(dir "${path}" DIRECTORY)
    list(APPEND tbx_runtime_dirs "${dir}")
  endforeach()
  list(REMOVE_DUPLICATES tbx_runtime_dirs)
  install(RUNTIME_DEPENDENCY_SET tbx_runtime DESTINATION ${tbx_bin}
          PRE_EXCLUDE_REGEXES "^(kernel32|user32|gdi32|advapi32|ole32|oleaut32|msvcrt)\\.dll$"
                              "^qx(ut|dw)10\\.dll$"
          DIRECTORIES ${tbx_runtime_dirs})
endif()

if(NOT WIN32)
  file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/install-links)
  foreach(program tbxhost logscope)
    file(CREATE_LINK ../${tbx_bin}/${program} ${CMAKE_BINARY_DIR}/install-links/${program} SYMBOLIC)
    install(FILES ${CMAKE_BINARY_DIR}/install-links/${program} DESTINATION bin)
  endforeach()
endif()

# The install text and the settings file, with the platform's line ends.
foreach(file INSTALL.txt qxTB10BM-language.reg qxTB10BM-own-handles.reg)
  configure_file(${CMAKE_SOURCE_DIR}/docs/package/${file} ${CMAKE_BINARY_DIR}/package-files/${file} @ONLY
                 NEWLINE_STYLE ${tbx_newline})
endforeach()
if(WIN32)
  install(FILES ${CMAKE_BINARY_DIR}/package-files/INSTALL.txt ${CMAKE_BINARY_DIR}/package-files/qxTB10BM-language.reg
                ${CMAKE_BINARY_DIR}/package-files/qxTB10BM-own-handles.reg DESTINATION .)
else()
  install(FILES ${CMAKE_BINARY_DIR}/package-files/qxTB10BM-language.reg
                ${CMAKE_BINARY_DIR}/package-files/qxTB10BM-own-handles.reg DESTINATION ${tbx_doc})
endif()
install(FILES ${CMAKE_SOURCE_DIR}/docs/install.md ${CMAKE_SOURCE_DIR}/docs/functions.md DESTINATION ${tbx_doc})
install(DIRECTORY ${CMAKE_SOURCE_DIR}/docs/gallery DESTINATION ${tbx_doc} FILES_MATCHING PATTERN "*.png")

# ---- CPack ------------------------------------------------------------------------------
set(CPACK_PACKAGE_NAME qxTB10BM)
set(CPACK_PACKAGE_VERSION ${TBX_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "Bitmap functions for report formulas: rotate, grey, mask, emboss, smoothe (extension module and host tools)")
set(CPACK_VERBATIM_VARIABLES ON)
if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME qxTB10BM-${TBX_VERSION}-win32)
else()
  set(CPACK_GENERATOR TGZ DEB)
  set(CPACK_PACKAGE_FILE_NAME qxTB10BM-${TBX_VERSION}-linux-${CMAKE_SYSTEM_PROCESSOR})
  set(CPACK_DEBIAN_PACKAGE_NAME qxtb10bm)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER "qxTB10BM developers <qxtb10bm@example.invalid>")
  # The long description below the summary line.
  string(CONCAT CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "The qxTB10BM extension module (BMPRotate, BMPMapToGray, BMPMask, BMPEmboss,\n"
    "BMPSmoothe) built for Linux on its own Win32 subset, with tbxhost, which loads\n"
    "the module as the report generator does and evaluates formulas on picture\n"
    "files, and logscope, the module's trace viewer.")
  # The run-time libraries the binaries need, as the distribution's tools find them.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${CMAKE_BINARY_DIR}/bin)
endif()
# Stripping and the debug information apart: cmake/SplitDebugInfo.cmake on the staged files.
set(CPACK_STRIP_FILES OFF)
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_SOURCE_DIR}/cmake/SplitDebugInfo.cmake)
set(CPACK_TBX_OBJCOPY ${CMAKE_OBJCOPY})
set(CPACK_TBX_DEBUG_DIR ${CMAKE_BINARY_DIR}/package-debug/${CPACK_PACKAGE_FILE_NAME}-debug)
include(CPack)
