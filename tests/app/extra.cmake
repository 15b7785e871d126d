# The window tests once more on a display larger than the window, as most are: full screen then
# also moves a game in progress sideways.
add_test(NAME app.window_on_a_wide_display
  COMMAND xvfb-run -a -s "-screen 0 1920x1200x24 -noreset" $<TARGET_FILE:frostlyn_app_tests> --gtest_filter=WindowTest.*)
set_tests_properties(app.window_on_a_wide_display PROPERTIES TIMEOUT 300 ENVIRONMENT "ALSOFT_DRIVERS=null")
