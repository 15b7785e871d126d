#pragma once

#include "scores/score_types.hpp"
#include "scores/submit.hpp"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

inline constexpr const char* kSettingsFileName = "settings.ini";
inline constexpr const char* kConfigFolderName = "frostlyn";
// A settings file is a few hundred bytes; anything this large is not one.
inline constexpr std::size_t kMaxSettingsBytes = 64 * 1024;
inline constexpr int kVolumeStep = 10; // percent
inline constexpr int kMaxVolume = 100; // percent

// What the player chose, as the file keeps it. Built-in values are the defaults.
struct Settings {
  bool fullscreen = false;
  int volume = kMaxVolume; // percent, 0 to 100 in steps of 10
  bool muted = false;
  bool offline = false; // no network at all
  // The score server as the file names it; empty (port 0) where it names nothing.
  std::string host;
  unsigned port = 0;
  std::string apiKey; // never printed
  std::string caBundle;

  bool operator==(const Settings&) const = default;
};

// What stood at the file's path when it was read.
enum class SettingsFound {
  Missing,    // no file: defaults, and the first change creates it
  Read,       // read; `badLines` counts the lines not understood
  NotAFile,   // a directory, FIFO or device, or a link to one: never opened for reading, never replaced
  Unreadable, // could not be read, or too large: defaults, and replaced only when a setting changes
};

// The settings and their file.
struct SettingsFile {
  std::filesystem::path path; // empty when neither XDG_CONFIG_HOME nor HOME names a folder
  Settings settings;
  SettingsFound found = SettingsFound::Missing;
  int badLines = 0;                   // lines ignored at load
  std::vector<std::string> keptLines; // comments and unknown keys, written back as they were
  bool saveFailureReported = false;   // a failed save has been said on stderr
};

// --- Where

// $XDG_CONFIG_HOME/frostlyn/settings.ini when that is absolute, else $HOME/.config/frostlyn/settings.ini
// when HOME is; empty when neither is.
std::filesystem::path findSettingsPath(const EnvLookup& lookup = std::getenv);

// --- Text

// The settings a file's text gives, starting from defaults; counts the lines not understood and keeps
// comments and unknown keys.
void parseSettings(std::string_view text, SettingsFile& file);

// The file's text for `settings`, the kept lines after the known keys.
std::string formatSettings(const Settings& settings, const std::vector<std::string>& keptLines);

// --- Load and save

// Reads the file at file.path; never blocks on a FIFO, never throws. Says once on `err` when the file
// was there but not (wholly) usable, never showing a value.
void loadSettings(SettingsFile& file, std::FILE* err = stderr);

// Takes `changed` as the settings and, when they differ, rewrites the file atomically. A failed save
// keeps the settings for the run and is said once on `err`. True when the file holds them.
bool changeSettings(SettingsFile& file, const Settings& changed, std::FILE* err = stderr);

// The score server's settings: the file's values over the built-in ones, the environment's over both.
ServerSettings serverSettingsFrom(const Settings& settings, const EnvLookup& lookup = std::getenv);
