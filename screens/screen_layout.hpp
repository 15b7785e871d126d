#pragma once

#include <SFML/Graphics/Color.hpp>

#include <initializer_list>
#include <string>

struct Game;

// One 8-bit text line centred on (0.5 W, y × H).
struct CentredLine {
  std::string text;
  unsigned size;
  float y; // fraction of the window's height
  sf::Color color;
};

// Night over the whole window at the given alpha, so the scene shows through faintly.
void drawDimmingLayer(Game& game, sf::Uint8 alpha);

// Draws the lines in order, each centred on the window's vertical middle line.
void drawCentredLines(Game& game, std::initializer_list<CentredLine> lines);
