#pragma once

// The graphics and audio library writes its complaints to its own error
// stream. The game shows none of them while it runs, but keeps the last few
// and prints them if the library gives up and aborts the program.
void keepLibraryComplaintsQuiet();
