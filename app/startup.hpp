#pragma once

#include <memory>

struct Game;

// Makes the Game. Its sound buffers open the sound device, so the audio libraries' complaints
// about a missing one are silenced here.
std::unique_ptr<Game> makeGame();

// Start-up in its fixed order: seed, settings, window, grid, font, sounds, scores, and full screen
// when the settings say so.
void startUp(Game& game);

// Destroys the Game and gives the program's exit code. When a submission worker
// has run, the process ends at once instead of returning.
int shutDown(std::unique_ptr<Game>& game);
