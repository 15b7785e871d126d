/*
 * Tests how settings are loaded, changed and stored, and how the sound and server settings follow
 * from them. The table from fileCases drives the largest test: each case puts something at the
 * settings' path, which is loaded, changed and then compared with a description that onDisk took
 * beforehand. Messages go to a Captured stream, so their number can be checked as well as their
 * text. The path and server tests pass in a lookup function, so variables set on the machine play
 * no part.
 */
#include "app/settings.hpp"
#include "app/sound_controls.hpp"
#include "files.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Everything written to a FILE*, as text.
class Captured {
public:
  // Owns an unnamed temporary file, which the destructor closes; copying is deleted because a copy
  // would close the same FILE* again.
  Captured() : file_(std::tmpfile()) {}
  ~Captured() { std::fclose(file_); }
  Captured(const Captured&) = delete;
  Captured& operator=(const Captured&) = delete;
  std::FILE* get() const { return file_; }
  std::string text() const {
    std::fflush(file_);
    // Reading starts from the beginning each time, so text() can be called repeatedly. The loop
    // then runs to end of file, which leaves the position at the end, and a later write appends.
    std::rewind(file_);
    std::string all;
    for (int c = std::fgetc(file_); c != EOF; c = std::fgetc(file_)) {
      all += static_cast<char>(c);
    }
    return all;
  }
  int lines() const {
    const std::string all = text();
    return static_cast<int>(std::count(all.begin(), all.end(), '\n'));
  }

private:
  std::FILE* file_;
};

// What stands at a path, to compare before and after.
std::string onDisk(const fs::path& path) {
  struct stat info {};
  // lstat describes a link itself; stat would follow it, and a link to a file would look like the
  // file.
  if (::lstat(path.c_str(), &info) != 0) {
    return "nothing";
  }
  if (S_ISLNK(info.st_mode)) {
    // is_regular_file follows the link. A link to a fifo therefore gives "no file" and is not
    // opened here, since opening a fifo to read waits for a writer.
    const bool toFile = fs::is_regular_file(path);
    return "link to " + fs::read_symlink(path).string() + ": " + (toFile ? readFile(path) : "no file");
  }
  if (S_ISDIR(info.st_mode)) {
    return "directory";
  }
  if (S_ISFIFO(info.st_mode)) {
    return "fifo";
  }
  return "file: " + readFile(path);
}

struct FileCase {
  const char* name;
  std::function<void(const fs::path&)> make; // puts something at the settings' path
  int volume;                                // loaded
  bool muted;                                // loaded
  SettingsFound found;
  bool complains;      // one line on stderr at load
  bool changeIsStored; // after M, the file says mute = true
};

void writeText(const fs::path& path, const std::string& text) { writeFile(path, text); }

// Loading and storing are judged apart: the too large file cannot be read but may be replaced,
// while the read-only one loads without a message and yet must stay as it is.
std::vector<FileCase> fileCases() {
  return {
      {"missing", [](const fs::path&) {}, 100, false, SettingsFound::Missing, false, true},
      {"empty", [](const fs::path& p) { writeText(p, ""); }, 100, false, SettingsFound::Read, false, true},
      {"unknown keys kept", [](const fs::path& p) { writeText(p, "colour = blue\n[extra]\nvolume = 40\n"); },
       40, false, SettingsFound::Read, false, true},
      {"out of range values",
       [](const fs::path& p) {
         // Four bad values, yet the load is expected to write a single line; volume and mute stay
         // at 100 and false.
         writeText(p, "volume = 130\nport = 70000\nfullscreen = maybe\nmute = often\n");
       },
       100, false, SettingsFound::Read, true, true},
      {"volume off the steps", [](const fs::path& p) { writeText(p, "volume = 55\n"); }, 100, false,
       SettingsFound::Read, true, true},
      {"binary junk",
       [](const fs::path& p) {
         // The literal is split after \x7f because a hex escape takes every hex digit that
         // follows, and the E of ELF is one.
         static constexpr char kJunk[] = "\x7f"
                                         "ELF\x02\x01\x00\x00volume=20\xff\xfe\n\x01\x02";
         // The explicit length keeps the zero bytes inside the text, where a plain C string would
         // end at the first one; the - 1 drops the terminating zero.
         writeText(p, std::string(kJunk, sizeof kJunk - 1));
       },
       100, false, SettingsFound::Read, true, true},
      {"too large", [](const fs::path& p) { writeText(p, std::string(kMaxSettingsBytes + 1, '#')); }, 100,
       false, SettingsFound::Unreadable, true, true},
      {"directory", [](const fs::path& p) { fs::create_directory(p); }, 100, false, SettingsFound::NotAFile,
       true, false},
      {"fifo", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }, 100, false,
       SettingsFound::NotAFile, true, false},
      {"link to a fifo",
       [](const fs::path& p) {
         // The link's target is relative, so it resolves from the link's own folder, where the
         // fifo is made.
         ASSERT_EQ(::mkfifo((p.parent_path() / "pipe").c_str(), 0600), 0);
         fs::create_symlink("pipe", p);
       },
       100, false, SettingsFound::NotAFile, true, false},
      {"link to a file",
       [](const fs::path& p) {
         writeText(p.parent_path() / "kept.ini", "volume = 30\n");
         fs::create_symlink("kept.ini", p);
       },
       30, false, SettingsFound::Read, false, false},
      {"read-only",
       [](const fs::path& p) {
         writeText(p, "volume = 20\n");
         fs::permissions(p, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
       },
       20, false, SettingsFound::Read, false, false},
  };
}

class SettingsFileTest : public ::testing::Test {
protected:
  ScratchDir scratch;
  fs::path folder = scratch.path() / "config" / "frostlyn";
  fs::path path = folder / "settings.ini";
  void SetUp() override { fs::create_directories(folder); }
};

TEST_F(SettingsFileTest, EachKindOfFileLoadsSafelyAndIsReplacedOnlyWhenItMayBe) {
  for (const FileCase& c : fileCases()) {
    SCOPED_TRACE(c.name);
    // The fixture is made once for the whole loop, so each case clears what the previous one left,
    // including side files such as pipe and kept.ini.
    fs::remove_all(folder);
    fs::create_directories(folder);
    c.make(path);
    const std::string before = onDisk(path);

    SettingsFile file;
    file.path = path;
    Captured err;
    loadSettings(file, err.get());
    EXPECT_EQ(file.found, c.found);
    EXPECT_EQ(file.settings.volume, c.volume);
    EXPECT_EQ(file.settings.muted, c.muted);
    EXPECT_EQ(err.lines(), c.complains ? 1 : 0) << err.text();
    EXPECT_EQ(onDisk(path), before) << "loading changed the file";

    // The player presses M twice: one message at most, whatever happens.
    Captured saveErr;
    const Settings muted = adjustedSound(file.settings, Action::ToggleMute);
    EXPECT_EQ(changeSettings(file, muted, saveErr.get()), c.changeIsStored);
    // The toggle works from the settings as they now stand, so this turns mute off and the next
    // call turns it on again. A failing case thus tries three changes, and one line is allowed for
    // all of them.
    changeSettings(file, adjustedSound(file.settings, Action::ToggleMute), saveErr.get());
    changeSettings(file, muted, saveErr.get());
    EXPECT_EQ(saveErr.lines(), c.changeIsStored ? 0 : 1) << saveErr.text();
    EXPECT_TRUE(file.settings.muted) << "a setting that cannot be stored still holds for the run";
    if (c.changeIsStored) {
      const std::string text = readFile(path);
      EXPECT_NE(text.find("mute = true\n"), std::string::npos) << text;
      // The volume is written even where the file gave none: the missing case must end with volume
      // = 100.
      EXPECT_NE(text.find("volume = " + std::to_string(c.volume) + "\n"), std::string::npos) << text;
      // Allows newline and the printable codes 32 to 126, so a tab or a byte such as \xff carried
      // over would fail.
      EXPECT_TRUE(std::all_of(text.begin(), text.end(), [](char ch) {
        return ch == '\n' || (ch >= ' ' && ch < 127);
      })) << "junk carried into the saved file";
      SettingsFile again;
      again.path = path;
      Captured quiet;
      loadSettings(again, quiet.get());
      EXPECT_EQ(again.settings, file.settings) << "what was stored reads back the same";
      EXPECT_EQ(quiet.lines(), 0);
    } else {
      // For a link this also compares the target's text, so writing through the link would show.
      EXPECT_EQ(onDisk(path), before) << "a file it may not replace was replaced";
    }
  }
}

TEST_F(SettingsFileTest, UnknownKeysAndCommentsSurviveASave) {
  writeFile(path, "# mine\ncolour = blue\nvolume = 40\n");
  SettingsFile file;
  file.path = path;
  loadSettings(file);
  changeSettings(file, adjustedSound(file.settings, Action::VolumeUp));
  const std::string text = readFile(path);
  EXPECT_NE(text.find("# mine\n"), std::string::npos) << text;
  EXPECT_NE(text.find("colour = blue\n"), std::string::npos) << text;
  EXPECT_NE(text.find("volume = 50\n"), std::string::npos) << text;
}

TEST_F(SettingsFileTest, TheApiKeyIsNeverPrinted) {
  // A good key, then a bad one: the message counts lines and shows neither.
  writeFile(path, "api_key = SECRETKEY1\napi_key = SECRET KEY2\n");
  SettingsFile file;
  file.path = path;
  Captured err;
  loadSettings(file, err.get());
  // The second key holds a space and is turned down, which leaves the first one in force.
  EXPECT_EQ(file.settings.apiKey, "SECRETKEY1");
  EXPECT_EQ(err.lines(), 1);
  EXPECT_EQ(err.text().find("SECRET"), std::string::npos) << err.text();
  fs::remove(path);
  fs::create_directory(path); // the save cannot replace a directory: it says so
  Captured saveErr;
  // The copy carries the key, so the save that fails has it in hand, and the message must still
  // leave it out.
  Settings changed = file.settings;
  changed.volume = 0;
  changeSettings(file, changed, saveErr.get());
  EXPECT_EQ(saveErr.lines(), 1);
  EXPECT_EQ(saveErr.text().find("SECRET"), std::string::npos) << saveErr.text();
}

TEST(SettingsPath, ConfigFolderFromTheEnvironment) {
  struct Case {
    const char* name;
    std::map<std::string, std::string> env;
    const char* expected;
  };
  // A relative XDG_CONFIG_HOME is passed over in favour of HOME, and with neither variable the
  // path is empty.
  const std::vector<Case> cases{
      {"XDG_CONFIG_HOME", {{"XDG_CONFIG_HOME", "/c"}, {"HOME", "/h"}}, "/c/frostlyn/settings.ini"},
      {"relative XDG_CONFIG_HOME",
       {{"XDG_CONFIG_HOME", "c"}, {"HOME", "/h"}},
       "/h/.config/frostlyn/settings.ini"},
      {"HOME only", {{"HOME", "/h"}}, "/h/.config/frostlyn/settings.ini"},
      {"neither", {}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Returns null for an unset variable, as getenv does. The pointer belongs to the string in
    // c.env, which outlives the call.
    const auto lookup = [&c](const char* name) -> const char* {
      const auto found = c.env.find(name);
      return found == c.env.end() ? nullptr : found->second.c_str();
    };
    EXPECT_EQ(findSettingsPath(lookup), fs::path(c.expected));
  }
}

TEST(SettingsServer, TheFileNamesTheServerAndTheEnvironmentWins) {
  SettingsFile file;
  parseSettings("host = file.example\nport = 8443\napi_key = FILEKEY\nca_bundle = /f/ca.pem\noffline = yes\n",
                file);
  const auto none = [](const char*) -> const char* { return nullptr; };
  const ServerSettings fromFile = serverSettingsFrom(file.settings, none);
  EXPECT_EQ(fromFile.host, "file.example");
  EXPECT_EQ(fromFile.port, 8443u);
  EXPECT_EQ(fromFile.apiKey, "FILEKEY");
  EXPECT_EQ(fromFile.caBundle, "/f/ca.pem");
  EXPECT_TRUE(fromFile.offline);

  const std::map<std::string, std::string> env{{"FROSTLYN_SCORE_HOST", "env.example"},
                                               {"FROSTLYN_SCORE_PORT", "9443"},
                                               {"FROSTLYN_API_KEY", "ENVKEY"},
                                               {"FROSTLYN_CA_BUNDLE", "/e/ca.pem"}};
  const ServerSettings fromEnv = serverSettingsFrom(file.settings, [&env](const char* name) -> const char* {
    const auto found = env.find(name);
    return found == env.end() ? nullptr : found->second.c_str();
  });
  EXPECT_EQ(fromEnv.host, "env.example");
  EXPECT_EQ(fromEnv.port, 9443u);
  EXPECT_EQ(fromEnv.apiKey, "ENVKEY");
  EXPECT_EQ(fromEnv.caBundle, "/e/ca.pem");

  // With nothing from file or environment, the result is compared with a default ServerSettings,
  // not literals, so changed defaults need no edit here.
  const ServerSettings builtIn = serverSettingsFrom(Settings{}, none);
  EXPECT_EQ(builtIn.host, ServerSettings{}.host);
  EXPECT_EQ(builtIn.port, ServerSettings{}.port);
  EXPECT_FALSE(builtIn.offline);
}

TEST(SoundSettings, StepsStayWithinZeroAndOneHundred) {
  struct Case {
    const char* name;
    int volume;
    bool muted;
    Action action;
    int expectedVolume;
    bool expectedMuted;
  };
  // A step is 10 and the result is held within 0 and 100. ToggleMute leaves the volume alone,
  // while a step up from a muted 70 both moves it to 80 and unmutes.
  const std::vector<Case> cases{
      {"down", 50, false, Action::VolumeDown, 40, false},
      {"down at 0", 0, false, Action::VolumeDown, 0, false},
      {"up", 50, false, Action::VolumeUp, 60, false},
      {"up at 100", 100, false, Action::VolumeUp, 100, false},
      {"mute", 70, false, Action::ToggleMute, 70, true},
      {"unmute", 70, true, Action::ToggleMute, 70, false},
      {"a step unmutes", 70, true, Action::VolumeUp, 80, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Settings s;
    s.volume = c.volume;
    s.muted = c.muted;
    const Settings changed = adjustedSound(s, c.action);
    EXPECT_EQ(changed.volume, c.expectedVolume);
    EXPECT_EQ(changed.muted, c.expectedMuted);
  }
  Settings muted;
  muted.muted = true;
  EXPECT_EQ(volumeText(muted), "Lyd av");
  Settings seventy;
  seventy.volume = 70;
  EXPECT_EQ(volumeText(seventy), "Volum 70 %");
}

} // namespace
