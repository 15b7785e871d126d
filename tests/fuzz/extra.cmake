# Fuzz targets: a build of their own with clang's libFuzzer, AddressSanitizer and UBSan
# (scripts/fuzz, scripts/test). The g++ builds skip them. Each target compiles only the
# code it fuzzes, instrumented for coverage.
if(NOT FROSTLYN_FUZZ)
  return()
endif()
if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  message(FATAL_ERROR "FROSTLYN_FUZZ needs clang++ (libFuzzer)")
endif()

set(FUZZ_SANITIZERS -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
set(FUZZ_SECONDS_IN_TESTS 15 CACHE STRING "Seconds each fuzz target runs past its corpus in the tests")

# The game's pure code the targets read: score file, reply, form encoding, name typing.
add_library(frostlyn_fuzz_game STATIC
  ${PROJECT_SOURCE_DIR}/scores/leading_int.cpp ${PROJECT_SOURCE_DIR}/scores/score_file.cpp
  ${PROJECT_SOURCE_DIR}/scores/score_path.cpp ${PROJECT_SOURCE_DIR}/scores/submit.cpp
  ${PROJECT_SOURCE_DIR}/app/name_typing.cpp ${PROJECT_SOURCE_DIR}/scores/player_name.cpp)
# The simulation and the replays: the reader and the verifier.
add_library(frostlyn_fuzz_replay STATIC ${SIM_SOURCES} ${REPLAY_SOURCES})
target_link_libraries(frostlyn_fuzz_replay PUBLIC ZLIB::ZLIB)
# The server's code, all of it but main.
add_library(frostlyn_fuzz_server STATIC ${SERVER_SOURCES})
foreach(lib frostlyn_fuzz_game frostlyn_fuzz_server frostlyn_fuzz_replay)
  target_include_directories(${lib} PUBLIC ${PROJECT_SOURCE_DIR})
  target_compile_options(${lib} PUBLIC ${FUZZ_SANITIZERS} PRIVATE -fsanitize=fuzzer-no-link)
  target_link_options(${lib} PUBLIC -fsanitize=address,undefined)
endforeach()
target_link_libraries(frostlyn_fuzz_game PUBLIC CURL::libcurl PkgConfig::UTF8PROC)
# The server verifies uploaded replays: it takes the replay library with it.
target_link_libraries(frostlyn_fuzz_server PUBLIC
  frostlyn_fuzz_game frostlyn_fuzz_replay PkgConfig::MICROHTTPD PkgConfig::LIBPQ OpenSSL::SSL OpenSSL::Crypto SQLite::SQLite3
  Threads::Threads)

add_custom_target(fuzz_targets)
set(fuzz_libraries
  score_file frostlyn_fuzz_game
  reply frostlyn_fuzz_game
  url_encode frostlyn_fuzz_game
  name_entry frostlyn_fuzz_game
  submission_form frostlyn_fuzz_server
  server_request frostlyn_fuzz_server
  replay frostlyn_fuzz_replay)
while(fuzz_libraries)
  list(POP_FRONT fuzz_libraries name library)
  add_executable(${name}_fuzz ${CMAKE_CURRENT_LIST_DIR}/${name}_fuzz.cpp)
  target_link_libraries(${name}_fuzz PRIVATE ${library})
  target_include_directories(${name}_fuzz PRIVATE ${CMAKE_CURRENT_LIST_DIR})
  target_compile_options(${name}_fuzz PRIVATE -fsanitize=fuzzer)
  target_link_options(${name}_fuzz PRIVATE -fsanitize=fuzzer)
  add_dependencies(fuzz_targets ${name}_fuzz)
  # The corpus once, then a short search beyond it: a regression shows in every test run.
  add_test(NAME fuzz.${name}
    COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/run_target.sh $<TARGET_FILE:${name}_fuzz>
      ${CMAKE_CURRENT_LIST_DIR}/corpus/${name} ${FUZZ_SECONDS_IN_TESTS})
  set_tests_properties(fuzz.${name} PROPERTIES LABELS fuzz TIMEOUT 300)
endwhile()
