# The score server's tests: one program linked against the server's core, without the
# game's SFML code. Tests about the process start the real frostlyn-scored.
file(GLOB server_tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/*_test.cpp)
add_executable(frostlyn_server_tests ${server_tests}
  ${CMAKE_CURRENT_LIST_DIR}/server_fixture.cpp
  ${CMAKE_CURRENT_LIST_DIR}/scored_process.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../scores/tls_test_server.cpp)
target_include_directories(frostlyn_server_tests PRIVATE
  ${CMAKE_CURRENT_LIST_DIR} ${CMAKE_CURRENT_LIST_DIR}/../scores ${CMAKE_CURRENT_LIST_DIR}/..)
target_link_libraries(frostlyn_server_tests PRIVATE frostlyn_server_core GTest::gtest_main)
target_compile_definitions(frostlyn_server_tests PRIVATE
  FROSTLYN_SCORED_PATH="$<TARGET_FILE:frostlyn-scored>" FROSTLYN_VERSION="${PROJECT_VERSION}")
add_dependencies(frostlyn_server_tests frostlyn-scored)
gtest_discover_tests(frostlyn_server_tests
  TEST_PREFIX "server."
  DISCOVERY_TIMEOUT 60
  PROPERTIES TIMEOUT 300)

# The server is threads throughout: the ThreadSanitizer build runs all of its tests.
if(FROSTLYN_TSAN)
  add_test(NAME server.threads COMMAND frostlyn_server_tests)
  # The started frostlyn-scored inherits the options; see the file for why.
  set_tests_properties(server.threads PROPERTIES LABELS tsan TIMEOUT 600
    ENVIRONMENT "TSAN_OPTIONS=suppressions=${CMAKE_CURRENT_LIST_DIR}/tsan.supp")
  add_dependencies(tsan_tests frostlyn_server_tests)
endif()
