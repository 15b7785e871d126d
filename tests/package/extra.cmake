# The Debian package of this source tree: a scratch Release build of the game,
# packed, unpacked and checked. It builds with two jobs, so it takes two slots.
add_test(NAME package.debian COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/package_test.sh)
set_tests_properties(package.debian PROPERTIES
  LABELS package TIMEOUT 900 PROCESSORS 2
  ENVIRONMENT "FROSTLYN_SOURCE_DIR=${PROJECT_SOURCE_DIR};FROSTLYN_VERSION=${PROJECT_VERSION}")

# README's operator commands, run as written against the server of this build.
add_test(NAME package.operator_path
  COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/operator_path_test.sh $<TARGET_FILE:frostlyn-scored>)
set_tests_properties(package.operator_path PROPERTIES
  LABELS package TIMEOUT 120
  ENVIRONMENT "FROSTLYN_SOURCE_DIR=${PROJECT_SOURCE_DIR}")
