#pragma once

struct Game;

// Clears, draws the background, the particles and the state's layers, shows.
void drawFrame(Game& game);

// Sends the primitives recorded so far to the window, batched or one call per
// shape as game.drawing asks, and empties the list.
void submitDrawing(Game& game);

// Refills the background grid for the window's current size.
void buildBackgroundGrid(Game& game);

// The state's own screen and overlays, above the background and particles.
void drawStateLayers(Game& game);

// The parts every frame shares, beneath the state's layers.
void drawBackground(Game& game);
void drawParticles(Game& game);
