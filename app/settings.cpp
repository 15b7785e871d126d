/*
 * Finds, reads and rewrites the player's settings file. loadSettings starts from built-in values
 * and lets each good line overwrite one field; changeSettings updates the values in memory and
 * then writes the whole file anew. Comments and unknown keys travel from parsing to saving in
 * keptLines, while bad lines are only counted and so are absent from the next save. The helpers
 * leave the cause of a failure in errno for the messages, which is why it is cleared before the
 * work starts. serverSettingsFrom turns the result into the base for the server settings.
 */
#include "app/settings.hpp"

#include "scores/score_file.hpp"
#include "scores/score_path.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <optional>
#include <utility>

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kMaxLineBytes = 4096;

// --- Reading values

std::string_view trimmed(std::string_view text) {
  // Counting '\r' as blank lets a file with CRLF line ends read the same as one with plain
  // newlines.
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
  while (!text.empty() && blank(text.front())) {
    text.remove_prefix(1);
  }
  while (!text.empty() && blank(text.back())) {
    text.remove_suffix(1);
  }
  return text;
}

// Printable ASCII and UTF-8 bytes only: a line holding control bytes is junk, not a setting.
bool isTextLine(std::string_view line) {
  return std::none_of(line.begin(), line.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return (byte < 32 && byte != '\t' && byte != '\r') || byte == 127;
  });
}

// Only these exact lower-case spellings count; "True" gives nothing and ends up as a bad value.
std::optional<bool> parseBool(std::string_view value) {
  for (std::string_view yes : {"true", "yes", "on", "1"}) {
    if (value == yes) {
      return true;
    }
  }
  for (std::string_view no : {"false", "no", "off", "0"}) {
    if (value == no) {
      return false;
    }
  }
  return std::nullopt;
}

// 0 to 100 in steps of 10.
std::optional<int> parseVolume(std::string_view value) {
  // The three-digit limit keeps the sum below at 999 or less, so it cannot overflow.
  if (value.empty() || value.size() > 3 ||
      !std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  int volume = 0;
  for (char c : value) {
    volume = volume * 10 + (c - '0');
  }
  // "70" and "070" both give 70, while "75" is off the step and "110" is over the top.
  return volume <= kMaxVolume && volume % kVolumeStep == 0 ? std::optional<int>(volume) : std::nullopt;
}

// No blanks and nothing but printable ASCII: these go into a URL or a form.
bool isPlainWord(std::string_view value) {
  return !value.empty() && std::all_of(value.begin(), value.end(), [](char c) { return c > ' ' && c < 127; });
}

bool isHostName(std::string_view value) {
  return !value.empty() && std::all_of(value.begin(), value.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
           c == '-' || c == ':';
  });
}

// The field is written only on success, so a bad value leaves the default or what an earlier line
// set.
template <typename T> bool take(std::optional<T> parsed, T& field) {
  if (parsed) {
    field = *parsed;
  }
  return parsed.has_value();
}

bool takeText(bool valid, std::string_view value, std::string& field) {
  if (valid) {
    field = std::string(value);
  }
  return valid;
}

// The two failures are kept apart because an unknown key's line is preserved for the next save,
// while a bad value is only counted.
enum class KeyResult { Taken, BadValue, UnknownKey };

KeyResult applyKey(std::string_view key, std::string_view value, Settings& s) {
  bool ok = false;
  if (key == "fullscreen") {
    ok = take(parseBool(value), s.fullscreen);
  } else if (key == "volume") {
    ok = take(parseVolume(value), s.volume);
  } else if (key == "mute") {
    ok = take(parseBool(value), s.muted);
  } else if (key == "offline") {
    ok = take(parseBool(value), s.offline);
  } else if (key == "host") {
    ok = takeText(isHostName(value), value, s.host);
  } else if (key == "port") {
    // Zero from parsePort means the value is unusable; the port then keeps what it had.
    const unsigned port = parsePort(value);
    ok = port != 0;
    s.port = ok ? port : s.port;
  } else if (key == "api_key") {
    ok = takeText(isPlainWord(value), value, s.apiKey);
  } else if (key == "ca_bundle") {
    // Blanks inside the value are allowed here, unlike in api_key.
    ok = takeText(!value.empty() && isTextLine(value), value, s.caBundle);
  } else {
    return KeyResult::UnknownKey;
  }
  return ok ? KeyResult::Taken : KeyResult::BadValue;
}

void parseLine(std::string_view raw, SettingsFile& file) {
  const std::string_view line = trimmed(raw);
  if (line.empty()) {
    return;
  }
  // Both tests use the raw line, so blanks around the text count towards its length and control
  // bytes at its ends are still seen.
  if (raw.size() > kMaxLineBytes || !isTextLine(raw)) {
    ++file.badLines;
    return;
  }
  // Section headings have no meaning to the parser; they are carried along like comments.
  if (line.front() == '#' || line.front() == ';' || line.front() == '[') {
    file.keptLines.emplace_back(line);
    return;
  }
  // The first equals sign splits the line, so a value may hold more of them: "api_key = a=b" gives
  // "a=b".
  const std::size_t equals = line.find('=');
  if (equals == std::string_view::npos) {
    ++file.badLines;
    return;
  }
  const KeyResult result =
      applyKey(trimmed(line.substr(0, equals)), trimmed(line.substr(equals + 1)), file.settings);
  if (result == KeyResult::UnknownKey) {
    file.keptLines.emplace_back(line); // a later version's key survives this one's saves
  } else if (result == KeyResult::BadValue) {
    ++file.badLines;
  }
}

// --- Reading the file

// The whole file, or nothing when it cannot be read or is too large. Opened without blocking and
// checked after opening, so a FIFO (or a link to one) is never waited on.
std::optional<std::string> readSmallFile(const fs::path& path, SettingsFound& found) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    // A missing file is told apart because reportLoad stays silent about it.
    found = errno == ENOENT ? SettingsFound::Missing : SettingsFound::Unreadable;
    return std::nullopt;
  }
  struct stat info {};
  std::optional<std::string> text;
  // The check is made on the open descriptor, so it concerns the very file that is read, even if
  // the path is replaced meanwhile.
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    found = SettingsFound::NotAFile;
  } else {
    // Assumed until the loop has seen the end of the file; a read error or too many bytes leaves
    // it standing.
    found = SettingsFound::Unreadable;
    std::string bytes;
    std::array<char, 4096> chunk{};
    ssize_t got = 0;
    // An interrupted read gives -1 with EINTR, appends nothing and is tried again. The size test
    // stops a large file at most one chunk past the limit.
    while (bytes.size() <= kMaxSettingsBytes &&
           ((got = ::read(fd, chunk.data(), chunk.size())) > 0 || (got < 0 && errno == EINTR))) {
      bytes.append(chunk.data(), static_cast<std::size_t>(std::max<ssize_t>(got, 0)));
    }
    if (got == 0 && bytes.size() <= kMaxSettingsBytes) {
      found = SettingsFound::Read;
      text = std::move(bytes);
    }
  }
  ::close(fd);
  return text;
}

std::string shown(const fs::path& path) { return path.string(); }

void reportLoad(const SettingsFile& file, std::FILE* err) {
  const std::string where = shown(file.path);
  switch (file.found) {
  case SettingsFound::Missing: break;
  case SettingsFound::Read:
    if (file.badLines > 0) {
      std::fprintf(err, "frostlyn: %s: %d line(s) not understood; built-in values used for them\n",
                   where.c_str(), file.badLines);
    }
    break;
  case SettingsFound::NotAFile:
    std::fprintf(err, "frostlyn: %s is not a plain file; built-in settings used, the file is left alone\n",
                 where.c_str());
    break;
  case SettingsFound::Unreadable:
    std::fprintf(err, "frostlyn: %s cannot be read (%s); built-in settings used\n", where.c_str(),
                 errno != 0 ? std::strerror(errno) : "too large");
    break;
  }
}

std::string boolText(bool value) { return value ? "true" : "false"; }

// A file the player made read-only stays as it is, even for root, who could write it anyway.
bool madeReadOnly(const fs::path& path) {
  struct stat info {};
  // lstat does not follow links, so a symbolic link never counts as read-only here. Mode 0444 has
  // none of the write bits in 0222; 0644 has the owner's.
  return ::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && (info.st_mode & 0222) == 0;
}

bool storeSettings(const fs::path& path, const std::string& text) {
  if (madeReadOnly(path)) {
    // Set by hand, as no system call failed, so that the caller's message can name a reason.
    errno = EACCES;
    return false;
  }
  const std::error_code folderError = makeFoldersFor(path);
  if (folderError) {
    errno = folderError.value();
    return false;
  }
  // makeFoldersFor may leave a stale errno behind; after this, a zero on failure tells
  // changeSettings that no system error was recorded.
  errno = 0;
  return writeFileSafely(path, text);
}

} // namespace

// Unset and relative values are passed over. An empty path means neither variable helped, and
// loading and saving then leave the disk alone.
fs::path findSettingsPath(const EnvLookup& lookup) {
  const char* config = lookup("XDG_CONFIG_HOME");
  if (config != nullptr && config[0] == '/') {
    return fs::path(config) / kConfigFolderName / kSettingsFileName;
  }
  const char* home = lookup("HOME");
  if (home != nullptr && home[0] == '/') {
    return fs::path(home) / ".config" / kConfigFolderName / kSettingsFileName;
  }
  return {};
}

void parseSettings(std::string_view text, SettingsFile& file) {
  file.settings = {};
  file.badLines = 0;
  file.keptLines.clear();
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    parseLine(text.substr(0, end), file);
    // The last line may lack a newline; then all the remaining text is removed, which ends the
    // loop.
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
  }
}

std::string formatSettings(const Settings& s, const std::vector<std::string>& keptLines) {
  std::string text = "# Frostlyn's settings. The game rewrites this file when a setting changes.\n";
  text += "fullscreen = " + boolText(s.fullscreen) + "\n";
  text += "volume = " + std::to_string(s.volume) + "\n";
  text += "mute = " + boolText(s.muted) + "\n";
  text += "offline = " + boolText(s.offline) + "\n";
  // Empty values are left out, so the file does not pin server settings the player never chose.
  const auto optional = [&text](const char* key, const std::string& value) {
    if (!value.empty()) {
      text += std::string(key) + " = " + value + "\n";
    }
  };
  optional("host", s.host);
  optional("port", s.port != 0 ? std::to_string(s.port) : std::string());
  optional("api_key", s.apiKey);
  optional("ca_bundle", s.caBundle);
  for (const std::string& line : keptLines) {
    // The heading was read back as a comment and kept; without this test every load and save would
    // add another copy.
    if (!line.starts_with("# Frostlyn's settings.")) {
      text += line + "\n";
    }
  }
  return text;
}

void loadSettings(SettingsFile& file, std::FILE* err) {
  file.settings = {};
  file.found = SettingsFound::Missing;
  if (file.path.empty()) {
    return;
  }
  // Cleared so that zero in reportLoad can stand for the size limit, which sets no errno.
  errno = 0;
  const std::optional<std::string> text = readSmallFile(file.path, file.found);
  if (text) {
    parseSettings(*text, file);
  }
  reportLoad(file, err);
}

bool changeSettings(SettingsFile& file, const Settings& changed, std::FILE* err) {
  if (changed == file.settings) {
    // Nothing is written for unchanged settings; the answer is whether the file was read or saved
    // earlier.
    return file.found == SettingsFound::Read;
  }
  // Taken over before saving, so the change holds for this run even when the file cannot be
  // written.
  file.settings = changed;
  if (file.path.empty()) {
    return false;
  }
  if (storeSettings(file.path, formatSettings(changed, file.keptLines))) {
    file.found = SettingsFound::Read;
    return true;
  }
  // exchange sets the flag and returns its old value, so only the first failed save is reported.
  if (!std::exchange(file.saveFailureReported, true)) {
    std::fprintf(err, "frostlyn: cannot save the settings in %s (%s); they hold for this run\n",
                 shown(file.path).c_str(), errno != 0 ? std::strerror(errno) : "not a plain file");
  }
  return false;
}

ServerSettings serverSettingsFrom(const Settings& settings, const EnvLookup& lookup) {
  ServerSettings base;
  // An empty host, a zero port or an empty key means not set, and the built-in value stays.
  base.host = settings.host.empty() ? base.host : settings.host;
  base.port = settings.port != 0 ? settings.port : base.port;
  base.apiKey = settings.apiKey.empty() ? base.apiKey : settings.apiKey;
  base.caBundle = settings.caBundle;
  base.offline = settings.offline;
  return readServerSettings(lookup, base);
}
