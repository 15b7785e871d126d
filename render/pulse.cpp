/*
 * Turns the animation clock into a phase and a phase into a colour. The phase functions shift and
 * halve a sine so it stays within 0 to 1, and the named colour functions pass a fixed palette pair
 * to blendColor. Nothing is stored, so equal times give equal colours.
 */
#include "render/pulse.hpp"

#include "game/entities.hpp"
#include "render/palette.hpp"

#include <cmath>

namespace {

sf::Uint8 blendChannel(sf::Uint8 from, sf::Uint8 to, float phase) {
  // The difference is taken in float so a channel can fall as well as rise: 200 to 100 at phase
  // 0.25 gives 175. A phase outside 0 to 1 could leave the range of sf::Uint8.
  const float delta = static_cast<float>(to) - static_cast<float>(from);
  return static_cast<sf::Uint8>(static_cast<float>(from) + delta * phase);
}

} // namespace

float slowPhase(float animTime) { return (std::sin(3 * animTime) + 1) * 0.5f; }

float quickPhase(float animTime) { return (std::sin(4 * animTime) + 1) * 0.5f; }

sf::Color blendColor(sf::Color from, sf::Color to, float phase) {
  return {blendChannel(from.r, to.r, phase), blendChannel(from.g, to.g, phase),
          blendChannel(from.b, to.b, phase), 255};
}

sf::Color promptColor(float phase) { return blendColor(toColor(kAuroraGreen), toColor(kPale), phase); }

sf::Color waveClearHeadingColor(float phase) {
  return blendColor(toColor(kAmber), toColor(kAuroraGreen), phase);
}

sf::Color sendingColor(float phase) { return blendColor(toColor(kBlue), toColor(kPale), phase); }

sf::Color resultHeadingColor(float phase) { return blendColor(toColor(kAmber), toColor(kPale), phase); }
