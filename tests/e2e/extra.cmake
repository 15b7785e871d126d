find_package(X11 REQUIRED)
add_executable(frostlyn_close_window ${CMAKE_CURRENT_LIST_DIR}/close_window.cpp)
target_link_libraries(frostlyn_close_window PRIVATE X11::X11)

# Frames drawn by the game's own code, to hold a screenshot's texts against.
add_executable(frostlyn_draw_reference ${CMAKE_CURRENT_LIST_DIR}/draw_reference.cpp)
target_link_libraries(frostlyn_draw_reference PRIVATE frostlyn_test_support)

# A clock at half speed, preloaded into the game for the slow-motion cheat.
add_library(frostlyn_slow_clock SHARED ${CMAKE_CURRENT_LIST_DIR}/slow_clock.cpp)
target_link_libraries(frostlyn_slow_clock PRIVATE ${CMAKE_DL_LIBS})
# Built plainly: it is loaded before any sanitizer's runtime.
target_compile_options(frostlyn_slow_clock PRIVATE -fno-sanitize=all)
target_link_options(frostlyn_slow_clock PRIVATE -fno-sanitize=all)
