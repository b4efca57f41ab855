add_executable(results_tests ${CMAKE_CURRENT_LIST_DIR}/results_tests.cpp)
target_link_libraries(results_tests GTest::gtest_main shearsim_driver)
gtest_discover_tests(results_tests)
