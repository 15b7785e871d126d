# The README's screenshots: one frame of every screen, written as PNG files.
add_executable(frostlyn_screenshots ${CMAKE_CURRENT_LIST_DIR}/make_screenshots.cpp)
target_link_libraries(frostlyn_screenshots PRIVATE frostlyn_test_support)
