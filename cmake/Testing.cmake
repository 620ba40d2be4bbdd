# GoogleTest on both builds, and how a test program becomes a CTest test.
#
# Linux: the distribution's GoogleTest package, one CTest test per test case.
# Windows: GoogleTest built from the distribution's source package with the
# MinGW compiler; each test program is one CTest test run under Wine (every Wine
# start costs about a second).

if(WIN32)
  set(TBX_GTEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest source tree")
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
  set(gtest_disable_pthreads OFF CACHE BOOL "" FORCE)
  add_subdirectory(${TBX_GTEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  if(NOT TARGET GTest::gmock)
    add_library(GTest::gmock ALIAS gmock)
  endif()

  # The Wine prefix lives in the build tree, so that nothing outside it is touched.
  set(TBX_WINEPREFIX ${CMAKE_BINARY_DIR}/wineprefix)
  configure_file(${CMAKE_SOURCE_DIR}/cmake/wine-run.in ${CMAKE_BINARY_DIR}/wine-run @ONLY
                 FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                                  WORLD_READ WORLD_EXECUTE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_BINARY_DIR}/wine-run CACHE FILEPATH "" FORCE)
  add_test(NAME wine_prefix COMMAND ${CMAKE_BINARY_DIR}/wine-run --boot)
  set_tests_properties(wine_prefix PROPERTIES FIXTURES_SETUP wine)
else()
  find_package(GTest REQUIRED)
  include(GoogleTest)
endif()

# Debug builds: GoogleTest's headers, compiled once per build tree and reused by every
# test program; they are most of what a test source costs to compile. Optimised builds
# compile them per source: GCC 12 loses the system-header status of the standard library's
# string code inlined from a precompiled header into optimised test bodies, and reports
# false -Warray-bounds and -Wstringop-overread there. The headers are compiled with a
# program without tests of its own, so that they are compiled as the test programs are.
set(TBX_TEST_PCH OFF)
if(CMAKE_BUILD_TYPE STREQUAL "Debug")
  set(TBX_TEST_PCH ON)
  add_executable(tbx_test_pch ${CMAKE_SOURCE_DIR}/cmake/test_pch.cpp)
  target_link_libraries(tbx_test_pch PRIVATE GTest::gmock GTest::gtest_main)
  target_precompile_headers(tbx_test_pch PRIVATE <gtest/gtest.h> <gmock/gmock.h>)
  tbx_warnings(tbx_test_pch)
endif()

# Mailslots of the Linux tests: a short path (socket names are limited), one per build tree.
string(MD5 tree_hash "${CMAKE_BINARY_DIR}")
string(SUBSTRING "${tree_hash}" 0 12 tree_hash)
set(TBX_TEST_RUNTIME_DIR /tmp/tbx-test-${tree_hash})

# tbx_test(NAME source... [LIBS lib...] [ENV VAR=value...] [PROPERTIES name value...])
# adds a test program and registers it. Tests run in a fixed locale (LC_ALL=en_US.UTF-8
# unless ENV says otherwise), which Wine follows as well, so that the code page and user
# locale are known. PROPERTIES go to its CTest test(s), e.g. RESOURCE_LOCK, and so does the
# label of its folder (TBX_TEST_LABEL, tests/CMakeLists.txt).
function(tbx_test name)
  cmake_parse_arguments(T "" "" "LIBS;ENV;PROPERTIES" ${ARGN})
  add_executable(${name} ${T_UNPARSED_ARGUMENTS})
  tbx_warnings(${name})
  if(TBX_TEST_PCH)
    target_precompile_headers(${name} REUSE_FROM tbx_test_pch)
  endif()
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gmock GTest::gtest_main)
  target_compile_definitions(${name} PRIVATE TBX_CORPUS_DIR="${TBX_CORPUS_DIR}"
                                             TBX_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
  # A settings file of its own keeps every test program away from the user's and the
  # other tests' settings, and the build tree's own mailslot folder keeps test runs of
  # different build trees apart (ENV entries given later override these).
  set(env LC_ALL=en_US.UTF-8 WIN32SHIM_REGISTRY=${CMAKE_CURRENT_BINARY_DIR}/${name}.reg
          WIN32SHIM_RUNTIME_DIR=${TBX_TEST_RUNTIME_DIR} ${T_ENV})
  if(WIN32)
    add_test(NAME ${name} COMMAND ${name})
    set_tests_properties(${name} PROPERTIES FIXTURES_REQUIRED wine ENVIRONMENT "${env}"
                                            WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/bin LABELS "${TBX_TEST_LABEL}"
                                            ${T_PROPERTIES})
  else()
    # The environment goes in through a launcher: discovery turns a list-valued
    # ENVIRONMENT property into separate properties.
    set_target_properties(${name} PROPERTIES CROSSCOMPILING_EMULATOR "${CMAKE_COMMAND};-E;env;${env}")
    gtest_discover_tests(${name} WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/bin
                                 DISCOVERY_TIMEOUT 60
                                 PROPERTIES LABELS "${TBX_TEST_LABEL}" ${T_PROPERTIES})
  endif()
endfunction()

# The real BMP corpus beside the project; tests skip cleanly when it is absent.
get_filename_component(TBX_CORPUS_DIR ${CMAKE_SOURCE_DIR}/../shared/corpus ABSOLUTE)
