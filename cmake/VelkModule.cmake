# velk_module(NAME [DEPS ...] [TEST_DEPS ...])
# One library per source folder: every *.cc but *_test.cc goes into velk_<NAME>;
# every *_test.cc goes into the test program <NAME>_tests, run by CTest.
function(velk_module name)
  cmake_parse_arguments(ARG "" "" "DEPS;TEST_DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cc)
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cc)
  if(tests)
    list(REMOVE_ITEM sources ${tests})
  endif()
  add_library(velk_${name} STATIC ${sources})
  target_include_directories(velk_${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(velk_${name} PUBLIC ${ARG_DEPS})
  if(VELK_TESTS AND tests)
    add_executable(${name}_tests ${tests})
    target_link_libraries(${name}_tests PRIVATE velk_${name} ${ARG_TEST_DEPS} GTest::gtest GTest::gtest_main)
    target_compile_definitions(${name}_tests PRIVATE VELK_TESTDATA_DIR="${VELK_TESTDATA_DIR}"
                               VELK_BINARY_DIR="${PROJECT_BINARY_DIR}")
    gtest_discover_tests(${name}_tests DISCOVERY_MODE PRE_TEST
                         WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
  endif()
endfunction()
