find_package(X11 REQUIRED)
add_executable(frostlyn_close_window ${CMAKE_CURRENT_LIST_DIR}/close_window.cpp)
target_link_libraries(frostlyn_close_window PRIVATE X11::X11)
