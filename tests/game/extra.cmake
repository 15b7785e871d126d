# The simulation's tests link the simulation alone: no window, display, sound or SFML library.
# That they build and run shows that the simulation stands alone; they run with no display named.
file(GLOB game_tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/*_test.cpp)
add_executable(frostlyn_game_tests ${game_tests})
target_link_libraries(frostlyn_game_tests PRIVATE frostlyn_sim GTest::gtest_main Threads::Threads)
target_include_directories(frostlyn_game_tests PRIVATE ${PROJECT_SOURCE_DIR}/tests)
gtest_discover_tests(frostlyn_game_tests
  TEST_PREFIX "game."
  DISCOVERY_TIMEOUT 60
  PROPERTIES TIMEOUT 300 ENVIRONMENT "DISPLAY=")

# What keeps it so: no include of the application's folders, no SFML header but the header-only
# value types, no SFML or display library linked, no SFML symbol left for another library to give.
add_test(NAME game.stands_alone
  COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/stands_alone.sh ${PROJECT_SOURCE_DIR}/game
    $<TARGET_FILE:frostlyn_sim> $<TARGET_FILE:frostlyn_game_tests>)

# Several simulations at once on several threads, under ThreadSanitizer.
if(FROSTLYN_TSAN)
  add_test(NAME game.simulations_on_threads
    COMMAND frostlyn_game_tests --gtest_filter=SimulationsOnThreads.*)
  set_tests_properties(game.simulations_on_threads PROPERTIES
    LABELS tsan TIMEOUT 600 ENVIRONMENT "DISPLAY=;TSAN_OPTIONS=halt_on_error=1")
  add_dependencies(tsan_tests frostlyn_game_tests)
endif()
