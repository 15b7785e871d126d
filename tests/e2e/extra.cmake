find_package(X11 REQUIRED)
add_executable(frostlyn_close_window ${CMAKE_CURRENT_LIST_DIR}/close_window.cpp)
target_link_libraries(frostlyn_close_window PRIVATE X11::X11)

# Frames drawn by the game's own code, to hold a screenshot's texts against.
add_executable(frostlyn_draw_reference ${CMAKE_CURRENT_LIST_DIR}/draw_reference.cpp)
target_link_libraries(frostlyn_draw_reference PRIVATE frostlyn_test_support)
