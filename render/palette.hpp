#pragma once

#include "game/color.hpp"

#include <SFML/Graphics/Color.hpp>

// The graphics library's colour for one of the game's colours.
inline sf::Color toColor(Rgba color) { return {color.r, color.g, color.b, color.a}; }
