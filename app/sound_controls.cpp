/*
 * Works out new settings from a sound key on a copy, then plays at that volume, saves it and
 * restarts the on-screen display.
 */
#include "app/sound_controls.hpp"

#include "app/game.hpp"
#include "audio/sounds.hpp"

#include <algorithm>
#include <string>

Settings adjustedSound(const Settings& settings, Action action) {
  Settings changed = settings;
  switch (action) {
  case Action::ToggleMute: changed.muted = !settings.muted; break;
  // Clamping holds the range even off the ten-step grid: 5 - 10 gives 0, 95 + 10 gives 100.
  case Action::VolumeDown: changed.volume = std::max(0, settings.volume - kVolumeStep); break;
  case Action::VolumeUp: changed.volume = std::min(kMaxVolume, settings.volume + kVolumeStep); break;
  default: break;
  }
  // Turning the volume is wanting to hear it: a step unmutes.
  if (action == Action::VolumeDown || action == Action::VolumeUp) {
    changed.muted = false;
  }
  return changed;
}

void adjustSound(Game& game, Action action) {
  const Settings changed = adjustedSound(game.settings.settings, action);
  applySoundSettings(changed);
  changeSettings(game.settings, changed);
  // Set even when nothing changed, so a press at 100 still shows the volume.
  game.volumeShownFor = kVolumeShownSeconds;
}

void applySoundSettings(const Settings& settings) { setMasterVolume(settings.muted ? 0 : settings.volume); }

std::string volumeText(const Settings& settings) {
  if (settings.muted) {
    return "Lyd av";
  }
  return "Volum " + std::to_string(settings.volume) + " %";
}
