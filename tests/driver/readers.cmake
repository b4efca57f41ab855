# Tests of the free-format reader and the deck and record readers.
add_executable(readers_tests
  text_input_test.cpp
  deck_test.cpp
  record_test.cpp)
target_link_libraries(readers_tests GTest::gtest_main shearsim_driver shearsim_model shearsim_story)
gtest_discover_tests(readers_tests)
