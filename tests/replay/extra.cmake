# The replay tests link the replay library alone (the simulation and zlib): no window, display or
# sound, as the score server will link it. They run with no display named.
file(GLOB replay_tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/*_test.cpp)
add_executable(frostlyn_replay_tests ${replay_tests})
target_link_libraries(frostlyn_replay_tests PRIVATE frostlyn_replay GTest::gtest_main Threads::Threads)
target_include_directories(frostlyn_replay_tests PRIVATE ${PROJECT_SOURCE_DIR}/tests)
gtest_discover_tests(frostlyn_replay_tests
  TEST_PREFIX "replay."
  DISCOVERY_TIMEOUT 60
  PROPERTIES TIMEOUT 300 ENVIRONMENT "DISPLAY=")
