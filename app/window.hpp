#pragma once

#include <SFML/System/Vector2.hpp>
#include <SFML/Window/VideoMode.hpp>

struct Game;

// Room a desktop keeps for its panels and the window's title bar, in pixels.
inline constexpr float kDesktopReserve = 64;

// The window's size in window mode: 1280 x 960, or that scaled down to fit a smaller desktop.
sf::Vector2u windowedSize(const sf::VideoMode& desktop);

// The field the window shows: 1280 x 960 in a window scaled down to fit the desktop, else the
// window's own size (the screen's in full screen).
sf::Vector2u windowFieldSize(const Game& game);

// The 1280 x 960 window with title bar and close button, or full screen when the settings say so.
void openWindow(Game& game);

// Re-creates the window full screen in the best mode, or back in a window.
void setFullscreen(Game& game, bool on);

// Marks the keys that are physically down as held, after the window changed.
void resyncHeldKeys(Game& game);
