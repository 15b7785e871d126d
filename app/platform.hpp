#pragma once

#include <SFML/Graphics/Font.hpp>

#include <string>
#include <vector>

// Font files tried in order at start-up.
extern const std::vector<std::string> kFontCandidates;

// Opens the first candidate that loads; false (and no glyphs) when none does.
bool loadGameFont(sf::Font& font, const std::vector<std::string>& candidates);

// Whether the X display the window would open on can be reached.
bool displayAvailable();

// Asks the desktop to open `url` in the user's browser; never waits for it.
void openWebSite(const std::string& url);
