# dv_library(<name> [DEPS <targets...>] [PUBLIC_LIBS <libs...>] [TEST_LIBS <libs...>])
#
# One static library per folder: every .cpp below the folder except tests/ is a source, the include
# root is engine/, and tests/*_test.cpp form the library's test program. Adding a file touches no
# shared build file.
set(DV_ALL_LIBRARIES "" CACHE INTERNAL "")

function(dv_library name)
  cmake_parse_arguments(ARG "" "" "DEPS;PUBLIC_LIBS;TEST_LIBS" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  list(FILTER srcs EXCLUDE REGEX "/tests/")
  if(NOT srcs)
    return()  # a library folder that has no code yet
  endif()
  add_library(${name} STATIC ${srcs})
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR}/engine)
  target_link_libraries(${name} PUBLIC ${ARG_DEPS} ${ARG_PUBLIC_LIBS})
  set(DV_ALL_LIBRARIES ${DV_ALL_LIBRARIES} ${name} CACHE INTERNAL "")

  file(GLOB_RECURSE tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*_test.cpp)
  if(tests)
    add_executable(${name}-tests ${tests})
    target_link_libraries(${name}-tests PRIVATE ${name} testkit ${ARG_TEST_LIBS}
                          GTest::gtest GTest::gmock GTest::gtest_main)
    # Tests find their data files wherever they are run from.
    target_compile_definitions(${name}-tests PRIVATE DV_TEST_DIR="${CMAKE_CURRENT_SOURCE_DIR}/tests")
    gtest_discover_tests(${name}-tests DISCOVERY_MODE PRE_TEST
                         WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}
                         PROPERTIES ENVIRONMENT "DV_TEST_SOURCE_DIR=${CMAKE_SOURCE_DIR}")
  endif()
endfunction()
