#pragma once

#include "replay/replay_file.hpp"

#include <cstdio>

// frostlyn --watch-best before its window opens: the best verified game of the score server the
// environment names, read into `watched`. 0 when it is there to watch; else the reason goes to
// `err` and the exit status comes back: 1 for no server, no answer or no verified game, 2 for a
// reply that is not what the protocol says (an unreadable table or an invalid replay).
int fetchBestGameCommand(ReadReplayResult& watched, std::FILE* err);
