# End-to-end tests: the real program in a temporary directory on real files.
add_executable(run_tests ${CMAKE_CURRENT_SOURCE_DIR}/run_tests.cpp)
target_link_libraries(run_tests PRIVATE GTest::gtest_main)
target_compile_definitions(run_tests PRIVATE
  SHEARSIM_BINARY="$<TARGET_FILE:shearsim>"
  SHEARSIM_EXAMPLES="${CMAKE_SOURCE_DIR}/examples")
add_dependencies(run_tests shearsim)
gtest_discover_tests(run_tests)
