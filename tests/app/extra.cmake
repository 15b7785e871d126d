# Tests that start a virtual display of their own run one at a time, so that two servers never
# race for one display number.

# The window tests once more on a display larger than the window, as most are: full screen then
# also moves a game in progress sideways.
add_test(NAME app.window_on_a_wide_display
  COMMAND xvfb-run -a -s "-screen 0 1920x1200x24 -noreset" $<TARGET_FILE:frostlyn_app_tests> --gtest_filter=WindowTest.*)
set_tests_properties(app.window_on_a_wide_display PROPERTIES
  TIMEOUT 300 RUN_SERIAL TRUE ENVIRONMENT "ALSOFT_DRIVERS=null")

# Focus: another test's window on a shared display would take it at any moment.
add_executable(frostlyn_window_focus_tests ${CMAKE_CURRENT_LIST_DIR}/window_focus.cpp)
target_link_libraries(frostlyn_window_focus_tests PRIVATE frostlyn_test_support GTest::gtest_main)
add_test(NAME app.window_focus
  COMMAND xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" $<TARGET_FILE:frostlyn_window_focus_tests>)
set_tests_properties(app.window_focus PROPERTIES
  TIMEOUT 300 RUN_SERIAL TRUE ENVIRONMENT "ALSOFT_DRIVERS=null")
