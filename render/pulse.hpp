#pragma once

#include <SFML/Graphics/Color.hpp>

// The colour animations that the screens share. Each is a straight blend
// between two palette colours driven by a phase in [0, 1] from the animation
// clock; a screen takes its phase once per frame so its colours move in step.

// (sin(3t) + 1) / 2: the slow prompt pulse, about 5.2 s per swing.
float slowPhase(float animTime);
// (sin(4t) + 1) / 2: the quicker cycle of the wave-clear and sending screens.
float quickPhase(float animTime);

// from + (to - from) * phase per channel, truncated toward zero; alpha 255.
sf::Color blendColor(sf::Color from, sf::Color to, float phase);

// Green to pale: every "[ SPACE ] ..." prompt.
sf::Color promptColor(float phase);
// Amber to green: the wave-clear heading.
sf::Color waveClearHeadingColor(float phase);
// Blue to pale: the sending line.
sf::Color sendingColor(float phase);
// Amber to pale: the result heading.
sf::Color resultHeadingColor(float phase);
