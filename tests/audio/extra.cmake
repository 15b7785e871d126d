# The audio tests once more with no audio device at all: OpenAL finds no driver, SFML
# gets no device, and building and playing the sounds must still neither crash nor hang.
add_test(NAME audio.without_audio_device COMMAND frostlyn_audio_tests)
set_tests_properties(audio.without_audio_device PROPERTIES
  TIMEOUT 300 ENVIRONMENT "ALSOFT_DRIVERS=nonexistent")
