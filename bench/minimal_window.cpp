// The floor of start-up and memory: a minimal program of the graphics library
// that opens the game's window and shows one frame. Prints the monotonic time at
// which the frame was shown and the peak resident memory.
#include "tests/support/files.hpp"

#include <SFML/Graphics/RenderWindow.hpp>
#include <SFML/System/Err.hpp>

#include <cstdio>
#include <cstdlib>
#include <ctime>

int main() {
  sf::err().rdbuf(nullptr); // "Setting vertical sync not supported", as the game silences it
  sf::RenderWindow window(sf::VideoMode(1280, 960, 32), "FROSTLYN | trekkloveret.no",
                          sf::Style::Titlebar | sf::Style::Close);
  window.setFramerateLimit(60);
  window.setMouseCursorVisible(false);
  window.clear(sf::Color(4, 8, 20));
  window.display();
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  std::printf("shown_at_s %.6f\npeak_rss_kb %ld\n",
              static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9, peakMemoryKb());
  std::fflush(stdout);
  std::_Exit(0);
}
