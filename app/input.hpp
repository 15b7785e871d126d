#pragma once

#include <SFML/Window/Event.hpp>

struct Game;

// Takes the window's queued events until none is left or the window closed.
void handleEvents(Game& game);

// One event by the rules of the current state. Returns false after a close.
bool handleEvent(Game& game, const sf::Event& event);

// Keeps the held-key table; true when a key press is only a repeat of a held key.
bool noteKeyEvent(Game& game, const sf::Event& event);

// The keyboard's direction keys into game.steering, while the game's window has the focus.
void pollSteering(Game& game);
