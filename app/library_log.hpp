#pragma once

// The graphics and audio library writes its complaints to its own error
// stream. The game shows none of them while it runs, but keeps the last few
// and prints them if the library gives up and aborts the program.
// Also asks OpenAL to log nothing, unless the player set ALSOFT_LOGLEVEL.
void keepLibraryComplaintsQuiet();

// The sound libraries below the game (ALSA when no card is there) write straight to the error
// output while the device is looked for: it goes nowhere between these two calls. -1 when the
// error output could not be put aside; restoring -1 does nothing.
int silenceErrorOutput();
void restoreErrorOutput(int saved);
