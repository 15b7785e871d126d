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

# frostlyn --verify run as a program of its own.
# (The ThreadSanitizer build runs only the threads' test of this program, without the game.)
if(NOT FROSTLYN_TSAN)
  add_dependencies(frostlyn_replay_tests frostlyn)
endif()
target_compile_definitions(frostlyn_replay_tests PRIVATE FROSTLYN_PROGRAM="$<TARGET_FILE:frostlyn>")

# The verifier as a small program of its own, and a Release build of it made in a scratch folder
# that judges replays recorded by this build.
add_executable(frostlyn_verify_replays ${CMAKE_CURRENT_LIST_DIR}/verify_replays.cpp)
target_link_libraries(frostlyn_verify_replays PRIVATE frostlyn_replay)
add_test(NAME replay.release_build_agrees
  COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/cross_build.sh ${PROJECT_SOURCE_DIR}
    ${PROJECT_BINARY_DIR}/cross-release $<TARGET_FILE:frostlyn_replay_tests>)
set_tests_properties(replay.release_build_agrees PROPERTIES TIMEOUT 900 RUN_SERIAL TRUE ENVIRONMENT "DISPLAY=")

# Several replays verified at once on several threads, under ThreadSanitizer.
if(FROSTLYN_TSAN)
  add_test(NAME replay.replays_on_threads
    COMMAND frostlyn_replay_tests --gtest_filter=ReplaysOnThreads.*)
  set_tests_properties(replay.replays_on_threads PROPERTIES
    LABELS tsan TIMEOUT 600 ENVIRONMENT "DISPLAY=;TSAN_OPTIONS=halt_on_error=1")
  add_dependencies(tsan_tests frostlyn_replay_tests)
endif()
