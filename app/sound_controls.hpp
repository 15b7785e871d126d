#pragma once

#include "app/controls.hpp"
#include "app/settings.hpp"

struct Game;

// Seconds the volume stays on screen after a change.
inline constexpr float kVolumeShownSeconds = 1.5f;

// The settings' volume after a mute toggle or a step down or up (0 to 100 in steps of 10).
Settings adjustedSound(const Settings& settings, Action action);

// M, - and +: changes the sound, keeps it in the settings file and shows it for a moment.
void adjustSound(Game& game, Action action);

// Plays at the settings' volume, or silent while muted.
void applySoundSettings(const Settings& settings);

// The line the screen shows for a moment: "Lyd av" or "Volum 70 %".
std::string volumeText(const Settings& settings);
