# The score server's tests: one program linked against the server's core, without the
# game's SFML code. Tests about the process start the real frostlyn-scored; tests of
# the PostgreSQL back-end use a real PostgreSQL 15 server started for them.
file(GLOB server_tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/*_test.cpp)
add_executable(frostlyn_server_tests ${server_tests}
  ${CMAKE_CURRENT_LIST_DIR}/server_fixture.cpp
  ${CMAKE_CURRENT_LIST_DIR}/http_client.cpp
  ${CMAKE_CURRENT_LIST_DIR}/raw_connection.cpp
  ${CMAKE_CURRENT_LIST_DIR}/scored_process.cpp
  ${CMAKE_CURRENT_LIST_DIR}/pg_cluster.cpp
  ${CMAKE_CURRENT_LIST_DIR}/test_database.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sync_watch.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../scores/tls_test_server.cpp)
target_include_directories(frostlyn_server_tests PRIVATE
  ${CMAKE_CURRENT_LIST_DIR} ${CMAKE_CURRENT_LIST_DIR}/../scores ${CMAKE_CURRENT_LIST_DIR}/..)
target_link_libraries(frostlyn_server_tests PRIVATE frostlyn_server_core CURL::libcurl GTest::gtest_main)
target_compile_definitions(frostlyn_server_tests PRIVATE
  FROSTLYN_SCORED_PATH="$<TARGET_FILE:frostlyn-scored>" FROSTLYN_VERSION="${PROJECT_VERSION}"
  FROSTLYN_TEST_DATA_DIR="${CMAKE_CURRENT_LIST_DIR}/data"
  $<$<BOOL:${FROSTLYN_TSAN}>:FROSTLYN_TSAN_BUILD>)
add_dependencies(frostlyn_server_tests frostlyn-scored frostlyn_pg_cluster)

# CTest runs each test in a process of its own: one PostgreSQL cluster for all of them,
# started first and removed last (a fixture), in a folder named after this build.
add_executable(frostlyn_pg_cluster ${CMAKE_CURRENT_LIST_DIR}/pg_cluster_main.cpp ${CMAKE_CURRENT_LIST_DIR}/pg_cluster.cpp)
target_include_directories(frostlyn_pg_cluster PRIVATE ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(frostlyn_pg_cluster PRIVATE frostlyn_server_core)
string(MD5 build_hash "${PROJECT_BINARY_DIR}")
string(SUBSTRING ${build_hash} 0 12 build_hash)
set(test_pg_dir /tmp/frostlyn-pg-test-${build_hash})
add_test(NAME server.pg_cluster_start COMMAND frostlyn_pg_cluster start ${test_pg_dir})
add_test(NAME server.pg_cluster_stop COMMAND frostlyn_pg_cluster stop ${test_pg_dir})
set_tests_properties(server.pg_cluster_start PROPERTIES FIXTURES_SETUP pg TIMEOUT 120)
set_tests_properties(server.pg_cluster_stop PROPERTIES FIXTURES_CLEANUP pg TIMEOUT 120)

# Only the cases on the shared cluster wait for it: those whose name ends in /PostgreSQL (a test of
# both back-ends) and the suites PgStore and SeveralServers. The rest start at once; one that
# needs a cluster without matching here starts a cluster of its own (test_database.hpp).
set(pg_cluster_tests "*/PostgreSQL:PgStore.*:SeveralServers.*")
gtest_discover_tests(frostlyn_server_tests
  TEST_PREFIX "server."
  TEST_FILTER "-${pg_cluster_tests}"
  DISCOVERY_TIMEOUT 60
  PROPERTIES TIMEOUT 300)
gtest_discover_tests(frostlyn_server_tests
  TEST_PREFIX "server."
  TEST_FILTER "${pg_cluster_tests}"
  DISCOVERY_TIMEOUT 60
  PROPERTIES TIMEOUT 300 FIXTURES_REQUIRED pg ENVIRONMENT FROSTLYN_TEST_PG_DIR=${test_pg_dir})

# The server is threads throughout: the ThreadSanitizer build runs all of its tests, in
# shards that each start their own PostgreSQL cluster, so that each has a time-out of its own
# as the suite grows.
if(FROSTLYN_TSAN)
  set(tsan_shards 4)
  math(EXPR last_shard "${tsan_shards} - 1")
  foreach(shard RANGE ${last_shard})
    add_test(NAME server.threads.${shard} COMMAND frostlyn_server_tests)
    # The started frostlyn-scored inherits the options; see the file for why.
    set_tests_properties(server.threads.${shard} PROPERTIES LABELS tsan TIMEOUT 900
      ENVIRONMENT "TSAN_OPTIONS=suppressions=${CMAKE_CURRENT_LIST_DIR}/tsan.supp;GTEST_TOTAL_SHARDS=${tsan_shards};GTEST_SHARD_INDEX=${shard}")
  endforeach()
  add_dependencies(tsan_tests frostlyn_server_tests)
endif()
