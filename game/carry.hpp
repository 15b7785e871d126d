#pragma once

#include <SFML/System/Vector2.hpp>

struct Simulation;

// Carries a game in progress from a field of size `from` into one of size `to` (the display mode
// changed), so that play goes on as it was. Everything keeps its place relative to the bottom centre;
// the ship stands on its line within its range, the formation keeps its spacing, direction and
// distance above the bottom line and moves sideways only as far as its margins need, the shields
// keep their line, order and damage, and what ends up off the field is dropped. Score, lives, wave
// and timers are untouched.
void carryField(Simulation& sim, sf::Vector2f from, sf::Vector2f to);

// The field is now `to` (the application changed the display mode). A game in progress, shown or
// about to go on, is carried onto it; the other screens have no playfield to carry.
void resizeField(Simulation& sim, sf::Vector2f to);
