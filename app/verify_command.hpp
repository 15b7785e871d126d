#pragma once

#include <cstdio>
#include <filesystem>

// frostlyn --verify FILE: plays the replay through the simulation alone, with no window, sound or
// display, prints what it reached to `out` and gives the exit status: 0 when everything matches the
// file's header, 1 when not (with the checkpoint or the reason), 2 when the file is no valid replay
// (its reason on `err`).
int verifyReplayCommand(const std::filesystem::path& file, std::FILE* out, std::FILE* err);
