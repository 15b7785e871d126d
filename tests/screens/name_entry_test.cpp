#include "render/palette.hpp"
#include "screens/name_entry.hpp"

#include "render/drawing_fixture.hpp"
#include "render/text.hpp"

#include <SFML/Graphics/RectangleShape.hpp>

namespace {

using NameEntryScreen = DrawingTest;

const sf::Color kBoxFill{20, 30, 50, 200};

// The input box as it should stand in the 1280 x 960 window: x 440 to 840, y 488.4 to 548.4.
sf::RectangleShape inputBox() {
  sf::RectangleShape box({400, 60});
  box.setPosition(440, 488.4f);
  box.setFillColor(kBoxFill);
  box.setOutlineThickness(2);
  box.setOutlineColor(toColor(kAuroraGreen));
  return box;
}

TEST_F(NameEntryScreen, HeadingScorePromptAndHint) {
  game().sim.score = 2750;
  expectTexts(drawLayer(drawNameEntry),
              {
                  {U"NY HIGH SCORE!", 44, {640, 211.2f}, toColor(kAmber)},
                  {U"POENG: 2750", 28, {640, 316.8f}, toColor(kPale)},
                  {U"Skriv inn navnet ditt:", 22, {640, 422.4f}, toColor(kBlue)},
                  {U"[ ENTER ] Bekreft   [ ESC ] Hopp over", 18, {640, 643.2f}, {100, 150, 200, 255}},
              });
}

TEST_F(NameEntryScreen, InputBoxHasAGreenOutlineOutsideItsEdge) {
  const sf::Image image = drawLayer(drawNameEntry);
  const struct {
    sf::Vector2u at;
    sf::Color expected;
  } probes[] = {{{450, 500}, over(kBoxFill, toColor(kNight))}, {{839, 547}, over(kBoxFill, toColor(kNight))},
                {{439, 500}, toColor(kAuroraGreen)},           {{438, 500}, toColor(kAuroraGreen)},
                {{841, 540}, toColor(kAuroraGreen)},           {{437, 500}, toColor(kNight)},
                {{640, 486}, toColor(kAuroraGreen)},           {{640, 485}, toColor(kNight)}};
  for (const auto& probe : probes) {
    EXPECT_TRUE(pixelIs(image, probe.at, probe.expected));
  }
}

// The name is decoded as UTF-8 and centred with its bar cursor, which blinks every 1.25 s.
TEST_F(NameEntryScreen, NameLineWithBlinkingCursor) {
  const sf::RectangleShape box = inputBox();
  const struct {
    const char* name;
    std::string bytes;
    float animTime;
    std::u32string shown;
  } cases[] = {
      {"bar phase", "\xC3\x85se", 0.2f, U"\u00C5se|"},
      {"bar again", "\xC3\x85se", 1.0f, U"\u00C5se|"},
      {"empty name, bar", "", 0, U"|"},
      {"wider than the box", "ABCDEFGHIJKLMNOPQRSTUVWXYZ", 0, U"ABCDEFGHIJKLMNOPQRSTUVWXYZ|"},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    game().playerName = test.bytes;
    game().sim.animTime = test.animTime;
    EXPECT_TRUE(textDrawn(drawLayer(drawNameEntry), {test.shown, 28, {640, 518.4f}, toColor(kPale)}, &box));
  }
}

// Between the phases only the bar's own pixels change: the name stands where the line with the bar
// puts it (text bounds of a name with and without a bar differ by a few pixels each way).
TEST_F(NameEntryScreen, TheNameStandsStillWhileTheBarBlinks) {
  for (const std::string name : {"\xC3\x85se \xC3\x98rn", "gjy", "WWWWWWWWWWWWWWWW", ""}) {
    SCOPED_TRACE(name);
    game().playerName = name;
    game().sim.animTime = 0.2f;
    const sf::Image withBar = drawLayer(drawNameEntry);
    game().sim.animTime = 0.6f;
    const sf::Image withoutBar = drawLayer(drawNameEntry);
    // The bar's left edge in the line as the bar phase centres it.
    sf::Text line(fromUtf8(name + "|"), game().font, 28);
    const sf::FloatRect bounds = line.getLocalBounds();
    line.setOrigin(bounds.left + bounds.width * 0.5f, bounds.top + bounds.height * 0.5f);
    line.setPosition(640, 518.4f);
    const float barLeft = line.findCharacterPos(line.getString().getSize() - 1).x;
    int changed = 0;
    int leftmostChange = 1280;
    for (unsigned y = 460; y < 580; ++y) {
      for (unsigned x = 0; x < 1280; ++x) {
        if (!near(withBar.getPixel(x, y), withoutBar.getPixel(x, y), 2)) {
          ++changed;
          leftmostChange = std::min(leftmostChange, static_cast<int>(x));
        }
      }
    }
    EXPECT_GT(changed, 20) << "no bar in the bar phase";
    EXPECT_GE(leftmostChange, static_cast<int>(barLeft) - 1) << "the name moved with the bar";
  }
}

TEST_F(NameEntryScreen, EmptyNameInTheBlankPhaseLeavesTheBoxEmpty) {
  game().sim.animTime = 0.6f;
  const sf::Image image = drawLayer(drawNameEntry);
  EXPECT_EQ(inkBounds(image, {441, 490, 398, 57},
                      [](sf::Color p) { return !near(p, over(kBoxFill, toColor(kNight)), 1); }),
            sf::IntRect());
}

} // namespace
