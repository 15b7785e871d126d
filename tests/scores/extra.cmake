# The submission tests run a real HTTPS server on 127.0.0.1 (cpp-httplib, found at the top).
target_sources(frostlyn_scores_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR}/tls_test_server.cpp)
target_link_libraries(frostlyn_scores_tests PRIVATE PkgConfig::CPP_HTTPLIB OpenSSL::SSL OpenSSL::Crypto SQLite::SQLite3)

# Ending the program while a worker is inside the exchange: run under both sanitizers.
add_executable(frostlyn_quit_midflight_test
  ${CMAKE_CURRENT_LIST_DIR}/quit_midflight.cpp ${CMAKE_CURRENT_LIST_DIR}/tls_test_server.cpp)
target_link_libraries(frostlyn_quit_midflight_test PRIVATE
  frostlyn_test_support PkgConfig::CPP_HTTPLIB OpenSSL::SSL OpenSSL::Crypto)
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
    COMMAND frostlyn_scores_tests --gtest_filter=SubmitOverTls.*:SubmissionWorker.*:SubmissionStartTest.*:GameAgainstScored.*)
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
add_executable(frostlyn_score_file_tests
  ${CMAKE_CURRENT_LIST_DIR}/score_file_test.cpp ${CMAKE_CURRENT_LIST_DIR}/score_path_test.cpp)
target_link_libraries(frostlyn_score_file_tests PRIVATE frostlyn_scores GTest::gtest_main)
target_include_directories(frostlyn_score_file_tests PRIVATE ${PROJECT_SOURCE_DIR}/tests)
gtest_discover_tests(frostlyn_score_file_tests
  TEST_PREFIX "scores."
  DISCOVERY_TIMEOUT 60
  PROPERTIES TIMEOUT 300 ENVIRONMENT "DISPLAY=")
