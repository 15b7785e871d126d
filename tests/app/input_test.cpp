/*
 * Plays events into the game's handlers and checks the screen, name, score list and shots that
 * follow. Held keys are the shared thread through many of these tests: a press that comes again
 * without a release is a repeat, and most actions ignore repeats, so a test that wants two actions
 * must release the key between them. Each test gets a scratch directory and a new game, and the
 * table-driven ones make or reset the game for each row. Tests that confirm a name may start a
 * background submission and wait for it before they end. The last test floods the handlers with
 * random events and checks only general rules.
 */
#include "app/input.hpp"
#include "app/loop.hpp"
#include "app/name_typing.hpp"
#include "fuzz/fuzz_inputs.hpp"
#include "game/update.hpp"
#include "scores/score_file.hpp"
#include "scores/submit.hpp"
#include "scores/worker.hpp"
#include "test_support.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

// A key pressed and released, as a player taps it.
void tap(Game& game, sf::Keyboard::Key key) {
  // The release matters: without it, the next press of the same key would count as a repeat and
  // mostly be ignored.
  handleEvent(game, keyEvent(key));
  handleEvent(game, keyEvent(key, false));
}

class InputTest : public ::testing::Test {
protected:
  // Declared before the game, so the directory exists first and is removed last.
  ScratchDir scratch; // the score file of name entry lands here
  std::unique_ptr<Game> game = makeTestGame();
};

// One row of the table: the screen, the one event sent to it, and the screen expected afterwards.
// Rows with equal screens check that the event is ignored.
struct TransitionCase {
  const char* name;
  GameState from;
  sf::Event event;
  GameState to;
};

TEST_F(InputTest, EventsMoveBetweenStatesByTheKeyTable) {
  const std::vector<TransitionCase> cases{
      {"menu H", GameState::Menu, keyEvent(sf::Keyboard::H), GameState::HighScoreTable},
      {"menu right button", GameState::Menu, mouseEvent(sf::Mouse::Right), GameState::Menu},
      {"menu other key", GameState::Menu, keyEvent(sf::Keyboard::X), GameState::Menu},
      {"playing Escape", GameState::Playing, keyEvent(sf::Keyboard::Escape), GameState::Paused},
      {"playing right button", GameState::Playing, mouseEvent(sf::Mouse::Right), GameState::Paused},
      {"playing left button", GameState::Playing, mouseEvent(sf::Mouse::Left), GameState::Playing},
      {"playing H", GameState::Playing, keyEvent(sf::Keyboard::H), GameState::Playing},
      {"paused Escape", GameState::Paused, keyEvent(sf::Keyboard::Escape), GameState::Playing},
      {"paused Space", GameState::Paused, keyEvent(sf::Keyboard::Space), GameState::Playing},
      {"paused right button", GameState::Paused, mouseEvent(sf::Mouse::Right), GameState::Playing},
      {"game over Escape", GameState::GameOver, keyEvent(sf::Keyboard::Escape), GameState::Menu},
      {"table Space", GameState::HighScoreTable, keyEvent(sf::Keyboard::Space), GameState::Menu},
      {"table Escape", GameState::HighScoreTable, keyEvent(sf::Keyboard::Escape), GameState::Menu},
      {"table H", GameState::HighScoreTable, keyEvent(sf::Keyboard::H), GameState::HighScoreTable},
      {"submitting Space", GameState::Submitting, keyEvent(sf::Keyboard::Space), GameState::Submitting},
      {"submitting right button", GameState::Submitting, mouseEvent(sf::Mouse::Right), GameState::Submitting},
      {"result Space", GameState::SubmitResult, keyEvent(sf::Keyboard::Space), GameState::Menu},
      {"result Escape", GameState::SubmitResult, keyEvent(sf::Keyboard::Escape), GameState::Menu},
      {"name entry H", GameState::NameEntry, keyEvent(sf::Keyboard::H), GameState::NameEntry},
      {"name entry right button", GameState::NameEntry, mouseEvent(sf::Mouse::Right), GameState::NameEntry},
  };
  for (const TransitionCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A new game for each row, since the rows leave their keys pressed and Space or Escape would
    // otherwise count as held in the next one.
    game = makeTestGame();
    game->sim.state = c.from;
    handleEvent(*game, c.event);
    EXPECT_EQ(game->sim.state, c.to);
  }
}

TEST_F(InputTest, SpaceOnTheMenuStartsAFreshGame) {
  // Leftovers of an earlier, lost game; starting must replace them all.
  game->sim.lives = 0;
  game->sim.score = 990;
  game->sim.wave = 7;
  handleEvent(*game, keyEvent(sf::Keyboard::Space));
  EXPECT_EQ(game->sim.state, GameState::Playing);
  EXPECT_EQ(game->sim.lives, 3);
  EXPECT_EQ(game->sim.score, 0);
  EXPECT_EQ(game->sim.wave, 1);
  EXPECT_EQ(game->sim.enemies.size(), 55u);
}

// Both events arrive before any update, so each must act on the state the one before it left:
// Playing to Paused, then back to Playing. They are different keys, so neither is a repeat of the
// other.
TEST_F(InputTest, EscapeThenSpaceInOneFrameResumesPlay) {
  game->sim.state = GameState::Playing;
  handleEvent(*game, keyEvent(sf::Keyboard::Escape));
  handleEvent(*game, keyEvent(sf::Keyboard::Space));
  EXPECT_EQ(game->sim.state, GameState::Playing);
}

struct QualifyCase {
  const char* name;
  std::vector<int> listed;
  int score;
  GameState to;
};

// A place needs a score above zero, and above the fifth when five are listed: 401 beats a fifth of
// 400, while 400 does not. Zero and -5 fail even where the list has room.
TEST_F(InputTest, SpaceAfterGameOverGoesToNameEntryOnlyForAPlaceInTheList) {
  const std::vector<QualifyCase> cases{
      {"equal to the fifth", {900, 800, 700, 500, 400}, 400, GameState::HighScoreTable},
      {"above the fifth", {900, 800, 700, 500, 400}, 401, GameState::NameEntry},
      {"empty list, no points", {}, 0, GameState::HighScoreTable},
      {"empty list, some points", {}, 10, GameState::NameEntry},
      {"short list, negative", {50}, -5, GameState::HighScoreTable},
  };
  for (const QualifyCase& c : cases) {
    SCOPED_TRACE(c.name);
    game = makeTestGame();
    for (int s : c.listed) {
      game->scores.highScores.push_back({"x", s});
    }
    game->sim.state = GameState::GameOver;
    game->sim.score = c.score;
    // A name left from the game before, to show whether it is cleared.
    game->playerName = "old";
    handleEvent(*game, keyEvent(sf::Keyboard::Space));
    EXPECT_EQ(game->sim.state, c.to);
    // The old name goes only on the way into name entry; on the way to the table it stays.
    EXPECT_EQ(game->playerName.empty(), c.to == GameState::NameEntry);
  }
}

TEST_F(InputTest, EscapeAtGameOverRecordsNothing) {
  game->sim.state = GameState::GameOver;
  // This score would earn a place in the empty list, so the empty list below shows that Escape
  // gave it up.
  game->sim.score = 500;
  tap(*game, sf::Keyboard::Escape);
  EXPECT_EQ(game->sim.state, GameState::Menu);
  EXPECT_TRUE(game->scores.highScores.empty());
}

// Leaving without a name still keeps the score locally, unlike Escape one screen earlier.
TEST_F(InputTest, EscapeInNameEntryRecordsTheScoreAsAnonym) {
  game->sim.state = GameState::NameEntry;
  game->sim.score = 321;
  tap(*game, sf::Keyboard::Escape);
  EXPECT_EQ(game->sim.state, GameState::HighScoreTable);
  ASSERT_EQ(game->scores.highScores.size(), 1u);
  EXPECT_EQ(game->scores.highScores[0].name, "Anonym");
  EXPECT_EQ(game->scores.highScores[0].score, 321);
}

TEST_F(InputTest, EnterNeedsANameAndRecordsTheScoreOnce) {
  // Confirming a name starts a submission, so host and port are pointed at the local machine
  // before the network is set up.
  setenv("FROSTLYN_SCORE_HOST", "127.0.0.1", 1);
  setenv("FROSTLYN_SCORE_PORT", "1", 1); // refused at once
  initNetwork();
  game->sim.state = GameState::NameEntry;
  game->sim.score = 700;
  // With no name typed, Return must leave the screen as it is.
  tap(*game, sf::Keyboard::Return);
  EXPECT_EQ(game->sim.state, GameState::NameEntry);
  // Set directly, since typing has its own test. The tap before released Return, so the next one
  // is a new press.
  game->playerName = "Kari";
  tap(*game, sf::Keyboard::Return);
  EXPECT_EQ(game->sim.state, GameState::Submitting);
  // The score is in the local list while the submission is still under way, so it does not depend
  // on the server's answer.
  ASSERT_EQ(game->scores.highScores.size(), 1u);
  EXPECT_EQ(game->scores.highScores[0].name, "Kari");
  // The worker must be done with the TLS library before the program ends (the bound only guards
  // against a hang).
  for (int i = 0; i < 6000 && submissionInFlight(); ++i) {
    // 6000 rounds of 10 ms allow about a minute.
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_FALSE(submissionInFlight());
}

struct TypingCase {
  const char* name;
  std::string before;
  // Code points as SFML's text events carry them, not bytes: 230 is one entry here and two bytes
  // in the name.
  std::vector<sf::Uint32> typed;
  std::string after;
};

// The code points of a name of one- and two-byte UTF-8 characters, as they were typed.
std::vector<std::uint32_t> codePointsOf(const std::string& name) {
  std::vector<std::uint32_t> points;
  for (std::size_t i = 0; i < name.size(); ++i) {
    const auto byte = static_cast<unsigned char>(name[i]);
    // A byte below 0x80 is a character of its own. A last byte is taken alone as well, so the read
    // of the following byte stays inside the string.
    if (byte < 0x80 || i + 1 == name.size()) {
      points.push_back(byte);
    } else {
      // Joins the five low bits of the first byte and the six of the second: C3 A6 gives 3 shifted
      // to 0xC0, plus 0x26, which is 0xE6 or 230. The increment skips the second byte in the loop.
      points.push_back(((byte & 0x1Fu) << 6) | (static_cast<unsigned char>(name[++i]) & 0x3Fu));
    }
  }
  return points;
}

TEST_F(InputTest, NameEntryTakesPrintableCharactersUpToItsLimit) {
  // The limit looks at the bytes already there: sixteen take nothing more, but fifteen still take
  // a two-byte letter and end at seventeen. A character is thus never cut in half.
  const std::vector<TypingCase> cases{
      {"ascii and a space", "", {'O', 'l', 'a', ' ', 'N'}, "Ola N"},
      {"two-byte letter", "", {230}, "\xC3\xA6"},
      {"backspace removes a whole letter", "a\xC3\xA6", {8}, "a"},
      {"backspace on empty", "", {8}, ""},
      {"beyond two bytes ignored", "x", {8364}, "x"},
      {"control codes ignored", "x", {13, 27, 9, 1}, "x"},
      {"delete ignored", "x", {127}, "x"},
      // Found by fuzzing: a C1 control code made a name that the score server refuses.
      {"C1 control codes ignored", "x", {128, 133, 159}, "x"},
      {"no-break space after the C1 block", "x", {160}, "x\xC2\xA0"},
      // Invisible format characters (category Cf) make names that look alike: the server refuses them.
      {"soft hyphen ignored", "x", {173}, "x"},
      {"Arabic letter mark ignored", "x", {0x61C}, "x"},
      {"combining mark taken", "a", {0x30A}, "a\xCC\x8A"},
      {"limit of sixteen bytes", "abcdefghijklmnop", {'q'}, "abcdefghijklmnop"},
      {"two bytes at fifteen", "abcdefghijklmno", {248}, "abcdefghijklmno\xC3\xB8"},
  };
  for (const TypingCase& c : cases) {
    SCOPED_TRACE(c.name);
    game->sim.state = GameState::NameEntry;
    game->playerName = c.before;
    // The starting name is turned back into keystrokes, so that the saved seed also contains the
    // typing that led up to this case.
    std::vector<std::uint32_t> typed = codePointsOf(c.before);
    typed.insert(typed.end(), c.typed.begin(), c.typed.end());
    keepFuzzSeed("name_entry", writeNameSteps(typed));
    for (sf::Uint32 cp : c.typed) {
      handleEvent(*game, textEvent(cp));
    }
    EXPECT_EQ(game->playerName, c.after);
  }
}

// The press that opens the screen also produces a text event, and holding the key produces more.
// Without a guard, the name would begin with spaces the player did not mean.
TEST_F(InputTest, TheSpaceThatOpensNameEntryTypesNothingUntilReleased) {
  game->sim.state = GameState::GameOver;
  // Any score above zero qualifies against the empty list, so Space leads to name entry.
  game->sim.score = 100;
  handleEvent(*game, keyEvent(sf::Keyboard::Space));
  handleEvent(*game, textEvent(' '));
  handleEvent(*game, keyEvent(sf::Keyboard::Space)); // auto-repeat while held
  handleEvent(*game, textEvent(' '));
  EXPECT_EQ(game->sim.state, GameState::NameEntry);
  EXPECT_EQ(game->playerName, "");
  // The release ends the guard; from here on a space is a character like any other.
  handleEvent(*game, keyEvent(sf::Keyboard::Space, false));
  handleEvent(*game, textEvent('A'));
  // The tap releases the key before the text event arrives, so this space is typed.
  tap(*game, sf::Keyboard::Space);
  handleEvent(*game, textEvent(' '));
  EXPECT_EQ(game->playerName, "A ");
}

TEST_F(InputTest, HeldKeysActOncePerPressExceptFiring) {
  // Space held through the end of a game must not skip the screens after it.
  game->sim.state = GameState::GameOver;
  // The score is left as the new game has it, which leads to the table rather than name entry.
  handleEvent(*game, keyEvent(sf::Keyboard::Space));
  EXPECT_EQ(game->sim.state, GameState::HighScoreTable);
  handleEvent(*game, keyEvent(sf::Keyboard::Space));
  // The same press repeated: had it acted, the table would have closed at once.
  EXPECT_EQ(game->sim.state, GameState::HighScoreTable);
  handleEvent(*game, keyEvent(sf::Keyboard::Space, false));
  handleEvent(*game, keyEvent(sf::Keyboard::Space));
  // After a release, Space acts again and closes the table.
  EXPECT_EQ(game->sim.state, GameState::Menu);

  // A held Escape pauses once.
  game->sim.state = GameState::Playing;
  handleEvent(*game, keyEvent(sf::Keyboard::Escape));
  // Had the repeat acted, it would have resumed the game.
  handleEvent(*game, keyEvent(sf::Keyboard::Escape));
  EXPECT_EQ(game->sim.state, GameState::Paused);

  // Losing focus forgets what was held.
  sf::Event lostFocus{};
  lostFocus.type = sf::Event::LostFocus;
  // Escape is still down as far as the game knows, and its release would go to another window.
  // Forgetting it here lets the next press resume the game.
  handleEvent(*game, lostFocus);
  handleEvent(*game, keyEvent(sf::Keyboard::Escape));
  EXPECT_EQ(game->sim.state, GameState::Playing);
}

TEST_F(InputTest, HeldSpaceKeepsFiringAtTheCooldownsPace) {
  // Space stays down for the rest of this test: the presses below have no release between them and
  // are all repeats.
  handleEvent(*game, keyEvent(sf::Keyboard::Space)); // new game
  ASSERT_EQ(game->sim.state, GameState::Playing);
  // Set to zero by hand, in place of the updates that would let it run down.
  game->sim.fireCooldown = 0;
  handleEvent(*game, keyEvent(sf::Keyboard::Space)); // repeat: fires
  EXPECT_EQ(game->sim.shots.size(), 1u);
  // The shot just fired restarted the cooldown, so this repeat adds none and the count stays at
  // one.
  handleEvent(*game, keyEvent(sf::Keyboard::Space)); // cooldown running
  EXPECT_EQ(game->sim.shots.size(), 1u);
  game->sim.fireCooldown = 0;
  handleEvent(*game, keyEvent(sf::Keyboard::Space));
  EXPECT_EQ(game->sim.shots.size(), 2u);
}

sf::Event focusEvent(bool gained) {
  sf::Event event{};
  event.type = gained ? sf::Event::GainedFocus : sf::Event::LostFocus;
  return event;
}

// Losing the focus pauses a game being played, as Escape would, and getting it back does not resume.
TEST_F(InputTest, LosingTheFocusPausesAGameUntilThePlayerResumes) {
  // Playing is the one state here that changes; a paused game stays paused rather than toggling,
  // as it would on a second Escape.
  const struct {
    GameState from;
    GameState to;
  } cases[] = {
      {GameState::Playing, GameState::Paused},
      {GameState::Paused, GameState::Paused},
      {GameState::Menu, GameState::Menu},
      {GameState::GameOver, GameState::GameOver},
      {GameState::NameEntry, GameState::NameEntry},
      {GameState::HighScoreTable, GameState::HighScoreTable},
      {GameState::Submitting, GameState::Submitting},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.from));
    game = makeTestGame();
    game->sim.state = c.from;
    handleEvent(*game, focusEvent(false));
    EXPECT_EQ(game->sim.state, c.to);
    // Checked after each loss, so regaining the focus is shown to change no state, a paused game
    // included.
    handleEvent(*game, focusEvent(true));
    EXPECT_EQ(game->sim.state, c.to);
  }
  // The game left over from the last row is put into Paused by hand; no key has been pressed in it
  // yet, so Escape counts as a press.
  game->sim.state = GameState::Paused;
  tap(*game, sf::Keyboard::Escape);
  EXPECT_EQ(game->sim.state, GameState::Playing);
}

// A key released while another window had the keyboard is not held any more when the focus comes back
// (nothing is physically down here), so its next press acts as a press, not as a repeat.
TEST_F(InputTest, RegainingTheFocusReadsTheHeldKeysAnew) {
  const struct {
    const char* name;
    GameState state;
    // A function pointer lets the same steps run through both handlers. The lambda drops
    // handleEvent's result to fit the signature.
    void (*handle)(Game&, const sf::Event&);
  } cases[] = {
      {"playing", GameState::Playing, [](Game& g, const sf::Event& e) { handleEvent(g, e); }},
      {"wave-clear interlude", GameState::WaveClear, handleWaveClearEvent},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    game = makeTestGame();
    game->sim.state = c.state;
    // Marks two keys as held, as they would be if their releases had gone to another window.
    game->keysDown[sf::Keyboard::F11] = true;
    game->keysDown[sf::Keyboard::Left] = true;
    c.handle(*game, focusEvent(true));
    EXPECT_FALSE(game->keysDown[sf::Keyboard::F11]);
    EXPECT_FALSE(game->keysDown[sf::Keyboard::Left]);
    // noteKeyEvent answers true for a repeat, so false means the key counts as newly pressed. It
    // is asked directly, without going through the handler that would act on F11.
    EXPECT_FALSE(noteKeyEvent(*game, keyEvent(sf::Keyboard::F11)));
  }
}

// A flood of presses queued in one frame opens the browser once; the next frame may open it again.
TEST_F(InputTest, F1OpensTheWebSiteAtMostOncePerFrame) {
  const std::string opener = (scratch.path() / "xdg-open").string();
  std::ofstream(opener) << "#!/bin/sh\necho \"$1\" >> \"" << (scratch.path() / "opened").string() << "\"\n";
  std::filesystem::permissions(opener, std::filesystem::perms::owner_all);
  const std::string path = std::getenv("PATH") != nullptr ? std::getenv("PATH") : "";
  ::setenv("PATH", (scratch.path().string() + ":" + path).c_str(), 1);
  const auto openings = [&] {
    std::ifstream lines(scratch.path() / "opened");
    // Each opening adds one line, so the newlines count them. While the file does not exist yet,
    // the stream yields nothing and the count is 0.
    return std::count(std::istreambuf_iterator<char>(lines), std::istreambuf_iterator<char>(), '\n');
  };
  // The opener runs in another process, so its lines appear some time after the key press and must
  // be waited for.
  const auto waitForOpenings = [&](long wanted) {
    for (int i = 0; i < 6000 && openings() < wanted; ++i) { // a bound against a hang only
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // The loop above stops at the wanted number, so without this pause a surplus opening could
    // arrive after the check and go unnoticed.
    std::this_thread::sleep_for(std::chrono::milliseconds(200)); // time for any opener too many
  };
  handleEvents(*game); // a frame begins
  for (int i = 0; i < 50; ++i) {
    // Taps, not a held key: each of the 50 is a fresh press, so the limit per frame is what holds
    // them back and not the filtering of repeats.
    tap(*game, sf::Keyboard::F1);
  }
  waitForOpenings(1);
  EXPECT_EQ(openings(), 1);
  // Starting a frame is what allows another opening, so this call has to come between the two
  // bursts.
  handleEvents(*game); // the next frame: no window, so no events of its own
  tap(*game, sf::Keyboard::F1);
  waitForOpenings(2);
  ::setenv("PATH", path.c_str(), 1);
  EXPECT_EQ(openings(), 2);
}

// 10,000 random events queued in one frame, of every kind the game reads but F1 and F11 (a browser
// and a window, which act once per frame): no crash, a known state, a name the rules allow.
std::vector<sf::Event> eventFlood(unsigned seed) {
  // The generator's sequence is fixed by the C++ standard for a given seed, so a failing flood can
  // be repeated from the seed in the trace.
  std::mt19937 random(seed);
  std::vector<sf::Event> events;
  const auto anyKey = [&] {
    auto key = static_cast<sf::Keyboard::Key>(random() % sf::Keyboard::KeyCount);
    // The two excluded keys become Space, which keeps the number of events the same.
    return key == sf::Keyboard::F1 || key == sf::Keyboard::F11 ? sf::Keyboard::Space : key;
  };
  while (events.size() < 10'000) {
    // Values 0 to 5 are equally likely, so half of the flood is key events from cases 0, 1 and the
    // default.
    switch (random() % 6) {
    case 0: events.push_back(keyEvent(anyKey(), random() % 2 == 0)); break;
    case 1: events.push_back(keyEvent(sf::Keyboard::Space, random() % 2 == 0)); break;
    // The whole Unicode range up to 0x10FFFF, surrogates included, most of which a name must
    // ignore.
    case 2: events.push_back(textEvent(random() % 0x110000)); break;
    // Half backspaces, half code points from 32 to 431, so names grow and shrink around the
    // one-byte, control and two-byte ranges.
    case 3: events.push_back(textEvent(random() % 2 == 0 ? 8 : 32 + random() % 400)); break;
    case 4:
      events.push_back(mouseEvent(static_cast<sf::Mouse::Button>(random() % sf::Mouse::ButtonCount)));
      break;
    default:
      // Presses without a release: they count again only after something has cleared the held key,
      // such as a release from case 0.
      events.push_back(keyEvent(random() % 2 == 0 ? sf::Keyboard::Escape : sf::Keyboard::Return));
      break;
    }
  }
  return events;
}

// States the name rules independently of the typing code: ASCII from 0x20 to 0x7E, and complete
// two-byte characters from U+00A0 on. An empty name passes.
bool isPrintableName(const std::string& name) {
  for (std::size_t i = 0; i < name.size(); ++i) {
    const auto byte = static_cast<unsigned char>(name[i]);
    if (byte >= 0x80) {
      // A two-byte character starts with C2 to DF and needs a following byte of the form 10xxxxxx.
      // The length is tested before that byte is read, so a name cut after its first byte is
      // refused.
      const bool pair = byte >= 0xC2 && byte <= 0xDF && i + 1 < name.size() &&
                        (static_cast<unsigned char>(name[i + 1]) & 0xC0) == 0x80;
      // C2 followed by 80 to 9F is a C1 control code: C2 85 is refused, while C2 A0, the no-break
      // space, passes.
      if (!pair || (byte == 0xC2 && static_cast<unsigned char>(name[i + 1]) < 0xA0)) {
        return false;
      }
      // Steps over the second byte, which would otherwise be judged as the start of a character
      // and refused.
      ++i;
    } else if (byte < 0x20 || byte == 0x7F) {
      return false;
    }
  }
  return true;
}

TEST_F(InputTest, TenThousandEventsInOneFrameLeaveASaneGame) {
  ServerSettings nowhere;
  // A flood can type a name and confirm it with Return, which starts a submission; the local
  // address keeps it on this machine.
  nowhere.host = "127.0.0.1";
  nowhere.port = 1; // refused at once, should a name be confirmed
  initNetwork(nowhere);
  for (const GameState from : {GameState::Menu, GameState::Playing, GameState::NameEntry, GameState::GameOver,
                               GameState::HighScoreTable, GameState::SubmitResult, GameState::WaveClear}) {
    for (const unsigned seed : {1u, 2u, 3u}) {
      SCOPED_TRACE(std::to_string(static_cast<int>(from)) + " seed " + std::to_string(seed));
      // The game and its flood share the seed, so the trace is enough to repeat both.
      game = makeTestGame(seed);
      game->sim.state = from;
      game->sim.score = 500;
      // The interlude's frame takes every queued event by its own rules.
      for (const sf::Event& event : eventFlood(seed)) {
        from == GameState::WaveClear ? handleWaveClearEvent(*game, event)
                                     : static_cast<void>(handleEvent(*game, event));
      }
      // One step of a sixtieth of a second, so the whole flood counts as the input of a single
      // frame.
      update(game->sim, 1.0f / 60);
      // Compares the numeric value with that of SubmitResult, the highest state this check
      // accepts.
      EXPECT_LE(static_cast<int>(game->sim.state), static_cast<int>(GameState::SubmitResult));
      EXPECT_LE(game->playerName.size(), kMaxTypedNameBytes);
      EXPECT_TRUE(isPrintableName(game->playerName));
      EXPECT_LE(game->scores.highScores.size(), kMaxHighScores);
      // The cooldown holds however many presses come: one shot of the player's in the frame.
      EXPECT_LE(std::count_if(game->sim.shots.begin(), game->sim.shots.end(),
                              [](const Shot& s) { return !s.fromEnemy; }),
                1);
    }
  }
  // A submission may outlive the game that started it, so the worker is waited for once, after all
  // the floods.
  for (int i = 0; i < 6000 && submissionInFlight(); ++i) { // a bound against a hang only
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_FALSE(submissionInFlight());
}

} // namespace
