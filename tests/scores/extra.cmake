# The submission tests run a real HTTPS server on 127.0.0.1 (GNU libmicrohttpd, found at the top).
target_sources(frostlyn_scores_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR}/tls_test_server.cpp)
target_link_libraries(frostlyn_scores_tests PRIVATE PkgConfig::MICROHTTPD OpenSSL::SSL OpenSSL::Crypto SQLite::SQLite3)

# Ending the program while a worker is inside the exchange: run under both sanitizers.
add_executable(frostlyn_quit_midflight_test
  ${CMAKE_CURRENT_LIST_DIR}/quit_midflight.cpp ${CMAKE_CURRENT_LIST_DIR}/tls_test_server.cpp)
target_link_libraries(frostlyn_quit_midflight_test PRIVATE
  frostlyn_test_support PkgConfig::MICROHTTPD OpenSSL::SSL OpenSSL::Crypto)
add_test(NAME scores.quit_midflight COMMAND frostlyn_quit_midflight_test)
# The program ends by _Exit, which skips the sanitizers' exit-time verdict: halt at the first report.
set_tests_properties(scores.quit_midflight PROPERTIES
  LABELS tsan TIMEOUT 120
  ENVIRONMENT "ALSOFT_DRIVERS=null;TSAN_OPTIONS=halt_on_error=1;ASAN_OPTIONS=halt_on_error=1"
  FAIL_REGULAR_EXPRESSION "Sanitizer")
add_dependencies(tsan_tests frostlyn_quit_midflight_test)

# The ThreadSanitizer build also runs the exchanges and the worker's threads.
if(FROSTLYN_TSAN)
  add_test(NAME scores.submission_threads
    COMMAND frostlyn_scores_tests --gtest_filter=SubmitOverTls.*:SubmissionWorker.*:SubmissionStartTest.*:GameAgainstScored.*:TrustedScores.*)
  set_tests_properties(scores.submission_threads PROPERTIES
    LABELS tsan TIMEOUT 300
    ENVIRONMENT "ALSOFT_DRIVERS=null;TSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/server/tsan.supp")
  add_dependencies(tsan_tests frostlyn_scores_tests)
endif()

# The game's client against the real score server: the tests start frostlyn-scored.
target_sources(frostlyn_scores_tests PRIVATE ${PROJECT_SOURCE_DIR}/tests/server/scored_process.cpp)
target_include_directories(frostlyn_scores_tests PRIVATE ${PROJECT_SOURCE_DIR}/tests/server)
target_compile_definitions(frostlyn_scores_tests PRIVATE FROSTLYN_SCORED_PATH="$<TARGET_FILE:frostlyn-scored>")
add_dependencies(frostlyn_scores_tests frostlyn-scored)

# The score file's tests need no window: they link the scores' library alone, with no display named.
add_executable(frostlyn_score_file_tests ${CMAKE_CURRENT_LIST_DIR}/score_file_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/score_path_test.cpp ${CMAKE_CURRENT_LIST_DIR}/score_file_sync_test.cpp)
target_link_libraries(frostlyn_score_file_tests PRIVATE frostlyn_scores GTest::gtest_main)
target_include_directories(frostlyn_score_file_tests PRIVATE ${PROJECT_SOURCE_DIR}/tests)
gtest_discover_tests(frostlyn_score_file_tests
  TEST_PREFIX "scores."
  DISCOVERY_TIMEOUT 60
  PROPERTIES TIMEOUT 300 ENVIRONMENT "DISPLAY=")

# One save or one reading of the score file in a process of its own, traced or measured
# by the score file's tests.
add_executable(frostlyn_score_file_probe ${CMAKE_CURRENT_LIST_DIR}/score_file_probe.cpp)
target_link_libraries(frostlyn_score_file_probe PRIVATE frostlyn_scores)
target_include_directories(frostlyn_score_file_probe PRIVATE ${PROJECT_SOURCE_DIR}/tests)
target_compile_definitions(frostlyn_score_file_tests PRIVATE
  FROSTLYN_SCORE_FILE_PROBE="$<TARGET_FILE:frostlyn_score_file_probe>")
add_dependencies(frostlyn_score_file_tests frostlyn_score_file_probe)

# One submission in a process of its own, which may mount a certificate store of the test's
# making over the system's.
add_executable(frostlyn_submit_probe ${CMAKE_CURRENT_LIST_DIR}/submit_probe.cpp)
target_link_libraries(frostlyn_submit_probe PRIVATE frostlyn_scores)
target_compile_definitions(frostlyn_scores_tests PRIVATE
  FROSTLYN_SUBMIT_PROBE="$<TARGET_FILE:frostlyn_submit_probe>")
add_dependencies(frostlyn_scores_tests frostlyn_submit_probe)
