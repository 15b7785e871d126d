#pragma once

struct Game;

// The 1280 x 960 window with title bar and close button, or full screen when the settings say so.
void openWindow(Game& game);

// Re-creates the window full screen in the best mode, or back in a window.
void setFullscreen(Game& game, bool on);

// Marks the keys that are physically down as held, after the window changed.
void resyncHeldKeys(Game& game);
