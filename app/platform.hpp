#pragma once

#include <SFML/Graphics/Font.hpp>

struct _XDisplay;

#include <memory>
#include <string>
#include <vector>

// Font files tried in order at start-up.
extern const std::vector<std::string> kFontCandidates;

// Opens the first candidate that loads; false (and no glyphs) when none does.
bool loadGameFont(sf::Font& font, const std::vector<std::string>& candidates);

// A connection to the X display the window will open on; none when it cannot
// be reached. Holding it until the window is open keeps a server with no other
// client from resetting (and refusing connections) in between.
struct DisplayCloser {
  void operator()(_XDisplay* display) const;
};
using DisplayConnection = std::unique_ptr<_XDisplay, DisplayCloser>;
DisplayConnection connectToDisplay();

// Keeps memory freed by the renderer (a few megabytes every frame) for the next
// frame instead of returning it to the system and faulting it in again.
void keepFreedMemoryForReuse();

// Asks the desktop to open `url` in the user's browser; never waits for it.
void openWebSite(const std::string& url);
