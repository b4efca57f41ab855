# End-to-end tests: the real programs in temporary directories on real files.
foreach(suite run_tests equivalence_tests stop_tests)
  add_executable(${suite} ${CMAKE_CURRENT_SOURCE_DIR}/${suite}.cpp)
  target_link_libraries(${suite} PRIVATE GTest::gtest_main)
  target_compile_definitions(${suite} PRIVATE
    SHEARSIM_BINARY="$<TARGET_FILE:shearsim>"
    SHEARSIM_PLAIN_BINARY="$<TARGET_FILE:shearsim_plain>"
    SHEARSIM_EXAMPLES="${CMAKE_SOURCE_DIR}/examples"
    SHEARSIM_SOURCE="${CMAKE_SOURCE_DIR}")
  add_dependencies(${suite} shearsim shearsim_plain)
  gtest_discover_tests(${suite})
endforeach()
